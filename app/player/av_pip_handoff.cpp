/*
 * Hands playback over to a picture-in-picture window and takes it back, as a small state machine.
 * A start goes from idle to starting, the window's appearance makes it active, and its lasting
 * disappearance ends the session. A start that is given up either ends at once or goes through
 * returning, where the stream is reopened in the app's own player. Closing, abandoning and
 * disposing raise m_generation; work that waits carries the number it began with and stops once
 * that is no longer current.
 */
#include "player/av_pip_handoff.h"

#include "core/clock.h"
#include "core/telemetry.h"
#include "platform/lifecycle.h"
#include "player/dual_player.h"
#include "player/player_media_session.h"
#include "player/race.h"

#include <QCoro/QCoroSignal>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

// Forwards to a player it does not own. The pointer clears itself when that player is destroyed,
// after which calls do nothing or answer false.
class DualPlayerPip : public AvPipPlayer {
public:
    explicit DualPlayerPip(DualPlayer *p) : m_player(p) {}
    QCoro::Task<bool> reopenInPlace(QString url, std::optional<qint64> startMs) override {
        if (!m_player)
            co_return false;
        co_return co_await m_player->reopenInPlace(url, startMs);
    }
    bool hasActiveSlot() const override { return m_player && m_player->active(); }
    QCoro::Task<> open(QString url, std::optional<qint64> startMs) override {
        if (m_player)
            co_await m_player->open(url, startMs);
    }
    QCoro::Task<bool> waitPlaying(qint64 timeoutMs) override {
        if (!m_player)
            co_return false;
        co_return co_await m_player->waitPlaying(timeoutMs);
    }
    void clearFreezeFrame() override {
        if (m_player)
            m_player->clearFreezeFrame();
    }
    QCoro::Task<> pauseActive() override {
        if (!m_player || !m_player->active())
            co_return;
        // This copy keeps the engine alive during the pause, even if the slot lets go of it
        // meanwhile.
        std::shared_ptr<EnginePlayer> engine = m_player->active()->player;
        if (engine)
            co_await engine->pause();
    }

private:
    QPointer<DualPlayer> m_player;
};

}  // namespace

std::unique_ptr<AvPipPlayer> avPipPlayerOf(DualPlayer *player) { return std::make_unique<DualPlayerPip>(player); }

PipHlsMemory *PipHlsMemory::instance() {
    static PipHlsMemory m;
    return &m;
}

AvPipHandoff::AvPipHandoff(std::unique_ptr<AvPipPlayer> player, AvPipHost *host, PlayerPip *pip,
                           AppLifecycle *lifecycle, QObject *parent)
    : QObject(parent), m_player(std::move(player)), m_host(host), m_pip(pip), m_lifecycle(lifecycle),
      m_startTimer(Clock::timer()), m_closeTimer(Clock::timer()) {}

AvPipHandoff::~AvPipHandoff() { dispose(); }

void AvPipHandoff::set(AvPipPhase phase, std::optional<bool> view) {
    // Without a given view the present one stays.
    const bool v = view.value_or(m_view);
    if (phase == m_phase && v == m_view)
        return;
    m_phase = phase;
    m_view = v;
    // The closing grace belongs to the active phase alone, so leaving that phase cancels it.
    if (phase != AvPipPhase::active)
        m_closeTimer->stop();
    if (phase == AvPipPhase::idle)
        m_attempts = 0;
    if (!m_disposed)
        Q_EMIT changed();
}

void AvPipHandoff::begin(bool live, bool resumePlaying, std::optional<qint64> positionMs, qint64 startLimitMs) {
    if (m_disposed || m_phase != AvPipPhase::idle)
        return;
    m_live = live;
    m_resumePlaying = resumePlaying;
    m_position = positionMs;
    m_launched = true;
    // The connection is kept between sessions; connecting again at each start would deliver every
    // window report twice.
    if (m_pip && !m_pipSub)
        m_pipSub = connect(m_pip, &PlayerPip::activeChanged, this, &AvPipHandoff::onWindow);
    set(AvPipPhase::starting, true);
    QPointer<AvPipHandoff> self(this);
    m_startTimer->start(startLimitMs, [self] {
        if (self)
            self->abandonStart(true);
    });
}

