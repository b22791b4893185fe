/*
 * Runs a screen of up to four video tiles. Each tile holds a record with its content, address and
 * player, and the model decides what plays where, which tile is heard and how the area is divided.
 * Content enters through assign(), which passes the adult gate, resolves an address, opens the
 * player and then fills the record. start() needs a view; it connects signals and timers, then
 * queues firstFrame() for the first content or the setup. Waiting work is done in coroutines that
 * may outlive the model, so they test a QPointer to it after waiting. Leaving sets m_leaving and
 * calls leaveNow(); the destructor releases what is still held.
 */
#include "ui/multiview/multiview_screen_model.h"

#include <QJSValue>

#include "core/log.h"
#include "data/account_info.h"
#include "data/iptv_source.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "features/download_service.h"
#include "l10n/ui_language.h"
#include "platform/lifecycle.h"
#include "platform/window_fullscreen.h"
#include "data/stores/player_shortcuts.h"
#include "player/sleep_timer.h"
#include "state/app_state.h"
#include "ui/multiview/multiview_picker_model.h"
#include "ui/multiview/multiview_setup_model.h"
#include "state/nav/navigator.h"
#include "ui/shell/page_routes.h"
#include "ui/pin/adult_pin.h"
#include "ui/sheets/app_sheet.h"
#include "player/episode_list.h"
#include "ui/widgets/feedback.h"
#include "ui/sheets/player_options_sheet.h"
#include "ui/sheets/player_sheets.h"

#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

