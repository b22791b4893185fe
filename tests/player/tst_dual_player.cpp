/*
 * Exercises DualPlayer against fake engines on a manually driven clock, covering opening,
 * preparing, parallel and sequential switching, fallback and teardown. A test builds a Fixture,
 * hands an asynchronous call to start, and pumps the clock so that the call can progress. It can
 * then script the fake engine with a first frame, playback, an error or an end, and pump again
 * before reading done, value or error from the handle. DualPlayer::sequentialOnly and
 * PlayerSlot::headersFor are static and outlive a player, so they are put back between tests. A
 * test that needs sequential mode from the start sets the flag before it builds its Fixture.
 */
#include "player/dual_player.h"
#include "player/fake_engine.h"
#include "player_test_util.h"
#include "support/test_support.h"

#include <QtTest>

using namespace vexo;
using test::pump;
using test::start;

namespace {

// An ended engine may be deleted, which clears the QPointer, or disposed but not yet deleted. Both
// count as gone, so tests need not know when the object itself is destroyed.
bool gone(const QPointer<FakeEngine> &e) { return !e || e->isDisposed(); }

// The order of the first members matters. The clock and the fake engine scope exist before the
// player is built and, since members are destroyed in reverse order, they outlive it.
struct Fixture {
    ManualClockScope scope;
    FakeEngineScope fakes;
    std::unique_ptr<DualPlayer> dp;
    explicit Fixture(bool live = true) : dp(std::make_unique<DualPlayer>(live)) {}
    ManualClock &clock() { return scope.clock; }
    QPointer<FakeEngine> last() { return fakes.last(); }
    int created = 0;

    // Opens the first stream; returns its engine.
    QPointer<FakeEngine> openFirst(const QString &url = "http://p/1.ts") {
        auto op = start(dp->open(url));
        pump(clock(), 20);
        QPointer<FakeEngine> e = last();
        // The recognisable still lets the sequential tests tell that a freeze frame really came
        // from this first engine.
        if (e)
            e->screenshot = "STILL";
        // Null means the open had not finished within the 20 ms, so a caller can check the
        // returned pointer.
        return op->done ? e : nullptr;
    }
    // Makes an engine show its first frame and play on past the readiness threshold.
    void becomeReady(FakeEngine *e) {
        // Playback goes on from the engine's current position, and 300 ms of progress follows
        // after a pump. The whole helper takes 100 + 200 + 300 = 600 ms of clock time, which
        // parallelSwap relies on for its bounds.
        e->showFirstFrame();
        e->setPlayback(true, false, e->position());
        pump(clock(), 100);
        e->advance(300);
        pump(clock(), 200);
        pump(clock(), 300);  // the old slot goes 250 ms after a swap
    }
};

}  // namespace

