// The home-network subtitle picker's model over real servers: a WebDAV or Samba folder ranked
// for the video, entering and climbing folders up to the saved servers and out, reading a picked
// file within the 8 MiB limit, a failed listing and its retry, a DLNA server browsed through its
// outside view, and (in a namespace pair) the captions MiniDLNA links to the video and the jump
// to the same machine saved as a WebDAV server.
#include "picker_test_files.h"
#include "core/http_server.h"
#include "features/media/media_source_service.h"
#include "l10n/ui_language.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "fixtures/tls_front.h"
#include "ui/media/file_actions.h"
#include "ui/media/network_subtitle_picker.h"
#include "ui/widgets/feedback.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

using namespace vexo;

namespace {

// "name*" for the best match, "name!" for a picture subtitle, "name/" for a folder.
QString rowsText(const QList<NetworkSubtitlePicker::Row> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << r.entry.name + (r.best ? "*" : "") + (r.vobSub ? "!" : "") + (r.entry.isDir ? "/" : "");
    return out.join(" | ");
}

// The same notation for the rows as the page gets them: here the `kind` string carries what the
// other overload reads from `vobSub` and `isDir`. A key missing from the map reads as false or an
// empty string, so it shows up as a wrong text in the comparison.
QString rowsText(const QVariantList &items)
{
    QStringList out;
    for (const QVariant &v : items) {
        const QVariantMap m = v.toMap();
        const QString kind = m["kind"].toString();
        out << m["name"].toString() + (m["best"].toBool() ? "*" : "") + (kind == "vobsub" ? "!" : "") +
                   (kind == "folder" ? "/" : "");
    }
    return out.join(" | ");
}

// For the lists of servers, captions and twins, in the order given; a map without a name adds an
// empty string, so the list keeps its length.
QStringList names(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &v : list)
        out << v.toMap()["name"].toString();
    return out;
}

// Sets only the id, the name and the folder flag, so the ranking has nothing else to go by. The id
// is made from the name, so two entries of one name would share it.
MediaEntry file(const QString &name, bool dir = false)
{
    MediaEntry e;
    e.id = "/x/" + name;
    e.name = name;
    e.isDir = dir;
    return e;
}

// A failed listing settles too, which is why callers check failed() next. It can also be true at
// once when no load has begun, so it has to follow a call that sets loading before it returns.
bool settled(NetworkSubtitlePicker &p, int ms = 20000)
{
    return test::waitFor([&] { return !p.loading(); }, ms);
}

// enter() and pick() take a row's position, which depends on the ranking, so tests look it up by
// name. Gives the first match or -1, and holds only until the next listing.
int indexOf(NetworkSubtitlePicker &p, const QString &name)
{
    const QVariantList items = p.items();
    for (int i = 0; i < items.size(); ++i)
        if (items[i].toMap()["name"].toString() == name)
            return i;
    return -1;
}

// A function rather than a constant, so that tr2 runs after initTestCase has set the language.
QString tooBigText() { return tr2("This file is too big for a subtitle.", QString::fromUtf8("Bu dosya altyazı için çok büyük.")); }

}  // namespace

// The tests share one MediaSourceService and one Feedback. Saved servers are therefore cleared
// after each test, and a toast is recognised by a change of its serial, not by its text alone.
class TestNetworkSubtitlePicker : public QObject {
    Q_OBJECT

    MediaSourceService &svc() { return *MediaSourceService::instance(); }

