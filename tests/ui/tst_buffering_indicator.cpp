// The delayed buffering spinner on the manual clock.
#include "player/fake_engine.h"
#include "../player/player_test_util.h"
#include "ui/player/buffering_indicator.h"

#include <QtTest>

using namespace vexo;
using test::pump;

// Drives the buffering indicator with a fake engine and a hand-moved clock, so the 400 ms
// threshold is checked to the millisecond without real waiting. Each test builds its own Fixture,
// attaches an engine with setPlayer, toggles buffering and advances the clock before it reads
// shown() and active(). The two agree while a player drives the model, but forcing it raises
// active() alone.
class TestBufferingIndicator : public QObject {
    Q_OBJECT

    struct Fixture {
        // Members are built in this order, so both scopes are in place before createEngine runs;
        // the unchecked cast in fake() relies on that.
        ManualClockScope scope;
        FakeEngineScope fakes;
        std::shared_ptr<EnginePlayer> engine = createEngine(EngineConfig{});
        FakeEngine *fake() { return static_cast<FakeEngine *>(engine.get()); }
        BufferingIndicatorModel indicator;
        ManualClock &clock() { return scope.clock; }
        void buffer(bool on) { fake()->setPlayback(!on, on, fake()->position()); }
    };

private Q_SLOTS:
    void showsOnlyAfterTheDelay_data() {
        QTest::addColumn<qint64>("lasts");
        QTest::addColumn<bool>("shown");
        QTest::newRow("399 ms") << qint64(399) << false;
        QTest::newRow("400 ms") << qint64(400) << true;
        QTest::newRow("401 ms") << qint64(401) << true;
    }
    void showsOnlyAfterTheDelay() {
        QFETCH(qint64, lasts);
        QFETCH(bool, shown);
        Fixture f;
        f.indicator.setPlayer(f.engine.get());
        f.buffer(true);
        f.clock().advance(lasts);
        QCOMPARE(f.indicator.shown(), shown);
        QCOMPARE(f.indicator.active(), shown);
        f.buffer(false);
        QVERIFY(!f.indicator.shown());  // gone as soon as buffering ends
        f.clock().advance(1000);
        QVERIFY(!f.indicator.shown());
    }

    void aNewStartRestartsTheDelay() {
        Fixture f;
        f.indicator.setPlayer(f.engine.get());
        f.buffer(true);
        f.clock().advance(300);
        f.buffer(false);
        f.clock().advance(50);
        // This start comes 350 ms after the first one. A delay left over from the first start
        // would show the spinner 50 ms from here, well inside the 399 ms checked next.
        f.buffer(true);
        f.clock().advance(399);
        QVERIFY(!f.indicator.shown());
        f.clock().advance(1);
        QVERIFY(f.indicator.shown());
    }

    void aForcedIndicatorShowsAtOnceWithoutAPlayer() {
        Fixture f;
        f.indicator.setForce(true);
        QVERIFY(f.indicator.active());
        QVERIFY(!f.indicator.shown());
        f.clock().advance(5000);
        QVERIFY(f.indicator.active());
        f.indicator.setForce(false);
        QVERIFY(!f.indicator.active());
    }

    void aPlayerAlreadyBufferingShowsAfterTheDelay() {
        Fixture f;
        f.buffer(true);
        // Buffering began before the player was attached, so setPlayer has to take up the engine's
        // current state and not wait for a change.
        f.indicator.setPlayer(f.engine.get());
        f.clock().advance(399);
        QVERIFY(!f.indicator.shown());
        f.clock().advance(2);
        QVERIFY(f.indicator.shown());
    }

    void aNewPlayerStartsAfresh() {
        Fixture f;
        f.indicator.setPlayer(f.engine.get());
        f.buffer(true);
        f.clock().advance(500);
        QVERIFY(f.indicator.shown());
        auto other = createEngine(EngineConfig{});
        f.indicator.setPlayer(other.get());
        QVERIFY(!f.indicator.shown());
        // The old engine no longer drives it.
        f.buffer(false);
        // Off and on again gives the old engine a fresh start, which would show the spinner after
        // 400 ms if it were still connected.
        f.buffer(true);
        f.clock().advance(1000);
        QVERIFY(!f.indicator.shown());
    }
};

QTEST_GUILESS_MAIN(TestBufferingIndicator)
#include "tst_buffering_indicator.moc"
