// The TV folder browser's rules and state on a fake backend: size texts, grid columns,
// playability, captions and pictures of rows and tiles, the rewatch rule, the listing key that
// drops a replaced listing, the outside answer of another server, "Try again" at the top and
// deeper down, the focus after coming up and after a view switch, and rows that keep their
// identity while the stores change.
#include "data/stores/settings_store.h"
#include "features/media/posters/media_posters.h"
#include "features/media/tv_media_resume.h"
#include "state/app_state.h"
#include "support/fake_tv_media_backend.h"
#include "support/test_support.h"
#include "tv/media/tv_media_browser.h"
#include "tv/media/tv_server_screen.h"
#include "tv/tv_browser_fixture.h"

#include <QSignalSpy>
#include <QtTest>

#include <map>
#include <memory>

using namespace vexo;
using test::FakeTvMediaBackend;
using test::FolderBackend;
using test::HoldGate;

namespace {

TvServerEntry folder(const QString &id, const QString &name) { return test::folderEntry(id, name); }

// Without an address the entry carries nullopt, and then the server's kind and reach decide
// whether it plays, as the playability rows below show.
TvServerEntry file(const QString &id, const QString &name, std::optional<QString> address = std::nullopt) {
    return test::fileEntry(id, name, std::move(address));
}

// The name is the id in capitals, so a test can tell which of the two a text is built from: the
// path of server "nas" reads "NAS", while its listing key starts with "nas".
TvServerConnection server(const QString &id, TvServerKind kind) {
    TvServerConnection c = FakeTvMediaBackend::server(id, kind, QStringLiteral("10.0.0.9"));
    c.name = id.toUpper();
    return c;
}

// The lambda captures the plain pointer and takes no ownership, so the backend has to outlive the
// browser. The tests declare the backend first, which makes C++ destroy it last.
TvMediaBrowser::Host hostFor(TvMediaBackend *backend) {
    TvMediaBrowser::Host host;
    host.backend = [backend] { return backend; };
    host.shown = [] { return true; };
    return host;
}

// Keeps the order in which the browser shows its entries, so comparing the result checks the
// sorting as well as the content.
QStringList names(const TvMediaBrowser &b) {
    QStringList out;
    for (const TvServerEntry &e : b.shownEntries())
        out << e.name;
    return out;
}

}  // namespace

// Lets QTest carry the enum through addColumn and QFETCH. The macro specialises a Qt template, so
// it has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(TvPlayability)

class TestTvMediaBrowser : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;
    // Both stores are built anew in init(), which QTest runs before each test function and before
    // each data row, so no test sees another's resume points or posters.
    std::unique_ptr<TvMediaResume> m_resume;
    std::unique_ptr<MediaPosters> m_posters;

    // The browser gets raw pointers to stores that the fixture owns. Each browser is a local of
    // its test function, so it is gone before cleanup() resets the stores.
    void attach(TvMediaBrowser &b, TvMediaBackend *backend) {
        b.setHost(hostFor(backend));
        b.setStores(m_resume.get(), m_posters.get());
    }

