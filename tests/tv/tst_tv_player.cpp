// The TV player page's view-model over the scriptable engine on the manual clock: the watchdog
// tick of live and on-demand pages, the spinner's delay, two quick opens, the overlay and back
// chain, accessible navigation, the key dispatcher, the error card, disposal, the download hold
// on a one-connection account, and engine errors that carry the account's credentials.
#include "tv_player_fixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

QStringList g_log;
QtMessageHandler g_previous = nullptr;
void keepLog(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    g_log << text;
    if (g_previous)
        g_previous(type, context, text);
}

}  // namespace

class TestTvPlayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clockTexts() {
        QCOMPARE(tvClockText(0), QString("00:00"));
        QCOMPARE(tvClockText(65'000), QString("01:05"));
        QCOMPARE(tvClockText(3'599'999), QString("59:59"));
        QCOMPARE(tvClockText(3'600'000), QString("1:00:00"));
        QCOMPARE(tvClockText(36'125'000), QString("10:02:05"));
    }

    // The live watchdog: what the video reports after it moved once, and on which tick the
    // page asks for a reconnect.
    void liveTick_data() {
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("reconnectAt");
        QTest::newRow("playing, standing still") << "still" << 8;
        QTest::newRow("buffering, standing still") << "buffering" << 10;
        QTest::newRow("an error while standing still") << "error" << 3;
        QTest::newRow("an error while moving") << "error-moving" << 0;
        QTest::newRow("the stream ended") << "completed" << 1;
        QTest::newRow("moving") << "moving" << 0;
    }
    void liveTick() {
        QFETCH(QString, after);
        QFETCH(int, reconnectAt);
        Page p(liveScreen());
        p.open();
        QCOMPARE(p.engine()->opened.size(), 1);
        QCOMPARE(p.engine()->opened[0].url, QString("http://127.0.0.1/live/100.ts"));
        QVERIFY(!p.s().opening);
        p.engine()->setPlayback(true, false, 2000);
        QVERIFY(p.s().started);
        qint64 pos = 2000;
        if (after == "buffering")
            p.engine()->setPlayback(false, true, pos);
        else if (after.startsWith("error"))
            p.engine()->fail("demuxer: connection lost");
        else if (after == "completed")
            p.engine()->finish();
        const int at = tickWhen(p, 14, [&] {
            if (after == "moving" || after == "error-moving")
                p.engine()->setPlayback(true, false, pos += 1000);
            return p.c->livePart().reconnectRequests > 0;
        });
        QCOMPARE(at, reconnectAt);
    }

    void liveNeverStartedDoesNotCountStillTicks() {
        Page p(liveScreen());
        p.open();
        p.engine()->setPlayback(true, false, 0);
        QCOMPARE(tickWhen(p, 14, [&] { return p.c->livePart().reconnectRequests > 0; }), 0);
    }

    // The on-demand watchdog fails the page on the third counted tick.
    void vodTick_data() {
        QTest::addColumn<bool>("movedFirst");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("failAt");
        QTest::newRow("error before it ever moved") << false << "stopped" << 3;
        QTest::newRow("error after it moved") << true << "stopped" << 7;
        QTest::newRow("error while paused by the user") << true << "user-paused" << 0;
        QTest::newRow("error while it plays") << true << "playing" << 0;
        QTest::newRow("no error, standing still") << true << "no-error" << 0;
    }
    void vodTick() {
        QFETCH(bool, movedFirst);
        QFETCH(QString, state);
        QFETCH(int, failAt);
        Page p(movieScreen());
        p.open();
        QCOMPARE(p.engine()->opened.size(), 1);
        QCOMPARE(p.engine()->opened[0].url, QString("http://127.0.0.1/movie/7.mkv"));
        if (movedFirst)
            p.engine()->setPlayback(true, false, 5000);
        if (state == "user-paused") {
            p.c->vod().togglePlay();
            p.engine()->setPlayback(false, false, 5000);
        } else if (state == "stopped") {
            p.engine()->setPlayback(false, false, movedFirst ? 5000 : 0);
        }
        if (state != "no-error")
            p.engine()->fail("Failed to open http://127.0.0.1/movie/7.mkv");
        const int at = tickWhen(p, 12, [&] { return p.c->failed(); });
        QCOMPARE(at, failAt);
        if (failAt) {
            QVERIFY(p.s().vodStalled);
            QVERIFY(p.c->overlayVisible());
            QVERIFY(!p.s().timers[TvPlayerTimers::overlayHide].isActive());
            const QVariantList buttons = p.c->errorButtons();
            QCOMPARE(buttons.size(), 2);
            QCOMPARE(buttons[0].toMap()["label"].toString(),
                     movedFirst ? QString("Try again from 00:05") : QString("Try again"));
            QCOMPARE(buttons[1].toMap()["id"].toString(), QString("leave"));
        }
    }

    void retryReopensFromTheFurthestPoint() {
        Page p(movieScreen());
        p.open();
        p.engine()->setPlayback(true, false, 65'000);
        p.engine()->setPlayback(false, false, 65'000);
        p.engine()->fail("gone");
        p.ticks(7);
        QVERIFY(p.c->failed());
        QSignalSpy focus(p.c.get(), &TvPlayerController::focusPlayer);
        p.c->cardAction("retry");
        test::spin();
        QCOMPARE(p.engine()->opened.size(), 2);
        QCOMPARE(p.engine()->opened[1].startMs, std::optional<qint64>(65'000));
        QVERIFY(!p.c->failed());
        QCOMPARE(focus.count(), 1);
    }

    // The spinner waits 400 ms; loading that settles earlier never shows it.
    void spinnerDelay_data() {
        QTest::addColumn<int>("playsAt");
        QTest::addColumn<bool>("shownAt401");
        QTest::newRow("still loading") << -1 << true;
        QTest::newRow("plays at 399 ms") << 399 << false;
    }
    void spinnerDelay() {
        QFETCH(int, playsAt);
        QFETCH(bool, shownAt401);
        Page p(movieScreen());
        p.open();
        p.advance(399);
        QVERIFY(!p.c->spinnerShown());
        if (playsAt == 399)
            p.engine()->setPlayback(true, false, 0);
        p.advance(2);
        QCOMPARE(p.c->spinnerShown(), shownAt401);
        if (shownAt401) {
            // It goes at once when the picture moves.
            p.engine()->setPlayback(true, false, 1000);
            QVERIFY(!p.c->spinnerShown());
        }
    }

    void twoQuickOpensOnlyTheLaterCompletes() {
        Page p(movieScreen(), [](Page &pg) { pg.fakes.onCreate = [](FakeEngine *e) { e->callDelayMs = 300; }; });
        auto first = test::start(p.c->openStream("http://127.0.0.1/a.mkv", false));
        p.advance(100);
        auto second = test::start(p.c->openStream("http://127.0.0.1/b.mkv", false));
        QCOMPARE(p.s().openGen, 2);
        // The tune and the open of the first answer; the page still waits for the second.
        for (int i = 0; i < 8 && !first->done; ++i)
            p.advance(300);
        QVERIFY(first->done);
        if (!second->done)
            QVERIFY(p.s().opening);
        for (int i = 0; i < 8 && !second->done; ++i)
            p.advance(300);
        QVERIFY(second->done);
        QVERIFY(!p.s().opening);
    }

    void adoptedVideoIsTakenOverAsItIs() {
        FakeEngineScope outer;
        auto running = std::make_shared<MediaKitVideo>();
        FakeEngine *engine = outer.last();
        QVERIFY(test::await(running->setVolume(0.3)));
        engine->setPlayback(true, false, 42'000);
        TvPlayerScreen screen = movieScreen();
        screen.adoptedVideo = running;
        Page p(screen);
        p.open();
        QCOMPARE(p.video(), running.get());
        QCOMPARE(engine->volume(), 30.0);
        QCOMPARE(p.smallWindowCloses, 0);
        QCOMPARE(p.trackers, 0);
        QVERIFY(engine->opened.isEmpty());
        QVERIFY(p.s().started);
        QCOMPARE(p.s().lastPos, 42'000);
        QVERIFY(p.c->overlayVisible());
    }

    void newPageSetsTheVolumeAndClosesTheSmallWindow() {
        Page p(fileScreen(), [](Page &pg) { pg.settings->setPlayerVolume(40); });
        test::spin();
        QCOMPARE(p.engine()->volume(), 40.0);
        QCOMPARE(p.smallWindowCloses, 1);
        QCOMPARE(p.trackers, 1);
        QCOMPARE(p.wake, QList<bool>{true});
        // Listeners and timers are in place before the first open.
        QVERIFY(p.s().timers[TvPlayerTimers::tick].isActive());
        QVERIFY(p.s().timers[TvPlayerTimers::save].isActive());
        QVERIFY(p.engine()->opened.isEmpty());
        p.open();
        QCOMPARE(p.engine()->opened.size(), 1);
    }

    // Back on a playing page: hide the overlay, then wait a second before back leaves.
    void backHidesThenLeavesAfterOneSecond() {
        Page p(fileScreen());
        p.open();
        p.engine()->setPlayback(true, false, 3000);
        QVERIFY(p.s().backLeaves);
        QVERIFY(p.key(Qt::Key_Return));
        QVERIFY(p.c->overlayVisible());
        QVERIFY(!p.pausedEngine());

        QVERIFY(!p.c->back());
        QVERIFY(!p.c->overlayVisible());
        p.advance(500);
        QVERIFY(!p.c->back());
        QCOMPARE(p.pops, 0);
        p.advance(500);
        QVERIFY(p.c->back());
        QCOMPARE(p.pops, 1);
    }

    void overlayHidesAfterControlsHide() {
        Page p(fileScreen());
        p.open();
        p.engine()->setPlayback(true, false, 3000);
        p.c->overlay().showOverlay();
        p.advance(3990);
        QVERIFY(p.c->overlayVisible());
        p.advance(20);
        QVERIFY(!p.c->overlayVisible());
        QVERIFY(!p.s().backLeaves);
        p.advance(1000);
        QVERIFY(p.s().backLeaves);
    }

    void failedPageLeavesAtTheFirstBack() {
        Page p(movieScreen(), [](Page &pg) { pg.source.reset(); });
        p.open();
        QVERIFY(p.s().noAccount);
        QVERIFY(p.c->failed());
        QCOMPARE(p.c->errorMessage(), QString("Add an IPTV account first."));
        QCOMPARE(p.c->errorButtons().size(), 1);
        QVERIFY(p.c->back());
        QCOMPARE(p.pops, 1);
    }

    // What back closes first while the page may not pop.
    void backChain_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("after");
        QTest::newRow("a scan runs") << "scan" << false << "scan stopped";
        QTest::newRow("a number is typed") << "digits" << false << "digits cancelled";
        QTest::newRow("a number is typed on a failed page") << "digits" << true << "digits cancelled";
        QTest::newRow("the next file is prepared") << "nextFile" << false << "abandoned, overlay";
        QTest::newRow("the up-next card shows") << "upNext" << false << "card dismissed";
        QTest::newRow("the live timeline is on") << "line" << false << "line off, overlay";
    }
    void backChain() {
        QFETCH(QString, setup);
        QFETCH(bool, failed);
        QFETCH(QString, after);
        Page p(fileScreen());
        p.open();
        p.engine()->setPlayback(true, false, 3000);
        if (failed) {
            p.s().vodStalled = true;
            p.c->onFailed();
        }
        TvPlayerState &s = p.s();
        s.backLeaves = true;
        const int fileGen = s.fileGen;
        if (setup == "scan") {
            // A scan shows the overlay, so back does not leave meanwhile.
            s.scanning = true;
            s.backLeaves = false;
        }
        else if (setup == "digits")
            p.c->livePart().digit(3);
        else if (setup == "nextFile")
            s.nextFileLoading = true;
        else if (setup == "upNext")
            s.upNextShown = true;
        else if (setup == "line") {
            s.lineMode = true;
            s.backLeaves = false;
        }
        const bool popped = p.c->back();
        QCOMPARE(p.pops, 0);
        QVERIFY(!popped);
        if (after == "scan stopped")
            QVERIFY(!s.scanning);
        else if (after == "digits cancelled")
            QVERIFY(!s.typingNumber);
        else if (after == "abandoned, overlay") {
            QVERIFY(!s.nextFileLoading);
            QCOMPARE(s.fileGen, fileGen + 1);
            QVERIFY(p.c->overlayVisible());
        } else if (after == "card dismissed") {
            QVERIFY(!s.upNextShown);
        } else if (after == "line off, overlay") {
            QVERIFY(!s.lineMode);
            QVERIFY(p.c->overlayVisible());
        }
    }

    void accessibleNavigationKeepsTheOverlay() {
        Page p(fileScreen(), [](Page &pg) { pg.a11y = true; });
        QVERIFY(p.c->overlayVisible());
        QVERIFY(!p.s().backLeaves);
        p.open();
        p.engine()->setPlayback(true, false, 3000);
        QVERIFY(p.c->overlayVisible());
        QVERIFY(p.key(Qt::Key_Up));
        p.advance(30'000);
        QVERIFY(p.c->overlayVisible());
        QVERIFY(!p.c->back());
        QVERIFY(!p.c->overlayVisible());
    }

    void pausedPagePinsTheOverlayAndShowsTheBadge() {
        Page p(fileScreen());
        p.open();
        p.engine()->setPlayback(true, false, 3000);
        QVERIFY(p.key(Qt::Key_MediaPlay));
        QVERIFY(p.pausedEngine());
        p.engine()->setPlayback(false, false, 3000);
        QVERIFY(p.c->paused());
        QVERIFY(p.c->pausedBadge());
        p.advance(10'000);
        QVERIFY(p.c->overlayVisible());
        // A stop between buffer and play pins nothing for 300 ms.
        QVERIFY(p.key(Qt::Key_MediaTogglePlayPause));
        p.engine()->setPlayback(true, false, 3500);
        p.c->overlay().hideControls();
        p.engine()->setPlayback(false, false, 3500);
        p.advance(290);
        QVERIFY(!p.c->overlayVisible());
        p.advance(20);
        QVERIFY(p.c->overlayVisible());
    }

    // The key dispatcher, first match wins.
    void dispatcher_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("effect");
        const int down = int(Phase::down), repeat = int(Phase::repeat), up = int(Phase::up);
        QTest::newRow("OK, overlay hidden: only shows it") << "file" << "" << int(Qt::Key_Return) << down << true << "overlay";
        QTest::newRow("OK, overlay up: pauses") << "file" << "overlay" << int(Qt::Key_Select) << down << true << "paused";
        QTest::newRow("OK repeat does nothing") << "file" << "overlay" << int(Qt::Key_Return) << repeat << false << "none";
        QTest::newRow("media play toggles") << "file" << "" << int(Qt::Key_MediaPlay) << down << true << "paused";
        QTest::newRow("media pause toggles") << "file" << "" << int(Qt::Key_MediaPause) << down << true << "paused";
        QTest::newRow("play/pause toggles") << "file" << "" << int(Qt::Key_MediaTogglePlayPause) << down << true << "paused";
        QTest::newRow("down, overlay hidden: tracks") << "file" << "" << int(Qt::Key_Down) << down << true << "tracks";
        QTest::newRow("down without a list: tracks") << "file" << "overlay" << int(Qt::Key_Down) << down << true << "tracks";
        QTest::newRow("up on a file page: overlay") << "file" << "" << int(Qt::Key_Up) << down << true << "overlay";
        QTest::newRow("up on a catalog page: side list") << "movie" << "" << int(Qt::Key_Up) << down << true << "side";
        QTest::newRow("left seeks back") << "file" << "" << int(Qt::Key_Left) << down << true << "seek";
        QTest::newRow("right held starts a paused scan") << "file" << "" << int(Qt::Key_Right) << repeat << true << "paused";
        QTest::newRow("fast-forward scans at once") << "file" << "" << int(Qt::Key_AudioForward) << down << true << "paused";
        QTest::newRow("a held other key does nothing") << "file" << "" << int(Qt::Key_F5) << repeat << false << "none";
        QTest::newRow("an unknown key goes on") << "file" << "" << int(Qt::Key_F5) << down << false << "none";
        QTest::newRow("info key: tracks") << "file" << "" << int(Qt::Key_Info) << down << true << "tracks";
        QTest::newRow("held info key does nothing more") << "file" << "" << int(Qt::Key_Info) << repeat << false << "none";
        QTest::newRow("yellow cycles the picture") << "file" << "" << int(Qt::Key_Yellow) << down << true << "aspect";
        QTest::newRow("held zoom is swallowed") << "file" << "" << int(Qt::Key_Zoom) << repeat << true << "none";
        QTest::newRow("channel up on demand goes to the skip layer") << "movie" << "" << int(Qt::Key_ChannelUp) << down << false << "none";
        QTest::newRow("exit passes") << "file" << "" << int(Qt::Key_Exit) << down << false << "none";
        QTest::newRow("exit passes on a failed page") << "file" << "failed" << int(Qt::Key_Exit) << down << false << "none";
        QTest::newRow("a key-up is ignored") << "file" << "" << int(Qt::Key_Return) << up << false << "none";
        QTest::newRow("the scan key's release is taken") << "file" << "scanKey" << int(Qt::Key_Right) << up << true << "scan key forgotten";
        QTest::newRow("failed: keys are swallowed") << "file" << "failed" << int(Qt::Key_Return) << down << true << "card";
        QTest::newRow("failed: arrows are swallowed") << "file" << "failed" << int(Qt::Key_Left) << down << true << "card";
        QTest::newRow("failed: back passes") << "file" << "failed" << int(Qt::Key_Escape) << down << false << "none";
        QTest::newRow("up-next card: keys are swallowed") << "file" << "upNext" << int(Qt::Key_Info) << down << true << "card";
        QTest::newRow("next file prepared: keys are swallowed") << "file" << "nextFile" << int(Qt::Key_Return) << down << true << "none";
        QTest::newRow("next file prepared: back passes") << "file" << "nextFile" << int(Qt::Key_Back) << down << false << "none";
        QTest::newRow("live: exit passes") << "live" << "" << int(Qt::Key_Exit) << down << false << "none";
        QTest::newRow("live: tracks key") << "live" << "" << int(Qt::Key_Menu) << down << true << "tracks";
    }
    void dispatcher() {
        QFETCH(QString, page);
        QFETCH(QString, before);
        QFETCH(int, key);
        QFETCH(int, phase);
        QFETCH(bool, handled);
        QFETCH(QString, effect);
        Page p(page == "live" ? liveScreen() : page == "movie" ? movieScreen() : fileScreen());
        p.open();
        p.engine()->setDuration(600'000);
        p.engine()->setPlayback(true, false, 60'000);
        if (before == "overlay")
            p.c->overlay().showOverlay();
        else if (before == "failed") {
            p.s().vodStalled = true;
            p.c->onFailed();
        } else if (before == "upNext")
            p.s().upNextShown = true;
        else if (before == "nextFile")
            p.s().nextFileLoading = true;
        else if (before == "scanKey")
            p.s().scanKey = Qt::Key_Right;
        test::spin();
        const bool overlayBefore = p.c->overlayVisible();
        const int commandsBefore = p.engine()->commands.size();
        QSignalSpy tracks(p.c.get(), &TvPlayerController::tracksRequested);
        QSignalSpy side(p.c.get(), &TvPlayerController::sideListRequested);
        QSignalSpy card(p.c.get(), &TvPlayerController::focusCard);

        QCOMPARE(p.key(key, Phase(phase)), handled);
        test::spin();

        QCOMPARE(tracks.count(), effect == "tracks" ? 1 : 0);
        QCOMPARE(side.count(), effect == "side" ? 1 : 0);
        QCOMPARE(p.pausedEngine(), effect == "paused");
        const bool seeked = p.engine()->commands.mid(commandsBefore).join(" ").contains("seek");
        QCOMPARE(seeked, effect == "seek");
        QCOMPARE(p.video()->aspect(), effect == "aspect" ? VideoAspect::fill : VideoAspect::fit);
        if (effect == "overlay")
            QVERIFY(!overlayBefore && p.c->overlayVisible());
        if (effect == "card")
            QVERIFY(card.count() >= 1);
        if (effect == "scan key forgotten")
            QVERIFY(!p.s().scanKey);
        if (effect == "none" && before.isEmpty())
            QCOMPARE(p.c->overlayVisible(), overlayBefore);
    }

    void axesOfLiveArrows() {
        QCOMPARE(tvLiveAxes(TvLiveArrows::channelVolume), (TvAxes{TvAxis::channel, TvAxis::volume}));
        QCOMPARE(tvLiveAxes(TvLiveArrows::volumeChannel), (TvAxes{TvAxis::volume, TvAxis::channel}));
        QCOMPARE(tvLiveAxes(TvLiveArrows::allChannel), (TvAxes{TvAxis::channel, TvAxis::channel}));
        QCOMPARE(tvLiveAxes(TvLiveArrows::controlsOnly), (TvAxes{TvAxis::none, TvAxis::none}));
    }

    void errorCardOfALivePage_data() {
        QTest::addColumn<int>("variants");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("one stream") << 1 << QStringList{"retry", "channels", "leave"};
        QTest::newRow("two streams") << 2 << QStringList{"retry", "source", "channels", "leave"};
    }
    void errorCardOfALivePage() {
        QFETCH(int, variants);
        QFETCH(QStringList, buttons);
        Page p(liveScreen(variants), [](Page &pg) {
            AccountInfo info;
            info.status = "Expired";
            pg.account = info;
        });
        p.open();
        // The stream ends and five reopens bring nothing.
        p.engine()->finish();
        for (int i = 0; i < 60 && !p.c->failed(); ++i)
            p.advance(1000);
        QVERIFY(p.c->failed());
        QStringList ids;
        for (const QVariant &b : p.c->errorButtons())
            ids << b.toMap()["id"].toString();
        QCOMPARE(ids, buttons);
        QCOMPARE(p.c->errorButtons()[0].toMap()["label"].toString(), QString("Try again"));
        QVERIFY(!p.c->accountIssueLine().isEmpty());
        QCOMPARE(p.c->title(), QString("Channel 1"));
        // Try again starts a new series that reopens the channel.
        const int opens = p.engine()->opened.size();
        p.c->cardAction("retry");
        test::spin();
        QVERIFY(!p.c->failed());
        p.advance(600);
        QCOMPARE(p.engine()->opened.size(), opens + 1);
    }

    void filePageNeverShowsTheAccountIssue() {
        Page p(fileScreen(), [](Page &pg) {
            AccountInfo info;
            info.status = "Disabled";
            pg.account = info;
        });
        p.open();
        p.s().vodStalled = true;
        p.c->onFailed();
        QCOMPARE(p.c->accountIssueLine(), QString());
        QCOMPARE(p.c->errorMessage(), QString("Couldn't open the stream"));
    }

    void titles() {
        TvPlayerScreen ep;
        auto series = std::make_shared<Series>();
        series->key = "series:3";
        series->name = "Show";
        ep.item = series;
        Episode e;
        e.id = "e1";
        e.season = 2;
        e.episodeNum = 5;
        e.title = "Pilot";
        e.containerExtension = "mp4";
        ep.episode = e;
        Page p(ep);
        QCOMPARE(p.c->title(), QString("Show · S2 E5"));
        p.open();
        QCOMPARE(p.engine()->opened[0].url, QString("http://127.0.0.1/series/e1.mp4"));
    }

    // Disposal cancels every timer of the page and lets the screen sleep again.
    void disposalCancelsEveryTimer() {
        Page p(fileScreen(), [](Page &q) { q.user = std::make_unique<UserStore>(q.dir.filePath("user_p1.json")); });
        p.open();
        p.engine()->setPlayback(true, false, 3000);
        p.c->overlay().showOverlay();
        p.c->overlay().hideControls();
        p.c->overlay().showOverlay();
        p.engine()->setPlayback(false, false, 3000);  // the pause delay
        QVERIFY(p.s().timers.active() >= 4);
        QSignalSpy changed(p.c.get(), &TvPlayerController::changed);
        QSignalSpy closed(p.c.get(), &TvPlayerController::closed);
        FakeEngine *engine = p.engine();
        QSignalSpy history(p.user.get(), &UserStore::historyRevisionChanged);
        p.c->dispose();
        QCOMPARE(closed.count(), 1);
        // The recent and watched lists behind the page read again.
        QCOMPARE(history.count(), 1);
        QCOMPARE(p.s().timers.active(), 0);
        QCOMPARE(p.wake, (QList<bool>{true, false}));
        changed.clear();
        engine->setPlayback(true, false, 9000);
        p.advance(30'000);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!p.c->key(Qt::Key_Return, int(Phase::down)));
    }

    void appHiddenPausesAndShownGoesOn() {
        Page p(liveScreen());
        p.open();
        p.engine()->setPlayback(true, false, 3000);
        p.lifecycle.setWindowVisibility(QWindow::Hidden);
        QVERIFY(p.s().hidden);
        QVERIFY(p.s().reopenLive);
        QVERIFY(p.c->overlayVisible());
        // The tick stands still while hidden.
        p.ticks(12);
        QCOMPARE(p.c->livePart().reconnectRequests, 0);
        p.lifecycle.setWindowVisibility(QWindow::Windowed);
        test::spin();
        QVERIFY(!p.s().hidden);
        QCOMPARE(p.engine()->opened.size(), 2);
    }

    // The download hold: only on an account of one connection with a download running.
    void downloadHold_data() {
        QTest::addColumn<int>("maxConnections");  // -1: the account does not say
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("setUp");
        QTest::addColumn<bool>("held");
        QTest::newRow("one connection, a download runs") << 1 << true << true << true;
        QTest::newRow("two connections") << 2 << true << true << false;
        QTest::newRow("unknown count") << -1 << true << true << false;
        QTest::newRow("one connection, nothing runs") << 1 << false << true << false;
        QTest::newRow("downloads not set up") << 1 << true << false << false;
    }
    void downloadHold() {
        QFETCH(int, maxConnections);
        QFETCH(bool, active);
        QFETCH(bool, setUp);
        QFETCH(bool, held);
        Page p(liveScreen(), [&](Page &pg) {
            AccountInfo info;
            info.status = "Active";
            if (maxConnections > 0)
                info.maxConnections = maxConnections;
            pg.account = info;
            pg.activeDownload = active;
            pg.downloadsSetUp = setUp;
        });
        p.open();
        QCOMPARE(p.downloadPauses, held ? 1 : 0);
        // A zap does not hold twice.
        p.c->livePart().openChannel(channel("2"));
        QCOMPARE(p.downloadPauses, held ? 1 : 0);
        p.c->dispose();
        QCOMPARE(p.downloadResumes, held ? 1 : 0);
    }

    // The engine's error text carries the stream address with the account's user name and
    // password; the page logs it only in the safe form.
    void credentialsNeverReachTheLog() {
        g_log.clear();
        g_previous = qInstallMessageHandler(keepLog);
        {
            const QString url = "http://127.0.0.1:8080/movie/fixture-user/fixture-pass/7.mkv";
            Page p(fileScreen(url), [&](Page &pg) {
                pg.fakes.onCreate = [url](FakeEngine *e) { e->openError = "Failed to open " + url; };
            });
            p.open();
            QVERIFY(p.video()->lastError().has_value());
            QVERIFY(p.video()->lastError()->contains("fixture-pass"));
            p.ticks(4);
            QVERIFY(p.c->failed());
            p.engine()->fail("tcp: connection refused for http://fixture-user:fixture-pass@127.0.0.1/live/1.ts");
            p.ticks(1);
        }
        qInstallMessageHandler(g_previous);
        QVERIFY(g_log.join('\n').contains("[Vexo][tvplayer]"));
        for (const QString &line : std::as_const(g_log)) {
            QVERIFY2(!line.contains("fixture-user"), qPrintable(line));
            QVERIFY2(!line.contains("fixture-pass"), qPrintable(line));
        }
    }

    void sideListPicks() {
        Page p(liveScreen());
        p.open();
        p.engine()->setPlayback(true, false, 3000);
        TvPlayerPick same;
        same.item = p.s().channel;
        p.c->play(same);
        QCOMPARE(p.engine()->opened.size(), 1);
        TvPlayerPick other;
        other.item = channel("2");
        other.channels = {other.item ? std::dynamic_pointer_cast<const Channel>(other.item) : nullptr};
        p.c->play(other);
        test::spin();
        QCOMPARE(p.engine()->opened.size(), 2);
        QCOMPARE(p.s().channels.size(), size_t(1));
        // The same channel on a failed page reopens it.
        p.s().liveFailed = true;
        p.c->play(other);
        test::spin();
        QCOMPARE(p.engine()->opened.size(), 3);
    }
};

QTEST_MAIN(TestTvPlayer)
#include "tst_tv_player.moc"