namespace vexo {

namespace {

bool turkishUi() { return isTurkish(UiLanguage::instance()->l10n()); }
// The language is looked up at each call, so a text follows a changed language the next time it is
// built.
QString tx(const char *en, const char *tr) { return turkishUi() ? QString::fromUtf8(tr) : QString::fromUtf8(en); }
AppState *app() { return AppState::instance(); }

// A null item gives a null cast and counts as not a channel, so an empty tile reports live() as
// false.
bool isChannel(const ItemPtr &item) { return bool(std::dynamic_pointer_cast<const Channel>(item)); }

// The engine draws the picture at the item's size, so fill, stretch and forced ratios are its own.
void applyAspect(EnginePlayer *p, int aspect) {
    // A tile without an active slot hands over null here. Its aspect stays in the record and is
    // applied once an engine appears.
    if (!p)
        return;
    // Indexed by aspect: 0 to 2 keep the override at -1, as those modes differ by panscan and
    // keepaspect, while 3 to 5 force a ratio. All three properties are written on each call, so
    // going from 1 to 3 also puts panscan back to 0.0.
    static const char *ratios[] = {"-1", "-1", "-1", "16:9", "4:3", "64:27"};
    p->setEngineProperty(QStringLiteral("panscan"), aspect == 1 ? QStringLiteral("1.0") : QStringLiteral("0.0"));
    p->setEngineProperty(QStringLiteral("keepaspect"), aspect == 2 ? QStringLiteral("no") : QStringLiteral("yes"));
    // The clamp keeps the index inside the table: an aspect of 9 would read entry 5.
    p->setEngineProperty(QStringLiteral("video-aspect-override"), QString::fromLatin1(ratios[std::clamp(aspect, 0, 5)]));
}

}  // namespace

// ---- seams

std::function<std::unique_ptr<DualPlayer>(bool, bool)> MultiviewScreenModel::newPlayer = [](bool live, bool single) {
    // Replaceable like the other functions below. The second argument is true when the account
    // allows exactly one connection, see assign().
    return std::make_unique<DualPlayer>(live, single);
};
std::function<QCoro::Task<ItemPtr>(QPointer<QQuickItem>)> MultiviewScreenModel::pickContent =
    [](QPointer<QQuickItem> context) { return showContentPicker(context); };
// The item is taken by value: the coroutine's own copy keeps it alive for the reference that
// adultGate() holds while it waits. A missing view or item counts as a refusal.
std::function<QCoro::Task<bool>(QPointer<QQuickItem>, ItemPtr)> MultiviewScreenModel::gate =
    [](QPointer<QQuickItem> context, ItemPtr item) -> QCoro::Task<bool> {
    if (!context || !item)
        co_return false;
    co_return co_await adultGate(context, *item);
};
std::function<QCoro::Task<bool>(QPointer<QQuickItem>, QString)> MultiviewScreenModel::askPin =
    [](QPointer<QQuickItem> context, QString message) -> QCoro::Task<bool> {
    if (!context)
        co_return false;
    co_return co_await askAdultPin(context, message);
};
// Downloads keep no local copies yet: every title plays from the provider.
std::function<std::optional<QString>(const QString &, const QString &)> MultiviewScreenModel::localFile =
    [](const QString &, const QString &) { return std::optional<QString>(); };
std::function<QCoro::Task<std::optional<int>>(QPointer<QQuickItem>, int)> MultiviewScreenModel::showSetup =
    [](QPointer<QQuickItem> context, int count) { return showMultiviewSetup(context, count); };

// ---- tile

bool MultiviewTile::live() const { return isChannel(m_r->content); }

// Looked up anew at each call, because the active slot can change with a switch. Null without a
// player or an active slot, so callers test it.
EnginePlayer *MultiviewTile::engine() const {
    const SlotPtr s = player() ? player()->active() : nullptr;
    return s ? s->player.get() : nullptr;
}

// Width and height arrive as separate reports, so one side is changed and the other kept. A value
// that is not a number becomes 0, which overlayArea() reads as no known picture. A report that
// changes nothing emits nothing.
void MultiviewTile::notePictureSide(const QString &name, const QString &value) {
    bool ok = false;
    const double v = value.toDouble(&ok);
    QSizeF next = m_picture;
    if (name.endsWith(QLatin1String("/dw")))
        next.setWidth(ok ? v : 0);
    else if (name.endsWith(QLatin1String("/dh")))
        next.setHeight(ok ? v : 0);
    if (next == m_picture)
        return;
    m_picture = next;
    Q_EMIT changed();
}

// The controller of the slot still being prepared, beside the active one that engine() serves;
// null when nothing is pending.
QObject *MultiviewTile::pendingOutput() const {
    const SlotPtr s = player() ? player()->pending() : nullptr;
    return s ? s->controller.get() : nullptr;
}

// An error alone is not a failure: if the engine still plays or buffers in spite of it, the tile
// counts as working. Without an engine, the stored error decides.
bool MultiviewTile::failed() const {
    if (!hasContent() || !player() || player()->lastError().isEmpty())
        return false;
    EnginePlayer *e = engine();
    return !e || (!e->playing() && !e->buffering());
}

// Covers the time when a tile has content but no engine to report buffering, as in runRetry()
// after the old player is gone. A freeze frame or a failure has its own display and rules this
// out.
bool MultiviewTile::bufferingForced() const {
    return hasContent() && !failed() && !engine() && !(player() && player()->hasFreezeFrame());
}

// The still travels as a data URL, so that an image item can show it without a file. No still
// gives an empty string rather than a URL without content.
QString MultiviewTile::freezeFrame() const {
    const QByteArray still = player() ? player()->freezeFrame() : QByteArray();
    return still.isEmpty() ? QString() : QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(still.toBase64());
}

// Indexes count from 0 and labels from 1, so tile 0 reads "Replace screen 1". The number stands
// first in Turkish, which is why tx() with a fixed order is not used.
QString MultiviewTile::replaceLabel() const {
    const QString n = QString::number(m_index + 1);
    return turkishUi() ? n + QString::fromUtf8(". ekranı değiştir") : QStringLiteral("Replace screen ") + n;
}

QString MultiviewTile::removeLabel() const {
    const QString n = QString::number(m_index + 1);
    return turkishUi() ? n + QString::fromUtf8(". ekranı kaldır") : QStringLiteral("Remove screen ") + n;
}

// ---- screen

MultiviewScreenModel::MultiviewScreenModel(QObject *parent) : QObject(parent) {
    // Four tiles exist whatever the count; tiles beyond m_count just have empty records. Loops
    // over m_tiles therefore need no null test.
    for (int i = 0; i < 4; ++i)
        m_tiles[size_t(i)] = new MultiviewTile(i, this);
}

// The order matters: signals and timers go first so that no callback reaches a half-destroyed
// model, progress is saved while the players can still tell their positions, and only then are the
// players disposed of.
MultiviewScreenModel::~MultiviewScreenModel() {
    if (m_registered)
        OpenPlaybacks::remove(this);
    for (const auto &c : m_subs)
        disconnect(c);
    m_hideTimer.reset();
    m_hintTimer.reset();
    m_saveTimer.reset();
    m_undoTimer.reset();
    if (m_begun)
        saveAll();
    for (MultiviewTile *t : m_tiles)
        disposePlayer(t->record());
    // Fullscreen ends here only if this screen turned it on or took it over from the player, and
    // no other playback is open that may still use it.
    if (m_registered && !OpenPlaybacks::othersThan(this) && m_ownsFullscreen && isWindowFullscreen())
        setWindowFullscreen(false);
    // closeNow() clears the flag when another playback takes the pause over; in that case the
    // downloads must stay paused.
    if (m_holdsDownloads)
        resumeDownloads();
}

void MultiviewScreenModel::setRoute(const QVariant &route) {
    m_routeValue = route;
    if (route.canConvert<PageRoute>()) {
        const PageRoute r = route.value<PageRoute>();
        if (r.item) {
            // A route with an item replaces the whole initial value, including one set earlier by
            // setInitialValue(). A route without an item leaves it alone.
            MultiviewInitial init{r.item};
            if (r.vod) {
                init.episode = r.vod->episode;
                // A start of 0 is not passed on, so that it does not stand in the way of the
                // stored position that resolve() looks up.
                if (r.vod->startMs > 0)
                    init.positionMs = r.vod->startMs;
            }
            m_initial = init;
        }
    }
    Q_EMIT configChanged();
}

void MultiviewScreenModel::setInitialValue(const QVariant &v) {
    if (v.canConvert<MultiviewInitial>())
        m_initial = v.value<MultiviewInitial>();
    Q_EMIT configChanged();
}

void MultiviewScreenModel::setHandoffValue(const QVariant &given) {
    // A value coming through QML may be wrapped in a QJSValue. It is unwrapped first, because the
    // tests below compare exact types and a plain script object becomes a map only by toVariant().
    const QVariant v = given.metaType() == QMetaType::fromType<QJSValue>() ? given.value<QJSValue>().toVariant() : given;
    // The player's button hands the value over as it is; a page that replaces itself passes it
    // on as a map (the only form its other targets read).
    if (v.metaType() == QMetaType::fromType<PlayerHandoff>())
        m_handoff = v.value<PlayerHandoff>();
    else if (v.metaType() == QMetaType::fromType<QVariantMap>())
        m_handoff = PlayerHandoff::fromMap(v.toMap());
    Q_EMIT configChanged();
}

void MultiviewScreenModel::setView(QQuickItem *view) {
    // start() returns without effect as long as no view is set, and can be called again
    // afterwards.
    m_view = view;
    Q_EMIT configChanged();
}

// Null without an app state or before it has settings. Users of it here need a fallback, such as
// the 4 seconds in scheduleHide().
SettingsStore *MultiviewScreenModel::settings() const {
    AppState *a = app();
    return a && a->hasSettings() ? &a->settings() : nullptr;
}

// True while the active profile is the one noted in start(). If the screen began under profile A
// and B becomes active, this turns false, and m_stale keeps it false even if A returns.
bool MultiviewScreenModel::ownAccount() const {
    if (m_stale || !app())
        return false;
    const auto &active = app()->active();
    return m_profileId && active && active->id() == *m_profileId;
}

// Null after a profile change, so progress of this screen cannot end up in another profile's
// store.
UserStore *MultiviewScreenModel::user() const { return ownAccount() ? app()->user() : nullptr; }

// 0 without an app state. The checks against this number treat 0 or less as no known limit.
int MultiviewScreenModel::maxConnections() const { return app() ? maxConnectionsOf(app()->account()) : 0; }

// Counts tiles with content among the first m_count, the number that is compared with the
// connection limit.
int MultiviewScreenModel::active() const {
    int n = 0;
    for (int i = 0; i < m_count; ++i)
        if (m_tiles[size_t(i)]->hasContent())
            ++n;
    return n;
}

bool MultiviewScreenModel::asksPin() const {
    AdultLock *lock = AdultLock::instance();
    if (!lock)
        return false;
    // hasContent() has to come first, since the lock is asked about the dereferenced content.
    return std::any_of(m_tiles.begin(), m_tiles.end(),
                       [lock](MultiviewTile *t) { return t->hasContent() && lock->guards(*t->record().content); });
}

// Wider than asksPin(): while the lock's own gate is up the screen holds too, even if no tile has
// guarded content.
bool MultiviewScreenModel::holdsForPin() const {
    AdultLock *lock = AdultLock::instance();
    return asksPin() || (lock && lock->gateUp());
}

void MultiviewScreenModel::notify() {
    for (MultiviewTile *t : m_tiles)
        t->notify();
    Q_EMIT stateChanged();
}

void MultiviewScreenModel::setArea(double width, double height) {
    // An item may report an empty size while it is being laid out. Ignoring it keeps the last
    // usable area for the tile geometry and the divider sums.
    if (width <= 0 || height <= 0)
        return;
    m_area = QSizeF(width, height);
    checkOrientation();
}

void MultiviewScreenModel::checkOrientation() {
    const bool portrait = multiviewPortrait(m_area);
    if (m_portrait == portrait)
        return;
    // The first judgement only sets the orientation. A later change also leaves a maximized tile,
    // as the grid is laid out anew. Ratios are looked up by count and orientation, hence the
    // reload.
    const bool first = !m_portrait.has_value();
    m_portrait = portrait;
    m_ratios = multiviewRatiosFor(settings(), m_count, portrait);
    if (!first)
        m_maximized.reset();
    notify();
}

void MultiviewScreenModel::start() {
    // The body runs once. A call that comes before the view leaves m_begun false, so a later one
    // still does the work.
    if (m_begun || !m_view)
        return;
    m_begun = true;
    AppState *a = app();
    // Comes before the ratios below, which are looked up by count.
    m_count = multiviewStoredCount(settings());
    // With something to play at once the controls start hidden; an empty screen needs them
    // visible.
    m_chrome = !m_initial.has_value();
    if (SleepTimer *sleep = SleepTimer::instance())
        m_subs << connect(sleep, &SleepTimer::fired, this, &MultiviewScreenModel::onSleep);
    // Must precede the connection to stateChanged: onAppState() compares against this value. If no
    // profile is active here it stays unset, and a profile that becomes active later makes the
    // screen leave.
    if (a && a->active())
        m_profileId = a->active()->id();
    OpenPlaybacks::add(this);
    m_registered = true;
    if (a)
        m_subs << connect(a, &AppState::stateChanged, this, &MultiviewScreenModel::onAppState);
    if (AppLifecycle *life = AppLifecycle::instance()) {
        m_subs << connect(life, &AppLifecycle::hidden, this, &MultiviewScreenModel::onAppHidden);
        m_subs << connect(life, &AppLifecycle::shown, this, &MultiviewScreenModel::onAppShown);
    }
    if (AdultLock *lock = AdultLock::instance())
        m_subs << connect(lock, &AdultLock::changed, this, &MultiviewScreenModel::onAdultLock);
    DownloadService *d = DownloadService::instance();
    // A pause that came with the handoff is taken over without pausing again. Otherwise downloads
    // are paused only when the account has a single connection, something is downloading and no
    // other playback already holds the pause.
    if (m_handoff && m_handoff->holdsDownloads) {
        m_holdsDownloads = true;
    } else if (d && maxConnections() == 1 && d->hasActive() && !d->holdingForPlayback()) {
        m_holdsDownloads = true;
        d->pauseForPlayback();
    }
    // A window made fullscreen by the player before is now this screen's to restore.
    m_ownsFullscreen = m_handoff && m_handoff->wasFullscreen;
    if (!m_portrait)
        checkOrientation();
    // Loaded again even if setArea() already set the orientation, because that happened with the
    // earlier m_count.
    m_ratios = multiviewRatiosFor(settings(), m_count, portrait());
    ensureRoute();
    scheduleHide();
    m_hintTimer = Clock::timer();
    QPointer<MultiviewScreenModel> self(this);
    m_hintTimer->start(6000, [self] {
        if (self) {
            self->m_hintVisible = false;
            self->notify();
        }
    });
    m_saveTimer = Clock::timer();
    // Every 5 s: saves, then starts itself again.
    struct Tick {
        // A named static function, since the callback has to start the timer again and a lambda
        // cannot call itself by name.
        static void arm(QPointer<MultiviewScreenModel> s) {
            if (!s || !s->m_saveTimer)
                return;
            s->m_saveTimer->start(5000, [s] {
                // The chain ends once the screen is leaving; leaveNow() does a save of its own.
                if (!s || s->m_leaving)
                    return;
                s->saveAll();
                arm(s);
            });
        }
    };
    Tick::arm(self);
    notify();
    // Runs after the current event is finished. With this as context, the call is dropped if the
    // model is destroyed before.
    QTimer::singleShot(0, this, [this] { firstFrame(); });
}

// Caches the route and hooks into it once. The view may not belong to a route yet; then null comes
// back and the next caller tries again.
NavRoute *MultiviewScreenModel::ensureRoute() {
    if (m_route || !m_view)
        return m_route;
    NavRoute *r = Navigator::routeOf(m_view);
    if (!r)
        return nullptr;
    m_route = r;
    // The route may outlive the model. The pointer turns null then, and the guard lets the pop
    // through.
    QPointer<MultiviewScreenModel> self(this);
    // A maximized tile is left first; only then may the screen be popped.
    r->addPopGuard([self] { return !self || !self->m_maximized || self->m_leaving; });
    // The refused pop is itself the signal to leave the maximized tile, so the first attempt
    // restores the grid and the next one closes the screen.
    connect(r, &NavRoute::popRefused, this, [this] {
        if (m_maximized) {
            m_maximized.reset();
            notify();
        }
    });
    return r;
}

QCoro::Task<> MultiviewScreenModel::firstFrame() {
    QPointer<MultiviewScreenModel> self(this);
    ensureRoute();
    // Without a handoff, other open playbacks have to close before this screen opens a stream, or
    // they would compete for the same connections.
    if (!m_handoff) {
        const bool handed = co_await OpenPlaybacks::closeOthers(this);
        if (!self || m_leaving)
            co_return;
        // True means a closed playback passed on its download pause. It is kept for an account
        // with one connection; otherwise it is ended, unless this screen already holds a pause of
        // its own.
        if (handed) {
            if (maxConnections() == 1)
                m_holdsDownloads = true;
            else if (!m_holdsDownloads)
                resumeDownloads();
        }
    }
    if (!m_initial) {
        // The setup opens by itself only on an empty start, when it was not completed before or no
        // settings can tell.
        SettingsStore *s = settings();
        if (!s || !s->multiviewSetupDone())
            co_await setup();
    } else {
        co_await startInitial();
    }
}

QCoro::Task<> MultiviewScreenModel::startInitial() {
    QPointer<MultiviewScreenModel> self(this);
    if (m_route && m_route->status() != NavRoute::Status::completed) {
        // Waits for the entry animation, at most a little longer than it lasts.
        for (int i = 0; i < 40 && self && m_route && m_route->status() != NavRoute::Status::completed; ++i)
            co_await Clock::delay(25);
    }
    if (!self || m_leaving || !m_initial)
        co_return;
    // Copied, because the setters can replace m_initial while assign() waits. An empty source
    // becomes nullopt, so that resolve() finds the address itself.
    const MultiviewInitial init = *m_initial;
    co_await assign(0, init.item, init.episode, init.positionMs, init.source.isEmpty() ? std::nullopt : std::optional<QString>(init.source));
}

// ---- resolving and assigning

std::optional<qint64> MultiviewScreenModel::resumeFrom(const UserStore *u, const QString &key) {
    // Gives a position only if the stored progress counts as resumable; otherwise playback starts
    // without one.
    if (!u)
        return std::nullopt;
    const std::optional<Progress> p = u->progress(key);
    if (p && p->resumable())
        return p->position;
    return std::nullopt;
}

std::optional<MultiviewScreenModel::EpisodeStart> MultiviewScreenModel::episodeToPlay(const Json &episodes,
                                                                                      const UserStore *u,
                                                                                      qint64 seriesId) {
    const std::vector<Episode> list = parseEpisodes(episodes);
    const std::optional<ResumeTarget> target = seriesResume(list, u, seriesId);
    // With nothing to resume or start, resolve() returns nothing too, and assign() tells the user.
    if (!target)
        return std::nullopt;
    // The chosen episode starts at its own stored position, not the one the pointer gave.
    return EpisodeStart{target->episode, resumeFrom(u, QStringLiteral("ep:") + target->episode.id)};
}

void MultiviewScreenModel::recordWatch(const CatalogItem &item, const std::optional<Episode> &episode) {
    AppState *a = app();
    UserStore *u = a ? a->user() : nullptr;
    if (!u)
        return;
    const auto *series = dynamic_cast<const Series *>(&item);
    // The series pointer is written before the history setting is looked at: finding the next
    // episode keeps working with history turned off.
    if (episode && series)
        u->setSeriesPointer(series->seriesId, episode->id, episode->season, episode->episodeNum);
    if (a->hasSettings() && !a->settings().recordHistory())
        return;
    RecentEntry e;
    e.key = item.key;
    e.time = Clock::nowMs();
    if (episode) {
        e.episode = episode->id;
        // Season 1, episode 7 becomes "S01 · B7": the season is padded to two digits, the episode
        // is not.
        e.label = QStringLiteral("S") + QString::number(episode->season).rightJustified(2, QLatin1Char('0')) +
                  QString::fromUtf8(" · B") + QString::number(episode->episodeNum);
    }
    u->addRecent(e);
}

// Turns an item into an address, an episode and a start position. Nothing comes back when the
// profile is no longer this screen's, there is no source, or the item has nothing to play.
// Exceptions pass through to assign(). The arguments are values, since they must last across the
// wait.
QCoro::Task<std::optional<MvResolved>> MultiviewScreenModel::resolve(ItemPtr item, std::optional<Episode> episode,
                                                                    std::optional<qint64> from,
                                                                    std::optional<QString> source) {
    QPointer<MultiviewScreenModel> self(this);
    // The shared pointer keeps the source alive through the request below, even if the app
    // replaces it meanwhile.
    const std::shared_ptr<IptvSource> api = ownAccount() ? app()->source() : nullptr;
    if (!api || !item)
        co_return std::nullopt;
    // From here on a set value means a real position and takes precedence over the stored one; 0
    // means look it up.
    if (from && *from <= 0)
        from.reset();
    // Dereferencing is fine here: api is set only if ownAccount() was true, and that requires
    // m_profileId.
    const QString profile = *m_profileId;
    auto local = [&](const QString &key) { return localFile ? localFile(profile, key) : std::nullopt; };
    if (const auto channel = std::dynamic_pointer_cast<const Channel>(item)) {
        if (channel->variants.empty())
            co_return std::nullopt;
        // Always the default quality through the source, whatever address came along.
        co_return MvResolved{api->liveUrl(channel->variants.front().streamId), std::nullopt, std::nullopt};
    }
    if (const auto movie = std::dynamic_pointer_cast<const Movie>(item)) {
        const QString key = QStringLiteral("movie:") + QString::number(movie->streamId);
        QString url;
        // The order is an address that came along, then a local file, then the provider. The same
        // holds for a given episode below.
        if (source)
            url = *source;
        else if (const auto file = local(key))
            url = *file;
        else
            url = api->movieUrl(movie->streamId, movie->containerExtension);
        co_return MvResolved{url, std::nullopt, from ? from : resumeFrom(user(), key)};
    }
    const auto series = std::dynamic_pointer_cast<const Series>(item);
    if (!series)
        co_return std::nullopt;
    // A known episode needs no request for the series list.
    if (episode) {
        const QString key = QStringLiteral("ep:") + episode->id;
        QString url;
        if (source)
            url = *source;
        else if (const auto file = local(key))
            url = *file;
        else
            url = api->episodeUrl(episode->id, episode->containerExtension);
        co_return MvResolved{url, episode, from ? from : resumeFrom(user(), key)};
    }
    const Json info = co_await api->seriesInfo(series->seriesId);  // a failure reaches assign
    // The profile may have changed during the request. Going on would choose the episode by
    // another user's progress.
    if (!self || !ownAccount())
        co_return std::nullopt;
    const Json none;
    // The key is tested before it is read, as a const lookup cannot create a missing entry.
    // Anything else falls back to an empty value, from which no episode is expected.
    const Json &episodes = info.is_object() && info.contains("episodes") ? info["episodes"] : none;
    const std::optional<EpisodeStart> chosen = episodeToPlay(episodes, user(), series->seriesId);
    if (!chosen)
        co_return std::nullopt;
    const QString key = QStringLiteral("ep:") + chosen->episode.id;
    const auto file = local(key);
    // The arguments source and from are left out here: the episode was chosen just above, so an
    // address or position given without one cannot be known to belong to it.
    co_return MvResolved{file ? *file : api->episodeUrl(chosen->episode.id, chosen->episode.containerExtension),
                         chosen->episode, chosen->startMs};
}

// The record is filled after the player has opened, so until then the tile still names its former
// content while the player may already load the new one. save() and the search for the holder
// below depend on that.
QCoro::Task<> MultiviewScreenModel::assign(int index, ItemPtr item, std::optional<Episode> episode,
                                           std::optional<qint64> from, std::optional<QString> source) {
    QPointer<MultiviewScreenModel> self(this);
    if (!item || index < 0 || index > 3 || m_leaving)
        co_return;
    // Guarded content passes the gate here, whoever chose it.
    if (AdultLock *lock = AdultLock::instance(); lock && lock->guards(*item)) {
        // If no gate function is set, guarded content is refused. The tile keeps what it had, as
        // nothing was changed yet.
        const bool passed = gate ? co_await gate(m_view, item) : false;
        if (!self || m_leaving || !passed)
            co_return;
    }
    std::optional<MvResolved> r;
    try {
        // A failed series request arrives here as an exception, unlike an empty series, which
        // gives no value. The two get different messages.
        r = co_await resolve(item, episode, from, source);
    } catch (...) {
        if (self && !m_leaving)
            toast(tx("Couldn't load episodes", "Bölümler alınamadı"), true);
        co_return;
    }
    if (!self || m_leaving)
        co_return;
    if (!r) {
        // An empty result carries no reason, so the message is chosen by whether the account has a
        // source at all.
        const bool hasApi = ownAccount() && app()->source();
        toast(hasApi ? tx("No episodes in this series", "Bu dizide bölüm yok")
                     : tx("Add an IPTV account to play channels, movies and series.",
                          "Kanal, film ve dizi oynatmak için bir IPTV hesabı ekleyin."),
              true);
        co_return;
    }
    MultiviewTile *t = m_tiles[size_t(index)];
    // The old title's position must be saved before the player is replaced or switched, since it
    // is read from the active slot.
    save(*t);
    // Written before opening, so a title is in the history even if its stream fails.
    recordWatch(*item, r->episode);
    // A swap moves the record to another tile and a removal replaces it: it is found again after the wait.
    MultiviewTile::Record *rec = &t->record();
    const bool live = isChannel(item);
    QPointer<DualPlayer> player;
    bool fresh = false;
    // A player is made for either live or on-demand use. The same kind is reused and switched; the
    // other kind, or a tile without a player, needs a new one.
    if (!rec->player || rec->player->live() != live) {
        disposePlayer(*rec);
        rec->player = newPlayer(live, maxConnections() == 1);
        // disposePlayer() removes this connection again before it shuts the player down.
        connect(rec->player.get(), &DualPlayer::changed, this, &MultiviewScreenModel::onPlayerChanged);
        fresh = true;
    }
    player = rec->player.get();
    notify();
    try {
        if (fresh)
            co_await player->open(r->url, r->startMs);
        else
            co_await player->switchTo(r->url, true, false, r->startMs);
    } catch (const std::exception &e) {
        // A failed open does not end the method. The record is still filled below, because
        // failed() needs content to show the error and retry() needs it to try again.
        qDebug().noquote() << "[Vexo][multiview] open failed:" << e.what();
    }
    if (!self)
        co_return;
    // The record may have moved (swap) or gone (removal) meanwhile.
    MultiviewTile *holder = nullptr;
    // The old address is only compared, not read, as the record may be deleted. The player is
    // compared as well, because a new record could have been given the same address.
    for (MultiviewTile *x : m_tiles)
        if (&x->record() == rec && player && x->record().player.get() == player.data())
            holder = x;
    // leaveNow() stopped the engines that existed at the time. A slot that finished opening
    // afterwards has to be stopped here.
    if (m_leaving) {
        if (player)
            if (const SlotPtr s = player->active())
                s->player->stop();
        co_return;
    }
    if (!holder || !player)
        co_return;
    // The holder may have another index than the one asked for, if the tiles were swapped during
    // the wait.
    MultiviewTile::Record &now = holder->record();
    now.content = item;
    now.episode = r->episode;
    now.url = r->url;
    // Counts the start as already saved, so save() writes nothing until playback has moved a
    // second away from it. It also serves runRetry() when no engine can tell a position.
    now.lastSavedMs = r->startMs;
    now.title = item->name;
    applyAspect(holder->engine(), now.aspect);
    applyAudio();
    notify();
    // A warning only; the tile stays filled. With a limit of 2, the third filled tile brings it
    // up.
    const int max = maxConnections();
    if (max > 0 && active() > max)
        toast(tx("Your account allows ", "Hesabınız aynı anda ") + QString::number(max) +
                  tx(" simultaneous connections; some tiles may not open.",
                     " bağlantıya izin veriyor; bazı bölmeler açılmayabilir."),
              true);
}

// Looks at each tile, as the signal does not say which player changed, and sets up engines that
// were not seen before.
void MultiviewScreenModel::onPlayerChanged() {
    for (MultiviewTile *t : m_tiles)
        if (EnginePlayer *e = t->engine())
            if (!e->property("mvWatched").toBool()) {
                // The mark lives on the engine itself. This method runs for each change, and
                // without the mark the same engine would be connected again and again.
                e->setProperty("mvWatched", true);
                connect(e, &EnginePlayer::playingChanged, t, &MultiviewTile::notify);
                connect(e, &EnginePlayer::bufferingChanged, t, &MultiviewTile::notify);
                // The label row follows the picture's displayed size.
                QPointer<EnginePlayer> engine(e);
                connect(e, &EnginePlayer::enginePropertyChanged, t, [t, engine](const QString &name, const QString &value) {
                    // A late report from an engine this tile no longer shows must not change its
                    // picture size.
                    if (engine && t->engine() == engine && name.startsWith(QLatin1String("video-params/")))
                        t->notePictureSide(name, value);
                });
                e->observeEngineProperty(QStringLiteral("video-params/dw"));
                e->observeEngineProperty(QStringLiteral("video-params/dh"));
                applyAspect(e, t->record().aspect);
            }
    applyAudio();
    // Player changes arrive from inside the scene's own updates (a resized video view): the
    // screen hears of them once, afterwards.
    if (!m_notifyQueued) {
        // Further changes before the queued call runs find the flag set, so a burst leads to one
        // notify(). The flag is cleared before notifying, so a change raised by that call can
        // queue another.
        m_notifyQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            m_notifyQueued = false;
            notify();
        }, Qt::QueuedConnection);
    }
}

