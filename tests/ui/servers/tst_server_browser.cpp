// The folder browser: its rules (sizes, grid columns and card heights, photo folders, the play
// queue, the fetch folder's names, pruning and the one retry), and against the harness's Samba,
// ProFTPD and lighttpd WebDAV: sorted listings, walking folders, each road of playing a file
// (relay, own address), the error view and its retry, and refresh keeping the address.
#include "features/media/media_source_service.h"
#include "features/media/tv_media_resume.h"
#include "l10n/ui_language.h"
#include "support/secure_store_session.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "support/test_waits.h"
#include "ui/servers/server_browser.h"
#include "ui/shell_test_context.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace vexo;

namespace {

// The id is built from the name alone, so two entries made with the same name also have the same
// id; queues() counts on "z.mkv" matching nothing in its list.
MediaEntry entry(const QString &name, bool dir = false) {
    MediaEntry e;
    e.id = "/x/" + name;
    e.name = name;
    e.isDir = dir;
    return e;
}

// A trailing slash marks a folder and is cut from the name: "Trip/" becomes a folder named "Trip",
// while "a.jpg" stays a file.
QList<MediaEntry> entries(const QStringList &names) {
    QList<MediaEntry> out;
    for (const QString &n : names)
        out << entry(n.endsWith('/') ? n.chopped(1) : n, n.endsWith('/'));
    return out;
}

// Hidden entries are included so that a leftover dot file would show up, and the sort makes
// comparisons independent of directory order. A root without entries gives an empty list.
QStringList listing(const QString &root) {
    QStringList out = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    out.sort();
    return out;
}

// Keeps the browser's own order and puts a slash after folders, so one string comparison checks
// order, names and kinds together. The separator is a plain space, which names such as "film
// 9.mkv" contain too.
QString names(const ServerBrowser &b) {
    QStringList out;
    for (const MediaEntry &e : b.entries())
        out << e.name + (e.isDir ? "/" : "");
    return out.join(" ");
}

}  // namespace

// The cases share one process, one MediaSourceService and the static hooks ServerBrowser::play and
// askResume. Each server case uses a connection id of its own ("dav1", "dav2", "dav3" and so on),
// because resume positions are keyed by connection id and entry id and would otherwise carry over.
class TestServerBrowser : public QObject {
    Q_OBJECT

    std::unique_ptr<test::DataDir> m_data;
    // Declared after m_data so that it is destroyed first, while the data folder still exists.
    std::unique_ptr<test::SecureStoreSession> m_secure;
    // Filled by the play hook that initTestCase() installs. Tests read it by index, in the order
    // the files were played.
    std::vector<ServerBrowser::PlayRequest> m_played;

    MediaSourceService &svc() { return *MediaSourceService::instance(); }

