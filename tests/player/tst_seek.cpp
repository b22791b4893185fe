// Seeking on the manual clock: the engine seek's command forms and its wait on "seeking" (fake
// engine), the latest-wins queue with its fast spacing and watchdog, and skip chaining.
#include "player/fake_engine.h"
#include "player/race.h"
#include "player/seek.h"
#include "player_test_util.h"

#include <QtTest>

using namespace vexo;
using test::pump;
using test::spin;
using test::start;

namespace {

// A seek action the test finishes by hand.
struct ScriptedPerform {
    // One seek as the coordinator started it: what it asked for, when on the manual clock, and the
    // race that ends it.
    struct Call {
        qint64 target;
        SeekMode mode;
        qint64 at;
        std::shared_ptr<Race> done;
    };
    // In the order the seeks were started; finish() and the checks use the same index.
    std::vector<Call> calls;
    // The returned function keeps a pointer to this object, so the object has to outlive the
    // coordinator. The tests declare it first for that reason.
    SeekCoordinator::Perform fn() {
        return [this](qint64 target, SeekMode mode) {
            auto done = Race::makeShared();
            calls.push_back({target, mode, Clock::monotonicMs(), done});
            // The race is passed as an argument and not captured: a coroutine copies its
            // parameters into its own frame, while the captures would die with this temporary
            // lambda as soon as the call returns.
            return [](std::shared_ptr<Race> d) -> QCoro::Task<> { co_await Race::wait(d); }(done);
        };
    }
    // Lets the seek's task finish. It may be called late, after the coordinator has given up on
    // that seek, and two tests do so.
    void finish(size_t i) { calls.at(i).done->settle(0); }
    QList<qint64> targets() const {
        QList<qint64> out;
        for (const Call &c : calls)
            out << c.target;
        return out;
    }
};

}  // namespace

