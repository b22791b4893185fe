// The user store's sync queue and the merge of other devices' changes.
#include "core/clock.h"
#include "data/stores/user_store.h"
#include "support/test_support.h"

#include <QFile>
#include <QtTest>

using namespace vexo;

namespace {

// Tests that do not set the clock themselves run at this time, in milliseconds.
constexpr qint64 kStart = 1767225600000;

Json J(const char *text) { return Json::parse(text); }

// Records compare by their members, whatever their order.
nlohmann::json members(const Json &record) { return nlohmann::json::parse(record.dump()); }

// An unreadable file gives an empty array, so tests that compare contents flush the store first to
// have something real to compare.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One device: a store over its own file, on the shared manual clock.
struct Device {
    // The name becomes part of the file name, as in user_a.json, so two devices can share one
    // directory without sharing data.
    Device(const test::DataDir &dir, const QString &name) : store(dir.file(QStringLiteral("user_") + name + QStringLiteral(".json"))) {}
    UserStore store;
    const Json &d() const { return store.data(); }
    // Anything missing at either level comes back as null, which lets tests check for an absent
    // record with is_null.
    Json at(const char *top, const std::string &key) const {
        return d().contains(top) && d()[top].contains(key) ? d()[top][key] : Json();
    }
    Json queued(const std::string &key) const { return at("syncQ", key); }
    // The device's pending changes, as the server would hand them to another device.
    Json outgoing() const { return store.syncPending(); }
};

// The directory comes first because both devices put their files in it. They also share the one
// clock, so setNow moves time for a and b together, and a test must set it before each device's
// change to give them different stamps.
struct Fixture {
    test::DataDir dir;
    ManualClockScope clock{kStart};
    Device a{dir, QStringLiteral("a")};
    Device b{dir, QStringLiteral("b")};
};

// One change as it travels: k is the family and the key, such as "prog:movie:1", v the value or
// null for a deletion, t the stamp.
Json item(const std::string &k, Json v, qint64 t) {
    Json i = Json::object();
    i["k"] = k;
    i["v"] = std::move(v);
    i["t"] = t;
    return i;
}

// Built by push_back, so a single item still gives an array, which is what applyRemote and
// syncAcknowledge are handed.
Json items(std::initializer_list<Json> list) {
    Json out = Json::array();
    for (const Json &i : list)
        out.push_back(i);
    return out;
}

QStringList keysOf(const QList<RecentEntry> &entries) {
    QStringList out;
    for (const RecentEntry &e : entries)
        out << e.key;
    return out;
}

}  // namespace

