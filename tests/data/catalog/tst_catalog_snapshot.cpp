#include "data/catalog/catalog_builder.h"
#include "data/catalog/catalog_snapshot.h"
#include "data/catalog/list_cache.h"
#include "support/catalog_dump.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstring>
#include <functional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace vexo;

namespace {

const QString kProvider = vexo::test::sourceDir() + QStringLiteral("/tests/fixtures/catalog/provider");

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fixture provider, plus what a snapshot must carry exactly: a movie id listed twice, the
// later one adult (hidden, so the earlier one is in the list but not under its key), an icon
// outside ASCII, a language hint, and texts that are empty rather than missing.
void seedLists(const QString &dir) {
    for (const QString &name : QDir(kProvider).entryList(QDir::Files))
        QVERIFY(QFile::copy(kProvider + '/' + name, dir + '/' + name));
    QFile::setPermissions(dir + "/get_vod_streams.json", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray movies = readFile(dir + "/get_vod_streams.json").trimmed();
    movies.chop(1);
    movies += ",\n {\"name\":\"Yeni Film (2021) [Altyazılı]\",\"stream_id\":40,\"category_id\":\"10\","
              "\"stream_icon\":\"http://img/é/40.jpg\",\"container_extension\":\"\"},\n"
              " {\"name\":\"Double\",\"stream_id\":13,\"category_id\":\"11\"}]";
    writeFile(dir + "/get_vod_streams.json", movies);
}

QByteArray fullDump(const Catalog &c) {
    QByteArray out = test::catalogDumpText(c);
    out += "loaded\t" + QByteArray::number(c.loadedAt().toMSecsSinceEpoch()) + "\n";
    for (Section s : {Section::live, Section::movies, Section::series}) {
        QStringList ids = c.adultCategoryIds(s).values();
        ids.sort();
        out += "adult " + QByteArray::number(int(s)) + "\t" + ids.join(',').toUtf8() + "\n";
    }
    return out;
}

// The first start: built, then its snapshot written as the program does after handing it over.
CatalogFromDir firstStart(const QString &dir, bool merge, bool adult) {
    CatalogFromDir built = loadCatalogFromDir(dir, merge, adult);
    [&] {
        QVERIFY(!built.fromSnapshot);
        QVERIFY(saveCatalogSnapshot(dir, built));
        QVERIFY(QFile::exists(catalogSnapshotPath(dir)));
    }();
    return built;
}

// Rewrites a list file in place with the same size and modification time.
void rewriteKeepingSizeAndTime(const QString &path, const QByteArray &from, const QByteArray &to) {
    QCOMPARE(from.size(), to.size());
    const QDateTime modified = QFileInfo(path).lastModified();
    const QDateTime changed = QFileInfo(path).metadataChangeTime();
    // File times move by the kernel's tick (a few ms): a rewrite in the same tick as the list's
    // last write would leave even its change time as it was.
    QThread::msleep(20);
    QByteArray bytes = readFile(path);
    QVERIFY(bytes.contains(from));
    bytes.replace(from, to);
    writeFile(path, bytes);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
    f.close();
    QCOMPARE(QFileInfo(path).size(), qint64(bytes.size()));
    QCOMPARE(QFileInfo(path).lastModified(), modified);
    QVERIFY(QFileInfo(path).metadataChangeTime() != changed);
}

// Bytes the allocator has handed out and not got back.
qint64 heapInUse() {
#ifdef __GLIBC__
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
#else
    return -1;
#endif
}

// `movies` movies of long distinct names: a snapshot whose texts take many megabytes.
void seedManyMovies(const QString &dir, int movies) {
    writeFile(dir + "/get_live_streams.json", "[]");  // its time is the catalog's load time
    writeFile(dir + "/get_vod_categories.json", R"([{"category_id":"1","category_name":"Filmler"}])");
    QByteArray list = "[";
    for (int k = 0; k < movies; ++k) {
        const QByteArray n = QByteArray::number(k);
        list += QByteArray(k ? ",\n" : "") + "{\"name\":\"Film " + n + " " + QByteArray(120, char('a' + k % 26)) + " " + n +
                "\",\"stream_id\":" + QByteArray::number(k + 1) + ",\"category_id\":\"1\",\"container_extension\":\"mkv\"}";
    }
    writeFile(dir + "/get_vod_streams.json", list + "]");
}

}  // namespace

class TestCatalogSnapshot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theSnapshotGivesTheBuiltCatalog_data() {
        QTest::addColumn<bool>("merge");
        QTest::addColumn<bool>("adult");
        QTest::newRow("merged, adult hidden") << true << false;
        QTest::newRow("merged, adult shown") << true << true;
        QTest::newRow("not merged, adult hidden") << false << false;
    }
    void theSnapshotGivesTheBuiltCatalog() {
        QFETCH(bool, merge);
        QFETCH(bool, adult);
        QTemporaryDir dir;
        seedLists(dir.path());
        const CatalogFromDir built = firstStart(dir.path(), merge, adult);
        QVERIFY(!built.catalog->movies().empty());

        const CatalogFromDir again = loadCatalogFromDir(dir.path(), merge, adult);
        QVERIFY(again.fromSnapshot);
        QCOMPARE(fullDump(*again.catalog), fullDump(*built.catalog));
        // A start from the snapshot writes nothing.
        QVERIFY(!saveCatalogSnapshot(dir.path(), again));
        if (!adult) {
            // The earlier movie 13 stays listed while its key names nothing: the adult one won it.
            QVERIFY(!again.catalog->item("movie:13"));
            QVERIFY(again.catalog->hiddenKeys().contains("movie:13"));
        }
        const ItemPtr film = again.catalog->item("movie:40");
        QVERIFY(film);
        QCOMPARE(static_cast<const Movie &>(*film).icon.value(), QString::fromUtf8("http://img/é/40.jpg"));
    }

