// The TV player interrupted and living on: the hand-over to the small window when the page is
// left and the take-back, opening into a busy small window, the app hidden and shown, the sleep
// timer, and the adult PIN asked again when the lock closes while the app was away; with a
// lifecycle of the test's own, a real adult lock over a memory PIN store and a stand-in small
// window that keeps what it is handed.
#include "tv_player_fixture.h"

#include "features/adult_lock.h"
#include "player/sleep_timer.h"
#include "support/adult_lock_fakes.h"
#include "tv/player/tv_player_interrupt.h"
#include "tv/player/tv_player_open.h"

#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

TvPlayerScreen episodeScreen() {
    TvPlayerScreen s;
    s.item = series(5);
    Episode e;
    e.id = "e13";
    e.season = 1;
    e.episodeNum = 3;
    e.containerExtension = "mp4";
    s.episode = e;
    s.playlist = {e};
    return s;
}

// The small window as the page sees it: what it holds and every hand-over it was given. Like
// the real one, showing a video closes the one it held, through that one's saver.
struct FakeMini {
    bool enabled = true;
    std::shared_ptr<TvVideo> held;
    TvProgressSaver heldSaver;
    QList<TvMiniHandOver> shows;
    TvPlayerMini services() {
        TvPlayerMini m;
        m.enabled = [this] { return enabled; };
        m.holdsVideo = [this] { return held != nullptr; };
        m.show = [this](TvMiniHandOver h) {
            if (held) {
                if (heldSaver)
                    heldSaver(held.get());
                held->dispose();
            }
            held = h.video;
            heldSaver = h.saver;
            shows << h;
        };
        return m;
    }
};

// The lock's guard as the lists see it: the named items while the lock is closed.
struct LockGuard : FakeGuard {
    const AdultLock *lock = nullptr;
    bool guards(const CatalogItem &item) const override { return guarded.contains(item.key) && lock->guarding(); }
};

// A page with a user store, the small window, and an adult lock whose PIN is set and entered,
// watching the page's lifecycle.
struct Rig {
    MemoryPinStore pins;
    MemoryLockSettings lockSettings{true, false, false};
    std::unique_ptr<AdultLock> lock;
    LockGuard guard;
    FakeMini mini;
    bool pinAnswer = true;
    qint64 pinDelayMs = 0;
    QStringList pinTexts;
    int closedAbove = 0;
    std::unique_ptr<Page> page;

    explicit Rig(TvPlayerScreen screen, const std::function<void(Page &)> &more = {}) {
        AdultLock::hasher = [](QString pin, QString salt, int) -> QCoro::Task<QString> { co_return pin + salt; };
        lock = std::make_unique<AdultLock>(&pins, &lockSettings);
        QVERIFY(test::await(lock->load()));
        QVERIFY(test::await(lock->setPin("1234")));
        QCOMPARE(*test::await(lock->check("1234", true)), PinCheck::ok);
        guard.lock = lock.get();
        page = std::make_unique<Page>(std::move(screen), [this, more](Page &pg) {
            pg.user = std::make_unique<UserStore>(pg.dir.filePath("user.json"));
            lock->watchApp(false, &pg.lifecycle);
            pg.tweak = [this](TvPlayerServices &s) {
                s.lock = lock.get();
                s.guard = [this]() -> const ContentGuard * { return &guard; };
                s.askPin = [this](QQuickItem *, QString text) -> QCoro::Task<bool> {
                    pinTexts << text;
                    if (pinDelayMs > 0)
                        co_await Clock::delay(pinDelayMs);
                    co_return pinAnswer;
                };
                s.mini = mini.services();
            };
            if (more)
                more(pg);
        });
        page->c->closeAbove = [this] { ++closedAbove; };
    }
    ~Rig() {
        page.reset();
        if (mini.held)
            mini.held->dispose();
        AdultLock::hasher = &AdultLock::defaultHasher;
    }
    Page &p() { return *page; }
    // The app goes away for `ms` and comes back.
    void away(qint64 ms) {
        p().lifecycle.setWindowVisibility(QWindow::Minimized);
        p().advance(ms);
        p().lifecycle.setWindowVisibility(QWindow::Windowed);
        test::settle(20);
    }
    // The page leaves the way a pop does.
    void leave() {
        p().c->interrupt().decideOnPop();
        p().c->dispose();
    }
};

