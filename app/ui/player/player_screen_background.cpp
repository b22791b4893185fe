/*
 * Connects a player screen to the media session, the picture-in-picture window and the background
 * logic. The constructor gives PlayerBackground a table of hooks that read or drive the screen,
 * and the screen's and player's signals then run the slots here. Those slots end in three places:
 * syncPip() for the engine's window, armAutoPip() for automatic entry and describe() for the
 * session's title. close() lets go of all of it and sets m_closed, which those slots' work checks
 * before it touches the window or the session.
 */
#include "ui/player/player_screen_background.h"

#include "features/adult_lock.h"
#include "l10n/ui_language.h"
#include "platform/lifecycle.h"
#include "state/app_state.h"
#include "data/stores/settings_store.h"
#include "player/reconnect_governor.h"
#include "ui/player/player_screen_model.h"
#include "ui/pin/adult_pin.h"
#include "ui/widgets/feedback.h"

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

bool turkish() { return isTurkish(UiLanguage::instance()->l10n()); }

// Null while there is no app state or it has no settings yet; the readers in this file then treat
// their option as switched on.
SettingsStore *settings() {
    AppState *a = AppState::instance();
    return a && a->hasSettings() ? &a->settings() : nullptr;
}

bool autoPipOn() { return !settings() || settings()->autoPip(); }

// Parsed as a double and cut to a whole number, so "1920.000000" gives 1920. Missing or
// non-numeric text gives none, not 0.
std::optional<int> intOf(const std::optional<QString> &text) {
    bool ok = false;
    const double v = text ? text->toDouble(&ok) : 0;
    return ok ? std::optional<int>(int(v)) : std::nullopt;
}

}  // namespace

std::pair<int, int> PlayerScreenBackground::windowAspect(int aspect, std::optional<int> width,
                                                         std::optional<int> height, std::optional<int> rotate) {
    // A ratio the user forced wins over the video's own size: a 1440 x 1080 video shown as 16:9
    // gets a 16:9 window. The other modes leave the ratio to pipAspect().
    switch (VideoAspect(aspect)) {
    case VideoAspect::ratio16x9:
        return {16, 9};
    case VideoAspect::ratio4x3:
        return {4, 3};
    case VideoAspect::ratio21x9:
        return {21, 9};
    default:
        return pipAspect(width, height, rotate);
    }
}

