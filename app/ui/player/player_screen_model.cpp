#include "ui/player/player_screen_model.h"
#include "ui/player/player_guide_model.h"
#include "ui/player/player_side_list_model.h"

#include "core/log.h"
#include "core/redact.h"
#include "data/iptv_source.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "features/download_service.h"
#include "features/follow_service.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "platform/lifecycle.h"
#include "platform/window_fullscreen.h"
#include "player/live_guide.h"
#include "player/player_key_map.h"
#include "player/sleep_timer.h"
#include "player/player_orientation.h"
#include "data/stores/player_shortcuts.h"
#include "ui/player/player_controls_layout.h"
#include "ui/sheets/player_options_sheet.h"
#include "state/app_state.h"
#include "ui/cards/card_rules.h"
#include "state/nav/navigator.h"
#include "ui/player/player_screen_background.h"
#include "ui/shell/page_routes.h"
#include "ui/pin/adult_pin.h"
#include "ui/sheets/app_sheet.h"
#include "ui/widgets/feedback.h"
#include "ui/sheets/player_sheets.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QCoreApplication>
#include <QTimer>

namespace vexo {

std::function<std::unique_ptr<DualPlayer>(bool, bool)> PlayerScreenModel::newPlayer = [](bool live, bool single) {
    return std::make_unique<DualPlayer>(live, single);
};

PlayerScreenModel::MultiviewPage &PlayerScreenModel::multiviewPage() {
    static MultiviewPage page;
    return page;
}

std::function<std::optional<QString>(const VodTarget &)> PlayerScreenModel::localPathOf = [](const VodTarget &target)
    -> std::optional<QString> {
    AppState *a = AppState::instance();
    DownloadService *d = DownloadService::instance();
    if (!a || !a->active() || !d)
        return std::nullopt;
    return d->localPath(a->active()->id(), VodRoad::offlineKey(target));
};

namespace {

bool turkishUi() { return isTurkish(UiLanguage::instance()->l10n()); }
QString tx(const char *en, const char *tr) { return turkishUi() ? QString::fromUtf8(tr) : QString::fromUtf8(en); }

AppState *app() { return AppState::instance(); }

SettingsStore *settingsOrNull() {
    AppState *a = app();
    return a && a->hasSettings() ? &a->settings() : nullptr;
}

}  // namespace

PlayerScreenModel::PlayerScreenModel(QObject *parent) : QObject(parent) {
    setupSeeking();
    setupSubtitleSources();
    connect(SleepTimer::instance(), &SleepTimer::fired, this, &PlayerScreenModel::onSleep);
    connect(SleepTimer::instance(), &SleepTimer::changed, this, &PlayerScreenModel::badgesChanged);
    connect(WindowFullscreen::instance(), &WindowFullscreen::fullscreenChanged, this, [this] { notify(); });
}

void PlayerScreenModel::setupSeeking() {
    PlayerSeeking::Hooks h;
    h.player = [this] { return enginePlayer(); };
    h.onDemand = [this] { return onDemand(); };
    h.vodUrl = [this] {
        const SlotPtr slot = m_dp ? m_dp->active() : nullptr;
        return slot && onDemand() ? slot->url : QString();
    };
    h.secondConnectionAllowed = [this] {
        // A one-connection account would lose the stream to the preview's connection.
        const SlotPtr slot = m_dp ? m_dp->active() : nullptr;
        const QUrl url(slot ? slot->url : QString());
        return !m_single || url.isLocalFile() || url.scheme().isEmpty();
    };
    h.shortcuts = [] {
        SettingsStore *s = settingsOrNull();
        return s ? s->playerShortcuts() : PlayerShortcuts::defaults();
    };
    h.turkish = [] { return turkishUi(); };
    h.controlsVisible = [this] { return m_controlsVisible; };
    h.scheduleHide = [this] { scheduleHide(); };
    h.cancelHide = [this] { cancelHide(); };
    h.released = [this] { return m_sleepStopped; };
    h.resumeStopped = [this] {
        m_sleepStopped = false;
        if (const ChannelPtr c = m_road ? m_road->channel() : nullptr)
            m_road->startChannel(c, true, false);
        notify();
    };
    m_seeking = std::make_unique<PlayerSeeking>(std::move(h));
}

PlayerScreenModel::~PlayerScreenModel() {
    if (m_background)
        m_background->close();
    // Teardown: out of the registry first, then the timers and the player.
    if (m_registered)
        OpenPlaybacks::remove(this);
    if (m_vodRoad)
        m_vodRoad->saveProgress();
    m_vodRoad.reset();
    m_reconnect.reset();
    m_hideTimer.reset();
    m_pauseTimer.reset();
    if (m_seeking)
        m_seeking->dispose();
    for (const auto &c : m_playerSubs)
        disconnect(c);
    m_drawing.reset();
    m_road.reset();
    if (m_dp) {
        m_dp->disconnect(this);
        m_dp->dispose();
    }
    // Handed over: the next screen keeps the window's full screen and the download hold.
    if (m_registered && !m_handedOver && !OpenPlaybacks::othersThan(this)) {
        if (m_windowFullscreen && isWindowFullscreen())
            setWindowFullscreen(false);
    }
    if (m_heldDownloads && !m_handedOver) {
        if (DownloadService *d = DownloadService::instance()) {
            d->resumeAfterPlayback();
        }
    }
}

void PlayerScreenModel::setRoute(const QVariant &route) {
    m_routeValue = route;
    if (route.canConvert<PageRoute>()) {
        const PageRoute r = route.value<PageRoute>();
        m_startChannel = std::dynamic_pointer_cast<const Channel>(r.item);
        m_startChannels.clear();
        for (const ItemPtr &i : r.list)
            if (auto c = std::dynamic_pointer_cast<const Channel>(i))
                m_startChannels.push_back(c);
        if (m_startChannel && m_startChannels.empty())
            m_startChannels.push_back(m_startChannel);
        m_startVod = m_startChannel ? nullptr : r.vod;
        // A movie opened from a list plays through the list's movies.
        if (m_startVod && !m_startVod->queue && !r.list.empty()) {
            if (auto movie = std::dynamic_pointer_cast<const Movie>(m_startVod->item)) {
                if (auto queue = movieVodQueue(r.list, *movie)) {
                    auto withQueue = std::make_shared<VodTarget>(*m_startVod);
                    withQueue->queue = std::move(queue);
                    m_startVod = std::move(withQueue);
                }
            }
        }
    }
    Q_EMIT routeChanged();
}

void PlayerScreenModel::setView(QQuickItem *view) {
    m_view = view;
    Q_EMIT routeChanged();
}

bool PlayerScreenModel::ownAccount() const {
    if (m_leftAccount || !app())
        return false;
    const auto &active = app()->active();
    return m_profileId && active && active->id() == *m_profileId;
}

UserStore *PlayerScreenModel::user() const { return ownAccount() ? app()->user() : nullptr; }

std::optional<QString> PlayerScreenModel::liveUrl(const LiveVariant &variant) const {
    if (!ownAccount() || !app()->source())
        return std::nullopt;
    return app()->source()->liveUrl(variant.streamId);
}

namespace {

// The player a page about to be made will take; the application owns it until then.
struct AheadPlayer {
    QPointer<DualPlayer> player;
    bool live = false;
    bool single = false;
};

AheadPlayer &ahead() {
    static AheadPlayer a;
    return a;
}

void dropAhead() {
    if (DualPlayer *p = std::exchange(ahead().player, nullptr)) {
        p->dispose();
        p->deleteLater();
    }
}

std::unique_ptr<DualPlayer> takeAhead(bool live, bool single) {
    AheadPlayer &a = ahead();
    if (!a.player || a.live != live || a.single != single) {
        dropAhead();
        return nullptr;
    }
    std::unique_ptr<DualPlayer> p(std::exchange(a.player, nullptr).data());
    p->setParent(nullptr);
    return p;
}

}  // namespace

void PlayerScreenModel::prepareAhead(const PageRoute &route) {
    dropAhead();
    const bool live = bool(std::dynamic_pointer_cast<const Channel>(route.item));
    if (!live && !route.vod)
        return;
    AppState *a = app();
    const bool single = a && singleConnectionAccount(a->account());
    std::unique_ptr<DualPlayer> p = newPlayer(live, single);
    if (!p)
        return;
    p->prepare();
    p->setParent(QCoreApplication::instance());
    // A page that never came must not hold an engine.
    QTimer::singleShot(10000, p.get(), [raw = p.get()] {
        if (ahead().player == raw)
            dropAhead();
    });
    ahead() = AheadPlayer{p.release(), live, single};
}

void PlayerScreenModel::start() {
    if (m_begun || !m_view)
        return;
    m_begun = true;
    AppState *a = app();
    if (a && a->active())
        m_profileId = a->active()->id();
    OpenPlaybacks::add(this);
    m_registered = true;
    if (a)
        connect(a, &AppState::stateChanged, this, &PlayerScreenModel::onAppState);
    m_single = a && singleConnectionAccount(a->account());
    m_dp = takeAhead(live(), m_single);
    if (!m_dp)
        m_dp = newPlayer(live(), m_single);
    // The engine starts while the page is made and the other playbacks close; the address
    // follows once they have (one connection at a time).
    if (m_startChannel || m_startVod)
        m_dp->prepare();
    connect(m_dp.get(), &DualPlayer::changed, this, &PlayerScreenModel::onPlayer);
    if (SettingsStore *s = settingsOrNull()) {
        m_dp->setVolume(s->playerVolume());
        connect(s, &SettingsStore::changed, this, &PlayerScreenModel::onSettings);
        connect(s, &SettingsStore::changed, this, &PlayerScreenModel::settingsChanged);
    }
    if (m_handoff.wasFullscreen)
        m_windowFullscreen = true;
    if (m_handoff.holdsDownloads)
        m_heldDownloads = true;
    const bool local = m_startVod && localPathOf && localPathOf(*m_startVod);
    if (DownloadService *d = DownloadService::instance(); d && m_single && !local && d->hasActive() && !d->holdingForPlayback()) {
        m_heldDownloads = true;
        d->pauseForPlayback();
    }
    LiveRoad::Hooks hooks;
    QPointer<PlayerScreenModel> self(this);
    hooks.liveUrl = [this](const LiveVariant &v) { return liveUrl(v); };
    hooks.user = [this] { return user(); };
    hooks.recordHistory = [] { return !settingsOrNull() || settingsOrNull()->recordHistory(); };
    hooks.open = [self] { return self && !self->m_leaving; };
    hooks.openQuietly = [this](bool keepControls) { openQuietly(keepControls); };
    hooks.toast = [](const QString &text, bool error) { toast(text, error); };
    hooks.reconnect = [this] { reconnect(); };
    hooks.askGate = [self](ChannelPtr c) {
        // Captureless: the coroutine keeps its arguments, never the closure.
        return [](QPointer<QQuickItem> view, ChannelPtr channel) -> QCoro::Task<bool> {
            if (!view)
                co_return false;
            co_return co_await adultGate(view, *channel);
        }(self ? self->m_view : nullptr, std::move(c));
    };
    hooks.lock = [] { return AdultLock::instance(); };
    hooks.controlsVisible = [this] { return m_controlsVisible; };
    hooks.scheduleHide = [this] { scheduleHide(); };
    hooks.clearStarted = [this] {
        m_started = false;
        m_liveFailed = false;
        if (m_reconnect)
            m_reconnect->reset();
        notify();
    };
    hooks.showing = [this](ChannelPtr, int) {
        if (m_reconnect)
            m_reconnect->startWatchdog();
    };
    hooks.turkish = [] { return turkishUi(); };
    m_road = std::make_unique<LiveRoad>(m_dp.get(), std::move(hooks));
    m_road->setChannels(m_startChannels);
    connect(m_road.get(), &LiveRoad::changed, this, [this] {
        onRoad();
        notify();
    });
    m_background = new PlayerScreenBackground(this);
    connect(m_background, &PlayerScreenBackground::changed, this, [this] { notify(); });
    Q_EMIT backgroundChanged();
    makeReconnect();
    if (!live())
        makeVodRoad();
    if (AppLifecycle *life = AppLifecycle::instance()) {
        connect(life, &AppLifecycle::hidden, this, &PlayerScreenModel::onAppHidden);
        connect(life, &AppLifecycle::shown, this, &PlayerScreenModel::onAppShown);
        m_hidden = life->inBackground();
    }
    ensureRoute();
    if (m_view)
        connect(m_view, &QQuickItem::widthChanged, this, [this] { notify(); });
    scheduleHide();
    // The first start waits for the screen's first frame.
    QTimer::singleShot(0, this, [this] { firstStart(); });
}

NavRoute *PlayerScreenModel::ensureRoute() {
    if (m_route || !m_view)
        return m_route;
    // The page is made before its route holds it: look again once it is in.
    NavRoute *r = Navigator::routeOf(m_view);
    if (!r)
        return nullptr;
    m_route = r;
    QPointer<PlayerScreenModel> self(this);
    r->addPopGuard([self] {
        if (self && self->m_listOpen)
            return false;
        // The page below rebuilds the moment the route pops: the last position is in by then.
        if (self && self->m_vodRoad)
            self->m_vodRoad->saveProgress();
        return true;
    });
    connect(r, &NavRoute::popRefused, this, &PlayerScreenModel::closeList);
    return r;
}

QCoro::Task<> PlayerScreenModel::firstStart() {
    QPointer<PlayerScreenModel> self(this);
    ensureRoute();
    const bool handedOver = co_await OpenPlaybacks::closeOthers(this);
    if (!self || m_leaving)
        co_return;
    if (handedOver)
        takeOverHeldDownloads();
    if (m_hidden)
        onAppHidden();
    if (m_road->generation() >= 1 || (m_vodRoad && !m_vodRoad->vodUrl().isEmpty()))
        co_return;
    if (m_startChannel)
        co_await m_road->startChannel(m_startChannel, true);
    else if (m_startVod && m_vodRoad)
        co_await m_vodRoad->startVod(*m_startVod);
}

void PlayerScreenModel::takeOverHeldDownloads() {
    DownloadService *d = DownloadService::instance();
    if (m_single) {
        m_heldDownloads = true;
    } else if (!m_heldDownloads && d) {
        d->resumeAfterPlayback();
    }
}

void PlayerScreenModel::onAppState() {
    if (m_leftAccount || !app())
        return;
    const auto &active = app()->active();
    const std::optional<QString> now = active ? std::optional<QString>(active->id()) : std::nullopt;
    if (now != m_profileId) {
        m_leftAccount = true;
        if (!m_leaving) {
            m_leaving = true;
            leaveNow();
        }
    }
}

// ---- the player

EnginePlayer *PlayerScreenModel::enginePlayer() const {
    const SlotPtr s = m_dp ? m_dp->active() : nullptr;
    return s ? s->player.get() : nullptr;
}

QObject *PlayerScreenModel::backgroundObject() const { return m_background; }

QObject *PlayerScreenModel::activeOutput() const { return m_dp ? m_dp->activeOutput() : nullptr; }

QObject *PlayerScreenModel::pendingOutput() const {
    const SlotPtr s = m_dp ? m_dp->pending() : nullptr;
    return s ? s->controller.get() : nullptr;
}

QObject *PlayerScreenModel::activePlayer() const { return enginePlayer(); }

void PlayerScreenModel::onPlayer() {
    EnginePlayer *p = enginePlayer();
    if (p && p != m_attached) {
        m_attached = p;
        attach(p);
    }
    if (p) {
        m_audioDelay.follow(p);
        m_speed.follow(p);
    }
    if (m_seeking)
        m_seeking->attach(p);
    refreshFreeze();
    Q_EMIT playerChanged();
    notify();
}

void PlayerScreenModel::refreshFreeze() {
    const QByteArray still = m_dp ? m_dp->freezeFrame() : QByteArray();
    const QString url = still.isEmpty() ? QString()
                                        : QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(still.toBase64());
    if (url != m_freezeUrl)
        m_freezeUrl = url;
}

void PlayerScreenModel::attach(EnginePlayer *p) {
    for (const auto &c : m_playerSubs)
        disconnect(c);
    m_playerSubs.clear();
    m_drawing = std::make_unique<SubtitleDrawing>(p);
    const SlotPtr slot = m_dp->active();
    if (VideoOutput *out = m_dp->activeFirstFrame()) {
        std::weak_ptr<PlayerSlot> weak = slot;
        auto onFirst = [this, weak] {
            const SlotPtr s = weak.lock();
            if (s && s == m_dp->active() && !m_started) {
                m_started = true;
                notify();
            }
        };
        if (out->hasFirstFrame())
            onFirst();
        else
            m_playerSubs << connect(out, &VideoOutput::firstFrameRendered, this, onFirst);
    }
    applyAspect(p);
    if (!m_tracker)
        m_tracker = std::make_unique<PlaybackTracker>(live() ? MediaKind::live : MediaKind::vod);
    m_tracker->sourceChanged();
    m_playerSubs << connect(p, &EnginePlayer::positionChanged, this, [this](qint64 ms) { m_tracker->position(ms); });
    m_playerSubs << connect(p, &EnginePlayer::playingChanged, this, &PlayerScreenModel::onPlaying);
    m_playerSubs << connect(p, &EnginePlayer::tracksChanged, this, [this] {
        notify();
        m_subtitleSources->tracksReported();
    });
    m_playerSubs << connect(p, &EnginePlayer::completedChanged, this, [this](bool done) {
        if (done && !live() && m_vodRoad && !m_stopped)
            m_vodRoad->onCompleted();
        if (done && live() && !m_stopped && m_dp && !m_dp->switching())
            reconnect();
        notify();
    });
    m_playerSubs << connect(p, &EnginePlayer::positionChanged, this, [this](qint64 ms) {
        if (m_vodRoad && !m_stopped)
            m_vodRoad->onPosition(ms);
    });
    m_playerSubs << connect(p, &EnginePlayer::errorOccurred, this, [this, p](const QString &) {
        // A live stream that reports an error and stopped moving has failed.
        if (!live() || m_stopped)
            return;
        const qint64 before = p->position();
        QPointer<EnginePlayer> guard(p);
        QPointer<PlayerScreenModel> self(this);
        [](QPointer<PlayerScreenModel> self, QPointer<EnginePlayer> guard, qint64 before) -> QCoro::Task<> {
            co_await Clock::delay(2500);
            if (!self || !guard || guard != self->enginePlayer() || self->m_stopped || !self->m_dp || self->m_dp->switching())
                co_return;
            if (guard->position() - before > 500 && guard->playing())
                co_return;
            self->reconnect();
        }(self, guard, before);
    });
}

void PlayerScreenModel::onPlaying(bool playing) {
    if (m_hidden && m_reconnect) {
        if (playing)
            m_reconnect->cancelIdleRelease();
        else
            m_reconnect->scheduleIdleRelease();
    }
    if (playing) {
        if (m_pauseTimer)
            m_pauseTimer->stop();
        if (m_controlsVisible && !(m_hideTimer && m_hideTimer->isActive()))
            scheduleHide();
        notify();
        return;
    }
    EnginePlayer *p = enginePlayer();
    if (m_started && p && !p->completed() && m_dp && !m_dp->switching()) {
        if (!m_pauseTimer)
            m_pauseTimer = Clock::timer();
        QPointer<EnginePlayer> same(p);
        m_pauseTimer->start(kPauseShowMs, [this, same] {
            EnginePlayer *now = enginePlayer();
            if (!same || same != now || now->playing() || now->completed() || !m_started || (m_dp && m_dp->switching()))
                return;
            cancelHide();
            setControls(true);
        });
    }
    notify();
}

bool PlayerScreenModel::playing() const {
    EnginePlayer *p = enginePlayer();
    return p && p->playing();
}

void PlayerScreenModel::reconnect() {
    // The stream ended or stopped moving: the same channel opens again, up to five times.
    if (m_leaving || m_stopped || !m_reconnect || !m_reconnect->mayReconnect())
        return;
    m_reconnect->reconnectLive();
}

QCoro::Task<> PlayerScreenModel::retry() {
    if (m_leaving)
        co_return;
    if (!live()) {
        if (m_vodRoad)
            co_await m_vodRoad->retry();
        co_return;
    }
    m_liveFailed = false;
    if (m_reconnect)
        co_await m_reconnect->reconnectLive(true);
}

bool PlayerScreenModel::bufferingForced() const {
    if (failed())
        return false;
    const bool freeze = !m_freezeUrl.isEmpty();
    if (!m_started && !freeze && (!m_dp || m_dp->lastError().isEmpty()) && !m_stopped)
        return true;
    // The picture on its way back after audio alone.
    if (m_background && m_background->videoReturn())
        return true;
    return freeze && m_dp && m_dp->switching();
}

bool PlayerScreenModel::failed() const {
    if ((m_road && m_road->noSource()) || (m_vodRoad && m_vodRoad->noSource()))
        return true;
    if (!live())
        return m_vodRoad && m_vodRoad->vodFailed();
    return m_liveFailed || (m_reconnect && m_reconnect->gaveUp());
}

namespace {

// The account's trouble, except for another account and for a title playing from a local copy.
std::optional<AccountIssue> cardIssue(bool ownAccount, bool localFile) {
    if (!ownAccount || localFile || !app())
        return std::nullopt;
    return app()->accountIssue();
}

}  // namespace

QString PlayerScreenModel::errorTitle() const {
    if ((m_road && m_road->noSource()) || (m_vodRoad && m_vodRoad->noSource()))
        return tx("No IPTV account yet", "Henüz IPTV hesabı yok");
    if (!failed())
        return {};
    if (const auto issue = cardIssue(ownAccount(), m_vodRoad && m_vodRoad->localFile()))
        return AccountIssueL10n::title(*issue, UiLanguage::instance()->l10n());
    return tx("Couldn't open the stream", "Yayın açılamadı");
}

QString PlayerScreenModel::errorMessage() const {
    if ((m_road && m_road->noSource()) || (m_vodRoad && m_vodRoad->noSource()))
        return tx("Add an IPTV account to play channels, movies and series.",
                  "Kanal, film ve dizi oynatmak için bir IPTV hesabı ekleyin.");
    if (!failed())
        return {};
    // Only our own texts: engine messages name the stream address, which carries the password.
    QStringList parts;
    if (const auto issue = cardIssue(ownAccount(), m_vodRoad && m_vodRoad->localFile()))
        parts << redactUrls(AccountIssueL10n::body(*issue, UiLanguage::instance()->l10n()));
    if (m_vodRoad && m_vodRoad->endedEarly())
        parts << tx("The connection dropped before the end.", "Bağlantı bitmeden koptu.");
    const qint64 at = m_vodRoad && m_vodRoad->vod() ? m_vodRoad->retryStart(*m_vodRoad->vod()) : 0;
    if (at > 0)
        parts << (turkishUi() ? QStringLiteral("Yeniden denerseniz ") + formatDuration(at) + QStringLiteral(" noktasından devam eder.")
                              : QStringLiteral("Try again continues from ") + formatDuration(at) + QStringLiteral("."));
    return parts.join(QLatin1Char(' '));
}

QVariantList PlayerScreenModel::errorActions() const {
    auto action = [](const char *id, const QString &label, bool primary) {
        return QVariantMap{{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("label"), label},
                           {QStringLiteral("primary"), primary}};
    };
    QVariantList out;
    if (m_road && m_road->noSource()) {
        out << action("back", tx("Back", "Geri"), true);
        return out;
    }
    if ((m_vodRoad && m_vodRoad->noSource())) {
        out << action("back", tx("Back", "Geri"), true);
        return out;
    }
    if (!failed())
        return out;
    out << action("retry", tx("Try again", "Tekrar dene"), true);
    if (cardIssue(ownAccount(), m_vodRoad && m_vodRoad->localFile()))
        out << action("editAccount", tx("Edit account", "Hesabı düzenle"), false);
    if (live() && canPickQuality())
        out << action("otherSource", tx("Other source", "Başka kaynak"), false);
    out << action("back", tx("Back", "Geri"), false);
    return out;
}

void PlayerScreenModel::errorAction(const QString &id) {
    if (id == QLatin1String("retry"))
        retry();
    else if (id == QLatin1String("otherSource"))
        pickQuality();
    else if (id == QLatin1String("editAccount") && m_view)
        QMetaObject::invokeMethod(m_view, "editAccount");
    else if (id == QLatin1String("back"))
        back();
}

// ---- texts

QString PlayerScreenModel::title() const {
    const VodTarget *vod = m_vodRoad && m_vodRoad->vod() ? &*m_vodRoad->vod() : m_startVod.get();
    if (vod && vod->item)
        return playerTitle(*vod, turkishUi());
    const ChannelPtr c = m_road ? m_road->currentChannel() : m_startChannel;
    return c ? c->name : QString();
}

QString playerTitle(const VodTarget &vod, bool turkish) {
    // The display title, as the pages show it (the provider's name may carry the year).
    QString title = cardtext::posterTitle(*vod.item);
    if (vod.episode)
        title += QStringLiteral(" · S") + QString::number(vod.episode->season) +
                 (turkish ? QStringLiteral(" B") : QStringLiteral(" E")) + QString::number(vod.episode->episodeNum);
    return title;
}

QString PlayerScreenModel::currentKey() const {
    if (m_vodRoad && m_vodRoad->vod() && m_vodRoad->vod()->item)
        return m_vodRoad->vod()->item->key;
    const ChannelPtr c = m_road ? m_road->channel() : m_startChannel;
    return c ? c->key : QString();
}

QString PlayerScreenModel::qualityText() const {
    const ChannelPtr c = m_road ? m_road->channel() : nullptr;
    if (!c || c->variants.empty())
        return {};
    const int i = std::clamp(m_road->variantIndex(), 0, int(c->variants.size()) - 1);
    return LiveRoad::qualityLabel(c->variants[size_t(i)].label, turkishUi());
}

bool PlayerScreenModel::canPickQuality() const {
    const ChannelPtr c = m_road ? m_road->channel() : nullptr;
    return c && c->variants.size() >= 2;
}

QVariantMap PlayerScreenModel::subtitleStyle() const {
    SettingsStore *s = settingsOrNull();
    if (!s)
        return {};
    const QByteArray text = QByteArray::fromStdString(s->subtitleStyle().toJson().dump());
    return QJsonDocument::fromJson(text).object().toVariantMap();
}

QString PlayerScreenModel::subtitleEncoding() const {
    SettingsStore *s = settingsOrNull();
    return s ? s->subtitleEncoding() : QStringLiteral("auto");
}

double PlayerScreenModel::volume() const { return m_dp ? m_dp->volume() : 100; }

// ---- chrome

void PlayerScreenModel::setControls(bool on) {
    if (m_controlsVisible == on)
        return;
    m_controlsVisible = on;
    Q_EMIT chromeChanged();
}

void PlayerScreenModel::cancelHide() {
    if (m_hideTimer)
        m_hideTimer->stop();
}

int PlayerScreenModel::hideMs() const {
    SettingsStore *s = settingsOrNull();
    const int seconds = s ? s->playerShortcuts().controlsHideSeconds() : PlayerShortcuts::defaults().controlsHideSeconds();
    return std::max(1, seconds) * 1000;
}

bool PlayerScreenModel::paused() const {
    if (!m_started && !m_stopped)
        return false;
    EnginePlayer *p = enginePlayer();
    return p && !p->playing();
}

void PlayerScreenModel::scheduleHide() {
    if (!m_hideTimer)
        m_hideTimer = Clock::timer();
    m_hideTimer->start(hideMs(), [this] {
        // Held while the list is open, the mouse rests on a bar or playback is paused; the
        // next hover, leaving the bar, closing the list or playing again starts it anew. An
        // up-next card raised at the end keeps the chrome too.
        if (m_overBar || m_keysInChrome || m_listOpen || paused() || (nextUpShown() && !nextUpEarly()))
            return;
        if (m_hoverY && (*m_hoverY < kBarTop || *m_hoverY > m_hoverHeight - kBarBottom)) {
            scheduleHide();
            return;
        }
        setControls(false);
    });
}

void PlayerScreenModel::hoverAt(double y, double height) {
    m_hoverY = y;
    m_hoverHeight = height;
    showControls();
}

void PlayerScreenModel::hoverLeft() { m_hoverY.reset(); }

void PlayerScreenModel::holdControls() {
    cancelHide();
    setControls(true);
}

void PlayerScreenModel::showControls() {
    setControls(true);
    scheduleHide();
}

void PlayerScreenModel::toggleControls() {
    setControls(!m_controlsVisible);
    if (m_controlsVisible)
        scheduleHide();
}

void PlayerScreenModel::setOverBar(bool over) {
    m_overBar = over;
    if (!over && m_controlsVisible)
        scheduleHide();
}

void PlayerScreenModel::setKeysInChrome(bool in) {
    m_keysInChrome = in;
    if (!in && m_controlsVisible)
        scheduleHide();
}

void PlayerScreenModel::hover() { showControls(); }

void PlayerScreenModel::openList() {
    if (m_listOpen)
        return;
    m_listOpen = true;
    ++m_listOpens;
    m_controlsVisible = true;
    cancelHide();
    Q_EMIT chromeChanged();
}

void PlayerScreenModel::closeList() {
    if (!m_listOpen)
        return;
    m_listOpen = false;
    Q_EMIT chromeChanged();
    if (m_view) {
        if (QQuickWindow *w = m_view->window(); w && w->activeFocusItem())
            w->activeFocusItem()->setFocus(false);
        m_view->forceActiveFocus();
    }
    scheduleHide();
}

void PlayerScreenModel::pickChannel(const QString &key, const QStringList &listKeys) {
    if (!m_listOpen)
        return;
    closeList();
    const CatalogPtr catalog = app() ? app()->catalog() : nullptr;
    if (!catalog || !m_road || !live())
        return;
    auto channel = std::dynamic_pointer_cast<const Channel>(catalog->item(key));
    if (!channel)
        return;
    std::vector<ChannelPtr> list;
    for (const QString &k : listKeys)
        if (auto c = std::dynamic_pointer_cast<const Channel>(catalog->item(k)))
            list.push_back(c);
    if (!list.empty())
        m_road->setChannels(std::move(list));
    const ChannelPtr against = m_road->pendingChannel() ? m_road->pendingChannel() : m_road->channel();
    if (!against || against->key != channel->key)
        m_road->startChannel(channel);
    notify();
}

// ---- actions

void PlayerScreenModel::playPause() {
    if (m_vodRoad && (m_vodRoad->released() || m_vodRoad->endedEarly())) {
        if (m_vodRoad->endedEarly())
            m_vodRoad->retry();
        else
            m_vodRoad->resumeStopped();
        return;
    }
    if (live() && m_road && m_road->released() && m_reconnect) {
        m_reconnect->reconnectLive(true);
        return;
    }
    if (m_seeking) {
        m_seeking->playPause();
        return;
    }
    EnginePlayer *p = enginePlayer();
    if (!p)
        return;
    if (p->playing())
        p->pause();
    else
        p->play();
}

void PlayerScreenModel::setVolume(double v) {
    v = std::clamp(v, 0.0, 100.0);
    if (m_dp)
        m_dp->setVolume(v);
    if (SettingsStore *s = settingsOrNull())
        s->setPlayerVolume(v);
    showControls();
    notify();
}

void PlayerScreenModel::nudgeVolume(double step) { setVolume(volume() + step); }

void PlayerScreenModel::toggleMute() {
    if (volume() > 0) {
        m_volumeBeforeMute = volume();
        setVolume(0);
    } else {
        setVolume(m_volumeBeforeMute > 0 ? m_volumeBeforeMute : 100);
    }
}

void PlayerScreenModel::toggleFullscreen() {
    const bool on = !isWindowFullscreen();
    m_windowFullscreen = on;
    setWindowFullscreen(on);
    notify();
}

void PlayerScreenModel::cycleAspect() {
    m_aspect = cycledAspect(m_aspect);
    toast(aspectNow(UiLanguage::instance()->l10n(), int(m_aspect)));
    applyAspect(enginePlayer());
    notify();
}

void PlayerScreenModel::applyAspect(EnginePlayer *p) {
    if (!p)
        return;
    // The engine draws the picture at the item's size, bars included, so the fit is its own.
    const bool fill = m_aspect == VideoAspect::fill;
    const bool stretch = m_aspect == VideoAspect::stretch;
    QString ratio = QStringLiteral("-1");
    if (m_aspect == VideoAspect::ratio16x9)
        ratio = QStringLiteral("16:9");
    else if (m_aspect == VideoAspect::ratio4x3)
        ratio = QStringLiteral("4:3");
    else if (m_aspect == VideoAspect::ratio21x9)
        ratio = QStringLiteral("64:27");
    p->setEngineProperty(QStringLiteral("panscan"), fill ? QStringLiteral("1.0") : QStringLiteral("0.0"));
    p->setEngineProperty(QStringLiteral("keepaspect"), stretch ? QStringLiteral("no") : QStringLiteral("yes"));
    p->setEngineProperty(QStringLiteral("video-aspect-override"), ratio);
}

void PlayerScreenModel::zap(int step) {
    if (m_road && live())
        m_road->zap(step);
}

void PlayerScreenModel::back() {
    ensureRoute();
    if (m_route && m_route->navigator())
        m_route->navigator()->maybePopRoute(m_route);
}

bool PlayerScreenModel::key(int key, int modifiers, bool repeat, bool textFieldFocus) {
    PlayerKeyState s;
    s.listOpen = m_listOpen;
    s.textFieldFocus = textFieldFocus;
    s.live = live();
    s.windowFullscreen = isWindowFullscreen();
    s.upNextShown = nextUpShown();
    s.episodeNavigable = hasEpisodes();
    const PlayerKeyAnswer a =
        playerKeyAnswer(s, PlayerKeyEvent{key, Qt::KeyboardModifiers(modifiers), repeat, false});
    using A = PlayerKeyAction;
    switch (a.action) {
    case A::closeList: closeList(); break;
    case A::openList: openList(); break;
    case A::volumeUp: nudgeVolume(5); break;
    case A::volumeDown: nudgeVolume(-5); break;
    case A::zapPrevious: zap(-1); break;
    case A::zapNext: zap(1); break;
    case A::playPause:
        playPause();
        showControls();
        break;
    case A::toggleMute: toggleMute(); break;
    case A::toggleFullscreen: toggleFullscreen(); break;
    case A::cycleAspect: cycleAspect(); break;
    case A::seekBack:
    case A::seekForward:
        if (onDemand() && m_seeking) {
            SettingsStore *st = settingsOrNull();
            const PlayerShortcuts sc = st ? st->playerShortcuts() : PlayerShortcuts::defaults();
            const int step = a.shift ? sc.doubleSkipSeconds() : sc.singleSkipSeconds();
            m_seeking->seekBy(a.action == A::seekBack ? -step : step);
            showControls();
        }
        break;
    case A::leaveFullscreen:
        m_windowFullscreen = false;
        setWindowFullscreen(false);
        notify();
        break;
    case A::leave: back(); break;
    case A::playNext: playNext(); break;
    case A::dismissNextUp: dismissNextUp(); break;
    case A::nextEpisode: goEpisode(1); break;
    case A::previousEpisode: goEpisode(-1); break;
    default: break;  // seeking, episodes and up-next belong to titles on demand
    }
    return a.handled;
}

void PlayerScreenModel::tapDown() {
    // A click is judged by what the chrome was at its press, not when the double-click wait ends.
    m_chromeAtPress = m_controlsVisible;
    if (m_view)
        m_view->forceActiveFocus();
}

void PlayerScreenModel::click(double y, double height, bool mouse) {
    if (!mouse) {
        toggleControls();
        return;
    }
    const bool overBars = y < kBarTop || y > height - kBarBottom;
    if (m_chromeAtPress.value_or(m_controlsVisible) || !overBars)
        playPause();
    m_chromeAtPress.reset();
    showControls();
}

void PlayerScreenModel::doubleClick(bool mouse) {
    if (mouse)
        toggleFullscreen();
}

void PlayerScreenModel::wheel(double dy) {
    if (dy < 0)
        nudgeVolume(5);
    else if (dy > 0)
        nudgeVolume(-5);
}

// ---- sheets

void PlayerScreenModel::setupSubtitleSources() {
    PlayerSubtitleSources::Hooks h;
    h.view = [this] { return m_view; };
    h.vod = [this]() -> const std::optional<VodTarget> * { return m_vodRoad ? &m_vodRoad->vod() : nullptr; };
    h.vodUrl = [this] { return m_vodRoad ? m_vodRoad->vodUrl() : QString(); };
    h.player = [this] { return QPointer<EnginePlayer>(enginePlayer()); };
    h.source = [this]() -> std::shared_ptr<IptvSource> { return ownAccount() && app() ? app()->source() : nullptr; };
    h.user = [this] { return user(); };
    h.changed = [this] { notify(); };
    h.screenTitle = [this] { return title(); };
    m_subtitleSources = std::make_unique<PlayerSubtitleSources>(&m_subtitles, std::move(h));
}

void PlayerScreenModel::openSubtitles() {
    if (!m_view || !enginePlayer())
        return;
    cancelHide();
    SubtitleSheetHost host;
    host.context = m_view;
    host.player = enginePlayer();
    host.session = &m_subtitles;
    host.settings = settingsOrNull();
    // Outside files are for titles on demand; the live screen offers the stream's own tracks.
    host.allowFile = !live();
    QPointer<PlayerScreenModel> self(this);
    host.onChanged = [self] {
        if (self)
            self->notify();
    };
    if (onDemand()) {
        QPointer<PlayerSubtitleSources> sources = m_subtitleSources.get();
        QPointer<QQuickItem> view = m_view;
        host.fromOnline = [sources, view]() -> QCoro::Task<std::optional<ExternalSubtitle>> {
            if (!sources)
                co_return std::nullopt;
            co_return co_await sources->fromOnline(view);
        };
        host.fromNetwork = [sources, view]() -> QCoro::Task<std::optional<ExternalSubtitle>> {
            if (!sources)
                co_return std::nullopt;
            co_return co_await sources->fromNetwork(view);
        };
    }
    [](QPointer<PlayerScreenModel> self, SubtitleSheetHost h) -> QCoro::Task<> {
        co_await showSubtitleSheet(std::move(h));
        if (self)
            self->scheduleHide();
    }(self, std::move(host));
}

void PlayerScreenModel::openAudio() {
    if (!m_view || !enginePlayer())
        return;
    cancelHide();
    QPointer<PlayerScreenModel> self(this);
    [](QPointer<PlayerScreenModel> self, QPointer<QQuickItem> view, QPointer<EnginePlayer> p,
       QPointer<AudioDelay> d) -> QCoro::Task<> {
        co_await showAudioSheet(view, p, d);
        if (self)
            self->scheduleHide();
    }(self, m_view, enginePlayer(), &m_audioDelay);
}

void PlayerScreenModel::pickQuality() { runQuality(); }

QCoro::Task<> PlayerScreenModel::runQuality() {
    QPointer<PlayerScreenModel> self(this);
    const ChannelPtr c = m_road ? m_road->channel() : nullptr;
    if (!c || c->variants.size() < 2 || !m_view)
        co_return;
    cancelHide();
    QVariantList rows;
    for (size_t i = 0; i < c->variants.size(); ++i)
        rows << QVariantMap{{QStringLiteral("index"), int(i)},
                            {QStringLiteral("label"), LiveRoad::qualityLabel(c->variants[i].label, turkishUi())},
                            {QStringLiteral("name"), c->variants[i].name},
                            {QStringLiteral("marked"), int(i) == m_road->variantIndex()}};
    const QString title = tx("Quality", "Kalite") + QStringLiteral(" (") + QString::number(c->variants.size()) + QStringLiteral(")");
    const std::optional<QVariant> result =
        co_await showAppSheet(m_view, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/player/QualitySheet.qml")),
                              {{QStringLiteral("title"), title}, {QStringLiteral("rows"), rows}});
    if (!self || m_leaving)
        co_return;
    scheduleHide();
    if (!result || !result->isValid())
        co_return;
    bool ok = false;
    const int index = result->toInt(&ok);
    if (ok && index != m_road->variantIndex())
        co_await m_road->applyQuality(index);
}

// ---- leaving

QObject *PlayerScreenModel::playbackRoute() const { return m_route.data(); }

bool PlayerScreenModel::closeNow(bool handOverDownloads) {
    bool handed = false;
    if (handOverDownloads && m_heldDownloads) {
        m_heldDownloads = false;
        handed = true;
    }
    if (!m_leaving) {
        m_leaving = true;
        leaveNow();
    }
    return handed;
}

void PlayerScreenModel::leaveNow() {
    ensureRoute();
    if (m_background)
        m_background->close();
    if (m_vodRoad) {
        m_vodRoad->saveProgress();
        m_vodRoad->stopTimers();
    }
    if (m_reconnect) {
        m_reconnect->stopWatchdog();
        m_reconnect->cancelIdleRelease();
    }
    cancelHide();
    if (m_pauseTimer)
        m_pauseTimer->stop();
    if (m_road)
        m_road->raiseGeneration();
    m_stopped = true;
    if (m_dp) {
        m_dp->cancelPending();
        if (EnginePlayer *p = enginePlayer())
            p->stop();
    }
    if (m_route && m_route->navigator() && m_route->navigator()->contains(m_route) && !m_route->isFirst())
        OpenPlaybacks::removeWithRoutesAbove(m_route->navigator(), m_route, this);
    notify();
}

// ---- guide, picks and hand-overs

void PlayerScreenModel::onRoad() {
    // A new start clears the titles of the one before; they come back from the new channel's guide.
    if (!m_road)
        return;
    const int gen = m_road->generation();
    if (gen != m_guideGen) {
        m_guideGen = gen;
        if (!m_nowTitle.isEmpty() || !m_nextTitle.isEmpty()) {
            m_nowTitle.clear();
            m_nextTitle.clear();
            Q_EMIT guideChanged();
        }
    }
    // Once per start, when its channel is the one on screen.
    const ChannelPtr shown = m_road->channel();
    if (gen != m_guideAsked && shown && !m_road->pendingChannel()) {
        m_guideAsked = gen;
        loadEpg(shown, gen);
    }
}

QCoro::Task<> PlayerScreenModel::loadEpg(ChannelPtr channel, int generation) {
    QPointer<PlayerScreenModel> self(this);
    const std::shared_ptr<IptvSource> source = ownAccount() && app() ? app()->source() : nullptr;
    if (!source || !channel || channel->variants.empty())
        co_return;
    Json answer;
    try {
        answer = co_await source->shortEpg(channel->variants.front().streamId);
    } catch (const std::exception &e) {
        if (self)
            logLine(QStringLiteral("player"), QStringLiteral("short guide: ") + redactUrls(QString::fromUtf8(e.what())));
        co_return;
    }
    if (!self || m_leaving || !m_road || m_road->generation() != generation)
        co_return;
    const NowNext titles = nowNextTitles(answer);
    if (!titles.any)
        co_return;
    m_nowTitle = titles.now;
    m_nextTitle = titles.next.value_or(QString());
    Q_EMIT guideChanged();
}

QString PlayerScreenModel::nowNextText() const { return vexo::nowNextText(m_nowTitle, m_nextTitle, turkishUi()); }

bool PlayerScreenModel::canShowGuide() const {
    return live() && m_road && m_road->channel() && ownAccount() && app()->source();
}

void PlayerScreenModel::showGuide() { runGuide(); }

QCoro::Task<> PlayerScreenModel::runGuide() {
    QPointer<PlayerScreenModel> self(this);
    const ChannelPtr channel = m_road ? m_road->channel() : nullptr;
    if (!channel || !canShowGuide() || !m_view)
        co_return;
    cancelHide();
    std::vector<EpgProgram> programs;
    try {
        if (FollowService *f = FollowService::instance()) {
            programs = co_await f->upcoming(channel);
        } else if (const std::shared_ptr<IptvSource> source = app()->source()) {
            const Json answer = co_await source->shortEpg(channel->variants.front().streamId, 24);
            const auto it = answer.is_object() ? answer.find("epg_listings") : answer.end();
            programs = parseUpcomingEpg(it != answer.end() ? *it : answer, Clock::now());
        }
    } catch (const std::exception &e) {
        // Shown as a schedule without programmes.
        logLine(QStringLiteral("player"), QStringLiteral("guide: ") + redactUrls(QString::fromUtf8(e.what())));
    }
    if (!self || m_leaving || !m_view)
        co_return;
    auto *guide = new PlayerGuideModel(channel, std::move(programs), this);
    guide->mounted = [self] { return self && !self->m_leaving; };
    QPointer<PlayerGuideModel> keep(guide);
    co_await showAppSheet(m_view, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/player/GuideSheet.qml")),
                          {{QStringLiteral("model"), QVariant::fromValue<QObject *>(guide)}});
    if (keep)
        keep->deleteLater();
    if (self && !m_leaving)
        scheduleHide();
}

QVariant PlayerScreenModel::sideListSetup() const {
    SideListSetup setup;
    setup.item = m_road && m_road->channel() ? ItemPtr(m_road->channel()) : ItemPtr(m_startChannel);
    return QVariant::fromValue(setup);
}

void PlayerScreenModel::pick(const QVariant &value) {
    if (!m_listOpen || !value.canConvert<PlayerPick>())
        return;
    const PlayerPick p = value.value<PlayerPick>();
    if (!p.item)
        return;
    if (auto channel = std::dynamic_pointer_cast<const Channel>(p.item)) {
        if (live()) {
            closeList();
            if (!m_road)
                return;
            if (!p.channels.empty())
                m_road->setChannels(p.channels);
            const ChannelPtr against = m_road->pendingChannel() ? m_road->pendingChannel() : m_road->channel();
            if (!against || against->key != channel->key)
                m_road->startChannel(channel);
            notify();
            return;
        }
        closeList();
        PageRoute r{QString::fromLatin1(route::player), channel, {}, std::nullopt, false};
        if (p.channels.empty())
            r.list.push_back(channel);
        else
            r.list.assign(p.channels.begin(), p.channels.end());
        if (const std::optional<QmlPage> page = PageRoutes::instance().qmlPage(r))
            replaceWith(*page);
        return;
    }
    closeList();
    VodTarget target;
    target.item = p.item;
    target.episode = p.episode;
    target.episodes = p.episodes;
    target.startMs = p.startMs;
    // A new player on the picked title; an on-demand one keeps where it stood first.
    if (m_vodRoad)
        m_vodRoad->saveProgress();
    PageRoute r{QString::fromLatin1(route::player), {}, {}, std::nullopt, false};
    r.vod = std::make_shared<const VodTarget>(std::move(target));
    if (const std::optional<QmlPage> page = PageRoutes::instance().qmlPage(r))
        replaceWith(*page);
}

void PlayerScreenModel::openMultiview() {
    cancelHide();
    if (!multiviewPage() || m_leaving)
        return;
    MultiviewInitial initial;
    if (const ChannelPtr c = m_road ? m_road->channel() : nullptr) {
        initial.item = c;
    } else if (m_vodRoad && m_vodRoad->vod()) {
        // On demand: the title and where it plays, so the tile goes on from there.
        const VodTarget &vod = *m_vodRoad->vod();
        initial.item = vod.item;
        initial.episode = vod.episode;
        if (EnginePlayer *p = enginePlayer())
            initial.positionMs = p->position();
        initial.source = m_vodRoad->vodUrl();
    }
    const PlayerHandoff handoff{m_windowFullscreen, m_heldDownloads};
    if (const std::optional<QmlPage> page = multiviewPage()(initial, handoff))
        replaceWith(*page);
}

bool PlayerScreenModel::replaceWith(const QmlPage &page) {
    ensureRoute();
    Navigator *nav = m_route ? m_route->navigator() : nullptr;
    if (!nav || !nav->contains(m_route) || m_leaving)
        return false;
    cancelHide();
    if (m_pauseTimer)
        m_pauseTimer->stop();
    const PlayerHandoff handoff{m_windowFullscreen, m_heldDownloads};
    m_handedOver = true;
    if (m_registered) {
        OpenPlaybacks::remove(this);
        m_registered = false;
    }
    if (EnginePlayer *p = enginePlayer())
        p->pause();
    QVariantMap props = page.properties;
    props.insert(QStringLiteral("handoff"), handoff.toMap());
    QPointer<NavRoute> old = m_route;
    QPointer<Navigator> guard(nav);
    NavRoute *next = nav->pushUrl(page.url, props, int(NavRoute::Kind::page), true);
    if (!next) {
        // Nothing took over: this screen stays and keeps what it holds.
        m_handedOver = false;
        OpenPlaybacks::add(this);
        m_registered = true;
        return false;
    }
    m_leaving = true;
    m_stopped = true;
    if (m_road)
        m_road->raiseGeneration();
    // The old page goes once the new one covers it, so nothing below shows through meanwhile.
    auto drop = [guard, old] {
        if (guard && old && guard->contains(old))
            guard->remove(old);
    };
    if (next->status() == NavRoute::Status::completed) {
        drop();
    } else {
        connect(next, &NavRoute::statusChanged, old, [next, drop] {
            if (next->status() == NavRoute::Status::completed || next->status() == NavRoute::Status::dismissed)
                drop();
        });
    }
    return true;
}

// ---- titles on demand, reconnects and the background

std::optional<QString> PlayerScreenModel::streamUrl(const VodTarget &target) const {
    if (!ownAccount() || !app()->source() || !target.item)
        return std::nullopt;
    const std::shared_ptr<IptvSource> source = app()->source();
    if (target.episode) {
        const QString ext = target.episode->containerExtension.isEmpty() ? QStringLiteral("mp4") : target.episode->containerExtension;
        return source->episodeUrl(target.episode->id, ext);
    }
    auto movie = std::dynamic_pointer_cast<const Movie>(target.item);
    if (!movie)
        return std::nullopt;
    const QString ext = movie->containerExtension.isEmpty() ? QStringLiteral("mp4") : movie->containerExtension;
    return source->movieUrl(movie->streamId, ext);
}

// A start or switch the user did not ask for: the chrome stays only when it was up and wanted.
void PlayerScreenModel::openQuietly(bool keepControls) {
    if (m_pauseTimer)
        m_pauseTimer->stop();
    if (keepControls && m_controlsVisible) {
        scheduleHide();
    } else {
        cancelHide();
        setControls(false);
    }
}

void PlayerScreenModel::makeVodRoad() {
    VodRoad::Hooks h;
    QPointer<PlayerScreenModel> self(this);
    h.streamUrl = [this](const VodTarget &t) { return streamUrl(t); };
    h.localPath = [this](const VodTarget &t) -> std::optional<QString> {
        if (!ownAccount() || !localPathOf)
            return std::nullopt;
        return localPathOf(t);
    };
    h.user = [this] { return user(); };
    h.recordHistory = [] { return !settingsOrNull() || settingsOrNull()->recordHistory(); };
    h.open = [self] { return self && !self->m_leaving; };
    h.openQuietly = [this](bool keepControls) { openQuietly(keepControls); };
    h.newTitle = [this] { m_subtitles.reset(); };
    h.clearStarted = [this] {
        m_started = false;
        notify();
    };
    h.firstFrame = [this] { return m_started; };
    h.controlsVisible = [this] { return m_controlsVisible; };
    h.scheduleHide = [this] { scheduleHide(); };
    h.showChrome = [this] {
        cancelHide();
        setControls(true);
    };
    h.seekTo = [this](qint64 ms) {
        if (EnginePlayer *p = enginePlayer())
            p->seekTo(ms);
    };
    h.holdDownloads = [this](bool localFile) {
        DownloadService *d = DownloadService::instance();
        if (localFile || !m_single || m_heldDownloads || !d || !d->hasActive())
            return;
        m_heldDownloads = true;
        d->pauseForPlayback();
    };
    h.autoPlayNext = [] { return !settingsOrNull() || settingsOrNull()->autoPlayNext(); };
    h.sleepAtEnd = [] { return SleepTimer::instance()->endOfTitle(); };
    h.titleEnded = [] { SleepTimer::instance()->cancel(); };
    h.background = [this] { return m_hidden; };
    m_vodRoad = std::make_unique<VodRoad>(m_dp.get(), std::move(h));
    connect(m_vodRoad.get(), &VodRoad::changed, this, [this] { notify(); });
}

void PlayerScreenModel::makeReconnect() {
    LiveReconnect::Hooks h;
    QPointer<PlayerScreenModel> self(this);
    h.open = [self] { return self && !self->m_leaving && !self->m_stopped; };
    h.channel = [this] { return m_road ? m_road->channel() : nullptr; };
    h.generation = [this] { return m_road ? m_road->generation() : 0; };
    h.variantIndex = [this] { return m_road ? m_road->variantIndex() : 0; };
    h.liveUrl = [this](const LiveVariant &v) { return liveUrl(v); };
    h.pendingChannel = [this] { return m_road && m_road->pendingChannel(); };
    h.hidden = [this] { return m_hidden; };
    h.audioOnly = [] { return !settingsOrNull() || settingsOrNull()->backgroundAudio(); };
    h.firstFrame = [this] { return m_started; };
    h.released = [this] { return m_road && m_road->released(); };
    h.setReleased = [this](bool on) {
        if (m_road)
            m_road->setReleased(on);
    };
    h.showChrome = [this] {
        cancelHide();
        setControls(true);
    };
    h.onIdle = [this] { releasePlayback(); };
    h.pinPending = [this] { return m_background && m_background->askingPin(); };
    m_reconnect = std::make_unique<LiveReconnect>(m_dp.get(), std::move(h));
    connect(m_reconnect.get(), &LiveReconnect::changed, this, [this] { notify(); });
}

void PlayerScreenModel::releasePlayback() {
    if (m_vodRoad) {
        m_reconnect->cancelIdleRelease();
        m_vodRoad->release();
    } else if (m_reconnect) {
        m_reconnect->release();
    }
}

void PlayerScreenModel::onAppHidden() {
    m_hidden = true;
    if (m_vodRoad)
        m_vodRoad->saveProgress();
    // Nothing plays on while away: give the engine up after a long idle time.
    EnginePlayer *p = enginePlayer();
    const bool audio = settingsOrNull() ? settingsOrNull()->backgroundAudio() : true;
    if (m_reconnect && (!audio || !p || !p->playing()))
        m_reconnect->scheduleIdleRelease();
    notify();
}

void PlayerScreenModel::onAppShown() {
    m_hidden = false;
    if (!m_reconnect)
        return;
    m_reconnect->governor().reset();
    m_reconnect->cancelIdleRelease();
    if (live() && m_reconnect->stoppedHidden() && !m_leaving) {
        m_reconnect->clearStoppedHidden();
        m_reconnect->reconnectLive(true);
    }
    // Back from the background proper, the background's own return offers the next title.
    const bool away = m_background && m_background->background() && m_background->background()->inBackground();
    if (m_vodRoad && m_vodRoad->deferredNext() && !away)
        m_vodRoad->showDeferredNext();
    notify();
}

void PlayerScreenModel::onSettings() {
    // Without automatic next titles no card stays up or waits for the return.
    SettingsStore *s = settingsOrNull();
    if (m_vodRoad && s && !s->autoPlayNext()) {
        m_vodRoad->clearDeferredNext();
        m_vodRoad->withdrawNextUp();
    }
}

void PlayerScreenModel::saveNow() {
    if (m_vodRoad)
        m_vodRoad->saveProgress();
}

void PlayerScreenModel::goEpisode(int step) {
    if (m_vodRoad && !m_leaving)
        m_vodRoad->goEpisode(step);
}

void PlayerScreenModel::playNext() {
    if (m_vodRoad && !m_leaving)
        m_vodRoad->playNext();
}

void PlayerScreenModel::dismissNextUp() {
    if (m_vodRoad)
        m_vodRoad->dismissNextUp();
}

QString PlayerScreenModel::reconnectingText() const {
    return live() && m_reconnect ? m_reconnect->statusText(turkishUi()) : QString();
}

QString PlayerScreenModel::nextUpTitle() const {
    const auto &next = m_vodRoad ? m_vodRoad->nextUp() : std::nullopt;
    return next && next->item ? next->item->name : QString();
}

QString PlayerScreenModel::nextUpSubtitle() const {
    const auto &next = m_vodRoad ? m_vodRoad->nextUp() : std::nullopt;
    if (!next || !next->episode)
        return {};
    const Episode &e = *next->episode;
    const bool tr = turkishUi();
    const QString name = e.title.trimmed().isEmpty()
                             ? (tr ? QStringLiteral("Bölüm ") : QStringLiteral("Episode ")) + QString::number(e.episodeNum)
                             : e.title;
    return QStringLiteral("S") + QString::number(e.season) + (tr ? QStringLiteral(" B") : QStringLiteral(" E")) +
           QString::number(e.episodeNum) + QStringLiteral(" · ") + name;
}

QString PlayerScreenModel::nextUpPicture() const {
    const auto &next = m_vodRoad ? m_vodRoad->nextUp() : std::nullopt;
    if (!next)
        return {};
    if (next->episode && next->episode->image && !next->episode->image->isEmpty())
        return *next->episode->image;
    if (auto movie = std::dynamic_pointer_cast<const Movie>(next->item))
        return movie->icon.value_or(QString());
    if (auto series = std::dynamic_pointer_cast<const Series>(next->item))
        return series->cover.value_or(QString());
    return {};
}

// ---- controls, options and the sleep timer

bool PlayerScreenModel::onDemand() const {
    if (live() || !m_routeValue.canConvert<PageRoute>())
        return false;
    return bool(m_routeValue.value<PageRoute>().vod);
}

QVariantMap PlayerScreenModel::controls() const {
    PlayerControlsState s;
    s.live = live();
    s.onDemand = onDemand();
    s.noSource = m_road && m_road->noSource();
    s.failure = failed();
    EnginePlayer *p = enginePlayer();
    s.hasPlayer = p;
    s.channels = m_road ? int(m_road->channels().size()) : 0;
    const ChannelPtr c = m_road ? m_road->channel() : nullptr;
    s.variants = c ? int(c->variants.size()) : 0;
    if (p) {
        for (const QVariant &t : p->tracks()) {
            const QVariantMap m = t.toMap();
            const QString id = m.value(QStringLiteral("id")).toString();
            if (m.value(QStringLiteral("type")).toString() == QLatin1String("sub") && id != QLatin1String("auto") &&
                id != QLatin1String("no"))
                s.liveSubtitleTrack = true;
        }
    }
    s.width = m_view ? m_view->width() : 1280;
    s.windowFullscreen = isWindowFullscreen();
    s.playing = playing();
    SettingsStore *st = settingsOrNull();
    s.skipSeconds = (st ? st->playerShortcuts() : PlayerShortcuts::defaults()).singleSkipSeconds();
    s.aspect = int(m_aspect);
    s.turkish = turkishUi();
    if (const auto spot = s.onDemand && m_vodRoad ? m_vodRoad->episodeSpot() : std::nullopt) {
        s.episodeSpot = true;
        s.lastEpisode = spot->second + 1 >= int(spot->first->size());
    }
    return playerControlsLayout(s).toMap();
}

void PlayerScreenModel::refreshControls() {
    QVariantMap now = controls();
    if (now == m_shownControls)
        return;
    m_shownControls = std::move(now);
    Q_EMIT controlsChanged();
}

void PlayerScreenModel::control(const QString &id) {
    if (id == QLatin1String("back"))
        back();
    else if (id == QLatin1String("list"))
        openList();
    else if (id == QLatin1String("guide"))
        showGuide();
    else if (id == QLatin1String("multiview"))
        openMultiview();
    else if (id == QLatin1String("quality"))
        pickQuality();
    else if (id == QLatin1String("audio"))
        openAudio();
    else if (id == QLatin1String("subtitles"))
        openSubtitles();
    else if (id == QLatin1String("aspect"))
        cycleAspect();
    else if (id == QLatin1String("fullscreen"))
        toggleFullscreen();
    else if (id == QLatin1String("options") || id == QLatin1String("badges"))
        openOptions();
    else if (id == QLatin1String("playPause")) {
        playPause();
        scheduleHide();
    } else if (id == QLatin1String("previousEpisode"))
        goEpisode(-1);
    else if (id == QLatin1String("nextEpisode"))
        goEpisode(1);
    else if (id == QLatin1String("pip") && m_background)
        m_background->enterPip();
    else if (id == QLatin1String("previousChannel"))
        zap(-1);
    else if (id == QLatin1String("nextChannel"))
        zap(1);
    else if ((id == QLatin1String("skipBack") || id == QLatin1String("skipForward")) && m_seeking) {
        SettingsStore *st = settingsOrNull();
        const int n = (st ? st->playerShortcuts() : PlayerShortcuts::defaults()).singleSkipSeconds();
        m_seeking->seekBy(id == QLatin1String("skipBack") ? -n : n);
    }
}

QVariantList PlayerScreenModel::statusBadges() const {
    QVariantList out;
    const AppLocalizations &l = UiLanguage::instance()->l10n();
    const double rate = onDemand() ? m_speed.rate() : 1.0;
    if (rate != 1.0) {
        const QString text = speedLabel(rate);
        out << QVariantMap{{QStringLiteral("icon"), QStringLiteral("speed")}, {QStringLiteral("text"), text},
                           {QStringLiteral("label"), tr2(l, QStringLiteral("Speed "), QString::fromUtf8("Hız ")) + text}};
    }
    const SleepTimer *timer = SleepTimer::instance();
    if (timer->endOfTitle()) {
        out << QVariantMap{{QStringLiteral("icon"), QStringLiteral("bedtime")},
                           {QStringLiteral("text"), tr2(l, QStringLiteral("When this ends"), QStringLiteral("Bitince"))},
                           {QStringLiteral("label"), tr2(l, QStringLiteral("Stops when this ends"), QStringLiteral("Bu bitince durur"))}};
    } else if (const std::optional<qint64> left = timer->remaining()) {
        const QString t = sleepLeftText(*left);
        out << QVariantMap{{QStringLiteral("icon"), QStringLiteral("bedtime")}, {QStringLiteral("text"), t},
                           {QStringLiteral("label"), tr2(l, QStringLiteral("Stops in ") + t, t + QStringLiteral(" sonra durur"))}};
    }
    return out;
}

void PlayerScreenModel::openOptions() {
    EnginePlayer *p = enginePlayer();
    if (!m_view || !p)
        return;
    cancelHide();
    QPointer<PlayerScreenModel> self(this);
    PlayerOptionsHost host;
    host.context = m_view;
    host.aspect = int(m_aspect);
    host.loadInfo = [self] { return readMpvStreamInfo(self ? self->enginePlayer() : nullptr); };
    host.portrait = PlayerOrientation::instance()->portrait();
    host.onAspect = [self](int aspect) {
        if (!self)
            return;
        self->m_aspect = VideoAspect(std::clamp(aspect, 0, 5));
        self->applyAspect(self->enginePlayer());
        self->notify();
    };
    if (onDemand()) {
        host.speed = m_speed.rate();
        host.onSpeed = [self](double rate) {
            if (!self || !self->enginePlayer())
                return;
            [](QPointer<PlayerScreenModel> self, QPointer<EnginePlayer> p, double rate) -> QCoro::Task<> {
                co_await self->m_speed.set(p, rate);
                if (self)
                    Q_EMIT self->badgesChanged();
            }(self, self->enginePlayer(), rate);
        };
    }
    host.endOfTitle = onDemand();
    [](QPointer<PlayerScreenModel> self, PlayerOptionsHost h) -> QCoro::Task<> {
        co_await showPlayerOptionsSheet(std::move(h));
        if (self)
            self->scheduleHide();
    }(self, std::move(host));
}

void PlayerScreenModel::onSleep() {
    if (m_leaving || !m_begun)
        return;
    EnginePlayer *p = enginePlayer();
    if (p) {
        if (onDemand())
            p->pause();
        else {
            // Live: the engine stops to save the connection; Play opens the channel again.
            p->stop();
            m_sleepStopped = true;
            m_liveFailed = false;
        }
    }
    cancelHide();
    setControls(true);
    toast(tx("Sleep timer stopped playback.", "Uyku zamanlayıcısı oynatmayı durdurdu."));
    notify();
}

void PlayerScreenModel::unlock() {
    if (!m_locked)
        return;
    m_locked = false;
    Q_EMIT chromeChanged();
}

}  // namespace vexo