void AvPipHandoff::viewCreated() {
    // The member is emptied before completing, so code that runs on completion finds no waiter and
    // a second call does nothing.
    if (m_viewWaiter)
        std::exchange(m_viewWaiter, nullptr)->complete();
}

void AvPipHandoff::backToPlayer() {
    if (m_phase != AvPipPhase::active || !m_pip)
        return;
    m_pip->stopAv(true);
}

void AvPipHandoff::abandonStart(bool returnToPlayer) {
    if (m_phase != AvPipPhase::starting || m_disposed)
        return;
    m_startTimer->stop();
    // Outdates whatever still waits under the old number; the return below starts with the new
    // one.
    ++m_generation;
    if (!m_launched) {
        set(AvPipPhase::idle, false);
        return;
    }
    Telemetry::breadcrumb(u"pip hand-off dropped: the app left before the window opened"_s, u"player"_s);
    if (m_pip)
        m_pip->stopAv(false);
    if (returnToPlayer) {
        set(AvPipPhase::returning, false);
        takeBackLater(m_generation, false);
    } else {
        set(AvPipPhase::idle, false);
        m_launched = false;
        m_host->pipStopped(m_position);
    }
}

void AvPipHandoff::onWindow(bool shows) {
    if (m_disposed)
        return;
    if (shows) {
        // Only a start under way may become active, so a late or repeated report is ignored.
        if (m_phase != AvPipPhase::starting || !m_launched)
            return;
        m_startTimer->stop();
        if (const std::optional<QString> trial = m_host->pipHlsTrial(); trial && m_live)
            PipHlsMemory::instance()->noteSuccess(*trial);
        set(AvPipPhase::active);
        return;
    }
    if (m_phase != AvPipPhase::active)
        return;
    // A window that comes back within the grace is the same session.
    const quint64 gen = m_generation;
    QPointer<AvPipHandoff> self(this);
    m_closeTimer->start(kCloseGraceMs, [self, gen] {
        // A reappearing window does not stop the timer, so the check is made here: if the window
        // shows again, the session simply goes on.
        if (self && self->current(gen) && self->m_phase == AvPipPhase::active && !(self->m_pip && self->m_pip->active()))
            self->closed();
    });
}

void AvPipHandoff::closed() {
    ++m_generation;
    m_startTimer->stop();
    m_launched = false;
    set(AvPipPhase::idle, false);
    m_host->pipStopped(m_position);
}

// The task is not awaited; it runs on by itself and relies on its own guards if this object goes
// away.
void AvPipHandoff::takeBackLater(quint64 generation, bool waitActive) { returnTask(generation, waitActive); }

QCoro::Task<> AvPipHandoff::returnTask(quint64 generation, bool waitActive) {
    QPointer<AvPipHandoff> self(this);
    if (waitActive) {
        co_await whenActive();
        if (!self)
            co_return;
        co_await takeBack(generation);
    } else {
        co_await PlayerMediaSession::runWithBackgroundTask(takeBack(generation));
    }
}

QCoro::Task<> AvPipHandoff::whenActive() {
    if (!m_lifecycle || m_lifecycle->state() == AppLifecycle::State::resumed)
        co_return;
    // Whichever comes first ends the wait: the app resuming, or dispose completing the waiter.
    // Which one it was does not matter here, since takeBack checks the generation.
    auto waiter = Race::makeShared();
    QPointer<Completion> done = new Completion;
    done->setParent(waiter.get());
    m_waiters << done;
    connect(m_lifecycle, &AppLifecycle::resumed, waiter.get(), [waiter = waiter.get()] { waiter->settle(0); });
    connect(done, &Completion::done, waiter.get(), [waiter = waiter.get()] { waiter->settle(1); });
    QPointer<AvPipHandoff> self(this);
    co_await Race::wait(waiter);
    if (self)
        self->m_waiters.removeAll(done);
}

