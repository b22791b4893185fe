// The Home Media service over real servers: browsing with the hidden filter, moving and deleting
// on Samba, ProFTPD and lighttpd WebDAV, browsing and captions of MiniDLNA and Gerbera (in a
// namespace pair), and the path, move-target, failure, found-server and address rules.
#include "core/http_server.h"
#include "features/media/ftp/ftp_client.h"
#include "features/media/smb/smb_client.h"
#include "features/media/webdav/webdav_client.h"
#include "features/media/media_source_service.h"
#include "fixtures/provider_fixture.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

using namespace vexo;
using vexo::test::writeTree;
using vexo::test::Outcome;

namespace {

// Builds a connection with a fresh id and the fixed name "test". The more callback runs last, on
// the filled fields, so it can add a share, description URL, UDN or outside address before they
// are moved into the connection. Without a user the username stays nullopt, which the WebDAV test
// uses for an anonymous server.
MediaConnection server(MediaSourceType type, QString host, int port, std::optional<QString> user = std::nullopt,
                       std::function<void(MediaConnection::Fields &)> more = {}) {
    MediaConnection::Fields f;
    f.id = MediaConnection::newId();
    f.name = QStringLiteral("test");
    f.type = type;
    f.host = std::move(host);
    f.port = port;
    f.username = std::move(user);
    if (more)
        more(f);
    return MediaConnection(std::move(f));
}

MediaEntry entry(QString id, bool isDir = false) {
    MediaEntry e;
    // The name is the last non-empty segment of the id, so "/Movies/b.mkv" gives "b.mkv" and "/a/"
    // gives "a". It has to be taken before the next statement moves the id away.
    e.name = id.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    e.id = std::move(id);
    e.isDir = isDir;
    return e;
}

// Takes the list by value and sorts that copy, leaving the caller's list in server order. Sorting
// with compareMediaEntries makes the comparisons independent of the order in which a server lists
// its files.
QStringList names(QList<MediaEntry> list) {
    std::sort(list.begin(), list.end(), [](const MediaEntry &a, const MediaEntry &b) { return compareMediaEntries(a, b) < 0; });
    QStringList out;
    for (const MediaEntry &e : list)
        out << e.name;
    return out;
}

// Returns a copy of the first entry with exactly this name, letter case included, so the result
// stays valid after the list is gone. A missing name gives nullopt.
std::optional<MediaEntry> named(const QList<MediaEntry> &list, const QString &name) {
    for (const MediaEntry &e : list)
        if (e.name == name)
            return e;
    return std::nullopt;
}

// Turns a finished move into one comparable word: the failure's name for a FileActionException,
// "ok" on success, otherwise the raw error text, so a mismatch prints what really went wrong. Wait
// on the outcome first.
QString failureOf(Outcome<QString> &o) {
    const auto e = o.errorAs<FileActionException>();
    return e ? fileActionFailureName(e->failure()) : (o.ok() ? QStringLiteral("ok") : o.errorText());
}

// The counterpart of failureOf for tasks without a result. It also drives the task itself, so
// callers need no Outcome and no wait of their own.
QString failureOfVoid(QCoro::Task<> task) {
    // The task comes in as a parameter and not as a capture, because parameters are moved into the
    // coroutine frame and live as long as it does, while captures belong to the lambda object.
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<QString> {
        try {
            co_await std::move(t);
            co_return QStringLiteral("ok");
        } catch (const FileActionException &e) {
            co_return fileActionFailureName(e.failure());
        } catch (const std::exception &e) {
            co_return QString::fromUtf8(e.what());
        }
    };
    // A task that has not ended after 30 seconds gives no value, which is reported as "unfinished"
    // and so differs from "ok" and from the failure names the tests expect.
    return test::await(wrapped(std::move(task)), 30000).value_or(QStringLiteral("unfinished"));
}

// Runs a program to its end and fills why when it fails. Waiting also returns false if the program
// could not be started, so a tool that is not installed takes the same path as one that exits with
// an error.
bool runTool(const QString &program, const QStringList &args, QString *why) {
    QProcess p;
    // Error output is merged into standard output so that the single readAll below picks up the
    // tool's own message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        *why = program + QStringLiteral(": ") + QString::fromUtf8(p.readAll());
        // Ends a program that overran the 30 seconds. For one that has already exited this does
        // nothing.
        p.kill();
        return false;
    }
    return true;
}

// One complete SRT cue with CRLF line ends. checkDlna compares the fetched caption with these
// bytes, so a change of line ends or encoding on the way would show.
const QByteArray kCaption = "1\r\n00:00:00,000 --> 00:00:01,000\r\nHello from the caption\r\n\r\n";

// Puts a one-second film and a caption with the same base name into root. The shared name "Film"
// is what lets a media server pair the two, and checkDlna searches for it.
bool makeFilm(const QString &root, QString *why) {
    // The picture comes from ffmpeg's own test source, so no sample file is needed. At 5 frames a
    // second for 1 second the clip stays tiny, and -y keeps ffmpeg from stopping to ask about an
    // existing file.
    if (!runTool(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "1",
                                            "-c:v", "mpeg4", root + QStringLiteral("/Film.mkv")},
                 why))
        return false;
    QFile srt(root + QStringLiteral("/Film.srt"));
    if (!srt.open(QIODevice::WriteOnly) || srt.write(kCaption) != kCaption.size())
        return false;
    // Closing flushes the buffered bytes, so the caption is complete on disk before a server scans
    // the folder.
    srt.close();
    // Opens the tree to every user, since the server may run under another account. The capital X
    // gives the execute bit to folders, which need it to be entered, but not to plain files.
    QProcess::execute(QStringLiteral("chmod"), {"-R", "a+rwX", root});
    return true;
}

}  // namespace

// The slots share one service instance and its static hooks. A test that changes the hidden
// filter, the stored servers, localIPv4 or resolveHost therefore has to put it back, or later
// slots run under different rules.
class TestMediaSourceService : public QObject {
    Q_OBJECT

    MediaSourceService &svc() { return *MediaSourceService::instance(); }

