// The player's chrome: which controls show in which state with which tooltips, the hide timing
// on the manual clock, mute and aspect, the touch lock's rules and the orientation switch.
#include "../player/player_screen_fixture.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "player/fake_engine.h"
#include "player/player_orientation.h"
#include "player/sleep_timer.h"
#include "state/app_state.h"
#include "support/fake_iptv_source.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "ui/player/player_controls_layout.h"
#include "ui/player/player_lock.h"
#include "ui/player/player_screen_model.h"
#include "ui/shell/page_routes.h"

#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;
using test::pump;
using test::spin;

namespace {

// Builds the input for the layout tests from a name used in their data rows. The prefix "live"
// picks the live base, and other names get the on-demand one. A name that matches no branch below,
// such as "live" or "movie", keeps its plain base, so a misspelt name raises no error and quietly
// tests that base.
PlayerControlsState stateNamed(const QString &name) {
    PlayerControlsState s;
    s.hasPlayer = true;
    s.playing = true;
    if (name.startsWith("live")) {
        s.live = true;
        s.channels = 1;
        s.variants = 1;
    } else {
        s.onDemand = true;
    }
    if (name == "live zapping, narrow, full screen") {
        s.channels = 2;
        s.variants = 2;
        // Narrow enough for the layout to drop the aspect button; the expected extras of this row
        // have none.
        s.width = 699;
        s.windowFullscreen = true;
        s.liveSubtitleTrack = true;
    } else if (name == "live without a source") {
        s.noSource = true;
        s.failure = true;
        s.hasPlayer = false;
    } else if (name == "live given up") {
        s.failure = true;
        s.channels = 3;
    } else if (name == "episode") {
        s.episodeSpot = true;
        s.aspect = 1;
    } else if (name == "last episode, Turkish, 10 s") {
        s.episodeSpot = true;
        s.lastEpisode = true;
        s.turkish = true;
        s.skipSeconds = 10;
        s.playing = false;
        // The fixed ratio of the Turkish tooltip row, where the aspect tip reads "Sığdır (A)"; the
        // value 1 above gives "Stretch to screen (A)".
        s.aspect = 4;
    } else if (name == "movie before the player") {
        s.hasPlayer = false;
    }
    return s;
}

// Joins the ids in layout order, so a single string comparison checks presence, order and the
// dimmed state together. An inert control is marked, as in "nextEpisode(0.35)".
QString ids(const QList<PlayerControl> &controls) {
    QStringList out;
    for (const PlayerControl &c : controls)
        out << c.id + (c.inert ? "(0.35)" : "");
    return out.join(' ');
}

// Writes a control as id=tip, then |label if the label differs from the tip, then #key if there is
// one, for example "skipBack=Back 5 s (←)|Back 5 s#playerSkipBack". Controls without a tip are
// left out, which is why the badges appear in the presence rows and not in these.
QString tipsOf(const PlayerControlsLayout &l) {
    QStringList out;
    for (const auto *list : {&l.mainButtons, &l.extraButtons, &l.centreRow})
        for (const PlayerControl &c : *list)
            if (!c.tip.isEmpty())
                out << c.id + "=" + c.tip + (c.label != c.tip ? "|" + c.label : "") + (c.key.isEmpty() ? "" : "#" + c.key);
    return out.join("; ");
}

}  // namespace

class TestPlayerControls : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // Destroyed before m_data, which is declared above it, so the data directory is still there
    // while the session closes.
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::shared_ptr<test::FakeIptvSource::Script> m_script = std::make_shared<test::FakeIptvSource::Script>();
    std::vector<ChannelPtr> m_channels;

    // A started live screen playing the first channel.
    struct Screen : test::FakeScreen {
        // The 1280 by 720 view is the frame for the tests below: hover positions are given against
        // a height of 720, and the width leaves room for the aspect button.
        explicit Screen(const std::vector<ChannelPtr> &channels)
            : FakeScreen(test::liveRoute(channels), QSizeF(1280, 720)) {
            showPlaying();
        }
    };

