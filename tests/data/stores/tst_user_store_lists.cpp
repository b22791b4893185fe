// The user store's favourites, My List folders, history, remembered choices, follows and reminders.
#include "core/clock.h"
#include "data/stores/user_store.h"
#include "support/test_support.h"

#include <QFile>
#include <QSet>
#include <QtTest>

using namespace vexo;

namespace {

// Expected stamps in the tests are written as this start plus the amounts the clock was advanced,
// so they can be compared exactly.
constexpr qint64 kStart = 1767225600000;

// Member order matters: store takes its path from dir, and the manual clock is in place before the
// store is built. Destruction runs the other way, so the store goes first and the directory last.
struct Fixture {
    test::DataDir dir;
    ManualClockScope clock{kStart};
    UserStore store{dir.file(QStringLiteral("user_p1.json"))};
    QStringList events;
    Fixture() {
        // The callback is static and captures this, so it serves one Fixture at a time. A second
        // one alive at the same moment would take over the events of the first.
        UserStore::onFavoriteAdded = [this](const QString &kind) { events << kind; };
    }
    // Without this reset the static callback would keep a pointer to a destroyed Fixture and the
    // next added favourite would write through it.
    ~Fixture() { UserStore::onFavoriteAdded = nullptr; }
    // Before anything is queued the document has no syncQ key, which reads here as an empty object
    // so that sizes and lookups still work. The fallback is static because a reference to it is
    // returned.
    const Json &queue() const {
        static const Json empty = Json::object();
        return store.data().contains("syncQ") ? store.data()["syncQ"] : empty;
    }
    // A missing entry comes back as a null Json, while a queued removal is an object whose "v" is
    // null. Tests that look for removals must tell these two apart.
    Json queued(const std::string &key) const { return queue().contains(key) ? queue()[key] : Json(); }
    // Needs a list that has already been changed and stamped; unlike queue() there is no fallback
    // for a missing one.
    qint64 listT(const char *list) const { return store.data()["listT"][list].get<qint64>(); }
    QStringList folderIds() const {
        QStringList ids;
        for (const MyFolder &f : store.folders())
            ids << f.id;
        return ids;
    }
};

// Starts from an array, so an empty list becomes [] and not null.
Json strings(const QStringList &list) {
    Json out = Json::array();
    for (const QString &s : list)
        out.push_back(s.toStdString());
    return out;
}

}  // namespace