    // The texts of a read share one block: each must stay whole on its own, changed alone and
    // after the catalog is gone.
    void eachTextOfAReadIsItsOwn() {
        QTemporaryDir dir;
        seedLists(dir.path());
        const CatalogFromDir built = firstStart(dir.path(), true, false);
        CatalogFromDir again = loadCatalogFromDir(dir.path(), true, false);
        QVERIFY(again.fromSnapshot);
        QVERIFY(!again.catalog->channels().empty() && !again.catalog->movieCategories().isEmpty());

        const QString name = built.catalog->movies().front()->name;
        QString held = again.catalog->movies().front()->name;
        QString changed = held;
        QString odd = again.catalog->movies().back()->key;
        const QString oddWas = built.catalog->movies().back()->key;
        QString category = again.catalog->movieCategories().front().name;
        const QString categoryWas = built.catalog->movieCategories().front().name;
        // Ends where the next text of the block begins.
        for (const QString *t : {&held, &odd, &category})
            QCOMPARE(t->utf16()[t->size()], u'\0');
        changed += QStringLiteral("!");
        changed[0] = u'#';
        QCOMPARE(again.catalog->movies().front()->name, name);
        QCOMPARE(held, name);

        again.catalog.reset();
        QCOMPARE(held, name);
        QCOMPARE(odd, oddWas);
        QCOMPARE(category, categoryWas);
        // The last holder of the block changes it in place.
        odd += QStringLiteral("-more");
        odd.replace(0, 1, QStringLiteral("M"));
        QCOMPARE(odd, QStringLiteral("M") + oddWas.mid(1) + QStringLiteral("-more"));
        QCOMPARE(category, categoryWas);
        QCOMPARE(held, name);
        held.clear();
        category = QString();
        QCOMPARE(odd.size(), oddWas.size() + 5);
    }

