// Play queues and the next/previous rules: advancing and stepping back with a playable test,
// the queues built from lists and folders, the folder walk's depth and cap, the video-file test,
// the up-next choice and the two rules for titles that stop early.
#include "player/play_queue.h"
#include "player_test_util.h"
#include "support/test_support.h"

#include <QtTest>

using namespace vexo;

namespace {

// Checks play queues, folder walks and the rules for what plays next or again, all on small
// hand-made data. The helpers build items with little more than an id and a key, since the tests
// compare keys, ids and indexes. Queues share one immutable list and differ only in their index:
// moving on or back yields a new queue and leaves the old one where it was. The folder walk gets
// its listings from coroutines, so tests can shape depth, size and failure freely.
std::shared_ptr<const std::vector<int>> ints(std::vector<int> v) { return std::make_shared<const std::vector<int>>(std::move(v)); }

// The key is the id behind "movie:", which is how later checks recognise the item.
ItemPtr movie(qint64 id) {
    auto m = std::make_shared<Movie>();
    m->streamId = id;
    m->key = "movie:" + QString::number(id);
    return m;
}
ItemPtr series(qint64 id) {
    auto s = std::make_shared<Series>();
    s->seriesId = id;
    s->key = "series:" + QString::number(id);
    return s;
}
ItemPtr channel(const QString &key) {
    auto c = std::make_shared<Channel>();
    c->key = "live:" + key;
    return c;
}
// Ids run from 101, so episodes(3) gives 101, 102 and 103 in playing order.
std::vector<Episode> episodes(int n) {
    std::vector<Episode> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(Episode{QString::number(100 + i), 1, i, "E" + QString::number(i), "mkv", {}, {}, 0});
    return out;
}

// A folder tree: "d<depth>" holds one video and the next folder, down to the given depth.
struct Entry {
    QString key;
    bool folder = false;
};

}  // namespace

class TestPlayQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void advanceAndBack() {
        const auto even = [](const int &v) { return v % 2 == 0; };
        const VodQueue none;
        QVERIFY(!none.advance());
        // Starts at the value 2, index 1. The steps below all begin from here, because advance()
        // and queueBack() return new queues and never change q.
        PlayQueue<int> q = PlayQueue<int>::at(ints({1, 2, 3, 4, 5}), [](const int &v) { return v == 2; });
        QCOMPARE(q.index(), 1);
        QCOMPARE(*q.advance()->current(), 3);
        // From 2 the odd 3 is skipped and 4 is reached.
        QCOMPARE(*q.advance(even)->current(), 4);
        QCOMPARE(q.advance(even)->items(), q.items());  // the same list, never copied
        QVERIFY(!PlayQueue<int>(q.items(), 4).advance());
        QVERIFY(!PlayQueue<int>(q.items(), -1).advance());  // -1 even with entries
        QCOMPARE(*queueBack(q)->current(), 1);
        // Only 1 lies before the current 2, and it is odd, so there is nothing to go back to.
        QVERIFY(!queueBack(q, even));
        QVERIFY(!queueBack(PlayQueue<int>(q.items(), 0)));
        // From the 5 at index 4, the nearest even value going back is 4.
        QCOMPARE(*queueBack(PlayQueue<int>(q.items(), 4), even)->current(), 4);
        // No match gives -1, a queue without a current entry that also cannot advance, as checked
        // above.
        QCOMPARE(PlayQueue<int>::at(q.items(), [](const int &v) { return v > 9; }).index(), -1);
    }

    void movieQueueKeepsMoviesOnly() {
        const ItemList list{series(1), movie(10), channel("c"), movie(20)};
        // Items are held as base pointers, so the cast recovers the Movie that movieVodQueue()
        // takes.
        auto b = std::dynamic_pointer_cast<const Movie>(list[3]);
        const auto q = movieVodQueue(list, *b);
        QVERIFY(q);
        QCOMPARE(q->size(), 2);
        // The index counts within the filtered list: movie 20 sits at 3 in the source but at 1
        // once the series and the channel are gone.
        QCOMPARE(q->index(), 1);
        QCOMPARE(q->current()->item->key, QString("movie:20"));
        QVERIFY(!movieVodQueue(std::nullopt, *b));
        // The list has a movie, but not the one being played, so no queue can be placed on it.
        QVERIFY(!movieVodQueue(ItemList{movie(10)}, *b));
    }

    void folderQueues() {
        const std::vector<QString> entries{"a.mkv", "notes.txt", "b.mp4", "c.avi", "d.srt"};
        auto video = [](const QString &n) { return isVideoFile(n); };
        // Rejects b.mp4 as well, which is the current entry in the next call.
        auto notC = [](const QString &n) { return n != "c.avi" && n != "b.mp4"; };
        // The current entry stays although it fails the playable test.
        const auto q = folderQueue<QString>(entries, &entries[2], video, notC);
        QVERIFY(q);
        // notes.txt and d.srt fail the video test and c.avi the playable test, which leaves the
        // current entry at index 1.
        QCOMPARE(*q->items(), (std::vector<QString>{"a.mkv", "b.mp4"}));
        QCOMPARE(q->index(), 1);
        QVERIFY(!folderQueue<QString>(entries, &entries[1], video));  // not a video
        const QString outside = "b.mp4";
        QVERIFY(!folderQueue<QString>(entries, &outside, video));  // identity, not equality
        // The given entry itself is included, and the text file before it is left out.
        QCOMPARE(videosUpTo<QString>(entries, &entries[3], video), (std::vector<QString>{"a.mkv", "b.mp4", "c.avi"}));
        // An entry that is no video gives an empty list, not the videos before it.
        QVERIFY(videosUpTo<QString>(entries, &entries[4], video).empty());
    }

    void folderWalkStopsAtDepthAndCap() {
        // Six folders deep, two videos per level.
        std::function<QCoro::Task<std::vector<Entry>>(QString)> deep = [](QString key) -> QCoro::Task<std::vector<Entry>> {
            const int level = key == "root" ? 1 : key.mid(1).toInt();
            // The folder sits between the two videos, so the result shows whether it is entered in
            // its place in the listing or only after the files.
            std::vector<Entry> out{{key + "/a.mkv"}, {"d" + QString::number(level + 1), true}, {key + "/b.mp4"}};
            if (level >= 6)
                out.erase(out.begin() + 1);
            co_return out;
        };
        auto keyOf = [](const Entry &e) { return e.key; };
        auto isFolder = [](const Entry &e) { return e.folder; };
        auto isVideo = [](const Entry &e) { return !e.folder && isVideoFile(e.key); };
        const auto found = test::await(videosUnder<Entry>(deep, "root", keyOf, isFolder, isVideo));
        QVERIFY(found);
        QStringList keys;
        for (const Entry &e : *found)
            keys << e.key;
        // Each folder is walked where it is listed, so the second videos appear on the way back
        // up. d4 is the fourth level and the last one read: its folder d5 is listed but never
        // entered.
        QCOMPARE(keys, QStringList({"root/a.mkv", "d2/a.mkv", "d3/a.mkv", "d4/a.mkv", "d4/b.mp4", "d3/b.mp4",
                                    "d2/b.mp4", "root/b.mp4"}));

        // A flat folder of 1500 videos and a subfolder: never more than 1000.
        std::function<QCoro::Task<std::vector<Entry>>(QString)> wide = [](QString key) -> QCoro::Task<std::vector<Entry>> {
            std::vector<Entry> out;
            if (key == "root") {
                out.push_back({"sub", true});
                for (int i = 0; i < 1500; ++i)
                    out.push_back({"v" + QString::number(i) + ".ts"});
            } else {
                for (int i = 0; i < 600; ++i)
                    out.push_back({"s" + QString::number(i) + ".ts"});
            }
            co_return out;
        };
        const auto capped = test::await(videosUnder<Entry>(wide, "root", keyOf, isFolder, isVideo));
        QCOMPARE(int(capped->size()), kFolderWalkCap);
        // The cap counts across folders. The subfolder comes first and gives 600 entries, which
        // leaves 400 for the root: v0 to v399.
        QCOMPARE(capped->back().key, QString("v399.ts"));

        // A lister failure ends the walk with it.
        std::function<QCoro::Task<std::vector<Entry>>(QString)> broken = [](QString key) -> QCoro::Task<std::vector<Entry>> {
            // The root listing succeeds and the folder inside it throws, so this shows that a
            // nested failure also ends the walk and is not skipped.
            if (key != "root")
                throw std::runtime_error("gone");
            co_return std::vector<Entry>{{"x", true}};
        };
        // Started instead of awaited, so that the stored error can be looked at.
        auto walk = test::start(videosUnder<Entry>(broken, "root", keyOf, isFolder, isVideo));
        test::spin(20);
        QVERIFY(walk->done && walk->error);
    }

    void videoFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("link");  // empty: none
        QTest::addColumn<int>("known");     // -1 none
        QTest::addColumn<bool>("video");
        // Neither the case of the extension nor a blank after it may matter.
        QTest::newRow("upper case with a blank") << "Film.MKV " << "" << -1 << true;
        // The name says nothing, so the link decides, by its path alone: the query after mp4 is
        // not part of the extension.
        QTest::newRow("no extension, link path mp4 before a query") << "Film" << "http://h/a/b.mp4?token=1" << -1 << true;
        // An explicit answer outranks the extension, in both directions.
        QTest::newRow("known false wins") << "a.mp4" << "" << 0 << false;
        QTest::newRow("known true wins") << "a.txt" << "" << 1 << true;
        QTest::newRow("subtitle") << "a.srt" << "" << -1 << false;
        QTest::newRow("not a link") << "x" << "folder/clip.ts" << -1 << true;
        // The whole name equals an extension, but without a dot it is none.
        QTest::newRow("no dot") << "mkv" << "" << -1 << false;
    }
    void videoFiles() {
        QFETCH(QString, name);
        QFETCH(QString, link);
        QFETCH(int, known);
        QFETCH(bool, video);
        // The table cannot hold empty optionals, so an empty link and -1 stand for "not given" and
        // are turned into nullopt here.
        QCOMPARE(isVideoFile(name, link.isEmpty() ? std::nullopt : std::optional<QString>(link),
                             known < 0 ? std::nullopt : std::optional<bool>(known == 1)),
                 video);
    }

    void nextPreviousAndUpNext() {
        const auto eps = episodes(3);
        QCOMPARE(nextEpisodeAfter(eps, eps[0])->id, eps[1].id);
        QVERIFY(!nextEpisodeAfter(eps, eps[2]));
        QVERIFY(!nextEpisodeAfter(eps, std::nullopt));
        QCOMPARE(previousEpisodeBefore(eps, eps[1])->id, eps[0].id);
        QVERIFY(!previousEpisodeBefore(eps, eps[0]));
        // The limit itself still goes to the previous title; restarting begins one millisecond
        // later.
        QVERIFY(!prevRestarts(5000));
        QVERIFY(prevRestarts(5001));

        const ItemList list{movie(1), movie(2), movie(3)};
        const auto q = movieVodQueue(list, *std::dynamic_pointer_cast<const Movie>(list[0]));
        auto all = [](const VodQueueItem &) { return true; };
        auto not2 = [](const VodQueueItem &i) { return i.item->key != "movie:2"; };
        // A next episode wins over the queue, although the queue could move on as well.
        QCOMPARE(resolveUpNext(true, eps[0], false, all, eps, q)->episode->id, eps[1].id);
        // The last episode: the queue moves on, skipping what cannot play.
        const auto pick = resolveUpNext(true, eps[2], false, not2, eps, q);
        QVERIFY(pick && !pick->episode);
        // The queue stands on movie 1, movie 2 fails the test, so movie 3 is chosen.
        QCOMPARE(pick->queued()->item->key, QString("movie:3"));
        QCOMPARE(q->index(), 0);  // the queue passed in stays
        // A false first argument, or a true third one in the next line, suppresses the choice even
        // though episode 2 is there to play.
        QVERIFY(!resolveUpNext(false, eps[0], false, all, eps, q));
        QVERIFY(!resolveUpNext(true, eps[0], true, all, eps, q));
        QVERIFY(!resolveUpNext(true, std::nullopt, false, all, {}, std::nullopt));
    }

    void endRules() {
        QVERIFY(vodReachedEnd(3600000, 3625000));   // within 30 s
        // 625 s are left here, against 25 s in the line above.
        QVERIFY(!vodReachedEnd(3000000, 3625000));
        QVERIFY(vodReachedEnd(1000, 0));            // duration unknown
        // With the first flag set and a real position, the retry goes on from where the title
        // stopped. Without the flag, or with position 0, it falls back to the third argument, as
        // the next two lines show.
        QCOMPARE(vodRetryStart(true, 754000, 0), 754000);
        QCOMPARE(vodRetryStart(false, 754000, 120000), 120000);
        QCOMPARE(vodRetryStart(true, 0, 120000), 120000);
    }
};

QTEST_MAIN(TestPlayQueue)
#include "tst_play_queue.moc"
