// The download record and "offline.json": the exact bytes written, what reads and what drops a
// record, the top-level keys, the derived names, and paths that never leave their folder.
#include "features/download_service.h"
#include "features/offline_item.h"

#include "support/fake_download_facility.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// Checks OfflineItem on its own for its JSON form, names, expiry and path, and DownloadService
// through a real offline.json in a temporary folder. The data-driven cases compare exact text, so
// key order and number format count as much as the values. The service cases start in serviceOver,
// which has to write the file before init reads it; theQueueFile then forces a save and reads the
// result back from disk. The minimal record from base is what the reading cases patch. Items,
// folders and services are built anew in each test, so no state passes between them.
Json base() {
    return Json::parse(R"({"id":"off1","profile":"pa","key":"movie:5","item":"movie:5","title":"Film","file":"off1.mp4"})");
}

// A file that cannot be opened gives an empty array. That is not valid JSON, so a queue file that
// was never written cannot pass for an empty queue when the result is parsed.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Qt Test runs the private slots as tests and calls a slot once per row of the slot with the same
// name plus _data. serviceOver stands outside the slots section so that it is not run as a test.
class TestOfflineItem : public QObject {
    Q_OBJECT

    // A service over `file` as "offline.json", its queue file written at once.
    std::unique_ptr<DownloadService> serviceOver(const QTemporaryDir &dir, const QByteArray &file) {
        // A null array means no queue file at all. An empty array that is not null would still
        // create a file of zero length.
        if (!file.isNull()) {
            // The QFile closes at the end of this block, which puts its bytes on disk before init
            // reads them.
            QFile f(dir.filePath(QStringLiteral("offline.json")));
            f.open(QIODevice::WriteOnly);
            f.write(file);
        }
        auto d = std::make_unique<DownloadService>();
        // The facility is set before init, so whatever init asks of it already goes to the fake.
        d->setFacility(std::make_unique<test::FakeDownloadFacility>());
        test::await(d->init(dir.path()));
        return d;
    }

private Q_SLOTS:
    // The comparison is byte for byte and pins details a JSON reader would forgive: p is written
    // 0.0 and not 0, and unset sub, img, ep and done stay as null, while dst and the keys after it
    // are left out when unset.
    void aRecordIsWrittenWithItsKeysInOrder_data() {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("a movie, nothing optional")
            << false
            << QByteArray(R"({"id":"off1","profile":"pa","key":"movie:5","item":"movie:5","title":"Film","sub":null,)"
                          R"("img":null,"file":"off1.mp4","ext":"mp4","ord":3,"ep":null,"st":"queued","p":0.0,"b":0,)"
                          R"("done":null})");
        QTest::newRow("an episode, every key")
            << true
            << QByteArray(R"({"id":"off1","profile":"pa","key":"ep:9","item":"series:2","title":"Show","sub":"S1 E2",)"
                          R"("img":"http://x/i.jpg","file":"off1.mkv","ext":"mkv","ord":-2,)"
                          R"("ep":{"id":"9","season":1,"number":2,"title":"T","ext":"mkv"},"st":"uploading","p":1.0,)"
                          R"("b":1234,"done":1700000000000,"dst":"nas","dstF":"Films","dstN":"NAS","src":"http://s/x",)"
                          R"("up":0.5,"kd":30,"rt":"/media/d","rtD":"usb:1","rtN":"Disk","ad":true})");
    }
    // The movie row sets few fields, so it also pins the defaults of a new item: extension mp4,
    // status queued, progress 0.
    void aRecordIsWrittenWithItsKeysInOrder() {
        QFETCH(bool, full);
        QFETCH(QByteArray, json);
        OfflineItem i;
        i.id = "off1";
        i.profileId = "pa";
        i.key = "movie:5";
        i.itemKey = "movie:5";
        i.title = "Film";
        i.file = "off1.mp4";
        i.order = 3;
        if (full) {
            i.key = "ep:9";
            i.itemKey = "series:2";
            i.title = "Show";
            i.subLine = "S1 E2";
            i.picture = "http://x/i.jpg";
            i.file = "off1.mkv";
            i.containerExtension = "mkv";
            i.order = -2;
            // episodeJson keeps the id as text and the season and number as integers, as
            // "id":"9","season":1 in the row shows.
            i.episode = OfflineItem::episodeJson("9", 1, 2, "T", "mkv");
            i.status = OfflineStatus::uploading;
            // The integer 1 goes into a floating-point field and has to come out as 1.0.
            i.progress = 1;
            i.bytes = 1234;
            // This value is far beyond 32 bits, so done has to stay a 64-bit integer on the way
            // out and back.
            i.finishedAtMs = 1700000000000;
            i.destId = "nas";
            i.destFolder = "Films";
            i.destName = "NAS";
            i.src = "http://s/x";
            i.uploadProgress = 0.5;
            i.keepDays = 30;
            i.root = "/media/d";
            i.rootDisk = "usb:1";
            i.rootName = "Disk";
            i.adult = true;
        }
        // dump prints the keys in the order the object holds them, so a Json type that sorts its
        // keys would fail here.
        QCOMPARE(QByteArray::fromStdString(i.toJson().dump()), json);
        // And it reads back to the same bytes.
        const std::optional<OfflineItem> back = OfflineItem::fromJson(Json::parse(json.toStdString()));
        // QVERIFY returns from the test on failure, so an empty optional is never dereferenced on
        // the next line.
        QVERIFY(back);
        QCOMPARE(QByteArray::fromStdString(back->toJson().dump()), json);
    }

