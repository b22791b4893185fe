// The tests' own wait for a task: one it gave up on may end later, and must not write into the
// stack frame the wait has left (under load a wait can run out while the task is still going).
#include "core/worker.h"
#include "support/test_support.h"

#include <QTest>
#include <QThread>

using namespace vexo;

namespace {

// Gives up on a task that ends 150 ms later.
__attribute__((noinline)) bool giveUpOnALateTask() {
    return !test::await(runWorker([] {
                            QThread::msleep(150);
                            return 7;
                        }),
                        10)
                .has_value();
}

__attribute__((noinline)) bool giveUpOnALateVoidTask() {
    return !test::await(runWorker([] { QThread::msleep(150); }), 10);
}

// Fills the stack where the given-up wait lived, lets the late task end, and checks the fill.
__attribute__((noinline)) bool stackStaysAsFilled() {
    volatile unsigned char area[16384];
    for (auto &b : area)
        b = 0xA5;
    test::settle(400);
    for (auto b : area)
        if (b != 0xA5)
            return false;
    return true;
}

}  // namespace

class TestTaskAwait : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aTaskGivenUpOnEndsWithoutTouchingTheStack() {
        QVERIFY(giveUpOnALateTask());
        QVERIFY(stackStaysAsFilled());
        QVERIFY(giveUpOnALateVoidTask());
        QVERIFY(stackStaysAsFilled());
    }

    void aTaskThatEndsInTimeGivesItsValue() {
        QCOMPARE(test::await(runWorker([] { return 7; })), std::optional<int>(7));
        QVERIFY(test::await(runWorker([] {})));
    }
};

QTEST_GUILESS_MAIN(TestTaskAwait)
#include "tst_task_await.moc"
