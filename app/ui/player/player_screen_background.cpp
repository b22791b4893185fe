#include "ui/player/player_screen_background.h"

#include "features/adult_lock.h"
#include "l10n/ui_language.h"
#include "platform/lifecycle.h"
#include "player/reconnect_governor.h"
#include "ui/player/player_screen_model.h"
#include "ui/widgets/adult_pin.h"
#include "ui/widgets/feedback.h"

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

bool turkish() { return isTurkish(UiLanguage::instance()->l10n()); }

std::optional<int> intOf(const std::optional<QString> &text) {
    bool ok = false;
    const double v = text ? text->toDouble(&ok) : 0;
    return ok ? std::optional<int>(int(v)) : std::nullopt;
}

}  // namespace

std::pair<int, int> PlayerScreenBackground::windowAspect(int aspect, std::optional<int> width,
                                                         std::optional<int> height, std::optional<int> rotate) {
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
    QPointer<PlayerScreenModel> s(screen);
    h.live = [s] { return s && s->live(); };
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
        // The stream opens afresh in the player, as at the start.
        if (!s || !s->road() || !s->road()->channel())
            return;
        if (s->dualPlayer())
            s->dualPlayer()->clearFreezeFrame();
        s->road()->startChannel(s->road()->channel(), true);
    };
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
    m_background = std::make_unique<PlayerBackground>(std::move(h), AdultLock::instance(), AppLifecycle::instance(),
                                                      PlayerPip::instance());
    connect(m_background.get(), &PlayerBackground::changed, this, &PlayerScreenBackground::changed);

    connect(screen, &PlayerScreenModel::playerChanged, this, &PlayerScreenBackground::onPlayer);
    connect(screen, &PlayerScreenModel::stateChanged, this, &PlayerScreenBackground::onState);
    checkSupport();
    onPlayer();
}

PlayerScreenBackground::~PlayerScreenBackground() { close(); }

QCoro::Task<> PlayerScreenBackground::checkSupport() {
    QPointer<PlayerScreenBackground> self(this);
    const std::optional<bool> allowed = co_await PlayerPip::instance()->allowed();
    if (!self)
        co_return;
    m_pipSupported = allowed.value_or(false);
    Q_EMIT changed();
}

void PlayerScreenBackground::close() {
    if (m_closed)
        return;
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
    if (p != m_player) {
        for (const auto &c : m_playerSubs)
            disconnect(c);
        m_playerSubs.clear();
        m_player = p;
        if (p)
            m_playerSubs << connect(p, &EnginePlayer::playingChanged, this, &PlayerScreenBackground::syncPip)
                         << connect(p, &EnginePlayer::positionChanged, this, &PlayerScreenBackground::syncPip);
    }
    // The window shows the picture on screen, once it has one.
    QObject *output = m_screen->activeOutput();
    auto *video = qobject_cast<VideoOutput *>(output);
    if (video && output != m_attachedOutput) {
        QPointer<PlayerScreenBackground> self(this);
        const auto attach = [self, video] {
            if (!self || self->m_closed || self->m_attachedOutput == video)
                return;
            self->m_attachedOutput = video;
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
    if (title.isEmpty() || title == m_describedTitle)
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
    const bool playing = p && p->playing();
    const bool live = m_screen->live();
    m_mpvPip->sync(false, p && !live ? std::optional<qint64>(p->duration()) : std::nullopt,
                   m_screen->aspect() == VideoAspect::fill, live, playing,
                   p && !live ? std::optional<qint64>(p->position()) : std::nullopt);
}

void PlayerScreenBackground::enterPip() { runEnterPip(); }

QCoro::Task<> PlayerScreenBackground::runEnterPip() {
    QPointer<PlayerScreenBackground> self(this);
    QPointer<EnginePlayer> p = m_screen ? m_screen->enginePlayer() : nullptr;
    std::optional<int> w, h, rotate;
    if (p) {
        w = intOf(co_await p->getEngineProperty(u"video-params/dw"_s));
        if (p)
            h = intOf(co_await p->getEngineProperty(u"video-params/dh"_s));
        if (p)
            rotate = intOf(co_await p->getEngineProperty(u"video-params/rotate"_s));
    }
    if (!self || !m_screen)
        co_return;
    syncPip();
    const auto [aw, ah] = windowAspect(int(m_screen->aspect()), w, h, rotate);
    const bool entered = co_await PlayerPip::instance()->enter(aw, ah);
    if (!self || entered)
        co_return;
    const std::optional<bool> allowed = co_await PlayerPip::instance()->allowed();
    if (!self)
        co_return;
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
