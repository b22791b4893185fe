// The on-demand TV player over the scriptable engine on the manual clock: play and pause, the
// step seek and the fast scan, previous and next, the end of a title, the up-next card and its
// countdown, moving to the next catalog item and walking a file queue; the subtitle files offered
// with a file, and the adult test the opener gives.
#include "tv_player_fixture.h"

#include "features/media/tv_media_resume.h"
#include "player/sleep_timer.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

Episode episode(int n, const QString &title = {}) {
    Episode e;
    e.id = "e" + QString::number(n);
    e.season = 1;
    e.episodeNum = n;
    e.title = title;
    e.containerExtension = "mp4";
    return e;
}

// An episode page: episode `at` (1-based) of a series of `count`.
TvPlayerScreen episodeScreen(int at, int count = 2, std::optional<VodQueue> queue = std::nullopt) {
    TvPlayerScreen s;
    // The up-next card's second line comes from this series; for series(5) the tests expect "Show
    // 5".
    s.item = series(5);
    for (int i = 1; i <= count; ++i)
        s.playlist.push_back(episode(i, i == 2 ? "The Return" : QString()));
    // `at` counts from 1 and must lie within 1 to `count`, because it indexes the list unchecked.
    // The page gets a copy of that entry.
    s.episode = s.playlist[size_t(at - 1)];
    s.queue = std::move(queue);
    return s;
}

// `at` is the index of the entry now playing, so the search for a next title starts behind it. The
// list goes into a shared, constant vector that copies of the queue can hold together.
VodQueue queueOf(std::vector<VodQueueItem> entries, int at = 0) {
    return VodQueue(std::make_shared<const std::vector<VodQueueItem>>(std::move(entries)), at);
}

// The position of the engine's last absolute seek, none without one.
std::optional<qint64> lastSeek(FakeEngine *e, int from = 0) {
    // Walks backwards so that the newest seek wins. `from` is a command count taken before the
    // action under test, which keeps earlier seeks out of the answer.
    for (int i = e->commands.size() - 1; i >= from; --i) {
        // The command is expected as three words with the position in seconds in the middle. It is
        // rounded to milliseconds, so that a fraction such as 74.2 gives 74200 and not a value one
        // lower from floating point.
        const QStringList parts = e->commands[i].split(' ');
        if (parts.size() == 3 && parts[0] == "seek")
            return qint64(std::llround(parts[1].toDouble() * 1000));
    }
    return std::nullopt;
}

// Counts the seek commands from index `from` on, whatever their form. Each comparison adds 0 or 1.
int seeks(FakeEngine *e, int from = 0) {
    int n = 0;
    for (int i = from; i < e->commands.size(); ++i)
        n += e->commands[i].startsWith("seek ");
    return n;
}

// Starts from the default shortcuts, so settings not named here keep their default whatever the
// page's store held before. `single` is the step of one press in seconds.
void setShortcuts(Page &p, bool skip, int single, bool hold) {
    PlayerShortcuts::Changes c;
    c.skipEnabled = skip;
    c.singleSkipSeconds = single;
    c.holdToSeekEnabled = hold;
    p.settings->setPlayerShortcuts(PlayerShortcuts::defaults().copyWith(c));
}

// A file entry whose resolver answers `url` (none: the file is gone) after `delayMs`.
QueuedFile fileEntry(const QString &id, std::optional<QString> url, qint64 delayMs = 0, int *calls = nullptr) {
    // The key is built from the same "test-vod" and id that a test uses to store a resume point,
    // which is how a saved position finds its way to this entry.
    QueuedFile f;
    f.id = id;
    f.title = id + ".mkv";
    f.resumeKey = TvMediaResume::keyFor("test-vod", id);
    // The captured values live in the closure, not in the coroutine, so `resolve` must outlive a
    // task that is still waiting. The callback it is handed is ignored: a slow entry answers even
    // after the player has given up on it.
    f.resolve = [url, delayMs, calls](std::function<bool()>) -> QCoro::Task<std::optional<QString>> {
        // Counted before the wait, so the number tells how often the file was asked for, not how
        // often an answer came.
        if (calls)
            ++*calls;
        // The wait runs on the test clock and ends when the test advances it. Without a delay the
        // clock is not involved, and an event loop spin is enough for the answer to arrive.
        if (delayMs > 0)
            co_await Clock::delay(delayMs);
        co_return url;
    };
    return f;
}

// Needs at least one file. The first one is opened directly by its address, without its resolver
// being called, and the queue stands at index 0.
TvPlayerScreen fileQueueScreen(std::vector<QueuedFile> files) {
    TvPlayerScreen s = fileScreen("http://127.0.0.1:1/" + files[0].id + ".mkv");
    // Title and key are copied before the vector is moved into the queue two lines down; after
    // that `files` must not be read.
    s.fileTitle = files[0].title;
    s.resumeKey = files[0].resumeKey;
    s.fileQueue = TvFileQueue(std::make_shared<const std::vector<QueuedFile>>(std::move(files)), 0);
    return s;
}

// Opens the page and plays `durationMs` of media from `posMs`.
void playing(Page &p, qint64 durationMs, qint64 posMs) {
    // Leaves the position at posMs + 1000, because the second report is a second later than the
    // first. Tests that need an exact position either subtract that second or report the position
    // themselves.
    p.open();
    p.engine()->setDuration(durationMs);
    p.engine()->setPlayback(true, false, posMs);
    p.engine()->setPlayback(true, false, posMs + 1000);
    test::spin();
}

// The engine's "sub-add" commands so far, in order.
QStringList subAdds(FakeEngine *e) {
    // Keeps the order of the commands, which matters where the subtitle added last is the one
    // selected. The space in the prefix leaves out other commands that merely begin alike.
    QStringList out;
    for (const QString &c : e->commands)
        if (c.startsWith("sub-add "))
            out << c;
    return out;
}

// A loader that answers `files` for any title after `delayMs`, or fails; records the titles asked.
std::function<QCoro::Task<QList<TvSubtitleFile>>(QString)> loaderOf(QList<TvSubtitleFile> files, QStringList *asked,
                                                                    qint64 delayMs = 0, bool fails = false) {
    // The files are captured by value so the loader can be asked again for a second title. `asked`
    // is a bare pointer and must outlive the page that uses the loader.
    return [files, asked, delayMs, fails](QString title) -> QCoro::Task<QList<TvSubtitleFile>> {
        *asked << title;
        // The delay comes before the failure as well, so a failing loader can fail late, after the
        // page has moved on.
        if (delayMs > 0)
            co_await Clock::delay(delayMs);
        if (fails)
            throw std::runtime_error("unreachable");
        // Answers with a copy, because the captured list is constant and must still be whole for
        // the next call.
        co_return QList<TvSubtitleFile>(files);
    };
}

