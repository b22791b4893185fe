#include "core/clock.h"
#include "support/test_support.h"

#include <QtTest>

using namespace vexo;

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

    void realDelayWaits() {
        QElapsedTimer t;
        t.start();
        QVERIFY(test::await(Clock::delay(30)));
        QVERIFY(t.elapsed() >= 25);
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