    // The DLNA side: the film and its caption through browse and dlnaCaptions.
    void checkDlna(test::NetnsPair &pair, const MediaConnection &conn) {
        // Stays in scope for the whole method, so the requests leave from side a of the pair while
        // the server listens on side b. Without it the address of side b would be looked for in
        // the test's own network.
        test::NetnsScope in(pair.a());
        QVERIFY(in.ok());
        QList<MediaEntry> root;
        std::optional<MediaEntry> film;
        // The server may still be importing; the film sits a few containers down.
        QVERIFY(test::waitFor([&] {
            // Starts at "0", the id of the root container in UPnP content directories. Taking from
            // the front and appending at the back makes this a breadth-first walk, so shallow
            // containers are asked before deep ones.
            QStringList queue{QStringLiteral("0")};
            // The limit of 30 requests ends an attempt even when containers are many or refer back
            // to each other. The walk also stops as soon as a listing has given the film.
            for (int asked = 0; asked < 30 && !queue.isEmpty() && !film; ++asked) {
                Outcome<QList<MediaEntry>> listed(svc().browse(conn, queue.takeFirst()));
                // A failed or slow listing ends this attempt and not the test: waitFor calls the
                // lambda again, and the walk begins anew with a fresh queue.
                if (!listed.wait(20000) || !listed.ok())
                    return false;
                // The film and the listing it came from are stored together, because the caption
                // check below needs the neighbours of exactly this film. The isVideo test matters
                // since "Film.srt" begins with "Film" as well.
                for (const MediaEntry &e : listed.value()) {
                    if (e.isDir)
                        queue << e.id;
                    else if (e.name.startsWith(QLatin1String("Film")) && e.isVideo())
                        film = e, root = listed.value();
                }
            }
            return film.has_value();
        }, vexo::test::kHangMs));
        // The caption is the film's, not an entry of its own.
        QVERIFY2(!named(root, QStringLiteral("Film.srt")), qPrintable(names(root).join(", ")));
        // The film must be offered at the server's address inside the pair, since another address
        // could not be reached from side a.
        QVERIFY(film->url && film->url->startsWith("http://" + pair.addressB()));
        // The hint has to be present and true, so the kind comes from what the server says about
        // the item and does not rest on a file extension in its title.
        QVERIFY(film->videoHint.value_or(false));
        QVERIFY(!MediaSourceService::dlnaCaptionUrls(*film).isEmpty());
        Outcome<QList<MediaSourceService::Caption>> captions(svc().dlnaCaptions(*film));
        QVERIFY(captions.wait(vexo::test::kHangMs));
        QVERIFY(captions.ok());
        // There may be several caption addresses for one film, but those that deliver the same
        // bytes have to collapse into one caption, as captionNamesAndRepeats checks with fixed
        // answers.
        QCOMPARE(captions.value().size(), 1);
        QCOMPARE(captions.value()[0].fileName, QStringLiteral("Film.srt"));
        QCOMPARE(captions.value()[0].bytes, kCaption);
        // Read-only, whatever is asked.
        QCOMPARE(failureOfVoid(svc().deleteEntry(conn, *film)), QStringLiteral("readOnly"));
        // The target is the root container, an existing folder, so the refusal comes from the kind
        // of server and not from a bad target.
        Outcome<QString> moved(svc().moveEntry(conn, *film, QStringLiteral("0")));
        QVERIFY(moved.wait());
        QCOMPARE(failureOf(moved), QStringLiteral("readOnly"));
    }

private Q_SLOTS:
    // The listing's name tests against their plain forms, on names that reach every branch.
    void listingNameTestsMatchTheirPlainForms() {
        // Entries are in lower case because the lookup below lowers the name first. A new name in
        // the service's filter has to be added here too, or the two forms are compared on
        // different lists.
        const QSet<QString> filtered{"$recycle.bin", "recycler", "recycled", "system volume information", "lost+found",
                                     "@eadir", "#recycle", "#snapshot", "@recycle", "@recently-snapshot", "thumbs.db",
                                     "desktop.ini"};
        // The readable form of the filter: trim, then test the prefix, then look up the whole
        // name. "  Thumbs.DB" becomes "thumbs.db" and is filtered, "~$report.docx" is caught by
        // its prefix, while "~report" and "System Volume Informations" pass.
        auto plainFiltered = [&](const QString &name) {
            const QString t = name.trimmed();
            return t.startsWith('.') || t.startsWith("~$") || filtered.contains(t.toLower());
        };
        // Backslashes count as separators, so "a\..\b" splits into "a", ".." and "b" and is
        // caught. A segment must equal "." or ".." as a whole, which lets "...", "a..b" and
        // "/x/..y/z" through.
        auto plainDots = [](const QString &path) {
            const QStringList segments = QString(path).replace('\\', '/').split('/');
            return std::any_of(segments.begin(), segments.end(), [](const QString &x) { return x == "." || x == ".."; });
        };
        // The non-ASCII names guard against shortcuts that handle plain ASCII alone. U+00A0 and
        // U+3000 are spaces that trimmed() removes, so "desktop.ini" after a U+00A0 is filtered,
        // and U+0130 and U+212A have lower-case forms that a simple ASCII shift would miss.
        const QStringList names{
            "", " ", "desktop.ini", "DESKTOP.INI", "  Thumbs.DB\t", "@eaDir", "System Volume Information",
            "System Volume Information ", "System Volume Informations", "lost+found", "#snapshot", "@Recently-Snapshot",
            ".DS_Store", " .hidden", "~$report.docx", "~report", "film.mkv", "Episode 00001 of a long series.mkv",
            QString::fromUtf8("D\u0130SKTOP.INI"), QString::fromUtf8("DESKTOP.\u0130NI"), QString::fromUtf8("desk\u212Atop.ini"),
            QString::fromUtf8("\u017Fystem volume information"), QString::fromUtf8("Kayıtlar"), QString::fromUtf8("\u00A0desktop.ini"),
            QString::fromUtf8("thumbs.db\u3000"), "a/.", "./a", "a/../b", "..", ".", "...", "a\\..\\b", "a\\.", "/a/b/",
            "//", "a..b", ".a/b", "a/.b", "/x/..y/z", "x/y/.."};
        for (const QString &n : names) {
            QVERIFY2(MediaSourceService::isFilteredName(n) == plainFiltered(n), qPrintable(n));
            QVERIFY2(MediaSourceService::hasDotSegment(n) == plainDots(n), qPrintable(n));
        }
    }

    // Qt Test runs this before the first test, wherever it is declared. The listing tests expect
    // the hidden filter to be active from the start, whatever value the service came up with.
    void initTestCase() { svc().setShowHidden(false); }