void MultiviewScreenModel::disposePlayer(MultiviewTile::Record &r) {
    if (!r.player)
        return;
    // Disconnected first, so that shutting down does not call onPlayerChanged() on a tile that is
    // being emptied. Deletion is left to the event loop to let running calls of the player return.
    // release() leaves the pointer null, which makes a second call harmless.
    r.player->disconnect(this);
    r.player->dispose();
    r.player.release()->deleteLater();
}

// ---- saving

void MultiviewScreenModel::save(MultiviewTile &tile) {
    // Channels have no position to keep, so they are skipped.
    MultiviewTile::Record &r = tile.record();
    if (!r.content || isChannel(r.content) || !r.player || !r.url)
        return;
    const SlotPtr slot = r.player->active();
    // During assign() the slot may already play the new address while the record still names the
    // old title. The comparison keeps the new stream's position from being stored under the old
    // key.
    if (!slot || slot->url != *r.url)
        return;
    const qint64 position = slot->player->position(), duration = slot->player->duration();
    // Before the stream is loaded position or duration can be 0; saving that would overwrite a
    // useful position.
    if (position <= 0 || duration <= 0)
        return;
    // After a save at 60000 ms, 60400 is skipped and 61200 is written. A paused tile thus costs no
    // write at each 5 s tick.
    if (r.lastSavedMs && std::abs(position - *r.lastSavedMs) < 1000)
        return;
    UserStore *u = user();
    if (!u)
        return;
    r.lastSavedMs = position;
    if (r.episode)
        u->saveEpisodeProgress(r.content->key, r.episode->id, position, duration);
    else
        u->saveProgress(r.content->key, position, duration);
}