PlayerScreenBackground::PlayerScreenBackground(PlayerScreenModel *screen) : QObject(screen), m_screen(screen) {
    m_session = new MediaSessionLink(this);
    m_session->onZap = [this](int step) {
        if (m_screen)
            m_screen->zap(step);
    };
    m_mpvPip = std::make_unique<MpvPip>(this);
    connect(m_mpvPip.get(), &MpvPip::changed, this, &PlayerScreenBackground::changed);

    PlayerBackground::Hooks h;
    // The hooks hold the screen weakly and test it on each call. With the screen gone, the state
    // hooks answer as if playback had stopped and the screen were leaving, and the actions do
    // nothing.
    QPointer<PlayerScreenModel> s(screen);
    h.live = [s] { return s && s->live(); };
    // Without a road there is no channel to guard, so no PIN is asked.
    h.asksPin = [s] {
        if (!s || !s->road())
            return false;
        const ChannelPtr c = s->road()->currentChannel();
        return c && AdultLock::instance()->guards(*c);
    };
    h.playing = [s] { return s && s->playing(); };
    h.stopped = [s] { return !s || !s->enginePlayer() || !s->enginePlayer()->playing(); };
    h.leaving = [s] { return !s || s->leaving(); };
    h.stopPlayer = [s] {
        if (!s)
            return;
        if (s->road())
            s->road()->raiseGeneration();
        if (s->dualPlayer())
            s->dualPlayer()->cancelPending();
        if (EnginePlayer *p = s->enginePlayer())
            p->stop();
    };
    h.pause = [s] {
        if (s && s->enginePlayer())
            s->enginePlayer()->pause();
    };
    h.play = [s] {
        if (s && s->enginePlayer())
            s->enginePlayer()->play();
    };
    h.restartLive = [s] {
        // The stream opens afresh on the variant it played.
        if (!s || !s->road() || !s->road()->channel())
            return;
        if (s->dualPlayer())
            s->dualPlayer()->clearFreezeFrame();
        if (s->liveReconnect())
            s->liveReconnect()->recovered();
        s->road()->restartLive();
    };
    // The captured pointer is read only before the await, while the arguments are built, so
    // nothing depends on the hook object once the prompt is open.
    h.askPin = [s]() -> QCoro::Task<bool> {
        if (!s || !s->view())
            co_return false;
        co_return co_await askAdultPin(s->view(), PlayerBackground::pinText(turkish()));
    };
    h.leave = [s] {
        if (s)
            s->closeNow();
    };
    h.releaseSession = [this] { m_session->release(); };
    // With the setting on, live playback keeps its audio, and so does a video unless its road
    // reports no source.
    h.keepAudio = [s] {
        if (settings() && !settings()->backgroundAudio())
            return false;
        return !s || s->live() || !s->vodRoad() || !s->vodRoad()->noSource();
    };
    // True only while a switch runs and the active slot has no address yet. A switch away from a
    // slot that already has one answers false.
    h.startingLive = [s] {
        if (!s || !s->live() || !s->dualPlayer() || !s->dualPlayer()->switching())
            return false;
        const SlotPtr active = s->dualPlayer()->active();
        return !active || active->url.isEmpty();
    };
    // Unlike the stopped hook, this reads the released flag that markStopped sets, not the
    // engine's state.
    h.stoppedFlag = [s] { return !s || s->leaving() || (s->road() && s->road()->released()); };
    h.markStopped = [s] {
        if (s && s->road())
            s->road()->setReleased(true);
    };
    h.setVideoEnabled = [s](bool on) {
        if (s && s->dualPlayer())
            s->dualPlayer()->setVideoEnabled(on);
    };
    h.scheduleIdleRelease = [s] {
        if (s && s->liveReconnect())
            s->liveReconnect()->scheduleIdleRelease();
    };
    h.cancelIdleRelease = [s] {
        if (s && s->liveReconnect())
            s->liveReconnect()->cancelIdleRelease();
    };
    h.syncMpvPip = [this] { syncPip(); };
    h.pushSession = [this] { m_session->push(true); };
    h.saveProgress = [s] {
        if (s)
            s->saveNow();
    };
    h.started = [s] { return s && s->started(); };
    h.hasPlayer = [s] { return s && s->enginePlayer(); };
    h.noAddress = [s] { return s && !s->live() && s->vodRoad() && s->vodRoad()->noSource(); };
    h.hasPending = [s] { return s && s->road() && s->road()->pendingChannel(); };
    h.pendingShown = [s] { return s && s->road() && s->road()->pendingOnScreen(); };
    h.settlePending = [s](bool adopt) {
        if (s && s->road())
            s->road()->settlePending(adopt);
    };
    h.cancelPending = [s] {
        if (s && s->dualPlayer())
            s->dualPlayer()->cancelPending();
    };
    h.channelShown = [this, s](bool watchdog) {
        if (!s)
            return;
        if (watchdog && s->liveReconnect())
            s->liveReconnect()->startWatchdog();
        describeSession();
    };
    h.showChrome = [s] {
        if (s)
            s->holdControls();
    };
    h.controlsVisible = [s] { return s && s->controlsVisible(); };
    h.scheduleHide = [s] {
        if (s)
            s->scheduleHide();
    };
    h.describeSession = [this] { describeSession(); };
    h.shelveNextUp = [s] {
        if (s && s->vodRoad())
            s->vodRoad()->shelveNextUp();
    };
    h.takeDeferredNext = [s]() -> std::optional<VodTarget> {
        if (!s || !s->vodRoad())
            return std::nullopt;
        return s->vodRoad()->takeDeferredNext();
    };
    h.startNextUp = [s](const VodTarget &next) {
        if (s && s->vodRoad())
            s->vodRoad()->startNextUp(next);
    };
    h.checkUpNext = [s] {
        if (s && s->vodRoad())
            s->vodRoad()->recheckUpNext();
    };
    h.autoPlayNext = [] { return !settings() || settings()->autoPlayNext(); };
    h.holdNextUp = [s] {
        if (s && s->vodRoad())
            s->vodRoad()->holdNextUp();
    };
    h.resumeNextUp = [s] {
        if (s && s->vodRoad())
            s->vodRoad()->resumeNextUp();
    };
    m_background = std::make_unique<PlayerBackground>(std::move(h), AdultLock::instance(), AppLifecycle::instance(),
                                                      PlayerPip::instance());
    connect(m_background.get(), &PlayerBackground::changed, this, &PlayerScreenBackground::changed);
    // Passed as a raw pointer that this object keeps owning. m_background is declared after
    // m_mpvPip and so is destroyed first; keep that member order.
    m_background->setMpvPip(m_mpvPip.get());
    connect(screen, &PlayerScreenModel::settingsChanged, this, &PlayerScreenBackground::rearm);
    connect(screen, &PlayerScreenModel::stateChanged, this, &PlayerScreenBackground::reshapeAutoPip);

    connect(screen, &PlayerScreenModel::playerChanged, this, &PlayerScreenBackground::onPlayer);
    connect(screen, &PlayerScreenModel::stateChanged, this, &PlayerScreenBackground::onState);
    checkSupport();
    // The screen may already have a player, whose signal would have come before the connections
    // above, so it is picked up by hand. The support check may answer later and then arms again by
    // itself.
    onPlayer();
}

