// Watches this thread's event loop while alive: a timer ticks every `intervalMs`, and the
// longest time between two ticks (or since the last one) says how long the loop was held.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

namespace vexo::test {

class LoopWatch {
public:
    explicit LoopWatch(int intervalMs = 10) {
        m_since.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = qMax(m_longest, m_since.restart());
            ++m_ticks;
        });
        m_timer.start(intervalMs);
    }
    int ticks() const { return m_ticks; }
    qint64 longestGapMs() const { return qMax(m_longest, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

}  // namespace vexo::test