void playLive(Page &p) {
    p.open();
    p.engine()->setPlayback(true, false, 1000);
    p.engine()->setPlayback(true, false, 2000);
    test::spin();
}

void playMovie(Page &p, qint64 at = 70'000) {
    p.open();
    p.engine()->setDuration(600'000);
    p.engine()->setPlayback(true, false, at - 1000);
    p.engine()->setPlayback(true, false, at);
    test::spin();
}

int stops(FakeEngine *e) { return int(e->commands.count("stop")); }

}  // namespace

class TestTvPlayerInterrupt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { SleepTimer::instance()->cancel(); }

    // Every condition alone keeps the video from the small window; it is then disposed and the
    // wake lock released.
    void eachConditionAlonePreventsTheHandOver_data() {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<bool>("handed");
        for (const char *c : {"plays", "buffers"})
            QTest::newRow(c) << QString(c) << true;
        for (const char *c : {"tvMini off", "skip", "failed", "no account", "hidden", "slept", "reopen pending",
                              "next file loading", "paused", "no small window"})
            QTest::newRow(c) << QString(c) << false;
    }
    void eachConditionAlonePreventsTheHandOver() {
        QFETCH(QString, condition);
        QFETCH(bool, handed);
        Rig rig(liveScreen(), [&](Page &pg) {
            if (condition == "tvMini off")
                pg.settings->setTvMiniPlayer(false);
            if (condition == "no small window") {
                auto earlier = pg.tweak;
                pg.tweak = [earlier](TvPlayerServices &s) {
                    earlier(s);
                    s.mini = {};
                };
            }
        });
        Page &q = rig.p();
        playLive(q);
        TvPlayerState &s = q.s();
        if (condition == "buffers")
            q.engine()->setPlayback(false, true, 2000);
        else if (condition == "paused")
            q.engine()->setPlayback(false, false, 2000);
        else if (condition == "skip")
            s.skipMini = true;
        else if (condition == "failed")
            s.liveFailed = true;
        else if (condition == "no account")
            s.noAccount = true;
        else if (condition == "hidden")
            s.hidden = true;
        else if (condition == "slept")
            s.slept = true;
        else if (condition == "reopen pending")
            s.reopenLive = true;
        else if (condition == "next file loading")
            s.nextFileLoading = true;
        test::spin();
        std::shared_ptr<TvVideo> video = s.video;
        q.wake.clear();
        rig.leave();
        QCOMPARE(rig.mini.shows.size(), handed ? 1 : 0);
        QCOMPARE(video->disposed(), !handed);
        QCOMPARE(q.wake, handed ? QList<bool>{} : QList<bool>{false});
        if (handed) {
            QCOMPARE(rig.mini.shows[0].video, video);
            QCOMPARE(rig.mini.shows[0].title, QString("Channel 1"));
        }
    }

    // Back, then OK on another title before the left page is released: the new page plays, the
    // left video is disposed instead of going to the small window, and the wake lock stays on.
    void aPageMadeBeforeTheReleaseKeepsTheScreen() {
        Rig rig(episodeScreen());
        Page &p = rig.p();
        playMovie(p);
        std::shared_ptr<TvVideo> left = p.s().video;
        p.c->interrupt().decideOnPop();
        QVERIFY(p.s().toMini);
        p.wake.clear();
        TvPlayerController next(movieScreen(), p.services());
        next.create();
        QCOMPARE(p.wake, QList<bool>{true});
        p.c->dispose();
        QVERIFY(rig.mini.shows.isEmpty());
        QVERIFY(left->disposed());
        QCOMPARE(p.wake, QList<bool>{true});
        QVERIFY(!next.video()->disposed());
        next.dispose();
    }

    // After zapping and a side-list pick, the small window gets the channel now playing and the
    // page it builds zaps through the new list; taking it back opens nothing and keeps the volume.
    void takeBackUsesTheCurrentSource() {
        Rig rig(liveScreen());
        Page &p = rig.p();
        playLive(p);
        p.c->livePart().zap(1);
        test::spin();
        QCOMPARE(p.s().channel->key, QString("live:2"));
        TvPlayerPick pick;
        const std::vector<ChannelPtr> fresh{channel("7"), channel("8"), channel("9")};
        pick.item = fresh[1];
        pick.channels = fresh;
        p.c->play(pick);
        test::spin();
        p.engine()->setPlayback(true, false, 1000);
        p.engine()->setPlayback(true, false, 2000);
        test::spin();
        FakeEngine *engine = p.engine();
        QVERIFY(test::await(p.video()->setVolume(0.25)));
        const int opens = engine->opened.size();
        rig.leave();
        QCOMPARE(rig.mini.shows.size(), 1);
        QCOMPARE(rig.mini.shows[0].title, QString("Channel 8"));
        const TvPlayerScreen back = rig.mini.shows[0].page(rig.mini.held);
        QCOMPARE(back.channel->key, QString("live:8"));
        QCOMPARE(back.channels.size(), size_t(3));
        QCOMPARE(back.adoptedVideo, rig.mini.held);
        QCOMPARE(back.startMs, 0);
        rig.mini.held.reset();

        Page taken(back);
        taken.open();
        QCOMPARE(engine->opened.size(), opens);
        QCOMPARE(engine->volume(), 25.0);
        QCOMPARE(taken.smallWindowCloses, 0);
        QVERIFY(taken.s().tracksApplied);
        taken.c->livePart().zap(1);
        test::spin();
        QCOMPARE(taken.s().channel->key, QString("live:9"));
    }

    void anOnDemandHandOverSavesThroughItsSaver() {
        Rig rig(episodeScreen());
        Page &p = rig.p();
        playMovie(p, 70'000);
        rig.leave();
        QCOMPARE(rig.mini.shows.size(), 1);
        QCOMPARE(rig.mini.shows[0].title, QString("Show 5 · S1 E3"));
        FakeEngine *e = p.engine();
        e->setPlayback(true, false, 95'000);
        rig.mini.shows[0].saver(rig.mini.held.get());
        QCOMPARE(p.user->progress("ep:e13")->position, 95'000);
        const TvPlayerScreen back = rig.mini.shows[0].page(rig.mini.held);
        QCOMPARE(back.item, p.c->screen().item);
        QCOMPARE(back.episode->id, QString("e13"));
        QVERIFY(!back.channel);
    }

    // A busy small window takes the new source: the old video's position is saved, the new one
    // opens at its start with its history entry and series pointer, and no page opens.
    void openingIntoABusySmallWindow_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("episode") << "episode";
        QTest::newRow("live") << "live";
    }
    void openingIntoABusySmallWindow() {
        QFETCH(QString, kind);
        Rig rig(movieScreen());
        Page &p = rig.p();
        playMovie(p, 80'000);
        rig.leave();
        QCOMPARE(rig.mini.shows.size(), 1);
        FakeEngine *old = p.engine();
        old->setPlayback(true, false, 120'000);

        TvPlayerScreen next = kind == "live" ? liveScreen() : episodeScreen();
        next.startMs = 42'000;
        const int engines = int(p.fakes.engines().size());
        TvPlayerController *page = tvOpenPlayer(nullptr, next, p.services());
        QVERIFY(!page);
        QCOMPARE(rig.mini.shows.size(), 2);
        QCOMPARE(p.user->progress("movie:7")->position, 120'000);
        QCOMPARE(int(p.fakes.engines().size()), engines + 1);
        test::spin();
        FakeEngine *e = p.fakes.last();
        QCOMPARE(e->opened.size(), 1);
        const QList<RecentEntry> recent = p.user->recent();
        if (kind == "live") {
            QCOMPARE(e->opened[0].url, QString("http://127.0.0.1/live/100.ts"));
            QCOMPARE(e->opened[0].startMs, std::nullopt);
            QCOMPARE(rig.mini.shows[1].title, QString("Channel 1"));
            QCOMPARE(recent[0].key, QString("live:1"));
        } else {
            QCOMPARE(e->opened[0].url, QString("http://127.0.0.1/series/e13.mp4"));
            QCOMPARE(e->opened[0].startMs, std::optional<qint64>(42'000));
            QCOMPARE(rig.mini.shows[1].title, QString("Show 5 · S1 E3"));
            QCOMPARE(recent[0].label, std::optional<QString>("S01 · B3"));
            QCOMPARE(p.user->seriesPointer(5)->episodeId, QString("e13"));
            // Its page builder adopts the same source.
            const TvPlayerScreen back = rig.mini.shows[1].page(rig.mini.held);
            QCOMPARE(back.episode->id, QString("e13"));
            QCOMPARE(back.startMs, 0);
        }
    }

    void noAccountAndNoCopyIsRefusedByTheSmallWindow() {
        Rig rig(movieScreen(), [](Page &pg) { pg.source.reset(); });
        rig.mini.held = std::make_shared<MediaKitVideo>();
        QVERIFY(!tvOpenInMini(movieScreen(), rig.p().services()));
        QVERIFY(!tvOpenInMini(liveScreen(), rig.p().services()));
        QVERIFY(tvOpenInMini(fileScreen(), rig.p().services()));
        QCOMPARE(rig.mini.shows.size(), 1);
    }

    // Hidden live stops and reopens on show with no new history entry; a stream whose open was
    // still running is stopped when it arrives.
    void hiddenLive_data() {
        QTest::addColumn<bool>("stillOpening");
        QTest::newRow("playing") << false;
        QTest::newRow("open still running") << true;
    }
    void hiddenLive() {
        QFETCH(bool, stillOpening);
        Rig rig(liveScreen(), [&](Page &pg) {
            if (stillOpening)
                pg.fakes.onCreate = [](FakeEngine *e) { e->callDelayMs = 3000; };
        });
        Page &p = rig.p();
        if (stillOpening)
            p.c->firstFrame();
        else
            playLive(p);
        const int history = int(p.user->recent().size());
        const int liveGen = p.s().liveGen;
        p.lifecycle.setWindowVisibility(QWindow::Minimized);
        QVERIFY(p.s().hidden);
        QVERIFY(p.s().reopenLive);
        QVERIFY(p.s().liveGen > liveGen);
        p.advance(10'000);
        QVERIFY(stops(p.engine()) >= 1);
        QCOMPARE(p.c->livePart().reconnectRequests, 0);
        p.lifecycle.setWindowVisibility(QWindow::Windowed);
        p.advance(10'000);
        QVERIFY(!p.s().hidden);
        QVERIFY(!p.s().reopenLive);
        QCOMPARE(p.engine()->opened.size(), 2);
        QCOMPARE(int(p.user->recent().size()), history);
    }

    void hiddenOnDemandSavesPausesAndStaysPaused() {
        Rig rig(movieScreen());
        Page &p = rig.p();
        playMovie(p, 70'000);
        // Losing the focus is not hiding.
        p.lifecycle.setApplicationState(Qt::ApplicationInactive);
        QVERIFY(!p.s().hidden);
        QVERIFY(!p.pausedEngine());
        p.lifecycle.setApplicationState(Qt::ApplicationActive);
        p.lifecycle.setWindowVisibility(QWindow::Minimized);
        QCOMPARE(p.user->progress("movie:7")->position, 70'000);
        QVERIFY(p.pausedEngine());
        QVERIFY(p.s().userPaused);
        QVERIFY(p.c->overlayVisible());
        p.engine()->setPlayback(false, false, 70'000);
        p.lifecycle.setWindowVisibility(QWindow::Windowed);
        test::spin();
        QVERIFY(p.pausedEngine());
        QCOMPARE(p.engine()->opened.size(), 1);
        // Nothing is handed to the small window from a hidden page, and a paused one stays.
        rig.leave();
        QVERIFY(rig.mini.shows.isEmpty());
    }

    // Back after more than 300 s on a guarded title: the PIN again, behind a black cover.
    void pinAfterTimeAway_data() {
        QTest::addColumn<bool>("live");
        QTest::addColumn<qint64>("awayMs");
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<bool>("answer");
        QTest::newRow("live, 300 s: not asked") << true << 300'000LL << true << true;
        QTest::newRow("live, right PIN: reopened") << true << 301'000LL << true << true;
        QTest::newRow("live, refused: the player closes") << true << 301'000LL << true << false;
        QTest::newRow("movie, right PIN: stays paused") << false << 301'000LL << true << true;
        QTest::newRow("movie, refused") << false << 301'000LL << true << false;
        QTest::newRow("not guarded: not asked") << true << 301'000LL << false << true;
    }
    void pinAfterTimeAway() {
        QFETCH(bool, live);
        QFETCH(qint64, awayMs);
        QFETCH(bool, guarded);
        QFETCH(bool, answer);
        Rig rig(live ? liveScreen() : movieScreen());
        Page &p = rig.p();
        if (guarded)
            rig.guard.guarded << (live ? "live:1" : "movie:7");
        rig.pinAnswer = answer;
        rig.pinDelayMs = 2000;
        live ? playLive(p) : playMovie(p);
        const bool asks = guarded && awayMs > 300'000;
        rig.away(awayMs);
        QCOMPARE(rig.pinTexts.size(), asks ? 1 : 0);
        if (!asks) {
            QVERIFY(!p.s().askingPin);
            QCOMPARE(p.engine()->opened.size(), live ? 2 : 1);
            return;
        }
        QCOMPARE(rig.pinTexts[0], QString("Enter the PIN for adult content."));
        QVERIFY(p.s().askingPin);
        // A play while the PIN is asked is paused again.
        p.video()->play();
        p.engine()->setPlayback(true, false, 3000);
        test::spin();
        QVERIFY(p.pausedEngine());
        p.advance(2000);
        QVERIFY(!p.s().askingPin || !answer);
        if (answer) {
            QVERIFY(!p.s().askingPin);
            QCOMPARE(p.pops, 0);
            if (live)
                QCOMPARE(p.engine()->opened.size(), 2);
            else
                QVERIFY(p.pausedEngine());  // paused by the hide; the PIN does not start it
            return;
        }
        QCOMPARE(rig.closedAbove, 1);
        QCOMPARE(p.pops, 1);
        QVERIFY(p.s().skipMini);
        rig.leave();
        QVERIFY(rig.mini.shows.isEmpty());
    }

    // The lock closing while a guarded title plays on screen: covered and paused while asked,
    // playing again after the right PIN.
    void theLockClosingOverAPlayingTitle() {
        Rig rig(movieScreen());
        Page &p = rig.p();
        rig.guard.guarded << "movie:7";
        rig.pinDelayMs = 1000;
        playMovie(p);
        rig.lock->appHidden();
        p.advance(301'000);
        p.engine()->setPlayback(true, false, 75'000);
        rig.lock->appShown();
        test::spin();
        QVERIFY(p.s().askingPin);
        QVERIFY(p.pausedEngine());
        p.advance(1000);
        QVERIFY(!p.s().askingPin);
        QCOMPARE(rig.pinTexts.size(), 1);
        QVERIFY(!p.pausedEngine());
        QVERIFY(!p.s().userPaused);
    }

    // The sleep timer: live stops (wake lock off, not reopened on show), on demand pauses.
    void sleepTimer_data() {
        QTest::addColumn<bool>("live");
        QTest::newRow("live") << true;
        QTest::newRow("movie") << false;
    }
    void sleepTimer() {
        QFETCH(bool, live);
        Rig rig(live ? liveScreen() : movieScreen());
        Page &p = rig.p();
        live ? playLive(p) : playMovie(p);
        p.wake.clear();
        SleepTimer::instance()->start(60'000);
        SleepTimer::instance()->fire();
        test::spin();
        QVERIFY(p.s().slept);
        QCOMPARE(p.wake, QList<bool>{false});
        QCOMPARE(p.c->statusChip(), QString("Sleep timer stopped playback."));
        QVERIFY(p.c->overlayVisible());
        if (live) {
            QCOMPARE(stops(p.engine()), 1);
            rig.away(1000);
            p.advance(5000);
            QCOMPARE(p.engine()->opened.size(), 1);
            QCOMPARE(p.c->livePart().reconnectRequests, 0);
        } else {
            QVERIFY(p.pausedEngine());
            // Playing again clears it and takes the wake lock back.
            p.engine()->setPlayback(true, false, 71'000);
            test::spin();
            QVERIFY(!p.s().slept);
            QCOMPARE(p.wake, (QList<bool>{false, true}));
        }
    }

    void desktopHasNoHideAndShow() {
        Rig rig(movieScreen(), [](Page &pg) {
            auto earlier = pg.tweak;
            pg.tweak = [earlier](TvPlayerServices &s) {
                earlier(s);
                s.platformTag = "desktop";
            };
        });
        Page &p = rig.p();
        playMovie(p);
        p.lifecycle.setWindowVisibility(QWindow::Minimized);
        QVERIFY(!p.s().hidden);
        QVERIFY(!p.pausedEngine());
    }
};

QTEST_MAIN(TestTvPlayerInterrupt)
#include "tst_tv_player_interrupt.moc"