class TestUserStoreSync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The offset is global and is added to stamps, and loading a store can set it from its file,
    // so it has to go back to zero before each test and row.
    void init() {
        serverClockOffset = 0;
        serverClockMeasured = false;
    }

    // ---- queue and acknowledgement

    void acknowledgeDropsOnlyTheStampSent_data() {
        QTest::addColumn<qint64>("sentStamp");
        QTest::addColumn<bool>("stays");
        // The queue holds stamp 100. An answer for 99 belongs to an earlier version of the change,
        // and dropping the entry for it would lose the newer one.
        QTest::newRow("older stamp sent") << qint64(99) << true;
        QTest::newRow("same stamp") << qint64(100) << false;
    }
    void acknowledgeDropsOnlyTheStampSent() {
        QFETCH(qint64, sentStamp);
        QFETCH(bool, stays);
        Fixture f;
        f.clock.clock.setNow(100);
        f.a.store.saveProgress(QStringLiteral("movie:1"), 60000, 3600000);
        QCOMPARE(f.a.queued("prog:movie:1")["t"].get<qint64>(), 100);
        // The item carries null although a record is queued: the key and the stamp decide about
        // the acknowledgement, not the value.
        f.a.store.syncAcknowledge(items({item("prog:movie:1", nullptr, sentStamp)}));
        QCOMPARE(f.a.queued("prog:movie:1").is_object(), stays);
    }

    void pendingHoldsListsBackUntilTheirFirstMerge() {
        Fixture f;
        f.a.store.toggleFavorite(QStringLiteral("movie:1"));
        f.a.store.createFolder(QStringLiteral("Kids"));
        f.a.store.saveProgress(QStringLiteral("movie:2"), 60000, 3600000);
        // Called without an argument, as for a new account, this also marks the lists as waiting
        // for their first merge.
        f.a.store.syncQueueAll();
        QStringList keys;
        for (const Json &i : f.a.store.syncPending())
            keys << QString::fromStdString(i["k"].get<std::string>());
        // Both lists are queued but held back. A newer list replaces the older one whole, so
        // sending ours before it has been merged could wipe out what the account already has.
        QCOMPARE(keys, QStringList{QStringLiteral("prog:movie:2")});
        // The server never sent the lists: settling ends their first merge and they go out.
        QVERIFY(f.a.store.syncSettleLists());
        keys.clear();
        for (const Json &i : f.a.store.syncPending())
            keys << QString::fromStdString(i["k"].get<std::string>());
        QCOMPARE(keys, (QStringList{QStringLiteral("list:fav"), QStringLiteral("list:folders"), QStringLiteral("prog:movie:2")}));
        QVERIFY(!f.a.store.syncSettleLists());  // nothing waits any more
    }

    // ---- who wins

    void localQueuedChangeAgainstRemote_data() {
        QTest::addColumn<qint64>("remoteStamp");
        QTest::addColumn<qint64>("position");
        // At equal stamps our waiting change holds, so the position stays 60000; one millisecond
        // more and the remote 90000 is taken.
        QTest::newRow("same stamp: ours stays") << qint64(100) << qint64(60000);
        QTest::newRow("newer remote: applied") << qint64(101) << qint64(90000);
    }
    void localQueuedChangeAgainstRemote() {
        QFETCH(qint64, remoteStamp);
        QFETCH(qint64, position);
        Fixture f;
        f.clock.clock.setNow(100);
        f.a.store.saveProgress(QStringLiteral("movie:1"), 60000, 3600000);
        f.a.store.applyRemote(items({item("prog:movie:1", J(R"({"p":90000,"d":3600000})"), remoteStamp)}));
        QCOMPARE(f.a.store.progress(QStringLiteral("movie:1"))->position, position);
        // Even when the remote value was applied, our older change stays in the queue with stamp
        // 100. This differs from the ratings merge, which drops the queue entry when a newer
        // rating arrives.
        QCOMPARE(f.a.queued("prog:movie:1")["t"].get<qint64>(), 100);  // our change is still sent
    }

    void theSameChangeOnTwoDevicesSettlesOnTheNewer() {
        Fixture f;
        f.clock.clock.setNow(1000);
        f.a.store.markWatched(QStringLiteral("movie:7"), 3600000);
        f.clock.clock.setNow(2000);
        f.b.store.markWatched(QStringLiteral("movie:7"), 3600000);
        // Both batches are copied before either merge, so each device gets the other's change as
        // it was before they met.
        const Json fromA = f.a.outgoing();
        const Json fromB = f.b.outgoing();
        // A's older change is not taken over B's waiting one; B's newer one wins on A.
        QVERIFY(!f.b.store.applyRemote(fromA));
        QVERIFY(f.a.store.applyRemote(fromB));
        QCOMPARE(f.a.at("prog", "movie:7")["t"].get<qint64>(), 2000);
        // The two records have to agree in full, not just in their stamp, so that both devices end
        // in the same state.
        QCOMPARE(members(f.a.at("prog", "movie:7")), members(f.b.at("prog", "movie:7")));
        QVERIFY(f.a.store.isWatched(QStringLiteral("movie:7")));
    }

    void deletesAgainstEdits_data() {
        QTest::addColumn<qint64>("editAt");
        QTest::addColumn<qint64>("deleteAt");
        QTest::addColumn<bool>("kept");
        QTest::newRow("delete after the edit") << qint64(1000) << qint64(2000) << false;
        QTest::newRow("delete before the edit") << qint64(2000) << qint64(1000) << true;
        // A deletion has to be newer than the record it removes: at 1000 against 1000 the edit is
        // kept.
        QTest::newRow("delete at the edit's stamp") << qint64(1000) << qint64(1000) << true;
    }
    void deletesAgainstEdits() {
        QFETCH(qint64, editAt);
        QFETCH(qint64, deleteAt);
        QFETCH(bool, kept);
        Fixture f;
        f.clock.clock.setNow(editAt);
        f.a.store.saveProgress(QStringLiteral("movie:1"), 60000, 3600000);
        // The time of 0 given here does not decide anything. The entry is stamped from the clock,
        // otherwise a deletion at 1000 would remove an entry made at 2000.
        f.a.store.addRecent(RecentEntry{QStringLiteral("movie:1"), 0, {}, {}});
        f.a.store.syncAcknowledge(f.a.outgoing());  // the edit was sent; only the record decides now
        f.a.store.applyRemote(items({item("prog:movie:1", nullptr, deleteAt), item("rec:movie:1", nullptr, deleteAt)}));
        QCOMPARE(f.a.store.progress(QStringLiteral("movie:1")).has_value(), kept);
        QCOMPARE(f.a.store.recent().size(), kept ? 1 : 0);

        // A local deletion waiting to be sent against another device's later edit of the key.
        Fixture g;
        g.clock.clock.setNow(editAt);
        g.a.store.saveProgress(QStringLiteral("movie:1"), 60000, 3600000);
        g.a.store.syncAcknowledge(g.a.outgoing());
        // The deletion lies between the two remote edits that follow. In the first row it is at
        // 2001, with edits at 2000 and 2002.
        g.clock.clock.setNow(deleteAt + 1);
        g.a.store.forgetItem(QStringLiteral("movie:1"));
        // A deletion waits in the queue as an entry with a null value. Without that entry the
        // other devices would not hear of it.
        QVERIFY(g.a.queued("prog:movie:1")["v"].is_null());
        g.a.store.applyRemote(items({item("prog:movie:1", J(R"({"p":5,"d":3600000})"), deleteAt)}));
        QVERIFY(!g.a.store.progress(QStringLiteral("movie:1")));  // the later deletion wins
        // This edit is one millisecond newer than our deletion, so the item comes back with the
        // remote position although the deletion is still queued.
        g.a.store.applyRemote(items({item("prog:movie:1", J(R"({"p":5,"d":3600000})"), deleteAt + 2)}));
        QCOMPARE(g.a.store.progress(QStringLiteral("movie:1"))->position, 5);
    }

    void progressAndWatchedMarksTravel() {
        Fixture f;
        f.clock.clock.setNow(5000);
        f.a.store.saveProgress(QStringLiteral("movie:1"), 120000, 3600000);
        f.a.store.markWatched(QStringLiteral("movie:2"), 3600000);
        // At 3500000 of 3600000 the episode is about 97 percent through and counts as watched,
        // while movie:1 at about 3 percent does not.
        f.a.store.saveEpisodeProgress(QStringLiteral("series:9"), QStringLiteral("91"), 3500000, 3600000);
        const int history = f.b.store.historyRevision();
        QVERIFY(f.b.store.applyRemote(f.a.outgoing()));
        // The whole batch raises the revision by one, not by one for each record in it.
        QCOMPARE(f.b.store.historyRevision(), history + 1);
        QCOMPARE(f.b.store.progress(QStringLiteral("movie:1"))->position, 120000);
        QVERIFY(!f.b.store.isWatched(QStringLiteral("movie:1")));
        QVERIFY(f.b.store.isWatched(QStringLiteral("movie:2")));
        QVERIFY(f.b.store.isWatched(QStringLiteral("ep:91")));
        QCOMPARE(f.b.store.watchedEpisodeCount(QStringLiteral("series:9")), 1);  // the series cache was dropped
        QCOMPARE(members(f.b.at("prog", "movie:2")), members(f.a.at("prog", "movie:2")));
        // Nothing of it is queued on B: it came from the server.
        QVERIFY(f.b.outgoing().empty());
    }

    // ---- clearings

    void clearFloor_data() {
        QTest::addColumn<QByteArray>("clearT");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("stamp");
        QTest::addColumn<bool>("applied");
        QTest::newRow("progress below the floor") << QByteArray(R"({"all":500})") << QStringLiteral("prog:movie:1") << qint64(499) << false;
        // The floor itself is still let in: with a clear time of 500, stamp 499 is refused and
        // stamp 500 applied.
        QTest::newRow("progress at the floor") << QByteArray(R"({"all":500})") << QStringLiteral("prog:movie:1") << qint64(500) << true;
        QTest::newRow("pointer below the floor") << QByteArray(R"({"all":500})") << QStringLiteral("ptr:3") << qint64(499) << false;
        // Here 600 is above the general clear time of 500 but below the history's own 700, and the
        // higher of the two counts.
        QTest::newRow("history below the history floor") << QByteArray(R"({"all":500,"rec":700})") << QStringLiteral("rec:movie:1") << qint64(600) << false;
        // A clearing of the history alone has no say over progress, so the same stamp of 600
        // passes.
        QTest::newRow("history floor leaves progress") << QByteArray(R"({"rec":700})") << QStringLiteral("prog:movie:1") << qint64(600) << true;
    }
    void clearFloor() {
        QFETCH(QByteArray, clearT);
        QFETCH(QString, key);
        QFETCH(qint64, stamp);
        QFETCH(bool, applied);
        Fixture f;
        QFile file(f.a.store.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The clear times go straight into the file, so the store knows them without having a
        // clearing of its own in the queue.
        file.write(R"({"clearT":)" + clearT + "}");
        file.close();
        QVERIFY(test::await(f.a.store.load()));
        const std::string k = key.toStdString();
        // Each family gets a value that is valid for it, so a refusal can only come from the clear
        // time.
        Json v = k.rfind("ptr:", 0) == 0 ? J(R"({"e":"31","s":1,"n":2})")
               : k.rfind("rec:", 0) == 0 ? J(R"({})")
                                         : J(R"({"p":1,"d":2})");
        QCOMPARE(f.a.store.applyRemote(items({item(k, v, stamp)})), applied);
    }

    void remoteClearAllDropsWhatIsOlder() {
        Fixture f;
        // Each round leaves a progress record, a series pointer and a history entry under one
        // stamp, first 900 and then 1000, and all of them stay queued.
        for (const qint64 t : {900, 1000}) {
            f.clock.clock.setNow(t);
            const QString n = QString::number(t);
            f.a.store.saveProgress(QStringLiteral("movie:") + n, 60000, 3600000);
            f.a.store.setSeriesPointer(t, QStringLiteral("e") + n, 1, 1);
            f.a.store.addRecent(RecentEntry{QStringLiteral("movie:") + n, 0, {}, {}});
        }
        // The time in "at" sets the limit, not the item's own stamp: with 1200 both rounds would
        // be dropped. What is stamped exactly 1000 survives.
        QVERIFY(f.a.store.applyRemote(items({item("clear:all", J(R"({"at":1000})"), 1200)})));
        QCOMPARE(f.a.at("clearT", "all").get<qint64>(), 1000);
        QVERIFY(!f.a.store.progress(QStringLiteral("movie:900")));
        QVERIFY(f.a.store.progress(QStringLiteral("movie:1000")));
        QVERIFY(!f.a.store.seriesPointer(900));
        QVERIFY(f.a.store.seriesPointer(1000));
        QCOMPARE(keysOf(f.a.store.recent()), QStringList{QStringLiteral("movie:1000")});
        // Dropped records leave the queue too; otherwise this device would send the cleared items
        // out again.
        for (const char *k : {"prog:movie:900", "ptr:900", "rec:movie:900"})
            QVERIFY2(f.a.queued(k).is_null(), k);
        for (const char *k : {"prog:movie:1000", "ptr:1000", "rec:movie:1000"})
            QVERIFY2(f.a.queued(k).is_object(), k);
    }

    void remoteClearAgainstOursWaiting_data() {
        QTest::addColumn<qint64>("ours");
        QTest::addColumn<qint64>("theirs");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<qint64>("floor");
        // Both clearings count while ours is unsent, so the later time is kept: 850 over our 800.
        QTest::newRow("theirs later, ours waiting: the later time") << qint64(800) << qint64(900) << qint64(850) << qint64(850);
        // The remote item is newer by its stamp of 900, but its "at" of 700 is below our 800.
        // Lowering the limit would let in history that our clearing removed.
        QTest::newRow("theirs earlier at, ours waiting: ours stays") << qint64(800) << qint64(900) << qint64(700) << qint64(800);
    }
    void remoteClearAgainstOursWaiting() {
        QFETCH(qint64, ours);
        QFETCH(qint64, theirs);
        QFETCH(qint64, at);
        QFETCH(qint64, floor);
        Fixture f;
        f.clock.clock.setNow(ours);
        // This sets the history's clear time to the clock's value and queues it as "clear:rec".
        f.a.store.clearRecent();
        Json v = Json::object();
        v["at"] = at;
        f.a.store.applyRemote(items({item("clear:rec", v, theirs)}));
        QCOMPARE(f.a.at("clearT", "rec").get<qint64>(), floor);
    }

    void remoteClearWithoutOursTakesItsTimeEvenWhenLower() {
        Fixture f;
        f.clock.clock.setNow(800);
        f.a.store.clearRecent();
        // Once acknowledged, our clearing no longer waits, and that is what lets the next item
        // lower the time.
        f.a.store.syncAcknowledge(f.a.outgoing());
        // With a null value the stamp itself is the clear time. Nothing of ours is waiting, so 600
        // replaces 800 instead of losing to it.
        f.a.store.applyRemote(items({item("clear:rec", nullptr, 600)}));
        QCOMPARE(f.a.at("clearT", "rec").get<qint64>(), 600);
    }

    // ---- lists

    void newerListReplacesOurs_data() {
        QTest::addColumn<qint64>("stamp");
        QTest::addColumn<QStringList>("fav");
        QTest::newRow("older list ignored") << qint64(999) << QStringList{QStringLiteral("movie:1")};
        QTest::newRow("newer list replaces") << qint64(1001) << QStringList{QStringLiteral("movie:3"), QStringLiteral("movie:2")};
    }
    void newerListReplacesOurs() {
        QFETCH(qint64, stamp);
        QFETCH(QStringList, fav);
        Fixture f;
        f.clock.clock.setNow(1000);
        f.a.store.toggleFavorite(QStringLiteral("movie:1"));
        // The queue is emptied, so the outcome rests on the list's stored stamp of 1000: 999 loses
        // to it and 1001 wins.
        f.a.store.syncAcknowledge(f.a.outgoing());
        // The newer list is taken whole and in its own order. movie:1 is not carried over, unlike
        // in a first merge.
        f.a.store.applyRemote(items({item("list:fav", J(R"(["movie:3","movie:2"])"), stamp)}));
        QCOMPARE(f.a.store.favorites(), fav);
    }

    void foldersAndTheirOrderTravel() {
        Fixture f;
        f.clock.clock.setNow(1000);
        const QString kids = f.a.store.createFolder(QStringLiteral("Kids"));
        const QString docs = f.a.store.createFolder(QStringLiteral("Docs"));
        f.a.store.addToFolder(kids, {QStringLiteral("movie:1"), QStringLiteral("movie:2"), QStringLiteral("movie:3")});
        // Moving the item at 0 to position 2 turns movies 1, 2, 3 into 2, 3, 1.
        f.a.store.reorderInFolder(kids, 0, 2);
        // Docs was created second; moving it from 1 to 0 puts it before Kids.
        f.a.store.reorderFolders(1, 0);
        QVERIFY(f.b.store.applyRemote(f.a.outgoing()));
        // Ids, names, contents and order all have to match. The ids matter most, as B uses the id
        // made on A to rename the folder below.
        QCOMPARE(f.b.store.folders(), f.a.store.folders());
        QCOMPARE(f.b.store.folders().at(0).id, docs);
        QCOMPARE(f.b.store.folderItems(kids), (QStringList{QStringLiteral("movie:2"), QStringLiteral("movie:3"), QStringLiteral("movie:1")}));
        // A rename made later on B wins back on A.
        f.clock.clock.setNow(2000);
        // Folders travel as one list, so this rename sends the complete list again, stamped 2000
        // and so newer than A's.
        f.b.store.renameFolder(kids, QStringLiteral("Children"));
        f.a.store.syncAcknowledge(f.a.outgoing());
        QVERIFY(f.a.store.applyRemote(f.b.outgoing()));
        QCOMPARE(f.a.store.folders().at(1).name, QStringLiteral("Children"));
    }

    void firstMergeOfFavourites_data() {
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("merged");
        QTest::addColumn<bool>("queued");
        // The remote a and b keep their order and the local c goes behind them; b, known to both,
        // appears once. As the account lacks c, the result is queued.
        QTest::newRow("local additions go after the remote keys")
            << QStringList{QStringLiteral("movie:b"), QStringLiteral("movie:c")}
            << QStringList{QStringLiteral("movie:a"), QStringLiteral("movie:b"), QStringLiteral("movie:c")} << true;
        // The remote list already holds everything local, so there is nothing to send back.
        QTest::newRow("nothing new: the remote list as it is")
            << QStringList{QStringLiteral("movie:a")} << QStringList{QStringLiteral("movie:a"), QStringLiteral("movie:b")} << false;
    }
    void firstMergeOfFavourites() {
        QFETCH(QStringList, local);
        QFETCH(QStringList, merged);
        QFETCH(bool, queued);
        Fixture f;
        f.clock.clock.setNow(1000);
        // A new favourite goes to the front, so adding them from last to first gives the order of
        // the row; the comparison below confirms it.
        for (auto it = local.rbegin(); it != local.rend(); ++it)
            f.a.store.toggleFavorite(*it);
        QCOMPARE(f.a.store.favorites(), local);
        // This marks the lists for a first merge. Without it the remote list, newer at 5000
        // against 1000, would simply replace ours and c would be lost.
        f.a.store.syncQueueAll();
        QVERIFY(f.a.store.applyRemote(items({item("list:fav", J(R"(["movie:a","movie:b"])"), 5000)})));
        QCOMPARE(f.a.store.favorites(), merged);
        QCOMPARE(f.a.queued("list:fav").is_object(), queued);
        if (queued) {
            QCOMPARE(f.a.queued("list:fav")["t"].get<qint64>(), 5001);  // above the remote stamp
            // The stored list carries the same stamp as its queue entry, so an older list that
            // arrives later is compared with the merged one.
            QCOMPARE(f.a.at("listT", "fav").get<qint64>(), 5001);
        }
        QCOMPARE(f.a.store.syncSettleLists(), queued);
    }

    void firstMergeOfFoldersMatchesByIdOrName() {
        Fixture f;
        f.clock.clock.setNow(1000);
        const QString mine = f.a.store.createFolder(QStringLiteral("kids"));
        f.a.store.addToFolder(mine, {QStringLiteral("movie:y")});
        // The account has the same folder under another id and its name in capitals.
        f.a.store.syncQueueAll();
        // Matching by name ignores case: our "kids" has an id of its own and still joins the
        // remote "KIDS".
        const Json remote = J(R"([{"id":"f1","n":"KIDS","i":["movie:x"]},{"id":"f2","n":"Docs","i":[]}])");
        QVERIFY(f.a.store.applyRemote(items({item("list:folders", remote, 500)})));
        const QList<MyFolder> merged = f.a.store.folders();
        QCOMPARE(merged.size(), 2);
        // The merged folder goes by the remote id, so the id held in mine no longer leads to a
        // folder here.
        QCOMPARE(merged[0].id, QStringLiteral("f1"));
        QCOMPARE(merged[0].name, QStringLiteral("KIDS"));
        // As with favourites, the remote items come first and the local additions follow.
        QCOMPARE(merged[0].items, (QStringList{QStringLiteral("movie:x"), QStringLiteral("movie:y")}));
        QCOMPARE(merged[1].id, QStringLiteral("f2"));
        // One above the remote stamp would be 501, but the clock is already at 1000, so that is
        // used. In the favourites test the remote 5000 was ahead of the clock and gave 5001.
        QCOMPARE(f.a.queued("list:folders")["t"].get<qint64>(), 1000);  // now was above the remote stamp
    }

    // ---- other kinds

    void followsAndVariantChoices() {
        Fixture f;
        f.clock.clock.setNow(1000);
        const int follows = f.a.store.followsRevision();
        QVERIFY(f.a.store.applyRemote(items({item("fol:42", J(R"({"c":10,"m":1700000000})"), 900)})));
        QCOMPARE(f.a.store.followsRevision(), follows + 1);
        // The title does not travel with a follow, so n is stored empty; c and m come from the
        // value and t from the item's stamp.
        QCOMPARE(f.a.at("followSeries", "42"), J(R"({"n":"","c":10,"m":1700000000,"t":900})"));
        f.a.store.setPreferredQuality(QStringLiteral("live:news"), QStringLiteral("FHD"));
        f.a.store.syncAcknowledge(f.a.outgoing());
        // An object without a label means that no choice is made any more, so the stored "FHD" is
        // removed.
        QVERIFY(f.a.store.applyRemote(items({item("q:live:news", J(R"({})"), 1001)})));
        QVERIFY(!f.a.store.preferredQuality(QStringLiteral("live:news")));
        QVERIFY(f.a.store.applyRemote(items({item("q:live:news", J(R"({"l":"SD"})"), 1002)})));
        QCOMPARE(f.a.store.preferredQuality(QStringLiteral("live:news")), QStringLiteral("SD"));
        // Follows are ended by a null value, and at 1003 it is newer than the follow stamped 900.
        QVERIFY(f.a.store.applyRemote(items({item("fol:42", nullptr, 1003)})));
        QVERIFY(!f.a.store.isFollowingSeries(42));
    }

    void mergedHistoryIsNewestFirstAndCut() {
        Fixture f;
        Json batch = Json::array();
        // 7919 shares no factor with 200, so the products hit each remainder once: the stamps run
        // from 1000 to 1199 without ties, but out of order. For i = 1 the stamp is 1119, for i = 2
        // it is 1038.
        for (int i = 0; i < 200; ++i)
            batch.push_back(item("rec:movie:" + std::to_string(i), J(R"({})"), 1000 + (i * 7919) % 200));
        QVERIFY(f.a.store.applyRemote(batch));
        const QList<RecentEntry> recent = f.a.store.recent();
        // The 200 entries are more than the store keeps, and the cut must come after sorting, or
        // new entries could be lost while old ones stay.
        QCOMPARE(recent.size(), UserStore::kMaxRecent);
        for (int i = 1; i < recent.size(); ++i)
            QVERIFY(recent[i - 1].time >= recent[i].time);
        QCOMPARE(recent.first().time, 1199);
    }

    // ---- account changes and resets

    void serverResetQueuesEverythingAndTheClearTimes() {
        Fixture f;
        f.clock.clock.setNow(700);
        f.a.store.clearRecent();
        f.clock.clock.setNow(900);
        f.a.store.saveProgress(QStringLiteral("movie:1"), 60000, 3600000);
        f.a.store.followSeries(5, QStringLiteral("Show"), 3, 11);
        f.a.store.syncAcknowledge(f.a.outgoing());
        QVERIFY(f.a.outgoing().empty());
        // With true the call answers a server that lost its data: everything is queued again
        // although all of it had been acknowledged.
        f.a.store.syncQueueAll(true);
        // The clear time goes out with its old stamp of 700 although the clock is at 900. With a
        // null value, the receiver takes the stamp as the time.
        QCOMPARE(f.a.queued("clear:rec"), J(R"({"v":null,"t":700})"));
        QCOMPARE(f.a.queued("prog:movie:1")["t"].get<qint64>(), 900);
        // The queued follow holds just the two numbers; the title "Show" stays on this device.
        QCOMPARE(f.a.queued("fol:5"), J(R"({"v":{"c":3,"m":11},"t":900})"));
        QVERIFY(!f.a.d().contains("listMerge"));  // a reset is no new account
    }

    void anotherAccountDropsDeliveredClearTimes() {
        Fixture f;
        f.clock.clock.setNow(700);
        f.a.store.clearRecent();
        f.a.store.clearAllHistory();
        // Of the two clearings only the history's is delivered; this difference decides which one
        // survives the change of account.
        f.a.store.syncAcknowledge(items({item("clear:rec", nullptr, 700)}));  // "all" still waits
        UserStore::SyncState s;
        s.account = QStringLiteral("acc1");
        s.epoch = QStringLiteral("e1");
        s.cursor = 7;
        f.a.store.setSyncState(s);
        QCOMPARE(f.a.store.syncEpoch(), QStringLiteral("e1"));
        UserStore::SyncState other;
        // The epoch and the cursor are left unset on purpose: the checks below show that the epoch
        // goes with the old account while the cursor stays.
        other.account = QStringLiteral("acc2");
        f.a.store.setSyncState(other);
        QVERIFY(!f.a.store.syncEpoch());
        QCOMPARE(f.a.store.syncCursor(), 7);  // only a given cursor moves it
        // The delivered time belonged to the old account and is dropped. The one for "all" is
        // still waiting to be sent and stays at 700.
        QVERIFY(f.a.at("clearT", "rec").is_null());
        QCOMPARE(f.a.at("clearT", "all").get<qint64>(), 700);
    }

    // ---- clock offsets

    void clockOffsetStampsAndIsStored() {
        Fixture f;
        f.clock.clock.setNow(10000);
        serverClockOffset = 5000;
        serverClockMeasured = true;
        f.a.store.saveProgress(QStringLiteral("movie:1"), 60000, 3600000);
        // Stamps are in server time, here the device's 10000 plus the offset of 5000.
        QCOMPARE(f.a.queued("prog:movie:1")["t"].get<qint64>(), 15000);
        UserStore::SyncState done;
        done.syncedAt = Clock::nowMs();
        f.a.store.setSyncState(done);
        // The measured offset is saved along with the sync state, so a later start can stamp
        // correctly before it has measured again.
        QCOMPARE(f.a.d()["clockOff"].get<qint64>(), 5000);
        QCOMPARE(f.a.d()["syncAt"].get<qint64>(), 10000);  // the device clock
        QCOMPARE(f.a.store.syncedAt()->toMSecsSinceEpoch(), 10000);

        // A device whose clock runs 4 s behind but knows the offset beats an earlier change.
        serverClockOffset = 0;
        serverClockMeasured = false;
        // The second store below opens the same file, so the saved offset has to be on disk first.
        QVERIFY(test::await(f.a.store.flush()));
        UserStore late(f.a.store.path());
        QVERIFY(test::await(late.load()));
        QCOMPARE(serverClockOffset, 5000);  // taken from the file while nothing was measured
        f.clock.clock.setNow(6000);
        late.saveProgress(QStringLiteral("movie:2"), 90000, 3600000);
        // The slow clock's 6000 plus the stored 5000 gives 11000.
        QCOMPARE(late.data()["prog"]["movie:2"]["t"].get<qint64>(), 11000);
        serverClockOffset = 0;
        // B first takes a change stamped 10500. The late device's 11000 then beats it, while its
        // bare clock value of 6000 would have lost.
        QVERIFY(f.b.store.applyRemote(items({item("prog:movie:2", J(R"({"p":1,"d":3600000})"), 10500)})));
        QVERIFY(f.b.store.applyRemote(late.syncPending()));
        QCOMPARE(f.b.store.progress(QStringLiteral("movie:2"))->position, 90000);
    }

    // ---- what another device may not bring

    void hostileChangesLeaveTheFileAsItWas_data() {
        // Wherever a row's stamp is a number it is 9000, far above the local 1000, so a refusal is
        // due to the item's form and not to its age.
        QTest::addColumn<QByteArray>("batch");
        QTest::newRow("not objects") << QByteArray(R"([1,"x",null,[]])");
        QTest::newRow("unknown family") << QByteArray(R"([{"k":"cmd:rm","v":{},"t":9000}])");
        QTest::newRow("stamp of the wrong type") << QByteArray(R"([{"k":"prog:movie:1","v":{"p":1,"d":2},"t":"9000"}])");
        QTest::newRow("progress key without a family") << QByteArray(R"([{"k":"prog:../../x","v":{"p":1,"d":2},"t":9000}])");
        QTest::newRow("control characters in a key") << QByteArray(R"([{"k":"prog:movie:1\n","v":{"p":1,"d":2},"t":9000}])");
        QTest::newRow("progress without a duration") << QByteArray(R"([{"k":"prog:movie:1","v":{"p":1},"t":9000}])");
        QTest::newRow("negative position") << QByteArray(R"([{"k":"prog:movie:1","v":{"p":-5,"d":2},"t":9000}])");
        // The key, position and duration are fine here; the bad series key alone makes the whole
        // item fall.
        QTest::newRow("series key that is no series") << QByteArray(R"([{"k":"prog:ep:1","v":{"p":1,"d":2,"s":"../x"},"t":9000}])");
        QTest::newRow("pointer of a series id with letters") << QByteArray(R"([{"k":"ptr:3a","v":{"e":"1","s":1,"n":1},"t":9000}])");
        QTest::newRow("follow of a path") << QByteArray(R"([{"k":"fol:../5","v":{"c":1,"m":1},"t":9000}])");
        QTest::newRow("favourites that are not a list") << QByteArray(R"([{"k":"list:fav","v":{"a":1},"t":9000}])");
        // For progress or follows null means deletion, but a list is not erased that way.
        QTest::newRow("favourites erased by null") << QByteArray(R"([{"k":"list:fav","v":null,"t":9000}])");
        // One bad element refuses the list as a whole. Skipping just the 5 would replace our
        // favourites with a partial list.
        QTest::newRow("favourites with a number") << QByteArray(R"([{"k":"list:fav","v":["movie:1",5],"t":9000}])");
        QTest::newRow("folder with a path for an id") << QByteArray(R"([{"k":"list:folders","v":[{"id":"../../etc","n":"x","i":[]}],"t":9000}])");
        QTest::newRow("two folders with one id") << QByteArray(R"([{"k":"list:folders","v":[{"id":"f1","n":"a","i":[]},{"id":"f1","n":"b","i":[]}],"t":9000}])");
        QTest::newRow("folder item that is no key") << QByteArray(R"([{"k":"list:folders","v":[{"id":"f1","n":"a","i":["\u0001"]}],"t":9000}])");
        QTest::newRow("variant label of a number") << QByteArray(R"([{"k":"q:live:x","v":{"l":5},"t":9000}])");
        // A missing value would make the stamp the clear time, but a wrong "at" does not fall back
        // to it; otherwise 9000 would clear everything stored here.
        QTest::newRow("clear time of text") << QByteArray(R"([{"k":"clear:all","v":{"at":"0"},"t":9000}])");
    }
    void hostileChangesLeaveTheFileAsItWas() {
        QFETCH(QByteArray, batch);
        Fixture f;
        f.clock.clock.setNow(1000);
        // The local data covers the progress, favourites, folders, pointers and variant choices
        // that the rows aim at, so an item wrongly accepted would have something to change.
        f.a.store.saveProgress(QStringLiteral("movie:1"), 60000, 3600000);
        f.a.store.toggleFavorite(QStringLiteral("movie:1"));
        f.a.store.createFolder(QStringLiteral("Kids"));
        f.a.store.setSeriesPointer(3, QStringLiteral("31"), 1, 1);
        f.a.store.setPreferredQuality(QStringLiteral("live:x"), QStringLiteral("HD"));
        f.a.store.syncAcknowledge(f.a.outgoing());
        QVERIFY(test::await(f.a.store.flush()));
        const QByteArray before = readAll(f.a.store.path());
        const int lists = f.a.store.listsRevision();
        const int history = f.a.store.historyRevision();
        QVERIFY(!f.a.store.applyRemote(Json::parse(batch.toStdString())));
        // Flushing again makes the store write any change it took, so equal bytes mean that
        // nothing was merged and not that saving was still pending.
        QVERIFY(test::await(f.a.store.flush()));
        QCOMPARE(readAll(f.a.store.path()), before);
        // The revisions are checked as well, because one could rise without any difference in the
        // file.
        QCOMPARE(f.a.store.listsRevision(), lists);
        QCOMPARE(f.a.store.historyRevision(), history);
    }

    void fieldsNoStoreReadsAreNotTaken() {
        Fixture f;
        f.a.store.applyRemote(items({item("prog:movie:1", J(R"({"p":1,"d":2,"junk":"x","w":5})"), 10)}));
        // Of the extra members w is kept and junk is dropped, so another device cannot fill the
        // file with data of its own. The stamp is added from the item.
        QCOMPARE(f.a.at("prog", "movie:1"), J(R"({"p":1,"d":2,"w":5,"t":10})"));
    }
};

// Each test file has its own main and is a program of its own, so the global clock offset is not
// shared between the two.
QTEST_GUILESS_MAIN(TestUserStoreSync)
#include "tst_user_store_sync.moc"