void MultiviewScreenModel::saveAll() {
    for (MultiviewTile *t : m_tiles)
        save(*t);
}

// ---- count, layout, sound

void MultiviewScreenModel::setCount(int n) {
    n = multiviewCountOf(n);
    // Going down to 2 empties tiles 2 and 3. Each is saved before its player goes, and the fresh
    // record drops its aspect and speed along with the content.
    for (int i = n; i < 4; ++i) {
        MultiviewTile *t = m_tiles[size_t(i)];
        save(*t);
        disposePlayer(t->record());
        t->holder() = std::make_unique<MultiviewTile::Record>();
    }
    m_count = n;
    if (SettingsStore *s = settings())
        s->setMultiviewCount(n);
    m_ratios = multiviewRatiosFor(settings(), n, portrait());
    // The selected tile is the one that is heard and that the keys act on, so it must be one that
    // is still shown.
    if (m_selected >= n)
        m_selected = 0;
    m_maximized.reset();
    applyAudio();
    notify();
}

QCoro::Task<> MultiviewScreenModel::setup() {
    QPointer<MultiviewScreenModel> self(this);
    cancelHide();
    // Keeps the controls from hiding while the setup is open; the hide callback checks it.
    m_menuOpen = true;
    const std::optional<int> chosen = showSetup ? co_await showSetup(m_view, m_count) : std::nullopt;
    if (!self)
        co_return;
    m_menuOpen = false;
    takeFocus();
    // Even with the same count the ratios are read again, as another layout may have been chosen.
    // setCount() is used only for a real change, because it can close tiles.
    if (!chosen || *chosen == m_count) {
        m_maximized.reset();
        m_ratios = multiviewRatiosFor(settings(), m_count, portrait());
        notify();
    } else {
        setCount(*chosen);
    }
    scheduleHide();
}