PlayerScreenBackground::~PlayerScreenBackground() { close(); }

QCoro::Task<> PlayerScreenBackground::checkSupport() {
    QPointer<PlayerScreenBackground> self(this);
    // Until the answer comes m_pipSupported is false and nothing is armed. An unknown answer
    // counts as not supported. This object may be destroyed during the wait, hence the check after
    // it.
    const std::optional<bool> allowed = co_await PlayerPip::instance()->allowed();
    if (!self)
        co_return;
    m_pipSupported = allowed.value_or(false);
    Q_EMIT changed();
    rearm();
}

// A missing lifecycle service or screen does not count against being in front; only a known
// background state or a hidden screen does.
bool PlayerScreenBackground::inFront() const {
    AppLifecycle *life = AppLifecycle::instance();
    return !(life && life->inBackground()) && !(m_screen && m_screen->hidden());
}

std::pair<int, int> PlayerScreenBackground::currentAspect() const {
    // close() can get here from the destructor when the screen is already gone, so a null screen
    // needs a fallback.
    return windowAspect(m_screen ? int(m_screen->aspect()) : 0, m_videoW, m_videoH, m_rotate);
}

bool PlayerScreenBackground::mpvPipAuto(bool playing) const {
    if (!playing || !m_screen || (m_background && m_background->autoPipLeft()))
        return false;
    if (!autoPipOn())
        return false;
    // A live screen is judged by its road and a video by its vodRoad. A road that does not exist
    // counts as having a source.
    const bool noSource = m_screen->live() ? (m_screen->road() && m_screen->road()->noSource())
                                           : (m_screen->vodRoad() && m_screen->vodRoad()->noSource());
    return !noSource;
}

// m_armedAspect records what was last armed, so that reshapeAutoPip() can tell a real change and
// close() knows whether there is something to disarm. The ratio is sent on disarming too, because
// the call takes one either way.
void PlayerScreenBackground::armAutoPip(bool enable) {
    const std::pair<int, int> aspect = currentAspect();
    if (enable)
        m_armedAspect = aspect;
    else
        m_armedAspect.reset();
    PlayerPip::instance()->setAutoEnter(enable, aspect.first, aspect.second);
}

void PlayerScreenBackground::reshapeAutoPip() {
    if (m_closed)
        return;
    syncPip();
    // Runs on each state change, so it arms again only when the ratio differs: armed at 16:9, a
    // switch to 4:3 arms once more, while other state changes send nothing. While disarmed
    // m_armedAspect is empty, so this never turns automatic entry on by itself.
    if (m_armedAspect && m_screen && m_pipSupported && inFront() && currentAspect() != *m_armedAspect)
        armAutoPip(true);
}

// Playback started or stopped, or the settings changed: arm automatic entry for what plays now.
void PlayerScreenBackground::rearm() {
    if (m_closed || !m_screen)
        return;
    // Away from the front the last arming is left as it is; only the engine's window is still
    // brought up to date.
    if (m_pipSupported && inFront()) {
        EnginePlayer *p = m_screen->enginePlayer();
        armAutoPip(p && p->playing() && autoPipOn());
    }
    syncPip();
}

