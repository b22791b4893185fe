/*
 * Runs one playback screen for a file or a queue of files, from opening to the last saved
 * position. start() builds the player and its helpers, startStep() opens the first address, and
 * onPlayer() hooks up whichever engine player is active. Position, duration and completion events
 * then drive the resume store, the media session, picture in picture and the next-file card. The
 * card leads through playNext() to runPlayNext(), which swaps url, title and queue in one go.
 * Waiting work holds a QPointer or compares m_openGen, and drops its result when the screen or the
 * opening it served is gone.
 */
#include "ui/netplayer/network_player_model.h"

#include "ui/netplayer/network_player_subtitles.h"

#include "analytics/analytics.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/redact.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/download_service.h"
#include "features/media/auth_proxy.h"
#include "features/media/tv_media_resume.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "platform/lifecycle.h"
#include "platform/screen_wake_lock.h"
#include "platform/window_fullscreen.h"
#include "player/media_session_link.h"
#include "player/net_player_key_map.h"
#include "player/player_orientation.h"
#include "data/stores/player_shortcuts.h"
#include "player/sleep_timer.h"
#include "player/subtitle_drawing.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "ui/player/player_controls_layout.h"
#include "ui/player/player_seeking.h"
#include "ui/sheets/player_options_sheet.h"
#include "ui/sheets/player_sheets.h"
#include "ui/widgets/feedback.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTimer>