void MultiviewScreenModel::refreshRatios() { m_ratios = multiviewRatiosFor(settings(), m_count, portrait()); }

const MvLayout &MultiviewScreenModel::layout() const { return multiviewLayoutFor(settings(), m_count, portrait()); }

// One tile is heard at a time: with tile 1 selected at volume 80 the four get 0, 80, 0, 0, and
// with mute on they all get 0. It has to run after a change of selection, mute, tile order or
// engine.
void MultiviewScreenModel::applyAudio() {
    for (int i = 0; i < 4; ++i) {
        EnginePlayer *e = m_tiles[size_t(i)]->engine();
        if (!e)
            continue;
        const double v = i == m_selected && !m_muted ? m_volume : 0;
        // A volume change on the player may lead back here through onPlayerChanged(). Comparing
        // first keeps that from going round without end.
        DualPlayer *dp = m_tiles[size_t(i)]->player();
        // The two-slot player opens later slots at its volume, and tells of the change once.
        if (dp && dp->volume() != v)
            dp->setVolume(v);
        // A switch opens its new slot muted: the engine is told directly too.
        e->setVolume(v);
    }
}

// ---- chrome

void MultiviewScreenModel::cancelHide() {
    if (m_hideTimer)
        m_hideTimer->stop();
}

// Begins the delay before the controls hide, 4 seconds if there are no settings.
void MultiviewScreenModel::scheduleHide() {
    if (!m_hideTimer)
        m_hideTimer = Clock::timer();
    SettingsStore *s = settings();
    const qint64 ms = qint64(s ? s->playerShortcuts().controlsHideSeconds() : 4) * 1000;
    QPointer<MultiviewScreenModel> self(this);
    // The reasons to keep the controls are tested when the time is up, not when it starts. Nothing
    // restarts the timer then, so whatever ends such a state, like menuClosed() or dividerEnd(),
    // has to call scheduleHide() itself.
    m_hideTimer->start(ms, [self] {
        if (!self || self->m_leaving || self->active() == 0 || self->m_overBar || self->m_menuOpen || self->m_resizing)
            return;
        self->m_chrome = false;
        self->notify();
    });
}

void MultiviewScreenModel::showChrome(int index) {
    m_chrome = true;
    // A valid index also selects the tile and turns the sound on. Without one, as from hover(),
    // selection and mute stay as they are.
    if (index >= 0 && index < 4) {
        m_selected = index;
        m_muted = false;
        applyAudio();
    }
    notify();
    scheduleHide();
}

void MultiviewScreenModel::hover() {
    // With the controls visible, a pointer move just extends the delay and refreshes nothing.
    // While a divider is dragged the delay stays off until dividerEnd().
    if (m_chrome) {
        if (!m_resizing)
            scheduleHide();
    } else {
        showChrome();
    }
}

void MultiviewScreenModel::setOverBar(bool over) {
    m_overBar = over;
    if (!over && m_chrome)
        scheduleHide();
}

void MultiviewScreenModel::takeFocus() {
    // The keys go to the screen again after a page or sheet of its own closed.
    if (m_view && m_view->window() && m_view->window()->activeFocusItem() != m_view)
        m_view->forceActiveFocus();
}

void MultiviewScreenModel::select(int index) {
    // Checked against the count rather than 4, so a hidden tile cannot be selected here.
    if (index < 0 || index >= m_count)
        return;
    takeFocus();
    m_selected = index;
    m_muted = false;
    m_chrome = true;
    applyAudio();
    notify();
    scheduleHide();
}

void MultiviewScreenModel::toggleMaximized(int index) {
    // With tile 1 maximized, 1 returns to the grid and 2 goes straight to tile 2.
    if (m_maximized == index)
        m_maximized.reset();
    else
        m_maximized = index;
    notify();
}

void MultiviewScreenModel::swap(int from, int to) {
    if (from == to || from < 0 || to < 0 || from > 3 || to > 3)
        return;
    // Whole records change places, players included, so playback goes on without reopening. The
    // selection moves along with its record: swapping 0 and 2 with 0 selected selects 2, and the
    // same content stays audible.
    std::swap(m_tiles[size_t(from)]->holder(), m_tiles[size_t(to)]->holder());
    if (m_selected == from)
        m_selected = to;
    else if (m_selected == to)
        m_selected = from;
    m_maximized.reset();
    applyAudio();
    notify();
}

void MultiviewScreenModel::dragStarted(int index) {
    // While this is set dividerList() is empty, so no handle lies in the way of the drag.
    m_dragFrom = index;
    notify();
    showChrome(index);
}

void MultiviewScreenModel::dragEnded() {
    m_dragFrom.reset();
    notify();
}

void MultiviewScreenModel::dividerStart() {
    cancelHide();
    m_resizing = true;
    notify();
}