private Q_SLOTS:
    void initTestCase() {
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("controls"));
        m_script->live = {"News One", "Sport Two"};
        QVERIFY(test::openFakeProvider(m_script, {test::fakeProfile("pc")},
                                       [] { return AppState::instance()->catalog()->channels().size() == 2; }));
        m_channels = AppState::instance()->catalog()->channels();
    }

    void cleanupTestCase() { test::removeSavedProfiles(); }

    // The expected columns are written as ids() prints them. An empty string means that the group
    // must have no controls, or for "bottom" that neither bar shows.
    void presence_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("main");
        QTest::addColumn<QString>("extras");
        QTest::addColumn<QString>("centre");
        QTest::addColumn<QString>("bottom");
        QTest::newRow("live, one channel, one variant")
            << "live" << "back guide list" << "badges audio multiview aspect fullscreen options" << "playPause" << "volume";
        // The counterpart of the plain live row: two channels bring the zap buttons, two variants
        // bring quality, and a subtitle track brings subtitles.
        QTest::newRow("live zapping, narrow, full screen")
            << "live zapping, narrow, full screen" << "back guide list"
            << "badges quality audio subtitles multiview fullscreen options" << "previousChannel playPause nextChannel"
            << "volume";
        // With no source there is nothing to browse or play, so the guide, the list, the centre
        // row and the player's own menus go, while the volume bar stays.
        QTest::newRow("live without a source") << "live without a source" << "back" << "badges aspect fullscreen" << ""
                                               << "volume";
        // Three channels would normally bring the zap buttons, yet the failure empties the centre
        // row. The guide and the list stay as ways to another channel.
        QTest::newRow("live given up") << "live given up" << "back guide list"
                                       << "badges audio multiview aspect fullscreen options" << "" << "volume";
        QTest::newRow("movie") << "movie" << "back list" << "badges audio subtitles multiview aspect fullscreen options"
                               << "skipBack playPause skipForward" << "seek";
        // Before an engine exists the controls that act on it are missing: audio, subtitles,
        // options, the centre row and the seek bar.
        QTest::newRow("movie before the player") << "movie before the player" << "back list"
                                                 << "badges multiview aspect fullscreen" << "" << "";
        QTest::newRow("episode") << "episode" << "back list" << "badges audio subtitles multiview aspect fullscreen options"
                                 << "previousEpisode skipBack playPause skipForward nextEpisode" << "seek";
        // On the last episode the next button keeps its place and is only inert, so the row does
        // not shift between episodes.
        QTest::newRow("last episode") << "last episode, Turkish, 10 s" << "back list"
                                      << "badges audio subtitles multiview aspect fullscreen options"
                                      << "previousEpisode skipBack playPause skipForward nextEpisode(0.35)" << "seek";
    }
    void presence() {
        QFETCH(QString, state);
        QFETCH(QString, main);
        QFETCH(QString, extras);
        QFETCH(QString, centre);
        QFETCH(QString, bottom);
        const PlayerControlsLayout l = playerControlsLayout(stateNamed(state));
        QCOMPARE(ids(l.mainButtons), main);
        QCOMPARE(ids(l.extraButtons), extras);
        QCOMPARE(ids(l.centreRow), centre);
        // The seek bar is looked at first, so a layout that wrongly set both bars would be
        // reported as "seek" in a live row and fail there.
        QCOMPARE(l.seekBar ? QString("seek") : l.volumeBar ? QString("volume") : QString(), bottom);
        // The episode spot adds two buttons to the centre row, five in place of three, and the gap
        // shrinks from 28 to 12.
        QCOMPARE(l.centreGap, stateNamed(state).episodeSpot ? 12.0 : 28.0);
    }

    void tooltips_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("tips");
        // The play button's tip is the same in both states, while its label names the action:
        // Pause here, as the state is playing, and Oynat in the paused Turkish row.
        QTest::newRow("live") << "live zapping, narrow, full screen"
                              << "back=Back; guide=Program guide; list=Channels, movies & series (C); "
                                 "quality=Quality#playerQualityChip; audio=Audio#playerAudioIptv; subtitles=Subtitles; "
                                 "multiview=Multiview; fullscreen=Exit full screen (F); options=Playback options#playerMore; "
                                 "previousChannel=Previous channel (↑)|Previous channel; "
                                 "playPause=Play/Pause (Space)|Pause; nextChannel=Next channel (↓)|Next channel";
        // stateNamed() sets no skip length for this state, so the 5 s in the tips is the default;
        // the Turkish row sets 10.
        QTest::newRow("episode, fill") << "episode"
                                       << "back=Back; list=Channels, movies & series (C); audio=Audio#playerAudioIptv; "
                                          "subtitles=Subtitles; multiview=Multiview; "
                                          "aspect=Stretch to screen (A)#playerAspect; fullscreen=Full screen (F); "
                                          "options=Playback options#playerMore; "
                                          "previousEpisode=Previous episode (P)|Previous episode; "
                                          "skipBack=Back 5 s (←)|Back 5 s#playerSkipBack; playPause=Play/Pause (Space)|Pause; "
                                          "skipForward=Forward 5 s (→)|Forward 5 s#playerSkipForward; "
                                          "nextEpisode=Next episode (N)|Next episode";
        QTest::newRow("Turkish, a fixed ratio, paused")
            << "last episode, Turkish, 10 s"
            << QString::fromUtf8("back=Geri; list=Kanallar, filmler ve diziler (C); audio=Ses#playerAudioIptv; "
                                 "subtitles=Altyazı; multiview=Çoklu Ekran; aspect=Sığdır (A)#playerAspect; "
                                 "fullscreen=Tam ekran (F); options=Oynatma seçenekleri#playerMore; "
                                 "previousEpisode=Önceki bölüm (P)|Önceki bölüm; "
                                 "skipBack=10 sn geri (←)|Geri 10 sn#playerSkipBack; "
                                 "playPause=Oynat/Duraklat (Boşluk)|Oynat; "
                                 "skipForward=10 sn ileri (→)|İleri 10 sn#playerSkipForward; "
                                 "nextEpisode=Sonraki bölüm (N)|Sonraki bölüm");
    }
    void tooltips() {
        QFETCH(QString, state);
        QFETCH(QString, tips);
        QCOMPARE(tipsOf(playerControlsLayout(stateNamed(state))), tips);
    }

    // The desktop build never shows Portrait or Picture in Picture; elsewhere Portrait shows for
    // an upright video or while in portrait.
    void portraitAndPip() {
        // One state is changed step by step, so each check differs from the one before by a single
        // field, and the order of the assignments is part of the test.
        PlayerControlsState s = stateNamed("movie");
        s.uprightVideo = true;
        QVERIFY(!ids(playerControlsLayout(s).extraButtons).contains("portrait"));
        s.desktop = false;
        QVERIFY(ids(playerControlsLayout(s).extraButtons).contains("portrait"));
        s.uprightVideo = false;
        QVERIFY(!ids(playerControlsLayout(s).extraButtons).contains("portrait"));
        // The video is no longer upright at this point, so the button shows only because the
        // screen is in portrait, where it is the way back.
        s.portrait = true;
        QVERIFY(tipsOf(playerControlsLayout(s)).contains("portrait=Back to landscape#playerPortrait"));
        s.pipSupported = true;
        QVERIFY(ids(playerControlsLayout(s).extraButtons).contains("pip"));
    }

    // "controlsHide" seconds after the last hover the chrome hides; a pointer over a bar band
    // keeps it; a pointer resting on a bar holds it until it leaves; a paused player holds it.
    void hideTiming() {
        SettingsStore &settings = AppState::instance()->settings();
        PlayerShortcuts::Changes c;
        c.controlsHideSeconds = 8;
        settings.setPlayerShortcuts(settings.playerShortcuts().copyWith(c));
        // Declared before the screen, so the shortcuts go back to their defaults after the screen
        // is gone and also when a check fails. They are shared settings, and later tests count on
        // the default hide time.
        auto restore = qScopeGuard([&] { settings.setPlayerShortcuts(PlayerShortcuts::defaults()); });
        Screen s(m_channels);
        // A height of 300 out of 720 lies in neither bar band, so the 8 s timer runs: still
        // visible at 7990 ms, hidden at 8010.
        s.model.hoverAt(300, 720);
        QVERIFY(s.model.controlsVisible());
        pump(s.clock(), 7990);
        QVERIFY(s.model.controlsVisible());
        pump(s.clock(), 20);
        QVERIFY(!s.model.controlsVisible());

        s.model.hoverAt(60, 720);  // the top band
        pump(s.clock(), 20000);
        QVERIFY(s.model.controlsVisible());
        s.model.hoverAt(650, 720);  // the bottom band
        pump(s.clock(), 9000);
        QVERIFY(s.model.controlsVisible());
        // Leaving the view ends the hold of the band and starts the timer, so 8000 ms later the
        // chrome is gone.
        s.model.hoverLeft();
        pump(s.clock(), 8000);
        QVERIFY(!s.model.controlsVisible());

        s.model.hoverAt(300, 720);
        // The position is outside both bands, so what holds the chrome for 20 s is the bar flag
        // alone. Clearing it starts a full 8 s: visible at 7900 ms, hidden at 8100.
        s.model.setOverBar(true);
        pump(s.clock(), 20000);
        QVERIFY(s.model.controlsVisible());
        s.model.setOverBar(false);
        pump(s.clock(), 7900);
        QVERIFY(s.model.controlsVisible());
        pump(s.clock(), 200);
        QVERIFY(!s.model.controlsVisible());

        s.model.playPause();
        pump(s.clock(), 400);
        QVERIFY(s.model.paused());
        QVERIFY(s.model.controlsVisible());  // a pause shows the chrome
        pump(s.clock(), 30000);
        QVERIFY(s.model.controlsVisible());
        s.model.playPause();  // playing again starts the timer anew
        // The fake engine reports playback only when told to. The chrome hides again only once the
        // player counts as playing.
        s.engine()->setPlayback(true, false, 100);
        pump(s.clock(), 8100);
        QVERIFY(!s.model.controlsVisible());
    }

    // Mute keeps the level for unmute, and the stored volume never becomes 0.
    void muteAndAspect() {
        SettingsStore &settings = AppState::instance()->settings();
        Screen s(m_channels);
        s.model.setVolume(37);
        s.model.toggleMute();
        QCOMPARE(s.model.volume(), 0.0);
        // The mute shows as 0 in the model but is not written to the settings, so a restart while
        // muted would find 37.
        QCOMPARE(settings.playerVolume(), 37.0);
        s.model.toggleMute();
        QCOMPARE(s.model.volume(), 37.0);
        s.model.setVolume(0);
        // At volume 0 the toggle acts as an unmute. Setting 0 by hand did not replace the
        // remembered level, so 37 returns.
        s.model.toggleMute();
        QCOMPARE(s.model.volume(), 37.0);  // the level kept at the last mute
        QCOMPARE(settings.playerVolume(), 37.0);

        QList<int> aspects;
        for (int i = 0; i < 3; ++i) {
            s.model.cycleAspect();
            aspects << int(s.model.aspect());
        }
        // Three steps go once round and end at 0, so the engine properties checked next are those
        // of the first aspect after the other two have been applied.
        QCOMPARE(aspects, (QList<int>{1, 2, 0}));
        QCOMPARE(s.engine()->value("panscan"), QString("0.0"));
        QCOMPARE(s.engine()->value("keepaspect"), QString("yes"));

        // The chrome of the real screen: two channels to zap, one variant each.
        const QVariantMap controls = s.model.controls();
        QStringList centre;
        for (const QVariant &v : controls.value("centre").toList())
            centre << v.toMap().value("id").toString();
        QCOMPARE(centre, (QStringList{"previousChannel", "playPause", "nextChannel"}));
        // Reads the controls afresh on each call, so the second call sees the new width; the map
        // taken above would still describe the wide view.
        auto extras = [&] {
            QStringList out;
            for (const QVariant &v : s.model.controls().value("extras").toList())
                out << v.toMap().value("id").toString();
            return out;
        };
        QVERIFY(extras().contains("aspect"));
        s.view.setWidth(650);  // narrow: no aspect button, the A key still cycles
        QVERIFY(!extras().contains("aspect"));
    }

    void sleepTimerStopsTheChannel() {
        Screen s(m_channels);
        s.model.hoverAt(300, 720);
        pump(s.clock(), 5000);
        QVERIFY(!s.model.controlsVisible());
        SleepTimer::instance()->start(60000);
        // The channel plays on meanwhile, so the watchdog sees progress and keeps this engine.
        FakeEngine *playing = s.engine();
        // Sixty steps of 1 s reach the 60000 ms of the sleep timer. Position and clock move
        // together, because one long jump of the clock would look like a stalled stream.
        for (int i = 0; i < 60; ++i) {
            playing->advance(1000);
            pump(s.clock(), 1000, 1000);
        }
        // The same engine must receive the stop: a replacement made by the watchdog would mean
        // that the channel was reopened and not stopped.
        QCOMPARE(s.engine(), playing);
        QVERIFY(playing->commands.contains("stop"));
        QVERIFY(s.model.controlsVisible());
        // Engines that go are dropped from the list, so count the ones made.
        const int made = s.fakes.made;
        pump(s.clock(), 20000, 1000);
        QCOMPARE(s.fakes.made, made);  // the watchdog leaves a stopped channel alone
        s.model.playPause();  // Play opens the channel again
        pump(s.clock(), 500);
        QVERIFY(s.fakes.made > made);
        QVERIFY(!s.engine()->opened.isEmpty());
    }

    // ---- the touch lock

    void lockBadgeAndHold() {
        // Comes before the lock so that the badge and hold timers run on the manual clock from the
        // start, and the clock outlives the model.
        ManualClockScope clock;
        PlayerLockModel lock;
        QSignalSpy unlocked(&lock, &PlayerLockModel::unlocked);
        QVERIFY(lock.badgeVisible());
        clock.clock.advance(3000);
        QVERIFY(!lock.badgeVisible());  // an untouched badge fades after 3 s
        lock.reveal();  // a touch anywhere (or back) shows it again for 3 s
        QVERIFY(lock.badgeVisible());
        // 2990 ms after the touch the badge still shows and at 3010 it is gone, so reveal() starts
        // the full 3 s again.
        clock.clock.advance(2990);
        QVERIFY(lock.badgeVisible());
        clock.clock.advance(20);
        QVERIFY(!lock.badgeVisible());

        lock.holdStart(1, 100, 100);
        QVERIFY(lock.badgeVisible());
        QCOMPARE(lock.ringTarget(), 1.0);
        clock.clock.advance(900);
        lock.holdStart(2, 100, 100);  // a second finger is ignored
        // Lifting the ignored finger must not end the hold, as only the pointer id that started it
        // counts.
        lock.holdEnd(2);
        QCOMPARE(lock.ringTarget(), 1.0);
        lock.holdEnd(1);  // lifted after 0.9 s: runs back in 180 ms, nothing unlocks
        QCOMPARE(lock.ringTarget(), 0.0);
        QCOMPARE(lock.ringMs(), 180);
        // The way back starts from where the ring had got to: 900 ms of a 1000 ms hold is 0.9. The
        // value is a floating-point quotient, hence the tolerance.
        QVERIFY(qAbs(lock.ringFrom() - 0.9) < 1e-9);
        clock.clock.advance(2000);
        QCOMPARE(unlocked.size(), 0);

        lock.holdStart(1, 100, 100);
        // Movement of up to 18 px from the starting point is tolerated. After the 19 px move the
        // clock runs to 1500 ms, well past the 1 s of a full hold, and nothing unlocks.
        lock.holdMove(1, 118, 100);  // 18 px: still held
        clock.clock.advance(500);
        lock.holdMove(1, 100, 119);  // 19 px: the hold ends
        clock.clock.advance(1000);
        QCOMPARE(unlocked.size(), 0);

        lock.holdStart(3, 10, 10);
        clock.clock.advance(3500);  // held past 3 s: stays shown; 1 s completes the ring
        QVERIFY(lock.badgeVisible());
        // The signal came at 1 s and was not repeated while the finger stayed down for the other
        // 2.5 s.
        QCOMPARE(unlocked.size(), 1);
        lock.holdEnd(3);
        lock.holdStart(4, 10, 10);  // after the unlock: nothing more
        clock.clock.advance(2000);
        // A lock unlocks once. Neither another full hold nor the direct call sends the signal a
        // second time.
        lock.unlockNow();
        QCOMPARE(unlocked.size(), 1);
    }

    void lockSpot() {
        // Without a button position there is no spot to compute, and the result is empty.
        QVERIFY(!lockBadgeSpot(std::nullopt, 800, 0, 0));
        // A lock button 100 px from the right edge: the ring's centre lands on it.
        const auto spot = lockBadgeSpot(QPointF(700, 60), 800, 0, 0);
        // The spot is given as distances of the badge's edge, 24 px from its centre: 800 - 700 -
        // 24 = 76 from the right and 60 - 24 = 36 from the top.
        QCOMPARE(spot->right, 76.0);
        QCOMPARE(800 - spot->right - 24, 700.0);
        QCOMPARE(spot->top, 36.0);
        // 20 points below the top of the safe area: 0, not negative.
        QCOMPARE(lockBadgeSpot(QPointF(700, 44 + 20), 800, 44, 0)->top, 0.0);
    }

    void orientationChain() {
        ManualClockScope clock;
        PlayerOrientation *o = PlayerOrientation::instance();
        QStringList requests;
        const qint64 t0 = Clock::monotonicMs();
        // Stands in for the platform call: it notes the request with the milliseconds since the
        // start, then takes 100 ms of manual time. The running coroutine reads its captures from
        // the stored closure, so the hook must not be replaced until the requests are done.
        o->platform = [&](QString r) -> QCoro::Task<> {
            requests << r + "@" + QString::number(Clock::monotonicMs() - t0);
            co_await Clock::delay(100);
        };
        auto first = test::start(o->set(true));
        auto again = test::start(o->set(true));  // the same pending change: applied once
        // The flag changes as soon as the change is asked for, while the platform is still on its
        // first request.
        QVERIFY(o->portrait());
        pump(clock.clock, 50);
        auto back = test::start(o->toggle());  // while the first apply runs
        QVERIFY(!o->portrait());
        pump(clock.clock, 600);
        QVERIFY(first->done && again->done && back->done);
        // The running change is not cut short. The toggle at 50 ms waits until both portrait
        // requests have ended at 200 ms, then sends its own two. The second set(true) adds no
        // request.
        QCOMPARE(requests, (QStringList{"allowPortrait@0", "portraitUp@100", "appOrientations@200",
                                        "disallowPortrait@300"}));
        auto idle = test::start(o->leave());  // nothing changes, nothing pending: at once
        // Only the event loop turns here and the manual clock stands still, so a leave() that
        // waited for a platform request could not finish.
        spin();
        QVERIFY(idle->done);
        // The instance outlives this test, and the hook refers to local variables by reference, so
        // it has to be removed before they go.
        o->platform = {};
    }
};

QTEST_MAIN(TestPlayerControls)
#include "tst_player_controls.moc"
