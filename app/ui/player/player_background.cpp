#include "ui/player/player_background.h"

#include "core/clock.h"
#include "features/adult_lock.h"
#include "platform/lifecycle.h"
#include "player/player_pip.h"

using namespace Qt::StringLiterals;

namespace vexo {

PlayerBackground::PlayerBackground(Hooks hooks, AdultLock *lock, AppLifecycle *lifecycle, PlayerPip *pip,
                                   QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_lock(lock), m_lifecycle(lifecycle), m_pip(pip),
      m_pipWait(Clock::timer()) {
    if (m_lock)
        connect(m_lock, &AdultLock::changed, this, &PlayerBackground::onAdultLock);
    // After the lock has looked at the time away (it listens first).
    if (m_lifecycle)
        connect(m_lifecycle, &AppLifecycle::shown, this, &PlayerBackground::onAppShown, Qt::QueuedConnection);
    if (m_pip)
        connect(m_pip, &PlayerPip::activeChanged, this, &PlayerBackground::onPipChanged);
}

PlayerBackground::~PlayerBackground() = default;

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
    if (then)
        then();
}

void PlayerBackground::onAppShown() {
    if (!m_inBackground)
        return;
    m_inBackground = false;
    Q_EMIT changed();
    const bool restart = m_restartOnShow;
    if (m_hooks.leaving())
        return;
    if (holdsForPin()) {
        askPinAgain(restart);
        return;
    }
    if (restart && m_hooks.live()) {
        m_restartOnShow = false;
        m_hooks.restartLive();
    }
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
    if (!m_hooks.live()) {
        if (m_hooks.playing())
            m_hooks.pause();
    } else if (!m_hooks.stopped()) {
        m_restartOnShow = true;
        m_hooks.stopPlayer();
    }
    if (m_hooks.releaseSession)
        m_hooks.releaseSession();
}

void PlayerBackground::enterBackground() {
    if (m_inBackground)
        return;
    m_inBackground = true;
    Q_EMIT changed();
}

}  // namespace vexo
