// The player screen away from sight: after more than 300 s hidden the adult lock closes again and
// a guarded channel on screen is covered and stopped until the PIN is given; a refusal closes the
// player. A picture-in-picture window closing while the app is hidden stops the stream until the
// app is shown again, settles a channel switch under way, and the return brings back the chrome,
// the media session and a next title kept for it. The lock, the lifecycle and the clock are real;
// the screen is scripted.
#include "core/clock.h"
#include "features/adult_lock.h"
#include "platform/lifecycle.h"
#include "player/player_pip.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "ui/player/player_background.h"

#include <QtTest>

using namespace vexo;

namespace {

// The scripted player. Its fields are the answers the hooks give and can be changed by a test at
// any time, since the hooks read them at the moment of the call. Commands to the player go into
// log, the remaining steps of leaving and returning into steps, so that each can be compared
// separately.
struct Screen {
    bool live = true;
    bool guarded = true;
    bool playing = true;
    // Set by the stop command and cleared by a restart. It is not the same as released, which only
    // markStopped sets and which answers the stoppedFlag hook.
    bool stopped = false;
    bool leaving = false;
    bool answer = false;
    bool hasPlayer = true;
    bool pending = false;
    bool pendingShown = false;
    bool startingLive = false;
    bool keepAudio = false;
    bool released = false;
    bool noAddress = false;
    bool autoPlayNext = true;
    // The next title kept back while the app was hidden; empty when there is none.
    std::optional<VodTarget> deferred;
    QStringList log;
    QStringList steps;  // the steps of going away and coming back

    // The hooks capture this object, so it has to outlive any PlayerBackground built on them and
    // must not be moved meanwhile.
    PlayerBackground::Hooks hooks() {
        PlayerBackground::Hooks h;
        h.live = [this] { return live; };
        h.asksPin = [this] { return guarded; };
        h.playing = [this] { return playing; };
        h.stopped = [this] { return stopped; };
        h.leaving = [this] { return leaving; };
        h.stopPlayer = [this] {
            log << "stop";
            playing = false;
            stopped = true;
        };
        h.pause = [this] {
            log << "pause";
            playing = false;
        };
        h.play = [this] {
            log << "play";
            playing = true;
        };
        h.restartLive = [this] {
            log << "restart";
            playing = true;
            stopped = false;
        };
        // Answers without suspending, so the question opens and closes in one go. A test that
        // needs an open dialog replaces this hook.
        h.askPin = [this]() -> QCoro::Task<bool> {
            log << "ask";
            co_return answer;
        };
        h.leave = [this] {
            log << "leave";
            leaving = true;
        };
        h.releaseSession = [this] { log << "release"; };
        h.hasPlayer = [this] { return hasPlayer; };
        h.startingLive = [this] { return startingLive; };
        h.keepAudio = [this] { return keepAudio; };
        h.stoppedFlag = [this] { return released; };
        h.markStopped = [this] {
            steps << "mark-stopped";
            released = true;
        };
        h.hasPending = [this] { return pending; };
        h.pendingShown = [this] { return pendingShown; };
        // Clears the pending switch, so that it is settled once. The argument tells the two
        // outcomes apart: the new channel is adopted, or it is dropped in favour of the old one.
        h.settlePending = [this](bool adopt) {
            steps << (adopt ? "settle adopt" : "settle drop");
            pending = false;
        };
        h.cancelPending = [this] { steps << "cancel-pending"; };
        h.channelShown = [this](bool watchdog) { steps << (watchdog ? "shown watchdog" : "shown"); };
        h.showChrome = [this] { steps << "chrome"; };
        h.controlsVisible = [] { return false; };
        h.describeSession = [this] { steps << "describe"; };
        h.noAddress = [this] { return noAddress; };
        // Hands the title out and empties the field in one step, so a second call gets nothing and
        // the title cannot start twice.
        h.takeDeferredNext = [this] { return std::exchange(deferred, std::nullopt); };
        h.startNextUp = [this](const VodTarget &t) { steps << "next-up " + t.item->name; };
        h.checkUpNext = [this] { steps << "check-up-next"; };
        h.autoPlayNext = [this] { return autoPlayNext; };
        h.holdNextUp = [this] { steps << "hold-next-up"; };
        h.resumeNextUp = [this] { steps << "resume-next-up"; };
        return h;
    }
};

// A lock whose PIN is set and entered, watching its own lifecycle.
struct Fixture {
    // Declared first, so the manual clock is in place before the lock and the lifecycle are built
    // and goes only after them.
    ManualClockScope clock;
    test::MemoryPinStore store;
    test::MemoryLockSettings settings{true, false, false};
    AppLifecycle lifecycle;
    // The lock is given the addresses of the store and the settings, so both stand above it and
    // are destroyed after it.
    AdultLock lock{&store, &settings};
    PlayerPip pip;
    Screen screen;
    // Holds pointers to the lock, the lifecycle and the picture-in-picture state, and hooks into
    // the screen. As the last member it is destroyed first, while those still exist.
    std::unique_ptr<PlayerBackground> bg;