    // Constructing one is enough to start the first listing. The context is set before the server
    // because setServer() begins the work, and ctx is declared before browser so that the browser
    // is destroyed first.
    struct Open {
        std::shared_ptr<test::ShellTestContext> ctx = std::make_shared<test::ShellTestContext>();
        std::unique_ptr<ServerBrowser> browser = std::make_unique<ServerBrowser>();
        explicit Open(const MediaConnection &server) {
            browser->setContext(ctx);
            browser->setServer(server);
        }
        // Loading ends on failure as well as on success, so a true result only means the listing
        // is over; callers check failed() separately. False means the wait ran out.
        bool settled() { return test::waitFor([&] { return !browser->loading(); }); }
        int indexOf(const QString &name) {
            for (int i = 0; i < browser->entries().size(); ++i)
                if (browser->entries()[i].name == name)
                    return i;
            return -1;
        }
    };

private Q_SLOTS:
    // The data folder comes first, then the secure store session, and only then is the connection
    // store loaded. The locale is fixed to English because later cases compare whole error
    // sentences.
    void initTestCase() {
        m_data = std::make_unique<test::DataDir>();
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("serverbrowser"));
        test::await(svc().store()->load());
        // Stands in for the player: it records the request and finishes at once, so playEntry()
        // can be awaited and its request inspected. The co_return is what makes the lambda a
        // coroutine.
        ServerBrowser::play = [this](ShellCtx, ServerBrowser::PlayRequest r, std::function<bool(const QueuedFile *)>) -> QCoro::Task<> {
            m_played.push_back(std::move(r));
            co_return;
        };
        // Answers the resume question with the position offered, as if the user had chosen to
        // continue; a saved 60000 ms therefore arrives as startMs 60000.
        ServerBrowser::askResume = [](QQuickItem *, QString, qint64 at) -> QCoro::Task<std::optional<qint64>> { co_return at; };
    }
    // Runs before every test function and every data row, so m_played[0] is the first file played
    // by the current case.
    void init() { m_played.clear(); }

    // ---- rules

    void sizes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("500") << qint64(500) << "500 B";
        // 1536 / 1024 = 1.5: a small value keeps one decimal.
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("10 MiB") << qint64(10485760) << "10 MB";
        // 16462643 / 1048576 is about 15.7 and is shown as 16, so at this size the decimal is
        // rounded away, not cut off.
        QTest::newRow("15.7 MiB") << qint64(16462643) << "16 MB";
        // 2^50 / 2^40 = 1024. TB is the largest unit, so the number grows past 1023 instead of
        // moving on to another one.
        QTest::newRow("2^50") << (qint64(1) << 50) << "1024 TB";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
    }
    void sizes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(ServerBrowser::sizeText(bytes), text);
    }

    // The rows fit one column per 120 of width for media and per 190 for photos, rounded down:
    // 1199 / 120 = 9.99 gives 9, and 759 / 190 = 3.99 gives 3. The limits then apply: 200 / 120 =
    // 1 is raised to 3, and 3000 / 120 = 25 is held at 10.
    void gridGeometry_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("photo");
        QTest::addColumn<int>("columns");
        QTest::newRow("narrow media: at least 3") << 200.0 << false << 3;
        QTest::newRow("narrow photos: at least 2") << 200.0 << true << 2;
        QTest::newRow("media 1199") << 1199.0 << false << 9;
        QTest::newRow("media 1200") << 1200.0 << false << 10;
        QTest::newRow("media wide: at most 10") << 3000.0 << false << 10;
        QTest::newRow("photos 759") << 759.0 << true << 3;
        QTest::newRow("photos 760") << 760.0 << true << 4;
    }
    void gridGeometry() {
        QFETCH(double, width);
        QFETCH(bool, photo);
        QFETCH(int, columns);
        QCOMPARE(ServerBrowser::gridColumns(width, photo), columns);
    }

    // There is one gap more than there are columns, as the outer edges count too: 8 columns have 9
    // gaps of 12. Only the text part follows the text scale: 40 * 1.4 = 56 becomes 84 at 1.5,
    // while the 18 stays as it is.
    void cardHeights() {
        // (960 - 9 * 12) / 8 = 106.5 wide, 2:3 -> 159.75 high, + 40 * 1.4 + 18.
        QCOMPARE(ServerBrowser::cardHeight(960, 8, false, 1.0), 159.75 + 56 + 18);
        // 16:9 with a larger text: (760 - 5 * 12) / 4 = 175 wide -> 98.4375 high.
        QCOMPARE(ServerBrowser::cardHeight(760, 4, true, 1.5), 98.4375 + 84 + 18);
    }

    // A photo folder needs at least one image and no file of another kind. Sub-folders neither
    // help nor hurt, the extension's case doesn't matter, and an empty folder is not one.
    void photoFolders() {
        QVERIFY(ServerBrowser::isPhotoFolder(entries({"a.jpg", "b.PNG", "Trip/"})));
        QVERIFY(!ServerBrowser::isPhotoFolder(entries({"a.jpg", "b.mkv"})));
        QVERIFY(!ServerBrowser::isPhotoFolder(entries({"Trip/"})));
        QVERIFY(!ServerBrowser::isPhotoFolder(entries({"a.jpg", "notes.txt"})));
        QVERIFY(!ServerBrowser::isPhotoFolder({}));
    }

    // The queue keeps the listing's order but takes only videos: folder and song drop out, leaving
    // a.mkv, b.mp4 and c.avi. So list[3] sits at index 1 of 3, not at its listing index.
    void queues() {
        const QList<MediaEntry> list = entries({"Extras/", "a.mkv", "song.mp3", "b.mp4", "c.avi"});
        const auto conv = [](const MediaEntry &e) { return QueuedFile{e.id, e.name}; };
        const auto q = ServerBrowser::queueFor(list, list[3], conv);
        QVERIFY(q);
        QCOMPARE(q->size(), 3);
        QCOMPARE(q->index(), 1);
        QCOMPARE(q->current()->title, "b.mp4");
        QVERIFY(!ServerBrowser::queueFor(list, list[2], conv));  // audio: no queue
        QVERIFY(!ServerBrowser::queueFor(list, entry("z.mkv"), conv));  // not listed
    }

    void cleanNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("clean");
        QTest::newRow("plain") << "Film 1.mkv" << "Film 1.mkv";
        // Each character that isn't kept becomes one underscore, with no merging: the first letter
        // gives "_", "ay" stays, and the slash, the second letter and the question mark give
        // "___".
        QTest::newRow("others replaced") << QString::fromUtf8("Çay/ş?.mkv") << "_ay___.mkv";
        // "..", "." and an empty name would point at the parent or at the folder itself instead of
        // a file in it, so the whole name is replaced.
        QTest::newRow("dot dot") << ".." << "_";
        QTest::newRow("dot") << "." << "_";
        QTest::newRow("empty") << "" << "_";
        // Only the slash has to go: without it, the leading dots are part of an ordinary file name
        // and no longer lead out of the folder.
        QTest::newRow("slashes") << "../x" << ".._x";
    }
    void cleanNames() {
        QFETCH(QString, name);
        QFETCH(QString, clean);
        QCOMPARE(ServerBrowser::cleanName(name), clean);
    }

    // The link check stands beside isDir() because isDir() follows links and would also accept a
    // link to a folder. The owner must be the user running this process.
    void tempRootIsThisUsersFolder() {
        const QString root = ServerBrowser::tempRoot();
        QFileInfo fi(root);
        QVERIFY(fi.isDir());
        QVERIFY(!fi.isSymLink());
        QCOMPARE(fi.ownerId(), uint(::getuid()));
    }

    void pruneKeepsOnlyThePlayingFetch() {
        QTemporaryDir root;
        QVERIFY(test::writeTree(root.path(), {{"1-1/a.mkv", "a"}, {"2-2/b.mkv", "b"}, {"loose.txt", "c"}}));
        QTemporaryDir outside;
        QVERIFY(test::writeTree(outside.path(), {{"keep.me", "x"}}));
        QVERIFY(QFile::link(outside.path(), root.filePath("link")));
        // Three entries go: the folder 1-1, the loose file and the link. The folder 2-2 stays
        // because the path given as playing lies inside it.
        QCOMPARE(ServerBrowser::pruneFetched(root.path(), root.filePath("2-2/b.mkv")), 3);
        QCOMPARE(listing(root.path()), QStringList{"2-2"});
        QVERIFY(QFile::exists(outside.filePath("keep.me")));  // the link went, not its target
        // With no playing file named, the remaining 2-2 is removed too. A root that doesn't exist
        // counts as 0 and is no error.
        QCOMPARE(ServerBrowser::pruneFetched(root.path()), 1);
        QCOMPARE(ServerBrowser::pruneFetched(root.filePath("gone")), 0);
    }

    void fetchIntoRetriesOnceAfterAFileSystemError_data() {
        QTest::addColumn<bool>("fileSystem");
        QTest::addColumn<bool>("keepPrevious");
        QTest::addColumn<bool>("olderFetch");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("ok");
        // The first attempt fails on the disk, the older fetch 0-0 is deleted to make room, and
        // the second attempt succeeds.
        QTest::newRow("disk full, older fetch: retried") << true << true << true << 2 << true;
        // The only other folder holds the playing file and can't be given up, so a second attempt
        // would meet the same full disk.
        QTest::newRow("disk full, nothing to delete") << true << true << false << 1 << false;
        // Deleting files can't help against a server error, so the older fetch is no reason to try
        // again.
        QTest::newRow("network error: not retried") << false << true << true << 1 << false;
        // Without keepPrevious a disk error ends the fetch at once, even though an older folder
        // existed when it began.
        QTest::newRow("from the browser: not retried") << true << false << true << 1 << false;
    }
    void fetchIntoRetriesOnceAfterAFileSystemError() {
        QFETCH(bool, fileSystem);
        QFETCH(bool, keepPrevious);
        QFETCH(bool, olderFetch);
        QFETCH(int, attempts);
        QFETCH(bool, ok);
        QTemporaryDir root;
        QVERIFY(test::writeTree(root.path(), {{"1-1/playing.mkv", "p"}}));
        if (olderFetch)
            QVERIFY(test::writeTree(root.path(), {{"0-0/old.mkv", "o"}}));
        int calls = 0;
        // Captures by reference, which works because test::await() runs the whole fetch before op
        // and calls go out of scope.
        auto op = [&](QString file) -> QCoro::Task<> {
            ++calls;
            if (calls == 1) {
                // Leaves an empty file behind before throwing, so that the failed attempt has
                // something for fetchInto() to clear away.
                QFile(file).open(QIODevice::WriteOnly);
                if (fileSystem)
                    throw LocalFileException("the download file cannot be written");
                throw MediaSourceException("http 500");
            }
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write("data");
            co_return;
        };
        const std::optional<FetchResult> r = test::await(ServerBrowser::fetchInto(
            root.path(), "next.mkv", op, [] { return false; }, keepPrevious, root.filePath("1-1/playing.mkv")));
        QVERIFY(r);
        QCOMPARE(calls, attempts);
        // Since nothing is cancelled here, exactly one of file and error is set. With both empty
        // the result means cancelled, as in aCancelledFetchLeavesNothing().
        QCOMPARE(r->file.has_value(), ok);
        QCOMPARE(bool(r->error), !ok);
        if (ok) {
            QVERIFY(r->file->endsWith("/next.mkv"));
            QVERIFY(QFile::exists(*r->file));
            QVERIFY(QFile::exists(root.filePath("1-1/playing.mkv")));
        }
        // A failed attempt leaves no sub-folder of its own.
        for (const QString &sub : listing(root.path()))
            QVERIFY2(QDir(root.filePath(sub)).entryList(QDir::Files).size() == 1, qPrintable(sub));
    }

    void aCancelledFetchLeavesNothing() {
        QTemporaryDir root;
        bool cancelled = false;
        auto op = [&](QString file) -> QCoro::Task<> {
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write("part");
            // Set before the throw, so that fetchInto() already finds the fetch cancelled when the
            // exception arrives and reports neither a file nor an error.
            cancelled = true;
            throw MediaSourceException("cancelled");
            // Never reached, but needed: without a co_ keyword the lambda would be a plain
            // function, and the exception would leave the call itself instead of the awaited task.
            co_return;
        };
        const std::optional<FetchResult> r =
            test::await(ServerBrowser::fetchInto(root.path(), "a.mkv", op, [&] { return cancelled; }));
        QVERIFY(r && !r->file && !r->error);
        QCOMPARE(listing(root.path()), QStringList());
    }

    // The earlier folder 1-1 is gone afterwards and only the new fetch's sub-folder remains. The
    // name ".." also shows that fetchInto() cleans names: the file is called "_" and stays inside
    // that sub-folder. An empty cancel callback is accepted.
    void aFetchFromTheBrowserLeavesOnlyItself() {
        QTemporaryDir root;
        QVERIFY(test::writeTree(root.path(), {{"1-1/a.mkv", "a"}}));
        auto op = [](QString file) -> QCoro::Task<> {
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write("b");
            co_return;
        };
        const std::optional<FetchResult> r = test::await(ServerBrowser::fetchInto(root.path(), "..", op, {}));
        QVERIFY(r && r->file);
        QVERIFY(r->file->endsWith("/_"));
        QCOMPARE(listing(root.path()).size(), 1);
        QVERIFY(QFile::exists(*r->file));
    }

    // ---- against real servers

    void webdavListsSortedAndPlaysFromItsOwnAddress() {
        test::WebdavServer dav;
        if (!dav.start())
            QSKIP(qPrintable(dav.error()));
        QVERIFY(test::writeTree(dav.root(), {{"film 10.mkv", "x"}, {"film 9.mkv", "x"}, {"B/", {}}, {"a/", {}},
                                             {"a/inner.mp4", "y"}, {"song.mp3", "z"}, {".hidden", "h"}}));
        MediaConnection::Fields f;
        f.id = "dav1";
        f.name = "Attic";
        f.type = MediaSourceType::webdav;
        f.host = "127.0.0.1";
        f.port = dav.port();
        // The braces matter: with round ones this line would declare a function named o taking a
        // MediaConnection, not create an object.
        Open o{MediaConnection(f)};
        QVERIFY(o.settled());
        QVERIFY(!o.browser->failed());
        // Folders come first, letter case is ignored (a before B), numbers compare by value (9
        // before 10), and the dot file is left out.
        QCOMPARE(names(*o.browser), "a/ B/ film 9.mkv film 10.mkv song.mp3");
        QCOMPARE(o.browser->title(), "Attic");
        const QVariantList items = o.browser->items();
        QCOMPARE(items[2].toMap()["kind"].toString(), "video");
        QCOMPARE(items[4].toMap()["kind"].toString(), "audio");
        // The key joins connection id and entry id, so files with the same path on two servers
        // have different keys.
        QCOMPARE(items[2].toMap()["key"].toString(), "mt:dav1:" + o.browser->entries()[2].id);

        // A video plays from its own address with the folder's other videos queued.
        test::await(o.browser->playEntry(o.browser->entries()[3]));
        QCOMPARE(m_played.size(), size_t(1));
        QVERIFY(m_played[0].url.startsWith("http://127.0.0.1:" + QString::number(dav.port())));
        QVERIFY(m_played[0].queue);
        QCOMPARE(m_played[0].queue->size(), 2);
        QCOMPARE(m_played[0].queue->current()->title, "film 10.mkv");
        QCOMPARE(m_played[0].resumeKey, TvMediaResume::keyFor("dav1", o.browser->entries()[3].id));
        // Compares addresses, not contents: the request refers to the browser's own list and
        // carries no copy.
        QCOMPARE(m_played[0].entries.get(), &o.browser->entries());
        // Audio: no queue.
        test::await(o.browser->playEntry(o.browser->entries()[4]));
        QVERIFY(!m_played[1].queue);

        // Into a folder and back up.
        o.browser->activate(0);
        // Both conditions are needed, since loading() alone could still describe the folder being
        // left.
        QVERIFY(test::waitFor([&] { return o.browser->crumbs().size() == 2 && !o.browser->loading(); }));
        QCOMPARE(names(*o.browser), "inner.mp4");
        QCOMPARE(o.browser->title(), "a");
        test::await(o.browser->playEntry(o.browser->entries()[0]));
        QCOMPARE(m_played.back().path, QStringList{"a"});
        QCOMPARE(m_played.back().folderTitle, "a");
        // back() returns true when it went up a folder, which starts another listing to wait for,
        // and false at the top, where there is nothing left to leave.
        QVERIFY(o.browser->back());
        QVERIFY(o.settled());
        QCOMPARE(o.browser->crumbs().size(), 1);
        QVERIFY(!o.browser->back());
    }

    void sambaPlaysThroughTheRelay() {
        test::SambaServer smb;
        if (!smb.start())
            QSKIP(qPrintable(smb.error()));
        QVERIFY(test::writeTree(smb.root(), {{"Films/", {}}, {"Films/movie.mkv", "data"}, {"notes.txt", "n"}}));
        MediaConnection::Fields f;
        f.id = "smb1";
        f.name = "Shares";
        f.type = MediaSourceType::smb;
        f.host = "127.0.0.1";
        f.port = smb.port();
        f.share = "media";
        f.username = "vexo";
        // The password goes into the store with the connection, not into the fields. The browser
        // gets the saved connection and finds the password through the store.
        const std::optional<MediaConnection> saved = test::await(svc().store()->upsert(MediaConnection(f), QStringLiteral("vexo-pass")));
        QVERIFY(saved);
        Open o{*saved};
        QVERIFY(test::waitFor([&] { return !o.browser->loading(); }, test::kHangMs));
        QVERIFY2(!o.browser->failed(), qPrintable(o.browser->errorText()));
        QCOMPARE(names(*o.browser), "Films/ notes.txt");
        o.browser->activate(0);
        QVERIFY(test::waitFor([&] { return o.browser->crumbs().size() == 2 && !o.browser->loading(); }));
        test::await(o.browser->playEntry(o.browser->entries()[0]));
        QCOMPARE(m_played.size(), size_t(1));
        // The file lies on an SMB share, yet the address is http on this machine: the player talks
        // to the relay. The password travels in its own field and must not appear in the address,
        // which may be shown or logged.
        QVERIFY(m_played[0].url.startsWith("http://127.0.0.1:"));
        QVERIFY(!m_played[0].url.contains("vexo-pass"));
        QCOMPARE(m_played[0].password.value_or(""), "vexo-pass");
        // The service outlives this case, so the saved connection is taken out again for the cases
        // that follow.
        test::await(svc().store()->remove(saved->id()));
    }

    void ftpListsInGridAndList() {
        test::FtpServer ftp;
        if (!ftp.start())
            QSKIP(qPrintable(ftp.error()));
        QVERIFY(test::writeTree(ftp.root(), {{"b.mkv", "x"}, {"A/", {}}}));
        MediaConnection::Fields f;
        f.id = "ftp1";
        f.name = "Box";
        f.type = MediaSourceType::ftp;
        f.host = "127.0.0.1";
        f.port = ftp.port();
        f.username = "vexo";
        const std::optional<MediaConnection> saved = test::await(svc().store()->upsert(MediaConnection(f), QStringLiteral("vexo-pass")));
        Open o{*saved};
        QVERIFY(o.settled());
        QVERIFY2(!o.browser->failed(), qPrintable(o.browser->errorText()));
        // The folder comes first although it was written second, so the order is the browser's and
        // not that of creation.
        QCOMPARE(names(*o.browser), "A/ b.mkv");
        test::await(svc().store()->remove(saved->id()));
    }

    // A signed-in WebDAV server outside the home over plain http: the sign-in is never sent
    // (nothing leaves the machine), and the card says so rather than that the server is away.
    void aSignInHeldBackOverPlainHttpIsNamed() {
        MediaConnection::Fields f;
        f.id = "davout";
        f.name = "Away";
        f.type = MediaSourceType::webdav;
        f.host = "203.0.113.7";
        f.port = 80;
        f.username = QStringLiteral("vexo");
        // This connection is never put in the store, so no password is saved for it; a user name
        // together with plain http and an outside host is enough to bring up this error.
        Open o{MediaConnection(f)};
        QVERIFY(o.settled());
        QVERIFY(o.browser->failed());
        QCOMPARE(o.browser->errorTitle(), QString("Couldn't sign in to this server."));
        QCOMPARE(o.browser->errorText(), QString("The password is not sent over plain http to an address outside your home "
                                                 "network. Use the server's https address."));
    }

    void aStoppedServerShowsTheErrorAndRetryReads() {
        test::WebdavServer dav;
        if (!dav.start())
            QSKIP(qPrintable(dav.error()));
        QVERIFY(test::writeTree(dav.root(), {{"a.mkv", "x"}}));
        MediaConnection::Fields f;
        f.id = "dav2";
        f.name = "Attic";
        f.type = MediaSourceType::webdav;
        f.host = "127.0.0.1";
        f.port = dav.port();
        // The port is remembered before the server stops, so that a second server can take the
        // same one and retry() finds it at the unchanged address.
        const quint16 port = dav.port();
        dav.stop();
        Open o{MediaConnection(f)};
        QVERIFY(o.settled());
        QVERIFY(o.browser->failed());
        QVERIFY(!o.browser->errorText().isEmpty());
        QVERIFY(o.browser->entries().isEmpty());
        test::WebdavServer::Options again;
        again.place.port = port;
        test::WebdavServer back(again);
        if (!back.start())
            QSKIP(qPrintable(back.error()));
        QVERIFY(test::writeTree(back.root(), {{"a.mkv", "x"}}));
        o.browser->retry();
        // The browser is in the failed state before retry(), so this can't pass on the old result;
        // it needs a listing that ended well.
        QVERIFY(test::waitFor([&] { return !o.browser->loading() && !o.browser->failed(); }));
        QCOMPARE(names(*o.browser), "a.mkv");
    }

    void aDismissedResumeQuestionPlaysNothing() {
        test::WebdavServer dav;
        if (!dav.start())
            QSKIP(qPrintable(dav.error()));
        QVERIFY(test::writeTree(dav.root(), {{"a.mkv", "x"}}));
        MediaConnection::Fields f;
        f.id = "dav3";
        f.type = MediaSourceType::webdav;
        f.host = "127.0.0.1";
        f.port = dav.port();
        Open o{MediaConnection(f)};
        QVERIFY(o.settled());
        TvMediaResume *resume = TvMediaResume::homeMediaResume();
        test::await(resume->load());
        const QString key = o.browser->resumeKey(o.browser->entries()[0]);
        // One minute into a ten-minute file. Without a saved position playEntry() would have
        // nothing to ask about.
        resume->save(key, 60000, 600000);
        const auto keep = ServerBrowser::askResume;
        ServerBrowser::askResume = [](QQuickItem *, QString, qint64) -> QCoro::Task<std::optional<qint64>> { co_return std::nullopt; };
        // No value from askResume means the question was dismissed, which is different from
        // starting at 0: nothing is handed to the player.
        test::await(o.browser->playEntry(o.browser->entries()[0]));
        QCOMPARE(m_played.size(), size_t(0));
        // The hook is static and shared with the other cases. With the first answer back in place,
        // the same entry plays from the saved position.
        ServerBrowser::askResume = keep;
        test::await(o.browser->playEntry(o.browser->entries()[0]));
        QCOMPARE(m_played.back().startMs, qint64(60000));
        QVERIFY(o.browser->items()[0].toMap()["progress"].toDouble() > 0);
    }
};

// The Q_OBJECT class lives in a .cpp file, so its moc output has to be included after the class
// for the program to link.
QTEST_MAIN(TestServerBrowser)
#include "tst_server_browser.moc"