// Chapter times are in seconds: the credits at 2520 are 42:00, which the schedule turns into a
// trigger at 2'520'000 ms.
const char *kCredits = R"([{"title":"Chapter 1","time":0},{"title":"End Credits","time":2520}])";

}  // namespace

// Each test builds its own page, feeds the engine's state by hand with setDuration, setPlayback
// and finish, and then reads the player's state or the commands and openings the engine recorded.
// Timed behaviour moves on with advance(), while spin() lets work already queued run, so no test
// has to sit through a real countdown.
class TestTvPlayerVod : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The sleep timer is one instance for the whole process. Left armed by one test, it would take
    // the next title away from the tests that run after it.
    void cleanup() { SleepTimer::instance()->cancel(); }

    // ---- Play, seek and scan.

    void okPausesAndAFinishedTitleStartsAgain() {
        Page p(fileScreen());
        playing(p, 600'000, 60'000);
        p.c->vod().togglePlay();
        QVERIFY(p.pausedEngine());
        QVERIFY(p.s().userPaused);
        QVERIFY(p.c->overlayVisible());
        // The engine confirms the pause at the place playback had reached, 60'000 + 1'000, before
        // play is pressed again.
        p.engine()->setPlayback(false, false, 61'000);
        p.c->vod().togglePlay();
        QVERIFY(!p.pausedEngine());
        // The end: play seeks to zero first.
        p.engine()->setPlayback(false, false, 600'000);
        p.engine()->finish();
        test::spin();
        // Taken after the title finished, so that the seek found below can only come from the
        // press of play.
        const int from = p.engine()->commands.size();
        p.c->vod().togglePlay();
        QCOMPARE(lastSeek(p.engine(), from), 0);
        QVERIFY(!p.pausedEngine());
    }

    // The step is 10 s in every row. Going back stops at 0: 4'000 - 10'000 would be -6'000. Going
    // forward stops one second short of the end: 595'000 + 10'000 is past 600'000, so it lands on
    // 599'000.
    void stepSeek_data() {
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("direction");
        QTest::addColumn<qint64>("target");
        QTest::newRow("forward 10 s") << qint64(60'000) << qint64(600'000) << 1 << qint64(70'000);
        QTest::newRow("back 10 s") << qint64(60'000) << qint64(600'000) << -1 << qint64(50'000);
        QTest::newRow("before the start lands at 0") << qint64(4'000) << qint64(600'000) << -1 << qint64(0);
        QTest::newRow("beyond the end lands 1 s before it") << qint64(595'000) << qint64(600'000) << 1 << qint64(599'000);
        // A duration of 0 means unknown, so there is no end to hold the target back and 605'000
        // goes through as it is.
        QTest::newRow("no end clamp without a duration") << qint64(595'000) << qint64(0) << 1 << qint64(605'000);
    }
    void stepSeek() {
        QFETCH(qint64, pos);
        QFETCH(qint64, duration);
        QFETCH(int, direction);
        QFETCH(qint64, target);
        Page p(fileScreen());
        setShortcuts(p, true, 10, true);
        p.open();
        p.engine()->setDuration(duration);
        // One report and not playing(), which would move the position on by a second and shift
        // every target.
        p.engine()->setPlayback(true, false, pos);
        test::spin();
        QVERIFY(p.key(direction > 0 ? Qt::Key_Right : Qt::Key_Left));
        QCOMPARE(lastSeek(p.engine()), target);
        QVERIFY(p.c->overlayVisible());
    }

    // Holding right scans 8x at the first repeat, further repeats change nothing, a new press
    // makes it 16x; each 400 ms step seeks to the exact position.
    void holdingScansAndANewPressSpeedsUp() {
        Page p(fileScreen());
        setShortcuts(p, true, 10, true);
        // Ends at 61'000, so the first press, a plain 10 s step, lands on 71'000.
        playing(p, 600'000, 60'000);
        QVERIFY(p.key(Qt::Key_Right));
        QCOMPARE(lastSeek(p.engine()), 71'000);
        // Puts the engine where the step landed, so the scan that starts with the first repeat
        // counts from 71'000.
        p.engine()->setPlayback(true, false, 71'000);
        QVERIFY(p.key(Qt::Key_Right, Phase::repeat));
        QCOMPARE(p.c->vod().scan(), 8);
        QVERIFY(p.pausedEngine());
        QVERIFY(p.c->overlayVisible());
        QVERIFY(p.key(Qt::Key_Right, Phase::repeat));
        QVERIFY(p.key(Qt::Key_Right, Phase::repeat));
        QCOMPARE(p.c->vod().scan(), 8);
        p.advance(400);
        // One step covers speed times step time: 8 × 400 ms is 3'200 ms, from 71'000 to 74'200.
        QCOMPARE(lastSeek(p.engine()), 71'000 + 8 * 400);
        // The release of the scan key is swallowed; a new press speeds up.
        QVERIFY(p.key(Qt::Key_Right, Phase::up));
        // The up before this matters: a new press after a release raises the speed, while the
        // repeats of a held key left it at 8.
        QVERIFY(p.key(Qt::Key_Right));
        QCOMPARE(p.c->vod().scan(), 16);
        p.advance(400);
        // The second step starts where the first one landed: 74'200 plus 16 × 400 ms gives 80'600.
        QCOMPARE(lastSeek(p.engine()), 71'000 + 8 * 400 + 16 * 400);
        QCOMPARE(p.c->vod().scanLabel(), QString("Fast forward, 16×"));
        QCOMPARE(p.c->vod().hints()[0].toMap()["text"].toString(), QString("Speed"));
    }

    // The two settings work together: without skip neither the arrows nor the fast keys do
    // anything, even with hold on. With skip on and hold off, the fast keys fall back to a single
    // step.
    void shortcutSettings_data() {
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("effect");
        const int down = int(Phase::down), repeat = int(Phase::repeat);
        QTest::newRow("hold off: a repeat is swallowed") << true << false << int(Qt::Key_Right) << repeat << "none";
        QTest::newRow("hold off: fast-forward jumps once") << true << false << int(Qt::Key_AudioForward) << down << "jump";
        QTest::newRow("hold on: fast-forward scans at once") << true << true << int(Qt::Key_AudioForward) << down << "scan";
        QTest::newRow("hold on: rewind scans back at once") << true << true << int(Qt::Key_AudioRewind) << down << "scan back";
        QTest::newRow("skip off: arrows do nothing") << false << true << int(Qt::Key_Right) << down << "none";
        QTest::newRow("skip off: fast-forward does nothing") << false << true << int(Qt::Key_AudioForward) << down << "none";
        QTest::newRow("skip off: a repeat does nothing") << false << true << int(Qt::Key_Left) << repeat << "none";
    }
    void shortcutSettings() {
        QFETCH(bool, skip);
        QFETCH(bool, hold);
        QFETCH(int, key);
        QFETCH(int, phase);
        QFETCH(QString, effect);
        Page p(fileScreen());
        setShortcuts(p, skip, 10, hold);
        playing(p, 600'000, 60'000);
        // Marks where the commands of the key press begin, so the checks below do not see seeks
        // from opening the page.
        const int from = p.engine()->commands.size();
        QVERIFY(p.key(key, Phase(phase)));  // always consumed
        // One scan step long, so a scan started by mistake would have sent a seek by now and would
        // fail the "none" rows.
        p.advance(400);
        // No scan and speed 0 are folded together here; the sign of the speed is the direction, so
        // rewind is -8.
        QCOMPARE(p.c->vod().scan().value_or(0), effect == "scan" ? 8 : effect == "scan back" ? -8 : 0);
        if (effect == "jump")
            QCOMPARE(lastSeek(p.engine(), from), 71'000);
        else if (effect == "none")
            QCOMPARE(seeks(p.engine(), from), 0);
    }

    // Scans that reach an end stop there and play: back to 0, forward to duration - 1 s.
    void scanEnds_data() {
        // One step of 400 ms at 8x is 3'200 ms, enough to overshoot in both rows: 3'000 - 3'200 is
        // -200 and becomes 0, and 597'500 + 3'200 is 600'700 and becomes 599'000.
        QTest::addColumn<int>("key");
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<qint64>("end");
        QTest::newRow("-8x from 3 s") << int(Qt::Key_AudioRewind) << qint64(3'000) << qint64(0);
        QTest::newRow("8x into the last second") << int(Qt::Key_AudioForward) << qint64(597'500) << qint64(599'000);
    }
    void scanEnds() {
        QFETCH(int, key);
        QFETCH(qint64, pos);
        QFETCH(qint64, end);
        Page p(fileScreen());
        p.open();
        p.engine()->setDuration(600'000);
        // Reported directly, because playing() would add a second and the backward row would no
        // longer pass 0 in one step.
        p.engine()->setPlayback(true, false, pos);
        test::spin();
        QVERIFY(p.key(key));
        QVERIFY(p.pausedEngine());
        p.advance(400);
        QCOMPARE(lastSeek(p.engine()), end);
        QVERIFY(!p.c->vod().scan());
        QVERIFY(!p.s().scanning);
        QVERIFY(!p.pausedEngine());
        // The pause during a scan is the scan's own and is not put down to the viewer, so playback
        // goes on once the end is reached.
        QVERIFY(!p.s().userPaused);
    }

    // Keys during a scan: what stops it and how, and what then goes on to its own meaning.
    void keysDuringAScan_data() {
        // `handled` is what the key call must return: false lets an unknown key travel on to
        // others, though it has already ended the scan.
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("speed");     // 0: the scan ended
        QTest::addColumn<QString>("after");
        QTest::newRow("left slows down") << int(Qt::Key_Left) << true << 4 << "scanning";
        QTest::newRow("media pause stops paused") << int(Qt::Key_MediaPause) << true << 0 << "paused";
        QTest::newRow("OK stops playing") << int(Qt::Key_Return) << true << 0 << "playing";
        QTest::newRow("play/pause stops playing") << int(Qt::Key_MediaTogglePlayPause) << true << 0 << "playing";
        QTest::newRow("up stops, then opens the side list") << int(Qt::Key_Up) << true << 0 << "side list";
        QTest::newRow("an unknown key stops and goes on") << int(Qt::Key_F5) << false << 0 << "playing";
    }
    void keysDuringAScan() {
        QFETCH(int, key);
        QFETCH(bool, handled);
        QFETCH(int, speed);
        QFETCH(QString, after);
        Page p(movieScreen());
        playing(p, 600'000, 60'000);
        QVERIFY(p.key(Qt::Key_AudioForward));
        QCOMPARE(p.c->vod().scan(), 8);
        // Created before the key is sent, since the request for the side list may be raised during
        // that very call.
        QSignalSpy side(p.c.get(), &TvPlayerController::sideListRequested);
        QCOMPARE(p.key(key), handled);
        QCOMPARE(p.c->vod().scan().value_or(0), speed);
        // Media pause leaves the engine as the scan had it, paused, but now marks the pause as the
        // viewer's.
        if (after == "paused")
            QVERIFY(p.pausedEngine() && p.s().userPaused);
        if (after == "playing" || after == "side list")
            QVERIFY(!p.pausedEngine());
        QCOMPARE(side.count(), after == "side list" ? 1 : 0);
    }

    // The opposite direction walks down the ladder and crosses from 2 to -2.
    void oppositeDirectionCrossesZero() {
        Page p(fileScreen());
        // The clock is not advanced in this test, so no scan step runs and the speeds change
        // through the key presses alone.
        playing(p, 600'000, 300'000);
        QVERIFY(p.key(Qt::Key_AudioForward));
        QList<int> speeds;
        for (int i = 0; i < 4; ++i) {
            QVERIFY(p.key(Qt::Key_AudioRewind));
            speeds << p.c->vod().scanSpeed();
        }
        // The first press gave 8. Four presses the other way go 4, 2, -2, -4: there is no rung at
        // 1 or 0 on which the scan would stand still.
        QCOMPARE(speeds, (QList<int>{4, 2, -2, -4}));
        QCOMPARE(p.c->vod().scanLabel(), QString("Rewind, 4×"));
    }

    void scanIsRefusedOrDropped() {
        // No duration yet: no scan.
        Page p(fileScreen());
        p.open();
        p.engine()->setPlayback(true, false, 5'000);
        // The key is consumed although it cannot start a scan, so it does not reach anything else
        // on the page.
        QVERIFY(p.key(Qt::Key_AudioForward));
        QVERIFY(!p.c->vod().scan());
        // A card appears during a scan: the next step drops it without resuming.
        p.engine()->setDuration(600'000);
        // Lets the new duration reach the player before the key is pressed again; without a
        // duration the scan would be refused once more.
        test::spin();
        QVERIFY(p.key(Qt::Key_AudioForward));
        QVERIFY(p.c->vod().scan());
        // Set by hand, since this file page has no next title that would bring up a card by
        // itself.
        p.s().upNextShown = true;
        p.advance(400);
        QVERIFY(!p.c->vod().scan());
        QVERIFY(!p.s().scanning);
        // The scan had paused the engine, and dropping it leaves that pause in place, unlike a
        // scan that reaches an end.
        QVERIFY(p.pausedEngine());
    }

    // With the app out of sight nothing should play on, so the scan ends as a pause of the
    // viewer's and not with playback.
    void hidingTheAppStopsAScanPaused() {
        Page p(fileScreen());
        playing(p, 600'000, 60'000);
        QVERIFY(p.key(Qt::Key_AudioForward));
        Q_EMIT p.lifecycle.hidden();
        test::spin();
        QVERIFY(!p.c->vod().scan());
        QVERIFY(p.pausedEngine());
        QVERIFY(p.s().userPaused);
    }

    // ---- Previous and next.

    void previousAndNext_data() {
        // Previous depends on how far the title has run: at 7 s it starts the title over, at 3 s
        // it goes to the episode before. Where there is none, it restarts at 3 s as well.
        QTest::addColumn<int>("at");        // episode (1-based)
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expect");  // "restart", "ep1", "ep2", "none"
        QTest::newRow("previous at 0:07 restarts") << 2 << qint64(7'000) << int(Qt::Key_MediaPrevious) << "restart";
        QTest::newRow("previous at 0:03 of episode 2 opens episode 1") << 2 << qint64(3'000) << int(Qt::Key_MediaPrevious) << "ep1";
        QTest::newRow("previous at 0:03 of the first restarts") << 1 << qint64(3'000) << int(Qt::Key_ChannelDown) << "restart";
        QTest::newRow("next opens episode 2") << 1 << qint64(100'000) << int(Qt::Key_ChannelUp) << "ep2";
        QTest::newRow("next on the last does nothing") << 2 << qint64(100'000) << int(Qt::Key_MediaNext) << "none";
    }
    void previousAndNext() {
        QFETCH(int, at);
        QFETCH(qint64, pos);
        QFETCH(int, key);
        QFETCH(QString, expect);
        Page p(episodeScreen(at), [](Page &pg) { pg.user = std::make_unique<UserStore>(pg.dir.filePath("user.json")); });
        // playing() ends one second after the position it is given, so the subtraction makes the
        // row's position exact.
        playing(p, 600'000, pos - 1000);
        const int from = p.engine()->commands.size();
        const int opensBefore = p.engine()->opened.size();
        // Asks the on-demand part directly, past the page's key handling, and expects true even
        // where nothing happens.
        QVERIFY(p.c->vod().onSkipKey(key, int(Phase::down)));
        test::spin();
        // Counted as a difference, because the page's own first opening is in the list too.
        const int opens = p.engine()->opened.size() - opensBefore;
        if (expect == "restart") {
            QCOMPARE(opens, 0);
            QCOMPARE(lastSeek(p.engine(), from), 0);
            QVERIFY(!p.pausedEngine());
        } else if (expect == "none") {
            QCOMPARE(opens, 0);
            QCOMPARE(seeks(p.engine(), from), 0);
        } else {
            QCOMPARE(opens, 1);
            const QString id = expect == "ep1" ? "e1" : "e2";
            QCOMPARE(p.engine()->opened.last().url, "http://127.0.0.1/series/" + id + ".mp4");
            QCOMPARE(p.s().episode->id, id);
            QCOMPARE(p.s().playlist.size(), size_t(2));  // the same series keeps its list
        }
    }

    void skipKeysAreSwallowedWithoutAList() {
        TvPlayerScreen screen = movieScreen();
        // A queue that holds nothing but the title playing has no previous and no next, and so
        // does not count as a list.
        screen.queue = queueOf({{screen.item}});
        {
            Page p(std::move(screen));
            playing(p, 600'000, 60'000);
            const int opens = p.engine()->opened.size();
            QVERIFY(!p.c->vod().hasList());
            // Press and release are both swallowed, so that half a key stroke does not end up
            // elsewhere.
            QVERIFY(p.c->vod().onSkipKey(Qt::Key_ChannelUp, int(Phase::down)));
            QVERIFY(p.c->vod().onSkipKey(Qt::Key_ChannelUp, int(Phase::up)));
            QCOMPARE(p.engine()->opened.size(), opens);
            // Not a skip key: not this layer's.
            QVERIFY(!p.c->vod().onSkipKey(Qt::Key_Return, int(Phase::down)));
        }
        // Live channel keys are the live part's.
        Page live(liveScreen());
        QVERIFY(!live.c->vod().onSkipKey(Qt::Key_ChannelUp, int(Phase::down)));
    }

    // Next on the last episode: the queue's next movie that cannot play here is passed over,
    // and so is a series entry without an episode.
    void nextPassesOverWhatCannotPlay() {
        MoviePtr here = movie(1), noCopy = movie(2), withCopy = movie(3);
        // The indexes matter below: 0 is playing, 1 is a series without an episode, 2 has no copy
        // on the device and 3 has one.
        std::vector<VodQueueItem> entries{{here}, {series(9)}, {noCopy}, {withCopy}};
        TvPlayerScreen screen = movieScreen();
        screen.item = here;
        screen.queue = queueOf(entries);
        {
            // Without a source nothing can be streamed, which leaves the local copies as the sole
            // titles that can play.
            Page p(std::move(screen), [](Page &pg) { pg.source = nullptr; });
            // Compares shared pointers, so an entry matches when it holds the very same object.
            // The locals are captured by reference and outlive the page of this block.
            p.c->vod().localCopy = [&](const VodQueueItem &e) { return e.item == here || e.item == withCopy; };
            const std::optional<TvNext> next = p.c->vod().skipTarget(true);
            QVERIFY(next);
            QCOMPARE(next->item, ItemPtr(withCopy));
            // The queue that comes with the answer already stands on the chosen entry, past the
            // two that were skipped.
            QCOMPARE(next->queue->index(), 3);
            QCOMPARE(p.c->vod().nextAfter()->item, ItemPtr(withCopy));
        }
        // With an account the series entry without an episode is still passed over.
        Page q(movieScreen());
        // Changed on the page's state after construction, because `screen` was moved into the
        // first page. The next title is worked out when asked for, so the change counts.
        q.s().item = here;
        q.s().queue = queueOf(entries);
        // This page keeps its source, so the movie at index 2 can be streamed and is taken
        // although it has no local copy.
        QCOMPARE(q.c->vod().skipTarget(true)->item, ItemPtr(noCopy));
        QCOMPARE(q.c->vod().prevLabel(), QString("Previous video"));
        QCOMPARE(q.c->vod().nextLabel(), QString("Next video"));
    }

    void barButtons() {
        Page p(episodeScreen(1));
        playing(p, 600'000, 100'000);
        // The overlay is brought up first; Down then moves the focus to button 0 of its bar.
        p.c->overlay().showOverlay();
        QVERIFY(p.key(Qt::Key_Down));
        QCOMPARE(p.s().barFocus, 0);
        QCOMPARE(p.c->vod().hints()[0].toMap()["text"].toString(), QString("Choose · OK"));
        QVERIFY(p.key(Qt::Key_Right));
        QVERIFY(p.key(Qt::Key_Right, Phase::repeat));
        QCOMPARE(p.s().barFocus, 1);  // held at the end
        QVERIFY(p.c->vod().nextEnabled());
        const int opens = p.engine()->opened.size();
        QVERIFY(p.key(Qt::Key_Return));
        test::spin();
        QCOMPARE(p.engine()->opened.size(), opens + 1);
        QCOMPARE(p.s().episode->id, QString("e2"));
        QCOMPARE(p.s().barFocus, 1);  // the bar keeps the pressed button
        // Episode 2 is the last of two, so the button that still holds the focus has nothing more
        // to open.
        QVERIFY(!p.c->vod().nextEnabled());
        QSignalSpy tracks(p.c.get(), &TvPlayerController::tracksRequested);
        // Down from the bar drops the bar's focus and asks for the tracks panel in the same
        // stroke.
        QVERIFY(p.key(Qt::Key_Down));
        QVERIFY(!p.s().barFocus);
        QCOMPARE(tracks.count(), 1);
    }

    // The order counts as well as the wording. With skip off the hint for the step seek
    // disappears, and an episode with a list shows "Previous / Next" where the movie shows the
    // tracks hint.
    void hintsOfAnOnDemandPage_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("file") << "file" << true << QStringList{"10 s", "Audio, subtitles, picture", "Picture"};
        QTest::newRow("episode with a list") << "episode" << true
                                             << QStringList{"10 s", "Movies & series", "Previous / Next", "Picture"};
        QTest::newRow("movie, skip off") << "movie" << false
                                         << QStringList{"Movies & series", "Audio, subtitles, picture", "Picture"};
    }
    void hintsOfAnOnDemandPage() {
        QFETCH(QString, page);
        QFETCH(bool, skip);
        QFETCH(QStringList, texts);
        Page p(page == "file" ? fileScreen() : page == "episode" ? episodeScreen(1) : movieScreen());
        // The "10 s" of the expected hints is the step set here, not a fixed text.
        setShortcuts(p, skip, 10, true);
        QStringList got;
        for (const QVariant &h : p.c->vod().hints())
            got << h.toMap()["text"].toString();
        QCOMPARE(got, texts);
    }

    // ---- The end of the title and the up-next card.

    // A 45-minute episode with its credits at 42:00: the early card there, its countdown holds
    // while paused, and the end reached first plays the next at once.
    void earlyCardAtTheCredits() {
        Page p(episodeScreen(1));
        p.open();
        // The chapters are in place before the duration and the first positions arrive, so the
        // trigger can be taken from them.
        p.engine()->properties["chapter-list"] = kCredits;
        p.engine()->setDuration(2'700'000);
        p.engine()->setPlayback(true, false, 60'000);
        p.engine()->setPlayback(true, false, 61'000);
        test::spin();
        QCOMPARE(p.c->vod().schedule().triggerMs(), qint64(2'520'000));
        // One second before the credits: the card must come at the trigger itself and not earlier.
        p.engine()->setPlayback(true, false, 2'519'000);
        QVERIFY(!p.c->vod().cardShown());
        p.engine()->setPlayback(true, false, 2'520'000);
        QVERIFY(p.c->vod().cardShown());
        QVERIFY(p.c->vod().nextEarly());
        QCOMPARE(p.c->vod().cardHeadline(), QString("S1 E2 · The Return"));
        QCOMPARE(p.c->vod().cardSubline(), QString("Show 5"));
        QCOMPARE(p.c->vod().cardCountdown(), QString("Starts in 10 s"));
        // The countdown starts at 10, so three seconds leave 7.
        p.advance(3000);
        QCOMPARE(p.c->vod().countdown(), 7);
        p.engine()->setPlayback(false, false, 2'523'000);
        p.advance(3000);
        QCOMPARE(p.c->vod().countdown(), 7);  // held while paused
        // The second argument is the buffering flag. A stalled picture holds the countdown just as
        // a pause does.
        p.engine()->setPlayback(false, true, 2'523'000);
        p.advance(2000);
        QCOMPARE(p.c->vod().countdown(), 7);  // and while buffering
        p.engine()->setPlayback(true, false, 2'699'500);
        // The countdown still stood at 7 and the clock is not advanced here, so it is the end of
        // the title that opens episode 2.
        p.engine()->finish();
        test::spin();
        QVERIFY(!p.c->vod().cardShown());
        QCOMPARE(p.engine()->opened.last().url, QString("http://127.0.0.1/series/e2.mp4"));
    }

    // A stored position is used when enough was seen and enough is left. Of 600'000 ms, 40'000
    // resumes, while 15'000 is too little and 590'000 too close to the end, so both start at 0.
    void countdownPlaysTheNextAtItsStoredPosition_data() {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("start");
        QTest::newRow("40 s played: resumes") << qint64(40'000) << qint64(40'000);
        QTest::newRow("15 s played: from the start") << qint64(15'000) << qint64(0);
        QTest::newRow("finished: from the start") << qint64(590'000) << qint64(0);
    }
    void countdownPlaysTheNextAtItsStoredPosition() {
        QFETCH(qint64, stored);
        QFETCH(qint64, start);
        Page p(episodeScreen(1), [&](Page &pg) {
            pg.user = std::make_unique<UserStore>(pg.dir.filePath("user.json"));
            // Stored before the page opens, under "ep:" plus the episode's id, the key under which
            // the next episode's progress is looked up.
            pg.user->saveProgress("ep:e2", stored, 600'000);
        });
        // A 20 s title gets no early card, so the one seen here comes from the end of the title.
        playing(p, 20'000, 18'000);
        p.engine()->setPlayback(true, false, 20'000);
        p.engine()->finish();
        test::spin();
        QVERIFY(p.c->vod().cardShown());
        QVERIFY(!p.c->vod().nextEarly());
        const int opens = p.engine()->opened.size();
        // One second short of the full count: the next title must not open before the tenth second
        // is over.
        p.advance(9000);
        QCOMPARE(p.c->vod().countdown(), 1);
        QCOMPARE(p.engine()->opened.size(), opens);
        p.advance(1000);
        QCOMPARE(p.engine()->opened.size(), opens + 1);
        QCOMPARE(p.engine()->opened.last().url, QString("http://127.0.0.1/series/e2.mp4"));
        // An opening without a start position counts as 0, as both mean the beginning.
        QCOMPARE(p.engine()->opened.last().startMs.value_or(0), start);
        QVERIFY(!p.c->vod().cardShown());
    }

    void cancelGivesNoCardAtTheEnd() {
        Page p(episodeScreen(1));
        playing(p, 600'000, 585'000);
        // Without chapters the trigger lies 10 s before the end: 600'000 - 10'000 = 590'000.
        p.engine()->setPlayback(true, false, 590'000);
        QVERIFY(p.c->vod().cardShown());
        QSignalSpy focus(p.c.get(), &TvPlayerController::focusPlayer);
        p.c->vod().dismissNextUp();
        QVERIFY(!p.c->vod().cardShown());
        QVERIFY(focus.count() >= 1);
        QVERIFY(p.c->overlayVisible());
        // Still behind the trigger. The dismissal has to last, or each new position would bring
        // the card back.
        p.engine()->setPlayback(true, false, 595'000);
        QVERIFY(!p.c->vod().cardShown());
        const int opens = p.engine()->opened.size();
        p.engine()->setPlayback(true, false, 600'000);
        p.engine()->finish();
        test::spin();
        QVERIFY(p.c->overlayVisible());
        // Longer than a whole countdown, so a card counting down unseen would have opened the next
        // episode by now.
        p.advance(12'000);
        QVERIFY(!p.c->vod().cardShown());
        QCOMPARE(p.engine()->opened.size(), opens);
    }

    // The trigger is at 590'000. A small step back, 4 s, keeps the card, while 6 s withdraws it
    // and arms the trigger again, so passing it a second time shows the card anew.
    void seekingBackReArms() {
        Page p(episodeScreen(1));
        playing(p, 600'000, 585'000);
        p.engine()->setPlayback(true, false, 590'000);
        QVERIFY(p.c->vod().cardShown());
        p.engine()->setPlayback(true, false, 586'000);  // 4 s before: stays
        QVERIFY(p.c->vod().cardShown());
        p.engine()->setPlayback(true, false, 584'000);  // 6 s before: withdrawn
        QVERIFY(!p.c->vod().cardShown());
        QVERIFY(p.c->overlayVisible());
        p.engine()->setPlayback(true, false, 591'000);
        QVERIFY(p.c->vod().cardShown());
        // Cancel, then a seek back re-arms it too.
        p.c->vod().dismissNextUp();
        // Going back 90 s before the trigger also clears the dismissal, which otherwise holds for
        // the rest of the title.
        p.engine()->setPlayback(true, false, 500'000);
        p.engine()->setPlayback(true, false, 592'000);
        QVERIFY(p.c->vod().cardShown());
    }

    // What the end of a title offers.
    void endOfTitle_data() {
        // `setup` names the one thing a row changes; an empty one is the first of two episodes
        // with the defaults.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("endPos");
        QTest::addColumn<QString>("expect");  // "early card", "end card", "overlay", "failed"
        QTest::newRow("20 s title: no early card, the end card") << "" << qint64(20'000) << qint64(20'000) << "end card";
        // An end at 569'000 of 600'000 leaves 31 s unplayed. That is taken for a broken stream, so
        // the error page comes instead of the next title.
        QTest::newRow("ended 31 s early: a failure") << "" << qint64(600'000) << qint64(569'000) << "failed";
        QTest::newRow("autoPlayNext off: only the overlay") << "noAuto" << qint64(600'000) << qint64(600'000) << "overlay";
        QTest::newRow("sleep at end of title: nothing next") << "sleep" << qint64(600'000) << qint64(600'000) << "overlay";
        QTest::newRow("last episode: nothing next") << "last" << qint64(600'000) << qint64(600'000) << "overlay";
    }
    void endOfTitle() {
        QFETCH(QString, setup);
        QFETCH(qint64, duration);
        QFETCH(qint64, endPos);
        QFETCH(QString, expect);
        Page p(episodeScreen(setup == "last" ? 2 : 1));
        if (setup == "noAuto")
            p.settings->setAutoPlayNext(false);
        // Armed before the page opens. The timer fires when the title ends, and cleanup() cancels
        // it whatever the outcome.
        if (setup == "sleep")
            SleepTimer::instance()->startEndOfTitle();
        QSignalSpy fired(SleepTimer::instance(), &SleepTimer::fired);
        playing(p, duration, 2'000);
        // Play through the trigger region: only titles over 20 s get the early card.
        for (qint64 t = 3'000; t < endPos; t += 1000)
            p.engine()->setPlayback(true, false, t);
        // Holds in all rows: the failed one stops at 568'000, before the trigger at 590'000, the
        // short title has no early card, and the others offer no next title.
        QVERIFY(!p.c->vod().cardShown());
        p.engine()->setPlayback(true, false, endPos);
        p.engine()->finish();
        test::spin();
        QCOMPARE(p.c->vod().cardShown(), expect == "end card");
        QCOMPARE(p.c->failed(), expect == "failed");
        QCOMPARE(fired.count(), setup == "sleep" ? 1 : 0);
        if (expect == "failed") {
            // 569'000 ms is 9 minutes and 29 seconds, the furthest point reached, from which the
            // retry offers to go on.
            QCOMPARE(p.c->errorButtons()[0].toMap()["label"].toString(), QString("Try again from 09:29"));
            QCOMPARE(p.s().furthest, qint64(569'000));
        }
        if (expect == "overlay")
            QVERIFY(p.c->overlayVisible());
        const int opens = p.engine()->opened.size();
        // One second more than the countdown, enough for the end card to open the next episode and
        // for the other rows to show that they do not.
        p.advance(11'000);
        QCOMPARE(p.engine()->opened.size(), opens + (expect == "end card" ? 1 : 0));
    }

    void aHiddenEndCardHoldsAndGoesOnAfterShow() {
        Page p(episodeScreen(1));
        playing(p, 20'000, 18'000);
        p.engine()->setPlayback(true, false, 20'000);
        p.engine()->finish();
        test::spin();
        p.advance(3000);
        QCOMPARE(p.c->vod().countdown(), 7);
        Q_EMIT p.lifecycle.hidden();
        test::spin();
        // Twice the whole countdown, so a card that did not hold while hidden would have run out.
        p.advance(20'000);
        QCOMPARE(p.c->vod().countdown(), 7);
        const int opens = p.engine()->opened.size();
        Q_EMIT p.lifecycle.shown();
        test::spin();
        // The count goes on from 7 and does not start over: six seconds leave 1, and one more
        // opens the next episode.
        p.advance(6000);
        QCOMPARE(p.c->vod().countdown(), 1);
        p.advance(1000);
        QCOMPARE(p.engine()->opened.size(), opens + 1);
    }

    // The last episode with a movie queue behind it offers the queue's next playable movie.
    void theQueueFollowsTheLastEpisode() {
        TvPlayerScreen screen = episodeScreen(2);
        // The first entry is the episode now playing, the second a series without an episode,
        // which cannot be played, so the movie at index 2 is the next title.
        std::vector<VodQueueItem> entries{{screen.item, screen.episode}, {series(8)}, {movie(4)}};
        screen.queue = queueOf(entries);
        Page p(std::move(screen));
        const std::optional<TvNext> next = p.c->vod().nextAfter();
        QVERIFY(next);
        QCOMPARE(next->item->key, QString("movie:4"));
        QVERIFY(!next->episode);
        playing(p, 20'000, 18'000);
        p.engine()->setPlayback(true, false, 20'000);
        p.engine()->finish();
        test::spin();
        QCOMPARE(p.c->vod().cardHeadline(), QString("Film 4"));
        // Plays the offered title at once, without waiting for the countdown.
        p.c->vod().playNext();
        test::spin();
        QCOMPARE(p.engine()->opened.last().url, QString("http://127.0.0.1/movie/4.mkv"));
        QVERIFY(p.s().playlist.empty());  // the episode list belonged to the series left
        QCOMPARE(p.s().queue->index(), 2);
    }

    // ---- File queues.

    void aGoneFileIsSkippedAndTheNextPlaysFromItsResumePoint() {
        int goneCalls = 0;
        Page p(fileQueueScreen({fileEntry("a", "http://127.0.0.1:1/a.mkv"), fileEntry("b", std::nullopt, 0, &goneCalls),
                                fileEntry("c", "http://127.0.0.1:1/c.mkv")}));
        // This store is reached through a shared accessor and not through the page. The key is
        // built just as in fileEntry(), so entry c finds its 42 s.
        TvMediaResume::homeMediaResume()->save(TvMediaResume::keyFor("test-vod", "c"), 42'000, 600'000);
        playing(p, 20'000, 18'000);
        p.engine()->setPlayback(true, false, 20'000);
        p.engine()->finish();
        test::spin();
        // The card names the next entry of the queue as it stands. That b is gone comes out when
        // it is played: its resolver is asked once, and c is opened instead.
        QCOMPARE(p.c->vod().cardHeadline(), QString("b.mkv"));
        p.c->vod().playNext();
        test::spin();
        QCOMPARE(goneCalls, 1);
        QVERIFY(!p.s().nextFileLoading);
        QCOMPARE(p.engine()->opened.last().url, QString("http://127.0.0.1:1/c.mkv"));
        QCOMPARE(p.engine()->opened.last().startMs.value_or(0), qint64(42'000));
        QCOMPARE(p.c->title(), QString("c.mkv"));
        QCOMPARE(p.s().fileQueue->index(), 2);
    }

    void nothingPlayableAfterTheFileNotesIt() {
        Page p(fileQueueScreen({fileEntry("a", "http://127.0.0.1:1/a.mkv"), fileEntry("b", std::nullopt)}));
        playing(p, 600'000, 100'000);
        const int opens = p.engine()->opened.size();
        // The one entry behind a cannot be resolved, so the walk runs off the end of the queue; a
        // goes on playing and keeps its title.
        p.c->vod().skipNext();
        test::spin();
        QCOMPARE(p.engine()->opened.size(), opens);
        QCOMPARE(p.c->vod().note(), QString("Couldn't open the next file."));
        QCOMPARE(p.c->title(), QString("a.mkv"));
        // The note stays for about four seconds: still there after 3'900 ms, gone after 4'100 ms.
        p.advance(3900);
        QVERIFY(!p.c->vod().note().isEmpty());
        p.advance(200);
        QVERIFY(p.c->vod().note().isEmpty());
    }

    void backWhileTheNextFileLoadsAbandonsIt() {
        // The answer for b takes 3 s of test time, which keeps the page in its loading state until
        // the test acts.
        Page p(fileQueueScreen({fileEntry("a", "http://127.0.0.1:1/a.mkv"), fileEntry("b", "http://127.0.0.1:1/b.mkv", 3000)}));
        playing(p, 600'000, 100'000);
        const int opens = p.engine()->opened.size();
        p.c->vod().skipNext();
        test::spin();
        QVERIFY(p.s().nextFileLoading);
        QCOMPARE(p.c->statusChip(), QString("Getting the next file ready…"));
        QVERIFY(p.key(Qt::Key_Return));  // swallowed while loading
        // Back ends the loading and returns false; the page stays on file a with its overlay
        // showing.
        QVERIFY(!p.c->back());
        QVERIFY(!p.s().nextFileLoading);
        QVERIFY(p.c->overlayVisible());
        // Past the resolver's 3 s: its answer does arrive, but belongs to a load already given up,
        // so it must neither open b nor leave a note.
        p.advance(4000);  // the late resolver answers
        QCOMPARE(p.engine()->opened.size(), opens);
        QCOMPARE(p.c->title(), QString("a.mkv"));
        QVERIFY(p.c->vod().note().isEmpty());
    }

    // ---- Subtitles offered with a file.

    void offeredSubtitlesWaitForTheDurationAndTheBestEndsSelected() {
        // "Kış" in Windows-1254, as Turkish subtitle files often are.
        const QByteArray turkish = "1\r\n00:00:01,000 --> 00:00:03,000\r\nK\xfd\xfe geldi\r\n";
        const QByteArray english = "1\n00:00:01,000 --> 00:00:03,000\nWinter came\n";
        QStringList asked;
        TvPlayerScreen screen = fileScreen();
        screen.fileTitle = "Movie.mkv";
        // Offered with the best match first; the player adds them in reverse order.
        screen.subtitleLoader = loaderOf({{"Movie.tr.srt", turkish}, {"Movie.en.srt", english}}, &asked);
        Page p(screen);
        p.open();
        // The loader is asked as soon as the page opens, with the file's title. What waits for the
        // duration is the adding.
        QCOMPARE(asked, QStringList{"Movie.mkv"});
        // No duration yet: nothing is added, the wait goes on in half seconds.
        p.advance(1500);
        QVERIFY(subAdds(p.engine()).isEmpty());
        p.engine()->setDuration(600'000);
        p.advance(500);
        // Waits for both commands, as the files may be prepared outside the test clock.
        QVERIFY(test::waitFor([&] { return subAdds(p.engine()).size() == 2; }));
        const QStringList adds = subAdds(p.engine());
        // The last first, so the best match is the one selected at the end.
        QVERIFY2(adds[0].contains("Winter came") && adds[0].endsWith("Movie.en.srt en"), qPrintable(adds[0]));
        // The bytes 0xFD and 0xFE are ı and ş in Windows-1254, so finding "Kış geldi" shows that
        // the text was decoded before it was added. The language at the end of the command comes
        // from the "tr" in the file name.
        QVERIFY2(adds[1].contains(QString::fromUtf8("Kış geldi")) && adds[1].endsWith("Movie.tr.srt tr"), qPrintable(adds[1]));
        QVERIFY(test::waitFor([&] { return p.c->vod().note() == "Subtitle found: Movie.tr.srt"; }));
        p.advance(4100);
        QVERIFY(p.c->vod().note().isEmpty());
    }

    void offeredSubtitlesThatComeToNothing_data() {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<bool>("movesOn");  // another file opens while the loader waits
        QTest::newRow("a failing loader") << true << false << false;
        QTest::newRow("nothing offered") << false << true << false;
        QTest::newRow("the file was left") << false << false << true;
    }
    void offeredSubtitlesThatComeToNothing() {
        QFETCH(bool, fails);
        QFETCH(bool, empty);
        QFETCH(bool, movesOn);
        QStringList asked;
        TvPlayerScreen screen = fileQueueScreen({fileEntry("a", "http://127.0.0.1:1/a.mkv"), fileEntry("b", "http://127.0.0.1:1/b.mkv")});
        QList<TvSubtitleFile> files;
        if (!empty)
            files << TvSubtitleFile{"a.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n"};
        // Answers after 2 s of test time, which leaves room to move on to b while the request for
        // a is still open.
        screen.subtitleLoader = loaderOf(files, &asked, 2000, fails);
        Page p(screen);
        playing(p, 600'000, 1000);
        if (movesOn) {
            p.c->vod().skipNext();
            test::spin();
            QCOMPARE(p.c->title(), QString("b.mkv"));
        }
        // Just past the loader's 2 s, so the answers for both files are in, the one for a having
        // become stale.
        p.advance(2100);
        // Reported again because b was opened after the first report; its subtitle is not added
        // until b has a duration.
        p.engine()->setDuration(600'000);
        p.advance(2100);
        test::spin();
        // The file now playing was asked for again; what came for the one left adds nothing.
        QCOMPARE(asked, (movesOn ? QStringList{"a.mkv", "b.mkv"} : QStringList{"a.mkv"}));
        if (movesOn)
            QVERIFY(test::waitFor([&] { return subAdds(p.engine()).size() == 1; }));
        // Gives a late second command time to appear: both loads answered with a file, yet a
        // single one may be added.
        p.advance(1000);
        QCOMPARE(subAdds(p.engine()).size(), movesOn ? 1 : 0);
        if (!movesOn)
            QVERIFY(p.c->vod().note().isEmpty());
    }

    void theAdultTestIsAskedForTheFileNowPlaying() {
        QStringList asked;
        TvPlayerScreen screen = fileQueueScreen({fileEntry("a", "http://127.0.0.1:1/a.mkv"), fileEntry("b", "http://127.0.0.1:1/b.mkv")});
        // Without a queue there is no entry to hand to the test, so it is called with null and
        // must cope with that; the lambda records "opened" for this case.
        screen.fileQueue.reset();
        const std::vector<QueuedFile> files{fileEntry("a", "http://127.0.0.1:1/a.mkv"), fileEntry("b", "http://127.0.0.1:1/b.mkv")};
        // Captures the list by reference, so `asked` must outlive both pages, whose screens hold
        // copies of this function.
        screen.adultTest = [&asked](const QueuedFile *f) {
            asked << (f ? f->id : QString("opened"));
            return f && f->id == "b";
        };
        {
            Page alone(screen);
            QVERIFY(!alone.c->asksPin());
            QCOMPARE(asked, QStringList{"opened"});
        }
        // Drops the entry of the first page, so the last check sees just what the queue page
        // asked.
        asked.clear();
        screen.fileQueue = TvFileQueue(std::make_shared<const std::vector<QueuedFile>>(files), 0);
        Page p(screen);
        playing(p, 600'000, 1000);
        QVERIFY(!p.c->asksPin());
        p.c->vod().skipNext();
        test::spin();
        QCOMPARE(p.c->title(), QString("b.mkv"));
        // The answer follows the file: a needs no PIN and b does, so moving through a queue must
        // not carry over the answer for the file opened first.
        QVERIFY(p.c->asksPin());
        QCOMPARE(asked, (QStringList{"a", "b"}));
    }
};

// Makes a main() that runs the private slots, with one run for each row where a _data slot exists.
// The .moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TestTvPlayerVod)
#include "tst_tv_player_vod.moc"