void MultiviewScreenModel::dividerMove(int which, double delta) {
    const MvLayout &l = layout();
    for (const MvDivider &d : l.dividers(m_ratios)) {
        if (d.which != which)
            continue;
        const double extent = d.axis == MvAxis::horizontal ? m_area.width() : m_area.height();
        if (extent <= 0)
            return;
        MvRatios r = m_ratios;
        // The ratio is a share of the area, so the pixel distance is divided by its extent: 96 px
        // in a width of 1920 adds 0.05. The layout then clamps the result.
        r.at(which) += delta / extent;
        m_ratios = l.clamp(r);
        notify();
        return;
    }
}

void MultiviewScreenModel::dividerEnd() {
    // Stored once at the end of the drag rather than on each move.
    storeMultiviewRatios(settings(), m_count, layout(), m_ratios);
    m_resizing = false;
    notify();
    scheduleHide();
}

// In index order with hidden tiles included, so an entry here matches the one at the same place in
// tileRects().
QVariantList MultiviewScreenModel::tileObjects() const {
    QVariantList out;
    for (MultiviewTile *t : m_tiles)
        out << QVariant::fromValue<QObject *>(t);
    return out;
}

QVariantList MultiviewScreenModel::tileRects() const {
    QVariantList out;
    const std::vector<MvRect> rects = layout().build(m_ratios);
    for (int i = 0; i < 4; ++i) {
        MvRect r{0, 0, 0, 0};
        bool shown = false;
        if (m_maximized) {
            shown = *m_maximized == i;
            // With a tile maximized, all four get this same default rectangle, and shown alone
            // tells which one is visible.
            r = MvRect{};
        } else if (i < m_count && size_t(i) < rects.size()) {
            shown = true;
            r = rects[size_t(i)];
        }
        const QRectF g = multiviewTileGeometry(r, m_area);
        out << QVariantMap{{QStringLiteral("shown"), shown},
                           {QStringLiteral("x"), g.x()},
                           {QStringLiteral("y"), g.y()},
                           {QStringLiteral("width"), g.width()},
                           {QStringLiteral("height"), g.height()}};
    }
    return out;
}

QVariantList MultiviewScreenModel::dividerList() const {
    QVariantList out;
    // Handles appear together with the controls, and stay during a resize. They make no sense over
    // a maximized tile.
    if (m_maximized || m_dragFrom || !(m_chrome || m_resizing))
        return out;
    for (const MvDivider &d : layout().dividers(m_ratios)) {
        const QRectF h = mvHandleRect(d, m_area);
        out << QVariantMap{{QStringLiteral("vertical"), d.axis == MvAxis::vertical},
                           {QStringLiteral("which"), d.which},
                           {QStringLiteral("x"), h.x()},
                           {QStringLiteral("y"), h.y()},
                           {QStringLiteral("width"), h.width()},
                           {QStringLiteral("height"), h.height()}};
    }
    return out;
}

QVariantList MultiviewScreenModel::layoutGlyph() const {
    QVariantList out;
    // Uses the layout's own rectangles, not m_ratios, so the symbol does not follow moved
    // dividers.
    for (const MvRect &r : layout().rects())
        out << QVariantMap{{QStringLiteral("left"), r.left},
                           {QStringLiteral("top"), r.top},
                           {QStringLiteral("right"), r.right},
                           {QStringLiteral("bottom"), r.bottom}};
    return out;
}

QString MultiviewScreenModel::connectionText() const {
    const int max = maxConnections();
    // Without a known limit there is nothing to compare with, so the text stays empty. Three
    // filled tiles on a limit of two read "Connections: 3/2".
    if (max <= 0)
        return {};
    return tx("Connections: ", "Bağlantı: ") + QString::number(active()) + QLatin1Char('/') + QString::number(max);
}

bool MultiviewScreenModel::connectionsOver() const {
    const int max = maxConnections();
    return max > 0 && active() > max;
}

bool MultiviewScreenModel::canTileOptions() const { return m_tiles[size_t(m_selected)]->engine() != nullptr; }

QString MultiviewScreenModel::tileOptionsTip() const {
    const QString n = QString::number(m_selected + 1);
    return turkishUi() ? n + QString::fromUtf8(". ekran: ses, altyazı, görüntü")
                       : QStringLiteral("Tile ") + n + QStringLiteral(": audio, subtitles, picture");
}

bool MultiviewScreenModel::windowFullscreen() const { return isWindowFullscreen(); }

void MultiviewScreenModel::toggleFullscreen() {
    const bool on = !isWindowFullscreen();
    // Turning it on makes this screen responsible for ending it in the destructor; turning it off
    // gives that up.
    m_ownsFullscreen = on;
    setWindowFullscreen(on);
    notify();
}

void MultiviewScreenModel::toggleMute() {
    // Kept apart from m_volume, so the former volume returns when the sound is turned on again.
    m_muted = !m_muted;
    applyAudio();
    notify();
}

void MultiviewScreenModel::back() {
    ensureRoute();
    // One step at a time: a maximized tile is left first, and the next call asks the navigator to
    // close the route, which consults the pop guard.
    if (m_maximized) {
        m_maximized.reset();
        notify();
        return;
    }
    if (m_route && m_route->navigator())
        m_route->navigator()->maybePopRoute(m_route);
}