// QtTest runs each private slot as a test, once per row where a matching _data slot exists. It
// calls init and cleanup around each of those runs.
class TestDualPlayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A successful fallback or a stall sets this flag for later switches too. Left set, it would
    // make the result of one test depend on which ran before it.
    void init() { DualPlayer::sequentialOnly = false; }
    void cleanup() {
        DualPlayer::sequentialOnly = false;
        PlayerSlot::headersFor = &PlayerSlot::noHeaders;
    }

    void openSetsVolumeThenOpensWithHeaders() {
        // The hook is static, so it applies to whatever slot opens next. cleanup restores
        // noHeaders even when a check in this test returns early.
        PlayerSlot::headersFor = [](const QString &) -> std::optional<HeaderMap> { return HeaderMap{{"X-Token", "t"}}; };
        Fixture f;
        // The volume is set while there is no engine yet, so the player has to remember it and
        // apply it to the one it makes.
        f.dp->setVolume(55);
        QPointer<FakeEngine> a = f.openFirst();
        QVERIFY(a);
        QCOMPARE(a->opened.size(), 1);
        QCOMPARE(a->opened[0].url, QString("http://p/1.ts"));
        QCOMPARE(a->opened[0].headers->value("X-Token"), QString("t"));
        QCOMPARE(a->volume(), 55.0);
        QCOMPARE(f.dp->active()->player.get(), a.data());
        // A second open replaces the slot and ends the old engine.
        auto op = start(f.dp->open("http://p/2.ts", 7000));
        pump(f.clock(), 20);
        QVERIFY(op->done);
        QVERIFY(gone(a));
        // The second argument of open reaches the engine as its start position in milliseconds.
        QCOMPARE(*f.last()->opened[0].startMs, 7000);
        QCOMPARE(FakeEngine::liveInstances(), 1);
    }

    // The engine is made before the address is known; the open hands it the address and
    // makes no other.
    void theFirstOpenUsesThePreparedEngine() {
        Fixture f;
        // With slow engine calls and no pump between the two prepare calls, the second comes while
        // the first is still under way.
        f.fakes.onCreate = [](FakeEngine *e) { e->callDelayMs = 30; };
        f.dp->prepare();
        f.dp->prepare();  // once is enough
        pump(f.clock(), 200);
        QCOMPARE(f.fakes.made, 1);
        QPointer<FakeEngine> a = f.last();
        QVERIFY(a->opened.isEmpty());  // nothing connects before the open
        QVERIFY(!a->propertySets.isEmpty());  // tuned meanwhile
        // The engine was already tuned when the volume changed, so the open must still bring the
        // new value to it. Without that, the engine would not report 40 below.
        f.dp->setVolume(40);
        auto op = start(f.dp->open("http://p/1.ts"));
        pump(f.clock(), 200);
        QVERIFY(op->done && !op->error);
        QCOMPARE(f.fakes.made, 1);
        QCOMPARE(f.dp->active()->player.get(), a.data());
        QCOMPARE(f.dp->active()->url, QString("http://p/1.ts"));
        QCOMPARE(a->opened.size(), 1);
        QCOMPARE(a->volume(), 40.0);
        // Later opens make engines of their own.
        auto again = start(f.dp->open("http://p/2.ts"));
        // The onCreate hook is still in place, so this second engine is slow as well and needs
        // more than the usual 20 ms.
        pump(f.clock(), 400);
        QVERIFY(again->done);
        QCOMPARE(f.fakes.made, 2);
        QVERIFY(gone(a));
    }

    // An open that comes while the engine is still being made waits for it; one that comes
    // with video turned off meanwhile gets it off; a failed start fails the open.
    void anOpenWaitsForThePreparedEngine_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("still tuning") << "tuning";
        QTest::newRow("video turned off meanwhile") << "video off";
        QTest::newRow("the engine cannot start") << "fails";
    }
    void anOpenWaitsForThePreparedEngine() {
        QFETCH(QString, how);
        Fixture f;
        // The hook runs for each engine made. Throwing from it stands for an engine that cannot be
        // created, while the delay keeps a normal engine in the making for a while.
        f.fakes.onCreate = [how](FakeEngine *e) {
            if (how == "fails")
                throw EngineError("The media engine could not be created");
            e->callDelayMs = 100;
        };
        f.dp->prepare();
        // 20 ms is well inside the first 100 ms engine call, so in the slow rows both the video
        // change and the open arrive before preparation is over.
        pump(f.clock(), 20);
        if (how == "video off")
            f.dp->setVideoEnabled(false);
        auto op = start(f.dp->open("http://p/1.ts"));
        pump(f.clock(), 2000);
        QVERIFY(op->done);
        if (how == "fails") {
            // The creation failure reaches the caller through the error of the open, and no
            // half-made slot is left active.
            QVERIFY(op->error);
            QVERIFY(!f.dp->active());
            return;
        }
        QVERIFY(!op->error);
        QCOMPARE(f.fakes.made, 1);
        QCOMPARE(f.last()->opened.size(), 1);
        // An engine whose preparation began with video on must still end up with "no" when video
        // was turned off before it was ready.
        QCOMPARE(f.last()->value("vid"), how == "video off" ? QString("no") : QString("auto"));
    }

    // A screen closed before its first open leaves no engine behind, made or in the making.
    void disposalEndsThePreparedEngine_data() {
        QTest::addColumn<qint64>("afterMs");
        // 20 ms falls inside the first 100 ms call, so the engine exists but is not set up. 2000
        // ms leaves ample time for setup to end.
        QTest::newRow("while it is made") << qint64(20);
        QTest::newRow("once it is made") << qint64(2000);
    }
    void disposalEndsThePreparedEngine() {
        QFETCH(qint64, afterMs);
        Fixture f;
        f.fakes.onCreate = [](FakeEngine *e) { e->callDelayMs = 100; };
        f.dp->prepare();
        pump(f.clock(), afterMs);
        f.dp->dispose();
        // Pumping on after the dispose lets a preparation that was under way run to its end. An
        // engine that it failed to give up would then show in the live count.
        pump(f.clock(), 2000);
        QCOMPARE(f.fakes.made, 1);
        QCOMPARE(FakeEngine::liveInstances(), 0);
    }

    void parallelSwap() {
        Fixture f;
        QPointer<FakeEngine> a = f.openFirst();
        int changes = 0;
        connect(f.dp.get(), &DualPlayer::changed, this, [&] {
            // The check runs at each notification, so it also sees states between the steps of a
            // swap. A failing QVERIFY returns from the lambda alone, but the failure is still
            // recorded for the test.
            ++changes;
            QVERIFY(f.dp->active());  // never without a picture in parallel mode
        });
        auto sw = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), 20);
        QPointer<FakeEngine> b = f.last();
        QVERIFY(b != a);
        QCOMPARE(f.dp->pending()->player.get(), b.data());
        QCOMPARE(f.dp->active()->player.get(), a.data());
        QVERIFY(f.dp->switching());
        // The incoming engine stays muted while the old one is heard. The swap then gives it the
        // player's volume, 100 here, as checked further down.
        QCOMPARE(b->volume(), 0.0);
        QCOMPARE(b->opened.size(), 1);
        f.becomeReady(b);
        QVERIFY(sw->done);
        QVERIFY(*sw->value);
        QCOMPARE(f.dp->active()->player.get(), b.data());
        QVERIFY(!f.dp->pending());
        QVERIFY(!f.dp->switching());
        QCOMPARE(b->volume(), 100.0);
        // becomeReady takes 600 ms, and the swap happens inside it. If it ends at time T, the swap
        // lies between T - 600 and T - 250, the later bound leaving time for the old slot to go.
        QVERIFY(*f.dp->lastParallelSwap() <= f.clock().nowMs() - 250);
        QVERIFY(*f.dp->lastParallelSwap() >= f.clock().nowMs() - 600);
        QVERIFY(gone(a));  // 250 ms after the swap
        QVERIFY(changes > 0);
        // A parallel swap that worked gives no reason to leave parallel mode.
        QVERIFY(!DualPlayer::sequentialOnly);
    }

    void switchToTheSameUrl() {
        Fixture f;
        QPointer<FakeEngine> a = f.openFirst();
        auto same = start(f.dp->switchTo("http://p/1.ts"));
        // No pump comes before this check, so a switch to the address already playing has to
        // answer true at once, without making an engine.
        QVERIFY(same->done && *same->value);
        QCOMPARE(f.fakes.made, (1));
        // The second argument allows the sequential fallback. The third forces a real switch
        // although the address is unchanged, so a second engine is made and swapped in.
        auto forced = start(f.dp->switchTo("http://p/1.ts", true, true));
        pump(f.clock(), 20);
        QCOMPARE(f.fakes.made, (2));
        f.becomeReady(f.last());
        QVERIFY(forced->done && *forced->value);
    }

    // A reported failure must end the parallel attempt within 100 ms. The silent row has to wait
    // for the 20 s deadline, so it gets 20100 ms.
    void failFastThenSequentialFallback_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<qint64>("endsWithinMs");
        QTest::newRow("refusal text") << "403" << qint64(100);
        QTest::newRow("failed to open") << "open" << qint64(100);
        QTest::newRow("completion") << "completed" << qint64(100);
        // A server that is down refuses at once, before the open has returned.
        QTest::newRow("refused while opening") << "refused early" << qint64(100);
        QTest::newRow("ended while opening") << "ended early" << qint64(100);
        QTest::newRow("no first frame in 20 s") << "timeout" << qint64(20100);
    }
    void failFastThenSequentialFallback() {
        QFETCH(QString, how);
        QFETCH(qint64, endsWithinMs);
        Fixture f;
        QPointer<FakeEngine> a = f.openFirst();
        int made = 0;
        QPointer<FakeEngine> b;
        // The hook is set after the first open, so count 1 is the parallel engine b and count 2 is
        // the engine of the fallback. Only b is made to fail.
        f.fakes.onCreate = [&made, &b, how](FakeEngine *e) {
            if (++made > 1)
                return;  // the sequential fallback opens normally
            b = e;
            if (how == "refused early")
                e->openReport = "stream: Failed to open http://p/2.ts";
            else if (how == "ended early")
                e->endsOnOpen = true;
        };
        auto sw = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), 20);
        QVERIFY(b);
        // In the two early rows the parallel attempt may already be over after 20 ms, so a pending
        // slot is required just in the others.
        QVERIFY(f.dp->pending() || how.endsWith("early"));
        if (how == "403")
            b->fail("ffmpeg: http: HTTP error 403 Forbidden");
        else if (how == "open")
            b->fail("stream: Failed to open http://p/2.ts");
        else if (how == "completed")
            b->finish();
        pump(f.clock(), endsWithinMs);
        QVERIFY(gone(b));
        QVERIFY(!f.dp->pending());
        // Sequential: the still of the old picture shows while the old engine goes first.
        QCOMPARE(a->screenshots, 1);
        QCOMPARE(f.dp->freezeFrame(), QByteArray("STILL"));
        QVERIFY(gone(a));
        // The three are the original engine, the failed parallel one and the sequential
        // replacement.
        QCOMPARE(f.fakes.made, (3));
        QPointer<FakeEngine> c = f.last();
        QCOMPARE(f.dp->active()->player.get(), c.data());
        // In sequential mode the old engine has ended before the new one starts, so there is
        // nothing to mute the new one for.
        QCOMPARE(c->volume(), 100.0);
        // An active engine is not yet a finished switch. The result waits until the replacement
        // has shown a frame and made progress, and the still stays up until then.
        QVERIFY(!sw->done);
        f.becomeReady(c);
        QVERIFY(sw->done && *sw->value);
        QVERIFY(f.dp->freezeFrame().isEmpty());
        QVERIFY(!f.dp->switching());
        // Parallel failed and sequential worked for the same address, so later switches skip the
        // parallel attempt. fallbackThatFailsStaysParallel covers the case where both fail.
        QVERIFY(DualPlayer::sequentialOnly);
        QCOMPARE(FakeEngine::liveInstances(), 1);
    }

    void otherErrorTextsDoNotEndTheAttempt() {
        Fixture f;
        f.openFirst();
        auto sw = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), 20);
        QPointer<FakeEngine> b = f.last();
        // Unlike an HTTP error or a failed open, a decoding error may pass, so it must not end the
        // attempt. The 5000 ms that follow stay below the 20 s deadline, so a timeout cannot
        // interfere.
        b->fail("vd: Error while decoding frame!");
        pump(f.clock(), 5000);
        QCOMPARE(f.dp->pending()->player.get(), b.data());
        QVERIFY(!sw->done);
        f.becomeReady(b);
        QVERIFY(sw->done && *sw->value);
    }

    void fallbackThatFailsStaysParallel() {
        Fixture f;
        f.openFirst();
        auto sw = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), 20);
        f.last()->fail("HTTP error 429 Too Many Requests");
        pump(f.clock(), 100);
        // By now the parallel attempt has failed and the fallback has made its own engine, so last
        // returns that one.
        QPointer<FakeEngine> c = f.last();
        pump(f.clock(), 20100);  // the sequential attempt never shows a frame
        QVERIFY(sw->done && !*sw->value);
        QCOMPARE(f.dp->active()->player.get(), c.data());  // stays active, not ready
        QVERIFY(f.dp->freezeFrame().isEmpty());
        QVERIFY(!f.dp->switching());
        // The flag changes only after a fallback that played. When both ways fail, the stream
        // itself may be at fault, which says nothing against parallel mode.
        QVERIFY(!DualPlayer::sequentialOnly);
    }

    void noFallbackWhenDisallowed() {
        Fixture f;
        QPointer<FakeEngine> a = f.openFirst();
        // With the fallback disallowed, a failed attempt must leave the old stream as it was. The
        // two engines counted below are the original and the failed one.
        auto sw = start(f.dp->switchTo("http://p/2.ts", false));
        pump(f.clock(), 20);
        f.last()->finish();
        pump(f.clock(), 100);
        QVERIFY(sw->done && !*sw->value);
        QCOMPARE(f.dp->active()->player.get(), a.data());
        QCOMPARE(f.fakes.made, (2));
        QVERIFY(!f.dp->switching());
    }

    void noteStall_data() {
        QTest::addColumn<bool>("swap");
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<bool>("expected");
        // The limit of 30 s is inclusive: a stall at exactly 30000 ms still counts against the
        // swap, one at 30001 ms does not.
        QTest::newRow("30 s after a swap") << true << qint64(30000) << true;
        QTest::newRow("just past 30 s") << true << qint64(30001) << false;
        QTest::newRow("no swap") << false << qint64(1000) << false;
    }
    void noteStall() {
        QFETCH(bool, swap);
        QFETCH(qint64, afterMs);
        QFETCH(bool, expected);
        Fixture f;
        f.openFirst();
        if (swap) {
            auto sw = start(f.dp->switchTo("http://p/2.ts"));
            pump(f.clock(), 20);
            f.becomeReady(f.last());
            QVERIFY(*sw->value);
            // Moves the clock to exactly afterMs past the swap, however long becomeReady took.
            // With a swap at 1000 and the clock at 1400, 30000 gives an advance of 29600 and ends
            // at 31000.
            f.clock().advance(*f.dp->lastParallelSwap() + afterMs - f.clock().nowMs());
        }
        QCOMPARE(f.dp->noteStall(), expected);
        // A stall soon after a parallel swap is taken as a sign that two streams at once are too
        // much, so noteStall turns sequential mode on.
        QCOMPARE(DualPlayer::sequentialOnly, expected);
        QVERIFY(!f.dp->noteStall());  // cleared, or never set
    }

    void sequentialOnlyReachesNewPlayers() {
        DualPlayer::sequentialOnly = true;
        Fixture f;
        QList<int> liveAtCreation;
        // An engine is already counted as live when its hook runs, so it sees itself. A value of 1
        // at the second creation therefore proves the old engine had ended, where a parallel
        // switch would give 2.
        f.fakes.onCreate = [&](FakeEngine *) { liveAtCreation << FakeEngine::liveInstances(); };
        f.openFirst();
        auto sw = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), 20);
        QCOMPARE(liveAtCreation, QList<int>({1, 1}));  // the old engine ended before the new one
        QCOMPARE(f.last()->volume(), 100.0);            // no muted second slot
        f.becomeReady(f.last());
        QVERIFY(sw->done && *sw->value);
    }

    void twoQuickSwitches() {
        Fixture f;
        QPointer<FakeEngine> a = f.openFirst();
        auto first = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), 20);
        QPointer<FakeEngine> b = f.last();
        auto second = start(f.dp->switchTo("http://p/3.ts"));
        pump(f.clock(), 20);
        // The newer switch settles the older one with false instead of leaving its caller waiting.
        // It takes down the older pending engine but keeps the active stream playing.
        QVERIFY(first->done && !*first->value);
        QVERIFY(gone(b));
        QPointer<FakeEngine> c = f.last();
        QCOMPARE(f.dp->pending()->player.get(), c.data());
        QCOMPARE(f.dp->active()->player.get(), a.data());
        QVERIFY(f.dp->switching());
        f.becomeReady(c);
        QVERIFY(second->done && *second->value);
        QCOMPARE(f.dp->active()->url, QString("http://p/3.ts"));
        QCOMPARE(FakeEngine::liveInstances(), 1);
    }

    void disposeMidSwitch() {
        Fixture f;
        f.openFirst();
        auto sw = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), 20);
        int changes = 0;
        // Connected after the switch has begun, so that the count covers just what the dispose
        // causes.
        connect(f.dp.get(), &DualPlayer::changed, this, [&] { ++changes; });
        f.dp->dispose();
        pump(f.clock(), 20);
        QVERIFY(sw->done && !*sw->value);
        QVERIFY(!f.dp->active() && !f.dp->pending());
        QCOMPARE(FakeEngine::liveInstances(), 0);
        QCOMPARE(changes, 0);  // a disposed player notifies no more
    }

    void destroyingThePlayerEndsItsEngines() {
        Fixture f;
        f.openFirst();
        auto sw = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), 20);
        f.dp.reset();
        // The handle outlives the player, so the switch under way must still finish with false
        // once its player is destroyed.
        pump(f.clock(), 20);
        QVERIFY(sw->done && !*sw->value);
        QCOMPARE(FakeEngine::liveInstances(), 0);
    }

    void videoOffDuringSwitch() {
        Fixture f;
        QPointer<FakeEngine> a = f.openFirst();
        auto sw = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), 20);
        QPointer<FakeEngine> b = f.last();
        // Turning video off ends the pending attempt and applies to the active engine. It counts
        // as a cancellation, not as a failed stream, so the fallback that switchTo allows by
        // default must not start.
        f.dp->setVideoEnabled(false);
        pump(f.clock(), 20);
        QVERIFY(sw->done && !*sw->value);
        QVERIFY(gone(b));
        QVERIFY(!f.dp->pending() && !f.dp->switching());
        QCOMPARE(f.dp->active()->player.get(), a.data());
        QCOMPARE(a->value("vid"), QString("no"));
        QCOMPARE(f.fakes.made, 2);  // no fallback
    }

    void volumeHeldAtZeroWhilePending() {
        Fixture f;
        QPointer<FakeEngine> a = f.openFirst();
        auto sw = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), 20);
        QPointer<FakeEngine> b = f.last();
        f.dp->setVolume(40);
        f.dp->setVolume(140);  // clamped
        f.dp->setVolume(40);
        pump(f.clock(), 20);
        // The new volume goes to the active engine at once, while the pending one stays at 0 and
        // receives 40 with the swap.
        QCOMPARE(b->volume(), 0.0);
        QCOMPARE(a->volume(), 40.0);
        f.becomeReady(b);
        QVERIFY(*sw->value);
        QCOMPARE(b->volume(), 40.0);
    }

    void readinessWithVideoOff_data() {
        QTest::addColumn<bool>("buffering");
        QTest::addColumn<bool>("ready");
        QTest::newRow("advancing") << false << true;
        QTest::newRow("buffering for 20 s") << true << false;
    }
    void readinessWithVideoOff() {
        QFETCH(bool, buffering);
        QFETCH(bool, ready);
        Fixture f;
        f.dp->setVideoEnabled(false);
        QPointer<FakeEngine> a = f.openFirst();
        QCOMPARE(a->value("vid"), QString("no"));  // created without video
        auto sw = start(f.dp->switchTo("http://p/2.ts", false));
        pump(f.clock(), 20);
        QPointer<FakeEngine> b = f.last();
        // With video off no frame can appear, so readiness rests on playback that advances. Both
        // rows play and move by 300 ms, so the buffering flag alone decides the result.
        b->setPlayback(true, buffering, 0);  // no first frame needed
        pump(f.clock(), 100);
        b->advance(300);
        // Together with the 120 ms pumped before, 20000 ms passes the 20 s deadline, so the
        // buffering row ends with false.
        pump(f.clock(), ready ? 500 : 20000);
        QVERIFY(sw->done);
        QCOMPARE(*sw->value, ready);
    }

    void sequentialWithVideoOffTakesNoStill() {
        DualPlayer::sequentialOnly = true;
        Fixture f;
        f.dp->setVideoEnabled(false);
        QPointer<FakeEngine> a = f.openFirst();
        auto sw = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), 20);
        // The old engine may already be deleted here, and its counter with it, so a null pointer
        // is read as 0. With video off there is no picture worth holding.
        QCOMPARE(a.isNull() ? 0 : a->screenshots, 0);
        QVERIFY(f.dp->freezeFrame().isEmpty());
        QPointer<FakeEngine> b = f.last();
        b->setPlayback(true, false, 0);
        pump(f.clock(), 100);
        b->advance(300);
        pump(f.clock(), 200);
        QVERIFY(sw->done && *sw->value);
    }

    void openDuringSwitchClearsTheSwitch_data() {
        QTest::addColumn<bool>("sequential");
        QTest::newRow("parallel") << false;
        QTest::newRow("sequential") << true;
    }
    void openDuringSwitchClearsTheSwitch() {
        QFETCH(bool, sequential);
        DualPlayer::sequentialOnly = sequential;
        Fixture f;
        f.openFirst();
        auto sw = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), 20);
        QVERIFY(f.dp->switching());
        // A sequential switch covers the gap with a still of the old picture. In parallel mode the
        // old engine is still showing, so there is none.
        QCOMPARE(f.dp->freezeFrame().isEmpty(), !sequential);
        auto op = start(f.dp->open("http://p/3.ts"));
        // Both checks come before the next pump: open has to drop the switch and its still at
        // once, not when its own engine is ready.
        QVERIFY(!f.dp->switching());
        QVERIFY(f.dp->freezeFrame().isEmpty());
        pump(f.clock(), 20);
        QVERIFY(op->done && sw->done && !*sw->value);
        QVERIFY(!f.dp->pending());
        QCOMPARE(f.dp->active()->url, QString("http://p/3.ts"));
        QCOMPARE(FakeEngine::liveInstances(), 1);
        // 21 s outlasts the 20 s deadline of the abandoned switch, so a wait left behind would
        // have fired by now.
        pump(f.clock(), 21000);  // nothing left running turns the switch back on
        QVERIFY(!f.dp->switching());
    }

    void failingEngineOpenEndsTheSwitch() {
        Fixture f;
        QPointer<FakeEngine> a = f.openFirst();
        // The engine's own open call fails here, unlike a stream error reported later. The switch
        // then ends with an error instead of false and makes no sequential attempt, so the old
        // stream goes on.
        f.fakes.onCreate = [](FakeEngine *e) { e->openError = "The media engine refused the stream"; };
        auto sw = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), 20);
        QVERIFY(sw->done);
        QVERIFY(sw->error);
        QVERIFY(!f.dp->pending());
        QVERIFY(!f.dp->switching());
        QCOMPARE(f.dp->active()->player.get(), a.data());
        QCOMPARE(FakeEngine::liveInstances(), 1);
        // The next switch starts clean.
        f.fakes.onCreate = {};
        auto next = start(f.dp->switchTo("http://p/3.ts"));
        pump(f.clock(), 20);
        f.becomeReady(f.last());
        QVERIFY(next->done && *next->value);
    }

    void errorsOfTheActiveSlotOnly() {
        Fixture f;
        QPointer<FakeEngine> a = f.openFirst();
        auto sw = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), 20);
        QPointer<FakeEngine> b = f.last();
        // An error of the pending engine must not appear as the player's error, since the viewer
        // is still watching the active stream.
        b->fail("decoder: broken frame");
        a->fail("ffmpeg: http://user:secret@p/1.ts?token=abc stalled");
        // The password and the token must be gone from the kept text, while the words that
        // describe the problem remain.
        QVERIFY(!f.dp->lastError().contains("secret"));
        QVERIFY(!f.dp->lastError().contains("abc"));
        QVERIFY(f.dp->lastError().contains("stalled"));
        f.becomeReady(b);
        QVERIFY(f.dp->lastError().isEmpty());  // a swap starts without an error
    }

    void reopenInPlaceAndWaitPlaying() {
        Fixture f;
        QPointer<FakeEngine> a = f.openFirst();
        auto re = start(f.dp->reopenInPlace("http://p/1b.ts", 3000));
        pump(f.clock(), 20);
        QVERIFY(re->done && *re->value);
        // The count stays at 1 because the same engine loads the new address, unlike open, which
        // replaces the slot.
        QCOMPARE(f.fakes.made, (1));
        QCOMPARE(a->opened.last().url, QString("http://p/1b.ts"));
        QCOMPARE(*a->opened.last().startMs, 3000);
        QCOMPARE(f.dp->active()->url, QString("http://p/1b.ts"));
        a->setPlayback(true, false, 0);
        auto wp = start(f.dp->waitPlaying());
        pump(f.clock(), 100);
        // The wait has already seen the engine at position 0, so 260 ms of progress is enough to
        // count as playing.
        a->advance(260);
        pump(f.clock(), 100);
        QVERIFY(wp->done && *wp->value);
        // Replaced during the wait: false.
        auto wp2 = start(f.dp->waitPlaying());
        pump(f.clock(), 100);
        auto op = start(f.dp->open("http://p/9.ts"));
        pump(f.clock(), 100);
        QVERIFY(wp2->done && !*wp2->value);
        // Without an active slot: false at once.
        DualPlayer empty(true);
        auto wp3 = start(empty.waitPlaying());
        // The answer is checked without a pump, so a player with no slot must not start waiting
        // for one.
        QVERIFY(wp3->done && !*wp3->value);
        auto re2 = start(empty.reopenInPlace("http://x"));
        QVERIFY(re2->done && !*re2->value);
    }

    // A still that arrives after its switch was superseded is dropped.
    void supersededStillIsDropped_data() {
        QTest::addColumn<QString>("by");
        QTest::newRow("cancelPending") << "cancel";
        QTest::newRow("open") << "open";
    }
    void supersededStillIsDropped() {
        QFETCH(QString, by);
        DualPlayer::sequentialOnly = true;
        Fixture f;
        QPointer<FakeEngine> a = f.openFirst();
        // The capture answers after 200 ms, and the switch is superseded after 50 ms, so the still
        // arrives when nobody wants it any more.
        a->screenshotDelayMs = 200;
        // The newer stream's engine takes longer to set up than the capture.
        f.fakes.onCreate = [](FakeEngine *e) { e->callDelayMs = 60; };
        auto sw = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), 50);
        QCOMPARE(a->screenshots, 1);
        // Stays null in the cancel row, where no new stream follows, so the closing checks on the
        // open are skipped there.
        std::shared_ptr<test::Started<void>> op;
        if (by == "cancel")
            f.dp->cancelPending();
        else
            op = start(f.dp->open("http://p/3.ts"));
        pump(f.clock(), 200);  // the capture has answered
        // Of the 200 ms capture, 50 + 200 = 250 ms have passed, so a late still would show by now
        // if it were kept.
        QVERIFY(!f.dp->hasFreezeFrame());
        pump(f.clock(), 2000);
        QVERIFY(sw->done && !*sw->value);
        QVERIFY(!f.dp->hasFreezeFrame());
        QVERIFY(!f.dp->switching());
        if (op) {
            QVERIFY(op->done && !op->error);
            QCOMPARE(f.dp->active()->url, QString("http://p/3.ts"));
        }
    }

    // An engine that cannot be created ends the switch like a refused open.
    void engineCreationFailureEndsTheSwitch_data() {
        QTest::addColumn<bool>("sequential");
        QTest::newRow("parallel") << false;
        QTest::newRow("sequential") << true;
    }
    void engineCreationFailureEndsTheSwitch() {
        QFETCH(bool, sequential);
        DualPlayer::sequentialOnly = sequential;
        Fixture f;
        QPointer<FakeEngine> a = f.openFirst();
        f.fakes.onCreate = [](FakeEngine *) { throw EngineError("The media engine could not be created"); };
        auto sw = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), 50);
        QVERIFY(sw->done);
        // A creation failure is reported as an error, not as a false result, and it does not lead
        // to a fallback.
        QVERIFY(sw->error);
        QVERIFY(!f.dp->switching());
        QVERIFY(!f.dp->pending());
        QVERIFY(!f.dp->hasFreezeFrame());
        if (sequential)
            QVERIFY(!f.dp->active());  // the old engine had already gone
        else
            QCOMPARE(f.dp->active()->player.get(), a.data());
        // In sequential mode the old engine ends before the new one is made, so a failed creation
        // leaves none. In parallel mode the old one survives.
        QCOMPARE(FakeEngine::liveInstances(), sequential ? 0 : 1);
        // The next switch starts clean.
        f.fakes.onCreate = {};
        auto next = start(f.dp->switchTo("http://p/3.ts"));
        pump(f.clock(), 20);
        f.becomeReady(f.last());
        QVERIFY(next->done && *next->value);
        QCOMPARE(f.dp->active()->url, QString("http://p/3.ts"));
        QCOMPARE(FakeEngine::liveInstances(), 1);
    }

    // The real engine reports a new file's start after the open answered: progress then
    // counts from the new file's position, not the old one's.
    void waitPlayingAfterReopenCountsFromTheNewFile() {
        Fixture f;
        QPointer<FakeEngine> a = f.openFirst();
        a->setPlayback(true, false, 8000);
        // The open answers before the new file starts, so for 40 ms the engine still reports the
        // old position of 8000.
        a->fileStartDelayMs = 40;
        auto re = start(f.dp->reopenInPlace("http://p/1.ts"));
        pump(f.clock(), 10);
        QVERIFY(re->done && *re->value);
        QCOMPARE(a->position(), 8000);  // the new file has not started yet
        auto wp = start(f.dp->waitPlaying(3000));
        pump(f.clock(), 100);
        QCOMPARE(a->position(), 0);
        // The new file is at 0 and moves to 300. Measured from 8000 that would be a step
        // backwards, so the wait must have taken the new start as its base.
        a->advance(300);
        pump(f.clock(), 200);
        QVERIFY(wp->done && *wp->value);
    }

    // Engines that answer later and end some time after dispose: the rules hold at every
    // interleaving, and no engine outlives its player.
    void slowEngines_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("sequential");
        // Each of the five scenarios runs in both modes, which gives ten rows.
        for (bool seq : {false, true}) {
            const char *mode = seq ? "sequential" : "parallel";
            QTest::newRow(qPrintable(QString("swap, %1").arg(mode))) << "swap" << seq;
            QTest::newRow(qPrintable(QString("two quick switches, %1").arg(mode))) << "two" << seq;
            QTest::newRow(qPrintable(QString("open during switch, %1").arg(mode))) << "open" << seq;
            QTest::newRow(qPrintable(QString("cancel mid-switch, %1").arg(mode))) << "cancel" << seq;
            QTest::newRow(qPrintable(QString("dispose mid-switch, %1").arg(mode))) << "dispose" << seq;
        }
    }
    void slowEngines() {
        QFETCH(QString, scenario);
        QFETCH(bool, sequential);
        DualPlayer::sequentialOnly = sequential;
        Fixture f;
        // The delays differ so that setup, capture and shutdown overlap: one engine call takes 15
        // ms, a capture 100 ms, and an engine needs 150 ms to end after its dispose.
        f.fakes.onCreate = [](FakeEngine *e) {
            e->callDelayMs = 15;
            e->screenshotDelayMs = 100;
            e->disposeDelayMs = 150;
            e->screenshot = "STILL";
        };
        auto first = start(f.dp->open("http://p/1.ts"));
        pump(f.clock(), 500);
        QVERIFY(first->done && !first->error);
        QPointer<FakeEngine> a = f.last();
        auto sw = start(f.dp->switchTo("http://p/2.ts"));
        pump(f.clock(), sequential ? 150 : 40);  // the new engine is being set up
        QString expected = "http://p/2.ts";
        std::shared_ptr<test::Started<bool>> sw2;
        std::shared_ptr<test::Started<void>> op;
        if (scenario == "two") {
            sw2 = start(f.dp->switchTo("http://p/3.ts"));
            expected = "http://p/3.ts";
        } else if (scenario == "open") {
            op = start(f.dp->open("http://p/4.ts"));
            expected = "http://p/4.ts";
        } else if (scenario == "cancel") {
            f.dp->cancelPending();
            // A cancelled parallel switch leaves the first stream playing. In sequential mode the
            // old engine is already given up by then, so nothing stays active.
            expected = sequential ? QString() : "http://p/1.ts";
        } else if (scenario == "dispose") {
            f.dp->dispose();
        }
        // Whatever engine is being prepared shows its picture and plays once opened.
        for (int i = 0; i < 40; ++i) {
            pump(f.clock(), 50);
            for (FakeEngine *e : f.fakes.engines())
                if (!e->isDisposed() && !e->opened.isEmpty() && e != a.data() && !e->playing()) {
                    e->showFirstFrame();
                    e->setPlayback(true, false, 0);
                }
            // The position moves by the same 50 ms that the clock was pumped, so playing engines
            // advance in real time and can pass the readiness check.
            for (FakeEngine *e : f.fakes.engines())
                if (!e->isDisposed() && e->playing())
                    e->advance(50);
        }
        pump(f.clock(), 1000);
        QVERIFY(sw->done);
        // Only the plain swap reaches its stream. In the other scenarios something supersedes or
        // ends the first switch, which must then answer false.
        QCOMPARE(*sw->value, scenario == "swap");
        if (sw2)
            QVERIFY(sw2->done && *sw2->value);
        if (op)
            QVERIFY(op->done && !op->error);
        // Once the player is disposed, its switching state and still no longer matter, so they are
        // checked for a living player alone.
        QVERIFY(f.dp->disposed() || (!f.dp->switching() && !f.dp->hasFreezeFrame()));
        QVERIFY(!f.dp->pending());
        if (scenario == "dispose" || expected.isEmpty())
            QVERIFY(!f.dp->active());
        else
            QCOMPARE(f.dp->active()->url, expected);
        const int live = f.dp->active() ? 1 : 0;
        // At rest there is one engine for an active slot and none without it, so a forgotten
        // engine from any step above would raise the count.
        QCOMPARE(FakeEngine::liveInstances(), live);
        f.dp.reset();
        // Longer than the 150 ms an engine takes to end, so the last one has time to go.
        pump(f.clock(), 500);
        QCOMPARE(FakeEngine::liveInstances(), 0);
    }

    void reopenInPlaceFailsWhenTheEngineRefuses() {
        Fixture f;
        QPointer<FakeEngine> a = f.openFirst();
        a->openError = "refused";
        auto re = start(f.dp->reopenInPlace("http://p/1b.ts"));
        pump(f.clock(), 20);
        // A refused reopen answers false, where the same refusal ends a switch with an error.
        QVERIFY(re->done && !*re->value);
    }
};

// The macro supplies main. The moc output is included here because the Q_OBJECT class is defined
// in this source file and not in a header.
QTEST_MAIN(TestDualPlayer)
#include "tst_dual_player.moc"