    // A text kept after its catalog is gone (a title in a list, a key in the history) keeps a
    // small part of the read's texts at most, not all of them.
    void aTextKeptAfterItsCatalogKeepsLittleOfIt() {
        // None under a tool with a heap of its own (valgrind).
        if (heapInUse() <= 0)
            QSKIP("needs the C library's heap figures");
        QTemporaryDir dir;
        seedManyMovies(dir.path(), 20000);
        {
            // Read in several parts side by side, and whole. The first read's lasting
            // allocations (file and time helpers) are also out of the figures below.
            const QByteArray built = fullDump(*firstStart(dir.path(), true, false).catalog);
            const CatalogFromDir first = loadCatalogFromDir(dir.path(), true, false);
            QVERIFY(first.fromSnapshot);
            QCOMPARE(fullDump(*first.catalog), built);
        }

        const qint64 before = heapInUse();
        QString kept;
        qint64 whileRead = 0;
        {
            const CatalogFromDir again = loadCatalogFromDir(dir.path(), true, false);
            QVERIFY(again.fromSnapshot);
            QCOMPARE(again.catalog->movies().size(), size_t(20000));
            whileRead = heapInUse() - before;
            kept = again.catalog->movies()[10000]->name;
        }
        const qint64 keptBytes = heapInUse() - before;
        QCOMPARE(kept, QStringLiteral("Film 10000 ") + QString(120, QChar('a' + 10000 % 26)) + QStringLiteral(" 10000"));
        qInfo("catalog %lld bytes, one text kept %lld bytes", whileRead, keptBytes);
        // The catalog's texts alone are megabytes; what the one text keeps is a block of them.
        QVERIFY2(whileRead > 4 << 20, qPrintable(QString::number(whileRead)));
        QVERIFY2(keptBytes < 80 << 10, qPrintable(QStringLiteral("%1 bytes kept").arg(keptBytes)));
        kept.clear();
        QVERIFY2(heapInUse() - before < 8 << 10, qPrintable(QString::number(heapInUse() - before)));
    }

    // Damage all through a big snapshot, its items' ranges too, which are read side by side with
    // the key index following them: not used, and the read ends.
    void aBigSnapshotDamagedAllThroughIsBuiltAgain() {
        QTemporaryDir dir;
        seedManyMovies(dir.path(), 40000);
        const QByteArray built = fullDump(*firstStart(dir.path(), true, false).catalog);
        QByteArray b = readFile(catalogSnapshotPath(dir.path()));
        QVERIFY(b.size() > 1 << 20);
        for (qsizetype at = 4096; at + 4 <= b.size(); at += 64 << 10)
            std::memset(b.data() + at, 0xFF, 4);
        writeFile(catalogSnapshotPath(dir.path()), b);
        const CatalogFromDir got = loadCatalogFromDir(dir.path(), true, false);
        QVERIFY(!got.fromSnapshot);
        QCOMPARE(fullDump(*got.catalog), built);
    }