    // The start folder of a video in `names` below the server's root, as the folder browser makes it.
    std::optional<SubtitleFolder> startIn(const MediaConnection &conn, const QStringList &names,
                                          std::optional<QString> password = std::nullopt)
    {
        // A chain shorter than `names` means that a folder was not found, and counts as a failure
        // instead of starting higher up. `names` needs at least one entry, since last() is taken
        // from the chain below.
        const std::optional<QList<MediaEntry>> chain = test::await(svc().matchFolder(conn, names, password), 20000);
        if (!chain || chain->size() != names.size())
            return std::nullopt;
        const std::optional<QList<MediaEntry>> listed = test::await(svc().browse(conn, chain->last().id, password), 20000);
        if (!listed)
            return std::nullopt;
        SubtitleFolder f;
        f.connection = conn;
        f.password = password;
        f.folderId = chain->last().id;
        f.folderTitle = chain->last().name;
        f.path = names;
        // Shared and const, so each picker built from this folder copies a pointer and not the
        // entries.
        f.entries = std::make_shared<const QList<MediaEntry>>(*listed);
        return f;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected toasts and labels are English, whatever the machine's own locale is.
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        Feedback::instance()->attachToastHost();
        // The WebDAV test writes a .hidden.srt and expects no row for it.
        svc().setShowHidden(false);
    }
    // QtTest calls this after each test and each data row, failed ones included. Without it the
    // servers of one test would turn up in the next one's list.
    void cleanup() { svc().store()->setServersForTest({}); }