namespace vexo {

// A replaceable function and not a fixed store, so another store, or none, can be put in; resume()
// copes with both an empty function and a null result.
std::function<TvMediaResume *()> NetworkPlayerModel::resumeStore = [] { return TvMediaResume::homeMediaResume(); };

namespace {

bool turkishUi() { return isTurkish(UiLanguage::instance()->l10n()); }
QString tx(const char *en, const char *tr) { return QString::fromUtf8(turkishUi() ? tr : en); }

// Null while there is no app state or its settings are not there yet. Callers then fall back to
// defaults, such as automatic play of the next file being on.
SettingsStore *settingsOrNull() {
    AppState *a = AppState::instance();
    return a && a->hasSettings() ? &a->settings() : nullptr;
}

// Read afresh at each call, so changed skip lengths and hide times apply to the playback already
// running.
PlayerShortcuts shortcuts() {
    SettingsStore *s = settingsOrNull();
    return s ? s->playerShortcuts() : PlayerShortcuts::defaults();
}

// The hook may be unset, which counts as no. When it says yes, the controls start shown and the
// hide timer leaves them up.
bool accessible() { return NetworkPlayerScreen::accessibleNavigation && NetworkPlayerScreen::accessibleNavigation(); }

// Lets through pictures whose address begins with http, which includes https. Other values become
// an empty string, so a row shows no picture.
QString httpPicture(const std::optional<QString> &image) {
    return image && image->startsWith(QLatin1String("http")) ? *image : QString();
}

}  // namespace

// ---- the queue panel's rows

NetworkQueueModel::NetworkQueueModel(NetworkPlayerModel *screen) : m_screen(screen) {}

int NetworkQueueModel::rowCount(const QModelIndex &parent) const {
    // A list has rows only at the top level, so a valid parent gets 0, as Qt expects of a flat
    // model.
    if (parent.isValid() || !m_screen->queue())
        return 0;
    return m_screen->queue()->size();
}

// The row of the playing file, or -1 when there is no queue.
int NetworkQueueModel::current() const { return m_screen->queue() ? m_screen->queue()->index() : -1; }

QString NetworkQueueModel::heading() const {
    return tx("Playlist", "Oynatma listesi") + QStringLiteral(" (") + QString::number(count()) + QStringLiteral(")");
}

QVariant NetworkQueueModel::data(const QModelIndex &index, int role) const {
    const auto &q = m_screen->queue();
    // The queue can be swapped between a view's request and this call, so the row is tested
    // against the queue as it is now.
    if (!q || !q->items() || index.row() < 0 || index.row() >= q->size())
        return {};
    const QueuedFile &f = (*q->items())[size_t(index.row())];
    switch (role) {
    case TitleRole:
        return f.title;
    case PictureRole:
        return httpPicture(f.image);
    case PlayingRole:
        return index.row() == q->index();
    case WatchedRole: {
        TvMediaResume *r = m_screen->resume();
        // Asked of the resume store at each read. A file without a resume key has nothing to look
        // up and counts as not watched.
        return r && !f.resumeKey.isEmpty() && r->isWatched(f.resumeKey);
    }
    }
    return {};
}

QHash<int, QByteArray> NetworkQueueModel::roleNames() const {
    return {{TitleRole, "title"}, {PictureRole, "picture"}, {PlayingRole, "playing"}, {WatchedRole, "watched"}};
}

// A full reset is used because the rows live in the screen's queue and not in this model, so it
// cannot tell which of them changed. Without it the playing mark would stay on the old row.
void NetworkQueueModel::refresh() {
    beginResetModel();
    endResetModel();
    Q_EMIT countChanged();
}

// ---- the screen

NetworkPlayerModel::NetworkPlayerModel(QObject *parent)
    : QObject(parent), m_progressTimer(Clock::timer()), m_pauseTimer(Clock::timer()), m_hideTimer(Clock::timer()),
      m_countdown(Clock::timer()), m_pipCloseTimer(Clock::timer()),
      m_queueModel(std::make_unique<NetworkQueueModel>(this)) {
    // The seeking helper sees the screen through these functions alone. They may capture this
    // directly, because the helper is owned here and is disposed in the destructor before the
    // members go.
    PlayerSeeking::Hooks h;
    h.player = [this] { return enginePlayer(); };
    h.onDemand = [] { return true; };
    h.vodUrl = [this] { return m_url; };
    h.shortcuts = [] { return shortcuts(); };
    h.turkish = [] { return turkishUi(); };
    h.controlsVisible = [this] { return m_controlsVisible; };
    h.scheduleHide = [this] { scheduleHide(); };
    h.cancelHide = [this] { cancelHide(); };
    // Passes false, so a seek ends an end card while an early card is left for checkUpNext() to
    // judge by the new position.
    h.cancelNextUp = [this] { cancelNextUp(false); };
    m_seeking = std::make_unique<PlayerSeeking>(std::move(h));
}

NetworkPlayerModel::~NetworkPlayerModel() {
    m_disposed = true;
    // 1. Out of the registry, the player's streams dropped, every open abandoned.
    if (m_registered)
        OpenPlaybacks::remove(this);
    // The subscriptions go and the generation moves on before anything is torn down, so no player
    // event and no pending next file can act on a half-closed screen.
    dropSubs();
    ++m_openGen;
    // 2. The last position.
    m_progressTimer->stop();
    // Works from the cached position and duration, so it does not need the player; it has to run
    // while the queue still names the file.
    book();
    // 3. The timers.
    m_countdown->stop();
    m_hideTimer->stop();
    m_pauseTimer->stop();
    m_pipCloseTimer->stop();
    disconnect(SleepTimer::instance(), nullptr, this, nullptr);
    if (PlayerPip *pip = PlayerPip::instance())
        disconnect(pip, nullptr, this, nullptr);
    // 4. The helpers and the player.
    if (m_seeking)
        m_seeking->dispose();
    if (m_mpvPip)
        m_mpvPip->dispose();
    releaseSession();
    if (m_dp) {
        // Disconnected before dispose(), because signals sent while the player shuts down would
        // otherwise come back into onPlayer().
        m_dp->disconnect(this);
        m_dp->dispose();
    }
    // 5. The window is the app's again once the last player went.
    if (!m_registered || OpenPlaybacks::othersThan(this))
        return;
    // Full screen is undone only if this screen turned it on, so a window that was full screen
    // before stays that way.
    if (m_fullscreenByScreen && isWindowFullscreen())
        setWindowFullscreen(false);
    setWakeLock(false);
    PlayerOrientation::instance()->leave();
}

TvMediaResume *NetworkPlayerModel::resume() const { return resumeStore ? resumeStore() : nullptr; }

// Accepts the screen itself or a page route that carries it. The raw value is kept too, whichever
// form it came in.
void NetworkPlayerModel::setScreen(const QVariant &value) {
    m_inputValue = value;
    if (value.canConvert<std::shared_ptr<const NetworkPlayerScreen>>()) {
        m_in = value.value<std::shared_ptr<const NetworkPlayerScreen>>();
    } else if (value.canConvert<PageRoute>()) {
        // Opened by the page route: the screen rides in its payload.
        const PageRoute r = value.value<PageRoute>();
        m_in = r.payload.value<std::shared_ptr<const NetworkPlayerScreen>>();
    }
    // Url, title and queue are taken over only before start(). Later they belong to the playback,
    // which may have moved on to another file of the queue.
    if (m_in && !m_begun) {
        m_url = m_in->url;
        m_title = m_in->title;
        m_queue = m_in->queue;
        m_queueModel->refresh();
    }
    Q_EMIT inputChanged();
}

void NetworkPlayerModel::setInput(NetworkPlayerScreen input) {
    setScreen(QVariant::fromValue(std::make_shared<const NetworkPlayerScreen>(std::move(input))));
}

void NetworkPlayerModel::setView(QQuickItem *view) {
    m_view = view;
    Q_EMIT inputChanged();
}

// True between start() and the end of the screen while the view exists. Timers and waits test it
// before they touch the controls.
bool NetworkPlayerModel::shown() const { return m_begun && !m_disposed && m_view; }

void NetworkPlayerModel::notify() { Q_EMIT stateChanged(); }

// With a queue, the key comes from the current entry alone and the screen's own key is ignored,
// even if the entry has none. An empty key counts as none, and such a file is not booked.
std::optional<QString> NetworkPlayerModel::bookKey() const {
    if (!m_queue) {
        if (m_in && m_in->resumeKey && !m_in->resumeKey->isEmpty())
            return m_in->resumeKey;
        return std::nullopt;
    }
    const QueuedFile *f = m_queue->current();
    if (!f || f->resumeKey.isEmpty())
        return std::nullopt;
    return f->resumeKey;
}

// Does nothing until both the view and the input are there, and runs once. Calling it after either
// of them is set is therefore enough, in whatever order they arrive.
void NetworkPlayerModel::start() {
    if (m_begun || !m_view || !m_in)
        return;
    m_begun = true;
    // 1. An open playback.
    OpenPlaybacks::add(this);
    m_registered = true;
    // 2. The player, at the user's volume.
    m_dp = NetworkPlayerScreen::newPlayer ? NetworkPlayerScreen::newPlayer() : std::make_unique<DualPlayer>(false);
    NetworkPlayerSubtitles::Hooks hooks;
    // The subtitle helper runs tasks that wait, and these may resume after the screen has gone.
    // Each hook therefore goes through the guard and has an answer for a missing screen.
    QPointer<NetworkPlayerModel> guard(this);
    hooks.shown = [guard] { return guard && guard->alive(); };
    hooks.title = [guard] { return guard ? guard->m_title : QString(); };
    hooks.url = [guard] { return guard ? guard->m_url : QString(); };
    hooks.player = [guard] { return QPointer<EnginePlayer>(guard ? guard->enginePlayer() : nullptr); };
    hooks.encoding = [guard] { return guard ? guard->subtitleEncoding() : QStringLiteral("auto"); };
    hooks.changed = [guard] {
        if (guard)
            guard->notify();
    };
    hooks.view = [guard] { return QPointer<QQuickItem>(guard ? guard->m_view.data() : nullptr); };
    hooks.folder = m_in->subtitleFolder;
    m_auto = std::make_unique<NetworkPlayerSubtitles>(&m_subtitles, std::move(hooks));
    // Connected before the first open, so the change that brings the first active player is not
    // missed.
    connect(m_dp.get(), &DualPlayer::changed, this, &NetworkPlayerModel::onPlayer);
    if (SettingsStore *s = settingsOrNull())
        m_dp->setVolume(s->playerVolume());
    // 3. The resume point every 5 s, only for a file that has a key now. The store is read
    // beside the first open, not before it.
    if (TvMediaResume *r = resume())
        r->load();
    // The timer starts only if a key exists at this moment; with a queue, that depends on the
    // entry the screen opens with.
    if (bookKey())
        m_progressTimer->start(kProgressMs, [this] { progressTick(); });
    // 4. The desktop picture-in-picture window, the system one's state, the sleep timer.
    m_mpvPip = std::make_unique<MpvPip>(this);
    connect(m_mpvPip.get(), &MpvPip::changed, this, [this] { notify(); });
    if (PlayerPip *pip = PlayerPip::instance())
        connect(pip, &PlayerPip::activeChanged, this, &NetworkPlayerModel::onPipChanged);
    connect(SleepTimer::instance(), &SleepTimer::fired, this, &NetworkPlayerModel::onSleep);
    connect(SleepTimer::instance(), &SleepTimer::changed, this, &NetworkPlayerModel::stateChanged);
    connect(WindowFullscreen::instance(), &WindowFullscreen::fullscreenChanged, this, [this] { notify(); });
    m_session = new MediaSessionLink(this);
    // 5. The screen stays lit.
    setWakeLock(true);
    // 6. The app's comings and goings, and the adult lock.
    if (AppLifecycle *life = AppLifecycle::instance()) {
        connect(life, &AppLifecycle::hidden, this, [this] { m_hidden = true; });
        connect(life, &AppLifecycle::shown, this, &NetworkPlayerModel::onAppShown);
        connect(life, &AppLifecycle::resumed, this, &NetworkPlayerModel::onAppResumed);
        // Taken from the lifecycle once, since the screen can start while the app is already in
        // the background and no hidden signal will come for that.
        m_hidden = life->inBackground();
    }
    if (AdultLock *lock = AdultLock::instance())
        connect(lock, &AdultLock::changed, this, &NetworkPlayerModel::onAdultLock);
    if (m_view)
        connect(m_view, &QQuickItem::widthChanged, this, [this] { notify(); });
    // 7. The controls start shown only for keyboard-only navigation; the start step after the
    // first frame of the screen.
    m_controlsVisible = accessible();
    // Started even when the controls begin hidden. The timer tests the state when it fires, and
    // hiding hidden controls does nothing.
    scheduleHide();
    ensureRoute();
    QTimer::singleShot(0, this, [this] { startStep(); });
    notify();
}

// Finds the route the view sits in, the first time that is possible. The view may not belong to a
// route yet when start() runs, so startStep(), back() and closeNow() ask again; once found, the
// guard and the connection below are made a single time.
NavRoute *NetworkPlayerModel::ensureRoute() {
    if (m_route || !m_view)
        return m_route;
    NavRoute *r = Navigator::routeOf(m_view);
    if (!r)
        return nullptr;
    m_route = r;
    QPointer<NetworkPlayerModel> self(this);
    // Back closes the queue panel first.
    r->addPopGuard([self] {
        if (self && self->m_queueOpen)
            return false;
        if (self)
            self->book();
        return true;
    });
    connect(r, &NavRoute::popRefused, this, &NetworkPlayerModel::closeQueue);
    return r;
}

QObject *NetworkPlayerModel::playbackRoute() const { return m_route; }

// Takes over from other players first and opens the file afterwards, so two players do not run at
// once. Each wait can outlast the screen, which is why self is tested before any member is used.
QCoro::Task<> NetworkPlayerModel::startStep() {
    QPointer<NetworkPlayerModel> self(this);
    ensureRoute();
    if (!alive())
        co_return;
    // The keys come to the screen from its first frame on.
    if (m_view)
        m_view->forceActiveFocus();
    // This screen never holds downloads back: a hold another player hands over ends now.
    const bool handed = co_await OpenPlaybacks::closeOthers(this);
    if (!self)
        co_return;
    if (handed) {
        if (DownloadService *d = DownloadService::instance())
            d->resumeAfterPlayback();
    }
    if (!self || !self->alive() || !self->m_dp)
        co_return;
    // Start positions below 1 ms count as none: 0 opens the file without a position, 90000 opens
    // it at a minute and a half.
    const std::optional<qint64> at = m_in->startMs >= 1 ? std::optional<qint64>(m_in->startMs) : std::nullopt;
    co_await m_dp->open(m_url, at);
    if (!self || !self->alive() || !self->m_auto)
        co_return;
    // Comes after the open, because a subtitle needs an active player to be added to.
    co_await m_auto->autoSubtitle();
}

// ---- the player

EnginePlayer *NetworkPlayerModel::enginePlayer() const {
    // Null until a slot is active, so callers test it. The pointer can change with an open and
    // should be asked for again after a wait.
    const SlotPtr s = m_dp ? m_dp->active() : nullptr;
    return s ? s->player.get() : nullptr;
}

QObject *NetworkPlayerModel::activeOutput() const { return m_dp ? m_dp->activeOutput() : nullptr; }
QObject *NetworkPlayerModel::activePlayer() const { return enginePlayer(); }
QObject *NetworkPlayerModel::seekingObject() const { return m_seeking.get(); }
QObject *NetworkPlayerModel::queueModelObject() const { return m_queueModel.get(); }

// Cuts the connections to the current engine player. The list left empty also tells onPlayer()
// that it has to attach again, even to the same player.
void NetworkPlayerModel::dropSubs() {
    for (const auto &c : m_subs)
        disconnect(c);
    m_subs.clear();
}

// Runs on each change of the DualPlayer, not just on a new player, so it works out what changed
// and attaches only when needed. The helpers are handed the player each time, null included.
void NetworkPlayerModel::onPlayer() {
    if (m_disposed)
        return;
    EnginePlayer *p = enginePlayer();
    if (p) {
        // Audio delay and speed follow from player to player, so both settings carry over to the
        // next file's player.
        m_audioDelay.follow(p);
        m_speed.follow(p);
    }
    // The empty list covers a reopen that keeps the same engine player: retry() and runPlayNext()
    // drop the connections first, and without this test nothing would be connected again.
    if (p && (p != m_attached || m_subs.isEmpty())) {
        m_attached = p;
        attach(p);
    }
    if (m_seeking)
        m_seeking->attach(p);
    if (m_session)
        m_session->setPlayer(p);
    const QByteArray still = m_dp ? m_dp->freezeFrame() : QByteArray();
    // The still picture becomes a data URL, so QML can show it without a file or an image
    // provider. No still gives an empty string.
    m_freezeUrl = still.isEmpty() ? QString()
                                  : QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(still.toBase64());
    Q_EMIT playerChanged();
    notify();
}

// Starts the bookkeeping for one engine player afresh: old connections go, and the first-frame and
// failure marks are cleared before new events can arrive. What must not survive a change of player
// is reset here.
void NetworkPlayerModel::attach(EnginePlayer *p) {
    dropSubs();
    if (!m_tracker)
        m_tracker = std::make_unique<PlaybackTracker>(MediaKind::local);
    m_tracker->sourceChanged();
    m_firstFrame = false;
    m_gaveUp = false;
    m_pauseTimer->stop();
    m_drawing = std::make_unique<SubtitleDrawing>(p);
    // The picture properties belong to the engine player, so the chosen aspect has to be set again
    // on a new one.
    applyAspect(p);
    const SlotPtr slot = m_dp->active();
    if (VideoOutput *out = m_dp->activeFirstFrame()) {
        // The slot is held weakly, so this connection does not keep an old player alive. The
        // comparison with the active slot ignores a first frame from a player that has been
        // replaced.
        std::weak_ptr<PlayerSlot> weak = slot;
        auto onFirst = [this, weak] {
            const SlotPtr s = weak.lock();
            if (s && m_dp && s == m_dp->active() && !m_firstFrame) {
                m_firstFrame = true;
                notify();
            }
        };
        // The frame may have been drawn before this point, and then no signal would follow, so the
        // handler is run directly.
        if (out->hasFirstFrame())
            onFirst();
        else
            m_subs << connect(out, &VideoOutput::firstFrameRendered, this, onFirst);
    } else {
        // Without an output to wait for, the picture counts as shown. Otherwise paused() could not
        // become true and the pause check would not bring the controls up.
        m_firstFrame = true;
    }
    m_subs << connect(p, &EnginePlayer::positionChanged, this, [this](qint64 ms) {
        if (m_tracker)
            m_tracker->position(ms);
        // Cached because book() and retry() need the last position even when there is no engine
        // player to ask.
        m_position = ms;
        pushSession();
        checkUpNext();
        syncPip();
        Q_EMIT stateChanged();
    });
    m_subs << connect(p, &EnginePlayer::durationChanged, this, [this](qint64 ms) {
        m_duration = ms;
        // Keeps the last real length. If the engine falls back to a duration of 0, m_duration
        // follows but this value stays, and book() can still save a finished file at its full
        // length.
        if (ms > 0)
            m_fileDuration = ms;
        pushSession();
        checkUpNext();
        notify();
    });
    m_subs << connect(p, &EnginePlayer::playingChanged, this, &NetworkPlayerModel::onPlaying);
    m_subs << connect(p, &EnginePlayer::enginePropertyChanged, this, [this](const QString &name, const QString &) {
        if (name.startsWith(QLatin1String("video-params")))
            syncPip();
        // The picture height arriving is announced, since what the screen shows about the video
        // can depend on it; other engine properties do not cause a redraw.
        if (name == QLatin1String("height") || name == QLatin1String("video-params/h"))
            notify();
    });
    m_subs << connect(p, &EnginePlayer::completedChanged, this, [this](bool done) {
        // Set before onCompleted(), which may book the file. A file the engine gave up on, or
        // whose length was not learned, does not count as watched to its end.
        m_atEnd = done && !m_gaveUp && m_fileDuration > 0 && vodReachedEnd(m_position, m_fileDuration);
        if (done)
            onCompleted();
        notify();
    });
    m_subs << connect(p, &EnginePlayer::errorOccurred, this, [this](const QString &text) {
        // Later log lines of the same failure follow; the engine's own end of the file counts.
        if (text.startsWith(QLatin1String("Failed to open media")))
            m_gaveUp = true;
        notify();
    });
    m_subs << connect(p, &EnginePlayer::tracksChanged, this, [this] { notify(); });
    // The player may have been playing before the connection was made, so the state is read once
    // instead of waiting for a change.
    m_playing = p->playing();
    notify();
}

// The order matters: the wake lock and an open end card are settled first, then the new state is
// stored and announced, and the session and picture in picture are told last so they read the
// stored value.
void NetworkPlayerModel::onPlaying(bool playing) {
    // 1. Woken from the sleep timer's pause.
    if (playing && m_slept) {
        m_slept = false;
        setWakeLock(true);
    }
    // 2. Playback moving again ends an end card (an early card stays).
    if (playing && (m_cardQueue || m_preparing || m_waitingNext))
        cancelNextUp(false);
    // 3.
    m_playing = playing;
    notify();
    // 4. A pause that lasts brings the controls up, and they stay.
    if (playing) {
        m_pauseTimer->stop();
    } else {
        // Remembers which player paused. If another has taken its place when the timer fires, the
        // pause belonged to the old file and is ignored.
        QPointer<EnginePlayer> same(enginePlayer());
        m_pauseTimer->start(kPauseCheckMs, [this, same] {
            EnginePlayer *now = enginePlayer();
            // A pause during opening, at the end of the file or with the controls already up needs
            // no help, so those cases leave early.
            if (!same || same != now || !m_firstFrame || now->playing() || now->completed() || m_controlsVisible)
                return;
            cancelHide();
            setControls(true);
        });
    }
    // 5.
    syncPip();
    pushSession(true);
    // 6.
    if (playing && !m_hideTimer->isActive())
        scheduleHide();
}

// The engine reports every error line of its log (a missing sound device too, often before
// the first picture): an error counts only when the engine gave the file up, or when the file
// stopped short of its end after it had played.
bool NetworkPlayerModel::failed() const {
    // An error is not shown while something plays, even if a log line was recorded, and not while
    // the system's picture-in-picture window is up.
    if (!m_dp || m_dp->lastError().isEmpty() || m_playing || pipActive())
        return false;
    // An error without any active player means that the open itself did not succeed.
    EnginePlayer *p = enginePlayer();
    if (!p)
        return true;
    if (m_gaveUp)
        return true;
    // Catches a file that broke off. Ending at minute 20 of 90 counts as failed, while reaching
    // the end as vodReachedEnd() judges it does not, even with an error logged on the way.
    return m_firstFrame && p->completed() && !vodReachedEnd(p->position(), p->duration());
}

QString NetworkPlayerModel::errorTitle() const {
    return failed() ? tx("Couldn't open the stream", "Yayın açılamadı") : QString();
}

// Only the file's name: engine messages may name the address, and with it a password.
QString NetworkPlayerModel::errorMessage() const { return failed() ? m_title : QString(); }

QVariantList NetworkPlayerModel::errorActions() const {
    if (!failed())
        return {};
    return {QVariantMap{{QStringLiteral("id"), QStringLiteral("retry")},
                        {QStringLiteral("label"), tx("Try again", "Tekrar dene")},
                        {QStringLiteral("primary"), true}},
            QVariantMap{{QStringLiteral("id"), QStringLiteral("back")},
                        {QStringLiteral("label"), tx("Back", "Geri")},
                        {QStringLiteral("primary"), false}}};
}

void NetworkPlayerModel::errorAction(const QString &id) {
    if (id == QLatin1String("retry"))
        retry();
    else if (id == QLatin1String("back"))
        back();
}

// Shows the waiting state while no player is active yet. A recorded error, a stopped screen or a
// picture-in-picture window rules it out, so the spinner does not cover those states.
bool NetworkPlayerModel::bufferingForced() const {
    if (failed() || pipShowing())
        return false;
    const bool noError = !m_dp || m_dp->lastError().isEmpty();
    return !enginePlayer() && noError && !m_stopped;
}

// Opens the same address again at the last known position. The gave-up mark is cleared by attach()
// once the new opening yields a player.
void NetworkPlayerModel::retry() {
    if (!alive() || !m_dp)
        return;
    const qint64 at = m_position;
    // Events of the failed opening must not reach the screen any more, and the emptied list makes
    // onPlayer() attach again.
    dropSubs();
    if (m_seeking)
        m_seeking->resetForTitle();
    // Passes false for newFile, so the subtitle in use is restored instead of a new automatic
    // search being run.
    afterOpen(m_dp->open(m_url, at >= 1 ? std::optional<qint64>(at) : std::nullopt), false);
    notify();
}

void NetworkPlayerModel::restoreSubtitles() {
    if (m_auto && alive())
        m_auto->restore();
}

void NetworkPlayerModel::afterOpen(QCoro::Task<> opening, bool newFile) {
    // The new slot is the active player only once the open is done.
    [](QPointer<NetworkPlayerModel> self, QCoro::Task<> opening, QString title, bool newFile) -> QCoro::Task<> {
        // The lambda captures nothing: parameters are copied into the coroutine's frame, whereas
        // captures would die with the temporary lambda at the first wait.
        co_await std::move(opening);
        // A title that changed during the open means another file took over, and its own call
        // handles the subtitles. Without the test this file's subtitle could land on the next one.
        if (!self || !self->alive() || !self->m_auto || self->m_title != title)
            co_return;
        if (newFile)
            co_await self->m_auto->autoSubtitle();
        else
            co_await self->m_auto->restore();
    }(this, std::move(opening), m_title, newFile);
}

// A stopped screen has no playback to seek in, so it is reopened with position 0. Otherwise a seek
// to 0 is enough, followed by play if the file was paused or had ended.
void NetworkPlayerModel::restart() {
    if (m_stopped) {
        m_stoppedAt = 0;
        resumeStopped();
        return;
    }
    seekTo(0);
    if (EnginePlayer *p = enginePlayer(); p && !p->playing())
        p->play();
}

// Reads the stop position before clearing it. Position 0, as set by restart(), becomes no position
// at all, so the file opens at its beginning; 90000 opens it at a minute and a half.
void NetworkPlayerModel::resumeStopped() {
    cancelNextUp(true);
    const std::optional<qint64> stoppedAt = m_stoppedAt;
    m_stopped = false;
    m_stoppedAt.reset();
    const std::optional<qint64> at = stoppedAt && *stoppedAt >= 1 ? stoppedAt : std::nullopt;
    if (m_dp)
        m_dp->clearFreezeFrame();
    runResumeStopped(at);
}

// Tries to bring the file back in the existing player and falls back to a full open. Subtitles
// follow in both cases, because either way the file was loaded anew.
QCoro::Task<> NetworkPlayerModel::runResumeStopped(std::optional<qint64> startMs) {
    QPointer<NetworkPlayerModel> self(this);
    if (!m_dp)
        co_return;
    const bool inPlace = co_await m_dp->reopenInPlace(m_url, startMs);
    if (!self || !self->alive())
        co_return;
    if (!inPlace)
        co_await m_dp->open(m_url, startMs);
    if (!self || !self->alive())
        co_return;
    restoreSubtitles();
    notify();
}

// ---- saving, the PIN, the sleep timer, the app

void NetworkPlayerModel::book() {
    // Each way out of a file calls this while m_queue still names it, since the key comes from the
    // current entry. Without a key, a store or a loaded file nothing is written.
    const std::optional<QString> key = bookKey();
    TvMediaResume *r = resume();
    // Before the store's file is in, a save would be lost to the load.
    if (!key || !r || !r->loaded())
        return;
    // A file played to its end is saved at its whole length, so it reads as watched.
    if (m_atEnd)
        r->save(*key, m_fileDuration, m_fileDuration);
    else
        r->save(*key, m_position, m_duration > 0 ? m_duration : m_fileDuration);
}

void NetworkPlayerModel::progressTick() {
    book();
    // The timer runs once for each start, so it is set again after each save.
    m_progressTimer->start(kProgressMs, [this] { progressTick(); });
}

// A cover that is already up handles the matter itself, so further lock changes are ignored until
// it is gone.
void NetworkPlayerModel::onAdultLock() {
    if (!alive() || m_pinCover)
        return;
    AdultLock *lock = AdultLock::instance();
    const QueuedFile *f = m_queue ? m_queue->current() : nullptr;
    // The current entry is passed along, so a queue that mixes adult and other files asks only
    // where the hook says so. Without a queue the hook gets null.
    const bool asks = m_in->asksPin && m_in->asksPin(f);
    if (asks || (lock && lock->gateUp()))
        askPinAgain();
}

// Covers and pauses first, then waits for the app's own gate, then asks for this file, and puts
// playback back as it was. The two waits follow each other, so two PIN questions are not up at
// once.
QCoro::Task<> NetworkPlayerModel::askPinAgain() {
    if (m_pinCover || m_closing)
        co_return;
    QPointer<NetworkPlayerModel> self(this);
    EnginePlayer *p = enginePlayer();
    // Only a file that was playing is started again afterwards; one the user had paused stays
    // paused.
    const bool wasPlaying = p && p->playing() && !m_stopped;
    // Set before the first wait, so a second lock change cannot start a second question.
    m_pinCover = true;
    const bool cardWasUp = m_cardQueue.has_value();
    const bool cardEarly = m_cardEarly;
    m_countdown->stop();
    notify();
    if (wasPlaying)
        p->pause();
    if (AdultLock *lock = AdultLock::instance())
        co_await lock->gatePassed();
    if (!self || !self->alive())
        co_return;
    bool passed = true;
    // Looked up again after the gate, because the current file may have changed while it was up.
    const QueuedFile *f = m_queue ? m_queue->current() : nullptr;
    if (m_in->asksPin && m_in->asksPin(f)) {
        // Without a hook to ask with, the answer counts as not passed and the screen closes.
        passed = NetworkPlayerScreen::askPin
                     ? co_await NetworkPlayerScreen::askPin(m_view, tx("Enter the PIN for adult content.",
                                                                        "Yetişkin içerik için PIN'i girin."))
                     : false;
    }
    if (!self || !self->alive())
        co_return;
    if (!passed) {
        closeNow();
        co_return;
    }
    // Lifted before play() and the card, since checkUpNext() and runPlayNext() hold back while the
    // cover is up.
    m_pinCover = false;
    if (wasPlaying)
        if (EnginePlayer *now = enginePlayer())
            now->play();
    // A card that was up counts down from the start again.
    if (cardWasUp && m_cardQueue)
        startNextUp(*m_cardQueue, cardEarly);
    notify();
    playOnShown();
}

// Picks up a next file that was put aside while the PIN cover was up. The waiting entry is moved
// out first, so it can start one card at most.
void NetworkPlayerModel::playOnShown() {
    std::optional<FileQueue> waiting = std::move(m_waitingNext);
    m_waitingNext.reset();
    if (waiting && autoPlayNext()) {
        // The card is early if the current file is still running, so it can be withdrawn by a
        // seek; after the end it is an end card.
        EnginePlayer *p = enginePlayer();
        startNextUp(*waiting, p && !p->completed());
    }
    checkUpNext();
}

void NetworkPlayerModel::onAppShown() {
    m_hidden = false;
    if (AdultLock *lock = AdultLock::instance())
        lock->appShown();
}

void NetworkPlayerModel::onAppResumed() {
    m_hidden = false;
    // A relayed address works only while the local relay runs, so it is checked when the app comes
    // back. Other addresses need nothing.
    AuthProxy *proxy = AuthProxy::instance();
    if (proxy && proxy->isRelayUrl(m_url))
        proxy->ensureRunning();
}

// Pauses without closing. Any next-file card is cancelled first, since its countdown would start
// playback again after the timer had ended it.
void NetworkPlayerModel::onSleep() {
    if (!alive())
        return;
    cancelNextUp(true);
    if (EnginePlayer *p = enginePlayer())
        p->pause();
    // Lets onPlaying() take the wake lock back when the user resumes. Until then the display may
    // go dark.
    m_slept = true;
    setWakeLock(false);
    // The hide timer is stopped after all cards are gone and before the controls are raised, so
    // they stay up over the paused picture.
    cancelHide();
    setControls(true);
    toast(tx("Sleep timer stopped playback.", "Uyku zamanlayıcısı oynatmayı durdurdu."));
    notify();
}

void NetworkPlayerModel::setWakeLock(bool on) { ScreenWakeLock::instance()->setOn(on); }

// ---- picture in picture and the media session

bool NetworkPlayerModel::pipShowing() const { return m_mpvPip && (m_mpvPip->starting() || m_mpvPip->active()); }
// Covers the system's picture in picture, which is a different thing from the desktop window
// pipShowing() looks at.
bool NetworkPlayerModel::pipActive() const {
    PlayerPip *pip = PlayerPip::instance();
    return pip && pip->active();
}

void NetworkPlayerModel::syncPip() {
    if (!m_mpvPip)
        return;
    SettingsStore *s = settingsOrNull();
    // A stopped screen counts as not playing even if m_playing is still true. Without settings,
    // automatic picture in picture is taken as on.
    const bool on = m_playing && !m_stopped;
    m_mpvPip->sync((!s || s->autoPip()) && on, m_duration > 0 ? std::optional<qint64>(m_duration) : std::nullopt,
                   m_aspect == VideoAspect::fill, false, on, m_position);
}

void NetworkPlayerModel::pushSession(bool force) {
    // Never claimed by this screen: only a session it holds hears from it.
    if (m_session && m_session->held())
        m_session->push(force);
}

// Only a session this screen holds is released, so another owner's is left alone.
void NetworkPlayerModel::releaseSession() {
    if (m_session && m_session->held())
        m_session->release();
}

void NetworkPlayerModel::onPipChanged(bool on) {
    notify();
    if (on) {
        m_pipCloseTimer->stop();
        return;
    }
    // The system reports the end of picture in picture both when the app is brought back and when
    // its window is dismissed. The delay gives the app time to come forward; if it is still in the
    // background then, the position is saved and playback paused.
    m_pipCloseTimer->start(kPipCloseMs, [this] {
        if (!alive() || pipActive())
            return;
        AppLifecycle *life = AppLifecycle::instance();
        if (!life || !life->inBackground())
            return;
        book();
        if (EnginePlayer *p = enginePlayer(); p && p->playing())
            p->pause();
        releaseSession();
    });
}

// Playback came back from the desktop window, so a stop noted earlier no longer applies and the
// play button must act on the live player again.
void NetworkPlayerModel::pipReturned() {
    if (!shown())
        return;
    m_stopped = false;
    m_stoppedAt.reset();
    showControls();
}

// Notes where the window stopped, and togglePlay() then goes through resumeStopped() to continue
// there. The controls stay up because there is no running picture to uncover.
void NetworkPlayerModel::pipStopped(qint64 positionMs, bool failedBack) {
    if (!shown())
        return;
    m_stopped = true;
    m_stoppedAt = positionMs;
    cancelHide();
    setControls(true);
    if (failedBack)
        toast(tx("Couldn't bring the video back. Tap Play to try again.",
                 "Video geri getirilemedi. Yeniden denemek için Oynat'a dokunun."),
              true);
    notify();
}

// ---- closing

bool NetworkPlayerModel::closeNow(bool) {
    if (m_closing || !shown())
        return false;
    // Both marks are set before the player is stopped: m_closing keeps a second call out, and
    // m_stopped keeps the resulting events from starting the next file or showing a card.
    m_closing = true;
    m_stopped = true;
    cancelHide();
    if (EnginePlayer *p = enginePlayer())
        p->stop();
    releaseSession();
    ensureRoute();
    // Takes the routes stacked above this one along, so an open sheet does not stay behind. A
    // first route is left in place.
    if (m_route && m_route->navigator() && !m_route->isFirst())
        OpenPlaybacks::removeWithRoutesAbove(m_route->navigator(), m_route, this);
    notify();
    return false;
}

// Goes through the navigator and not straight to closing, so the pop guard has its say and an open
// queue panel closes first.
void NetworkPlayerModel::back() {
    ensureRoute();
    if (m_route && m_route->navigator())
        m_route->navigator()->maybePopRoute(m_route);
}

// ---- up next and the queue

bool NetworkPlayerModel::hasNext() const {
    return m_queue && m_queue->current() && m_queue->index() + 1 < m_queue->size();
}

bool NetworkPlayerModel::autoPlayNext() const {
    SettingsStore *s = settingsOrNull();
    return !s || s->autoPlayNext();
}

// A queued seek is newer than the one being carried out, so it is looked at first.
std::optional<qint64> NetworkPlayerModel::pendingSeekTarget() const {
    SeekCoordinator *c = m_seeking ? m_seeking->seeks() : nullptr;
    if (!c)
        return std::nullopt;
    if (auto q = c->queuedTarget())
        return q;
    return c->runningTarget();
}

// Prefers where playback is heading over where it is. With the file at 60 s and a seek to 600 s
// under way, the answer is 600 s, so the next-file card and the previous button judge by the
// user's choice.
qint64 NetworkPlayerModel::currentPosition() const {
    if (auto t = pendingSeekTarget())
        return *t;
    EnginePlayer *p = enginePlayer();
    return p ? p->position() : m_position;
}

// True while the user drags the seek bar or a seek has not landed. An early card waits for either
// to settle.
bool NetworkPlayerModel::scrubbingOrSeeking() const {
    return (m_seeking && m_seeking->scrubMs()) || pendingSeekTarget().has_value();
}

// Called on position, duration and seek changes. The schedule decides by position whether the
// early card is due, and this method carries the answer out. Without a queue there is nothing to
// announce.
void NetworkPlayerModel::checkUpNext() {
    EnginePlayer *p = enginePlayer();
    if (!shown() || !p || m_stopped || !m_queue)
        return;
    const qint64 duration = p->duration();
    if (duration != m_schedule.durationMs())
        m_schedule.update(duration);
    // Chapters are read once for each address and only when the length is known. The address is
    // noted before the read starts, because this method runs again on the next position change.
    if (duration > 0 && m_chaptersReadUrl != m_url) {
        m_chaptersReadUrl = m_url;
        readChapters(m_url);
    }
    const SleepTimer *sleep = SleepTimer::instance();
    // An early card is held back while another card, a pending file or the PIN cover is up, after
    // the end, and when the user has asked to stop at the end of this title.
    const bool allowed = !m_cardQueue && !m_preparing && !m_pinCover && !p->completed() && autoPlayNext() &&
                         !sleep->endOfTitle();
    switch (m_schedule.at(currentPosition(), allowed)) {
    case UpNextStep::hide:
        // Only an early card goes when playback moves back before its mark; a card shown at the
        // end stays.
        if (m_cardQueue && m_cardEarly)
            cancelNextUp(true);
        break;
    case UpNextStep::show:
        // At the last file advance() gives nothing, so no card appears.
        if (auto next = m_queue->advance())
            startNextUp(*next, true);
        break;
    case UpNextStep::none:
        break;
    }
}

// Refines the card's moment with the file's chapters. It is an extra: an exception or an empty
// list leaves the schedule based on the length alone.
QCoro::Task<> NetworkPlayerModel::readChapters(QString url) {
    QPointer<NetworkPlayerModel> self(this);
    QPointer<EnginePlayer> p = enginePlayer();
    QList<MediaChapter> chapters;
    try {
        if (NetworkPlayerScreen::readChapters)
            chapters = co_await NetworkPlayerScreen::readChapters(p);
    } catch (...) {
        co_return;
    }
    // The address is compared because the read can finish after the screen has moved on, and the
    // old file's chapters would set the wrong moment for the new one.
    if (!self || !self->shown() || self->m_url != url || chapters.isEmpty())
        co_return;
    EnginePlayer *now = self->enginePlayer();
    self->m_schedule.update(now ? now->duration() : self->m_duration, chapters);
    self->checkUpNext();
}

// Replaces whatever card was up and starts a full countdown. An end card keeps the controls from
// being hidden by a timer; an early one leaves the hide timer running, since the film still plays
// beneath it.
void NetworkPlayerModel::startNextUp(const FileQueue &queue, bool early) {
    m_countdown->stop();
    if (!early)
        cancelHide();
    m_cardQueue = queue;
    m_cardEarly = early;
    m_secondsLeft = kCountdownSeconds;
    m_countdown->start(1000, [this] { tick(); });
    notify();
}

// One step of the countdown. The timer fires once, so a path that should go on calls again(), and
// a path that does not ends the countdown.
void NetworkPlayerModel::tick() {
    if (!shown() || !m_cardQueue)
        return;
    auto again = [this] { m_countdown->start(1000, [this] { tick(); }); };
    EnginePlayer *p = enginePlayer();
    if (m_cardEarly && p) {
        // The count stands still while the user seeks. checkUpNext() may take the card away if the
        // new position lies before its mark, hence the second test of m_cardQueue.
        if (scrubbingOrSeeking()) {
            checkUpNext();
            if (m_cardQueue)
                again();
            return;
        }
        // A paused or buffering film also holds the count, so the next file does not start while
        // the user has stopped this one.
        if (!p->completed() && (!p->playing() || p->buffering())) {
            again();
            return;
        }
    }
    // With 3 on the card, the first tick shows 2, the second 1, and the third plays the next file,
    // so the countdown lasts its full 3 seconds.
    if (m_secondsLeft > 1) {
        --m_secondsLeft;
        again();
        notify();
        return;
    }
    playNext();
}

// With all false, an early card survives, which is what play, pause and seeking use: they do not
// mean that the user refused it. With all true, it is withdrawn as well.
void NetworkPlayerModel::cancelNextUp(bool all) {
    if (m_cardQueue && m_cardEarly) {
        if (!all)
            return;
        // Withdrawing is not the same as the cancel() in dismissNextUp(). Only the latter is seen
        // by cancelled(), which onCompleted() asks before it shows an end card.
        m_schedule.withdraw();
        m_cardEarly = false;
    }
    m_countdown->stop();
    m_waitingNext.reset();
    // A file still being resolved is abandoned by moving m_openGen on. runPlayNext() compares the
    // number after each wait and leaves when it differs.
    const bool wasPreparing = m_preparing;
    if (wasPreparing)
        ++m_openGen;
    if (m_cardQueue || wasPreparing) {
        m_cardQueue.reset();
        m_preparing = false;
        notify();
    }
}

void NetworkPlayerModel::dismissNextUp() {
    // Called before the card is withdrawn, so the refusal is on record for the rest of this file
    // and the end does not bring the card back.
    m_schedule.cancel();
    cancelNextUp(true);
}

// Goes through the cases in order of strength: a file already on its way, the stop at the end of
// this title, an early card, a file that broke off, and last the ordinary end. Each case returns,
// so one end leads to one action.
void NetworkPlayerModel::onCompleted() {
    EnginePlayer *p = enginePlayer();
    if (!shown() || !p || m_stopped)
        return;
    // The next file is already being fetched. The card's early state ends here, because the film
    // it ran beside is over.
    if (m_preparing) {
        m_cardEarly = false;
        return;
    }
    SleepTimer *sleep = SleepTimer::instance();
    // Stopping at the end of this title wins over the next file. The position is booked before the
    // timer is told, so the finished file is saved first.
    if (sleep->endOfTitle() && vodReachedEnd(p->position(), p->duration())) {
        cancelNextUp(true);
        book();
        sleep->titleEnded();
        return;
    }
    // The film ended under an early card, so the next file starts at once instead of counting on.
    // During a seek nothing starts, since the end may just be a point passed on the way.
    if (m_cardQueue && m_cardEarly) {
        if (!scrubbingOrSeeking())
            playNext();
        return;
    }
    // A file that ended short did not finish, so it does not lead to the next one. The controls
    // come up for the user to decide.
    if (!vodReachedEnd(p->position(), p->duration())) {
        showControls();
        return;
    }
    const std::optional<FileQueue> next = m_queue ? m_queue->advance() : std::nullopt;
    // While the PIN cover is up the next file is only noted, and playOnShown() makes a card of it
    // afterwards. Without that, a countdown would run unseen behind the cover.
    if (autoPlayNext() && !m_schedule.cancelled() && next) {
        if (m_pinCover)
            m_waitingNext = next;
        else
            startNextUp(*next, false);
        return;
    }
    showControls();
}

void NetworkPlayerModel::playNext(bool keepControls) {
    if (!m_cardQueue)
        return;
    // Copied before runPlayNext() clears m_cardQueue, the very object it would otherwise be
    // reading.
    FileQueue queue = *m_cardQueue;
    m_countdown->stop();
    runPlayNext(std::move(queue), keepControls);
}

// Finds the next playable file, then swaps the whole state over to it. The old file stays current
// until an address is in hand, so a failure leaves the user where they were.
QCoro::Task<> NetworkPlayerModel::runPlayNext(FileQueue queue, bool keepControls) {
    QPointer<NetworkPlayerModel> self(this);
    // This opening's own number. A later opening, a cancel or the destructor moves the counter on,
    // and gone() then reports true here.
    const quint64 g = ++m_openGen;
    m_cardQueue.reset();
    m_preparing = true;
    notify();
    // Moved out, so an address put aside under the PIN cover is used once at most. It is matched
    // by the entry's id and saves resolving the same file again.
    const std::optional<std::pair<QString, QString>> waitingResolved = std::move(m_waitingResolved);
    m_waitingResolved.reset();
    auto gone = [self, g] { return !self || !self->alive() || self->m_openGen != g; };
    std::optional<FileQueue> at = queue;
    std::optional<QString> address;
    bool resolveFailed = false;
    // An entry that yields no address is passed over and the next one is tried: if entry 2 gives
    // none and entry 3 gives one, 3 is played. An exception ends the search instead and is
    // reported to the user.
    while (at) {
        const QueuedFile *f = at->current();
        if (!f)
            break;
        if (waitingResolved && waitingResolved->first == f->id) {
            address = waitingResolved->second;
        } else if (f->resolve) {
            try {
                // gone is handed to the resolver too, so it can notice while working that nobody
                // waits for the result any more.
                address = co_await f->resolve(gone);
            } catch (const std::exception &e) {
                // The exception's text can contain the address it failed on, so it goes through
                // redactUrls() before it reaches the log.
                logLine(QStringLiteral("netplayer"), QStringLiteral("next file: ") + redactUrls(QString::fromUtf8(e.what())));
                resolveFailed = true;
            } catch (...) {
                resolveFailed = true;
            }
        } else {
            address = std::nullopt;
        }
        if (gone())
            co_return;
        if (address || resolveFailed)
            break;
        at = at->advance();
    }
    if (!shown())
        co_return;
    m_cardEarly = false;
    // Covers a failed resolve and a queue that ran out without an address. m_preparing is cleared,
    // otherwise the skip buttons would stay disabled.
    if (!at || !address || resolveFailed) {
        m_preparing = false;
        showControls();
        toast(tx("Couldn't open the next file.", "Sıradaki dosya açılamadı."), true);
        notify();
        co_return;
    }
    // A copy, because the entry is still used after m_queue has been replaced and the new file is
    // being opened.
    const QueuedFile entry = *at->current();
    // The cover came up while the address was being fetched. Both entry and address are put aside
    // and nothing is opened until the PIN is given.
    if (m_pinCover) {
        m_waitingResolved = std::make_pair(entry.id, *address);
        m_waitingNext = at;
        m_preparing = false;
        notify();
        co_return;
    }
    // From here on the old player must not report: a late position or completion would be booked
    // under the new file's key.
    dropSubs();
    m_queue = at;
    m_url = *address;
    m_title = entry.title;
    // Position, length and end mark are cleared together with the change of queue. If they
    // lingered, the next save would write the old file's progress under the new key.
    m_position = 0;
    m_duration = 0;
    m_fileDuration = 0;
    m_atEnd = false;
    // Assumed until the new player reports, so the button shows pause during the open and failed()
    // does not bring up an old error.
    m_playing = true;
    m_stopped = false;
    m_stoppedAt.reset();
    m_preparing = false;
    if (!accessible()) {
        // Controls stay up only if they were up and the caller asked for it, as the skip buttons
        // do. After a countdown the new file begins with a clear picture.
        const bool keep = keepControls && m_controlsVisible;
        cancelHide();
        setControls(keep);
    }
    // The schedule and the chapter note belong to one file. Clearing the address lets
    // checkUpNext() read chapters again, even if the new address is the same.
    m_schedule.reset();
    m_chaptersReadUrl.clear();
    if (m_seeking)
        m_seeking->resetForTitle();
    m_subtitles.reset();
    if (m_auto)
        m_auto->reset();
    TvMediaResume *r = resume();
    // The new file continues at its own saved position if the store has one, so skipping back to a
    // half-seen file does not start it over.
    const std::optional<qint64> startAt = r && !entry.resumeKey.isEmpty() ? r->resumeAt(entry.resumeKey) : std::nullopt;
    m_queueModel->refresh();
    notify();
    // The open is started but not waited for; afterOpen() sees to the subtitles when it is done.
    afterOpen(m_dp->open(m_url, startAt), true);
    if (entry.opened)
        entry.opened(m_url);
    if (self && self->shown())
        scheduleHide();
}

// Ignored while a file is being prepared, so quick presses do not start several openings. It goes
// through playFromList() and so shows no countdown.
void NetworkPlayerModel::skipNext() {
    if (!hasNext() || m_preparing)
        return;
    playFromList(m_queue->index() + 1, m_controlsVisible);
}

void NetworkPlayerModel::skipPrevious() {
    if (!hasList() || m_preparing)
        return;
    // Takes a pending seek into account, so pressing previous right after a jump to the beginning
    // goes to the file before instead of restarting this one.
    const qint64 at = currentPosition();
    // Restarts the current file when prevRestarts() says so for this position, and also on the
    // first file, which has none before it.
    if (prevRestarts(at) || m_queue->index() <= 0) {
        restart();
        return;
    }
    playFromList(m_queue->index() - 1, m_controlsVisible);
}

// Closes the panel in each case, even if the row is the playing file and nothing else happens.
void NetworkPlayerModel::playFromList(int index, bool keepControls) {
    closeQueue();
    if (!m_queue || index == m_queue->index() || index < 0 || index >= m_queue->size())
        return;
    // Must come before the change of file, while bookKey() still gives the key of the one being
    // left.
    book();
    cancelNextUp(true);
    // Borrows the card's queue as the hand-over to playNext(). No countdown is started, so the
    // chosen file opens at once; the call above has cleared any earlier card.
    m_cardQueue = FileQueue(m_queue->items(), index);
    m_cardEarly = false;
    playNext(keepControls);
}

QString NetworkPlayerModel::nextUpTitle() const {
    const QueuedFile *f = m_cardQueue ? m_cardQueue->current() : nullptr;
    return f ? f->title : QString();
}

QString NetworkPlayerModel::nextUpPicture() const {
    const QueuedFile *f = m_cardQueue ? m_cardQueue->current() : nullptr;
    return f ? httpPicture(f->image) : QString();
}

// ---- controls

void NetworkPlayerModel::setControls(bool on) {
    if (m_controlsVisible == on)
        return;
    m_controlsVisible = on;
    Q_EMIT chromeChanged();
}

void NetworkPlayerModel::cancelHide() { m_hideTimer->stop(); }

// In milliseconds and at least one second: a setting of 3 gives 3000, a setting of 0 gives 1000.
int NetworkPlayerModel::hideMs() const { return std::max(1, shortcuts().controlsHideSeconds()) * 1000; }

// A file that has not shown a picture yet is not called paused, so the controls may hide while it
// opens.
bool NetworkPlayerModel::paused() const {
    EnginePlayer *p = enginePlayer();
    return p && m_firstFrame && !p->playing();
}

// Each call starts the wait over. The reasons to stay up are tested when the time is over and not
// now, so a pause or an open panel in between still counts.
void NetworkPlayerModel::scheduleHide() {
    m_hideTimer->start(hideMs(), [this] {
        if (!shown() || paused() || m_queueOpen || m_overBar || endCardShown())
            return;
        if (accessible())
            return;
        // A pointer resting in the top or bottom strip keeps the controls up. Here the timer is
        // set again, because a pointer that does not move sends no event that would do it.
        if (m_hoverY && (*m_hoverY < kBarTop || *m_hoverY > m_hoverHeight - kBarBottom)) {
            scheduleHide();
            return;
        }
        setControls(false);
    });
}

void NetworkPlayerModel::showControls() {
    setControls(true);
    scheduleHide();
}

void NetworkPlayerModel::toggleControls() {
    setControls(!m_controlsVisible);
    if (m_controlsVisible)
        scheduleHide();
}

void NetworkPlayerModel::hoverAt(double y, double height) {
    m_hoverY = y;
    m_hoverHeight = height;
    showControls();
}

void NetworkPlayerModel::hoverLeft() { m_hoverY.reset(); }

// Leaving the bar starts a full wait; without this the controls would stay up, since entering had
// stopped the timer.
void NetworkPlayerModel::setOverBar(bool over) {
    m_overBar = over;
    if (over)
        cancelHide();
    else if (m_controlsVisible)
        scheduleHide();
}

void NetworkPlayerModel::tapDown(bool mouse) {
    // Remembers the state at the press. The controls may change between press and release, and
    // click() has to judge by what the user saw.
    m_controlsAtPress = m_controlsVisible;
    Q_UNUSED(mouse);
    if (m_view)
        m_view->forceActiveFocus();
}

void NetworkPlayerModel::click(double y, double height, bool mouse) {
    const bool wereVisible = m_controlsAtPress.value_or(m_controlsVisible);
    m_controlsAtPress.reset();
    // A touch only shows or hides the controls and does not pause. A mouse click in the picture
    // toggles playback, because moving the mouse has already brought the controls up.
    if (!mouse) {
        toggleControls();
        return;
    }
    const bool inBar = y < kBarTop || y > height - kBarBottom;
    // A first click into a bar of hidden controls only brings them up.
    if (wereVisible || !inBar)
        togglePlay();
    showControls();
}

void NetworkPlayerModel::doubleClick(bool mouse) {
    if (mouse)
        toggleFullscreen();
}

void NetworkPlayerModel::wheel(double dy) {
    if (dy == 0)
        return;
    // Steps of 5 in both directions, a negative dy being the louder one. setVolume() keeps the
    // result in range, so a step up from 98 ends at 100.
    setVolume(volume() + (dy < 0 ? 5 : -5));
}

// Ends an end card, since the user has chosen what to do with this file. On a stopped screen play
// means reopening it at the position where it stopped.
void NetworkPlayerModel::togglePlay() {
    cancelNextUp(false);
    if (m_stopped) {
        resumeStopped();
    } else if (EnginePlayer *p = enginePlayer()) {
        if (p->playing())
            p->pause();
        else
            p->play();
    }
    scheduleHide();
}

void NetworkPlayerModel::seekBy(int seconds) {
    if (!enginePlayer() || seconds == 0)
        return;
    m_seeking->seekBy(seconds);
    // Asked at once and not at the next position event, so a jump into or out of the last part
    // shows or hides the card without delay.
    checkUpNext();
}

void NetworkPlayerModel::seekTo(qint64 ms) {
    cancelNextUp(false);
    // Kept within the file: -5000 becomes 0, and 7200000 in a file of 3600000 becomes 3600000.
    // While the length is unknown only the lower bound applies.
    qint64 target = std::max<qint64>(0, ms);
    EnginePlayer *p = enginePlayer();
    const qint64 duration = p ? p->duration() : m_duration;
    if (duration > 0)
        target = std::min(target, duration);
    m_seeking->seeks()->seek(target);
    checkUpNext();
    scheduleHide();
}

double NetworkPlayerModel::volume() const { return m_dp ? m_dp->volume() : 100; }

// Also clears up what the callers leave open: keys and wheel add 5 without looking at the limits.
// The controls are shown so the new value can be seen.
void NetworkPlayerModel::setVolume(double v) {
    v = std::clamp(v, 0.0, 100.0);
    if (m_dp)
        m_dp->setVolume(v);
    // The stored volume keeps only audible values.
    if (SettingsStore *s = settingsOrNull(); s && v > 0)
        s->setPlayerVolume(v);
    showControls();
    notify();
}

void NetworkPlayerModel::toggleMute() {
    if (volume() > 0) {
        // Kept in memory only, so unmuting goes back to it: 35, then 0, then 35 again. Mute sets
        // the player directly and leaves the stored volume as it was.
        m_volumeBeforeMute = volume();
        if (m_dp)
            m_dp->setVolume(0);
        showControls();
        notify();
    } else {
        // Without a remembered value, as when the player was already at 0 on opening, unmuting
        // goes to 100.
        setVolume(m_volumeBeforeMute > 0 ? m_volumeBeforeMute : 100);
    }
}

bool NetworkPlayerModel::windowFullscreen() const { return isWindowFullscreen(); }

void NetworkPlayerModel::toggleFullscreen() {
    const bool on = !isWindowFullscreen();
    // Noted for the destructor, which leaves full screen only if this screen entered it.
    m_fullscreenByScreen = on;
    setWindowFullscreen(on);
    notify();
}

void NetworkPlayerModel::cycleAspect() {
    m_aspect = cycledAspect(m_aspect);
    applyAspect(enginePlayer());
    syncPip();
    toast(aspectNow(UiLanguage::instance()->l10n(), int(m_aspect)));
    notify();
}

// Sets all three properties each time, so nothing of the previous mode remains: going from fill to
// stretch has to take panscan back to 0 as well as turn keepaspect off.
void NetworkPlayerModel::applyAspect(EnginePlayer *p) {
    if (!p)
        return;
    const bool fill = m_aspect == VideoAspect::fill;
    const bool stretch = m_aspect == VideoAspect::stretch;
    // For mpv -1 means no override, so the file's own ratio is used.
    QString ratio = QStringLiteral("-1");
    if (m_aspect == VideoAspect::ratio16x9)
        ratio = QStringLiteral("16:9");
    else if (m_aspect == VideoAspect::ratio4x3)
        ratio = QStringLiteral("4:3");
    else if (m_aspect == VideoAspect::ratio21x9)
        ratio = QStringLiteral("64:27");
    // A panscan of 1.0 enlarges the picture until it fills the window and cuts off what sticks
    // out, while keepaspect off distorts it to fit.
    p->setEngineProperty(QStringLiteral("panscan"), fill ? QStringLiteral("1.0") : QStringLiteral("0.0"));
    p->setEngineProperty(QStringLiteral("keepaspect"), stretch ? QStringLiteral("no") : QStringLiteral("yes"));
    p->setEngineProperty(QStringLiteral("video-aspect-override"), ratio);
}

void NetworkPlayerModel::openQueue() {
    if (!hasList() || m_queueOpen)
        return;
    // The hide timer is stopped and the rows are refreshed before the panel is announced, so it
    // opens with the current file marked.
    cancelHide();
    m_queueOpen = true;
    m_queueModel->refresh();
    Q_EMIT chromeChanged();
}

void NetworkPlayerModel::closeQueue() {
    if (!m_queueOpen)
        return;
    m_queueOpen = false;
    Q_EMIT chromeChanged();
    if (m_view) {
        // The focused item may sit inside the closing panel. It gives focus up before the view
        // takes it, or the keys would go on to a panel that is no longer shown.
        if (QQuickWindow *w = m_view->window(); w && w->activeFocusItem())
            w->activeFocusItem()->setFocus(false);
        m_view->forceActiveFocus();
    }
    scheduleHide();
}

void NetworkPlayerModel::openAudio() {
    if (!m_view || !enginePlayer())
        return;
    cancelHide();
    // A coroutine started on the spot with weak pointers as parameters. It waits for the sheet to
    // close and only then lets the controls hide again; it does not keep the screen alive.
    [](QPointer<NetworkPlayerModel> self, QPointer<QQuickItem> view, QPointer<EnginePlayer> p,
       QPointer<AudioDelay> d) -> QCoro::Task<> {
        co_await showAudioSheet(view, p, d);
        if (self && self->shown())
            self->scheduleHide();
    }(this, m_view, enginePlayer(), &m_audioDelay);
}

// Collects what the subtitle sheet needs and leaves the work to it. The two loading hooks answer
// with no subtitle if the helper has gone in the meantime.
void NetworkPlayerModel::openSubtitles() {
    if (!m_view || !enginePlayer())
        return;
    cancelHide();
    SubtitleSheetHost host;
    host.context = m_view;
    host.player = enginePlayer();
    host.session = &m_subtitles;
    host.settings = settingsOrNull();
    host.allowFile = true;
    QPointer<NetworkPlayerModel> self(this);
    host.onChanged = [self] {
        if (self)
            self->notify();
    };
    // The helper is held weakly as well, because the sheet can outlive the screen that owns it.
    QPointer<NetworkPlayerSubtitles> subs = m_auto.get();
    QPointer<QQuickItem> view = m_view;
    host.fromNetwork = [subs, view]() -> QCoro::Task<std::optional<ExternalSubtitle>> {
        if (!subs)
            co_return std::nullopt;
        co_return co_await subs->fromNetwork(view);
    };
    host.fromOnline = [subs, view]() -> QCoro::Task<std::optional<ExternalSubtitle>> {
        if (!subs)
            co_return std::nullopt;
        co_return co_await subs->fromOnline(view);
    };
    [](QPointer<NetworkPlayerModel> self, SubtitleSheetHost h) -> QCoro::Task<> {
        co_await showSubtitleSheet(std::move(h));
        if (self && self->shown())
            self->scheduleHide();
    }(self, std::move(host));
}

void NetworkPlayerModel::openOptions() {
    if (!m_view || !enginePlayer())
        return;
    cancelHide();
    QPointer<NetworkPlayerModel> self(this);
    PlayerOptionsHost host;
    host.context = m_view;
    host.aspect = int(m_aspect);
    // Asks for the player at the moment of reading, so the sheet shows the file playing then and
    // not the one it was opened over.
    host.loadInfo = [self] { return readMpvStreamInfo(self ? self->enginePlayer() : nullptr); };
    host.portrait = PlayerOrientation::instance()->portrait();
    host.onAspect = [self](int aspect) {
        if (!self)
            return;
        // The sheet hands over a plain number, which is brought into 0 to 5 before the cast: 7
        // becomes 5.
        self->m_aspect = VideoAspect(std::clamp(aspect, 0, 5));
        self->applyAspect(self->enginePlayer());
        self->syncPip();
        self->notify();
    };
    host.speed = m_speed.rate();
    host.onSpeed = [self](double rate) {
        if (!self || !self->enginePlayer())
            return;
        [](QPointer<NetworkPlayerModel> self, QPointer<EnginePlayer> p, double rate) -> QCoro::Task<> {
            co_await self->m_speed.set(p, rate);
            if (self)
                self->notify();
        }(self, self->enginePlayer(), rate);
    };
    host.endOfTitle = true;
    [](QPointer<NetworkPlayerModel> self, PlayerOptionsHost h) -> QCoro::Task<> {
        co_await showPlayerOptionsSheet(std::move(h));
        if (self && self->shown())
            self->scheduleHide();
    }(self, std::move(host));
}

// The meaning of a key is decided elsewhere from the panel, card and full-screen state; this
// method only carries it out. Its result tells the caller whether the key was used.
bool NetworkPlayerModel::key(int key, int modifiers, bool repeat) {
    NetPlayerKeyState s;
    s.queueOpen = m_queueOpen;
    s.endCardShown = endCardShown();
    s.windowFullscreen = isWindowFullscreen();
    const NetPlayerKeyAnswer a =
        netPlayerKeyAnswer(s, NetPlayerKeyEvent{key, Qt::KeyboardModifiers(modifiers), repeat, false});
    const PlayerShortcuts sc = shortcuts();
    // Shift selects the longer of the two skip lengths, both taken from the user's settings.
    const int step = a.shift ? sc.doubleSkipSeconds() : sc.singleSkipSeconds();
    using A = NetPlayerKeyAction;
    switch (a.action) {
    case A::none:
        break;
    case A::closeQueue:
        closeQueue();
        break;
    case A::playNext:
        playNext();
        break;
    case A::dismissNextUp:
        dismissNextUp();
        break;
    case A::seekBack:
        seekBy(-step);
        showControls();
        break;
    case A::seekForward:
        seekBy(step);
        showControls();
        break;
    case A::volumeUp:
        setVolume(volume() + 5);
        break;
    case A::volumeDown:
        setVolume(volume() - 5);
        break;
    case A::playPause:
        togglePlay();
        showControls();
        break;
    case A::nextFile:
        skipNext();
        showControls();
        break;
    case A::previousFile:
        skipPrevious();
        showControls();
        break;
    case A::toggleMute:
        toggleMute();
        break;
    case A::toggleFullscreen:
        toggleFullscreen();
        break;
    case A::openQueue:
        openQueue();
        break;
    case A::cycleAspect:
        cycleAspect();
        break;
    case A::leaveFullscreen:
        // Cleared so the destructor does not leave full screen a second time, should the window
        // have been put into it by other means since.
        m_fullscreenByScreen = false;
        setWindowFullscreen(false);
        break;
    case A::leave:
        back();
        break;
    }
    return a.handled;
}

// Takes the ids handed out by controls(), so the two have to be changed together. An id not listed
// here does nothing.
void NetworkPlayerModel::control(const QString &id) {
    if (id == QLatin1String("back"))
        back();
    else if (id == QLatin1String("list"))
        openQueue();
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
    else if (id == QLatin1String("playPause"))
        togglePlay();
    else if (id == QLatin1String("skipBack"))
        seekBy(-shortcuts().singleSkipSeconds());
    else if (id == QLatin1String("skipForward"))
        seekBy(shortcuts().singleSkipSeconds());
    else if (id == QLatin1String("previousVideo"))
        skipPrevious();
    else if (id == QLatin1String("nextVideo"))
        skipNext();
}

// Describes the bars afresh from the current state: without an active player the audio, subtitle
// and option buttons and the seek bar are left out.
QVariantMap NetworkPlayerModel::controls() const {
    const bool tr = turkishUi();
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    auto pick = [tr](const char *en, const char *turkish) { return QString::fromUtf8(tr ? turkish : en); };
    // A disabled button stays in its place, faded to 0.35 and inert, so the row does not shift
    // when the last file of a queue is reached.
    auto item = [](const QString &id, const QString &tip, const QString &name, bool enabled = true) {
        return QVariantMap{{QStringLiteral("id"), id},        {QStringLiteral("tip"), tip},
                           {QStringLiteral("label"), tip},    {QStringLiteral("name"), name},
                           {QStringLiteral("big"), false},    {QStringLiteral("opacity"), enabled ? 1.0 : 0.35},
                           {QStringLiteral("inert"), !enabled}};
    };
    const bool slot = enginePlayer() != nullptr;
    // Without a view a width of 1280 is assumed, which is wide enough for the full set. Below 700
    // the aspect button is left out; the key still works.
    const double width = m_view ? m_view->width() : 1280;
    QVariantList main{item(QStringLiteral("back"), pick("Back", "Geri"), QStringLiteral("playerBack"))};
    if (hasList())
        main << item(QStringLiteral("list"), pick("Playlist", "Oynatma listesi"), QStringLiteral("playerQueue"));
    QVariantList extras{item(QStringLiteral("badges"), QString(), QString())};
    if (slot) {
        extras << item(QStringLiteral("audio"), pick("Audio", "Ses"), QStringLiteral("playerAudio"));
        extras << item(QStringLiteral("subtitles"), pick("Subtitles", "Altyazılar"), QStringLiteral("playerSubtitles"));
    }
    if (width >= 700)
        extras << item(QStringLiteral("aspect"), aspectNextTooltip(l10n, int(m_aspect)) + QStringLiteral(" (A)"),
                       QStringLiteral("playerAspect"));
    const bool full = isWindowFullscreen();
    extras << item(QStringLiteral("fullscreen"),
                   full ? pick("Exit full screen (F)", "Tam ekrandan çık (F)") : pick("Full screen (F)", "Tam ekran (F)"),
                   QStringLiteral("playerFullscreen"));
    if (slot)
        extras << item(QStringLiteral("options"), pick("Playback options", "Oynatma seçenekleri"),
                       QStringLiteral("playerMore"));
    QVariantList centre;
    const int n = shortcuts().singleSkipSeconds();
    // On a failed file the centre stays empty, leaving room for the error and its own buttons.
    if (slot && (!failed() || m_playing)) {
        const QString ns = QString::number(n);
        if (hasList())
            centre << item(QStringLiteral("previousVideo"), pick("Previous video", "Önceki video"),
                           QStringLiteral("netPrevVideo"), !m_preparing);
        centre << item(QStringLiteral("skipBack"),
                       tr ? QStringLiteral("Geri ") + ns + QStringLiteral(" sn") : QStringLiteral("Back ") + ns + QStringLiteral(" s"),
                       QStringLiteral("netBack10"));
        QVariantMap play = item(QStringLiteral("playPause"), m_playing ? pick("Pause", "Duraklat") : pick("Play", "Oynat"),
                                QStringLiteral("netPlayPause"));
        play[QStringLiteral("big")] = true;
        centre << play;
        centre << item(QStringLiteral("skipForward"),
                       tr ? QStringLiteral("İleri ") + ns + QStringLiteral(" sn") : QStringLiteral("Forward ") + ns + QStringLiteral(" s"),
                       QStringLiteral("netForward10"));
        // Greyed out on the last file and while another is being prepared, the same two conditions
        // under which skipNext() does nothing.
        if (hasList())
            centre << item(QStringLiteral("nextVideo"), pick("Next video", "Sonraki video"), QStringLiteral("netNextVideo"),
                           hasNext() && !m_preparing);
    }
    return {{QStringLiteral("main"), main},
            {QStringLiteral("extras"), extras},
            {QStringLiteral("centre"), centre},
            {QStringLiteral("centreGap"), hasList() ? 12 : 28},
            {QStringLiteral("windowFullscreen"), full},
            {QStringLiteral("aspect"), int(m_aspect)},
            {QStringLiteral("skipSeconds"), n},
            {QStringLiteral("seekBar"), slot},
            {QStringLiteral("volumeBar"), false}};
}

QVariantList NetworkPlayerModel::statusBadges() const {
    QVariantList out;
    const AppLocalizations &l = UiLanguage::instance()->l10n();
    const double rate = m_speed.rate();
    // Normal speed needs no badge; only a changed one is worth the space.
    if (rate != 1.0) {
        const QString text = speedLabel(rate);
        out << QVariantMap{{QStringLiteral("icon"), QStringLiteral("speed")}, {QStringLiteral("text"), text},
                           {QStringLiteral("label"), tr2(l, QStringLiteral("Speed "), QString::fromUtf8("Hız ")) + text}};
    }
    const SleepTimer *timer = SleepTimer::instance();
    // Stopping at the end of the title has no time left to show, so it has a text of its own and
    // is tested before the remaining time. At most one sleep badge appears.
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

QVariantMap NetworkPlayerModel::subtitleStyle() const {
    SettingsStore *s = settingsOrNull();
    if (!s)
        return {};
    // The style comes as JSON of one library and is passed as text to Qt's, which can turn it into
    // a map that QML reads.
    const QByteArray text = QByteArray::fromStdString(s->subtitleStyle().toJson().dump());
    return QJsonDocument::fromJson(text).object().toVariantMap();
}

// Without settings the answer is auto, the same fallback the subtitle hook in start() gives when
// the screen is gone.
QString NetworkPlayerModel::subtitleEncoding() const {
    SettingsStore *s = settingsOrNull();
    return s ? s->subtitleEncoding() : QStringLiteral("auto");
}

}  // namespace vexo