    void aSnapshotThatDoesNotFitIsBuiltAgain_data() {
        QTest::addColumn<std::function<void(const QString &)>>("spoil");
        QTest::addColumn<bool>("merge");
        QTest::addColumn<bool>("adult");
        const auto snapshot = [](const QString &dir) { return catalogSnapshotPath(dir); };
        QTest::newRow("missing") << std::function<void(const QString &)>([=](const QString &dir) {
            QVERIFY(QFile::remove(snapshot(dir)));
        }) << true << false;
        QTest::newRow("torn") << std::function<void(const QString &)>([=](const QString &dir) {
            QFile f(snapshot(dir));
            QVERIFY(f.resize(f.size() / 2));
        }) << true << false;
        QTest::newRow("one byte damaged") << std::function<void(const QString &)>([=](const QString &dir) {
            QByteArray b = readFile(snapshot(dir));
            b[b.size() - 20] = char(b[b.size() - 20] ^ 0x40);
            writeFile(snapshot(dir), b);
        }) << true << false;
        QTest::newRow("another version") << std::function<void(const QString &)>([=](const QString &dir) {
            QByteArray b = readFile(snapshot(dir));
            b[8] = char(b[8] ^ 1);  // the version tag follows the 8-byte mark
            writeFile(snapshot(dir), b);
        }) << true << false;
        QTest::newRow("not a snapshot") << std::function<void(const QString &)>([=](const QString &dir) {
            writeFile(snapshot(dir), QByteArray(4096, 'x'));
        }) << true << false;
        QTest::newRow("built merged, read unmerged") << std::function<void(const QString &)>([](const QString &) {})
                                                     << false << false;
        QTest::newRow("built hiding adult, read showing it")
            << std::function<void(const QString &)>([](const QString &) {}) << true << true;
        QTest::newRow("a list grew") << std::function<void(const QString &)>([](const QString &dir) {
            QByteArray b = readFile(dir + "/get_series.json").trimmed();
            b.chop(1);
            writeFile(dir + "/get_series.json", b + ",{\"name\":\"Yeni Dizi\",\"series_id\":32}]");
        }) << true << false;
        QTest::newRow("a list removed") << std::function<void(const QString &)>([](const QString &dir) {
            QVERIFY(QFile::remove(dir + "/get_series.json"));
        }) << true << false;
        QTest::newRow("a list changed behind its back, same size and time")
            << std::function<void(const QString &)>([](const QString &dir) {
                   rewriteKeepingSizeAndTime(dir + "/get_vod_streams.json", "\"Other\"", "\"Otter\"");
               })
            << true << false;
    }
    void aSnapshotThatDoesNotFitIsBuiltAgain() {
        QFETCH(std::function<void(const QString &)>, spoil);
        QFETCH(bool, merge);
        QFETCH(bool, adult);
        QTemporaryDir dir;
        seedLists(dir.path());
        firstStart(dir.path(), true, false);
        spoil(dir.path());
        if (QTest::currentTestFailed())
            return;

        const CatalogFromDir got = loadCatalogFromDir(dir.path(), merge, adult);
        QVERIFY(!got.fromSnapshot);
        QCOMPARE(fullDump(*got.catalog), fullDump(*buildCatalogFromDir(dir.path(), merge, adult)));
        // Written again for what is on disk now, and used at the next start.
        QVERIFY(saveCatalogSnapshot(dir.path(), got));
        const CatalogFromDir next = loadCatalogFromDir(dir.path(), merge, adult);
        QVERIFY(next.fromSnapshot);
        QCOMPARE(fullDump(*next.catalog), fullDump(*got.catalog));
    }

    void aListChangedBehindItsBackShowsItsNewContent() {
        QTemporaryDir dir;
        seedLists(dir.path());
        firstStart(dir.path(), true, false);
        rewriteKeepingSizeAndTime(dir.path() + "/get_vod_streams.json", "\"Other\"", "\"Otter\"");
        const CatalogFromDir got = loadCatalogFromDir(dir.path(), true, false);
        QVERIFY(got.catalog->item("movie:15"));
        QCOMPARE(got.catalog->item("movie:15")->name, QString("Otter"));
    }

    void listsReplacedDuringTheBuildLeaveNoSnapshot() {
        QTemporaryDir dir;
        seedLists(dir.path());
        CatalogFromDir built = loadCatalogFromDir(dir.path(), true, false);
        // A refresh renamed a new list over the old one after the build had read it.
        const QString next = dir.filePath("get_live_streams.json.tmp");
        writeFile(next, "[{\"name\":\"Kanal 9\",\"stream_id\":900}]");
        QVERIFY(QFile::remove(dir.filePath("get_live_streams.json")));
        QVERIFY(QFile::rename(next, dir.filePath("get_live_streams.json")));
        QVERIFY(!saveCatalogSnapshot(dir.path(), built));
        QVERIFY(!QFile::exists(catalogSnapshotPath(dir.path())));
    }

    void theSnapshotIsTheOwnersAlone() {
        QTemporaryDir dir;
        seedLists(dir.path());
        firstStart(dir.path(), true, false);
        QCOMPARE(QFileInfo(catalogSnapshotPath(dir.path())).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    }

    void anEmptyFolderGivesTheEmptyCatalogEitherWay() {
        QTemporaryDir dir;
        const CatalogFromDir built = firstStart(dir.path(), true, false);
        QVERIFY(built.catalog->isEmpty());
        const CatalogFromDir again = loadCatalogFromDir(dir.path(), true, false);
        QVERIFY(again.fromSnapshot);
        QVERIFY(again.catalog->isEmpty());
        QCOMPARE(test::catalogDumpText(*again.catalog), test::catalogDumpText(*built.catalog));
    }
};

QTEST_GUILESS_MAIN(TestCatalogSnapshot)
#include "tst_catalog_snapshot.moc"