private Q_SLOTS:
    // A failed check here makes QTest skip all test functions, so the tests can use the settings
    // without asking again whether they loaded. The data directory is not reset in cleanup() and
    // serves the whole run.
    void initTestCase() {
        m_data = std::make_unique<test::DataDir>();
        QVERIFY(test::await(AppState::instance()->init()));
        QVERIFY(AppState::instance()->hasSettings());
    }
    void init() {
        m_resume = std::make_unique<TvMediaResume>();
        m_resume->bindToFolder(m_data->path());
        // The folder is the same for the whole run, so points saved by an earlier test have to be
        // cleared. The posters avoid this with a random file name for each test.
        m_resume->clear();
        m_posters = std::make_unique<MediaPosters>();
        m_posters->setFilePath(m_data->file("posters-" + QString::number(QRandomGenerator::global()->generate()) + ".json"));
        // The settings belong to the shared AppState and outlive a test. The view switch test
        // changes this one, so it is put back to the grid before each test.
        AppState::instance()->settings().setHomeMediaGrid(true);
    }
    void cleanup() {
        m_posters.reset();
        m_resume.reset();
    }

    void sizeTexts_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1 KB";
        // Kilobytes are rounded to whole numbers: 1536 / 1024 is 1.5 and becomes "2 KB".
        QTest::newRow("1536") << qint64(1536) << "2 KB";
        QTest::newRow("1 MiB") << qint64(1048576) << "1 MB";
        // The unit is chosen from the bytes before rounding. One byte short of 1 GiB still counts
        // in megabytes and rounds up to "1024 MB" instead of turning into "1.0 GB".
        QTest::newRow("just under 1 GiB") << qint64(1073741823) << "1024 MB";
        QTest::newRow("1.5 GiB") << qint64(1610612736) << "1.5 GB";
    }
    void sizeTexts() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(tvFmtSize(bytes), text);
    }

    // The expectations fit a column of about 190: 1330 / 190 is exactly 7, and 1152 / 190 is 6.06,
    // giving 6. At the ends the count is held: 2100 / 190 would allow 11 but 10 is expected, and a
    // width of 0 still gives 3, so the count can be used as a divisor.
    void gridColumns_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("full screen inside the safe area") << 1152.0 << 6;
        QTest::newRow("narrow") << 500.0 << 3;
        QTest::newRow("very wide") << 2100.0 << 10;
        QTest::newRow("exactly 7") << 1330.0 << 7;
        QTest::newRow("nothing") << 0.0 << 3;
    }
    void gridColumns() {
        QFETCH(double, width);
        QFETCH(int, columns);
        QCOMPARE(tvBrowserColumns(width), columns);
        // A 2:3 picture inset by 6 on each side over the text block.
        const double cell = width / columns;
        // The picture is 12 narrower than its cell, so a cell of 12 or less, such as the one at
        // width 0, has no picture to measure. For 1152 and 6 columns the cell is 192, the picture
        // 180 by 270, and the height 270 + 12 + 77.2 = 359.2, a ratio of about 0.53.
        if (cell > 12)
            QCOMPARE(tvBrowserCellRatio(width, columns), cell / ((cell - 12) * 1.5 + 12 + 77.2));
    }

    void playability_data() {
        QTest::addColumn<TvServerConnection>("srv");
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<bool>("fromOutside");
        QTest::addColumn<bool>("tizen");
        QTest::addColumn<TvPlayability>("expected");
        const TvServerConnection smb = server("s", TvServerKind::smb);
        const TvServerConnection usb = server("u", TvServerKind::usb);
        const TvServerConnection other = server("o", TvServerKind::other);
        TvServerConnection both = server("b", TvServerKind::other);
        both.reach = TvServerReach::both;
        both.outsideLabel = "nas.example.org/dav/";
        // Both variants are copies taken after the reach and the label were set. So out differs
        // from both in its reach alone, and noLabel in its missing label alone, which pins each
        // changed result to one field.
        TvServerConnection out = both;
        out.reach = TvServerReach::outside;
        TvServerConnection noLabel = both;
        noLabel.outsideLabel.reset();
        const std::optional<QString> none;
        QTest::newRow("http address") << smb << std::optional<QString>("http://10.0.0.9/a.mkv") << false << false << TvPlayability::ok;
        QTest::newRow("smb address") << smb << std::optional<QString>("smb://10.0.0.9/a.mkv") << false << false << TvPlayability::unsupported;
        QTest::newRow("ftp address") << smb << std::optional<QString>("ftp://10.0.0.9/a.mkv") << false << false << TvPlayability::ok;
        QTest::newRow("ftp address on tizen") << smb << std::optional<QString>("ftp://10.0.0.9/a.mkv") << false << true << TvPlayability::notOnTizen;
        QTest::newRow("a file on a usb disk") << usb << std::optional<QString>("/media/usb/a.mkv") << false << false << TvPlayability::ok;
        // An entry's own address is judged by its scheme first. This server is reached from
        // outside and would play a file without an address, yet the smb address still blocks the
        // file.
        QTest::newRow("address wins over reach") << out << std::optional<QString>("smb://x/a.mkv") << true << false << TvPlayability::unsupported;
        QTest::newRow("no address, smb") << smb << none << false << false << TvPlayability::ok;
        QTest::newRow("no address, usb") << usb << none << false << false << TvPlayability::unsupported;
        QTest::newRow("no address, other kind") << other << none << false << false << TvPlayability::unsupported;
        QTest::newRow("no address, reached from outside") << out << none << false << false << TvPlayability::ok;
        // This row and the next use the same server and file. The flag for where the session came
        // in from is the single difference, and it turns unsupported into ok.
        QTest::newRow("both, inside now") << both << none << false << false << TvPlayability::unsupported;
        QTest::newRow("both, outside now") << both << none << true << false << TvPlayability::ok;
        QTest::newRow("both without an outside address") << noLabel << none << true << false << TvPlayability::unsupported;
    }
    void playability() {
        QFETCH(TvServerConnection, srv);
        QFETCH(std::optional<QString>, address);
        QFETCH(bool, fromOutside);
        QFETCH(bool, tizen);
        QFETCH(TvPlayability, expected);
        TvServerEntry e = file("a.mkv", "a.mkv", address);
        // The check takes two steps, as the browser's callers need them: reach, outside label and
        // session flag are first reduced to one bool, and that bool then goes into the entry's
        // playability. On a server with reach both but no label the flag alone is not enough.
        const bool outside = tvViaOutside(srv, fromOutside);
        QCOMPARE(tvEntryPlayability(srv, e, outside, tizen), expected);
    }

    void captions() {
        const TvServerConnection srv = server("dl", TvServerKind::dlna);
        const QString posterFor = "poster.mkv";
        TvEntryStores stores;
        // The stub has a poster for any id it is asked about, folders included. Where a look below
        // shows no poster although these stores are passed, the rule in tvEntryLook held it back,
        // not a missing poster.
        stores.posterOf = [&](const QString &id) -> std::optional<MediaPoster> {
            return MediaPoster{"http://127.0.0.1:9/" + id + ".jpg", "T", std::nullopt};
        };
        // Matching the end of the key keeps the stub independent of how the server id and entry id
        // are joined into it. "blocked.mkv" matches here and in the watched stub, which the
        // blocked case below relies on.
        stores.resumeAt = [](const QString &key) -> std::optional<qint64> {
            return key.endsWith("resumed.mkv") || key.endsWith("blocked.mkv") ? std::optional<qint64>(40000) : std::nullopt;
        };
        stores.watched = [](const QString &key) { return key.endsWith("watched.mkv") || key.endsWith("blocked.mkv"); };
        // None of the callbacks is set here, so tvEntryLook also has to cope with empty stores.
        TvEntryStores bare;

        // Nothing known: no caption at all.
        TvEntryLook plain = tvEntryLook(srv, file("plain.mkv", "plain.mkv"), TvPlayability::ok, bare);
        QCOMPARE(plain.rowCaption, "");
        QCOMPARE(plain.tileCaption, "");
        QCOMPARE(plain.picture, TvEntryLook::Picture::movie);
        // A progress of -1 stands for no bar, which keeps it apart from a bar at 0.
        QCOMPARE(plain.progress, -1.0);

        // Duration, size and resume point on the row; the tile shows the resume point, never the size.
        TvServerEntry resumed = file("resumed.mkv", "resumed.mkv", QString("http://10.0.0.9/resumed.mkv"));
        // 3723000 ms are 3723 s, or 1 h 2 min 3 s, shown as "1:02:03". The hour appears only when
        // there is one: 95000 ms below give "01:35". The resume point of 40000 ms gives "00:40"
        // and a bar of about 1 %.
        resumed.durationMs = 3723000;
        resumed.size = 1610612736;
        TvEntryLook r = tvEntryLook(srv, resumed, TvPlayability::ok, stores);
        QCOMPARE(r.rowCaption, "1:02:03 · 1.5 GB · Resume (00:40)");
        QCOMPARE(r.tileCaption, "Resume (00:40)");
        QCOMPARE(r.progress, 40000.0 / 3723000.0);
        QCOMPARE(r.picture, TvEntryLook::Picture::poster);
        QVERIFY(!r.watched);
        QCOMPARE(r.tileLabel, "resumed.mkv");

        // A tile without a resume point shows the duration; a size alone stays off the tile.
        TvServerEntry sized = file("sized.mkv", "sized.mkv");
        sized.size = 1536;
        sized.durationMs = 95000;
        TvEntryLook s = tvEntryLook(srv, sized, TvPlayability::ok, bare);
        QCOMPARE(s.rowCaption, "01:35 · 2 KB");
        QCOMPARE(s.tileCaption, "01:35");
        // With the duration gone the size is all that is left, and the tile stays empty instead of
        // falling back to it.
        sized.durationMs.reset();
        QCOMPARE(tvEntryLook(srv, sized, TvPlayability::ok, bare).tileCaption, "");

        // A watched video: the check and the spoken word.
        TvEntryLook w = tvEntryLook(srv, file("watched.mkv", "watched.mkv"), TvPlayability::ok, stores);
        QVERIFY(w.watched);
        QCOMPARE(w.rowLabel, "watched.mkv, Watched");
        QCOMPARE(w.tileLabel, "watched.mkv, Watched");

        // A file with an smb address: blocked, with the reason; no poster, resume or bar even
        // though the stores hold them.
        TvServerEntry blockedEntry = file("blocked.mkv", "blocked.mkv", QString("smb://10.0.0.9/blocked.mkv"));
        blockedEntry.durationMs = 600000;
        blockedEntry.thumbnail = "http://10.0.0.9/thumb.jpg";
        // tvEntryLook does not work out playability itself but takes it as an argument, so the
        // blocked look depends on the caller passing this result on.
        const TvPlayability p = tvEntryPlayability(srv, blockedEntry, false, false);
        QCOMPARE(p, TvPlayability::unsupported);
        TvEntryLook b = tvEntryLook(srv, blockedEntry, p, stores);
        QVERIFY(!b.playable);
        QCOMPARE(b.picture, TvEntryLook::Picture::blocked);
        QCOMPARE(b.pictureUrl, "");
        QVERIFY(!b.resumeMs);
        QCOMPARE(b.progress, -1.0);
        // The row keeps the duration, 600000 ms as "10:00", and leaves out the reason. The tile
        // gives the reason in place of the duration, and its spoken label joins name, watched
        // state and reason in that order.
        QCOMPARE(b.rowCaption, "10:00");
        QCOMPARE(b.tileCaption, "This file can't be played on this TV.");
        QCOMPARE(b.tileLabel, "blocked.mkv, Watched, This file can't be played on this TV.");

        // A DLNA video with a thumbnail and no poster shows the thumbnail; a folder its icon
        // unless it has a poster; folders never carry a resume point.
        TvServerEntry thumbed = file("t.mkv", "t.mkv", QString("http://10.0.0.9/t.mkv"));
        thumbed.thumbnail = "http://10.0.0.9/t.jpg";
        TvEntryLook t = tvEntryLook(srv, thumbed, TvPlayability::ok, bare);
        QCOMPARE(t.picture, TvEntryLook::Picture::thumbnail);
        QCOMPARE(t.pictureUrl, "http://10.0.0.9/t.jpg");
        // The same entry with the full stores: a poster takes the place of the server's own
        // thumbnail.
        QCOMPARE(tvEntryLook(srv, thumbed, TvPlayability::ok, stores).picture, TvEntryLook::Picture::poster);
        TvEntryLook f = tvEntryLook(srv, folder("resumed.mkv", "Films"), TvPlayability::ok, bare);
        QCOMPARE(f.picture, TvEntryLook::Picture::folder);
        // The folder ids end in "resumed.mkv" and "watched.mkv" on purpose, so the stub stores do
        // answer for them. The empty results therefore come from the entry being a folder, not
        // from a key that fails to match.
        QVERIFY(!tvEntryLook(srv, folder("resumed.mkv", "Films"), TvPlayability::ok, stores).resumeMs);
        QVERIFY(!tvEntryLook(srv, folder("watched.mkv", "Films"), TvPlayability::ok, stores).watched);
    }

    void aRewatchShowsItsResumePointAndLosesTheCheck() {
        const TvServerConnection srv = server("dl", TvServerKind::dlna);
        TvEntryStores stores;
        // These callbacks read the real store at each call, so a second tvEntryLook sees the later
        // save without any new wiring.
        stores.resumeAt = [this](const QString &k) { return m_resume->resumeAt(k); };
        stores.watched = [this](const QString &k) { return m_resume->isWatched(k); };
        TvServerEntry e = file("film.mkv", "film.mkv", QString("http://10.0.0.9/film.mkv"));
        e.durationMs = 600000;
        const QString key = TvMediaResume::keyFor(srv.id, e.id);
        // 590000 of 600000 ms is 10 s before the end. The store counts that as watched and offers
        // no resume point, so the row shows the bare duration.
        m_resume->save(key, 590000, 600000);
        TvEntryLook done = tvEntryLook(srv, e, TvPlayability::ok, stores);
        QVERIFY(done.watched);
        QCOMPARE(done.rowCaption, "10:00");
        // Saving an early position under the same key starts a rewatch: the check goes and 00:40
        // comes back as the resume point, with the bar at 40000 / 600000, about 7 %.
        m_resume->save(key, 40000, 600000);
        TvEntryLook again = tvEntryLook(srv, e, TvPlayability::ok, stores);
        QVERIFY(!again.watched);
        QCOMPARE(again.rowCaption, "10:00 · Resume (00:40)");
        QCOMPARE(again.progress, 40000.0 / 600000.0);
    }

    void posterScanLine() {
        QCOMPARE(tvPosterScanText(std::nullopt, "a"), "");
        // The scan belongs to server "b" while "a" is asked about, so its 3 finds must not show on
        // the wrong server. With 0 found the text leaves out the count, and 1 takes the singular.
        QCOMPARE(tvPosterScanText(PosterScan{"b", 3}, "a"), "");
        QCOMPARE(tvPosterScanText(PosterScan{"a", 0}, "a"), QString::fromUtf8("Fetching posters…"));
        QCOMPARE(tvPosterScanText(PosterScan{"a", 1}, "a"), QString::fromUtf8("Fetching posters… · 1 poster found"));
        QCOMPARE(tvPosterScanText(PosterScan{"a", 12}, "a"), QString::fromUtf8("Fetching posters… · 12 posters found"));
    }

    void aReplacedListingIsNeverShown() {
        FolderBackend backend;
        // The file is listed first on purpose: the expected order, folders before files, has to
        // come from the browser.
        backend.folders[""] = {file("b.mkv", "b.mkv"), folder("Films", "Films"), folder("Music", "Music")};
        backend.folders["Films"] = {file("film.mkv", "film.mkv")};
        backend.folders["Music"] = {file("song.mp3", "song.mp3")};
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(server("nas", TvServerKind::smb))));
        QCOMPARE(names(b), (QStringList{"Films", "Music", "b.mkv"}));
        QCOMPARE(b.path(), "NAS");
        // The key is the server id, a null character and the folder's path, which is empty at the
        // top. The null is appended as a QChar because a C string literal would end at it.
        QCOMPARE(b.listingKey(), QString("nas") + QChar(0));

        // Into Films, whose listing is held; back up before it answers.
        backend.listGate("Films").close();
        // A QCoro task starts running at once and goes on until it first has to wait, here at the
        // closed gate. So the phase, path and key already belong to Films on the next lines,
        // although no listing has arrived.
        QCoro::Task<> entering = b.enterFolder(folder("Films", "Films"));
        QCOMPARE(b.phase(), "busy");
        QCOMPARE(b.path(), QString::fromUtf8("NAS  \u203A  Films"));
        QCOMPARE(b.listingKey(), QString("nas") + QChar(0) + "Films");
        // up() tells the caller what it did: folder means it went to the parent and is loading
        // that, closed means it was at the top and left the server.
        QCOMPARE(b.up(), TvMediaBrowser::Up::folder);
        QVERIFY(test::waitFor([&] { return b.phase() == "list"; }));
        QCOMPARE(names(b), (QStringList{"Films", "Music", "b.mkv"}));
        QCOMPARE(b.focusIndex(), 0);
        // The late answer of the folder left is dropped.
        backend.listGate("Films").release();
        // Awaiting the held task makes sure the late answer has been handled. Without it the
        // checks below could pass simply because the answer had not come yet.
        QVERIFY(test::await(std::move(entering)));
        QCOMPARE(names(b), (QStringList{"Films", "Music", "b.mkv"}));
        QCOMPARE(b.path(), "NAS");

        // Going on into Music while the top's listing is still on its way.
        backend.listGate("").close();
        QCOMPARE(b.up(), TvMediaBrowser::Up::closed);
        QCoro::Task<> opening = b.open(server("nas", TvServerKind::smb));
        // The top has been listed three times by now: by the first open, by coming up and by this
        // open. Waiting for the third makes sure that close() hits a listing under way, whose
        // answer must then not open the browser again.
        QVERIFY(test::waitFor([&] { return backend.count("list:nas:") == 3; }));
        b.close();
        QVERIFY(!b.isOpen());
        backend.listGate("").release();
        QVERIFY(test::await(std::move(opening)));
        QVERIFY(!b.isOpen());
        QCOMPARE(b.shownEntries().size(), 0);
    }

    void anOutsideAnswerForAnotherServerIsDropped() {
        FolderBackend backend;
        backend.folders[""] = {file("a.mkv", "a.mkv")};
        backend.outsideOf["far"] = true;
        TvServerConnection far = server("far", TvServerKind::webdav);
        far.reach = TvServerReach::both;
        far.outsideLabel = "far.example.org/dav/";
        TvMediaBrowser b;
        attach(b, &backend);
        // Holds the step before the listing, in which the backend reports whether the server was
        // reached from outside.
        backend.sessionGate("far").close();
        QCoro::Task<> first = b.open(far);
        QVERIFY(b.listing());
        // Back to the list and into another server before the first answers.
        QCOMPARE(b.up(), TvMediaBrowser::Up::closed);
        QVERIFY(test::await(b.open(server("near", TvServerKind::smb))));
        QCOMPARE(b.openConnection()->id, "near");
        backend.sessionGate("far").release();
        QVERIFY(test::await(std::move(first)));
        QVERIFY(!b.connectedFromOutside());
        QCOMPARE(b.openConnection()->id, "near");
        // The dropped open stops after its session answer and does not go on to list the server it
        // was for.
        QCOMPARE(backend.count("list:far:"), 0);

        // The same server open: its answer is taken and its files play through the outside address.
        QVERIFY(test::await(b.open(far)));
        QVERIFY(b.connectedFromOutside());
        QVERIFY(b.viaOutside(far));
        QCOMPARE(b.playability(far, file("x", "x")), TvPlayability::ok);
    }

    void tryAgainPicksTheAddressOnlyAtTheTop() {
        FolderBackend backend;
        backend.folders[""] = {folder("Films", "Films")};
        // The set holds folder paths, and "" is the top, so the top and Films both fail at first.
        backend.failing = {"", "Films"};
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(server("nas", TvServerKind::smb))));
        QCOMPARE(b.phase(), "error");
        QCOMPARE(backend.count("session:nas"), 1);
        b.retry();
        // The phase is already "error" before the retry, so it proves nothing alone. The listing
        // count shows that the retry reached the backend, and the phase that its answer has come
        // back.
        QVERIFY(test::waitFor([&] { return backend.count("list:nas:") == 2 && b.phase() == "error"; }));
        QCOMPARE(backend.count("session:nas"), 2);

        backend.failing = {"Films"};
        b.retry();
        QVERIFY(test::waitFor([&] { return b.phase() == "list"; }));
        QCOMPARE(backend.count("session:nas"), 3);
        QVERIFY(test::await(b.enterFolder(folder("Films", "Films"))));
        QCOMPARE(b.phase(), "error");
        b.retry();
        QVERIFY(test::waitFor([&] { return backend.count("list:nas:Films") == 2 && b.phase() == "error"; }));
        // Below the top a retry lists the folder again on the connection already chosen. The
        // session count stays at 3, while each retry at the top added one.
        QCOMPARE(backend.count("session:nas"), 3);

        // An empty folder.
        backend.failing.clear();
        backend.folders["Films"] = {};
        b.retry();
        QVERIFY(test::waitFor([&] { return b.phase() == "empty"; }));
    }

    void theFocusAfterComingUpAndAfterAViewSwitch() {
        FolderBackend backend;
        QList<TvServerEntry> top;
        // The ids are padded but the names are not, so row 700 for F700 needs the names sorted by
        // their number. In plain text order "Folder 10" comes before "Folder 2", and "Folder 700"
        // would land on row 669.
        for (int i = 0; i < 800; ++i)
            top << folder(QString("F%1").arg(i, 3, 10, QChar('0')), QString("Folder %1").arg(i));
        backend.folders[""] = top;
        backend.folders["F700"] = {file("a.mkv", "a.mkv")};
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(server("nas", TvServerKind::smb))));
        // -1 means that no particular row is asked for, and the focus goes to the first entry.
        QCOMPARE(b.focusIndex(), -1);
        QVERIFY(b.reveal());
        QVERIFY(test::await(b.enterFolder(top[700])));
        QCOMPARE(b.focusIndex(), -1);
        QCoro::Task<> up;
        // Passing a task pointer hands the parent's listing to the caller, who can await it
        // instead of polling the phase.
        QCOMPARE(b.up(&up), TvMediaBrowser::Up::folder);
        QVERIFY(test::await(std::move(up)));
        QCOMPARE(b.focusIndex(), 700);
        QCOMPARE(b.returnFocusFolder(), std::optional<QString>("F700"));

        // The view switch stores the setting and keeps the focus where it is.
        QVERIFY(b.grid());
        b.toggleView();
        QVERIFY(!AppState::instance()->settings().homeMediaGrid());
        QVERIFY(!b.grid());
        // With reveal() still true the rebuilt view would be told to move its focus, and the user
        // would lose the place. Entering a folder below sets it again.
        QVERIFY(!b.reveal());
        QCOMPARE(b.columnsFor(1152), 1);
        // The label names the view the switch leads to, not the one on screen.
        QCOMPARE(b.viewLabel(), "Grid view");
        // The next folder takes the focus on its first entry again.
        QVERIFY(test::await(b.enterFolder(top[3])));
        QVERIFY(b.reveal());
        QCOMPARE(b.focusIndex(), -1);
        b.toggleView();
        QCOMPARE(b.columnsFor(1152), 6);

        // A folder gone by the time the user comes up: the first entry.
        backend.folders[""] = top.mid(0, 3);
        QVERIFY(test::await(b.enterFolder(top[1])));
        QVERIFY(test::await(b.enterFolder(top[700])));
        // F700 was entered from F001, so coming up lists F001 again. That listing now holds just
        // b.mkv, F700 is not found in it, and the focus falls back to -1.
        backend.folders["F001"] = {file("b.mkv", "b.mkv")};
        QCoro::Task<> up2;
        QCOMPARE(b.up(&up2), TvMediaBrowser::Up::folder);
        QVERIFY(test::await(std::move(up2)));
        QCOMPARE(b.focusIndex(), -1);
    }

    void rowsKeepTheirIdentityWhileTheStoresChange() {
        FolderBackend backend;
        QList<TvServerEntry> files;
        for (int i = 0; i < 200; ++i)
            files << file(QString("v%1.mkv").arg(i), QString("v%1.mkv").arg(i), QString("http://10.0.0.9/v%1.mkv").arg(i));
        backend.folders[""] = files;
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(server("dl", TvServerKind::dlna))));
        TvMediaEntryModel *model = b.entries();
        QCOMPARE(model->count(), 200);
        // Nothing is derived before a view asks.
        QCOMPARE(model->derivedCount(), 0);
        // Reads one role of three rows scattered over the list, so the count of 3 shows that the
        // work follows the rows asked for and not the 200 in the model.
        for (int row : {4, 5, 150})
            (void)model->data(model->index(row), TvMediaEntryModel::RowCaptionRole);
        QCOMPARE(model->derivedCount(), 3);

        // The spies start after the first reads, so they record what the save alone sets off. A
        // reset would make a view rebuild all its rows and lose its place, so the change has to
        // arrive as dataChanged for row 5.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        m_resume->save(TvMediaResume::keyFor("dl", "v5.mkv"), 40000, 600000);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 5);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), 5);
        // The file has no duration of its own, and the 600000 passed to save() does not turn up in
        // the caption either.
        QCOMPARE(model->data(model->index(5), TvMediaEntryModel::RowCaptionRole).toString(), "Resume (00:40)");
        QCOMPARE(model->data(model->index(5), TvMediaEntryModel::EntryIdRole).toString(), "v5.mkv");

    }

    void onlyFoldersAndVideosHoldOnADlnaServer() {
        FolderBackend backend;
        backend.folders[""] = {folder("Music", "Music"), file("song.mp3", "song.mp3", QString("http://10.0.0.9/song.mp3")),
                               file("film.mkv", "film.mkv", QString("http://10.0.0.9/film.mkv"))};
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(server("dl", TvServerKind::dlna))));
        TvMediaEntryModel *m = b.entries();
        QCOMPARE(names(b), (QStringList{"Music", "film.mkv", "song.mp3"}));
        QVERIFY(m->data(m->index(0), TvMediaEntryModel::HoldableRole).toBool());
        QVERIFY(m->data(m->index(1), TvMediaEntryModel::HoldableRole).toBool());
        // The fake backend accepts no changes: an audio file has no options.
        QVERIFY(!m->data(m->index(2), TvMediaEntryModel::HoldableRole).toBool());
    }

    void postersArriveWithoutAReload() {
        FolderBackend backend;
        QList<TvServerEntry> files;
        for (const QString &n : {QString("Alien (1979).mkv"), QString("Heat (1995).mkv"), QString("notes.txt")}) {
            TvServerEntry e = file(n, n, "http://10.0.0.9/" + n);
            e.thumbnail = "http://10.0.0.9/thumb.jpg";
            files << e;
        }
        backend.folders[""] = files;
        HoldGate lookups;
        lookups.close();
        QStringList asked;
        m_posters->gap = 0;
        m_posters->setLookup([&](QString title, std::optional<int> year, PosterKind) -> QCoro::Task<std::optional<MediaPoster>> {
            // The title is noted before the gate, which lets the test see that a lookup has begun
            // while its answer is still held. The parameters are taken by value so that they live
            // in the coroutine's frame until it resumes.
            asked << title;
            co_await lookups.pass();
            co_return MediaPoster{"http://127.0.0.1:9/" + title + ".jpg", title, year};
        });
        // The mark for the top folder has to be in place before the browser opens it, since the
        // scan starts with the opening and no other call here asks for posters.
        m_posters->setMark("dl", "", PosterKind::movie);
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(server("dl", TvServerKind::dlna))));
        // The listing shows before any poster: the lookup is not awaited.
        QCOMPARE(b.phase(), "list");
        TvMediaEntryModel *model = b.entries();
        QCOMPARE(model->data(model->index(0), TvMediaEntryModel::PictureRole).toString(), "thumbnail");
        QCOMPARE(model->data(model->index(1), TvMediaEntryModel::PictureRole).toString(), "thumbnail");
        QVERIFY(test::waitFor([&] { return !asked.isEmpty(); }));
        QCOMPARE(b.scanText(), QString::fromUtf8("Fetching posters…"));
        // Set up before the gate opens, so that the changes brought by the posters are all
        // recorded.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        lookups.release();
        QVERIFY(test::waitFor([&] { return !m_posters->scan(); }));
        QCOMPARE(b.scanText(), "");
        QCOMPARE(asked.size(), 2);  // the text file is no video
        QCOMPARE(model->data(model->index(0), TvMediaEntryModel::PictureRole).toString(), "poster");
        // The title in the address is "Alien", so the year and the ending were taken off the file
        // name before the lookup.
        QCOMPARE(model->data(model->index(0), TvMediaEntryModel::PictureUrlRole).toString(), "http://127.0.0.1:9/Alien.jpg");
        QCOMPARE(model->data(model->index(1), TvMediaEntryModel::PictureRole).toString(), "poster");
        QVERIFY(changed.count() >= 1);
        QCOMPARE(resets.count(), 0);
        // One listing in total: the posters reached the rows through dataChanged and not through a
        // second request to the server.
        QCOMPARE(backend.count("list:dl:"), 1);
    }

    void theScreenOpensTheBrowserAndComesBackToTheRow() {
        FolderBackend backend;
        backend.saved = {server("nas", TvServerKind::smb)};
        backend.folders[""] = {folder("Films", "Films")};
        backend.folders["Films"] = {file("a.mkv", "a.mkv")};
        TvServerScreenModel screen;
        screen.setBackend(&backend);
        QSignalSpy focus(&screen, &TvServerPage::focusRequested);
        QVERIFY(test::await(screen.openNow(backend.saved.first())));
        QVERIFY(screen.browsing());
        QCOMPARE(screen.entryNames(), QStringList{"Films"});
        QVERIFY(test::await(screen.browser()->enterFolder(screen.browser()->shownEntries().first())));
        QCOMPARE(screen.entryNames(), QStringList{"a.mkv"});
        QVERIFY(screen.up());
        // The screen's up() returns a bool and no task, so the parent's listing has to be polled
        // for.
        QVERIFY(test::waitFor([&] { return screen.entryNames() == QStringList{"Films"}; }));
        QVERIFY(screen.browsing());
        // Moving between folders leaves the page's focus alone. The request comes when the browser
        // closes, and it names the server's row as "server-" plus the id.
        QVERIFY(focus.isEmpty());
        QVERIFY(screen.up());
        QVERIFY(!screen.browsing());
        QCOMPARE(focus.last().first().toString(), "server-nas");
        // With the browser closed there is nothing left to go up from, and false tells the caller
        // that the key was not used.
        QVERIFY(!screen.up());
    }
};

// Supplies main() with an application object and runs the test class. The .moc include after it is
// needed because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestTvMediaBrowser)
#include "tst_tv_media_browser.moc"