    // Each row holds the video's title, the entries in the order the server lists them, and the
    // expected rows in the notation of rowsText.
    void rowsOfAFolder_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QList<MediaEntry>>("listed");
        QTest::addColumn<QString>("rows");
        // The language word is set aside; the index file ranks as high but comes later.
        QTest::newRow("an episode's folder")
            << "Show.S01E02.mkv"
            << QList<MediaEntry>{file("Show.S01E02.mkv"), file("Show.S01E02.en.srt"), file("Show.S01E03.srt"),
                                 file("notes.txt"), file("Show.S01E02.idx")}
            << "Show.S01E02.en.srt* | Show.S01E02.idx! | Show.S01E03.srt | notes.txt";
        // Both names match the title, so Film.IDX keeps its place at the top. It gets no star as a
        // picture subtitle, and the star is not handed on to Film.srt in second place either.
        QTest::newRow("a picture subtitle first is no best match")
            << "Film.mkv" << QList<MediaEntry>{file("Film.IDX"), file("Film.srt")} << "Film.IDX! | Film.srt";
        // All four rank alike, so b stays before a: the rows are not sorted by name. Without a
        // match there is no star, and a.ASS shows that the extension's case does not matter.
        QTest::newRow("nothing matches: listing order")
            << "Other" << QList<MediaEntry>{file("b.srt"), file("a.ASS"), file("c.vtt"), file("d.smi")}
            << "b.srt | a.ASS | c.vtt | d.smi";
        // Natural order compares the numbers, 2 before 10, where a comparison by characters would
        // put "Season 10" first. The picture and the .nfo get no row, although the .nfo carries
        // the film's name.
        QTest::newRow("folders after the files, in natural order")
            << "Film" << QList<MediaEntry>{file("Season 10", true), file("x.sub"), file("Season 2", true), file("poster.jpg"),
                                           file("Film.nfo")}
            << "x.sub | Season 2/ | Season 10/";
        // The video is no subtitle, so nothing is left and the joined text is empty.
        QTest::newRow("only the video") << "Film.mkv" << QList<MediaEntry>{file("Film.mkv")} << "";
    }
    void rowsOfAFolder()
    {
        QFETCH(QString, title);
        QFETCH(QList<MediaEntry>, listed);
        QFETCH(QString, rows);
        // rowsFor is static and works on plain entries, so the ranking is tested without a server
        // or a wait.
        QCOMPARE(rowsText(NetworkSubtitlePicker::rowsFor(title, listed)), rows);
    }

    void vobSubNames()
    {
        // Only the extension decides, in upper or lower case. A .sub does not count, as text
        // formats use that extension too, and a bare "idx" has no extension at all.
        QVERIFY(NetworkSubtitlePicker::isVobSub("Film.idx"));
        QVERIFY(NetworkSubtitlePicker::isVobSub("FILM.IDX"));
        QVERIFY(!NetworkSubtitlePicker::isVobSub("Film.sub"));
        QVERIFY(!NetworkSubtitlePicker::isVobSub("idx"));
    }

    // From the video's folder down into a sub-folder, then up to the root, the saved servers and out.
    void aWebdavFolderFromTheVideoUpAndOut()
    {
        test::WebdavServer dav;
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        // Episode 3 is there to be outranked, Extras to be entered, and .hidden.srt to be left
        // out.
        QVERIFY(test::writeTree(dav.root(), {{"TV/Show/Season 1/Show.S01E02.mkv", "video"},
                               {"TV/Show/Season 1/Show.S01E03.srt", "three"},
                               {"TV/Show/Season 1/Show.S01E02.en.srt", "two"},
                               {"TV/Show/Season 1/Extras/Show.S01E02.tr.srt", "iki"},
                               {"TV/Show/Season 1/.hidden.srt", "hidden"}}));
        const MediaConnection conn = test::savedServer(MediaSourceType::webdav, "Attic", "127.0.0.1", dav.port());
        // The test lists this server but does not open it; the address is from a block reserved
        // for documentation. The name is left empty on purpose, for the check of the server list
        // below.
        const MediaConnection other = test::savedServer(MediaSourceType::smb, "", "192.0.2.1", 445);
        svc().store()->setServersForTest({conn, other});
        const std::optional<SubtitleFolder> start = startIn(conn, {"TV", "Show", "Season 1"});
        QVERIFY(start);

        // The options are, in order, the start folder, the online source and the device source. An
        // empty function means that the page does not offer that source.
        NetworkSubtitlePicker p("Show.S01E02.mkv", {start, {}, {}});
        QSignalSpy finished(&p, &NetworkSubtitlePicker::finished);
        QVERIFY(settled(p));
        QVERIFY2(!p.failed(), qPrintable(p.errorText()));
        QCOMPARE(p.mode(), QString("folder"));
        // However deep the folder, the crumbs are the root and the folder.
        QCOMPARE(p.crumbNames(), QStringList({"Attic", "Season 1"}));
        QCOMPARE(rowsText(p.items()), QString("Show.S01E02.en.srt* | Show.S01E03.srt | Extras/"));

        // Below the start folder each folder entered adds a crumb, and back takes off one at a
        // time.
        p.enter(indexOf(p, "Extras"));
        QVERIFY(settled(p));
        QCOMPARE(p.crumbNames(), QStringList({"Attic", "Season 1", "Extras"}));
        QCOMPARE(rowsText(p.items()), QString("Show.S01E02.tr.srt*"));
        p.back();
        QVERIFY(settled(p));
        QCOMPARE(p.crumbNames(), QStringList({"Attic", "Season 1"}));
        // From the start folder back goes straight to the root: TV and Show have no crumbs, so
        // they are not climbed one by one. The only row there is TV/.
        p.back();
        QVERIFY(settled(p));
        QCOMPARE(p.crumbNames(), QStringList({"Attic"}));
        QCOMPARE(rowsText(p.items()), QString("TV/"));
        p.back();
        QVERIFY(settled(p));
        QCOMPARE(p.mode(), QString("servers"));
        QVERIFY(p.crumbNames().isEmpty());
        // A server without a name shows its host.
        QCOMPARE(names(p.servers()), QStringList({"Attic", "192.0.2.1"}));
        // Reaching the server list does not end the picker; only the next back does, once and
        // without a result.
        QCOMPARE(finished.size(), 0);
        p.back();
        QCOMPARE(finished.size(), 1);
        QVERIFY(p.closed());
        QVERIFY(!p.result());
    }

    // The 8 MiB limit exactly and one byte over, a file gone since the listing, and a good read.
    void aPickedFileIsReadWithinTheLimit_data()
    {
        // Both protocols go through the same four files, since the limit and the failed read have
        // to behave alike in each.
        QTest::addColumn<QString>("kind");
        QTest::newRow("webdav") << "webdav";
        QTest::newRow("smb") << "smb";
    }
    void aPickedFileIsReadWithinTheLimit()
    {
        QFETCH(QString, kind);
        // Keeps whichever server the row starts alive beyond the branch that made it; from there
        // on only its root() is needed.
        std::unique_ptr<test::ServerProcess> process;
        MediaConnection conn;
        std::optional<QString> password;
        if (kind == "webdav") {
            auto dav = std::make_unique<test::WebdavServer>(test::WebdavServer::Options{.user = "vexo", .password = "pw"});
            QVERIFY2(dav->start(), qPrintable(dav->error()));
            conn = test::savedServer(MediaSourceType::webdav, "Dav", "127.0.0.1", dav->port(),
                          [](MediaConnection::Fields &f) { f.username = "vexo"; });
            // The password is not among the connection's fields set here; it goes beside the
            // connection, through startIn into the start folder and so to the picker.
            password = "pw";
            // Moved last, once the port has been read, because `dav` is null afterwards.
            process = std::move(dav);
        } else {
            auto smb = std::make_unique<test::SambaServer>();
            QVERIFY2(smb->start(), qPrintable(smb->error()));
            conn = test::savedServer(MediaSourceType::smb, "Nas", "127.0.0.1", smb->port(), [](MediaConnection::Fields &f) {
                f.username = "vexo";
                // With the share named here, the path given to startIn begins inside it, so
                // "Films" fits both servers.
                f.share = "media";
            });
            password = "vexo-pass";
            process = std::move(smb);
        }
        const QByteArray text = "1\r\n00:00:01,000 --> 00:00:02,000\r\nMerhaba\r\n\r\n";
        // At 8 MiB, exact.srt has 8,388,608 bytes and must pass, and over.srt has 8,388,609 and
        // must not. gone.srt has to exist for now, so that the listing gives it a row.
        QVERIFY(test::writeTree(process->root(), {{"Films/Film.mkv", "video"},
                                    {"Films/Film.srt", text},
                                    {"Films/exact.srt", QByteArray(NetworkSubtitlePicker::kLimit, 'a')},
                                    {"Films/over.srt", QByteArray(NetworkSubtitlePicker::kLimit + 1, 'a')},
                                    {"Films/gone.srt", "soon gone"}}));
        // Listed once, while gone.srt is still there, and handed to each of the four pickers
        // below.
        const std::optional<SubtitleFolder> start = startIn(conn, {"Films"}, password);
        QVERIFY(start);

        struct Case {
            QString name;
            QString toast;  // empty: read and closed
            qint64 size;
        };
        const QString cantRead = tr2("This subtitle file couldn't be read.", QString::fromUtf8("Bu altyazı dosyası okunamadı."));
        // Each case gets a picker of its own, because a good read closes it. The size is compared
        // only where no toast is expected, so the 0 of the failing cases is not used.
        for (const Case &c : QList<Case>{{"over.srt", tooBigText(), 0},
                                         {"gone.srt", cantRead, 0},
                                         {"exact.srt", {}, NetworkSubtitlePicker::kLimit},
                                         {"Film.srt", {}, text.size()}}) {
            NetworkSubtitlePicker p("Film.mkv", {start, {}, {}});
            QVERIFY(settled(p));
            QVERIFY2(!p.failed(), qPrintable(p.errorText()));
            const int at = indexOf(p, c.name);
            QVERIFY2(at >= 0, qPrintable(rowsText(p.items())));
            if (c.name == "gone.srt")
                QVERIFY(QFile::remove(process->root() + "/Films/gone.srt"));  // since the listing
            // Taken before the pick: the toast of the case before may still be the current one,
            // and only a new serial shows that this pick raised its own.
            const int serial = Feedback::instance()->toastSerial();
            p.pick(at);
            if (c.toast.isEmpty()) {
                QVERIFY2(test::waitFor([&] { return p.closed(); }, vexo::test::kHangMs), qPrintable(c.name));
                QVERIFY(p.result());
                QCOMPARE(p.result()->name, c.name);
                QCOMPARE(p.result()->bytes.size(), c.size);
                // Both good files are plain ASCII, which is reported as utf-8.
                QCOMPARE(p.result()->codepage, QString("utf-8"));
                // exact.srt is compared by length alone; here each byte has to come through, the
                // \r\n line ends included.
                if (c.name == "Film.srt")
                    QCOMPARE(p.result()->bytes, text);
            } else {
                QVERIFY2(test::waitFor([&] { return Feedback::instance()->toastSerial() != serial; }, vexo::test::kHangMs), qPrintable(c.name));
                QCOMPARE(Feedback::instance()->toastText(), c.toast);
                QVERIFY(Feedback::instance()->toastError());
                // After a failed read the page stays open, so another file can be picked.
                QVERIFY(!p.closed());
            }
        }
    }

    // Nothing answers yet: the error state; once the server runs, Retry lists the same folder.
    void aFailedListingRetriesTheSamePlace()
    {
        // Nothing listens on this port yet, so the first listing finds no server. The number is
        // kept to start the server on it later, where the saved connection expects it.
        const quint16 port = test::freeTcpPort();
        const MediaConnection conn = test::savedServer(MediaSourceType::webdav, "Later", "127.0.0.1", port);
        // `entries` is left unset, so the picker has to ask the server for the folder itself.
        SubtitleFolder start;
        start.connection = conn;
        start.folderId = "/Films";
        start.folderTitle = "Films";
        start.path = {"Films"};
        NetworkSubtitlePicker p("Film.mkv", {start, {}, {}});
        QVERIFY(settled(p));
        QVERIFY(p.failed());
        // Compares with the text made for the unreachable reason, so the test checks which failure
        // was recognised and does not repeat its wording.
        QCOMPARE(p.errorText(), fileActionErrorText(FileActionFailure::unreachable, UiLanguage::instance()->l10n()));
        QVERIFY(p.items().isEmpty());

        test::WebdavServer dav({.place = {.port = port}});
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        QVERIFY(test::writeTree(dav.root(), {{"Films/Film.srt", "x"}}));
        // The same picker is kept. The crumbs must still be those of the start folder, which shows
        // that Retry does not fall back to the root.
        p.retry();
        QVERIFY(settled(p));
        QVERIFY2(!p.failed(), qPrintable(p.errorText()));
        QCOMPARE(p.crumbNames(), QStringList({"Later", "Films"}));
        QCOMPARE(rowsText(p.items()), QString("Film.srt*"));
    }

    // From the list of saved servers: a WebDAV server, and a DLNA server with an https outside
    // address, which is browsed through its outside WebDAV view.
    void savedServersOpenAtTheirRoot()
    {
        // The https front below shows a certificate of the test's own authority, which this
        // process has to accept before the picker connects.
        QVERIFY(test::TestCa::trustInProcess());
        test::WebdavServer dav;
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        test::WebdavServer outside;
        QVERIFY2(outside.start(), qPrintable(outside.error()));
        // Adds TLS in front of the plain WebDAV server `outside`, which gives the https address
        // that the DLNA connection needs.
        test::TlsFront front(outside.port());
        QVERIFY(front.listen());
        // A path that ends in a slash makes an empty folder. The two trees have no name in common,
        // so the rows tell which server answered.
        QVERIFY(test::writeTree(dav.root(), {{"Films/", ""}, {"top.srt", "x"}}));
        QVERIFY(test::writeTree(outside.root(), {{"Outside/", ""}, {"far.srt", "y"}}));
        const MediaConnection attic = test::savedServer(MediaSourceType::webdav, "Attic", "127.0.0.1", dav.port());
        // The port is merely a free one, with no DLNA server behind it, so the rows expected below
        // can only have come through the outside address.
        const MediaConnection tv = test::savedServer(MediaSourceType::dlna, "Living Room", "127.0.0.1", test::freeTcpPort(),
                                          [&](MediaConnection::Fields &f) {
                                              f.outside = RemoteEndpoint(front.baseUrl() + "/",
                                                                         std::nullopt, QString());
                                              f.reach = MediaReach::inside;
                                          });
        svc().store()->setServersForTest({attic, tv});

        // Without a start folder the picker opens on the saved servers.
        NetworkSubtitlePicker p("Film.mkv", {});
        QVERIFY(settled(p));
        QCOMPARE(p.mode(), QString("servers"));
        QCOMPARE(names(p.servers()), QStringList({"Attic", "Living Room"}));
        p.openServer(attic.id());
        QVERIFY(settled(p));
        QVERIFY2(!p.failed(), qPrintable(p.errorText()));
        QCOMPARE(p.crumbNames(), QStringList({"Attic"}));
        QCOMPARE(rowsText(p.items()), QString("top.srt | Films/"));
        // A server's root has nothing above it but the list, from which the same picker can open
        // another server.
        p.back();
        QVERIFY(settled(p));
        QCOMPARE(p.mode(), QString("servers"));

        p.openServer(tv.id());
        QVERIFY(settled(p));
        QVERIFY2(!p.failed(), qPrintable(p.errorText()));
        // Through its outside view the DLNA server is shown as ordinary folders, hence "folder"
        // and not "dlna", with files before folders as on any WebDAV server.
        QCOMPARE(p.mode(), QString("folder"));
        QCOMPARE(p.crumbNames(), QStringList({"Living Room"}));
        QCOMPARE(rowsText(p.items()), QString("far.srt | Outside/"));
        QVERIFY(!p.closed());
    }

    // A listing that answers after the user went back to the server list changes nothing there.
    void aLateListingIsDropped()
    {
        // Accepts requests but leaves them open, which keeps the picker loading for as long as the
        // test needs.
        HttpServer stalled;
        QVERIFY(stalled.listen());
        // An exchange may be destroyed while it is held here, for instance when the client drops
        // its request. The QPointer turns null then, and the loop below passes over it.
        QList<QPointer<HttpExchange>> held;
        stalled.setFallback([&](HttpExchange *ex) { held << ex; });
        const MediaConnection slow = test::savedServer(MediaSourceType::webdav, "Slow", "127.0.0.1", stalled.port());
        svc().store()->setServersForTest({slow});
        SubtitleFolder start;
        // No folder id is set, so the picker starts at the server's root and one back leads to the
        // server list.
        start.connection = slow;
        NetworkSubtitlePicker p("Film.mkv", {start, {}, {}});
        // The listing must be under way before back(), so the test waits until its request has
        // reached the server.
        QVERIFY(test::waitFor([&] { return !held.isEmpty(); }));
        QVERIFY(p.loading());
        p.back();
        QVERIFY(settled(p));
        QCOMPARE(p.mode(), QString("servers"));
        // The late answers are errors, so a picker that still listened to them would show a
        // failure over the server list.
        for (const QPointer<HttpExchange> &ex : held)
            if (ex)
                ex->respond(500);
        // Waits a full second for something that must not happen; a check straight after respond()
        // would run before the answer could arrive.
        QVERIFY(!test::waitFor([&] { return p.failed() || p.loading(); }, 1000));
        QCOMPARE(names(p.servers()), QStringList({"Slow"}));
    }

    void noSavedServers()
    {
        // An empty list is a normal state: it settles and is not reported as a failure.
        svc().store()->setServersForTest({});
        NetworkSubtitlePicker p("Film", {});
        QVERIFY(settled(p));
        QVERIFY(!p.failed());
        QVERIFY(p.servers().isEmpty());
    }

    // The page's further sources: an answer closes the page with it, none leaves it open.
    void furtherSourcesCloseOnlyWithASubtitle()
    {
        std::optional<ExternalSubtitle> answer;
        int asked = 0;
        // Reads `answer` each time it runs, so the test changes the outcome by setting the
        // variable. Both captured locals are declared before the picker, so they outlive it.
        NetworkSubtitlePicker::Source source = [&](QPointer<QQuickItem>) -> QCoro::Task<std::optional<ExternalSubtitle>> {
            ++asked;
            co_return answer;
        };
        NetworkSubtitlePicker p("Film", {std::nullopt, {}, source});
        QVERIFY(settled(p));
        QVERIFY(p.hasDevice());
        QVERIFY(!p.hasOnline());
        p.pickOnline();  // not given
        p.pickDevice();
        QVERIFY(test::waitFor([&] { return asked == 1; }));
        QVERIFY(!p.closed());
        // The same source now gives a subtitle. Asking it a second time also shows that an empty
        // answer does not use it up.
        answer = ExternalSubtitle{"device.srt", "bytes", "utf-8"};
        p.pickDevice();
        QVERIFY(test::waitFor([&] { return p.closed(); }));
        QCOMPARE(p.result()->name, QString("device.srt"));
        QCOMPARE(asked, 2);
    }

    // MiniDLNA links Film.srt to the film; the same machine is saved as a WebDAV server too.
    void dlnaCaptionsAndTheSameDeviceOverWebdav()
    {
        QString why;
        // Where the namespaces cannot be made, for example for lack of rights, the test is skipped
        // with the reason and does not fail.
        auto pair = test::NetnsPair::create(&why);
        if (!pair)
            QSKIP(qPrintable(why));
        const QByteArray caption = "1\r\n00:00:00,000 --> 00:00:01,000\r\nFrom the caption\r\n\r\n";
        // Both servers run in namespace b under one address, which is what makes them the same
        // machine to the picker.
        test::DlnaServer dlna({.friendlyName = "Shelf", .notifyInterval = 900, .place = {.ns = &pair->b(), .address = pair->addressB()}});
        // Makes a real one-second video for the server to index. The film and its caption are
        // written before start(), so the first scan finds them together.
        QVERIFY(QProcess::execute("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "1",
                                             "-c:v", "mpeg4", dlna.root() + "/Film.mkv"}) == 0);
        QVERIFY(test::writeTree(dlna.root(), {{"Film.srt", caption}}));
        QVERIFY2(dlna.start(), qPrintable(dlna.error()));
        test::WebdavServer dav({.place = {.ns = &pair->b(), .address = pair->addressB()}});
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        QVERIFY(test::writeTree(dav.root(), {{"Videos/Film.mkv", "video"}, {"Videos/Film.en.srt", "english"}, {"Videos/Other/", ""}}));

        // Requests leave from namespace a from here on, so this has to come before the first one
        // to b's address; the scope lasts until the test ends.
        test::NetnsScope in(pair->a());
        QVERIFY(in.ok());
        const MediaConnection shelf = test::savedServer(MediaSourceType::dlna, "Shelf", pair->addressB(), dlna.port(),
                                             [&](MediaConnection::Fields &f) { f.descUrl = dlna.descriptionUrl(); });
        const MediaConnection nas = test::savedServer(MediaSourceType::webdav, "NAS", pair->addressB(), dav.port());
        svc().store()->setServersForTest({shelf, nas});

        // The folder browser's start folder: the container that lists the film, and its path.
        SubtitleFolder start;
        start.connection = shelf;
        QString video;  // the film's name as the server lists it
        // MiniDLNA fills its library after it has started, so the search begins again from the
        // root until the film turns up.
        QVERIFY(test::waitFor([&] {
            // Searched level by level. The root has no id and an empty path; a folder's path is
            // its parent's path with its own name added.
            QList<std::pair<std::optional<QString>, QStringList>> queue{{std::nullopt, {}}};
            // Limits one attempt to 30 listings, since a DLNA server shows the same files under
            // several views.
            for (int asked = 0; asked < 30 && !queue.isEmpty(); ++asked) {
                const auto [id, path] = queue.takeFirst();
                const std::optional<QList<MediaEntry>> listed = test::await(svc().browse(shelf, id), 20000);
                // A failed listing ends only this attempt; waitFor then begins another.
                if (!listed)
                    return false;
                for (const MediaEntry &e : *listed) {
                    if (e.isDir) {
                        queue.append({e.id, path + QStringList{e.name}});
                    } else if (e.name.startsWith("Film") && e.isVideo()) {
                        // Taken as listed, because the server need not show the file's extension;
                        // the match above asks only for the beginning "Film".
                        video = e.name;
                        start.folderId = id;
                        start.folderTitle = path.isEmpty() ? QString() : path.last();
                        start.path = path;
                        start.entries = std::make_shared<const QList<MediaEntry>>(*listed);
                        return true;
                    }
                }
            }
            return false;
        }, vexo::test::kHangMs));
        // The WebDAV side has the film in "Videos": the deepest folder of the path found there.
        start.path << "Videos";

        NetworkSubtitlePicker p(video, {start, {}, {}});
        QVERIFY(settled(p, 30000));
        QVERIFY2(!p.failed(), qPrintable(p.errorText()));
        QCOMPARE(p.mode(), QString("dlna"));
        QCOMPARE(names(p.captions()), QStringList({"Film.srt"}));
        // The server being viewed does not count as its own twin, so of the two saved servers only
        // the WebDAV one is left.
        QCOMPARE(p.twins().size(), 1);
        const QVariantMap twin = p.twins()[0].toMap();
        QCOMPARE(twin["id"].toString(), nas.id());
        QCOMPARE(twin["name"].toString(), QString("NAS"));
        QCOMPARE(twin["label"].toString(), QString("WebDAV"));

        // The twin opens at the matching folder and not at its root. Of the start path only
        // "Videos" exists there, which gives the crumbs NAS and Videos.
        p.openTwin(nas.id());
        QVERIFY(settled(p));
        QVERIFY2(!p.failed(), qPrintable(p.errorText()));
        QCOMPARE(p.mode(), QString("folder"));
        QCOMPARE(p.crumbNames(), QStringList({"NAS", "Videos"}));
        QCOMPARE(rowsText(p.items()), QString("Film.en.srt* | Other/"));
        // Back climbs the twin's folders, then returns to the DLNA view.
        p.back();
        QVERIFY(settled(p));
        QCOMPARE(p.crumbNames(), QStringList({"NAS"}));
        p.back();
        // The DLNA view is loaded again on the way back, hence the longer wait, and has to show
        // its caption once more.
        QVERIFY(settled(p, 30000));
        QCOMPARE(p.mode(), QString("dlna"));
        QCOMPARE(names(p.captions()), QStringList({"Film.srt"}));
        // Unlike pick(), this closes the picker before it returns, so no wait stands between the
        // call and the check.
        p.pickCaption(0);
        QVERIFY(p.closed());
        QCOMPARE(p.result()->name, QString("Film.srt"));
        QCOMPARE(p.result()->bytes, caption);

        // Reached from the server list, not as the start folder's server: no captions.
        NetworkSubtitlePicker listed(video, {});
        QVERIFY(settled(listed));
        listed.openServer(shelf.id());
        QVERIFY(settled(listed, 30000));
        QCOMPARE(listed.mode(), QString("dlna"));
        QVERIFY(listed.captions().isEmpty());
        // The twin follows from the saved servers' address and needs no start folder, so it is
        // offered here as well.
        QCOMPARE(listed.twins().size(), 1);
        // From a DLNA view, back leads to the saved servers, then out.
        listed.back();
        QVERIFY(settled(listed));
        QCOMPARE(listed.mode(), QString("servers"));
        listed.back();
        QVERIFY(listed.closed());
    }
};

// Supplies main() with an application object and runs the private slots. The .moc include after it
// is needed because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestNetworkSubtitlePicker)
#include "tst_network_subtitle_picker.moc"