// Each test that depends on time holds its own ManualClockScope, so time moves only when the test
// pumps it and the limits can be checked to within a few milliseconds.
class TestSeek : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- mpvSeek on a scripted engine

    void engineSeekForms_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("timePos");  // empty: unreadable
        QTest::addColumn<qint64>("target");
        QTest::addColumn<QStringList>("refusedCommands");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("exact") << int(SeekMode::exact) << "10" << qint64(75500) << QStringList() << QStringList{"seek 75.500 absolute"};
        // The relative form sends the distance from the current position: 75.5 - 10.25 = 65.25 s.
        QTest::newRow("fast ahead") << int(SeekMode::fastAhead) << "10.25" << qint64(75500) << QStringList()
                                    << QStringList{"seek 65.250 relative+keyframes"};
        // Without a position there is no distance to send, so the absolute form is used, still to
        // a keyframe.
        QTest::newRow("fast, position unknown") << int(SeekMode::fastAhead) << "" << qint64(75500) << QStringList()
                                                << QStringList{"seek 75.500 absolute+keyframes"};
        // 75.5 - 75.47 = 0.03 s is too little to be worth a command, so nothing is sent.
        QTest::newRow("fast, 0.03 s ahead") << int(SeekMode::fastAhead) << "75.47" << qint64(75500) << QStringList()
                                            << QStringList();
        // The fast mode only goes ahead. From 80 s the target lies behind, so nothing is sent.
        QTest::newRow("fast, behind") << int(SeekMode::fastAhead) << "80" << qint64(75500) << QStringList() << QStringList();
        // The forms are tried in turn: relative to a keyframe, absolute to a keyframe, then plain
        // absolute as in the last row.
        QTest::newRow("fast, relative refused") << int(SeekMode::fastAhead) << "10" << qint64(75500)
                                                << QStringList{"relative+keyframes"}
                                                << QStringList{"seek 75.500 absolute+keyframes"};
        QTest::newRow("fast, both keyframe forms refused")
            << int(SeekMode::fastAhead) << "10" << qint64(75500) << QStringList{"relative+keyframes", "absolute+keyframes"}
            << QStringList{"seek 75.500 absolute"};
    }
    void engineSeekForms() {
        QFETCH(int, mode);
        QFETCH(QString, timePos);
        QFETCH(qint64, target);
        QFETCH(QStringList, refusedCommands);
        QFETCH(QStringList, sent);
        ManualClockScope clock;
        // Only holds the properties that are copied into the refusing engine below; no command
        // goes to it.
        FakeEngine engine{EngineConfig{}};
        if (!timePos.isEmpty())
            engine.properties.insert("time-pos", timePos);
        // A refused command is answered false; the fake records only what it accepted.
        class Refusing : public FakeEngine {
        public:
            using FakeEngine::FakeEngine;
            QStringList refusedForms;
            QCoro::Task<bool> command(QStringList args) override {
                // A form has to equal a whole argument, so refusing "absolute+keyframes" still
                // lets plain "absolute" through.
                for (const QString &form : refusedForms)
                    if (args.contains(form))
                        co_return false;
                co_return co_await FakeEngine::command(args);
            }
        };
        Refusing refusing{EngineConfig{}};
        refusing.properties = engine.properties;
        refusing.refusedForms = refusedCommands;
        auto seek = start(mpvSeek(&refusing, target, SeekMode(mode)));
        spin();
        QCOMPARE(refusing.commands, sent);
        if (sent.isEmpty()) {
            QVERIFY(seek->done);  // nothing to wait for
            return;
        }
        // The command is out, but the seek is not over until the engine has reported on "seeking".
        QVERIFY(!seek->done);
        refusing.report("seeking", "yes");
        refusing.report("seeking", "no");
        spin();
        QVERIFY(seek->done);
    }

    // The wait ends on the engine's "no" after the command went out, or on the bound.
    void engineSeekWait() {
        ManualClockScope clock;
        FakeEngine engine{EngineConfig{}};
        auto first = start(mpvSeek(&engine, 5000, SeekMode::exact));
        spin();
        QVERIFY(engine.observed.contains("seeking"));
        // 2490 ms is just inside the limit of 2500 ms, and the next 20 ms go past it. The engine
        // reports nothing here, so only the limit can end the wait.
        pump(clock.clock, 2490);
        QVERIFY(!first->done);
        pump(clock.clock, 20);
        QVERIFY(first->done);  // exact: 2.5 s at most

        auto fast = start(mpvSeek(&engine, 9000, SeekMode::fastAhead));
        // The same check around 1000 ms: still waiting after 990, done by 1010.
        pump(clock.clock, 990);
        QVERIFY(!fast->done);
        pump(clock.clock, 20);
        QVERIFY(fast->done);  // fast: 1 s

        // A later seek on the same player ends the earlier one's wait.
        auto a = start(mpvSeek(&engine, 1000, SeekMode::exact));
        // Lets the first seek send its command and begin its wait before the second one starts.
        spin();
        auto b = start(mpvSeek(&engine, 2000, SeekMode::exact));
        spin();
        QVERIFY(a->done && !b->done);
        engine.report("seeking", "no");
        spin();
        QVERIFY(b->done);

        // An engine that cannot report "seeking" costs no wait at all.
        FakeEngine blind{EngineConfig{}};
        // Makes the engine refuse to observe "seeking". The command is still sent, but there is no
        // report to wait for.
        blind.refused.insert("seeking");
        auto c = start(mpvSeek(&blind, 1000, SeekMode::exact));
        spin();
        QVERIFY(c->done);
        QCOMPARE(blind.commands, QStringList{"seek 1.000 absolute"});

        // Another backend: its own seek, no wait.
        FakeEngine other{EngineConfig{}};
        // With native off, the fast mode makes no difference: the engine gets a plain absolute
        // seek.
        other.native = false;
        auto d = start(mpvSeek(&other, 1500, SeekMode::fastAhead));
        spin();
        QVERIFY(d->done);
        QCOMPARE(other.commands, QStringList{"seek 1.500 absolute"});
    }

    // ---- the queue

    void coordinatorLatestWins() {
        ManualClockScope clock;
        ScriptedPerform perform;
        SeekCoordinator seeks(perform.fn());
        auto first = start(seeks.seek(10000));
        auto second = start(seeks.seek(20000));
        spin();
        // Only the first seek has reached the action. The second waits in the queue, which has
        // room for one target.
        QCOMPARE(perform.targets(), QList<qint64>{10000});
        QCOMPARE(seeks.runningTarget(), std::optional<qint64>(10000));
        QCOMPARE(seeks.queuedTarget(), std::optional<qint64>(20000));
        auto third = start(seeks.seek(30000));
        spin();
        QVERIFY(second->done && !first->done && !third->done);  // replaced, never performed
        // Ending the running seek frees the way for the queued one, so 30000 becomes call 1 and
        // 20000 never shows up among the targets.
        perform.finish(0);
        spin();
        QVERIFY(first->done);
        QCOMPARE(perform.targets(), (QList<qint64>{10000, 30000}));
        QVERIFY(!seeks.queuedTarget());
        perform.finish(1);
        spin();
        QVERIFY(third->done && !seeks.isRunning());
    }

    void coordinatorWatchdogAndErrors() {
        ManualClockScope clock;
        ScriptedPerform perform;
        SeekCoordinator seeks(perform.fn());
        auto stuck = start(seeks.seek(1000));
        auto next = start(seeks.seek(2000));
        // Both seeks were asked for at the start, but the second stays queued as long as the first
        // neither ends nor reaches the limit of 5000 ms; 4990 ms is still short of it.
        pump(clock.clock, 4990);
        QCOMPARE(perform.calls.size(), size_t(1));
        pump(clock.clock, 20);
        QVERIFY(stuck->done);
        QCOMPARE(perform.targets(), (QList<qint64>{1000, 2000}));  // 5 s later the next one runs
        perform.finish(0);  // the late answer of the abandoned seek changes nothing
        spin();
        // The seek now running is the one to 2000. The late end of call 0 must not be taken for
        // its end, or the next seek could start too early.
        QVERIFY(seeks.isRunning() && !next->done);
        perform.finish(1);
        spin();
        QVERIFY(next->done);

        // A seek action that throws at once counts as done.
        SeekCoordinator throwing([](qint64, SeekMode) -> QCoro::Task<> {
            throw std::runtime_error("no player");
            // Never reached, but it makes the lambda a coroutine. The exception is then kept in
            // the task and comes out when the task is awaited, not from the call itself.
            co_return;
        });
        auto failed = start(throwing.seek(5));
        spin();
        QVERIFY(failed->done && !throwing.isRunning());
    }

    void coordinatorFastSpacing() {
        ManualClockScope clock;
        ScriptedPerform perform;
        SeekCoordinator seeks(perform.fn());
        // Taken before the first seek starts, so the spacing can be measured from that start and
        // not from its end.
        const qint64 t0 = Clock::monotonicMs();
        start(seeks.seek(1000, SeekMode::fastAhead));
        spin();
        perform.finish(0);
        pump(clock.clock, 100);
        start(seeks.seek(2000, SeekMode::fastAhead));
        // 100 + 250 = 350 ms after the first start, so the second fast seek is still held back
        // although nothing is running. The next 60 ms pass the 400 ms mark.
        pump(clock.clock, 250);
        QCOMPARE(perform.calls.size(), size_t(1));
        pump(clock.clock, 60);
        QCOMPARE(perform.calls.size(), size_t(2));
        QCOMPARE(perform.calls[1].at - t0, 400);  // 400 ms after the first started
        // Exact seeks are never spaced.
        perform.finish(1);
        spin();
        start(seeks.seek(3000));
        spin();
        QCOMPARE(perform.calls.size(), size_t(3));
    }

    void coordinatorCancelAndDispose() {
        ManualClockScope clock;
        ScriptedPerform perform;
        SeekCoordinator seeks(perform.fn());
        auto a = start(seeks.seek(1000));
        auto b = start(seeks.seek(2000));
        spin();
        // Ends the waits of both the running and the queued seek at once, although the action
        // itself has not finished.
        seeks.cancel();
        spin();
        QVERIFY(a->done && b->done && !seeks.isRunning() && !seeks.queuedTarget());
        perform.finish(0);  // late
        spin();
        QVERIFY(!seeks.isRunning());
        // From here on a seek is done at once without reaching the action. The count of 1 below
        // also shows that the queued seek to 2000 was dropped by the cancel.
        seeks.dispose();
        auto after = start(seeks.seek(3000));
        spin();
        QVERIFY(after->done);
        QCOMPARE(perform.calls.size(), size_t(1));
    }

    // ---- skip chains

    void accumulator_data() {
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<QList<int>>("gapsMs");     // before each press (the first: 0)
        QTest::addColumn<QList<qint64>>("positions");  // the player's position at each press
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QList<qint64>>("targets");
        QTest::addColumn<QList<int>>("totals");
        // The position stays at 60000 for every press, as if the player had not moved yet. Targets
        // beyond one step therefore show that a press builds on the last target.
        const QList<qint64> at60{60000, 60000, 60000, 60000, 60000};
        // The presses go 70000, 80000, 90000, and a gap of 900 ms still chains. The reversal goes
        // on from 90000 to 80000, but its total starts again at -10. After 1000 ms the chain is
        // broken, so the last press counts from 60000 again.
        QTest::newRow("three chained, then a reversal, then a pause")
            << QList<int>{10, 10, 10, -10, 10} << QList<int>{0, 400, 900, 500, 1000} << at60 << qint64(600000)
            << QList<qint64>{70000, 80000, 90000, 80000, 70000} << QList<int>{10, 20, 30, -10, 10};
        QTest::newRow("skip forward 5 three times, then back")
            << QList<int>{5, 5, 5, -5} << QList<int>{0, 200, 200, 300} << at60 << qint64(600000)
            << QList<qint64>{65000, 70000, 75000, 70000} << QList<int>{5, 10, 15, -5};
        // One millisecond more than the 900 that still chains above: the second press starts from
        // the position, 61000 + 5000 = 66000.
        QTest::newRow("apart: each from the position")
            << QList<int>{5, 5} << QList<int>{0, 901} << QList<qint64>{60000, 61000} << qint64(600000)
            << QList<qint64>{65000, 66000} << QList<int>{5, 5};
        // 595000 + 10000 is cut to the duration, while the total still shows the full 10.
        QTest::newRow("past the end") << QList<int>{10} << QList<int>{0} << QList<qint64>{595000} << qint64(600000)
                                      << QList<qint64>{600000} << QList<int>{10};
        QTest::newRow("before the start") << QList<int>{-5} << QList<int>{0} << QList<qint64>{3000} << qint64(600000)
                                          << QList<qint64>{0} << QList<int>{-5};
        // A duration of 0 means unknown, so there is no upper limit. The second press goes back
        // from the chained 80000, and 80000 - 90000 is cut to 0.
        QTest::newRow("unknown duration") << QList<int>{30, -90} << QList<int>{0, 100} << QList<qint64>{50000, 50000}
                                          << qint64(0) << QList<qint64>{80000, 0} << QList<int>{30, -90};
    }
    void accumulator() {
        QFETCH(QList<int>, deltas);
        QFETCH(QList<int>, gapsMs);
        QFETCH(QList<qint64>, positions);
        QFETCH(qint64, duration);
        QFETCH(QList<qint64>, targets);
        QFETCH(QList<int>, totals);
        SeekAccumulator skips;
        // Only the gaps between presses matter, so any start value would do.
        qint64 now = 1000000;
        QList<qint64> gotTargets;
        QList<int> gotTotals;
        for (int i = 0; i < deltas.size(); ++i) {
            now += gapsMs[i];
            gotTargets << skips.add(deltas[i], positions[i], duration, now);
            gotTotals << skips.total();
        }
        QCOMPARE(gotTargets, targets);
        QCOMPARE(gotTotals, totals);
        skips.reset();
        QCOMPARE(skips.total(), 0);
        // Only 1 ms after the last press, so without the reset it would chain. Instead it counts
        // from the position: 1000 + 5000 = 6000.
        QCOMPARE(skips.add(5, 1000, duration, now + 1), qint64(6000));  // a reset breaks the chain
    }
};

QTEST_GUILESS_MAIN(TestSeek)
#include "tst_seek.moc"