bool MultiviewScreenModel::key(int key, int modifiers, bool repeat, bool focusOnScreen) {
    Q_UNUSED(modifiers);
    // A held Escape is swallowed without acting, so that one long press does not leave fullscreen
    // and then the screen as well. Other repeated keys are reported as not handled.
    if (repeat)
        return key == Qt::Key_Escape;
    if (key >= Qt::Key_1 && key <= Qt::Key_4) {
        // The key codes are consecutive, so Key_3 gives index 2. A number beyond the count is
        // swallowed without effect.
        const int i = key - Qt::Key_1;
        if (i >= m_count)
            return true;
        // The maximized view follows the number to a filled tile. An empty tile has nothing to
        // enlarge, so the grid comes back.
        if (m_maximized) {
            if (m_tiles[size_t(i)]->hasContent())
                m_maximized = i;
            else
                m_maximized.reset();
        }
        showChrome(i);
        return true;
    }
    switch (key) {
    case Qt::Key_Escape:
        // In fullscreen with a maximized tile, three presses are needed: the window, then the
        // grid, then the screen.
        if (isWindowFullscreen()) {
            m_ownsFullscreen = false;
            setWindowFullscreen(false);
            notify();
        } else {
            back();
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With the focus on some control, Enter belongs to that control.
        if (!focusOnScreen)
            return false;
        if (m_tiles[size_t(m_selected)]->hasContent())
            toggleMaximized(m_selected);
        else
            pick(m_selected);
        return true;
    case Qt::Key_F: toggleFullscreen(); return true;
    case Qt::Key_M: toggleMute(); return true;
    case Qt::Key_A: {
        MultiviewTile *t = m_tiles[size_t(m_selected)];
        if (!t->hasContent())
            return true;
        int &aspect = t->record().aspect;
        // The key steps through 0, 1, 2 and back to 0. A forced ratio, 3 to 5, set in the options
        // also goes to 0.
        aspect = aspect == 0 ? 1 : aspect == 1 ? 2 : 0;
        applyAspect(t->engine(), aspect);
        toast(aspectNow(UiLanguage::instance()->l10n(), aspect));
        notify();
        return true;
    }
    default: return false;
    }
}

// ---- picking, removing, retrying

void MultiviewScreenModel::pick(int index) { runPick(index); }

QCoro::Task<> MultiviewScreenModel::runPick(int index) {
    QPointer<MultiviewScreenModel> self(this);
    if (!pickContent || index < 0 || index >= m_count)
        co_return;
    cancelHide();
    const ItemPtr item = co_await pickContent(m_view);
    if (!self || m_leaving)
        co_return;
    // Done before assign(), whose wait for the stream should not hold back the keys or the hiding
    // of the controls.
    takeFocus();
    scheduleHide();
    if (item)
        co_await assign(index, item);
}

void MultiviewScreenModel::clear(int index) {
    if (index < 0 || index > 3)
        return;
    MultiviewTile *t = m_tiles[size_t(index)];
    if (!t->hasContent())
        return;
    save(*t);
    // Taken before the player is disposed of, since the position comes from its engine. A channel
    // has no position to return to.
    Undo u{index, t->record().content, t->record().episode, std::nullopt};
    if (!isChannel(u.item))
        if (EnginePlayer *e = t->engine())
            u.position = e->position();
    disposePlayer(t->record());
    t->holder() = std::make_unique<MultiviewTile::Record>();
    if (m_maximized == index)
        m_maximized.reset();
    m_undoText = turkishUi() ? u.item->name + QString::fromUtf8(" kaldırıldı") : QStringLiteral("Removed ") + u.item->name;
    // A single step is kept: a second removal within the 6 seconds replaces the first one and
    // starts the time over.
    m_undo = u;
    if (!m_undoTimer)
        m_undoTimer = Clock::timer();
    QPointer<MultiviewScreenModel> self(this);
    m_undoTimer->start(6000, [self] {
        if (self) {
            self->m_undo.reset();
            self->notify();
        }
    });
    applyAudio();
    notify();
}

void MultiviewScreenModel::undo() {
    if (!m_undo)
        return;
    const Undo u = *m_undo;
    m_undo.reset();
    if (m_undoTimer)
        m_undoTimer->stop();
    notify();
    // The place may be gone after a smaller count or filled again meanwhile. The newer content
    // wins and nothing is restored.
    if (m_leaving || u.index >= m_count || m_tiles[size_t(u.index)]->hasContent())
        return;
    // Runs the full path again, including the adult gate and a new address.
    assign(u.index, u.item, u.episode, u.position);
}

void MultiviewScreenModel::retry(int index) { runRetry(index); }

QCoro::Task<> MultiviewScreenModel::runRetry(int index) {
    if (index < 0 || index > 3)
        co_return;
    MultiviewTile *t = m_tiles[size_t(index)];
    MultiviewTile::Record &r = t->record();
    if (!r.content)
        co_return;
    std::optional<qint64> start;
    if (!isChannel(r.content)) {
        // Goes on from the engine's position if it has one, else from the last saved or starting
        // position.
        if (EnginePlayer *e = t->engine(); e && e->position() > 0)
            start = e->position();
        else
            start = r.lastSavedMs;
    }
    const ItemPtr item = r.content;
    const std::optional<Episode> episode = r.episode;
    // Without a player assign() has to build a new one instead of switching the failed one. The
    // content stays in the record, so the tile keeps its title and shows as buffering.
    disposePlayer(r);
    notify();
    co_await assign(index, item, episode, start);
}

// ---- menu and tile options

QRectF MultiviewScreenModel::overlayArea(double width, double height, int index) const {
    // The desktop window has no system insets.
    std::optional<QSizeF> picture;
    if (index >= 0 && index < int(m_tiles.size()))
        if (const QSizeF p = m_tiles[size_t(index)]->pictureSize(); p.width() > 0 && p.height() > 0)
            picture = p;
    return multiviewOverlayArea(QSizeF(width, height), MvInsets{}, picture);
}


// The ids are matched by text in menuAction(), so both have to change together. An empty tile
// offers just choosing content and the layout.
QVariantList MultiviewScreenModel::menuEntries(int index) const {
    QVariantList out;
    if (index < 0 || index > 3)
        return out;
    const bool has = m_tiles[size_t(index)]->hasContent();
    auto entry = [](const char *id, const QString &label, bool checked = false) {
        return QVariantMap{{QStringLiteral("id"), QString::fromLatin1(id)},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("checked"), checked}};
    };
    out << entry("pick", has ? tx("Replace", "Değiştir") : tx("Choose content", "İçerik seç"));
    if (has) {
        out << entry("remove", tx("Remove", "Kaldır"));
        out << entry("maximize", tx("Maximize", "Büyüt"), m_maximized == index);
        out << entry("options", tx("Audio, subtitles & options", "Ses, altyazı ve seçenekler"));
    }
    out << entry("layout", tx("Layout", "Düzen"));
    return out;
}

void MultiviewScreenModel::openMenu(int index, double x, double y) {
    cancelHide();
    m_menuOpen = true;
    Q_EMIT menuRequested(index, x, y, menuEntries(index));
}

void MultiviewScreenModel::menuAction(int index, const QString &action) {
    // Cleared before acting, so that a menuClosed() arriving afterwards does nothing.
    m_menuOpen = false;
    if (action == QLatin1String("pick"))
        pick(index);
    else if (action == QLatin1String("remove"))
        clear(index);
    else if (action == QLatin1String("maximize"))
        toggleMaximized(index);
    else if (action == QLatin1String("options"))
        tileOptions(index);
    else if (action == QLatin1String("layout"))
        setup();
    // These two open sheets that set m_menuOpen again and begin the delay themselves once closed.
    if (action != QLatin1String("options") && action != QLatin1String("layout"))
        scheduleHide();
}

void MultiviewScreenModel::menuClosed() {
    if (!m_menuOpen)
        return;
    m_menuOpen = false;
    scheduleHide();
}

void MultiviewScreenModel::tileOptions(int index) { runTileOptions(index); }

QCoro::Task<> MultiviewScreenModel::runTileOptions(int index) {
    QPointer<MultiviewScreenModel> self(this);
    if (index < 0 || index > 3 || !m_tiles[size_t(index)]->engine() || !m_view)
        co_return;
    MultiviewTile *t = m_tiles[size_t(index)];
    // Live tiles get no pause or skip rows.
    const bool onDemand = !t->live();
    const int skip = settings() ? settings()->playerShortcuts().singleSkipSeconds() : 5;
    cancelHide();
    m_menuOpen = true;
    QVariantList rows;
    auto row = [&](const char *key, const QString &label, const QString &sub = {}) {
        rows << QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                            {QStringLiteral("label"), label},
                            {QStringLiteral("subtitle"), sub}};
    };
    row("mvOptAudio", tx("Audio", "Ses"));
    row("mvOptSubs", tx("Subtitles", "Altyazılar"));
    if (onDemand) {
        const bool playing = t->engine()->playing();
        row("mvOptPlay", playing ? tx("Pause", "Duraklat") : tx("Play", "Oynat"));
        row("mvOptBack", turkishUi() ? QString::number(skip) + QStringLiteral(" sn geri")
                                     : QStringLiteral("Back ") + QString::number(skip) + QStringLiteral(" s"));
        row("mvOptForward", turkishUi() ? QString::number(skip) + QStringLiteral(" sn ileri")
                                        : QStringLiteral("Forward ") + QString::number(skip) + QStringLiteral(" s"));
    }
    row("mvOptMore", tx("Playback options", "Oynatma seçenekleri"),
        tx("Aspect ratio", "Görüntü oranı") + QString::fromUtf8(" · ") + tx("Sleep timer", "Uyku zamanlayıcısı") +
            QString::fromUtf8(" · ") + tx("Stream info", "Yayın bilgisi"));
    const std::optional<QVariant> answer =
        co_await showAppSheet(m_view, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/multiview/TileOptionsSheet.qml")),
                              {{QStringLiteral("title"), t->title()}, {QStringLiteral("rows"), rows}});
    if (!self)
        co_return;
    m_menuOpen = false;
    const QString action = answer ? answer->toString() : QString();
    // Fetched again, because the engine may have been replaced or removed while the sheet was
    // open. Without one there is nothing left to act on.
    EnginePlayer *e = m_tiles[size_t(index)]->engine();
    if (action.isEmpty() || !e) {
        scheduleHide();
        co_return;
    }
    QPointer<EnginePlayer> p(e);
    MultiviewTile::Record &r = m_tiles[size_t(index)]->record();
    if (action == QLatin1String("mvOptAudio")) {
        co_await showAudioSheet(m_view, p, r.audioDelay.get());
    } else if (action == QLatin1String("mvOptSubs")) {
        SubtitleSheetHost host;
        host.context = m_view;
        host.player = p;
        host.session = r.subtitles.get();
        host.settings = settings();
        host.allowFile = onDemand;
        host.onChanged = [self] {
            if (self)
                self->notify();
        };
        co_await showSubtitleSheet(std::move(host));
    } else if (action == QLatin1String("mvOptPlay")) {
        if (e->playing())
            e->pause();
        else
            e->play();
    } else if (action == QLatin1String("mvOptBack") || action == QLatin1String("mvOptForward")) {
        // Limited to the title at both ends: 5 s back from 3000 ms gives 0, and 5 s forward from
        // 119000 of 120000 gives 120000, sent as 120.000 seconds. The upper limit is left out
        // while the duration is unknown.
        qint64 target = e->position() + (action == QLatin1String("mvOptBack") ? -1 : 1) * qint64(skip) * 1000;
        target = std::max<qint64>(target, 0);
        if (e->duration() > 0)
            target = std::min(target, e->duration());
        e->command({QStringLiteral("seek"), QString::number(double(target) / 1000.0, 'f', 3), QStringLiteral("absolute+exact")});
    } else if (action == QLatin1String("mvOptMore")) {
        PlayerOptionsHost host;
        host.context = m_view;
        host.aspect = r.aspect;
        host.loadInfo = [p] { return readMpvStreamInfo(p); };
        const int at = index;
        // The callbacks find record and engine by index on each call, as both can change while the
        // sheet is open. The record keeps the value for an engine that comes later.
        host.onAspect = [self, at](int aspect) {
            if (!self)
                return;
            self->m_tiles[size_t(at)]->record().aspect = aspect;
            applyAspect(self->m_tiles[size_t(at)]->engine(), aspect);
            self->notify();
        };
        host.onSpeed = [self, at](double rate) {
            if (!self)
                return;
            self->m_tiles[size_t(at)]->record().speed = rate;
            if (EnginePlayer *engine = self->m_tiles[size_t(at)]->engine())
                engine->setEngineProperty(QStringLiteral("speed"), QString::number(rate));
        };
        if (onDemand)
            host.speed = r.speed;
        host.endOfTitle = false;
        co_await showPlayerOptionsSheet(std::move(host));
    }
    // The sheets above were waited for, so the model may be gone by now.
    if (self) {
        takeFocus();
        scheduleHide();
    }
}

