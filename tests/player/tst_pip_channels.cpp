// Picture-in-picture over its two channels with a fake host on the messenger: event parsing,
// what the engine-window state sends and when (the drift rule, the server switch), and the
// native hand-off's take-back and window timings on the manual clock.
#include "core/clock.h"
#include "platform/host_link.h"
#include "player/av_pip_handoff.h"
#include "player/player_pip.h"
#include "support/test_support.h"
#include "pip_fakes.h"

#include <QtTest>

using namespace vexo;

using namespace vexo::test;

// Checks picture-in-picture from the app's side of the messenger. FakeHost records the calls that
// are sent and can send calls back, so a test acts on PlayerPip, MpvPip or AvPipHandoff and then
// compares the recorded methods and arguments. Sent calls need a turn of the event loop to show
// up, so tests settle or step before they read the record. Timing tests install ManualClockScope
// before the objects under test and move time by hand, which makes limits such as 1.5 s exact.
class TestPipChannels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after every test function and data row, failed ones included. The switch
    // is static and syncSendsWhatChanged() turns it off, so without the reset later tests would
    // start with automatic entry withdrawn.
    void cleanup() { MpvPip::setServerSwitch(true); }

    void eventsFromCalls_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("args");
        QTest::addColumn<QString>("text");  // empty: no event
        // A negative position is not a time, so it must not show up in the event's text.
        QTest::newRow("progress, bad position, null playing")
            << "progress" << QVariant(QVariantMap{{"positionMs", -5}, {"playing", QVariant()}}) << "PipEvent(progress)";
        QTest::newRow("failed with empty reason")
            << "failed" << QVariant(QVariantMap{{"code", 0}, {"reason", ""}}) << "PipEvent(failed)";
        // Positions may arrive as fractions and are rounded, not cut: 1234.6 becomes 1235.
        QTest::newRow("closed at a position")
            << "closed" << QVariant(QVariantMap{{"positionMs", 1234.6}, {"reason", "user"}})
            << "PipEvent(closed 1235ms user)";
        // The method name alone decides whether there is an event. Arguments of the wrong type
        // just leave its fields unset.
        QTest::newRow("not a map") << "restore" << QVariant(7) << "PipEvent(restore)";
        QTest::newRow("no such kind") << "opened" << QVariant(QVariantMap{}) << "";
    }
    void eventsFromCalls() {
        QFETCH(QString, method);
        QFETCH(QVariant, args);
        QFETCH(QString, text);
        const auto e = PipEvent::fromCall(method, args);
        // No event becomes a null string here, which compares equal to the empty text of the "no
        // such kind" row.
        QCOMPARE(e ? e->toString() : QString(), text);
    }

    void eventFields() {
        const auto e = PipEvent::fromCall("failed", QVariantMap{{"code", -11.6}, {"httpStatus", 403}, {"retried", 1},
                                                                {"playing", false}, {"domain", "AVFoundation"}});
        QVERIFY(e);
        // Rounded to the nearest whole number, also below zero: cutting -11.6 would give -11.
        QCOMPARE(e->code, std::optional<qint64>(-12));
        QCOMPARE(e->httpStatus, std::optional<qint64>(403));
        QVERIFY(!e->retried);  // only exactly true
        QVERIFY(!e->playing);
        QCOMPARE(e->domain, std::optional<QString>("AVFoundation"));
        // A key that is missing from the map leaves its optional empty instead of 0, so a position
        // of 0 stays distinguishable from none.
        QVERIFY(!e->positionMs);
    }

    void incomingCallsSetActiveAndBroadcastEvents() {
        FakeHost host;
        PlayerPip pip;
        pip.listen();
        QStringList seen;
        connect(&pip, &PlayerPip::pipEvent, this, [&](const PipEvent &e) { seen << e.toString(); });
        host.tell(PlayerPip::kChannel, "changed", true);
        QVERIFY(pip.active());
        // The number 1 is not ignored: it reads as false and turns active off again, which the
        // next check relies on.
        host.tell(PlayerPip::kChannel, "changed", 1);  // only exactly true counts
        QVERIFY(!pip.active());
        host.tell(PlayerPip::kChannel, "starting");
        // An unknown method raises no signal. Neither did the two "changed" calls, which touch
        // only the active flag, so the list below holds a single entry.
        host.tell(PlayerPip::kChannel, "wobble");
        QCOMPARE(seen, QStringList{"PipEvent(starting)"});
    }

    void withoutAHostEverythingIsUnavailable() {
        FakeHost host(false);
        PlayerPip pip;
        // The star unwraps what await() returns. The answer inside is itself an optional, and
        // empty means unknown, which is not the same as a refusal (false).
        QCOMPARE(*test::await(pip.allowed()), std::optional<bool>());
        QCOMPARE(*test::await(pip.enter(16, 9)), false);
        QCOMPARE(*test::await(pip.openSettings()), false);
        pip.setAutoEnter(true);
        pip.stopAv(true);
        // The two calls above are not awaited, so the loop runs briefly to let whatever they
        // started finish while the host is still absent.
        test::settle(20);
        NoHost screen;
        MpvPip mpv(&screen);
        // The output is passed as a plain QObject, so any object will do here. A failed attach
        // must leave nothing behind: not attached, and no hold on the background even while
        // playing.
        QVERIFY(!*test::await(mpv.attach(&pip)));
        QVERIFY(!mpv.attached());
        QVERIFY(!mpv.holdsBackground(true));
    }

    void syncSendsWhatChanged() {
        ManualClockScope clock;
        FakeHost host;
        NoHost screen;
        MpvPip mpv(&screen);
        QObject output;
        // Detached: nothing.
        mpv.sync(true, 60'000, false, false, true, 1000);
        QVERIFY(*test::await(mpv.attach(&output)));
        // Attaching also makes this instance the static owner. The end of the test checks that
        // letting go clears it again.
        QCOMPARE(MpvPip::owner(), &mpv);

        mpv.sync(true, 60'000, false, false, true, 1000);
        // An identical second sync must stay silent, hence one update for two calls.
        mpv.sync(true, 60'000, false, false, true, 1000);
        test::settle(20);
        // mid(1) skips the attach call, so index 0 is the first update.
        auto updates = host.on(MpvPip::kChannel).mid(1);
        QCOMPARE(updates.size(), 1);
        QCOMPARE(updates[0].arguments.toMap(),
                 (QVariantMap{{"live", false}, {"playing", true}, {"auto", true}, {"fill", false},
                              {"durationMs", 60'000}, {"positionMs", 1000}}));

        // Playing along the clock is no news; 2 s off the extrapolated position is.
        clock.clock.advance(5000);
        // The last sent position was 1000 and 5 s have passed, so 6000 is expected. 7900 is 1900
        // ms off and stays quiet; 8000 in the next call is exactly 2000 off and is sent. The quiet
        // call must not move the reference point, or 8000 would be only 100 ms off.
        mpv.sync(true, 60'000, false, false, true, 7900);
        mpv.sync(true, 60'000, false, false, true, 8000);
        test::settle(20);
        updates = host.on(MpvPip::kChannel).mid(1);
        QCOMPARE(updates.size(), 2);
        QCOMPARE(updates[1].arguments.toMap(), (QVariantMap{{"positionMs", 8000}}));

        // Paused: a position that stands still sends nothing more; the pause itself does.
        mpv.sync(true, 60'000, false, false, false, 8100);
        // While paused the expected position stays at 8100. If it were still extrapolated, 30 s
        // would put it at 38100 and the next sync would wrongly report a jump.
        clock.clock.advance(30'000);
        mpv.sync(true, 60'000, false, false, false, 8100);
        // The server switch withdraws automatic entry.
        MpvPip::setServerSwitch(false);
        mpv.sync(true, 60'000, true, false, false, 8100);
        test::settle(20);
        updates = host.on(MpvPip::kChannel).mid(1);
        // Counted after the attach: the first state, the jump to 8000, the pause, the withdrawn
        // automatic entry and the detach.
        QCOMPARE(updates.size(), 5);
        // The pause carries its position although 8100 is just 100 ms from the last one sent, so
        // the host knows where the title stands still.
        QCOMPARE(updates[2].arguments.toMap(), (QVariantMap{{"playing", false}, {"positionMs", 8100}}));
        QCOMPARE(updates[3].arguments.toMap(), (QVariantMap{{"auto", false}}));
        // Switched off while nothing shows, the screen lets go of the window.
        QCOMPARE(host.methods(MpvPip::kChannel).last(), QString("detach"));
        QVERIFY(!mpv.attached());
        QCOMPARE(MpvPip::owner(), nullptr);
    }

    void liveSendsNoTimes() {
        FakeHost host;
        NoHost screen;
        MpvPip mpv(&screen);
        QObject output;
        QVERIFY(*test::await(mpv.attach(&output)));
        // A duration and a position are passed in on purpose. For a live channel both keys must be
        // left out of the message altogether, which the exact map comparison proves.
        mpv.sync(false, 60'000, false, true, true, 1000);
        test::settle(20);
        QCOMPARE(host.on(MpvPip::kChannel).last().arguments.toMap(),
                 (QVariantMap{{"live", true}, {"playing", true}, {"auto", false}, {"fill", false}}));
    }

    void windowStateHoldAndDispose() {
        FakeHost host;
        NoHost screen;
        MpvPip mpv(&screen);
        QObject output;
        // This call comes before the attach. That it sends nothing shows in the full method list
        // further down, which begins with "attach".
        mpv.backToPlayer();  // nothing is starting
        QVERIFY(*test::await(mpv.attach(&output)));
        QVERIFY(!mpv.holdsBackground(true));
        mpv.sync(true, std::nullopt, false, true, true, std::nullopt);
        QVERIFY(mpv.holdsBackground(true));  // automatic entry armed: as long as it plays
        QVERIFY(!mpv.holdsBackground(false));
        MpvPip::listen();
        host.tell(MpvPip::kChannel, "state", QVariantMap{{"starting", true}, {"active", false}});
        QVERIFY(mpv.starting());
        // While the window is starting the background is held even when nothing plays, unlike the
        // armed state above, which depends on playing.
        QVERIFY(mpv.holdsBackground(false));
        // Giving up clears the starting flag at once, without waiting for the host to report a new
        // state.
        mpv.abandon();
        QVERIFY(!mpv.starting());
        host.tell(MpvPip::kChannel, "state", QVariantMap{{"starting", false}, {"active", true}});
        QVERIFY(mpv.active());
        mpv.abandon();  // active: not given up
        mpv.backToPlayer();
        // Taken before dispose(), which must move the generation on.
        const quint64 gen = mpv.generation();
        mpv.dispose();
        test::settle(20);
        QVERIFY(mpv.generation() > gen);
        // The whole traffic in order. The early backToPlayer() and the second abandon() left no
        // trace; "stop" comes from backToPlayer() while active and "detach" from dispose().
        QCOMPARE(host.methods(MpvPip::kChannel),
                 (QStringList{"attach", "update", "abandon", "stop", "detach"}));
        QCOMPARE(host.on(MpvPip::kChannel)[3].arguments.toMap(), (QVariantMap{{"restore", true}}));
        // Disposed: nothing more is sent.
        mpv.sync(true, 1, true, false, false, 1);
        mpv.backToPlayer();
        test::settle(20);
        QCOMPARE(host.on(MpvPip::kChannel).size(), 5);
    }

    // Each row scripts the answers of successive reopen attempts and lists when they must happen.
    // An empty list makes every attempt fail.
    void takeBackTimings_data() {
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("single");
        QTest::addColumn<QList<qint64>>("reopenedAt");  // from the close of the window
        QTest::addColumn<bool>("returned");
        QTest::newRow("first reopen plays") << QList<bool>{true} << false << QList<qint64>{0} << true;
        QTest::newRow("second after 1.5 s") << QList<bool>{false, true} << false << QList<qint64>{0, 1500} << true;
        // The waits are 1.5 s, 3 s and then 4 s each. At 8500 ms the 12 s are not used up, so one
        // more attempt follows at 12500, and after that the title is given up.
        QTest::newRow("waits grow to 4 s, 12 s in all")
            << QList<bool>{} << false << QList<qint64>{0, 1500, 4500, 8500, 12500} << false;
        // The same waits with a longer limit: 28500 ms is still under 30 s, so the last attempt
        // falls at 32500.
        QTest::newRow("one connection: 30 s")
            << QList<bool>{} << true << QList<qint64>{0, 1500, 4500, 8500, 12500, 16500, 20500, 24500, 28500, 32500}
            << false;
    }
    void takeBackTimings() {
        QFETCH(QList<bool>, answers);
        QFETCH(bool, single);
        QFETCH(QList<qint64>, reopenedAt);
        QFETCH(bool, returned);
        ManualClockScope clock;
        FakeHost host;
        PlayerPip pip;
        Host screen;
        screen.single = single;
        auto player = std::make_unique<ScriptedPlayer>();
        // Ownership moves into the hand-off below. The raw pointer stays valid for reading the
        // record as long as h lives.
        ScriptedPlayer *p = player.get();
        p->answers = answers;
        AvPipHandoff h(std::move(player), &screen, &pip);
        QList<int> attemptsSeen;
        connect(&h, &AvPipHandoff::changed, this, [&] { attemptsSeen << h.attempts(); });
        h.begin(false, true, 42'000);
        // The start is dropped with the title coming back, in the background.
        const qint64 t0 = Clock::monotonicMs();
        h.abandonStart(true);
        // Long enough for the longest row, whose last attempt comes at 32500 ms.
        step(clock.clock, 40'000);
        QList<qint64> at;
        for (qint64 t : p->reopenedAt)
            at << t - t0;
        QCOMPARE(at, reopenedAt);
        QCOMPARE(p->starts.first(), std::optional<qint64>(42'000));
        QCOMPARE(h.phase(), AvPipPhase::idle);
        QCOMPARE(h.attempts(), 0);
        // The two outcomes exclude each other: either the title returned once, or the screen was
        // told once that it stopped.
        QCOMPARE(screen.returned, returned ? 1 : 0);
        QCOMPARE(screen.stopped.size(), returned ? 0 : 1);
        // The true in the pair marks a failed return; an ordinary stop reports false, as the later
        // tests show. The position is still the one given to begin(), as no attempt played on from
        // it.
        if (!returned)
            QCOMPARE(screen.stopped[0], qMakePair(std::optional<qint64>(42'000), true));
        // Listeners hear of the retry once, at the second attempt.
        QCOMPARE(attemptsSeen.count(2), reopenedAt.size() >= 2 ? 1 : 0);
        QCOMPARE(p->freezeCleared, returned ? 1 : 0);
        const QStringList sent = host.methods(PlayerPip::kChannel);
        // "release" follows in both outcomes, so giving up must free the native side just as a
        // successful return does.
        QCOMPARE(sent, (QStringList{"stop", "release"}));
        QCOMPARE(host.on(PlayerPip::kChannel)[0].arguments.toMap(), (QVariantMap{{"restore", false}}));
    }

    void windowCloseGraceAndGuards() {
        ManualClockScope clock;
        FakeHost host;
        PlayerPip pip;
        Host screen;
        screen.trial = "trial-7";
        // PipHlsMemory is one shared instance, so this entry would outlive the test if becoming
        // active did not remove it, which is checked below.
        PipHlsMemory::instance()->note("trial-7", 1);
        AvPipHandoff h(std::make_unique<ScriptedPlayer>(), &screen, &pip);
        h.backToPlayer();     // idle: nothing
        h.abandonStart(false);  // idle: nothing
        h.begin(true, true, std::nullopt);
        h.backToPlayer();  // starting: nothing
        pip.setActive(true);
        QCOMPARE(h.phase(), AvPipPhase::active);
        QVERIFY(!PipHlsMemory::instance()->contains("trial-7"));
        h.abandonStart(true);  // active: nothing
        // Hidden for less than 1.5 s and back: still the same session.
        pip.setActive(false);
        step(clock.clock, 1400);
        pip.setActive(true);
        // 2400 ms after the window was hidden. If coming back had not cancelled the pending close,
        // it would have fired at 1500.
        step(clock.clock, 1000);
        QCOMPARE(h.phase(), AvPipPhase::active);
        h.backToPlayer();
        test::settle(10);
        // One "stop" in total proves that the earlier calls made while idle, starting or active
        // were all ignored.
        QCOMPARE(host.methods(PlayerPip::kChannel), QStringList{"stop"});
        QCOMPARE(host.on(PlayerPip::kChannel)[0].arguments.toMap(), (QVariantMap{{"restore", true}}));
        // Hidden for 1.5 s: closed.
        h.notePosition(5000);
        pip.setActive(false);
        // The limit is inclusive: exactly 1500 ms closes the session. As begin() got no position,
        // the 5000 reported below can only come from notePosition().
        step(clock.clock, 1500);
        QCOMPARE(h.phase(), AvPipPhase::idle);
        QCOMPARE(screen.stopped, (QList<QPair<std::optional<qint64>, bool>>{{5000, false}}));
        QVERIFY(!h.view());
    }

    void disposeDuringTheWaitEndsQuietly() {
        ManualClockScope clock;
        FakeHost host;
        PlayerPip pip;
        Host screen;
        auto player = std::make_unique<ScriptedPlayer>();
        ScriptedPlayer *p = player.get();
        AvPipHandoff h(std::move(player), &screen, &pip);
        int notes = 0;
        h.begin(false, false, 1000);
        h.abandonStart(true);
        // Inside the first wait: the attempt at 0 ms has failed and the next is due at 1500.
        step(clock.clock, 500);
        QCOMPARE(p->reopenedAt.size(), 1);
        // Connected only now, so that changes from begin() and the first attempt are not counted.
        connect(&h, &AvPipHandoff::changed, this, [&] { ++notes; });
        h.dispose();
        // Far enough for the remaining attempts at 1500, 4500, 8500 and 12500 ms, had they not
        // been called off.
        step(clock.clock, 20'000);
        QCOMPARE(p->reopenedAt.size(), 1);
        QCOMPARE(screen.returned, 0);
        QVERIFY(screen.stopped.isEmpty());
        QCOMPARE(notes, 0);
        // Disposal of a running hand-off stops the native player once more.
        QCOMPARE(host.methods(PlayerPip::kChannel), (QStringList{"stop", "stop"}));
    }

    void aStartDroppedWithoutReturnStopsAndTellsTheScreen() {
        ManualClockScope clock;
        FakeHost host;
        PlayerPip pip;
        Host screen;
        AvPipHandoff h(std::make_unique<ScriptedPlayer>(), &screen, &pip);
        h.begin(false, true, 9000);
        h.abandonStart(false);
        // Idle without any step of the clock: with no return wanted, nothing is left to wait for.
        QCOMPARE(h.phase(), AvPipPhase::idle);
        QCOMPARE(screen.stopped, (QList<QPair<std::optional<qint64>, bool>>{{9000, false}}));
        // A disposed idle hand-off sends nothing.
        test::settle(10);
        // Counted after settling. A call from abandonStart() still under way would otherwise look
        // as if dispose() had sent it.
        const int sent = host.calls.size();
        h.dispose();
        test::settle(10);
        QCOMPARE(host.calls.size(), sent);
    }

    void aStartThatTimesOutBringsTheTitleBack() {
        ManualClockScope clock;
        FakeHost host;
        PlayerPip pip;
        Host screen;
        auto player = std::make_unique<ScriptedPlayer>();
        ScriptedPlayer *p = player.get();
        p->answers = {true};
        AvPipHandoff h(std::move(player), &screen, &pip);
        // Started, then the start times out: the title comes back without waiting.
        h.begin(false, false, 3000, 2000);
        // The last argument of begin() is the start timeout of 2000 ms. The first reopen follows
        // at that same moment and succeeds, so no retry wait comes into play.
        step(clock.clock, 2000);
        QCOMPARE(p->reopenedAt.size(), 1);
        QCOMPARE(screen.returned, 1);
        QCOMPARE(p->paused, 1);  // resumePlaying false on demand: paused after reopening
    }
};

QTEST_GUILESS_MAIN(TestPipChannels)
#include "tst_pip_channels.moc"
