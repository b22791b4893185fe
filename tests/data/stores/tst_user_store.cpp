// The user store's file, counters, time base, progress and watched state.
#include "core/clock.h"
#include "data/catalog/catalog_types.h"
#include "data/stores/user_store.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <functional>

using namespace vexo;

namespace {

// The rows of markWatchedStamps_data spell this number out inside raw JSON, as 1767225600000 and
// as 1767225601000 for one second later, so a new value here has to be carried over to them by
// hand.
constexpr qint64 kStart = 1767225600000;  // the manual clock's start

// A file that cannot be opened reads as empty bytes, the same as an empty file. Tests that must
// tell a missing file from an empty one ask QFile::exists instead.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns from this helper only, so after a failed open the calling test is marked as
// failed but runs on. The file is closed when f leaves scope, which puts the bytes on disk before
// the caller loads them.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A snapshot of the store's five revision counters. Tests take one before an operation and
// subtract it from one taken after, so only the bumps of that operation remain. The braces are
// positional: lists, history, lang, ratings, follows, so Counts{0, 1, 0, 0, 0} reads as one
// history bump and nothing else.
struct Counts {
    int lists = 0, history = 0, lang = 0, ratings = 0, follows = 0;
    static Counts of(const UserStore &s) {
        return {s.listsRevision(), s.historyRevision(), s.langRevision(), s.ratingsRevision(), s.followsRevision()};
    }
    Counts operator-(const Counts &o) const {
        return {lists - o.lists, history - o.history, lang - o.lang, ratings - o.ratings, follows - o.follows};
    }
    bool operator==(const Counts &) const = default;
};

// Comparing this text instead of the structs makes a failed QCOMPARE print all five numbers on
// both sides.
QString show(const Counts &c) {
    return QStringLiteral("lists %1 history %2 lang %3 ratings %4 follows %5")
        .arg(c.lists).arg(c.history).arg(c.lang).arg(c.ratings).arg(c.follows);
}

// One store over a private data folder, on the manual clock.
struct Fixture {
    // The order of these members matters. The folder and the clock are set up before forProfile
    // builds the store, and members are destroyed in reverse, so the store goes first and can
    // still write a waiting save into the folder, as favouritesToggledOneByOneReachTheFile expects
    // of a closing store.
    test::DataDir dir;
    ManualClockScope clock{kStart};
    std::unique_ptr<UserStore> store = UserStore::forProfile(QStringLiteral("p1"));
    QString path() const { return dir.file(QStringLiteral("user_p1.json")); }
    // Gives a copy of the stored progress entry, or null when there is none. Both levels are
    // checked with contains first, because the document is const here and indexing a missing key
    // would not be valid.
    Json entry(const char *key) const {
        const Json &d = store->data();
        return d.contains("prog") && d["prog"].contains(key) ? d["prog"][key] : Json();
    }
    // Counts distinct keys waiting to be synced, not changes made: two saves of one movie count as
    // one. A store that has queued nothing has no "syncQ" section at all, which reads as 0.
    size_t queueSize() const { return store->data().contains("syncQ") ? store->data()["syncQ"].size() : 0; }
    // A null result means that nothing is queued for the key. A queued removal is different: it is
    // an object whose "v" is null and whose "t" is the time of the removal.
    Json queued(const std::string &key) const {
        const Json &q = store->data().contains("syncQ") ? store->data()["syncQ"] : Json::object();
        return q.contains(key) ? q[key] : Json();
    }
};

using StoreOp = std::function<void(UserStore &)>;

}  // namespace

// QFETCH and addColumn need these types known to the meta-type system. The macro specialises a Qt
// template, so it has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(StoreOp)
Q_DECLARE_METATYPE(Counts)

class TestUserStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row. The two values
    // are globals shared by the whole process, so an offset left by one row, such as -300, would
    // otherwise shift the stamps expected by the next.
    void init() {
        serverClockOffset = 0;
        serverClockMeasured = false;
    }

    // ---- Progress rules

    void finishedAndResumable_data() {
        // The columns are in milliseconds. For the one-hour rows the 95 % line lies at 0.95 *
        // 3600000 = 3420000, and one millisecond less is still unfinished and resumable.
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<bool>("resumable");
        QTest::addColumn<double>("fraction");
        QTest::newRow("90 s before the end") << qint64(3510000) << qint64(3600000) << true << false << 0.975;
        QTest::newRow("just short of 95 %") << qint64(3419999) << qint64(3600000) << false << true << 3419999.0 / 3600000;
        QTest::newRow("exactly 95 %") << qint64(3420000) << qint64(3600000) << true << false << 0.95;
        // Without a duration the fraction is 0 rather than a division by zero, and the item is not
        // finished.
        QTest::newRow("no duration") << qint64(5000) << qint64(0) << false << false << 0.0;
        // The lower bound for resuming is exclusive: 15000 ms counts as not really started, 15001
        // ms does.
        QTest::newRow("15 000 is not resumable") << qint64(15000) << qint64(3600000) << false << false << 15000.0 / 3600000;
        QTest::newRow("15 001 is") << qint64(15001) << qint64(3600000) << false << true << 15001.0 / 3600000;
        // 5000 / 4000 would be 1.25. The fraction is held at 1.0, and a position beyond the end
        // counts as finished.
        QTest::newRow("past the end clamps") << qint64(5000) << qint64(4000) << true << false << 1.0;
    }
    void finishedAndResumable() {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(bool, finished);
        QFETCH(bool, resumable);
        QFETCH(double, fraction);
        // The third argument is the stamp. Its value plays no part in the three results compared
        // below.
        const Progress p(position, duration, 1);
        QCOMPARE(p.finished(), finished);
        QCOMPARE(p.resumable(), resumable);
        QCOMPARE(p.fraction(), fraction);
    }

    // An entry is used only if it is an object whose "p", "d" and "t" are all integers. One wrong
    // or missing field makes the whole entry read as absent, so no half-filled progress reaches a
    // caller.
    void progressReadsOnlyWholeEntries_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("present");
        QTest::newRow("all three integers") << QByteArray(R"({"p":1,"d":2,"t":3})") << true;
        QTest::newRow("real position") << QByteArray(R"({"p":1.5,"d":2,"t":3})") << false;
        QTest::newRow("missing stamp") << QByteArray(R"({"p":1,"d":2})") << false;
        QTest::newRow("text duration") << QByteArray(R"({"p":1,"d":"2","t":3})") << false;
        QTest::newRow("not an object") << QByteArray(R"([1,2,3])") << false;
    }
    void progressReadsOnlyWholeEntries() {
        QFETCH(QByteArray, entry);
        QFETCH(bool, present);
        Fixture f;
        // The row's bytes are placed into a file that is otherwise valid JSON, so the load
        // succeeds and only the single entry is accepted or refused. The file has to be written
        // before load, since that is when the store reads it.
        writeAll(f.path(), R"({"prog":{"movie:1":)" + entry + "}}");
        QVERIFY(test::await(f.store->load()));
        QCOMPARE(f.store->progress(QStringLiteral("movie:1")).has_value(), present);
    }

    // A watched mark survives later saves; it is hidden only while a re-watch is in the middle.
    void watchedMarkFollowsRewatching_data() {
        // All positions are measured against a duration of 3000000 ms, so 95 % lies at 2850000.
        // The row at 2750000 is below that, with 250 s left, yet the old mark still shows; only
        // 600000 counts as the middle.
        QTest::addColumn<qint64>("position");
        QTest::addColumn<bool>("watched");
        QTest::newRow("restart at 5 s") << qint64(5000) << true;
        QTest::newRow("middle of a re-watch") << qint64(600000) << false;
        QTest::newRow("last five minutes") << qint64(2750000) << true;
        QTest::newRow("finished again") << qint64(2990000) << true;
    }
    void watchedMarkFollowsRewatching() {
        QFETCH(qint64, position);
        QFETCH(bool, watched);
        Fixture f;
        const QString key = QStringLiteral("movie:7");
        // 2990000 is past 2850000, so this first save finishes the movie and writes the watched
        // stamp "w" with the clock's current time.
        f.store->saveProgress(key, 2990000, 3000000);
        const qint64 firstWatch = f.entry("movie:7")["w"].get<qint64>();
        QCOMPARE(firstWatch, kStart);
        f.clock.clock.advance(1000);
        f.store->saveProgress(key, position, 3000000);
        QCOMPARE(f.store->isWatched(key), watched);
        const qint64 w = f.entry("movie:7")["w"].get<qint64>();
        // "w" moves to the new time only when the new position is itself finished, as 2990000 is.
        // The other rows keep the first stamp, including 600000, where the mark is merely hidden
        // and not deleted.
        QCOMPARE(w, position >= 2850000 ? kStart + 1000 : firstWatch);
        QCOMPARE(f.store->progress(key)->position, position);
    }

    void progressSavesAreQueued() {
        Fixture f;
        int calls = 0;
        // The callback fires for each save, also when the save replaces an entry already in the
        // queue. That is why three saves give three calls but only two queued keys.
        f.store->onSyncChange = [&] { ++calls; };
        f.store->saveProgress(QStringLiteral("movie:1"), 20000, 7200000);
        f.clock.clock.advance(5000);
        f.store->saveProgress(QStringLiteral("movie:1"), 25000, 7200000);
        f.store->saveEpisodeProgress(QStringLiteral("series:9"), QStringLiteral("91"), 30000, 1200000);
        QCOMPARE(f.queueSize(), size_t(2));  // the second save replaced the first
        // The queue holds the complete new value under "v" and its stamp again under "t". There is
        // no "w" in it, as 25000 of 7200000 is far from finished.
        QCOMPARE(f.queued("prog:movie:1"),
                 (Json{{"v", {{"p", 25000}, {"d", 7200000}, {"t", kStart + 5000}}}, {"t", kStart + 5000}}));
        // An episode is stored under "ep:" and its own id. The series appears only in the "s"
        // field, which ties the entry to series:9.
        const Json ep{{"p", 30000}, {"d", 1200000}, {"t", kStart + 5000}, {"s", "series:9"}};
        QCOMPARE(f.entry("ep:91"), ep);
        QCOMPARE(f.queued("prog:ep:91"), (Json{{"v", ep}, {"t", kStart + 5000}}));
        QCOMPARE(calls, 3);
    }

    // ---- marking

    void markWatchedStamps_data() {
        QTest::addColumn<QByteArray>("before");  // the "prog" entry of the key, or empty
        QTest::addColumn<qint64>("durMs");
        QTest::addColumn<qint64>("duration");
        // The expected stamp is the larger of the current time and the old entry's "t" plus 1. A
        // mark therefore comes out later than the entry it replaces, even if that entry was
        // stamped ahead of this clock.
        QTest::addColumn<qint64>("stamp");
        // With no duration known from the entry or the caller, 1 is stored for both position and
        // duration, so the item still reads as played to its end.
        QTest::newRow("unknown item") << QByteArray() << qint64(0) << qint64(1) << kStart;
        QTest::newRow("unknown item with a duration") << QByteArray() << qint64(5000) << qint64(5000) << kStart;
        // A duration already stored wins over the caller's: 600000 stays and 5000 is ignored.
        QTest::newRow("entry keeps its duration")
            << QByteArray(R"({"p":1000,"d":600000,"t":100})") << qint64(5000) << qint64(600000) << kStart;
        // The old stamp is kStart + 1000, ahead of the clock, so the new one is kStart + 1000 + 1.
        QTest::newRow("entry stamped ahead gets t + 1")
            << QByteArray(R"({"p":1000,"d":600000,"t":1767225601000})") << qint64(0) << qint64(600000)
            << kStart + 1001;
        QTest::newRow("entry stamped now gets t + 1")
            << QByteArray(R"({"p":1000,"d":600000,"t":1767225600000})") << qint64(0) << qint64(600000)
            << kStart + 1;
        // A stored duration of 0 is treated as unknown, and since the caller gives 0 as well, the
        // result is 1.
        QTest::newRow("zero duration falls back")
            << QByteArray(R"({"p":0,"d":0,"t":100})") << qint64(0) << qint64(1) << kStart;
    }
    void markWatchedStamps() {
        QFETCH(QByteArray, before);
        QFETCH(qint64, durMs);
        QFETCH(qint64, duration);
        QFETCH(qint64, stamp);
        Fixture f;
        // An empty row stands for an item the store has never seen, so no file is written and
        // nothing is loaded.
        if (!before.isEmpty()) {
            writeAll(f.path(), R"({"prog":{"movie:1":)" + before + "}}");
            QVERIFY(test::await(f.store->load()));
        }
        const Counts c0 = Counts::of(*f.store);
        f.store->markWatched(QStringLiteral("movie:1"), durMs);
        const Json e = f.entry("movie:1");
        QCOMPARE(e["p"].get<qint64>(), duration);
        QCOMPARE(e["d"].get<qint64>(), duration);
        QCOMPARE(e["t"].get<qint64>(), stamp);
        QCOMPARE(e["w"].get<qint64>(), stamp);
        QVERIFY(f.store->isWatched(QStringLiteral("movie:1")));
        // The queue must carry the whole entry, with "w" included, so that the watched mark is
        // part of what gets synced and not just the position.
        QCOMPARE(f.queued("prog:movie:1")["v"], e);
        QCOMPARE(f.queued("prog:movie:1")["t"].get<qint64>(), stamp);
        QCOMPARE(show(Counts::of(*f.store) - c0), show(Counts{0, 1, 0, 0, 0}));
    }

    void markingCountsChanges() {
        Fixture f;
        const QString a = QStringLiteral("movie:1"), b = QStringLiteral("movie:2");
        f.store->markWatched(a);
        const Counts c0 = Counts::of(*f.store);
        // The return value counts items that changed, not items passed in. The repeated b finds
        // itself already marked by its first occurrence, so three keys give 1, and the whole batch
        // causes a single bump.
        QCOMPARE(f.store->markItemsWatched({a, b, b}), 1);  // a is watched already, b once
        QCOMPARE(show(Counts::of(*f.store) - c0), show(Counts{0, 1, 0, 0, 0}));
        // Nothing changes here, so the result is 0 and the counter stays. The delta is still taken
        // from the first snapshot, so the 1 in it is the bump of the batch above.
        QCOMPARE(f.store->markItemsWatched({a, b}), 0);
        QCOMPARE(show(Counts::of(*f.store) - c0), show(Counts{0, 1, 0, 0, 0}));

        // Episodes carry their series and duration.
        const QString series = QStringLiteral("series:9");
        // Episode 92 comes with duration 0 and is stored with 1, by the same fallback that
        // markWatched uses.
        QCOMPARE(f.store->markEpisodesWatched(series, {{QStringLiteral("91"), 1200000}, {QStringLiteral("92"), 0}}), 2);
        QCOMPARE(f.entry("ep:91")["s"].get<std::string>(), std::string("series:9"));
        QCOMPARE(f.entry("ep:91")["d"].get<qint64>(), qint64(1200000));
        QCOMPARE(f.entry("ep:92")["d"].get<qint64>(), qint64(1));
        QCOMPARE(f.store->watchedEpisodeCount(series), 2);
    }

    void markUnwatchedRemovesEachKeyOnce() {
        Fixture f;
        const QString a = QStringLiteral("movie:1");
        f.store->markWatched(a);
        // Moving the clock lets the removal's stamp, kStart + 10, be told apart from the one the
        // mark left.
        f.clock.clock.advance(10);
        const Counts c0 = Counts::of(*f.store);
        QCOMPARE(f.store->markUnwatched({a, a}), 1);
        QVERIFY(!f.store->progress(a));
        // A removal stays in the queue as a null value, replacing the mark that was queued before.
        // A key missing from the queue would read as null here too, so it is the stamp in the next
        // check that shows the entry exists.
        QVERIFY(f.queued("prog:movie:1")["v"].is_null());
        QCOMPARE(f.queued("prog:movie:1")["t"].get<qint64>(), kStart + 10);
        QCOMPARE(show(Counts::of(*f.store) - c0), show(Counts{0, 1, 0, 0, 0}));

        int calls = 0;
        f.store->onSyncChange = [&] { ++calls; };
        // Removing something that was never stored leaves no trace: a count of 0, no queue entry,
        // no callback and no bump.
        QCOMPARE(f.store->markUnwatched({QStringLiteral("movie:404")}), 0);
        QVERIFY(f.queued("prog:movie:404").is_null());
        QCOMPARE(calls, 0);
        QCOMPARE(show(Counts::of(*f.store) - c0), show(Counts{0, 1, 0, 0, 0}));
    }

    // The episodes to clear are found through the "s" field of the stored entries, in addition to
    // the ids the caller passes.
    void markSeriesUnwatchedFindsItsEpisodes() {
        Fixture f;
        const QString series = QStringLiteral("series:9");
        f.store->saveEpisodeProgress(series, QStringLiteral("91"), 50000, 1200000);
        f.store->markEpisodesWatched(series, {{QStringLiteral("92"), 1200000}});
        f.store->saveEpisodeProgress(QStringLiteral("series:8"), QStringLiteral("81"), 50000, 1200000);
        // Episode 91 was only started and 92 was watched; both are found and removed, which gives
        // 2. The passed id 93 has no entry and adds nothing to the count, and episode 81 belongs
        // to another series and stays.
        QCOMPARE(f.store->markSeriesUnwatched(series, {QStringLiteral("93")}), 2);
        QVERIFY(!f.store->progress(QStringLiteral("ep:91")));
        QVERIFY(!f.store->progress(QStringLiteral("ep:92")));
        QVERIFY(f.store->progress(QStringLiteral("ep:81")));
    }

    void forgetSeriesDropsEverything() {
        Fixture f;
        const QString series = QStringLiteral("series:9");
        f.store->saveEpisodeProgress(series, QStringLiteral("91"), 50000, 1200000);
        f.store->setSeriesPointer(9, QStringLiteral("91"), 1, 1);
        f.store->rememberSeriesEpisodes(9, {QStringLiteral("91"), QStringLiteral("92")});
        f.store->addRecent({series, 0, QStringLiteral("91"), QStringLiteral("S1 E1")});
        f.store->addRecent({QStringLiteral("movie:1"), 0, {}, {}});
        // The removals below then carry kStart + 5, which separates them from the changes queued
        // during the setup.
        f.clock.clock.advance(5);
        const Counts c0 = Counts::of(*f.store);
        // Episode 95 was never stored, yet it is passed in, and a removal is expected for it as
        // well. This differs from markUnwatched, which queues nothing for an unknown key.
        f.store->forgetItem(series, {QStringLiteral("95")});

        QVERIFY(!f.store->progress(QStringLiteral("ep:91")));
        QVERIFY(!f.store->seriesPointer(9));
        QVERIFY(!f.store->knownEpisodes(9));
        QCOMPARE(f.store->recent().size(), 1);
        QCOMPARE(f.store->recent().front().key, QStringLiteral("movie:1"));
        // The remembered episode list has no key here, because those lists are not queued for
        // sync. Checking is_object first matters, since an absent key would also give a null "v".
        for (const char *k : {"prog:series:9", "prog:ep:95", "prog:ep:91", "ptr:9", "rec:series:9"}) {
            QVERIFY2(f.queued(k).is_object(), k);
            QVERIFY2(f.queued(k)["v"].is_null(), k);
            QCOMPARE(f.queued(k)["t"].get<qint64>(), kStart + 5);
        }
        // Progress, pointer, episode list and recent entry all go, but listeners see one history
        // change.
        QCOMPARE(show(Counts::of(*f.store) - c0), show(Counts{0, 1, 0, 0, 0}));
    }

    // ---- series counts

    void seriesCountsAndWatchedItems() {
        Fixture f;
        const QString series = QStringLiteral("series:9");
        f.store->rememberSeriesEpisodes(9, {QStringLiteral("91"), QStringLiteral("92")});
        // The first number is the watched episodes, the second the length of the remembered list.
        QCOMPARE(*f.store->seriesWatchCount(series), (WatchCount{0, 2}));
        QVERIFY(!f.store->hasWatched(series));
        // The clock is set to small numbers so the stamps compared at the end, 20 and 5, are easy
        // to follow.
        f.clock.clock.setNow(10);
        f.store->markEpisodesWatched(series, {{QStringLiteral("91"), 1000}});
        f.clock.clock.setNow(20);
        // Episode 99 is not in the remembered list. It is left out of seriesWatchCount, which
        // stays at 2 of 2, but watchedEpisodeCount goes by the stored entries and gives 3.
        f.store->markEpisodesWatched(series, {{QStringLiteral("92"), 1000}, {QStringLiteral("99"), 1000}});
        f.store->markWatched(QStringLiteral("movie:5"));
        QCOMPARE(*f.store->seriesWatchCount(series), (WatchCount{2, 2}));
        QVERIFY(f.store->isSeriesWatched(series));
        QVERIFY(f.store->hasWatched(series));
        QCOMPARE(f.store->watchedEpisodeCount(series), 3);
        // There is no count for a series key whose id is not a number, nor for a series whose
        // episode list was never remembered. Callers have to check the result before they use it.
        QVERIFY(!f.store->seriesWatchCount(QStringLiteral("series:x")));
        QVERIFY(!f.store->seriesWatchCount(QStringLiteral("series:8")));

        f.clock.clock.setNow(5);
        // 100 of 1000 is only 10 %, but 900 ms remain. The finish here has to come from the short
        // time left, not from the 95 % share.
        f.store->saveProgress(QStringLiteral("movie:6"), 100, 1000);  // finished, watched at 5
        // The list runs from the newest stamp to the oldest. Episodes do not appear on their own:
        // they are folded into their series, which takes the stamp of its latest watched episode,
        // here 20 and not the 10 of episode 91.
        const auto items = f.store->watchedItems();
        QCOMPARE(items.size(), size_t(3));
        QCOMPARE(items[0], std::make_pair(QStringLiteral("movie:5"), qint64(20)));
        QCOMPARE(items[1], std::make_pair(series, qint64(20)));
        QCOMPARE(items[2], std::make_pair(QStringLiteral("movie:6"), qint64(5)));
    }

    // The set a big list's watch filter tests against holds exactly the item keys hasWatched
    // holds for (episodes are no list's items), and follows a change.
    void watchedKeysAreTheKeysHasWatchedHolds() {
        Fixture f;
        const QString series = QStringLiteral("series:9"), halfSeries = QStringLiteral("series:8");
        f.store->rememberSeriesEpisodes(9, {QStringLiteral("91"), QStringLiteral("92")});
        // One watched episode out of the two remembered ones is enough for hasWatched to hold for
        // the series.
        f.store->markEpisodesWatched(series, {{QStringLiteral("91"), 1000}});
        constexpr qint64 hour = 3600000;
        // A tenth of an hour is started but not finished, so this series must stay out of the set
        // until its episode is marked further down.
        f.store->saveEpisodeProgress(halfSeries, QStringLiteral("81"), hour / 10, hour);
        f.store->markWatched(QStringLiteral("movie:1"));
        f.store->saveProgress(QStringLiteral("movie:2"), hour / 3, hour);
        f.store->saveProgress(QStringLiteral("movie:3"), hour - 5000, hour);
        // Watched once, then started again from the beginning.
        f.store->markWatched(QStringLiteral("movie:4"));
        f.store->saveProgress(QStringLiteral("movie:4"), 60000, hour);
        const QStringList keys{QStringLiteral("movie:1"), QStringLiteral("movie:2"), QStringLiteral("movie:3"),
                               QStringLiteral("movie:4"), QStringLiteral("movie:5"), series, halfSeries};
        // The expected set is worked out anew at each call by asking hasWatched key by key, so the
        // same lambda serves before and after the later changes.
        const auto expected = [&] {
            QSet<QString> out;
            for (const QString &k : keys)
                if (f.store->hasWatched(k))
                    out.insert(k);
            return out;
        };
        // These four checks pin known members and non-members. Without them the comparison below
        // could pass with hasWatched and watchedKeys wrong in the same way, for example both
        // empty.
        QVERIFY(expected().contains(QStringLiteral("movie:1")));
        QVERIFY(expected().contains(series));
        QVERIFY(!expected().contains(halfSeries));
        QVERIFY(!expected().contains(QStringLiteral("movie:2")));
        QCOMPARE(f.store->watchedKeys(), expected());
        // hasWatched answers for an episode key too, but the set leaves such keys out, so the two
        // agree on movies and series only.
        QVERIFY(f.store->hasWatched(QStringLiteral("ep:91")));
        QVERIFY(!f.store->watchedKeys().contains(QStringLiteral("ep:91")));
        // watchedKeys was already read once above. These two marks show that a later read takes in
        // new changes and does not hand back the earlier set.
        f.store->markWatched(QStringLiteral("movie:5"));
        f.store->markEpisodesWatched(halfSeries, {{QStringLiteral("81"), 1000}});
        QVERIFY(expected().contains(QStringLiteral("movie:5")));
        QCOMPARE(f.store->watchedKeys(), expected());
    }

    void rememberedEpisodeListsEvictOldest_data() {
        // The store remembers the lists of 200 series. The columns say which of them have a
        // watched episode and which one has to make room for the 201st.
        QTest::addColumn<QList<int>>("watchedSeries");  // of series 1..200
        QTest::addColumn<int>("gone");
        QTest::newRow("none watched: the oldest goes") << QList<int>{} << 1;
        // Series 1 and 2 are older but have something watched, so they are passed over and 3, the
        // oldest without a watched episode, is dropped.
        QTest::newRow("oldest unwatched goes first") << QList<int>{1, 2} << 3;
        // When each of the 200 has a watched episode there is no better choice, and plain age
        // decides again. The lambda is called on the spot to build the list 1 to 200.
        QTest::newRow("all watched: the oldest goes") << [] {
            QList<int> all;
            for (int i = 1; i <= 200; ++i)
                all << i;
            return all;
        }() << 1;
    }
    void rememberedEpisodeListsEvictOldest() {
        QFETCH(QList<int>, watchedSeries);
        QFETCH(int, gone);
        Fixture f;
        // Each series gets one episode with ten times its id, so series 7 has episode 70 and no
        // two series share an id. Remembering them in rising order makes 1 the oldest.
        for (int id = 1; id <= 200; ++id)
            f.store->rememberSeriesEpisodes(id, {QString::number(id * 10)});
        for (int id : watchedSeries)
            f.store->markEpisodesWatched(QStringLiteral("series:%1").arg(id), {{QString::number(id * 10), 1000}});
        f.store->rememberSeriesEpisodes(201, {QStringLiteral("2010")});
        QCOMPARE(f.store->data()["seriesEps"].size(), size_t(200));
        QVERIFY(!f.store->knownEpisodes(gone));
        QVERIFY(f.store->knownEpisodes(201));
        // Going through all the old ids shows that only the expected list was dropped, not merely
        // that the total is right.
        for (int id = 1; id <= 200; ++id) {
            if (id != gone)
                QVERIFY2(f.store->knownEpisodes(id), qPrintable(QString::number(id)));
        }
    }

    void rememberingTheSameListMovesItOnly() {
        Fixture f;
        f.store->rememberSeriesEpisodes(1, {QStringLiteral("11")});
        f.store->rememberSeriesEpisodes(2, {QStringLiteral("21")});
        f.store->markEpisodesWatched(QStringLiteral("series:1"), {{QStringLiteral("11"), 1000}});
        // Writing out the setup leaves no save timer running, so the timer counts below show only
        // what the calls after this point schedule.
        QVERIFY(test::await(f.store->flush()));
        const Counts c0 = Counts::of(*f.store);
        const size_t queued = f.queueSize();

        f.store->rememberSeriesEpisodes(2, {QStringLiteral("21")});  // same list, already last
        QCOMPARE(f.clock.clock.activeTimers(), 0);  // no save

        // An unchanged list still moves to the end, because the order decides which list is
        // evicted first. The new order has to be saved, but no counter moves as no watch count
        // changed.
        f.store->rememberSeriesEpisodes(1, {QStringLiteral("11")});  // same list, not last
        QCOMPARE(f.clock.clock.activeTimers(), 1);
        // This relies on the JSON object keeping insertion order. The last key is then the series
        // remembered most recently.
        QCOMPARE(std::prev(f.store->data()["seriesEps"].end()).key(), std::string("1"));
        QCOMPARE(show(Counts::of(*f.store) - c0), show(Counts{}));

        f.store->rememberSeriesEpisodes(2, {QStringLiteral("21"), QStringLiteral("22")});  // nothing watched
        QCOMPARE(show(Counts::of(*f.store) - c0), show(Counts{}));
        // The longer list changes this series from 1 of 1 to 1 of 2 watched, so the history
        // counter has to move. Series 2 also got a longer list, but with nothing watched its state
        // stayed the same.
        f.store->rememberSeriesEpisodes(1, {QStringLiteral("11"), QStringLiteral("12")});  // has a watched episode
        QCOMPARE(show(Counts::of(*f.store) - c0), show(Counts{0, 1, 0, 0, 0}));
        QCOMPARE(f.queueSize(), queued);  // episode lists stay on the device
    }

    void watchFilterKeeps_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<bool>("kept");
        const QString watched = QStringLiteral("movie:1"), started = QStringLiteral("movie:2");
        // The series called fresh is not untouched: the test saves one minute of an episode for
        // it. Started episodes alone do not make a series watched.
        const QString series = QStringLiteral("series:9"), fresh = QStringLiteral("series:8");
        QTest::newRow("all keeps watched") << int(WatchFilter::all) << watched << true << true;
        // The rows without a store pass a null pointer. Nothing counts as watched then, so all and
        // unwatched keep the item while watched drops it.
        QTest::newRow("all keeps without a store") << int(WatchFilter::all) << watched << false << true;
        QTest::newRow("unwatched drops watched") << int(WatchFilter::unwatched) << watched << true << false;
        QTest::newRow("unwatched keeps started") << int(WatchFilter::unwatched) << started << true << true;
        QTest::newRow("unwatched drops a series with a watched episode")
            << int(WatchFilter::unwatched) << series << true << false;
        QTest::newRow("unwatched keeps without a store") << int(WatchFilter::unwatched) << watched << false << true;
        QTest::newRow("watched keeps watched") << int(WatchFilter::watched) << watched << true << true;
        QTest::newRow("watched keeps the series") << int(WatchFilter::watched) << series << true << true;
        QTest::newRow("watched drops a fresh series") << int(WatchFilter::watched) << fresh << true << false;
        QTest::newRow("watched drops started") << int(WatchFilter::watched) << started << true << false;
        QTest::newRow("watched drops without a store") << int(WatchFilter::watched) << watched << false << false;
    }
    void watchFilterKeeps() {
        QFETCH(int, filter);
        QFETCH(QString, key);
        QFETCH(bool, withStore);
        QFETCH(bool, kept);
        Fixture f;
        f.store->markWatched(QStringLiteral("movie:1"));
        f.store->saveProgress(QStringLiteral("movie:2"), 60000, 7200000);
        // No episode list is remembered for this series, so the filter has to decide by the
        // watched episode alone, without a total.
        f.store->markEpisodesWatched(QStringLiteral("series:9"), {{QStringLiteral("91"), 1000}});
        f.store->saveEpisodeProgress(QStringLiteral("series:8"), QStringLiteral("81"), 60000, 7200000);
        QCOMPARE(WatchFilter::fromIndex(filter).keeps(withStore ? f.store.get() : nullptr, key), kept);
    }

    // ---- counters

    void saveBumpsOnlyWhenTheWatchedStateFlips() {
        Fixture f;
        const QString key = QStringLiteral("movie:1");
        f.store->saveProgress(key, 20000, 7200000);
        f.store->saveProgress(key, 25000, 7200000);
        // A bump is delivered later, through the event loop. Letting the loop run first is what
        // gives the check for 0 its meaning.
        test::settle(20);
        QCOMPARE(f.store->historyRevision(), 0);

        f.store->saveProgress(key, 7190000, 7200000);  // finishes: bump after the current work
        // Right after the call the counter still has its old value. Code that reads it in the same
        // step as the save does not see the change yet.
        QCOMPARE(f.store->historyRevision(), 0);
        QVERIFY(test::waitFor([&] { return f.store->historyRevision() == 1; }));

        f.store->saveProgress(key, 600000, 7200000);  // re-watch in the middle: flips back
        // The save above turns the watched state off and would cause a second bump. Disposing
        // before the event loop runs again discards it, so the counter stays at 1.
        f.store->dispose();
        test::settle(20);
        QCOMPARE(f.store->historyRevision(), 1);  // dropped after dispose
    }

    void counterBumps_data() {
        QTest::addColumn<StoreOp>("setup");
        QTest::addColumn<StoreOp>("op");
        QTest::addColumn<Counts>("delta");
        const StoreOp none = [](UserStore &) {};
        const QString m = QStringLiteral("movie:1");
        // Wrapping newRow gives the lambdas and the braced counts their exact column types, which
        // the stream operator could not work out for itself.
        auto row = [](const char *name, StoreOp setup, StoreOp op, Counts delta) {
            QTest::newRow(name) << setup << op << delta;
        };
        // Each list operation bumps the lists counter even when there is nothing to change, such
        // as a removal from empty favourites or a rename of the unknown folder f1.
        row("toggleFavorite", none, [=](UserStore &s) { s.toggleFavorite(m); }, {1, 0, 0, 0, 0});
        row("addToFolder fav", none, [=](UserStore &s) { s.addToFolder("fav", {m}); }, {1, 0, 0, 0, 0});
        row("addToFolder unknown folder", none, [=](UserStore &s) { s.addToFolder("f1", {m}); }, {1, 0, 0, 0, 0});
        row("removeFromFolder", none, [=](UserStore &s) { s.removeFromFolder("fav", {m}); }, {1, 0, 0, 0, 0});
        row("reorderInFolder", none, [=](UserStore &s) { s.reorderInFolder("fav", 0, 1); }, {1, 0, 0, 0, 0});
        row("createFolder", none, [](UserStore &s) { s.createFolder("A"); }, {1, 0, 0, 0, 0});
        row("renameFolder", none, [](UserStore &s) { s.renameFolder("f1", "B"); }, {1, 0, 0, 0, 0});
        row("deleteFolder", none, [](UserStore &s) { s.deleteFolder("f1"); }, {1, 0, 0, 0, 0});
        row("reorderFolders", none, [](UserStore &s) { s.reorderFolders(0, 1); }, {1, 0, 0, 0, 0});
        // A move is counted as two list changes. The setup puts the movie into the favourites
        // first, so there is something to move.
        row("moveBetweenFolders bumps twice", [](UserStore &s) { s.toggleFavorite("movie:1"); },
            [=](UserStore &s) { s.moveBetweenFolders("fav", "f1", {m}); }, {2, 0, 0, 0, 0});
        row("saveProgress without a flip", none, [=](UserStore &s) { s.saveProgress(m, 20000, 7200000); },
            {0, 0, 0, 0, 0});
        row("markWatched", none, [=](UserStore &s) { s.markWatched(m); }, {0, 1, 0, 0, 0});
        row("markWatched of a watched item", [=](UserStore &s) { s.markWatched(m); },
            [=](UserStore &s) { s.markWatched(m); }, {0, 0, 0, 0, 0});
        row("markItemsWatched", none, [=](UserStore &s) { s.markItemsWatched({m}); }, {0, 1, 0, 0, 0});
        row("markEpisodesWatched", none,
            [](UserStore &s) { s.markEpisodesWatched("series:1", {{QStringLiteral("5"), 10}}); }, {0, 1, 0, 0, 0});
        row("markUnwatched", [=](UserStore &s) { s.markWatched(m); }, [=](UserStore &s) { s.markUnwatched({m}); },
            {0, 1, 0, 0, 0});
        // Unmarking goes by real changes and stays silent here, whereas forgetItem and the
        // recent-list operations below bump the history counter even on an empty store.
        row("markUnwatched of nothing", none, [=](UserStore &s) { s.markUnwatched({m}); }, {0, 0, 0, 0, 0});
        row("markSeriesUnwatched of nothing", none,
            [](UserStore &s) { s.markSeriesUnwatched("series:1", {QStringLiteral("5")}); }, {0, 0, 0, 0, 0});
        row("forgetItem", none, [=](UserStore &s) { s.forgetItem(m); }, {0, 1, 0, 0, 0});
        row("addRecent", none, [=](UserStore &s) { s.addRecent({m, 0, {}, {}}); }, {0, 1, 0, 0, 0});
        row("removeRecent", none, [=](UserStore &s) { s.removeRecent({m}); }, {0, 1, 0, 0, 0});
        row("clearRecent", none, [](UserStore &s) { s.clearRecent(); }, {0, 1, 0, 0, 0});
        row("clearAllHistory", none, [](UserStore &s) { s.clearAllHistory(); }, {0, 1, 0, 0, 0});
        row("setSeriesPointer", none, [](UserStore &s) { s.setSeriesPointer(1, "5", 1, 2); }, {0, 0, 0, 0, 0});
        row("setPreferredQuality", none, [=](UserStore &s) { s.setPreferredQuality("live:a", "HD"); },
            {0, 0, 0, 0, 0});
        row("setLastCategory", none, [](UserStore &s) { s.setLastCategory("live", "3"); }, {0, 0, 0, 0, 0});
        row("setSeriesInfoCollapsed", none, [](UserStore &s) { s.setSeriesInfoCollapsed(1, true); },
            {0, 0, 0, 0, 0});
        row("rememberSeriesEpisodes unwatched", none,
            [](UserStore &s) { s.rememberSeriesEpisodes(1, {QStringLiteral("5")}); }, {0, 0, 0, 0, 0});
        row("followSeries", none, [](UserStore &s) { s.followSeries(1, "S", 3, 4); }, {0, 0, 0, 0, 1});
        row("unfollowSeries", none, [](UserStore &s) { s.unfollowSeries(1); }, {0, 0, 0, 0, 1});
        // New values for a followed series do not count as a change of the list of follows. The
        // bump from the setup's followSeries is not part of the delta.
        row("updateFollowedSeries", [](UserStore &s) { s.followSeries(1, "S", 3, 4); },
            [](UserStore &s) { s.updateFollowedSeries(1, 5, 6); }, {0, 0, 0, 0, 0});
        row("addReminder", none, [](UserStore &s) { s.addReminder(Json{{"id", 1}}); }, {0, 0, 0, 0, 1});
        row("removeReminder", none, [](UserStore &s) { s.removeReminder(1); }, {0, 0, 0, 0, 1});
    }
    void counterBumps() {
        QFETCH(StoreOp, setup);
        QFETCH(StoreOp, op);
        QFETCH(Counts, delta);
        Fixture f;
        setup(*f.store);
        // Bumps from the setup may still be waiting in the event loop. They must land before the
        // snapshot, or they would be counted as part of the operation.
        test::settle(5);
        const Counts c0 = Counts::of(*f.store);
        op(*f.store);
        test::settle(5);
        QCOMPARE(show(Counts::of(*f.store) - c0), show(delta));

        // After dispose nothing moves, and a pending save still reaches the disk.
        f.store->dispose();
        const Counts c1 = Counts::of(*f.store);
        QSignalSpy spy(f.store.get(), &UserStore::listsRevisionChanged);
        // Both steps run again on the disposed store. The calls have to stay usable, but neither a
        // counter nor the listsRevisionChanged signal may move, even after the event loop has run.
        setup(*f.store);
        op(*f.store);
        test::settle(5);
        QCOMPARE(show(Counts::of(*f.store) - c1), show(Counts{}));
        QCOMPARE(spy.count(), 0);
    }

    // ---- the file

    void burstOfChangesWritesOnce() {
        Fixture f;
        // The changes come 100 ms apart and each one restarts the wait. If the first had fixed the
        // time, the write would come 600 ms after it, inside the next advance, and the file would
        // exist too early.
        for (int i = 0; i < 5; ++i) {
            f.store->saveProgress(QStringLiteral("movie:%1").arg(i), 20000 + i, 7200000);
            f.clock.clock.advance(100);
        }
        f.clock.clock.advance(499);  // 599 ms after the last change
        test::settle(20);
        QVERIFY(!QFile::exists(f.path()));
        // This completes 600 ms since the last change: 100 from the loop's final step, then 499,
        // then 1. The file is waited for afterwards, as the write need not be finished when the
        // timer fires.
        f.clock.clock.advance(1);
        QVERIFY(test::waitFor([&] { return QFile::exists(f.path()); }));
        QCOMPARE(f.clock.clock.activeTimers(), 0);  // the one write was the only one scheduled
        const Json onDisk = Json::parse(readAll(f.path()).toStdString());
        QCOMPARE(onDisk["prog"].size(), size_t(5));
        // Comparing the whole document shows that the single write holds all five saves and
        // whatever was queued with them.
        QCOMPARE(onDisk, f.store->data());
    }

    // Favourites toggled one by one between other changes: the list, its queued change and the
    // queue's order read the same in memory, in the debounced write and in the write at close.
    void favouritesToggledOneByOneReachTheFile() {
        Fixture f;
        // Collects the keys in the object's own order, so the comparison below covers the order of
        // the queue and not just its contents.
        auto keys = [](const Json &object) {
            QStringList out;
            for (auto it = object.begin(); it != object.end(); ++it)
                out << QString::fromStdString(it.key());
            return out;
        };
        auto fav = [](std::initializer_list<const char *> k) {
            Json out = Json::array();
            for (const char *s : k)
                out.push_back(s);
            return out;
        };
        // A toggle on puts the key at the front, a toggle off takes it out wherever it stands. The
        // list goes a, then b a, then c b a, then c b once a is off, then d c b.
        f.store->toggleFavorite(QStringLiteral("movie:a"));
        f.store->toggleFavorite(QStringLiteral("movie:b"));
        f.store->saveProgress(QStringLiteral("movie:9"), 20000, 7200000);
        f.clock.clock.advance(5);
        f.store->toggleFavorite(QStringLiteral("movie:c"));
        f.store->toggleFavorite(QStringLiteral("movie:a"));  // off again
        QVERIFY(f.store->isFavorite(QStringLiteral("movie:b")));
        QVERIFY(!f.store->isFavorite(QStringLiteral("movie:a")));
        f.store->toggleFavorite(QStringLiteral("live:d"));
        const Json expected = fav({"live:d", "movie:c", "movie:b"});
        QCOMPARE(f.store->data()["fav"], expected);
        // The list's change keeps the place of its first toggle, with the last toggle's stamp.
        QCOMPARE(keys(f.store->data()["syncQ"]), (QStringList{"list:fav", "prog:movie:9"}));
        QCOMPARE(f.queued("list:fav")["v"], expected);
        QCOMPARE(f.queued("list:fav")["t"].get<qint64>(), kStart + 5);
        // The list's own stamp is kept in "listT" apart from the queue, and must match the stamp
        // of the queued change.
        QCOMPARE(f.store->data()["listT"]["fav"].get<qint64>(), kStart + 5);

        f.store->toggleFavorite(QStringLiteral("movie:b"));  // off, then only the write reads it
        f.clock.clock.advance(UserStore::kDebounceMs);
        QVERIFY(test::waitFor([&] { return QFile::exists(f.path()); }));
        const Json onDisk = Json::parse(readAll(f.path()).toStdString());
        QCOMPARE(onDisk["fav"], fav({"live:d", "movie:c"}));
        QCOMPARE(onDisk["syncQ"]["list:fav"]["v"], fav({"live:d", "movie:c"}));
        QCOMPARE(onDisk, f.store->data());

        // A toggle still waiting for its save when the store closes is written then.
        f.store->toggleFavorite(QStringLiteral("movie:e"));
        // Destroying the store writes the waiting save before it returns, so the file is read on
        // the next line without any waiting.
        f.store.reset();
        const Json closed = Json::parse(readAll(f.path()).toStdString());
        QCOMPARE(closed["fav"], fav({"movie:e", "live:d", "movie:c"}));
        QCOMPARE(closed["syncQ"]["list:fav"]["v"], closed["fav"]);

        // Read back: the order and membership hold, and toggles go on from there.
        f.store = UserStore::forProfile(QStringLiteral("p1"));
        QVERIFY(test::await(f.store->load()));
        QCOMPARE(f.store->favorites(), (QStringList{"movie:e", "live:d", "movie:c"}));
        QVERIFY(f.store->isFavorite(QStringLiteral("live:d")));
        // Loaded favourites are e, d, c. Taking d off and adding f gives f, e, c. After that
        // addToFolder appends g at the end, while the toggle of h still goes to the front.
        f.store->toggleFavorite(QStringLiteral("live:d"));
        f.store->toggleFavorite(QStringLiteral("movie:f"));
        QCOMPARE(f.store->favorites(), (QStringList{"movie:f", "movie:e", "movie:c"}));
        f.store->addToFolder(QStringLiteral("fav"), {QStringLiteral("movie:g")});  // appended
        f.store->toggleFavorite(QStringLiteral("movie:h"));
        QCOMPARE(f.store->favorites(), (QStringList{"movie:h", "movie:f", "movie:e", "movie:c", "movie:g"}));
    }

    void reloadedStoreEqualsTheWrittenOne() {
        Fixture f;
        f.store->saveProgress(QStringLiteral("movie:1"), 20000, 7200000);
        f.store->markEpisodesWatched(QStringLiteral("series:9"), {{QStringLiteral("91"), 1200000}});
        f.store->rememberSeriesEpisodes(9, {QStringLiteral("91"), QStringLiteral("92")});
        // The key contains a second colon and a space. It has to survive unchanged both as a list
        // member and as an object key for the preferred quality.
        f.store->toggleFavorite(QStringLiteral("live:tr: show"));
        // Folder names are trimmed on creation, so the reloaded folder is called "Kids" without
        // the spaces.
        const QString folder = f.store->createFolder(QStringLiteral("  Kids "));
        f.store->addToFolder(folder, {QStringLiteral("movie:1")});
        f.store->addRecent({QStringLiteral("series:9"), 0, QStringLiteral("91"), QStringLiteral("S1 E1")});
        f.store->setSeriesPointer(9, QStringLiteral("91"), 1, 1);
        f.store->setPreferredQuality(QStringLiteral("live:tr: show"), QStringLiteral("FHD"));
        f.store->setLastCategory(QStringLiteral("movie"), QStringLiteral("12"));
        f.store->setSeriesInfoCollapsed(9, true);
        f.store->followSeries(9, QStringLiteral("Show"), 2, 1700000000);
        f.store->addReminder(Json{{"id", 7}, {"ch", "live:a"}, {"cn", "A"}, {"t", "News"}, {"s", 1}});
        QVERIFY(test::await(f.store->flush()));

        // A second store opens the same file by its path, while the first stays alive as the
        // reference. The flush above has to be complete by then.
        UserStore again(f.path());
        QVERIFY(test::await(again.load()));
        QCOMPARE(again.data(), f.store->data());
        // Equal JSON alone does not show that the typed readers work on loaded data, so each of
        // them is also asked for a known value.
        QCOMPARE(again.progress(QStringLiteral("movie:1"))->position, qint64(20000));
        QCOMPARE(*again.seriesWatchCount(QStringLiteral("series:9")), (WatchCount{1, 2}));
        QCOMPARE(again.favorites(), QStringList{QStringLiteral("live:tr: show")});
        QCOMPARE(again.folders(), f.store->folders());
        QCOMPARE(again.folders().front().name, QStringLiteral("Kids"));
        QCOMPARE(again.recent(), f.store->recent());
        QCOMPARE(*again.seriesPointer(9), (SeriesPointer{QStringLiteral("91"), 1}));
        QCOMPARE(*again.preferredQuality(QStringLiteral("live:tr: show")), QStringLiteral("FHD"));
        QCOMPARE(*again.lastCategory(QStringLiteral("movie")), QStringLiteral("12"));
        QVERIFY(again.seriesInfoCollapsed(9));
        QVERIFY(again.isFollowingSeries(9));
        QCOMPARE(again.reminders().size(), size_t(1));
        QCOMPARE(again.historyRevision(), 0);  // load bumps nothing
    }

    void newProfileReadsEmpty() {
        Fixture f;
        // A missing file is not a failure: load succeeds, leaves the store empty and does not
        // create the file.
        QVERIFY(test::await(f.store->load()));
        QVERIFY(!f.store->progress(QStringLiteral("movie:1")));
        QVERIFY(f.store->favorites().isEmpty());
        QVERIFY(f.store->folders().isEmpty());
        QVERIFY(f.store->recent().isEmpty());
        QVERIFY(f.store->watchedItems().empty());
        QVERIFY(f.store->followedSeries().empty());
        QCOMPARE(f.store->syncCursor(), qint64(0));
        QVERIFY(!f.store->syncAccount());
        QVERIFY(!f.store->rateWipePending());
        QVERIFY(!QFile::exists(f.path()));
        f.store->setLastCategory(QStringLiteral("live"), QStringLiteral("1"));
        QVERIFY(test::await(f.store->flush()));
        // The exact bytes matter. None of the reads above may have added empty sections to the
        // document, and a category change on its own queues nothing for sync.
        QCOMPARE(readAll(f.path()), QByteArray(R"({"lastCat":{"live":"1"}})"));
    }

    void unreadableFileIsKeptAside() {
        Fixture f;
        test::LogCapture log;
        // The text breaks off in the middle of an object, as a file cut short would.
        writeAll(f.path(), "{\"prog\":{\"movie:1\":");
        QVERIFY(test::await(f.store->load()));
        QVERIFY(!f.store->progress(QStringLiteral("movie:1")));
        QVERIFY(f.store->keptAsidePath());
        // The damaged bytes are moved to another name unchanged. Left in place, they would be
        // overwritten by the next save, which starts from an empty store; the later check confirms
        // that the copy outlives such a save.
        QCOMPARE(readAll(*f.store->keptAsidePath()), QByteArray("{\"prog\":{\"movie:1\":"));
        QVERIFY(f.store->keptAsidePath()->startsWith(f.path() + QStringLiteral(".unreadable-")));
        QVERIFY(log.contains(QStringLiteral("user_p1.json could not be read")));

        f.store->markWatched(QStringLiteral("movie:2"));
        QVERIFY(test::await(f.store->flush()));
        QVERIFY(Json::parse(readAll(f.path()).toStdString())["prog"].contains("movie:2"));
        QCOMPARE(readAll(*f.store->keptAsidePath()), QByteArray("{\"prog\":{\"movie:1\":"));

        // JSON that is no object is kept aside as well; a readable file is not moved.
        UserStore other(f.dir.file(QStringLiteral("user_p2.json")));
        // An empty array parses without error, but the store needs an object at the top level, so
        // it is treated like damaged text.
        writeAll(other.path(), "[]");
        QVERIFY(test::await(other.load()));
        QVERIFY(other.keptAsidePath());
        QCOMPARE(readAll(*other.keptAsidePath()), QByteArray("[]"));
        UserStore fine(f.dir.file(QStringLiteral("user_p3.json")));
        writeAll(fine.path(), R"({"fav":["live:1"]})");
        QVERIFY(test::await(fine.load()));
        QVERIFY(!fine.keptAsidePath());
        QVERIFY(QFile::exists(fine.path()));
    }

    void profileIdsAreChecked_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << QStringLiteral("p1_A-9") << true;
        // The length limit is inclusive: 64 characters pass and 65 do not.
        QTest::newRow("64 characters") << QString(64, QLatin1Char('a')) << true;
        QTest::newRow("65 characters") << QString(65, QLatin1Char('a')) << false;
        QTest::newRow("empty") << QString() << false;
        // The id becomes part of the file name, so separators and dots have to be refused.
        // Otherwise an id could lead to a path outside the data folder.
        QTest::newRow("parent folder") << QStringLiteral("../x") << false;
        QTest::newRow("slash") << QStringLiteral("a/b") << false;
        QTest::newRow("dot") << QStringLiteral("a.b") << false;
        // In many regular expression dialects a closing $ also matches before a final newline.
        // This row makes sure that the check covers the whole text.
        QTest::newRow("newline") << QStringLiteral("a\n") << false;
        QTest::newRow("non-ascii letter") << QStringLiteral("ş") << false;
    }
    void profileIdsAreChecked() {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        test::DataDir dir;
        QCOMPARE(UserStore::isValidProfileId(id), valid);
        // All three entry points must agree. For a refused id forProfile gives null and pathFor
        // gives no value, so callers have to test the result before using it.
        QCOMPARE(UserStore::forProfile(id) != nullptr, valid);
        if (valid)
            QCOMPARE(*UserStore::pathFor(id), dir.file(QStringLiteral("user_") + id + QStringLiteral(".json")));
        else
            QVERIFY(!UserStore::pathFor(id));
    }

    // Disposing stops counters and signals but not the debounce timer, so a change made just
    // before it still reaches the disk 600 ms later.
    void disposeKeepsThePendingSave() {
        Fixture f;
        f.store->toggleFavorite(QStringLiteral("movie:1"));
        f.store->dispose();
        f.clock.clock.advance(600);
        QVERIFY(test::waitFor([&] { return QFile::exists(f.path()); }));
    }

    void wipeThenChangeWritesAgain() {
        Fixture f;
        f.store->toggleFavorite(QStringLiteral("movie:1"));
        QVERIFY(test::await(f.store->flush()));
        // This leaves a save waiting while a file already exists. The wipe has to deal with both,
        // or the timer would bring the file back.
        f.store->toggleFavorite(QStringLiteral("movie:2"));
        QVERIFY(test::await(f.store->wipe()));
        QVERIFY(!QFile::exists(f.path()));
        f.clock.clock.advance(1000);  // the cancelled save never lands
        test::settle(20);
        QVERIFY(!QFile::exists(f.path()));
        f.store->setLastCategory(QStringLiteral("live"), QStringLiteral("1"));
        QVERIFY(test::await(f.store->flush()));
        const Json onDisk = Json::parse(readAll(f.path()).toStdString());
        QCOMPARE(onDisk, f.store->data());
        // The wipe removes the file but not the data in memory, so the next change writes both
        // favourites out again along with the new category.
        QCOMPARE(onDisk["fav"].size(), size_t(2));
    }

    // ---- the server time base

    void storedClockOffsetIsAdoptedOnlyUnmeasured_data() {
        // A stored offset only bridges the time until one has been measured. With the measured
        // flag set, -300 stays and the 5000 from the file is ignored; a value of the wrong type
        // counts as absent.
        QTest::addColumn<bool>("measured");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qint64>("offset");
        QTest::newRow("not measured") << false << QByteArray(R"({"clockOff":5000})") << qint64(5000);
        QTest::newRow("measured wins") << true << QByteArray(R"({"clockOff":5000})") << qint64(-300);
        QTest::newRow("not an integer") << false << QByteArray(R"({"clockOff":"5000"})") << qint64(0);
        QTest::newRow("absent") << false << QByteArray("{}") << qint64(0);
    }
    void storedClockOffsetIsAdoptedOnlyUnmeasured() {
        QFETCH(bool, measured);
        QFETCH(QByteArray, file);
        QFETCH(qint64, offset);
        Fixture f;
        // Both globals must be set before load, because that is when the store decides whether to
        // take over the offset from the file.
        if (measured) {
            serverClockOffset = -300;
            serverClockMeasured = true;
        }
        writeAll(f.path(), file);
        QVERIFY(test::await(f.store->load()));
        QCOMPARE(serverClockOffset, offset);
        // Every stamp runs on the adjusted clock; folder ids stay on the device clock.
        f.store->markWatched(QStringLiteral("movie:1"));
        QCOMPARE(f.entry("movie:1")["t"].get<qint64>(), kStart + offset);
        // The id is "f" followed by the device time times 1000, so it is the same in each row
        // whatever the offset, while the stamp above moves with it.
        QCOMPARE(f.store->createFolder(QStringLiteral("x")), QStringLiteral("f%1").arg(kStart * 1000));
    }
};

// This main sets up a QCoreApplication, which provides the event loop the delayed bumps need
// without requiring a display.
QTEST_GUILESS_MAIN(TestUserStore)
#include "tst_user_store.moc"