// ---- PIN, sleep, lifecycle, profile

QCoro::Task<> MultiviewScreenModel::askPinAgain() {
    QPointer<MultiviewScreenModel> self(this);
    // Several signals can ask for the PIN at once; one request at a time is enough. After a
    // refusal the flag stays set, which also keeps the cover up.
    if (m_askingPin || m_leaving)
        co_return;
    m_askingPin = true;
    for (MultiviewTile *t : m_tiles) {
        MultiviewTile::Record &r = t->record();
        EnginePlayer *e = t->engine();
        if (!r.content || !e || r.held)
            continue;
        // Marks the tiles stopped here, so that playOn() starts these and no others. A channel is
        // stopped, while a title is paused and keeps its position.
        r.held = true;
        if (isChannel(r.content))
            e->stop();
        else
            e->pause();
    }
    notify();
    // The lock's own gate goes first, so two PIN questions do not overlap. Afterwards this screen
    // asks only if a tile still has guarded content.
    if (AdultLock *lock = AdultLock::instance())
        co_await lock->gatePassed();
    if (!self || m_leaving)
        co_return;
    bool ok = true;
    if (asksPin())
        ok = askPin ? co_await askPin(m_view, tx("Enter the PIN for adult content.", "Yetişkin içerik için PIN'i girin."))
                    : false;
    if (!self || m_leaving)
        co_return;
    if (ok) {
        m_askingPin = false;
        notify();
        playOn();
    } else {
        // The cover stays: the screen closes under it.
        m_leaving = true;
        leaveNow();
    }
}

// Tiles that are not held are passed over, so calling it when nothing was stopped has no effect.
void MultiviewScreenModel::playOn() {
    for (MultiviewTile *t : m_tiles) {
        MultiviewTile::Record &r = t->record();
        if (!r.held)
            continue;
        r.held = false;
        if (!r.player || !r.content)
            continue;
        // A stopped channel has to be opened again from its address; a paused title just goes on.
        if (isChannel(r.content) && r.url) {
            QPointer<MultiviewScreenModel> self(this);
            // The lambda takes its values as parameters, not captures: parameters are kept with
            // the coroutine, while captures would end with the temporary lambda at its first wait.
            // It is not awaited, so several channels reopen side by side.
            [](QPointer<MultiviewScreenModel> self, QPointer<DualPlayer> p, QString url) -> QCoro::Task<> {
                try {
                    co_await p->open(url);
                } catch (...) {
                }
                // Reopening may bring a new slot, which needs its volume set again.
                if (self)
                    self->applyAudio();
            }(self, r.player.get(), *r.url);
        } else if (EnginePlayer *e = t->engine()) {
            e->play();
        }
    }
}

void MultiviewScreenModel::onSleep() {
    for (int i = 0; i < m_count; ++i) {
        MultiviewTile *t = m_tiles[size_t(i)];
        EnginePlayer *e = t->engine();
        if (!e || !t->hasContent())
            continue;
        // Does not set held, so playOn() by itself will not start these tiles again.
        if (t->live())
            e->stop();
        else
            e->pause();
    }
    m_chrome = true;
    notify();
    scheduleHide();
    toast(tx("Sleep timer stopped playback.", "Uyku zamanlayıcısı oynatmayı durdurdu."));
}

void MultiviewScreenModel::onAppHidden() { saveAll(); }

void MultiviewScreenModel::onAppShown() {
    // The lock hears of the return first, since holdsForPin() then asks it whether its gate is up.
    if (AdultLock *lock = AdultLock::instance())
        lock->appShown();
    if (holdsForPin())
        askPinAgain();
    else
        playOn();
}

void MultiviewScreenModel::onAdultLock() {
    // Changes of the lock that arrive while a PIN question is open or the screen is leaving are
    // ignored.
    if (!m_leaving && !m_askingPin && holdsForPin())
        askPinAgain();
}

void MultiviewScreenModel::onAppState() {
    if (m_stale || !app())
        return;
    const auto &a = app()->active();
    const std::optional<QString> now = a ? std::optional<QString>(a->id()) : std::nullopt;
    // The signal also comes for other changes of state; only a different profile id matters, with
    // no profile counting as a value of its own.
    if (now == m_profileId)
        return;
    // Set before leaving: from here on user() is null, so the save in leaveNow() writes nothing to
    // the newly active profile.
    m_stale = true;
    if (!m_leaving) {
        m_leaving = true;
        leaveNow();
    }
}

void MultiviewScreenModel::resumeDownloads() {
    if (DownloadService *d = DownloadService::instance()) {
        d->resumeAfterPlayback();
    }
}

// ---- leaving

QObject *MultiviewScreenModel::playbackRoute() const { return m_route.data(); }

bool MultiviewScreenModel::closeNow(bool handOverDownloads) {
    bool handed = false;
    // Clearing the flag passes the pause on: the destructor will not resume the downloads, and the
    // caller learns from the result that it now has to.
    if (handOverDownloads && m_holdsDownloads) {
        m_holdsDownloads = false;
        handed = true;
    }
    if (!m_leaving) {
        m_leaving = true;
        leaveNow();
    }
    return handed;
}

// Callers set m_leaving first. That lets the pop guard agree even with a tile maximized, and makes
// waiting coroutines give up.
void MultiviewScreenModel::leaveNow() {
    ensureRoute();
    // Must come before the engines are stopped, as the positions are read from them.
    saveAll();
    if (m_saveTimer)
        m_saveTimer->stop();
    cancelHide();
    for (MultiviewTile *t : m_tiles)
        if (EnginePlayer *e = t->engine())
            e->stop();
    // The route is removed along with those above it, but only if the navigator still has it and
    // it is not the first one, which has nothing beneath it to return to.
    if (m_route && m_route->navigator() && m_route->navigator()->contains(m_route) && !m_route->isFirst())
        OpenPlaybacks::removeWithRoutesAbove(m_route->navigator(), m_route, this);
    notify();
}

}  // namespace vexo
