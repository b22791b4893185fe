// Playback that goes on out of sight, on the manual clock with a fake host: a picture-in-picture
// window holds the title while it shows and is given up after its grace (2 s, 4 s while it is
// starting), which also stops automatic entry until the app is back; audio alone plays on while
// a native hand-off is under way when background audio is on, and the picture comes back when
// the app is shown.
#include "core/clock.h"
#include "pip_fakes.h"
#include "platform/lifecycle.h"
#include "player/av_pip_handoff.h"
#include "player/player_pip.h"
#include "support/test_support.h"
#include "ui/player/player_background.h"

#include <QtTest>

using namespace vexo;
using namespace vexo::test;

Q_DECLARE_METATYPE(AvPipPhase)

namespace {

struct Screen {
    bool live = false;
    bool playing = true;
    bool keepAudio = true;
    bool startingLive = false;
    bool stoppedFlag = false;
    QStringList log;

    PlayerBackground::Hooks hooks() {
        PlayerBackground::Hooks h;
        h.live = [this] { return live; };
        h.asksPin = [] { return false; };
        h.playing = [this] { return playing; };
        h.stopped = [this] { return !playing; };
        h.leaving = [] { return false; };
        h.stopPlayer = [this] {
            log << "stop";
            playing = false;
        };
        h.pause = [this] {
            log << "pause";
            playing = false;
        };
        h.play = [this] { playing = true; };
        h.restartLive = [this] {
            log << "restart";
            playing = true;
            stoppedFlag = false;
        };
        h.askPin = []() -> QCoro::Task<bool> { co_return true; };
        h.leave = [] {};
        h.releaseSession = [this] { log << "release"; };
        h.keepAudio = [this] { return keepAudio; };
        h.startingLive = [this] { return startingLive; };
        h.stoppedFlag = [this] { return stoppedFlag; };
        h.markStopped = [this] {
            log << "mark stopped";
            stoppedFlag = true;
        };
        h.setVideoEnabled = [this](bool on) { log << (on ? "video on" : "video off"); };
        h.scheduleIdleRelease = [this] { log << "idle release"; };
        h.syncMpvPip = [this] { log << "sync"; };
        h.started = [] { return true; };
        return h;
    }
};

struct Fixture {
    ManualClockScope clock;
    FakeHost host;
    AppLifecycle lifecycle;
    PlayerPip pip;
    NoHost noHost;
    MpvPip mpv{&noHost};
    QObject output;
    Screen screen;
    std::unique_ptr<PlayerBackground> bg;

