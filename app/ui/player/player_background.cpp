#include "ui/player/player_background.h"

#include "core/clock.h"
#include "features/adult_lock.h"
#include "platform/lifecycle.h"
#include "player/av_pip_handoff.h"
#include "player/player_pip.h"

using namespace Qt::StringLiterals;

namespace vexo {

PlayerBackground::PlayerBackground(Hooks hooks, AdultLock *lock, AppLifecycle *lifecycle, PlayerPip *pip,
                                   QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_lock(lock), m_lifecycle(lifecycle), m_pip(pip),
      m_pipWait(Clock::timer()), m_pipGrace(Clock::timer()), m_videoReturnTimer(Clock::timer()) {
    if (m_lock)
        connect(m_lock, &AdultLock::changed, this, &PlayerBackground::onAdultLock);
    // After the lock has looked at the time away (it listens first).
    if (m_lifecycle)
        connect(m_lifecycle, &AppLifecycle::shown, this, &PlayerBackground::onAppShown, Qt::QueuedConnection);
    if (m_lifecycle)
        connect(m_lifecycle, &AppLifecycle::resumed, this, &PlayerBackground::onAppResumed, Qt::QueuedConnection);
    if (m_pip)
        connect(m_pip, &PlayerPip::activeChanged, this, &PlayerBackground::onPipChanged);
}

PlayerBackground::~PlayerBackground() = default;

void PlayerBackground::setMpvPip(MpvPip *pip) { m_mpvPip = pip; }
void PlayerBackground::setHandoff(AvPipHandoff *handoff) { m_handoff = handoff; }

QString PlayerBackground::pinText(bool turkish) {
    return turkish ? QString::fromUtf8("Yetişkin içerik için PIN'i girin.") : u"Enter the PIN for adult content."_s;
}

bool PlayerBackground::holdsForPin() const {
    return (m_hooks.asksPin && m_hooks.asksPin()) || (m_lock && m_lock->gateUp());
}

void PlayerBackground::onAdultLock() {
    if (m_inBackground || m_hooks.leaving() || m_askingPin)
        return;
    // Only a lock that closed over what is on screen asks again.
    if (!holdsForPin())
        return;
    askPinAgain();
}

QCoro::Task<> PlayerBackground::askPinAgain(bool reopen, std::function<void()> then) {
    if (m_askingPin || m_hooks.leaving())
        co_return;
    QPointer<PlayerBackground> self(this);
    const bool live = m_hooks.live();
    const bool wasPlaying = !live && m_hooks.playing();
    const bool restart = live && (reopen || !m_hooks.stopped());
    // Set before the first wait, so the screen's other paths see the question under way.
    m_askingPin = true;
    call(m_hooks.holdNextUp);
    Q_EMIT changed();
    if (live) {
        m_restartOnShow = false;
        m_hooks.stopPlayer();
    } else if (wasPlaying) {
        m_hooks.pause();
    }
    if (m_lock)
        co_await m_lock->gatePassed();
    if (!self || m_hooks.leaving())
        co_return;
    bool accepted = true;
    if (m_hooks.asksPin())
        accepted = co_await m_hooks.askPin();
    if (!self || m_hooks.leaving())
        co_return;
    if (!accepted) {
        // Nothing of the guarded item plays again: the player closes.
        m_hooks.leave();
        co_return;
    }
    m_askingPin = false;
    Q_EMIT changed();
    if (restart)
        m_hooks.restartLive();
    else if (wasPlaying)
        m_hooks.play();
    // A card that was up counts down from the start again.
    call(m_hooks.resumeNextUp);
    if (then)
        then();
}

void PlayerBackground::onAppShown() {
    if (!m_inBackground)
        return;
    m_inBackground = false;
    call(m_hooks.cancelIdleRelease);
    m_pipGrace->stop();
    rearmMpvPip();
    if (m_heldForPip) {
        m_heldForPip = false;
        m_keepsPlaying = false;
    }
    const std::optional<VodTarget> deferred = m_hooks.takeDeferredNext ? m_hooks.takeDeferredNext() : std::nullopt;
    Q_EMIT changed();
    if (m_hooks.leaving())
        return;
    // Through the PIN the rest of the return runs once it is given.
    const bool viaPin = holdsForPin() && !m_askingPin;
    if (viaPin) {
        QPointer<PlayerBackground> self(this);
        askPinAgain(m_restartOnShow, [self, deferred] {
            if (self)
                self->playOnShown(deferred, false);
        });
    }
    if (m_keepsPlaying) {
        // Audio alone played on: the picture comes back.
        m_keepsPlaying = false;
        if (!m_hooks.stopped() && (!m_hooks.started || m_hooks.started()))
            startVideoReturn();
        if (m_hooks.setVideoEnabled)
            m_hooks.setVideoEnabled(true);
        Q_EMIT changed();
    }
    if (m_hooks.leaving())
        return;
    // Nothing plays: the chrome stays up so that Play is at hand.
    if (!m_hooks.playing() || ask(m_hooks.stoppedFlag))
        call(m_hooks.showChrome);
    else if (ask(m_hooks.controlsVisible))
        call(m_hooks.scheduleHide);
    if (!ask(m_hooks.noAddress))
        call(m_hooks.describeSession);
    if (!viaPin && !m_askingPin)
        playOnShown(deferred, m_restartOnShow);
}

void PlayerBackground::playOnShown(const std::optional<VodTarget> &deferred, bool restart) {
    if (m_hooks.leaving())
        return;
    if (!m_hooks.live()) {
        // A title that ended away offers the next one now, with the full countdown.
        if (deferred && ask(m_hooks.autoPlayNext, true) && m_hooks.startNextUp)
            m_hooks.startNextUp(*deferred);
        if (ask(m_hooks.hasPlayer, true))
            call(m_hooks.checkUpNext);
        return;
    }
    if (restart) {
        m_restartOnShow = false;
        m_hooks.restartLive();
    }
}

void PlayerBackground::onAppResumed() { rearmMpvPip(); }

void PlayerBackground::rearmMpvPip() {
    if (!m_rearmPip)
        return;
    m_rearmPip = false;
    call(m_hooks.syncMpvPip);
}

void PlayerBackground::onPlaying(bool playing) {
    if (!m_inBackground)
        return;
    if (!m_keepsPlaying) {
        // Nothing is meant to go on out of sight.
        const bool handoffIdle = !m_handoff || m_handoff->phase() == AvPipPhase::idle;
        if (playing && !(m_pip && m_pip->active()) && handoffIdle)
            applyHide();
        return;
    }
    call(playing ? m_hooks.cancelIdleRelease : m_hooks.scheduleIdleRelease);
}

void PlayerBackground::onVideoSize(int width, int height) {
    if (width > 0 && height > 0)
        endVideoReturn();
}

void PlayerBackground::startVideoReturn() {
    m_videoReturnTimer->stop();
    m_videoReturn = true;
    QPointer<PlayerBackground> self(this);
    m_videoReturnTimer->start(kVideoReturnMs, [self] {
        if (self)
            self->endVideoReturn();
    });
    Q_EMIT changed();
}

void PlayerBackground::endVideoReturn() {
    m_videoReturnTimer->stop();
    if (!m_videoReturn)
        return;
    m_videoReturn = false;
    Q_EMIT changed();
}

void PlayerBackground::onPipChanged(bool on) {
    if (on) {
        m_pipWait->stop();
        return;
    }
    // A window that opens again at once is the same session.
    QPointer<PlayerBackground> self(this);
    m_pipWait->start(kPipCloseWaitMs, [self] {
        if (!self || (self->m_pip && self->m_pip->active()) || self->m_hooks.leaving())
            return;
        if (self->m_lifecycle && self->m_lifecycle->inBackground())
            self->stopForPipClose();
    });
}

void PlayerBackground::stopForPipClose() {
    enterBackground();
    call(m_hooks.saveProgress);
    call(m_hooks.cancelIdleRelease);
    if (!m_hooks.live()) {
        if (m_hooks.playing())
            m_hooks.pause();
    } else {
        // A stream between two slots counts as playing: it is reopened when the app is back.
        const bool missing = m_hooks.hasPlayer && !m_hooks.hasPlayer();
        if (!ask(m_hooks.stoppedFlag) && (missing || m_hooks.playing())) {
            m_restartOnShow = true;
            m_hooks.stopPlayer();
        }
    }
    call(m_hooks.releaseSession);
}

void PlayerBackground::enterBackground() {
    if (m_inBackground)
        return;
    m_inBackground = true;
    call(m_hooks.shelveNextUp);
    endVideoReturn();
    if (m_handoff) {
        // A start that has not asked for its window yet simply goes back.
        if (m_handoff->phase() == AvPipPhase::starting && !m_handoff->launched())
            m_handoff->abandonStart(false);
        const AvPipPhase phase = m_handoff->phase();
        if (phase != AvPipPhase::idle) {
            const bool audio = keepAudio();
            if (phase != AvPipPhase::active && audio)
                keepAudioOnly();
            if (phase == AvPipPhase::starting)
                m_handoff->abandonStart(audio);
            Q_EMIT changed();
            return;
        }
    }
    const bool live = m_hooks.live();
    // A first live open still in flight shows nothing: it starts again when the app is back.
    const bool startingLive = live && ask(m_hooks.startingLive);
    // A channel switch under way stops here. Its channel counts as shown when its stream is on
    // screen already, or when nothing is on screen at all (it is what reopens on return).
    bool shownAlready = false;
    bool adopt = false;
    if (ask(m_hooks.hasPending)) {
        shownAlready = live && ask(m_hooks.pendingShown);
        adopt = startingLive && !shownAlready;
        if (m_hooks.settlePending)
            m_hooks.settlePending(shownAlready || adopt);
    }
    call(m_hooks.cancelPending);
    const bool wasStopped = ask(m_hooks.stoppedFlag);
    if (startingLive && keepAudio() && !wasStopped)
        call(m_hooks.markStopped);
    const bool playingNow = m_hooks.playing() && !ask(m_hooks.stoppedFlag);
    // Not held, the hide rule applies: the session lets go, which the caller's last step does.
    if (m_mpvPip && m_mpvPip->holdsBackground(playingNow))
        holdForMpvPip();
    if (startingLive && !wasStopped)
        m_restartOnShow = true;
    if ((shownAlready || adopt) && m_hooks.channelShown)
        m_hooks.channelShown(shownAlready);
    Q_EMIT changed();
}

// Playback itself is left as it is: only the desktop's media session lets go.
void PlayerBackground::applyHide() { call(m_hooks.releaseSession); }

void PlayerBackground::keepAudioOnly() {
    m_keepsPlaying = true;
    if (m_hooks.setVideoEnabled)
        m_hooks.setVideoEnabled(false);
}

void PlayerBackground::holdForMpvPip() {
    m_heldForPip = true;
    m_keepsPlaying = true;
    if (!m_hooks.playing() || m_hooks.stopped())
        call(m_hooks.scheduleIdleRelease);
    call(m_hooks.pushSession);
    m_pipGrace->stop();
    m_pipGraceExtended = false;
    if (m_mpvPip && m_mpvPip->active())
        return;
    QPointer<PlayerBackground> self(this);
    m_pipGrace->start(kPipGraceMs, [self] {
        if (self)
            self->onPipGrace();
    });
}

void PlayerBackground::onPipGrace() {
    if (!m_inBackground || !m_heldForPip || m_hooks.leaving())
        return;
    if (m_mpvPip && m_mpvPip->active())
        return;
    // A window on its way gets one more grace period; one that does not come is given up.
    if (!m_mpvPip || !m_mpvPip->starting() || m_pipGraceExtended) {
        leaveMpvPipHold();
        return;
    }
    m_pipGraceExtended = true;
    QPointer<PlayerBackground> self(this);
    m_pipGrace->start(kPipGraceMs, [self] {
        if (self)
            self->onPipGrace();
    });
}

void PlayerBackground::leaveMpvPipHold() {
    m_pipGrace->stop();
    m_heldForPip = false;
    m_keepsPlaying = false;
    call(m_hooks.cancelIdleRelease);
    m_rearmPip = true;
    if (m_mpvPip)
        m_mpvPip->abandon();
    applyHide();
    Q_EMIT changed();
}

}  // namespace vexo