void PlayerScreenBackground::onPlaying(bool playing) {
    // The background hears of it first, because rearm() leads through syncPip() to mpvPipAuto(),
    // which asks the background whether automatic entry still applies.
    if (m_background)
        m_background->onPlaying(playing);
    rearm();
}

// Takes in one engine property at a time. A value that is not a number clears its field, and other
// names are ignored. The size goes out only once both halves are known: dw "1920" alone reports
// nothing, and dh "1080" after it reports 1920 x 1080.
void PlayerScreenBackground::onVideoParam(const QString &name, const QString &value) {
    bool ok = false;
    const int v = int(value.toDouble(&ok));
    const std::optional<int> parsed = ok ? std::optional<int>(v) : std::nullopt;
    if (name.endsWith(u"/dw"))
        m_videoW = parsed;
    else if (name.endsWith(u"/dh"))
        m_videoH = parsed;
    else if (name.endsWith(u"/rotate"))
        m_rotate = parsed;
    else
        return;
    if (m_background && m_videoW && m_videoH)
        m_background->onVideoSize(*m_videoW, *m_videoH);
    reshapeAutoPip();
}

void PlayerScreenBackground::close() {
    if (m_closed)
        return;
    // PlayerPip is shared, so automatic entry is switched off only if this screen had armed it.
    if (m_armedAspect)
        armAutoPip(false);
    // Set before the release and dispose calls, so that a signal they raise finds the slots
    // already closed. It also makes the destructor's call do nothing after an explicit close().
    m_closed = true;
    m_session->release();
    if (m_mpvPip)
        m_mpvPip->dispose();
}

void PlayerScreenBackground::onPlayer() {
    if (m_closed || !m_screen)
        return;
    EnginePlayer *p = m_screen->enginePlayer();
    m_session->setPlayer(p);
    // The same player may be announced again, for instance when only the output changed; its
    // connections are then kept and not doubled. For a new player the old connections are cut and
    // the old video's size and rotation forgotten, so they can't shape the new window.
    if (p != m_player) {
        for (const auto &c : m_playerSubs)
            disconnect(c);
        m_playerSubs.clear();
        m_player = p;
        m_videoW = m_videoH = m_rotate = std::nullopt;
        if (p) {
            m_playerSubs << connect(p, &EnginePlayer::playingChanged, this, &PlayerScreenBackground::onPlaying)
                         << connect(p, &EnginePlayer::positionChanged, this, &PlayerScreenBackground::syncPip)
                         << connect(p, &EnginePlayer::enginePropertyChanged, this,
                                    &PlayerScreenBackground::onVideoParam);
            // Observed after connecting, so that a first value reported at once is not missed.
            for (const char *name : {"video-params/dw", "video-params/dh", "video-params/rotate"})
                p->observeEngineProperty(QString::fromLatin1(name));
        }
    }
    // The window shows the picture on screen, once it has one.
    QObject *output = m_screen->activeOutput();
    auto *video = qobject_cast<VideoOutput *>(output);
    if (video && output != m_attachedOutput) {
        QPointer<PlayerScreenBackground> self(this);
        const auto attach = [self, video] {
            // Checked when the call runs, not when it is set up: several calls may be waiting for
            // the same first frame, and the screen may have closed since. The first one records
            // the output and the rest then return.
            if (!self || self->m_closed || self->m_attachedOutput == video)
                return;
            self->m_attachedOutput = video;
            // The pointers are parameters, not captures, because this lambda is a temporary that
            // ends with the statement while its coroutine may still be suspended. Parameters are
            // copied into the coroutine's frame; captures would dangle.
            [](QPointer<PlayerScreenBackground> self, QPointer<VideoOutput> video) -> QCoro::Task<> {
                if (!self || !video)
                    co_return;
                co_await self->m_mpvPip->attach(video);
                if (self)
                    self->syncPip();
            }(self, video);
        };
        if (video->hasFirstFrame())
            attach();
        else
            connect(video, &VideoOutput::firstFrameRendered, this, attach, Qt::SingleShotConnection);
    }
    onState();
}

void PlayerScreenBackground::onState() {
    if (m_closed || !m_screen || !m_screen->started())
        return;
    const QString title = m_screen->title();
    // State changes come for many reasons, so the session is described again only when the title
    // differs from the last one sent.
    if (title.isEmpty() || title == m_describedTitle)
        return;
    describe();
}

