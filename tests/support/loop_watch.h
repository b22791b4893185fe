// Watches this thread's event loop while alive: a timer ticks every `intervalMs`, and the
// longest stretch between two ticks (or since the last one) says how long the loop was held.
// The stretch is counted in this thread's CPU time: a loaded machine that leaves the thread
// waiting for a core does not hold the loop, work running on the thread does.
#pragma once

#include <QTimer>

#include <time.h>

namespace vexo::test {

class LoopWatch {
public:
    explicit LoopWatch(int intervalMs = 10) {
        m_last = m_start = threadCpuMs();
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = threadCpuMs();
            m_longest = qMax(m_longest, now - m_last);
            m_last = now;
            ++m_ticks;
        });
        m_timer.start(intervalMs);
    }
    int ticks() const { return m_ticks; }
    // The watched thread's CPU time since the watch began (read on that thread).
    qint64 busyMs() const { return threadCpuMs() - m_start; }
    // Only meaningful when read on the watched thread.
    qint64 longestGapMs() const { return qMax(m_longest, threadCpuMs() - m_last); }

private:
    static qint64 threadCpuMs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }

    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_start = 0;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

}  // namespace vexo::test
