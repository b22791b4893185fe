#include "core/clock.h"
#include "features/media/wakeup.h"
#include "support/test_support.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <optional>
#include <thread>

using namespace vexo;

namespace {

// A thread with an event loop where a coroutine is started and later dropped.
class WaiterThread {
public:
    WaiterThread() {
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }
    ~WaiterThread() {
        run([this] { m_task.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    template <typename F>
    void run(F fn) {
        QMetaObject::invokeMethod(&m_context, std::move(fn), Qt::BlockingQueuedConnection);
    }
    template <typename F>
    void start(F &body) {
        run([this, &body] { m_task.emplace(body()); });
    }
    QThread *thread() { return &m_thread; }

private:
    QThread m_thread;
    QObject m_context;
    std::optional<QCoro::Task<>> m_task;
};

}  // namespace

class TestClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void manualTimersFireInDueOrder() {
        ManualClockScope scope;
        QStringList fired;
        auto a = Clock::timer();
        auto b = Clock::timer();
        auto c = Clock::timer();
        a->start(300, [&] { fired << "a"; });
        b->start(100, [&] { fired << "b"; });
        c->start(100, [&] { fired << "c"; });
        scope.clock.advance(99);
        QVERIFY(fired.isEmpty());
        scope.clock.advance(1);
        QCOMPARE(fired, (QStringList{"b", "c"}));
        b->start(50, [&] { fired << "b2"; });  // restart replaces nothing that already fired
        scope.clock.advance(500);
        QCOMPARE(fired, (QStringList{"b", "c", "b2", "a"}));
        QCOMPARE(scope.clock.activeTimers(), 0);
    }

    void restartMovesTheShot() {
        ManualClockScope scope;
        int count = 0;
        auto t = Clock::timer();
        t->start(100, [&] { ++count; });
        scope.clock.advance(60);
        t->start(100, [&] { ++count; });
        scope.clock.advance(60);
        QCOMPARE(count, 0);
        scope.clock.advance(40);
        QCOMPARE(count, 1);
        QVERIFY(!t->isActive());
    }

    void destroyedTimerNeverFires() {
        ManualClockScope scope;
        int count = 0;
        {
            auto t = Clock::timer();
            t->start(10, [&] { ++count; });
        }
        scope.clock.advance(100);
        QCOMPARE(count, 0);
    }

    void delayResumesWhenTheClockReachesIt() {
        ManualClockScope scope;
        bool done = false;
        // The lambda outlives its coroutine: a coroutine reads its captures through the lambda,
        // and a temporary lambda is gone at its first suspension.
        auto body = [&]() -> QCoro::Task<> {
            co_await Clock::delay(5000);
            done = true;
        };
        auto task = body();
        scope.clock.advance(4999);
        QVERIFY(!done);
        scope.clock.advance(1);
        QVERIFY(done);
        QCOMPARE(Clock::nowMs(), qint64(1767225600000 + 5000));
    }

    // The clock advanced on the test's thread; the waiter lives on a worker and must go on
    // there, and the advance returns only once it has.
    void delayOnAWorkerResumesOnTheWorker() {
        ManualClockScope scope;
        WaiterThread worker;
        std::atomic<QThread *> resumedOn{nullptr};
        auto body = [&]() -> QCoro::Task<> {
            co_await Clock::delay(1000);
            resumedOn = QThread::currentThread();
        };
        worker.start(body);
        scope.clock.advance(999);
        QVERIFY(!resumedOn);
        scope.clock.advance(1);
        QCOMPARE(resumedOn.load(), worker.thread());
    }

    void timerStoppedOnItsThreadAfterItFellDueDoesNotFire() {
        // A shot handed to the worker is called off when the worker stops the timer first.
        ManualClockScope scope;
        WaiterThread worker;
        std::unique_ptr<ClockTimer> timer;
        std::atomic<int> fired{0};
        worker.run([&] {
            timer = Clock::timer();
            timer->start(10, [&] { ++fired; });
        });
        // The worker is busy while the shot falls due: it stops the timer before its loop runs
        // the shot.
        std::atomic<bool> release{false};
        QMetaObject::invokeMethod(worker.thread()->eventDispatcher(), [&] {
            while (!release)
                QThread::msleep(1);
            timer->stop();
        });
        std::thread advancer([&] { scope.clock.advance(10); });
        QThread::msleep(50);
        release = true;
        advancer.join();
        worker.run([&] { timer.reset(); });
        QCOMPARE(fired.load(), 0);
    }

    // A Wakeup on a worker, woken from the test's thread or timed out by a clock advanced there.
    void wakeupResumesOnTheWaitersThread_data() {
        QTest::addColumn<bool>("byTimeout");
        QTest::newRow("woken from another thread") << false;
        QTest::newRow("time limit on the clock") << true;
    }
    void wakeupResumesOnTheWaitersThread() {
        QFETCH(bool, byTimeout);
        ManualClockScope scope;
        WaiterThread worker;
        std::optional<Wakeup> wake;
        std::atomic<bool> waiting{false};
        std::atomic<int> answer{-1};
        std::atomic<QThread *> resumedOn{nullptr};
        auto body = [&]() -> QCoro::Task<> {
            wake.emplace();
            waiting = true;
            const bool woken = co_await wake->wait(5000);
            answer = woken ? 1 : 0;
            resumedOn = QThread::currentThread();
        };
        worker.start(body);
        QVERIFY(waiting);
        if (byTimeout) {
            scope.clock.advance(5000);
        } else {
            wake->wake();
        }
        QVERIFY(test::waitFor([&] { return resumedOn.load() != nullptr; }, 5000));
        QCOMPARE(resumedOn.load(), worker.thread());
        QCOMPARE(answer.load(), byTimeout ? 0 : 1);
        // A woken wait leaves no stale shot behind for the next wait.
        if (!byTimeout)
            QTRY_COMPARE(scope.clock.activeTimers(), 0);
        worker.run([&] { wake.reset(); });
    }

    void realDelayWaits() {
        QElapsedTimer t;
        t.start();
        QVERIFY(test::await(Clock::delay(30)));
        QVERIFY(t.elapsed() >= 25);
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