    Fixture() {
        // Replaces the real hashing by joining PIN and salt, which finishes at once. The hook is
        // static, so the destructor restores the default for whatever comes after.
        AdultLock::hasher = [](QString pin, QString salt, int) -> QCoro::Task<QString> { co_return pin + salt; };
        QVERIFY(test::await(lock.load()));
        QVERIFY(test::await(lock.setPin("1234")));
        // The right PIN leaves the lock open, the state from which the time away has to close it
        // again.
        QCOMPARE(*test::await(lock.check("1234", true)), PinCheck::ok);
        QVERIFY(lock.unlocked());
        lock.watchApp(false, &lifecycle);
        bg = std::make_unique<PlayerBackground>(screen.hooks(), &lock, &lifecycle, &pip);
    }
    ~Fixture() { AdultLock::hasher = &AdultLock::defaultHasher; }
    // Hides the app, moves the manual clock by the given time and shows the app again, so 301 s
    // cost no real waiting. The short settle lets the coroutines started by the return run on.
    void away(qint64 ms) {
        lifecycle.setWindowVisibility(QWindow::Minimized);
        clock.clock.advance(ms);
        lifecycle.setWindowVisibility(QWindow::Windowed);
        test::settle(20);
    }
    // The picture-in-picture window closes while the app is hidden, and stays closed.
    void pipClosedAway() {
        // The order counts: the window must be open before the app is hidden and close after it.
        // The clock then moves by exactly the waiting time, so the closing has just taken effect
        // when this returns.
        pip.setActive(true);
        lifecycle.setWindowVisibility(QWindow::Minimized);
        pip.setActive(false);
        clock.clock.advance(PlayerBackground::kPipCloseWaitMs);
        test::settle(20);
    }
    void show() {
        lifecycle.setWindowVisibility(QWindow::Windowed);
        test::settle(20);
    }
};

// Only the name is filled in, as it is the one thing the next-up step writes down.
VodTarget film(const QString &name) {
    auto m = std::make_shared<Movie>();
    m->name = name;
    return VodTarget{m, std::nullopt, {}, 0, std::nullopt};
}

}  // namespace