    // Bad values are handled in three ways here: fractions are cut off, a missing or unknown st
    // and a missing or null ext fall back to a default, and a wrong type in ord, ext, ep or b
    // drops the whole record. ad is the exception, as text there reads as false and keeps the
    // record.
    void whatARecordReadsAs_data() {
        QTest::addColumn<QByteArray>("patch");  // merged into a minimal record
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("check");     // "field=value" of the record read
        QTest::newRow("ord 2.7 reads 2") << QByteArray(R"({"ord":2.7})") << true << "ord=2";
        // Truncation goes toward zero: rounding down would give -3.
        QTest::newRow("ord -2.7 reads -2") << QByteArray(R"({"ord":-2.7})") << true << "ord=-2";
        QTest::newRow("ord as text drops it") << QByteArray(R"({"ord":"2"})") << false << "";
        QTest::newRow("ad as text keeps it, not adult") << QByteArray(R"({"ad":"yes"})") << true << "ad=false";
        QTest::newRow("ad true") << QByteArray(R"({"ad":true})") << true << "ad=true";
        // The fallback for reading is failed, not the queued of a newly built item.
        QTest::newRow("no st reads failed") << QByteArray("{}") << true << "st=failed";
        QTest::newRow("unknown st reads failed") << QByteArray(R"({"st":"downloading"})") << true << "st=failed";
        QTest::newRow("st paused") << QByteArray(R"({"st":"paused"})") << true << "st=paused";
        QTest::newRow("no ext reads mp4") << QByteArray("{}") << true << "ext=mp4";
        QTest::newRow("ext null reads mp4") << QByteArray(R"({"ext":null})") << true << "ext=mp4";
        QTest::newRow("ext as a number drops it") << QByteArray(R"({"ext":4})") << false << "";
        // base has a title. The merge deletes it and the loop in the test puts it back as null, so
        // what fromJson sees is a null title.
        QTest::newRow("title missing drops it") << QByteArray(R"({"title":null})") << false << "";
        QTest::newRow("ep as a list drops it") << QByteArray(R"({"ep":[1]})") << false << "";
        QTest::newRow("done 1.9e12 reads whole") << QByteArray(R"({"done":1900000000000.7})") << true << "done=1900000000000";
        QTest::newRow("b as text drops it") << QByteArray(R"({"b":"10"})") << false << "";
    }
    void whatARecordReadsAs() {
        QFETCH(QByteArray, patch);
        QFETCH(bool, reads);
        QFETCH(QString, check);
        Json v = base();
        const Json changes = Json::parse(patch.toStdString());
        // For {"ext":null} the merge changes nothing, since base has no ext; the loop below is
        // what lets fromJson see the null.
        v.merge_patch(changes);
        // merge_patch removes keys patched to null; put an explicit null back. (The parsed patch is
        // held: a range over a temporary's items() would outlive it.)
        for (const auto &[k, value] : changes.items())
            if (value.is_null())
                v[k] = nullptr;
        const std::optional<OfflineItem> i = OfflineItem::fromJson(v);
        QCOMPARE(bool(i), reads);
        if (!reads)
            return;
        // The text splits at the first equals sign: "ord=-2" gives the field "ord" and the wanted
        // value "-2".
        const QString field = check.section('=', 0, 0), want = check.section('=', 1);
        // A field name without a branch here would compare nothing, so a row that checks a new
        // field needs its own branch. An unset done shows as -1.
        if (field == "ord")
            QCOMPARE(QString::number(i->order), want);
        else if (field == "ad")
            QCOMPARE(i->adult ? QString("true") : QString("false"), want);
        else if (field == "st")
            QCOMPARE(offlineStatusName(i->status), want);
        else if (field == "ext")
            QCOMPARE(i->containerExtension, want);
        else if (field == "done")
            QCOMPARE(QString::number(i->finishedAtMs.value_or(-1)), want);
    }