QCoro::Task<bool> AvPipHandoff::takeBack(quint64 generation) {
    if (!current(generation))
        co_return false;
    QPointer<AvPipHandoff> self(this);
    const std::optional<QString> url = m_host->pipResumeUrl();
    bool ok = false;
    if (url) {
        // The deadline is tested only after a failed attempt, so there is at least one try and the
        // last may end past it.
        const qint64 deadline = Clock::monotonicMs() + (m_host->pipSingleConnection() ? kSingleDeadlineMs : kDeadlineMs);
        for (;;) {
            if (++m_attempts == 2)
                Q_EMIT changed();
            ok = co_await reopen(*url);
            if (!self || !current(generation))
                co_return false;
            if (ok || Clock::monotonicMs() >= deadline)
                break;
            // The pause grows with the attempts: 1500 ms after the first, 3000 after the second,
            // then 4000, as 4500 and more are capped.
            co_await Clock::delay(std::min<qint64>(m_attempts * 1500, 4000));
            if (!self || !current(generation))
                co_return false;
        }
    }
    if (ok) {
        // A local share keeps the player alive across the wait below, even if this object is
        // destroyed.
        std::shared_ptr<AvPipPlayer> player = m_player;
        player->clearFreezeFrame();
        // Reopening starts playback, so a video that was paused at the hand-off is paused again; a
        // live stream is left running.
        if (!m_resumePlaying && !m_live) {
            co_await player->pauseActive();
            if (!self || !current(generation))
                co_return false;
        }
    }
    // Reached only once the player has the stream again or the attempts are used up.
    if (m_pip)
        m_pip->releaseAv();
    m_launched = false;
    set(AvPipPhase::idle, false);
    // The host is told after the phase is idle, so it may begin a new hand-off from within this
    // call.
    if (ok)
        m_host->pipReturned();
    else
        m_host->pipStopped(m_position, true);
    co_return ok;
}

QCoro::Task<bool> AvPipHandoff::reopen(QString url) {
    QPointer<AvPipHandoff> self(this);
    // A live stream, an unknown position, or one at or below zero is opened without a start
    // position.
    const std::optional<qint64> start =
        (m_live || !m_position || *m_position <= 0) ? std::nullopt : m_position;
    std::shared_ptr<AvPipPlayer> player = m_player;
    const bool inPlace = co_await player->reopenInPlace(url, start);
    if (!self || m_disposed)
        co_return false;
    if (!inPlace) {
        // A player that still has an active slot is not opened afresh; this attempt counts as
        // failed and the caller may retry.
        if (player->hasActiveSlot())
            co_return false;
        co_await player->open(url, start);
        if (!self || m_disposed)
            co_return false;
    }
    const bool playing = co_await player->waitPlaying(kPlayingLimitMs);
    // The object may have gone during the wait, which also counts as failure.
    co_return self && playing;
}

void AvPipHandoff::dispose() {
    if (m_disposed)
        return;
    const bool running = m_phase != AvPipPhase::idle || m_view;
    // Set before the window is stopped, so a report that this causes is ignored by onWindow.
    m_disposed = true;
    ++m_generation;
    m_startTimer->stop();
    m_closeTimer->stop();
    if (running && m_pip)
        m_pip->stopAv();
    if (m_pipSub)
        disconnect(m_pipSub);
    // The list is taken out first, because a resumed whenActive removes its entry from m_waiters
    // and would change the list during the loop.
    for (const QPointer<Completion> &w : std::exchange(m_waiters, {}))
        if (w)
            w->complete();
    if (m_viewWaiter)
        std::exchange(m_viewWaiter, nullptr)->complete();
}

}  // namespace vexo