    Fixture() {
        pip.listen();
        MpvPip::listen();
        bg = std::make_unique<PlayerBackground>(screen.hooks(), nullptr, &lifecycle, &pip);
        bg->setMpvPip(&mpv);
    }
    // Attached, with automatic entry sent as wanted or not.
    bool attach(bool autoWanted) {
        const std::optional<bool> ok = test::await(mpv.attach(&output));
        if (!ok || !*ok)
            return false;
        mpv.sync(autoWanted, 60'000, false, screen.live, screen.playing, 1000);
        test::settle(10);
        return true;
    }
    void window(bool starting, bool active) {
        host.tell(MpvPip::kChannel, "state", QVariantMap{{"starting", starting}, {"active", active}});
    }
    // The system window closes while the app is minimised; its 600 ms wait runs out.
    void leaveWithPipClosed(const std::function<void()> &whileOpen = {}) {
        pip.setActive(true);
        if (whileOpen)
            whileOpen();
        lifecycle.setWindowVisibility(QWindow::Minimized);
        pip.setActive(false);
        step(clock.clock, PlayerBackground::kPipCloseWaitMs);
    }
    void show() {
        lifecycle.setWindowVisibility(QWindow::Windowed);
        test::settle(20);
    }
};

}  // namespace

class TestBackgroundPlayback : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pipHoldAndItsGrace_data() {
        QTest::addColumn<bool>("armed");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("starting");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("held");
        QTest::addColumn<qint64>("givenUpAfterMs");  // -1: kept
        QTest::newRow("window up: held while it shows") << true << true << false << true << true << -1LL;
        QTest::newRow("no window: given up after 2 s") << true << true << false << false << true << 2000LL;
        QTest::newRow("window starting: given up after 4 s") << true << true << true << false << true << 4000LL;
        QTest::newRow("automatic entry not armed: nothing held") << false << true << false << false << false << -1LL;
        QTest::newRow("paused title: nothing held") << true << false << false << false << false << -1LL;
    }
    void pipHoldAndItsGrace() {
        QFETCH(bool, armed);
        QFETCH(bool, playing);
        QFETCH(bool, starting);
        QFETCH(bool, active);
        QFETCH(bool, held);
        QFETCH(qint64, givenUpAfterMs);
        Fixture f;
        f.screen.playing = playing;
        QVERIFY(f.attach(armed));
        f.window(starting, active);
        f.leaveWithPipClosed();
        QVERIFY(f.bg->inBackground());
        QCOMPARE(f.bg->heldForPip(), held);
        QCOMPARE(f.bg->keepsPlaying(), held);
        // The title itself pauses as the window closed, held or not.
        QCOMPARE(f.screen.log.contains("pause"), playing);
        if (!held)
            return;
        if (givenUpAfterMs < 0) {
            step(f.clock.clock, 10'000);
            QVERIFY(f.bg->heldForPip());
            QVERIFY(!f.host.methods(MpvPip::kChannel).contains("abandon"));
        } else {
            step(f.clock.clock, givenUpAfterMs - 100);
            QVERIFY(f.bg->heldForPip());
            step(f.clock.clock, 100);
            QVERIFY(!f.bg->heldForPip());
            QVERIFY(!f.bg->keepsPlaying());
            QVERIFY(f.screen.log.contains("release"));
            QCOMPARE(f.host.methods(MpvPip::kChannel).count("abandon"), 1);
            // Left: no automatic entry until the app is back.
            QVERIFY(f.bg->autoPipLeft());
        }
        f.screen.log.clear();
        f.show();
        QVERIFY(!f.bg->inBackground());
        QVERIFY(!f.bg->heldForPip());
        QVERIFY(!f.bg->keepsPlaying());
        QVERIFY(!f.bg->autoPipLeft());
        QCOMPARE(f.screen.log.contains("sync"), givenUpAfterMs >= 0);
        // The grace does not fire once the app is back.
        step(f.clock.clock, 5000);
        QCOMPARE(f.host.methods(MpvPip::kChannel).count("abandon"), givenUpAfterMs >= 0 ? 1 : 0);
    }

    void playingChangesInTheBackground() {
        {
            // Held for the window: a pause starts the idle release.
            Fixture f;
            QVERIFY(f.attach(true));
            f.window(false, true);
            f.leaveWithPipClosed();
            QVERIFY(f.bg->heldForPip());
            f.screen.log.clear();
            f.bg->onPlaying(false);
            QCOMPARE(f.screen.log, QStringList{"idle release"});
        }
        {
            // Not held: a title that starts playing out of sight lets the session go.
            Fixture f;
            f.screen.playing = false;
            f.leaveWithPipClosed();
            QVERIFY(!f.bg->keepsPlaying());
            f.screen.log.clear();
            f.bg->onPlaying(true);
            QCOMPARE(f.screen.log, QStringList{"release"});
        }
        {
            // In front nothing happens.
            Fixture f;
            f.bg->onPlaying(true);
            f.bg->onPlaying(false);
            QVERIFY(f.screen.log.isEmpty());
        }
    }

    void keepAudio_data() {
        QTest::addColumn<AvPipPhase>("phase");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("startingLive");
        QTest::addColumn<bool>("keepAudio");
        QTest::addColumn<QStringList>("hidden");  // what happens as the app goes
        QTest::addColumn<QStringList>("shown");   // and when it comes back
        QTest::newRow("hand-off starting, background audio on: audio alone plays on")
            << AvPipPhase::starting << false << false << true << QStringList{"video off", "pause", "release"}
            << QStringList{"video on"};
        QTest::newRow("hand-off starting, background audio off: nothing plays on")
            << AvPipPhase::starting << false << false << false << QStringList{"pause", "release"} << QStringList{};
        QTest::newRow("hand-off active: the native player plays on")
            << AvPipPhase::active << false << false << true << QStringList{"pause", "release"} << QStringList{};
        QTest::newRow("first live open, background audio on: stopped, restarted when back")
            << AvPipPhase::idle << true << true << true << QStringList{"mark stopped", "release"}
            << QStringList{"restart"};
        QTest::newRow("first live open, background audio off: restarted when back")
            << AvPipPhase::idle << true << true << false << QStringList{"release"} << QStringList{"restart"};
    }
    void keepAudio() {
        QFETCH(AvPipPhase, phase);
        QFETCH(bool, live);
        QFETCH(bool, startingLive);
        QFETCH(bool, keepAudio);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, shown);
        Fixture f;
        f.screen.live = live;
        f.screen.keepAudio = keepAudio;
        f.screen.startingLive = startingLive;
        f.screen.playing = !startingLive;  // a first open shows nothing yet
        Host avHost;
        AvPipHandoff handoff(std::make_unique<ScriptedPlayer>(), &avHost, &f.pip, &f.lifecycle);
        f.bg->setHandoff(&handoff);
        if (phase == AvPipPhase::active) {
            // The window that opened for it is the one that closes.
            handoff.begin(live, true, 5000);
            f.leaveWithPipClosed();
        } else {
            // A hand-off still starting when the other window closes.
            f.leaveWithPipClosed([&] {
                if (phase != AvPipPhase::idle)
                    handoff.begin(live, true, 5000);
            });
        }
        QCOMPARE(f.screen.log, hidden);
        QCOMPARE(f.bg->keepsPlaying(), hidden.contains("video off"));
        f.screen.log.clear();
        f.screen.startingLive = false;
        f.screen.playing = true;
        f.show();
        QCOMPARE(f.screen.log, shown);
        QVERIFY(!f.bg->keepsPlaying());
        // The picture on its way back shows the buffering indicator, for at most 6 s.
        QCOMPARE(f.bg->videoReturn(), shown.contains("video on"));
        step(f.clock.clock, PlayerBackground::kVideoReturnMs);
        QVERIFY(!f.bg->videoReturn());
    }

    void videoReturnEndsWithThePicture() {
        Fixture f;
        Host avHost;
        AvPipHandoff handoff(std::make_unique<ScriptedPlayer>(), &avHost, &f.pip, &f.lifecycle);
        f.bg->setHandoff(&handoff);
        f.leaveWithPipClosed([&] { handoff.begin(false, true, 0); });
        QVERIFY(f.bg->keepsPlaying());
        f.screen.playing = true;
        f.show();
        QVERIFY(f.bg->videoReturn());
        f.bg->onVideoSize(0, 720);  // no size yet
        QVERIFY(f.bg->videoReturn());
        f.bg->onVideoSize(1280, 720);
        QVERIFY(!f.bg->videoReturn());
    }
};

QTEST_GUILESS_MAIN(TestBackgroundPlayback)
#include "tst_background_playback.moc"