// Does not compare titles, as onState() does: a session that was released needs the same title
// once more.
void PlayerScreenBackground::describeSession() {
    // Let go while away: the desktop's controls get the title again.
    if (m_closed || !m_screen || m_session->held())
        return;
    describe();
}

// Expects a live m_screen, which both callers check. Artwork is set only when a road has a channel
// with an icon, so a video goes without.
void PlayerScreenBackground::describe() {
    const QString title = m_screen->title();
    if (title.isEmpty())
        return;
    m_describedTitle = title;
    SessionTitle t;
    t.title = title;
    t.live = m_screen->live();
    t.canZap = m_screen->canZap();
    if (m_screen->road())
        if (const ChannelPtr c = m_screen->road()->channel(); c && c->icon)
            t.artUrl = *c->icon;
    m_session->describe(t);
    syncPip();
}

void PlayerScreenBackground::syncPip() {
    if (m_closed || !m_screen || !m_mpvPip->attached())
        return;
    EnginePlayer *p = m_screen->enginePlayer();
    const bool live = m_screen->live();
    // A released live channel counts as not playing, whatever the engine still reports.
    const bool released = live && m_screen->road() && m_screen->road()->released();
    const bool playing = p && p->playing() && !released;
    // Live playback has no duration or position to show, so both are passed as none.
    m_mpvPip->sync(mpvPipAuto(playing), p && !live ? std::optional<qint64>(p->duration()) : std::nullopt,
                   m_screen->aspect() == VideoAspect::fill, live, playing,
                   p && !live ? std::optional<qint64>(p->position()) : std::nullopt);
}

void PlayerScreenBackground::enterPip() { runEnterPip(); }

QCoro::Task<> PlayerScreenBackground::runEnterPip() {
    QPointer<PlayerScreenBackground> self(this);
    QPointer<EnginePlayer> p = m_screen ? m_screen->enginePlayer() : nullptr;
    // The chrome stays while the window opens; it hides as usual when the window does not come.
    if (m_screen)
        m_screen->cancelHide();
    std::optional<int> w, h, rotate;
    // The size is asked from the engine anew, not taken from the observed fields. The player can
    // vanish during each wait, so it is tested before the next question; values left unread stay
    // none and windowAspect() copes with that.
    if (p) {
        w = intOf(co_await p->getEngineProperty(u"video-params/dw"_s));
        if (p)
            h = intOf(co_await p->getEngineProperty(u"video-params/dh"_s));
        if (p)
            rotate = intOf(co_await p->getEngineProperty(u"video-params/rotate"_s));
    }
    // self comes first because m_screen is a member and can't be read once this object is gone.
    if (!self || !m_screen)
        co_return;
    syncPip();
    const auto [aw, ah] = windowAspect(int(m_screen->aspect()), w, h, rotate);
    const bool entered = co_await PlayerPip::instance()->enter(aw, ah);
    if (!self || entered)
        co_return;
    // Undoes the cancelHide() above, as the window did not open.
    if (m_screen)
        m_screen->scheduleHide();
    const std::optional<bool> allowed = co_await PlayerPip::instance()->allowed();
    if (!self)
        co_return;
    // Only a definite no leads to the message that it is turned off. An unknown answer is an empty
    // optional, which does not equal false, and gets the general message.
    if (allowed == false)
        toast(turkish() ? QString::fromUtf8("Vexo Player için Resim İçinde Resim kapalı. Telefon ayarlarında "
                                            "Uygulamalar › Vexo Player bölümünden açabilirsiniz.")
                        : QString::fromUtf8("Picture in Picture is turned off for Vexo Player. You can turn it on in "
                                            "your phone's settings, under Apps › Vexo Player."),
              true);
    else
        toast(turkish() ? QString::fromUtf8("Resim İçinde Resim açılamadı. Telefon ayarlarında Vexo Player'a izin "
                                            "verildiğinden emin olun.")
                        : u"Couldn't open Picture in Picture. Check that it's allowed for Vexo Player in your phone's "
                          u"settings."_s,
              true);
}

void PlayerScreenBackground::backToPlayer() {
    if (m_mpvPip)
        m_mpvPip->backToPlayer();
}

}  // namespace vexo