// Qt Test runs the private slots as tests and feeds a test from the slot of the same name ending
// in _data, once per row. Tests share nothing through members: each builds its own Fixture, with
// its own store and clock.
class TestUserStoreLists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function. The two globals outlive a Fixture, and the
    // exact kStart sums hold only if no offset carries over from an earlier test.
    void init() {
        serverClockOffset = 0;
        serverClockMeasured = false;
    }

    // ---- favourites

    void favoriteAddedReportsTheKind_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("events");
        // The key holds a second colon and a space, and must still be stored whole and reported by
        // its "live" prefix.
        QTest::newRow("live channel") << QStringLiteral("live:tr: show") << QStringList{QStringLiteral("live")};
        QTest::newRow("movie") << QStringLiteral("movie:12") << QStringList{QStringLiteral("vod")};
        QTest::newRow("series") << QStringLiteral("series:3") << QStringList{QStringLiteral("vod")};
        // A key with another prefix is still added to the favourites; it just reports no event.
        QTest::newRow("other key") << QStringLiteral("ep:5") << QStringList{};
    }
    void favoriteAddedReportsTheKind() {
        QFETCH(QString, key);
        QFETCH(QStringList, events);
        Fixture f;
        f.store.toggleFavorite(QStringLiteral("movie:1"));
        // Adding movie:1 reported an event of its own, which must not count towards the row's
        // expected ones.
        f.events.clear();
        f.store.toggleFavorite(key);
        QCOMPARE(f.store.favorites(), (QStringList{key, QStringLiteral("movie:1")}));  // new ones go first
        QCOMPARE(f.events, events);
        f.store.toggleFavorite(key);
        QCOMPARE(f.store.favorites(), QStringList{QStringLiteral("movie:1")});
        QCOMPARE(f.events, events);  // removing reports nothing
        QVERIFY(!f.store.isFavorite(key));
    }

    void addToFavoritesAppendsNewKeysOnce() {
        Fixture f;
        f.store.toggleFavorite(QStringLiteral("movie:a"));
        f.events.clear();
        const int before = f.store.listsRevision();
        // movie:a is already a favourite and movie:b comes twice in one call. The result is one
        // new entry at the end, one event and one revision step for the whole call. toggleFavorite
        // differs in that it puts a new key first.
        f.store.addToFolder(QStringLiteral("fav"), {QStringLiteral("movie:a"), QStringLiteral("movie:b"),
                                                    QStringLiteral("movie:a"), QStringLiteral("movie:b")});
        QCOMPARE(f.store.favorites(), (QStringList{QStringLiteral("movie:a"), QStringLiteral("movie:b")}));
        QCOMPARE(f.events, QStringList{QStringLiteral("vod")});
        QCOMPARE(f.store.listsRevision(), before + 1);
        // The id "fav" stands for the favourites in the folder calls, for reading as well as for
        // adding.
        QCOMPARE(f.store.folderItems(QStringLiteral("fav")), f.store.favorites());
    }

    void everyListChangeIsQueuedWhole() {
        Fixture f;
        int calls = 0;
        f.store.onSyncChange = [&] { ++calls; };
        f.store.toggleFavorite(QStringLiteral("movie:1"));
        f.clock.clock.advance(7);
        f.store.addToFolder(QStringLiteral("fav"), {QStringLiteral("movie:2")});
        // The queued value is the complete list after the change, not just the added movie:2, so a
        // later change can replace the entry without losing an earlier one.
        QCOMPARE(f.queued("list:fav")["v"], strings({QStringLiteral("movie:1"), QStringLiteral("movie:2")}));
        // The entry first queued at kStart now carries the time of the second change, the same
        // stamp as in listT.
        QCOMPARE(f.queued("list:fav")["t"].get<qint64>(), kStart + 7);
        QCOMPARE(f.listT("fav"), kStart + 7);

        f.clock.clock.advance(3);
        const QString id = f.store.createFolder(QStringLiteral("Kids"));
        f.store.addToFolder(id, {QStringLiteral("movie:3")});
        // This is the stored form of a folder: "id", its name under "n" and its items under "i".
        // The queue holds the same form as the document.
        Json folder = Json::object();
        folder["id"] = id.toStdString();
        folder["n"] = "Kids";
        folder["i"] = strings({QStringLiteral("movie:3")});
        QCOMPARE(f.queued("list:folders")["v"], Json::array({folder}));
        QCOMPARE(f.queued("list:folders")["t"].get<qint64>(), kStart + 10);
        QCOMPARE(f.listT("folders"), kStart + 10);
        QCOMPARE(f.store.data()["folders"], Json::array({folder}));
        // One call for each of the four changes: the toggle, the add to favourites, the new folder
        // and the add to it.
        QCOMPARE(calls, 4);
        // Four changes leave two entries, because all folders share one key and the favourites
        // have the other.
        QCOMPARE(f.queue().size(), size_t(2));
    }

    // ---- folders

    void createFolderTrimsAndMakesIds() {
        Fixture f;
        const QString a = f.store.createFolder(QStringLiteral("  Kids \t"));
        const QString b = f.store.createFolder(QStringLiteral("Later"));  // same clock tick
        // The id is "f" followed by the clock value times 1000. The second folder is made at the
        // same clock value, so that formula alone would repeat the id; the test asks only that b
        // differs and keeps the prefix.
        QCOMPARE(a, QStringLiteral("f%1").arg(kStart * 1000));
        QVERIFY(b.startsWith(QLatin1Char('f')));
        QVERIFY(a != b);
        QCOMPARE(f.store.folders().front().name, QStringLiteral("Kids"));
        f.store.renameFolder(b, QStringLiteral("  Soon  "));
        QCOMPARE(f.store.folders().back().name, QStringLiteral("Soon"));
        f.store.deleteFolder(a);
        QCOMPARE(f.folderIds(), QStringList{b});
    }

    void addToFolderAppendsWhatWasMissingBefore() {
        Fixture f;
        const QString id = f.store.createFolder(QStringLiteral("A"));
        f.store.addToFolder(id, {QStringLiteral("movie:1")});
        // Only what the folder held before the call is checked, so movie:1 is skipped but both
        // copies of movie:x go in. Favourites, in contrast, drop repeats within a call.
        f.store.addToFolder(id, {QStringLiteral("movie:x"), QStringLiteral("movie:1"), QStringLiteral("movie:x")});
        QCOMPARE(f.store.folderItems(id),
                 (QStringList{QStringLiteral("movie:1"), QStringLiteral("movie:x"), QStringLiteral("movie:x")}));
        // Removing by key takes out both copies.
        f.store.removeFromFolder(id, {QStringLiteral("movie:x")});
        QCOMPARE(f.store.folderItems(id), QStringList{QStringLiteral("movie:1")});
        // An unknown folder id reads as an empty list.
        QVERIFY(f.store.folderItems(QStringLiteral("f0")).isEmpty());
        QVERIFY(f.events.isEmpty());  // folders are not favourites
    }

    void unknownFolderStillRewritesTheList() {
        Fixture f;
        f.store.createFolder(QStringLiteral("A"));
        const Json before = f.store.data()["folders"];
        f.clock.clock.advance(5);
        const int rev = f.store.listsRevision();
        // The folder made above has a much longer id than "f1", so no name changes. The list is
        // still stamped, queued and counted as a new revision.
        f.store.renameFolder(QStringLiteral("f1"), QStringLiteral("B"));
        QCOMPARE(f.store.data()["folders"], before);
        QCOMPARE(f.listT("folders"), kStart + 5);
        QCOMPARE(f.queued("list:folders")["t"].get<qint64>(), kStart + 5);
        QCOMPARE(f.store.listsRevision(), rev + 1);
    }

    void reorder_data() {
        QTest::addColumn<QString>("folder");  // "fav" or "" for a folder
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        for (const QString &folder : {QStringLiteral("fav"), QString()}) {
            // The prefix keeps row names distinct, since both passes add the same four cases.
            const QByteArray p = folder.isEmpty() ? "folder: " : "fav: ";
            // A target past the end is clamped: "a" is taken out and put back last, giving b, c,
            // a.
            QTest::newRow(p + "first to 99") << folder << 0 << 99 << QStringList{"b", "c", "a"};
            // A negative target is clamped to the front.
            QTest::newRow(p + "last to -1") << folder << 2 << -1 << QStringList{"c", "a", "b"};
            // The target is the position in the final list: taking "b" out leaves a, c, and
            // inserting it at 2 gives a, c, b.
            QTest::newRow(p + "middle down") << folder << 1 << 2 << QStringList{"a", "c", "b"};
            QTest::newRow(p + "invalid source") << folder << 5 << 0 << abc;
        }
    }
    void reorder() {
        QFETCH(QString, folder);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        Fixture f;
        // A real folder's id is known only once it is created, so the empty string in the row asks
        // for a new one here.
        const QString id = folder.isEmpty() ? f.store.createFolder(QStringLiteral("A")) : folder;
        // Adding through addToFolder appends in both cases, so the starting order is a, b, c;
        // toggling favourites would have reversed it.
        f.store.addToFolder(id, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        const int rev = f.store.listsRevision();
        f.store.reorderInFolder(id, from, to);
        QCOMPARE(f.store.folderItems(id), expected);
        // This holds for the invalid source row too: the order stays as it was but the revision
        // still moves on.
        QCOMPARE(f.store.listsRevision(), rev + 1);
    }

    void reorderFolders_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<int>>("order");
        // Unlike items in a folder, a folder target outside the list is not clamped to a visible
        // move: -1 here and 3 in the next row leave the order alone.
        QTest::newRow("first up") << 0 << -1 << QList<int>{0, 1, 2};
        QTest::newRow("last down") << 2 << 3 << QList<int>{0, 1, 2};
        QTest::newRow("first down") << 0 << 1 << QList<int>{1, 0, 2};
        // The folder is moved, not swapped: the others shift down to give 2, 0, 1, where a swap
        // would give 2, 1, 0.
        QTest::newRow("last to front") << 2 << 0 << QList<int>{2, 0, 1};
    }
    void reorderFolders() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QList<int>, order);
        Fixture f;
        QStringList ids;
        for (int i = 0; i < 3; ++i)
            ids << f.store.createFolder(QString::number(i));
        f.store.reorderFolders(from, to);
        QStringList expected;
        for (int i : order)
            expected << ids[i];
        QCOMPARE(f.folderIds(), expected);
    }

    void moveBetweenFolders() {
        Fixture f;
        const QString id = f.store.createFolder(QStringLiteral("A"));
        f.store.toggleFavorite(QStringLiteral("movie:1"));
        f.store.toggleFavorite(QStringLiteral("movie:2"));
        const int rev = f.store.listsRevision();
        // Created after the setup, so it counts only the signals of the move itself.
        QSignalSpy spy(&f.store, &UserStore::listsRevisionChanged);
        f.store.moveBetweenFolders(QStringLiteral("fav"), id, {QStringLiteral("movie:1")});
        QCOMPARE(f.store.folderItems(id), QStringList{QStringLiteral("movie:1")});
        QCOMPARE(f.store.favorites(), QStringList{QStringLiteral("movie:2")});
        // A move changes two lists, the target and the source, and each change raises the revision
        // and sends the signal once.
        QCOMPARE(f.store.listsRevision(), rev + 2);
        QCOMPARE(spy.count(), 2);

        // Within one folder nothing is lost.
        f.store.moveBetweenFolders(id, id, {QStringLiteral("movie:1")});
        // The item is already in the target, so adding it would do nothing and the removal that
        // follows would then empty the folder. A move onto the same folder must therefore leave it
        // as it is.
        QCOMPARE(f.store.folderItems(id), QStringList{QStringLiteral("movie:1")});
    }

    void foldersFromOtherDevicesAreReadLeniently() {
        Fixture f;
        QFile file(f.store.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Of the four entries the bare 5 is dropped, as is the 3 among the items of f1. A missing
        // name or item list reads as empty, which leaves three folders.
        file.write(R"({"folders":[5,{"id":"f1","n":"A","i":["x",3,"y"]},{"n":"B"},{"id":"f2"}]})");
        file.close();
        QVERIFY(test::await(f.store.load()));
        const auto folders = f.store.folders();
        QCOMPARE(folders.size(), 3);
        QCOMPARE(folders[0], (MyFolder{QStringLiteral("f1"), QStringLiteral("A"), {QStringLiteral("x"), QStringLiteral("y")}}));
        // Only the name is compared, because this folder came without an id and gets a generated
        // one.
        QCOMPARE(folders[1].name, QStringLiteral("B"));
        QCOMPARE(folders[2], (MyFolder{QStringLiteral("f2"), QString(), {}}));
    }

    // Folders from another device without a text id get ids of their own when read, so a
    // rename or a delete reaches one folder only.
    void foldersWithoutATextIdGetFreshIds() {
        Fixture f;
        QFile file(f.store.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Three ways to lack a text id, namely none at all, an empty one and a number, followed by
        // a folder whose id must be kept.
        file.write(R"({"folders":[{"n":"A","i":["x"]},{"id":"","n":"B","i":["y"]},{"id":7,"n":"C"},{"id":"f1","n":"D"}]})");
        file.close();
        QVERIFY(test::await(f.store.load()));
        const QStringList ids = f.folderIds();
        QCOMPARE(ids.size(), 4);
        // A set drops repeats, so a size of 4 shows that the ids all differ.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 4);
        QVERIFY(!ids.contains(QString()));
        QCOMPARE(ids[3], QStringLiteral("f1"));
        QCOMPARE(f.folderIds(), ids);  // the same ids on every read
        f.store.renameFolder(ids[0], QStringLiteral("Renamed"));
        f.store.deleteFolder(ids[1]);
        const auto folders = f.store.folders();
        QCOMPARE(folders.size(), 3);
        QCOMPARE(folders[0].name, QStringLiteral("Renamed"));
        QCOMPARE(folders[1].name, QStringLiteral("C"));
        QCOMPARE(folders[2].name, QStringLiteral("D"));
        // The file has to be written before a second store can read it. Comparing whole folders
        // then shows that the generated ids were saved and not made anew on loading.
        QVERIFY(test::await(f.store.flush()));
        UserStore again(f.store.path());
        QVERIFY(test::await(again.load()));
        QCOMPARE(again.folders(), folders);
    }

    // ---- history

    void historyIsCappedNewestFirst() {
        Fixture f;
        // Keys 0 to 150 make 151 entries, one above the cap of 150. The clock moves by one after
        // each, so it ends at kStart + 151.
        for (int i = 0; i < 151; ++i) {
            f.store.addRecent({QStringLiteral("movie:%1").arg(i), 0, {}, {}});
            f.clock.clock.advance(1);
        }
        auto recent = f.store.recent();
        QCOMPARE(recent.size(), 150);
        QCOMPARE(recent.front().key, QStringLiteral("movie:150"));
        QCOMPARE(recent.back().key, QStringLiteral("movie:1"));  // movie:0 was pushed out

        // Opening again moves it to the front with the later time; the queue keeps one entry.
        f.store.addRecent({QStringLiteral("movie:5"), 42, QStringLiteral("7"), QStringLiteral("S1 E2")});
        recent = f.store.recent();
        QCOMPARE(recent.size(), 150);
        QCOMPARE(recent.front(), (RecentEntry{QStringLiteral("movie:5"), kStart + 151, QStringLiteral("7"),
                                              QStringLiteral("S1 E2")}));
        QCOMPARE(std::count_if(recent.begin(), recent.end(),
                               [](const RecentEntry &e) { return e.key == QStringLiteral("movie:5"); }),
                 1);
        QCOMPARE(f.queued("rec:movie:5")["v"], recent.front().toJson());
        QCOMPARE(f.queued("rec:movie:5")["t"].get<qint64>(), kStart + 151);
    }

    void removeRecentQueuesEveryKey() {
        Fixture f;
        f.store.addRecent({QStringLiteral("movie:1"), 0, {}, {}});
        f.store.addRecent({QStringLiteral("movie:2"), 0, {}, {}});
        f.clock.clock.advance(9);
        // movie:404 was never in the history, yet its removal is queued like that of movie:1.
        f.store.removeRecent({QStringLiteral("movie:1"), QStringLiteral("movie:404")});
        QCOMPARE(f.store.recent().size(), 1);
        for (const char *k : {"rec:movie:1", "rec:movie:404"}) {
            // The "v" of a missing entry would read as null as well, so is_object() is what proves
            // that the removal was queued.
            QVERIFY2(f.queued(k)["v"].is_null() && f.queued(k).is_object(), k);
            QCOMPARE(f.queued(k)["t"].get<qint64>(), kStart + 9);
        }
    }

    void clearRecentKeepsProgress() {
        Fixture f;
        f.store.addRecent({QStringLiteral("movie:1"), 0, {}, {}});
        f.store.saveProgress(QStringLiteral("movie:1"), 30000, 600000);
        f.clock.clock.advance(3);
        f.store.clearRecent();
        QVERIFY(f.store.recent().isEmpty());
        // The pending entry for the item is dropped from the queue, and the single clear:rec entry
        // checked below takes its place. The progress entry stays queued.
        QVERIFY(f.queued("rec:movie:1").is_null());
        QVERIFY(f.queued("prog:movie:1").is_object());
        QVERIFY(f.store.progress(QStringLiteral("movie:1")));
        QCOMPARE(f.store.data()["clearT"]["rec"].get<qint64>(), kStart + 3);
        QCOMPARE(f.queued("clear:rec"), (Json{{"v", nullptr}, {"t", kStart + 3}}));
    }

    void clearAllHistoryDropsWatchData() {
        Fixture f;
        f.store.addRecent({QStringLiteral("series:9"), 0, {}, {}});
        f.store.markEpisodesWatched(QStringLiteral("series:9"), {{QStringLiteral("91"), 1000}});
        f.store.setSeriesPointer(9, QStringLiteral("91"), 1, 1);
        f.store.rememberSeriesEpisodes(9, {QStringLiteral("91")});
        f.store.toggleFavorite(QStringLiteral("series:9"));
        f.store.setPreferredQuality(QStringLiteral("live:a"), QStringLiteral("HD"));
        // Episode 91 is the only remembered one and is marked watched, so the series counts as
        // watched. This makes sure there is something to clear.
        QVERIFY(f.store.isSeriesWatched(QStringLiteral("series:9")));
        f.clock.clock.advance(4);
        f.store.clearAllHistory();
        QVERIFY(f.store.recent().isEmpty());
        QVERIFY(!f.store.progress(QStringLiteral("ep:91")));
        QCOMPARE(f.store.watchedEpisodeCount(QStringLiteral("series:9")), 0);
        QVERIFY(!f.store.seriesPointer(9));
        QVERIFY(!f.store.knownEpisodes(9));
        // The key itself is gone, not left behind as an empty object.
        QVERIFY(!f.store.data().contains("seriesEps"));
        QCOMPARE(f.store.data()["clearT"]["all"].get<qint64>(), kStart + 4);
        QStringList keys;
        for (auto it = f.queue().begin(); it != f.queue().end(); ++it)
            keys << QString::fromStdString(it.key());
        // The queued watch entries give way to one clear:all, while the favourite and the quality
        // choice stay queued. The comparison relies on Json keeping insertion order: clear:all
        // comes last although it would sort first.
        QCOMPARE(keys, (QStringList{QStringLiteral("list:fav"), QStringLiteral("q:live:a"), QStringLiteral("clear:all")}));
        QCOMPARE(f.store.favorites(), QStringList{QStringLiteral("series:9")});
    }

    // ---- pointers and remembered choices

    void pointersAndChoices() {
        Fixture f;
        QVERIFY(!f.store.seriesPointer(9));
        f.store.setSeriesPointer(9, QStringLiteral("91"), 2, 5);
        QCOMPARE(*f.store.seriesPointer(9), (SeriesPointer{QStringLiteral("91"), 2}));
        // The last argument, 5, is not part of the SeriesPointer compared above but is queued
        // under "n". The value also carries its own time in "t".
        QCOMPARE(f.queued("ptr:9")["v"], (Json{{"e", "91"}, {"s", 2}, {"n", 5}, {"t", kStart}}));

        f.store.setPreferredQuality(QStringLiteral("live:a"), QStringLiteral("HD"));
        f.clock.clock.advance(2);
        f.store.setPreferredQuality(QStringLiteral("live:a"), QStringLiteral("FHD"));
        QCOMPARE(*f.store.preferredQuality(QStringLiteral("live:a")), QStringLiteral("FHD"));
        QCOMPARE(f.store.data()["qT"]["live:a"].get<qint64>(), kStart + 2);
        // The second choice replaces the first under the same key, with the later time. The label
        // is wrapped in an object under "l".
        QCOMPARE(f.queued("q:live:a"), (Json{{"v", {{"l", "FHD"}}}, {"t", kStart + 2}}));
        QVERIFY(!f.store.preferredQuality(QStringLiteral("live:b")));

        // Counted here so that the settings below can be shown to add nothing to the queue.
        const size_t queued = f.queue().size();
        QVERIFY(!f.store.seriesInfoCollapsed(4));
        f.store.setSeriesInfoCollapsed(4, true);
        QVERIFY(f.store.seriesInfoCollapsed(4));
        f.store.setSeriesInfoCollapsed(4, false);
        QVERIFY(!f.store.seriesInfoCollapsed(4));
        QVERIFY(!f.store.lastCategory(QStringLiteral("live")));
        f.store.setLastCategory(QStringLiteral("live"), QStringLiteral("12"));
        QCOMPARE(*f.store.lastCategory(QStringLiteral("live")), QStringLiteral("12"));
        QCOMPARE(f.queue().size(), queued);  // these stay on the device
    }

    void langInfoIsKeptPerItem() {
        Fixture f;
        QVERIFY(!f.store.langInfo(QStringLiteral("movie:1")));
        LangInfo info;
        info.audio = {QStringLiteral("tr")};
        info.fromTracks = true;
        const size_t queued = f.queue().size();
        f.store.setLangInfo(QStringLiteral("movie:1"), info);
        QCOMPARE(*f.store.langInfo(QStringLiteral("movie:1")), info);
        QCOMPARE(f.store.langRevision(), 1);
        // The item has been read once by now, so a cache that ignored this write would still
        // return the info without subtitles.
        info.subtitles = {QStringLiteral("en")};
        f.store.setLangInfo(QStringLiteral("movie:1"), info);
        QCOMPARE(*f.store.langInfo(QStringLiteral("movie:1")), info);  // the read cache follows
        QCOMPARE(f.store.langRevision(), 2);
        QCOMPARE(f.queue().size(), queued);
    }

    // ---- follows and reminders

    void followThenUnfollow() {
        Fixture f;
        f.store.followSeries(9, QStringLiteral("Show"), 10, 1700000000);
        QVERIFY(f.store.isFollowingSeries(9));
        QCOMPARE(f.store.followedSeries()["9"], (Json{{"n", "Show"}, {"c", 10}, {"m", 1700000000}, {"t", kStart}}));
        // Only "c" and "m" are queued; the name stays in the local entry.
        QCOMPARE(f.queued("fol:9"), (Json{{"v", {{"c", 10}, {"m", 1700000000}}}, {"t", kStart}}));
        f.clock.clock.advance(6);
        f.store.unfollowSeries(9);
        QVERIFY(!f.store.isFollowingSeries(9));
        QVERIFY(f.store.followedSeries().empty());
        // Unfollowing reuses the key fol:9, so the null value replaces the queued follow and one
        // entry remains.
        QCOMPARE(f.queue().size(), size_t(1));
        QCOMPARE(f.queued("fol:9"), (Json{{"v", nullptr}, {"t", kStart + 6}}));
        QCOMPARE(f.store.followsRevision(), 2);
    }

    void updateFollowedSeriesTouchesOnlyFollowed() {
        Fixture f;
        // For a series that is not followed the update must do nothing at all: no entry, no
        // followSeries key and no timer started.
        f.store.updateFollowedSeries(9, 11, 5);
        QVERIFY(!f.store.isFollowingSeries(9));
        QVERIFY(!f.store.data().contains("followSeries"));
        QCOMPARE(f.clock.clock.activeTimers(), 0);  // no save

        f.store.followSeries(9, QStringLiteral("Show"), 10, 1);
        // Moving the clock shows that the update does not restamp the entry: "t" below is still
        // kStart.
        f.clock.clock.advance(50);
        const size_t queued = f.queue().size();
        f.store.updateFollowedSeries(9, 11, 5);
        QCOMPARE(f.store.followedSeries()["9"], (Json{{"n", "Show"}, {"c", 11}, {"m", 5}, {"t", kStart}}));
        QCOMPARE(f.queue().size(), queued);
        // The queue keeps the numbers from the moment of following, 10 and 1, although the local
        // entry now has 11 and 5.
        QCOMPARE(f.queued("fol:9")["v"], (Json{{"c", 10}, {"m", 1}}));
        QCOMPARE(f.store.followsRevision(), 1);
    }

    void reminders() {
        Fixture f;
        f.store.addReminder(Json{{"id", 7}, {"ch", "live:a"}, {"cn", "A"}, {"t", "News"}, {"s", 100}});
        // This id is text, so the reminder is stored and counted but left out wherever ids are
        // listed.
        f.store.addReminder(Json{{"id", "8"}, {"ch", "live:b"}});
        f.store.addReminder(Json{{"id", 9}});
        QCOMPARE(f.store.reminders().size(), size_t(3));
        QCOMPARE(UserStore::reminderIdsOf(f.store.data()["reminders"]), (QList<qint64>{7, 9}));
        QCOMPARE(UserStore::reminderIdsOf(f.store.reminders()), (QList<qint64>{7, 9}));
        f.store.removeReminder(9);
        f.store.removeReminder(8);  // a text id never matches
        QCOMPARE(f.store.reminders().size(), size_t(2));
        // Three adds and two removals make 5, so the removal that matched nothing counts as well.
        QCOMPARE(f.store.followsRevision(), 5);
        // Anything but an array of reminders, such as this object, gives an empty list.
        QCOMPARE(UserStore::reminderIdsOf(Json::object()), QList<qint64>{});
        QVERIFY(!f.store.data().contains("syncQ"));  // reminders stay on the device

        QVERIFY(test::await(f.store.flush()));
        // Reads the ids straight from the file, so the flush above has to finish first. With 9
        // removed and the text id skipped, 7 is left.
        QCOMPARE(*test::await(UserStore::reminderIdsIn(f.store.path())), QList<qint64>{7});
        // A file that does not exist gives an empty list, not a missing result.
        QCOMPARE(*test::await(UserStore::reminderIdsIn(f.dir.file(QStringLiteral("none.json")))), QList<qint64>{});
    }
};

// Runs the tests with a core application and no GUI. The moc file included below is needed because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestUserStoreLists)
#include "tst_user_store_lists.moc"