class TestPlayerBackground : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pinAskedAgainAfterTimeAway_data() {
        QTest::addColumn<qint64>("awayMs");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("log");
        // The limit itself still counts as open: at 300,000 ms nothing happens, and the other rows
        // use 301,000 ms to be past it.
        QTest::newRow("300 s: still open") << 300'000LL << true << true << true << QStringList{};
        QTest::newRow("live, right PIN: the same channel again")
            << 301'000LL << true << true << true << QStringList{"stop", "ask", "restart"};
        QTest::newRow("live, refused: the player closes")
            << 301'000LL << true << true << false << QStringList{"stop", "ask", "leave"};
        // A title is paused and played on from its place, whereas a live channel is stopped and
        // opened anew.
        QTest::newRow("title, right PIN: plays on")
            << 301'000LL << false << true << true << QStringList{"pause", "ask", "play"};
        QTest::newRow("not guarded: nothing")
            << 301'000LL << true << false << true << QStringList{};
    }
    void pinAskedAgainAfterTimeAway() {
        QFETCH(qint64, awayMs);
        QFETCH(bool, live);
        QFETCH(bool, guarded);
        QFETCH(bool, answer);
        QFETCH(QStringList, log);
        Fixture f;
        f.screen.live = live;
        f.screen.guarded = guarded;
        f.screen.answer = answer;
        bool coveredWhileAsking = false;
        auto ask = f.bg.get();
        // The scripted question ends before away() returns, so looking afterwards would miss the
        // cover. Listening to the change signal catches the moment in which the PIN is being
        // asked.
        connect(ask, &PlayerBackground::changed, this, [&] { coveredWhileAsking |= ask->askingPin(); });
        f.away(awayMs);
        QCOMPARE(f.screen.log, log);
        QCOMPARE(coveredWhileAsking, !log.isEmpty());
        // After a refusal the screen still counts as asking, so the picture stays covered while
        // the player closes. A right PIN ends it.
        QCOMPARE(f.bg->askingPin(), !answer && !log.isEmpty());
        // The scripted answer never reaches the lock, so after 301 s it remains closed even in the
        // rows with a right PIN.
        QCOMPARE(f.lock.unlocked(), awayMs <= 300'000);
    }

    void askingTwiceAsksOnce() {
        Fixture f;
        // A dialog that stays open: the second ask finds the first under way.
        PlayerBackground::Hooks h = f.screen.hooks();
        int asked = 0;
        h.askPin = [&asked]() -> QCoro::Task<bool> {
            ++asked;
            // The delay runs on the manual clock, so the dialog stays open until the test moves
            // the time on by 60 s.
            co_await Clock::delay(60'000);
            co_return true;
        };
        // Built without lock, lifecycle or picture-in-picture state, so only the direct calls
        // below drive it. It works on the same scripted screen as the fixture.
        PlayerBackground bg(h, nullptr, nullptr, nullptr);
        bg.askPinAgain();
        bg.askPinAgain();
        // A third way in: the lock's own notice must also find the question already open and not
        // start another.
        bg.onAdultLock();
        QCOMPARE(asked, 1);
        QVERIFY(bg.askingPin());
        f.clock.clock.advance(60'000);
        test::settle(20);
        QVERIFY(!bg.askingPin());
        // One stop and one restart for three requests: the later ones neither stopped the player
        // again nor queued a restart of their own.
        QCOMPARE(f.screen.log, (QStringList{"stop", "restart"}));
    }

    void pipClosedWhileHiddenStopsUntilShown() {
        Fixture f;
        f.screen.guarded = false;
        f.pip.setActive(true);
        f.lifecycle.setWindowVisibility(QWindow::Minimized);
        // Closed and opened again within 600 ms: nothing.
        f.pip.setActive(false);
        f.clock.clock.advance(500);
        // Reopening after 500 ms of the 600 ms wait calls it off. The second that follows would
        // have covered the remaining 100 ms many times over.
        f.pip.setActive(true);
        f.clock.clock.advance(1000);
        QVERIFY(f.screen.log.isEmpty());
        f.pip.setActive(false);
        // The wait begins again with this closing: at 599 ms nothing has happened yet, and one
        // more millisecond stops the stream. The earlier 500 ms are not counted.
        f.clock.clock.advance(599);
        QVERIFY(f.screen.log.isEmpty());
        f.clock.clock.advance(1);
        QVERIFY(f.bg->inBackground());
        QCOMPARE(f.screen.log, (QStringList{"stop", "release"}));
        // The return reopens the stream, as no PIN is needed here: guarded was turned off above.
        f.lifecycle.setWindowVisibility(QWindow::Windowed);
        test::settle(20);
        QVERIFY(!f.bg->inBackground());
        QCOMPARE(f.screen.log, (QStringList{"stop", "release", "restart"}));
    }

    // A switch under way when the window goes: whether its channel is taken as shown decides
    // what reopens when the app comes back.
    void aSwitchUnderWayWhenGoingAway_data() {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("pendingShown");
        QTest::addColumn<bool>("startingLive");
        QTest::addColumn<bool>("keepAudio");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("no switch") << false << false << false << false << QStringList{"cancel-pending"}
                                   << QStringList{"stop", "release"};
        // The new stream is already visible, so its channel is adopted and reported as shown
        // before the player stops.
        QTest::newRow("the new stream is on screen already")
            << true << true << false << false << QStringList{"settle adopt", "cancel-pending", "shown watchdog"}
            << QStringList{"stop", "release"};
        // The old channel is still the one on screen, so the switch is dropped and the old channel
        // is what reopens later.
        QTest::newRow("the new stream still loads beside the old one")
            << true << false << false << false << QStringList{"settle drop", "cancel-pending"}
            << QStringList{"stop", "release"};
        // There is no old picture to fall back on, so the new channel is adopted although it was
        // never shown. With audio kept the player gets no stop command; it is only marked as
        // stopped, and the media session is released.
        QTest::newRow("nothing on screen, audio kept")
            << true << false << true << true << QStringList{"settle adopt", "cancel-pending", "mark-stopped", "shown"}
            << QStringList{"release"};
        QTest::newRow("nothing on screen, no audio")
            << true << false << true << false << QStringList{"settle adopt", "cancel-pending", "shown"}
            << QStringList{"stop", "release"};
    }
    void aSwitchUnderWayWhenGoingAway() {
        QFETCH(bool, pending);
        QFETCH(bool, pendingShown);
        QFETCH(bool, startingLive);
        QFETCH(bool, keepAudio);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, log);
        Fixture f;
        f.screen.guarded = false;
        f.screen.pending = pending;
        f.screen.pendingShown = pendingShown;
        f.screen.startingLive = startingLive;
        f.screen.keepAudio = keepAudio;
        // Between two slots there is no player at all.
        f.screen.hasPlayer = !startingLive;
        f.screen.playing = !startingLive;
        f.pipClosedAway();
        QVERIFY(f.bg->inBackground());
        QCOMPARE(f.screen.steps, steps);
        QCOMPARE(f.screen.log, log);
        // Holds for all rows, also those without a player at the time: an adopted channel is
        // enough to be reopened.
        QVERIFY(f.bg->restartOnShow());
        // Whatever was on screen or adopted opens again on return.
        f.screen.steps.clear();
        f.show();
        QCOMPARE(f.screen.log, log + QStringList{"restart"});
        QVERIFY(!f.bg->restartOnShow());
        QCOMPARE(f.screen.steps, (QStringList{"chrome", "describe"}));
    }

    void comingBackAfterThePipWindowClosedAway_data() {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("noAddress");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("live: the stream reopens")
            << true << false << false << false << QStringList{"stop", "release", "restart"}
            << QStringList{"chrome", "describe"};
        // Only 600 ms pass in this test, far below 300 s, yet the guarded rows expect a question.
        // The first stop comes from the closed window, the second from the question covering the
        // screen.
        QTest::newRow("guarded live, right PIN: reopens after it")
            << true << true << true << false << QStringList{"stop", "release", "stop", "ask", "restart"}
            << QStringList{"hold-next-up", "resume-next-up", "describe"};
        // After a refusal the next title stays held and neither chrome nor media session comes
        // back, because the player is closing.
        QTest::newRow("guarded live, refused: the player closes")
            << true << true << false << false << QStringList{"stop", "release", "stop", "ask", "leave"}
            << QStringList{"hold-next-up"};
        // No play in the log: a title that was paused on leaving waits for the viewer to start it
        // again.
        QTest::newRow("title: stays paused, the card rule runs again")
            << false << false << false << false << QStringList{"pause", "release"}
            << QStringList{"chrome", "describe", "check-up-next"};
        // The title was already paused when the question came, so no second pause is logged, and
        // the right PIN does not start it either.
        QTest::newRow("guarded title, right PIN: still paused")
            << false << true << true << false << QStringList{"pause", "release", "ask"}
            << QStringList{"hold-next-up", "resume-next-up", "check-up-next", "chrome", "describe"};
        // Describing the media session is left out when there is no address; chrome and the
        // next-title check still run.
        QTest::newRow("title without an address: no media session")
            << false << false << false << true << QStringList{"pause", "release"}
            << QStringList{"chrome", "check-up-next"};
    }
    void comingBackAfterThePipWindowClosedAway() {
        QFETCH(bool, live);
        QFETCH(bool, guarded);
        QFETCH(bool, answer);
        QFETCH(bool, noAddress);
        QFETCH(QStringList, log);
        QFETCH(QStringList, steps);
        Fixture f;
        f.screen.live = live;
        f.screen.guarded = guarded;
        f.screen.answer = answer;
        f.screen.noAddress = noAddress;
        f.pipClosedAway();
        f.screen.steps.clear();
        f.show();
        QVERIFY(!f.bg->inBackground());
        QCOMPARE(f.screen.log, log);
        // The question may finish before or after the rest of the return: compare as sets.
        QStringList got = f.screen.steps;
        got.sort();
        // Sorting both sides removes the order but keeps the count, so a step done twice would
        // still fail the comparison.
        steps.sort();
        QCOMPARE(got, steps);
        QCOMPARE(f.bg->askingPin(), guarded && !answer);
    }

    void aTitleThatEndedAwayOffersTheNextOnReturn_data() {
        QTest::addColumn<bool>("autoPlayNext");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("automatic next on") << true << QStringList{"chrome", "describe", "next-up Second", "check-up-next"};
        // The setting is read on return, not when the title ended. The kept title is then given up
        // without being started, while the usual check still runs.
        QTest::newRow("automatic next turned off meanwhile") << false << QStringList{"chrome", "describe", "check-up-next"};
    }
    void aTitleThatEndedAwayOffersTheNextOnReturn() {
        QFETCH(bool, autoPlayNext);
        QFETCH(QStringList, steps);
        Fixture f;
        f.screen.live = false;
        f.screen.guarded = false;
        f.pipClosedAway();
        // Set after the app has gone away, as if the title had run to its end while hidden.
        f.screen.deferred = film("Second");
        f.screen.autoPlayNext = autoPlayNext;
        f.screen.steps.clear();
        f.show();
        // Without a PIN question the return runs in a fixed order, so the steps are compared as
        // they stand: the kept title starts before the usual check.
        QCOMPARE(f.screen.steps, steps);
        // The kept title is taken in both rows, also when it is not played, so it cannot turn up
        // at a later return.
        QVERIFY(!f.screen.deferred);
    }

    void pipClosedWhileShownChangesNothing() {
        Fixture f;
        f.screen.live = false;
        f.pip.setActive(true);
        f.pip.setActive(false);
        // Well past the 600 ms wait, so a stop that was merely late would show. The app was never
        // hidden here, and closing the window alone must not touch the player.
        f.clock.clock.advance(1000);
        QVERIFY(!f.bg->inBackground());
        QVERIFY(f.screen.log.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPlayerBackground)
#include "tst_player_background.moc"