    // The column fn picks the helper, and b is used by "child" alone. The rows cover two styles of
    // id: absolute ones such as "/a/b", used for FTP and WebDAV, and SMB ids relative to the
    // share, such as "Movies/a.mkv".
    void pathHelpers_data() {
        QTest::addColumn<QString>("fn");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("expected");
        // A lone "/" must survive trimming, because an empty id means something else, namely the
        // root of a share.
        QTest::newRow("trim keeps root") << "trim" << "/" << "" << "/";
        QTest::newRow("trim one slash") << "trim" << "/a/b/" << "" << "/a/b";
        QTest::newRow("trim empty") << "trim" << "" << "" << "";
        // The root keeps the style of the id: the parent of "/a" is "/", but the parent of "a" is
        // the empty string. The child rows mirror this, so "x" under "" stays "x" and "x" under
        // "/" becomes "/x".
        QTest::newRow("parent of /a") << "parent" << "/a" << "" << "/";
        QTest::newRow("parent of a") << "parent" << "a" << "" << "";
        QTest::newRow("parent of /a/b/") << "parent" << "/a/b/" << "" << "/a";
        QTest::newRow("parent of Movies/a.mkv") << "parent" << "Movies/a.mkv" << "" << "Movies";
        QTest::newRow("child of empty") << "child" << "" << "x" << "x";
        QTest::newRow("child of root") << "child" << "/" << "x" << "/x";
        QTest::newRow("child of folder") << "child" << "/a" << "x" << "/a/x";
        QTest::newRow("child of folder/") << "child" << "/a/" << "x" << "/a/x";
    }
    void pathHelpers() {
        QFETCH(QString, fn);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, expected);
        // Whatever is neither "trim" nor "parent" is taken as "child", so a misspelt fn in a new
        // row would test childId without notice.
        const QString got = fn == "trim" ? MediaSourceService::trimSlash(a)
                            : fn == "parent" ? MediaSourceService::parentId(a)
                                             : MediaSourceService::childId(a, b);
        QCOMPARE(got, expected);
    }

    // A move is allowed unless it would change nothing or put a folder inside itself. A trailing
    // slash on the target makes no difference.
    void canMoveInto_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("file into own folder") << "/a/b.mkv" << false << "/a" << false;
        QTest::newRow("file into own folder/") << "/a/b.mkv" << false << "/a/" << false;
        QTest::newRow("file elsewhere") << "/a/b.mkv" << false << "/c" << true;
        QTest::newRow("file to root") << "/a/b.mkv" << false << "/" << true;
        QTest::newRow("folder into itself") << "/a" << true << "/a" << false;
        QTest::newRow("folder into child") << "/a" << true << "/a/x" << false;
        QTest::newRow("folder into grandchild") << "/a" << true << "/a/x/y" << false;
        // "/ab" starts with the text "/a" but does not lie inside it. The row fails if the check
        // compares bare prefixes without the separator after the folder's id.
        QTest::newRow("folder into sibling with prefix") << "/a" << true << "/ab" << true;
        QTest::newRow("folder into own parent") << "/p/a" << true << "/p" << false;
        QTest::newRow("smb folder into child") << "Movies" << true << "Movies/Old" << false;
        // The empty target is the root of the share. The file's parent is "Movies", which differs
        // from "", so the move is allowed.
        QTest::newRow("smb file to share root") << "Movies/a.mkv" << false << "" << true;
    }
    void canMoveInto() {
        QFETCH(QString, id);
        QFETCH(bool, isDir);
        QFETCH(QString, folder);
        QFETCH(bool, allowed);
        QCOMPARE(MediaSourceService::canMoveInto(entry(id, isDir), folder), allowed);
    }

    // Each client reports errors in its own wording, and the user actions need one small set of
    // failures. The rows fix that translation, including what falls through to "failed".
    void fileActionFailureOf_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        // 0 WebDAV, 1 SMB, 2 FTP, 3 HTTP, 4 other
        QTest::newRow("dav auth") << 0 << "auth" << "auth";
        QTest::newRow("dav forbidden") << 0 << "forbidden" << "forbidden";
        QTest::newRow("dav exists") << 0 << "exists" << "exists";
        QTest::newRow("dav locked") << 0 << "locked" << "locked";
        QTest::newRow("dav timeout") << 0 << "timeout" << "unreachable";
        QTest::newRow("dav network") << 0 << "network" << "unreachable";
        QTest::newRow("dav 500") << 0 << "status 500" << "failed";
        // For SMB the server's NTSTATUS number travels inside the code text, so the mapping
        // depends on that exact spelling, "status " followed by lower-case hex.
        QTest::newRow("smb denied") << 1 << "status 0xc0000022" << "forbidden";
        QTest::newRow("smb collision") << 1 << "status 0xc0000035" << "exists";
        QTest::newRow("smb sharing") << 1 << "status 0xc0000043" << "locked";
        QTest::newRow("smb logon") << 1 << "status 0xc000006d" << "auth";
        QTest::newRow("smb socket") << 1 << "socket" << "unreachable";
        QTest::newRow("smb closed") << 1 << "closed" << "unreachable";
        QTest::newRow("smb other") << 1 << "bad-answer" << "failed";
        // FTP codes carry the server's reply after "unexpected ", and the three digits decide
        // while the free text behind them differs between servers. 530 becomes "auth", 550 and 553
        // become "forbidden", and 421 has no mapping of its own.
        QTest::newRow("ftp 530") << 2 << "unexpected 530: Login incorrect." << "auth";
        QTest::newRow("ftp 550") << 2 << "unexpected 550: denied" << "forbidden";
        QTest::newRow("ftp 553") << 2 << "unexpected 553: bad name" << "forbidden";
        QTest::newRow("ftp timeout") << 2 << "timeout" << "unreachable";
        QTest::newRow("ftp socket") << 2 << "socket" << "unreachable";
        QTest::newRow("ftp 421") << 2 << "unexpected 421: bye" << "failed";
        QTest::newRow("http connection") << 3 << "connection" << "unreachable";
        QTest::newRow("http timeout") << 3 << "timeout" << "unreachable";
        // A TLS failure is not counted as "unreachable", unlike a refused connection or a timeout.
        QTest::newRow("http tls") << 3 << "tls" << "failed";
        QTest::newRow("runtime error") << 4 << "" << "failed";
    }
    void fileActionFailureOf() {
        QFETCH(int, which);
        QFETCH(QString, code);
        QFETCH(QString, expected);
        // The table can hold plain data only, so the exception is built here. An exception_ptr
        // keeps its concrete type, which is what the mapping under test has to tell apart.
        std::exception_ptr e;
        switch (which) {
        case 0: e = std::make_exception_ptr(WebdavException(code)); break;
        case 1: e = std::make_exception_ptr(SmbException(code)); break;
        case 2: e = std::make_exception_ptr(FtpException(code)); break;
        case 3:
            // HttpException takes an enumerator and not a text, so the row's code is translated.
            // Anything other than "connection" or "timeout" becomes tls.
            e = std::make_exception_ptr(HttpException(code == "connection" ? HttpException::Kind::connection
                                                      : code == "timeout"  ? HttpException::Kind::timeout
                                                                           : HttpException::Kind::tls,
                                                      "x"));
            break;
        default: e = std::make_exception_ptr(std::runtime_error("boom")); break;
        }
        QCOMPARE(fileActionFailureName(MediaSourceService::fileActionFailureOf(e)), expected);
    }

    void mediaKinds() {
        MediaEntry dlnaVideo = entry("1$2", false);
        // DLNA titles need not have an extension. "Recording 5" counts as video purely because of
        // the hint.
        dlnaVideo.name = "Recording 5";
        dlnaVideo.videoHint = true;
        QVERIFY(dlnaVideo.isVideo());
        MediaEntry song = entry("/song.mp4");
        // The hint also works the other way: ".mp4" alone would make this a video, but an explicit
        // false wins over the extension.
        song.videoHint = false;
        QVERIFY(!song.isVideo());
        QVERIFY(entry("/song.FLAC").isMedia());
        QVERIFY(!entry("/film.mkv", true).isMedia());
        MediaEntry byUrl = entry("7", false);
        byUrl.name = "seven";
        // Neither the name "seven" nor a hint tells the kind here, so it comes from the URL. The
        // extension must be read from the path, without the query "?x=1" and without regard to
        // letter case.
        byUrl.url = "http://10.0.0.5:8200/MediaItems/7.MKV?x=1";
        QVERIFY(byUrl.isVideo());
        QVERIFY(entry("/x/photo.HEIC").isImage());
        QVERIFY(!entry("/x/photo.heic", true).isImage());
        // Folders first, then the name order with numbers by value, then the ids.
        QList<MediaEntry> list{entry("/b10.mkv"), entry("/b9.mkv"), entry("/z", true), entry("/a.mkv")};
        // The folder "z" leads despite its letter. Comparing character by character would put
        // "b10.mkv" before "b9.mkv", since "1" sorts before "9".
        QCOMPARE(names(list), QStringList({"z", "a.mkv", "b9.mkv", "b10.mkv"}));
    }

    void smbBrowseMoveDelete() {
        // Samba reports a file matched by "hide files" with the hidden attribute set. The name
        // "secret.mkv" passes the name filter, so this one tests the attribute alone.
        test::SambaServer smb({.globalLines = {"hide files = /secret.mkv/"}});
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        QVERIFY(writeTree(smb.root(), {{"desktop.ini", "x"}, {".DS_Store", "x"}, {"~$report.docx", "x"}, {"@eaDir/", {}},
                               {"secret.mkv", "s"}, {"a.mkv", "aaaa"}, {"Movies/b.mkv", "bb"}, {"Movies/Old/c.mkv", "c"},
                               {"movies2/ACTION/d.mkv", "d"}}));
        // The share name is added through the callback, because the other server types have no
        // such field to fill. Entry ids are then relative to this share.
        const MediaConnection conn = server(MediaSourceType::smb, smb.host(), smb.port(), QString("vexo"),
                                            [](MediaConnection::Fields &f) { f.share = QStringLiteral("media"); });
        const QString pw = QStringLiteral("vexo-pass");

        Outcome<QList<MediaEntry>> root(svc().browse(conn, std::nullopt, pw));
        QVERIFY(root.wait(vexo::test::kHangMs));
        QVERIFY2(root.ok(), qPrintable(root.errorText() + smb.logText()));
        // Five of the eight entries are gone: four because of their names and secret.mkv because
        // of its attribute. Folders come first, and "Movies" sorts before "movies2".
        QCOMPARE(names(root.value()), QStringList({"Movies", "movies2", "a.mkv"}));
        QCOMPARE(named(root.value(), "a.mkv")->id, QStringLiteral("a.mkv"));
        // The size is that of the four bytes written as "aaaa" above.
        QCOMPARE(named(root.value(), "a.mkv")->size, std::optional<qint64>(4));

        // The setting stays on until the listing has finished, since browsing is asynchronous and
        // may look at it late.
        svc().setShowHidden(true);
        Outcome<QList<MediaEntry>> all(svc().browse(conn, std::nullopt, pw));
        QVERIFY(all.wait(vexo::test::kHangMs));
        // Put back before the result is checked, because a failing QVERIFY leaves the slot at once
        // and would carry the setting into later tests.
        svc().setShowHidden(false);
        QVERIFY(all.ok());
        for (const char *n : {"desktop.ini", ".DS_Store", "~$report.docx", "@eaDir", "secret.mkv"})
            QVERIFY2(named(all.value(), n), n);
        QVERIFY(named(all.value(), "secret.mkv")->hidden);

        Outcome<QList<MediaEntry>> movies(svc().browse(conn, QString("Movies"), pw));
        QVERIFY(movies.wait(vexo::test::kHangMs));
        QVERIFY(movies.ok());
        QCOMPARE(named(movies.value(), "b.mkv")->id, QStringLiteral("Movies/b.mkv"));

        // A folder chain by names, letter case aside.
        Outcome<QList<MediaEntry>> chain(svc().matchFolder(conn, {"Movies2", "action"}, pw));
        QVERIFY(chain.wait(vexo::test::kHangMs));
        // The result holds the matched folders with the server's spelling, "movies2" for "Movies2"
        // and "ACTION" for "action". names() sorts them, so the order here is not that of the
        // chain.
        QCOMPARE(names(chain.value()), QStringList({"ACTION", "movies2"}));
        Outcome<QList<MediaEntry>> partial(svc().matchFolder(conn, {"Films", "Movies"}, pw));
        QVERIFY(partial.wait(vexo::test::kHangMs));
        // A name without a match is skipped and does not end the search: there is no "Films" in
        // the root, but "Movies" is still found there.
        QCOMPARE(names(partial.value()), QStringList({"Movies"}));

        // Moves: into its own folder refused before connecting; onto an existing name; done.
        const MediaEntry b = *named(movies.value(), "b.mkv");
        Outcome<QString> own(svc().moveEntry(conn, b, "Movies", pw));
        QVERIFY(own.wait());
        QCOMPARE(failureOf(own), QStringLiteral("invalidTarget"));
        // The blocking file is written straight to the disk, so the clash does not depend on the
        // service's own operations.
        QVERIFY(writeTree(smb.root(), {{"Movies/Old/b.mkv", "old"}}));
        Outcome<QString> clash(svc().moveEntry(conn, b, "Movies/Old", pw));
        QVERIFY(clash.wait(vexo::test::kHangMs));
        QCOMPARE(failureOf(clash), QStringLiteral("exists"));
        // The empty target is the root of the share. On success the move returns the entry's new
        // id, here "b.mkv" without a slash in front.
        Outcome<QString> moved(svc().moveEntry(conn, b, "", pw));
        QVERIFY(moved.wait(vexo::test::kHangMs));
        QVERIFY2(moved.ok(), qPrintable(moved.errorText()));
        QCOMPARE(moved.value(), QStringLiteral("b.mkv"));
        QVERIFY(QFile::exists(smb.root() + "/b.mkv"));
        QVERIFY(!QFile::exists(smb.root() + "/Movies/b.mkv"));

        // Deletes: a file, a folder with what it holds; a wrong password is auth.
        QCOMPARE(failureOfVoid(svc().deleteEntry(conn, entry("a.mkv"), pw)), QStringLiteral("ok"));
        QVERIFY(!QFile::exists(smb.root() + "/a.mkv"));
        // At this point Movies still holds Old with c.mkv and the b.mkv placed for the clash, so
        // the delete has to work through two levels.
        QCOMPARE(failureOfVoid(svc().deleteEntry(conn, entry("Movies", true), pw)), QStringLiteral("ok"));
        QVERIFY(!QFileInfo::exists(smb.root() + "/Movies"));
        // This must leave b.mkv in place, as the checks that follow use the file to show that
        // nothing was removed.
        QCOMPARE(failureOfVoid(svc().deleteEntry(conn, entry("b.mkv"), QString("wrong"))), QStringLiteral("auth"));
        QVERIFY(QFile::exists(smb.root() + "/b.mkv"));
        // Names that climb out of their folder never reach the server.
        QCOMPARE(failureOfVoid(svc().deleteEntry(conn, entry("Movies2/../b.mkv"), pw)), QStringLiteral("invalidTarget"));
        // The id is harmless here and only the name climbs. Joined to the target as childId does
        // it, the name would give "movies2/../b.mkv", so checking ids and folders alone is not
        // enough.
        MediaEntry sneaky = entry("b.mkv");
        sneaky.name = QStringLiteral("../b.mkv");
        Outcome<QString> out(svc().moveEntry(conn, sneaky, "movies2", pw));
        QVERIFY(out.wait());
        QCOMPARE(failureOf(out), QStringLiteral("invalidTarget"));
        QVERIFY(QFile::exists(smb.root() + "/b.mkv"));

        // A listing failure reaches the caller as the client's own error.
        Outcome<QList<MediaEntry>> refused(svc().browse(conn, std::nullopt, QString("wrong")));
        QVERIFY(refused.wait(vexo::test::kHangMs));
        // Unlike moves and deletes, browsing does not translate errors into a FileActionException,
        // so callers have to handle the exception type of the client in use.
        QVERIFY(refused.errorAs<SmbException>());
    }

    void ftpBrowseMoveDelete() {
        test::FtpServer ftp;
        QVERIFY2(ftp.start(), qPrintable(ftp.error()));
        // The two files named b.mkv differ in length, 2 and 3 bytes, so the size check after the
        // refused move can tell which one lies in Old. A name ending in a slash creates an empty
        // folder.
        QVERIFY(writeTree(ftp.root(), {{"a.mkv", "aaaa"}, {"Movies/b.mkv", "bb"}, {"Movies/Old/b.mkv", "old"}, {"Shows/", {}}}));
        const MediaConnection conn = server(MediaSourceType::ftp, ftp.host(), ftp.port(), QString("vexo"));
        const QString pw = QStringLiteral("vexo-pass");

        Outcome<QList<MediaEntry>> root(svc().browse(conn, std::nullopt, pw));
        QVERIFY(root.wait(vexo::test::kHangMs));
        QVERIFY2(root.ok(), qPrintable(root.errorText() + ftp.logText()));
        QCOMPARE(names(root.value()), QStringList({"Movies", "Shows", "a.mkv"}));
        // FTP ids are absolute with a leading slash, where the same file on the SMB share is plain
        // "a.mkv".
        QCOMPARE(named(root.value(), "a.mkv")->id, QStringLiteral("/a.mkv"));
        Outcome<QList<MediaEntry>> movies(svc().browse(conn, QString("/Movies"), pw));
        QVERIFY(movies.wait(vexo::test::kHangMs));
        QVERIFY(movies.ok());
        const MediaEntry b = *named(movies.value(), "b.mkv");
        QCOMPARE(b.id, QStringLiteral("/Movies/b.mkv"));

        // The name is already at the target: refused without a rename.
        Outcome<QString> clash(svc().moveEntry(conn, b, "/Movies/Old", pw));
        QVERIFY(clash.wait(vexo::test::kHangMs));
        QCOMPARE(failureOf(clash), QStringLiteral("exists"));
        QVERIFY(QFile::exists(ftp.root() + "/Movies/b.mkv"));
        // Three bytes mean the old file is untouched. A rename over FTP may silently replace the
        // target, in which case the size would be 2.
        QCOMPARE(QFile(ftp.root() + "/Movies/Old/b.mkv").size(), qint64(3));
        Outcome<QString> moved(svc().moveEntry(conn, b, "/Shows", pw));
        QVERIFY(moved.wait(vexo::test::kHangMs));
        QVERIFY2(moved.ok(), qPrintable(moved.errorText()));
        QCOMPARE(moved.value(), QStringLiteral("/Shows/b.mkv"));
        QVERIFY(QFile::exists(ftp.root() + "/Shows/b.mkv"));

        // The folder still contains Old/b.mkv, and FTP can remove only empty folders, so the
        // contents have to go first.
        QCOMPARE(failureOfVoid(svc().deleteEntry(conn, entry("/Movies", true), pw)), QStringLiteral("ok"));
        QVERIFY(!QFileInfo::exists(ftp.root() + "/Movies"));
        QCOMPARE(failureOfVoid(svc().deleteEntry(conn, entry("/a.mkv"), QString("wrong"))), QStringLiteral("auth"));
        // Nobody listens: unreachable.
        const MediaConnection gone = server(MediaSourceType::ftp, "127.0.0.1", test::freeTcpPort(), QString("vexo"));
        QCOMPARE(failureOfVoid(svc().deleteEntry(gone, entry("/a.mkv"), pw)), QStringLiteral("unreachable"));
    }

    void webdavBrowseMoveDelete() {
        // This server asks for a login. The open server further down covers the anonymous case, in
        // which entries carry URLs.
        test::WebdavServer dav({.user = "vexo", .password = "pw"});
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        QVERIFY(writeTree(dav.root(), {{"Movies/A B.mkv", "abab"}, {"Movies/.hidden.mkv", "h"}, {"Shows/", {}}, {"Shows/A B.mkv", "x"}}));
        const MediaConnection conn = server(MediaSourceType::webdav, dav.host(), dav.port(), QString("vexo"));

        Outcome<QList<MediaEntry>> movies(svc().browse(conn, QString("/Movies"), QString("pw")));
        QVERIFY(movies.wait(vexo::test::kHangMs));
        QVERIFY2(movies.ok(), qPrintable(movies.errorText() + dav.logText()));
        // ".hidden.mkv" is left out by the same name filter as on SMB, because of its leading dot.
        QCOMPARE(names(movies.value()), QStringList({"A B.mkv"}));
        const MediaEntry ab = movies.value()[0];
        // The id holds the decoded path with a real space. Percent-encoding belongs to URLs, as
        // the last check of this test shows.
        QCOMPARE(ab.id, QStringLiteral("/Movies/A B.mkv"));
        QVERIFY(!ab.url);  // signed in: not a plain URL

        Outcome<QString> clash(svc().moveEntry(conn, ab, "/Shows", QString("pw")));
        QVERIFY(clash.wait(vexo::test::kHangMs));
        QCOMPARE(failureOf(clash), QStringLiteral("exists"));
        // Removes the blocking file through the service, so that the very same move can succeed in
        // the next step.
        QCOMPARE(failureOfVoid(svc().deleteEntry(conn, entry("/Shows/A B.mkv"), QString("pw"))), QStringLiteral("ok"));
        Outcome<QString> moved(svc().moveEntry(conn, ab, "/Shows", QString("pw")));
        QVERIFY(moved.wait(vexo::test::kHangMs));
        QVERIFY2(moved.ok(), qPrintable(moved.errorText()));
        QCOMPARE(moved.value(), QStringLiteral("/Shows/A B.mkv"));
        // Four bytes are the moved "abab". The file that blocked the move had one byte.
        QCOMPARE(QFile(dav.root() + "/Shows/A B.mkv").size(), qint64(4));
        // The wrong password is tried first, while the folder still exists. The next line then
        // proves that the folder had survived and can be deleted.
        QCOMPARE(failureOfVoid(svc().deleteEntry(conn, entry("/Movies", true), QString("nope"))), QStringLiteral("auth"));
        QCOMPARE(failureOfVoid(svc().deleteEntry(conn, entry("/Movies", true), QString("pw"))), QStringLiteral("ok"));
        QVERIFY(!QFileInfo::exists(dav.root() + "/Movies"));

        // Without a user name the files come with their own URLs.
        test::WebdavServer open;
        QVERIFY2(open.start(), qPrintable(open.error()));
        QVERIFY(writeTree(open.root(), {{"x y.mkv", "1"}}));
        Outcome<QList<MediaEntry>> anon(svc().browse(server(MediaSourceType::webdav, open.host(), open.port())));
        QVERIFY(anon.wait(vexo::test::kHangMs));
        QVERIFY2(anon.ok(), qPrintable(anon.errorText()));
        QCOMPARE(anon.value().size(), 1);
        QCOMPARE(anon.value()[0].url, std::optional<QString>(open.url() + "/x%20y.mkv"));
    }

    void namesThatClimbOutAreRefused() {
        // A server whose listing holds entries that would lead out of the folder.
        HttpServer fixture;
        QVERIFY(fixture.listen());
        // Counts the MOVE and DELETE requests that reach the server. The handler answers them with
        // 201, so an escaping request would look like a success and show up in this counter.
        int moves = 0;
        fixture.setFallback([&](HttpExchange *ex) {
            if (ex->request().method == "MOVE" || ex->request().method == "DELETE") {
                ++moves;
                ex->respond(201);
                return;
            }
            // Apart from the folder itself and good.mkv, the listing holds two hrefs that climb
            // only after decoding: "..%2Fx" becomes "../x" and "%2E%2E/y" becomes "../y". A check
            // on the encoded text would miss both.
            const QByteArray body =
                "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">"
                "<D:response><D:href>/dav/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop></D:propstat></D:response>"
                "<D:response><D:href>/dav/good.mkv</D:href><D:propstat><D:prop><D:resourcetype/><D:getcontentlength>3</D:getcontentlength></D:prop></D:propstat></D:response>"
                "<D:response><D:href>/dav/..%2Fx</D:href><D:propstat><D:prop><D:resourcetype/></D:prop></D:propstat></D:response>"
                "<D:response><D:href>/dav/%2E%2E/y</D:href><D:propstat><D:prop><D:resourcetype/></D:prop></D:propstat></D:response>"
                "</D:multistatus>";
            // 207 is the Multi-Status answer of WebDAV. The handler ignores the path, so other
            // requests all get this listing.
            ex->respond(207, body, "application/xml");
        });
        const MediaConnection conn = server(MediaSourceType::webdav, "127.0.0.1", fixture.port());
        Outcome<QList<MediaEntry>> listed(svc().browse(conn, QString("/dav/")));
        QVERIFY(listed.wait());
        QVERIFY2(listed.ok(), qPrintable(listed.errorText()));
        QCOMPARE(names(listed.value()), QStringList({"good.mkv"}));

        MediaEntry climb = entry("/dav/x");
        // The three refusals that follow test one input each: the entry's name, the target folder,
        // and the id of the entry to delete. Dots in any of them have to give "invalidTarget"
        // before a request is sent.
        climb.name = "../x";
        Outcome<QString> moved(svc().moveEntry(conn, climb, "/dav/sub"));
        QVERIFY(moved.wait());
        QCOMPARE(failureOf(moved), QStringLiteral("invalidTarget"));
        Outcome<QString> intoDots(svc().moveEntry(conn, entry("/dav/good.mkv"), "/dav/../etc"));
        QVERIFY(intoDots.wait());
        QCOMPARE(failureOf(intoDots), QStringLiteral("invalidTarget"));
        QCOMPARE(failureOfVoid(svc().deleteEntry(conn, entry("/dav/../etc", true))), QStringLiteral("invalidTarget"));
        QCOMPARE(moves, 0);
    }

    void miniDlnaBrowseAndCaptions() {
        QString why;
        // Creating the namespaces can fail on systems that do not permit it. The test is then
        // skipped with the reason, since that says nothing about the service.
        auto pair = test::NetnsPair::create(&why);
        if (!pair)
            QSKIP(qPrintable(why));
        test::DlnaServer dlna({.friendlyName = "Shelf", .notifyInterval = 900, .place = {.ns = &pair->b(), .address = pair->addressB()}});
        // The film is made before the server starts, so it is already there for the first scan.
        QVERIFY2(makeFilm(dlna.root(), &why), qPrintable(why));
        QVERIFY2(dlna.start(), qPrintable(dlna.error()));
        // The description URL is stored with the connection, so browsing needs no search for it.
        // The Gerbera test leaves it out to go through the candidates.
        const MediaConnection conn = server(MediaSourceType::dlna, pair->addressB(), dlna.port(), std::nullopt,
                                            [&](MediaConnection::Fields &f) { f.descUrl = dlna.descriptionUrl(); });
        checkDlna(*pair, conn);
    }

    void gerberaBrowseAndCaptionsWithoutDescriptionUrl() {
        QString why;
        auto pair = test::NetnsPair::create(&why);
        if (!pair)
            QSKIP(qPrintable(why));
        test::GerberaServer gerbera({.friendlyName = "Attic", .place = {.ns = &pair->b(), .address = pair->addressB()}});
        QVERIFY2(makeFilm(gerbera.root(), &why), qPrintable(why));
        QVERIFY2(gerbera.start(), qPrintable(gerbera.error()));
        // No stored description: found at the second candidate, "/description.xml".
        const MediaConnection conn = server(MediaSourceType::dlna, pair->addressB(), gerbera.port());
        checkDlna(*pair, conn);
    }

    void dlnaWithoutDescriptionFails() {
        HttpServer fixture;
        QVERIFY(fixture.listen());
        // Counts requests to show how many addresses are tried. With a 404 for each of them the
        // service has to give up, and the count also proves that none is asked twice.
        int asked = 0;
        fixture.setFallback([&](HttpExchange *ex) {
            ++asked;
            ex->respond(404);
        });
        const MediaConnection conn = server(MediaSourceType::dlna, "127.0.0.1", fixture.port());
        Outcome<QList<MediaEntry>> listed(svc().browse(conn));
        QVERIFY(listed.wait(vexo::test::kHangMs));
        const auto e = listed.errorAs<MediaSourceException>();
        QVERIFY(e);
        // Having no description is a failure of its own with the code "describe" and must not look
        // like an empty folder.
        QCOMPARE(e->code(), QStringLiteral("describe"));
        QCOMPARE(asked, 3);  // rootDesc.xml, description.xml, "/"
    }

    void captionNamesAndRepeats() {
        HttpServer fixture;
        QVERIFY(fixture.listen());
        fixture.setFallback([&](HttpExchange *ex) {
            const QString p = ex->request().path;
            if (p == "/c/1.srt" || p == "/c/same.srt")
                ex->respondBytes("one", "text/plain");
            else if (p == "/c/2.srt")
                ex->respondBytes("two", "text/plain");
            else if (p == "/Captions/12")
                ex->respondBytes("three", "text/plain");
            else if (p == "/c/empty.srt")
                ex->respondBytes("", "text/plain");
            else
                ex->respond(404);
        });
        MediaEntry film = entry("12");
        film.name = "Film.mkv";
        const QString base = fixture.baseUrl();
        // Six addresses give three captions. 1.srt is kept, same.srt has the same bytes and is
        // dropped, missing.srt answers 404, empty.srt has no content, then 2.srt and /Captions/12
        // are kept. The failed one must not spoil the rest.
        film.captionUrls = {base + "/c/1.srt", base + "/c/same.srt", base + "/c/missing.srt", base + "/c/empty.srt",
                            base + "/c/2.srt", base + "/Captions/12"};
        Outcome<QList<MediaSourceService::Caption>> got(svc().dlnaCaptions(film));
        QVERIFY(got.wait());
        QStringList files;
        for (const auto &c : got.value())
            files << c.fileName;
        // File names come from the film and not from the addresses, so "/Captions/12" also ends in
        // ".srt". The number counts captions that were kept, which is why 2.srt, fifth in the
        // list, becomes "Film (2).srt".
        QCOMPARE(files, QStringList({"Film.srt", "Film (2).srt", "Film (3).srt"}));
        // MiniDLNA's caption address is derived from the item's own.
        MediaEntry mini = entry("64$1");
        mini.url = "http://10.0.0.5:8200/MediaItems/31.mkv";
        mini.captionUrls = {"http://10.0.0.5:8200/Captions/31.srt", "http://10.0.0.5:8200/x.srt"};
        // From "/MediaItems/31.mkv" the address "/Captions/31.srt" is derived. The entry lists
        // that address too, and it must appear once, ahead of the other one.
        QCOMPARE(MediaSourceService::dlnaCaptionUrls(mini),
                 QStringList({"http://10.0.0.5:8200/Captions/31.srt", "http://10.0.0.5:8200/x.srt"}));
    }

    void notYetSaved() {
        const auto dlna = [](QString host, int port, std::optional<QString> udn) {
            return server(MediaSourceType::dlna, host, port, std::nullopt, [&](MediaConnection::Fields &f) { f.udn = udn; });
        };
        // This saved server is known by two hosts, "nas.lan" at home and "media.example.org"
        // outside. A found server may match it through either.
        const MediaConnection savedWebdav = server(MediaSourceType::webdav, "nas.lan", 5005, std::nullopt, [](MediaConnection::Fields &f) {
            f.outside = RemoteEndpoint("https://media.example.org/dav", std::nullopt, QString());
            f.reach = MediaReach::both;
        });
        const QList<MediaConnection> saved{server(MediaSourceType::smb, "NAS.local", 445), dlna("192.168.1.7", 8200, std::nullopt),
                                           dlna("192.168.1.9", 8200, QString("uuid:x")), savedWebdav};
        // Same type, and the same host as the saved "NAS.local" apart from letter case, so it
        // counts as saved. The FTP server on that host is of another type and stays in the list.
        const MediaConnection smbSame = server(MediaSourceType::smb, "nas.local", 445);
        const MediaConnection ftpSameHost = server(MediaSourceType::ftp, "nas.local", 21);
        // Without a UDN, DLNA servers are told apart by host and port, so 8200 is known and 9000
        // is new. With a UDN the device is recognised even after moving to another address and
        // port.
        const MediaConnection dlnaSamePort = dlna("192.168.1.7", 8200, std::nullopt);
        const MediaConnection dlnaOtherPort = dlna("192.168.1.7", 9000, std::nullopt);
        const MediaConnection dlnaSameUdn = dlna("192.168.1.50", 1234, QString("uuid:x"));
        const MediaConnection davByAlias = server(MediaSourceType::webdav, "192.168.1.5", 5005);
        MediaSourceService::rememberAlias(davByAlias, "MEDIA.example.org");
        const MediaConnection davNew = server(MediaSourceType::webdav, "192.168.1.6", 5005);
        const QList<MediaConnection> left = MediaSourceService::notYetSaved(
            {smbSame, ftpSameHost, dlnaSamePort, dlnaOtherPort, dlnaSameUdn, davByAlias, davNew}, saved);
        QStringList ids;
        for (const MediaConnection &c : left)
            ids << c.id();
        // Ids are compared because each connection gets a new one, so they identify the objects
        // without doubt. The three left are the FTP server, the DLNA server on another port and
        // the WebDAV server without an alias.
        QCOMPARE(ids, QStringList({ftpSameHost.id(), dlnaOtherPort.id(), davNew.id()}));
    }

    void activeEndpoint() {
        // Gives the connection both an inside address, from host and port, and a fixed outside
        // one. The reach then decides which of the two may be used.
        const auto withOutside = [](MediaReach reach, QString host, int port) {
            return server(MediaSourceType::webdav, host, port, QString("u"), [&](MediaConnection::Fields &f) {
                f.outside = RemoteEndpoint("https://media.example.org:8443/dav", QString("u"), QString());
                f.reach = reach;
            });
        };
        // Dereferences the awaited value, so it relies on the choice being made within 10 seconds.
        const auto endpoint = [&](const MediaConnection &c) { return *test::await(svc().activeEndpoint(c), 10000); };
        const auto defaultIPv4 = MediaSourceService::localIPv4;
        // The hook is static and outlives the test. The guard restores it even when a failing
        // check returns early.
        auto restore = qScopeGuard([&] { MediaSourceService::localIPv4 = defaultIPv4; });
        // Another /24 network than the device's: the outside view without a connection attempt.
        MediaSourceService::localIPv4 = [] { return QStringList{"10.0.0.5"}; };
        MediaSourceService::Endpoint e = endpoint(withOutside(MediaReach::both, "192.168.1.20", 5005));
        QVERIFY(e.outside);
        QCOMPARE(e.conn.host(), QStringLiteral("media.example.org"));
        // The outside view replaces host and port with those of the outside URL, so the port is
        // 8443 and not the 5005 used at home.
        QCOMPARE(e.conn.port(), 8443);
        // Reach outside always, inside always.
        QVERIFY(endpoint(withOutside(MediaReach::outside, "127.0.0.1", 1)).outside);
        QVERIFY(!endpoint(withOutside(MediaReach::inside, "192.168.1.20", 5005)).outside);
        // Reach both with a home address that answers: the server itself.
        HttpServer home;
        QVERIFY(home.listen());
        QVERIFY(!endpoint(withOutside(MediaReach::both, "127.0.0.1", home.port())).outside);
        QVERIFY(endpoint(withOutside(MediaReach::both, "127.0.0.1", test::freeTcpPort())).outside);

        // A DLNA server whose address now answers with another device's description.
        home.setFallback([](HttpExchange *ex) { ex->respondBytes("<root><UDN>uuid:somebody-else</UDN></root>", "text/xml"); });
        const auto dlna = [&](QString udn) {
            return server(MediaSourceType::dlna, "127.0.0.1", home.port(), std::nullopt, [&](MediaConnection::Fields &f) {
                f.udn = udn;
                f.descUrl = home.baseUrl() + "/rootDesc.xml";
            });
        };
        QVERIFY(!*test::await(MediaSourceService::insideReachable(dlna("uuid:mine")), 10000));
        // The description says "uuid:somebody-else", so UDNs are compared without regard to letter
        // case. The line before has a different UDN and fails although the address answers.
        QVERIFY(*test::await(MediaSourceService::insideReachable(dlna("UUID:Somebody-Else")), 10000));
        // Device and server now share 192.168.1, so the network rule no longer settles the matter
        // and the attempt to connect has to give the negative answer.
        MediaSourceService::localIPv4 = [] { return QStringList{"192.168.1.3"}; };
        QVERIFY(!*test::await(MediaSourceService::insideReachable(server(MediaSourceType::smb, "192.168.1.20", test::freeTcpPort())), 10000));
    }

    void checkOutsideRefusesPlainHttp() {
        const std::optional<WebdavCheck> c = test::await(svc().checkOutside("http://media.example.org/dav", "u", "p"));
        // The result is a value of its own and not an exception, so the caller can tell a plain
        // http address from a server that does not answer.
        QCOMPARE(c, std::optional<WebdavCheck>(WebdavCheck::insecure));
    }

    void sameDeviceAs() {
        const MediaConnection smbNas = server(MediaSourceType::smb, "nas.local", 445);
        const MediaConnection dav = server(MediaSourceType::webdav, "192.168.1.5", 5005);
        const MediaConnection ftp = server(MediaSourceType::ftp, "NAS.local", 21);
        const MediaConnection dlna = server(MediaSourceType::dlna, "192.168.1.5", 8200);
        const MediaConnection other = server(MediaSourceType::webdav, "192.168.1.99", 80);
        // The server asked about is in the store as well and must not be returned as its own
        // neighbour. The order given here is also the order of the expected result.
        svc().store()->setServersForTest({smbNas, dlna, dav, other, ftp});
        QStringList asked;
        const auto defaultResolve = MediaSourceService::resolveHost;
        auto restore = qScopeGuard([&] { MediaSourceService::resolveHost = defaultResolve; });
        MediaSourceService::resolveHost = [&](QString host) -> QCoro::Task<QStringList> {
            asked << host;
            co_return host == "nas.local" ? QStringList{"192.168.1.5"} : QStringList{};
        };
        const std::optional<QList<MediaConnection>> same = test::await(svc().sameDeviceAs(smbNas));
        QVERIFY(same);
        QStringList ids;
        for (const MediaConnection &c : *same)
            ids << c.id();
        QCOMPARE(ids, QStringList({dav.id(), ftp.id()}));
        QVERIFY(!asked.contains("192.168.1.5"));  // addresses are not looked up
        // Empties the shared store, so the made-up servers are not seen by whatever uses the
        // service afterwards.
        svc().store()->setServersForTest({});
    }
};

// A core application provides the event loop that the tasks and servers need, without requiring a
// display. The moc include has to follow because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestMediaSourceService)
#include "tst_media_source_service.moc"
