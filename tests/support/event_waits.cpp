// The waits of test_support.h, in a file of their own so the benchmarks can take them too.
#include "support/test_support.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimer>

namespace vexo::test {

// A processEvents with a time limit returns at once when nothing is queued, so a loop of those
// keeps a core busy for as long as the test waits. This one sleeps in the dispatcher until an
// event comes, then runs what is queued in one go (up to 10 ms) before it looks at `done` again,
// as a condition may be costly. A short tick wakes it for what no event of this thread reports
// (other threads, processes, files).
bool runEventsUntil(const std::function<bool()> &done, QDeadlineTimer deadline) {
    if (done())
        return true;
    if (!QAbstractEventDispatcher::instance()) {
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(5);
        }
        return true;
    }
    QTimer tick;
    tick.setInterval(5);
    tick.start();
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    QTimer end;  // wakes the wait when the time is up, not at the next tick
    end.setTimerType(Qt::PreciseTimer);
    end.setSingleShot(true);
    if (QAbstractEventDispatcher::instance())
        end.start(ms);
    runEventsUntil([&] { return t.elapsed() >= ms; }, QDeadlineTimer::Forever);
}

}  // namespace vexo::test