    void theDerivedNames_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("episode");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("remote");
        // Season 1 and number 2 give S1E2 without padding, and the episode's own title T does not
        // enter the name.
        QTest::newRow("an episode") << "Show" << true << "mkv" << "Show S1E2.mkv";
        // Cleaning leaves nothing of this title, so the name falls back to video.
        QTest::newRow("only forbidden characters") << "?/" << false << "mp4" << "video.mp4";
        // The colon and tab after A fold to one space, as do the two blanks and the star after B;
        // the blanks at the start and the blank and control character at the end are trimmed away.
        QTest::newRow("blanks and controls fold") << "  A:\tB  *C \x01" << false << "mp4" << "A B C.mp4";
        // An unusable extension is replaced by mp4 as a whole, not cleaned like the title. The
        // nine letters of the next row are treated the same way.
        QTest::newRow("a provider extension that is a path") << "Film" << false << "/../x" << "Film.mp4";
        QTest::newRow("an extension too long") << "Film" << false << "abcdefghi" << "Film.mp4";
    }
    void theDerivedNames() {
        QFETCH(QString, title);
        QFETCH(bool, episode);
        QFETCH(QString, ext);
        QFETCH(QString, remote);
        OfflineItem i;
        i.title = title;
        i.itemKey = "movie:77";
        i.containerExtension = ext;
        if (episode)
            i.episode = OfflineItem::episodeJson("9", 1, 2, "T", ext);
        QCOMPARE(i.remoteFileName(), remote);
        // itemKey is movie:77 in all rows, so the "9" shows that the episode's id goes first;
        // without an episode the id is the part of itemKey after the colon.
        QCOMPARE(i.sourceId(), episode ? QString("9") : QString("77"));
    }

    // The longer of the setting passed in and the item's own keepDays counts: with keepDays 30, a
    // setting of 7 still gives 30 days and one of 60 gives 60.
    void expiry() {
        OfflineItem i;
        // Without a finish time there is nothing to count from, so there is no expiry.
        QVERIFY(!i.expiresAtMs(7));
        i.finishedAtMs = 1000;
        QCOMPARE(i.expiresAtMs(7), std::optional<qint64>(1000 + 7LL * 86400000));
        i.keepDays = 30;
        // The LL in these sums is needed: 30 * 86400000 is 2592000000, above the int limit of
        // 2147483647.
        QCOMPARE(i.expiresAtMs(7), std::optional<qint64>(1000 + 30LL * 86400000));
        QCOMPARE(i.expiresAtMs(60), std::optional<qint64>(1000 + 60LL * 86400000));
        // The limit itself still belongs to the item's life; it has expired one millisecond later.
        QVERIFY(!i.expired(7, 1000 + 30LL * 86400000));
        QVERIFY(i.expired(7, 1000 + 30LL * 86400000 + 1));
        i.destId = "nas";
        // A destination takes the expiry away, although the finish time and keepDays are still
        // set.
        QVERIFY(!i.expiresAtMs(7));
    }

    // A non-empty root takes the place of the folder passed to pathIn. Any slash or backslash in
    // the file name rejects it outright instead of being resolved, the backslash even on systems
    // where it is an ordinary character.
    void aPathNeverLeavesItsFolder_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");  // empty: none
        QTest::newRow("plain") << "off1.mp4" << "" << "/dl/off1.mp4";
        QTest::newRow("on a disk") << "off1.mp4" << "/media/d" << "/media/d/off1.mp4";
        QTest::newRow("up a level") << "../x" << "" << "";
        QTest::newRow("dot dot") << ".." << "" << "";
        QTest::newRow("a folder part") << "a/b.mp4" << "" << "";
        QTest::newRow("a backslash") << "a\\b.mp4" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
    }
    void aPathNeverLeavesItsFolder() {
        QFETCH(QString, file);
        QFETCH(QString, root);
        QFETCH(QString, path);
        OfflineItem i;
        i.file = file;
        i.root = root;
        QCOMPARE(i.pathIn("/dl").value_or(QString()), path);
    }

    // --- the queue file ---------------------------------------------------------------------

    void theQueueFile_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("days");
        QTest::addColumn<QByteArray>("written");  // the file after the next save, without "items"
        // The record's own id is off1, while the rows file it under x or a. The save has to file
        // it under off1, so the id inside the record decides and not the key around it.
        const QByteArray rec = R"({"id":"off1","profile":"pa","key":"k","item":"movie:1","title":"T","file":"off1.mp4","st":"done"})";
        // A list in place of the object loses its records, even a well-formed one, but paused
        // beside it is still read.
        QTest::newRow("items as a list") << QByteArray(R"({"paused":true,"items":[)" + rec + "]}") << 0 << 7
                                         << QByteArray(R"({"paused":true,"items":{}})");
        QTest::newRow("a version key disappears")
            << QByteArray(R"({"version":3,"items":{"x":)" + rec + "}}") << 1 << 7 << QByteArray(R"({"paused":false})");
        // An unusable retentionDays makes the service work with 7, yet the value from the file is
        // written back as it was. 0, 4000 and text all behave this way.
        QTest::newRow("retentionDays 0") << QByteArray(R"({"retentionDays":0})") << 0 << 7
                                         << QByteArray(R"({"paused":false,"retentionDays":0,"items":{}})");
        QTest::newRow("retentionDays 4000") << QByteArray(R"({"retentionDays":4000})") << 0 << 7
                                            << QByteArray(R"({"paused":false,"retentionDays":4000,"items":{}})");
        QTest::newRow("retentionDays as text") << QByteArray(R"({"retentionDays":"x"})") << 0 << 7
                                               << QByteArray(R"({"paused":false,"retentionDays":"x","items":{}})");
        // A save uses its own key order whatever the order in the file, and drops the key other,
        // which it does not know.
        QTest::newRow("retentionDays 30, the defaults kept in order")
            << QByteArray(R"({"items":{},"retentionDays":30,"defaultDestFolder":"F","defaultDest":"nas","other":1})") << 0 << 30
            << QByteArray(R"({"paused":false,"defaultDest":"nas","defaultDestFolder":"F","retentionDays":30,"items":{}})");
        QTest::newRow("paused only when exactly true") << QByteArray(R"({"paused":1})") << 0 << 7
                                                       << QByteArray(R"({"paused":false,"items":{}})");
        // Both entries carry the id off1, so they become one record and the second one's title
        // stays.
        QTest::newRow("two entries with one id: the later wins")
            << QByteArray(R"({"items":{"a":)" + rec + R"(,"b":{"id":"off1","profile":"pa","key":"k","item":"movie:1","title":"Later","file":"off1.mp4","st":"done"}}})")
            << 1 << 7 << QByteArray(R"({"paused":false})");
        // A file that does not parse gives an empty queue with default settings, and the next save
        // replaces it.
        QTest::newRow("not JSON") << QByteArray("{oops") << 0 << 7 << QByteArray(R"({"paused":false,"items":{}})");
    }
    void theQueueFile() {
        QFETCH(QByteArray, file);
        QFETCH(int, records);
        QFETCH(int, days);
        QFETCH(QByteArray, written);
        QTemporaryDir dir;
        auto d = serviceOver(dir, file);
        QCOMPARE(d->allItems().size(), records);
        QCOMPARE(d->retentionDays(), days);
        if (records == 1 && file.contains("Later"))
            QCOMPARE(d->allItems()[0].title, QString("Later"));
        // Setting paused to the value it already has leaves the state alone but still leads to a
        // write, which flush waits for.
        test::await(d->setQueuePaused(d->queuePaused()));  // a save
        QVERIFY(test::await(d->flush()));
        Json out = Json::parse(readAll(dir.filePath("offline.json")).toStdString());
        // Saved records also hold keys that rec lacks, such as ord and ext, so items is checked by
        // count and key and then taken out. With no records it stays, because the expected text
        // includes the empty object.
        if (records > 0) {
            QCOMPARE(int(out["items"].size()), records);
            QVERIFY(out["items"].contains("off1"));
            out.erase("items");
        }
        QCOMPARE(QByteArray::fromStdString(out.dump()), written);
    }

    void aProviderExtensionThatIsAPathLandsAsAnMp4InTheDownloadFolder() {
        QTemporaryDir dir;
        auto d = serviceOver(dir, QByteArray());
        OfflineItem i;
        i.profileId = "pa";
        i.key = "movie:1";
        i.itemKey = "movie:1";
        i.title = "Film";
        i.containerExtension = "/../../x";
        // enqueue builds the file name from the item's id and takes keepDays from the retention
        // setting, which is 7 here as there is no queue file.
        QVERIFY(d->enqueue(i));
        // value(0) gives a default item for an empty list, so a failed load shows up in the
        // comparisons and not as an index out of range.
        const OfflineItem got = d->allItems().value(0);
        QCOMPARE(got.file, got.id + ".mp4");
        QCOMPARE(d->pathOf(got), std::optional<QString>(DownloadService::dirIn(dir.path()) + "/" + got.id + ".mp4"));
        QCOMPARE(got.remoteFileName(), QString("Film.mp4"));
        QCOMPARE(got.keepDays, 7);
    }

    // A bad file name does not drop the record: it is still loaded and listed, but gives neither a
    // path nor a file.
    void aStoredFileThatWalksOutGivesNoPath() {
        QTemporaryDir dir;
        auto d = serviceOver(dir, R"({"items":{"a":{"id":"off1","profile":"pa","key":"k","item":"movie:1","title":"T","file":"../x","st":"done","p":1}}})");
        const OfflineItem got = d->allItems().value(0);
        QCOMPARE(got.id, QString("off1"));
        QVERIFY(!d->pathOf(got));
        QVERIFY(!d->fileOf(got));
        // Removing it deletes nothing outside the folder.
        QFile outside(dir.filePath("Library/Caches/x"));
        // The folder has to exist before the open below, which creates a file but no folders.
        QDir().mkpath(dir.filePath("Library/Caches"));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.close();
        // Removal has to succeed without a path too, or such a record could not be taken off the
        // queue.
        QVERIFY(test::await(d->remove("off1")));
        QVERIFY(QFile::exists(dir.filePath("Library/Caches/x")));
        QVERIFY(d->allItems().isEmpty());
    }
};

// This main creates a QCoreApplication, so the tests need no display but have an event loop for
// the awaited tasks. The class is declared in a .cpp file, which is why the moc output is included
// after it.
QTEST_GUILESS_MAIN(TestOfflineItem)
#include "tst_offline_item.moc"
