// All time of the app goes through here, so tests can install a manual clock and advance it.
#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <functional>
#include <memory>
#include <vector>

namespace vexo {

// A one-shot timer. Restarting it replaces the pending shot.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    virtual void start(qint64 ms, std::function<void()> onTimeout) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class ClockBackend {
public:
    virtual ~ClockBackend() = default;
    virtual qint64 nowMs() const = 0;  // milliseconds since the Unix epoch
    // Milliseconds of a clock that a step of the wall clock does not move (since boot).
    virtual qint64 monotonicMs() const { return nowMs(); }
    virtual std::unique_ptr<ClockTimer> makeTimer() = 0;
};

class Clock {
public:
    static qint64 nowMs();
    // For durations: unlike nowMs it neither jumps nor runs back when the wall clock is set.
    static qint64 monotonicMs();
    static QDateTime now();  // local time
    static std::unique_ptr<ClockTimer> timer();
    // Resumes after `ms` milliseconds of this clock.
    static QCoro::Task<> delay(qint64 ms);

    // Tests install their own backend; nullptr restores the real clock.
    static void install(ClockBackend *backend);
    static ClockBackend *backend();
};

// A clock that only moves when told to. Timers fire in order of their due time, each on the
// thread that started it (advance waits for a shot on another thread before it goes on), so a
// coroutine waiting on a worker thread resumes there; timers may be started and stopped from any
// thread, and may outlive the clock (they then never fire).
class ManualClock : public ClockBackend {
public:
    explicit ManualClock(qint64 startMs = 1767225600000);  // 2026-01-01T00:00:00Z
    ~ManualClock() override;

    qint64 nowMs() const override;
    qint64 monotonicMs() const override;
    std::unique_ptr<ClockTimer> makeTimer() override;

    // Moves time forward by `ms`, firing every timer that falls due on the way.
    void advance(qint64 ms);
    // Sets the wall clock (a step): the monotonic clock does not move.
    void setNow(qint64 ms);
    int activeTimers() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

// Installs a manual clock for the life of the guard.
class ManualClockScope {
public:
    explicit ManualClockScope(qint64 startMs = 1767225600000) : clock(startMs) { Clock::install(&clock); }
    ~ManualClockScope() { Clock::install(nullptr); }
    ManualClock clock;
};

}  // namespace vexo
