/*
 * Holds one of three states: nothing set, a countdown (m_deadline and m_minutes) or end of title
 * (m_endOfTitle). Setting one mode clears the other. In a countdown m_shot ends it through fire(),
 * while m_ticker emits changed() each second; in end-of-title mode no timer runs and titleEnded()
 * leads to fire().
 */
#include "player/sleep_timer.h"

#include "core/clock.h"

#include <algorithm>

namespace vexo {

SleepTimer::SleepTimer(QObject *parent) : QObject(parent), m_shot(Clock::timer()), m_ticker(Clock::timer()) {}

SleepTimer::~SleepTimer() = default;

SleepTimer *SleepTimer::instance()
{
    static SleepTimer *timer = new SleepTimer;
    return timer;
}

std::optional<qint64> SleepTimer::remaining() const
{
    if (!m_deadline)
        return std::nullopt;
    // The deadline can pass shortly before m_shot gets its turn, hence the floor at zero.
    return std::max<qint64>(0, *m_deadline - Clock::nowMs());
}

void SleepTimer::stopTimers()
{
    m_shot->stop();
    m_ticker->stop();
}

void SleepTimer::tick()
{
    // Armed again before the signal, so that a listener calling cancel() from changed() really
    // stops it.
    m_ticker->start(1000, [this] { tick(); });
    Q_EMIT changed();
}

void SleepTimer::start(qint64 durationMs)
{
    stopTimers();
    // Timers made before a test installed its clock belong to the old one.
    m_shot = Clock::timer();
    m_ticker = Clock::timer();
    m_endOfTitle = false;
    // Whole minutes, rounded down: 90000 ms gives 1.
    m_minutes = int(durationMs / 60000);
    m_deadline = Clock::nowMs() + durationMs;
    m_shot->start(durationMs, [this] { fire(); });
    m_ticker->start(1000, [this] { tick(); });
    Q_EMIT changed();
}

void SleepTimer::startEndOfTitle()
{
    stopTimers();
    m_deadline.reset();
    m_minutes.reset();
    m_endOfTitle = true;
    Q_EMIT changed();
}

void SleepTimer::cancel()
{
    if (!m_deadline && !m_endOfTitle)
        return;
    stopTimers();
    m_deadline.reset();
    m_minutes.reset();
    m_endOfTitle = false;
    Q_EMIT changed();
}

void SleepTimer::fire()
{
    // Read before the state is cleared; the listeners of fired() then already find the timer not
    // running.
    const bool active = running();
    stopTimers();
    m_deadline.reset();
    m_minutes.reset();
    m_endOfTitle = false;
    // The players stop before anyone redraws the countdown.
    if (active)
        Q_EMIT fired();
    Q_EMIT changed();
}

bool SleepTimer::titleEnded()
{
    if (!m_endOfTitle)
        return false;
    fire();
    return true;
}

}  // namespace vexo
