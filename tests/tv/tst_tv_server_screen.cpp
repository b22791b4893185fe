// The TV Home Media list on a fake backend with two servers and a USB disk: rows and lines, the
// scan and what it hides, the empty page, adding what the scan found (DLNA with an outside
// address and Back; SMB after sign-in), editing, removing with the focus after it and what is
// forgotten with the server, and failures that leave the list as it was.
#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/posters/media_posters.h"
#include "features/media/tv_media_adapter.h"
#include "features/media/tv_media_resume.h"
#include "platform/secure_store.h"
#include "support/fake_tv_media_backend.h"
#include "support/secure_store_session.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "tv/media/tv_server_screen.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

using namespace vexo;
using test::FakeTvMediaBackend;

namespace {

// Stands in for the dialogs and notes the screen would show: the fields with an answer are set by
// a test before it acts, and the lists and counters are read afterwards. Answers are not used up,
// so one that is set is given again until the test changes it. Left at their defaults, the form,
// the sign-in page and the reach dialog behave as cancelled, while a confirmation is granted.
struct Recorded {
    QStringList notes;
    // Runs parallel to notes: entry i is the display time in milliseconds passed with notes[i].
    QList<int> noteMs;
    QStringList confirms;
    bool confirmAnswer = true;
    std::optional<TvServerConnection> formAnswer;
    int forms = 0;
    std::optional<TvServerConnection> signInAnswer;
    int reachDialogs = 0;
    // Two levels of optional: an empty outer one means the dialog was left with Back, while a set
    // outer one carries the choice made there. Tests therefore wrap a reach in its own optional
    // before assigning it.
    std::optional<std::optional<TvServerReach>> reachAnswer;
    std::optional<TvOutsideLogin> login;

    // The lambdas hold a pointer to this object, so it has to outlive the screen that receives
    // them. The tests declare the Recorded before the screen for this, as locals are destroyed in
    // reverse order.
    TvServerScreenSteps steps() {
        TvServerScreenSteps s;
        s.note = [this](QString text, int ms) {
            notes << text;
            noteMs << ms;
        };
        s.confirm = [this](QString q, QString) -> QCoro::Task<bool> {
            confirms << q;
            co_return confirmAnswer;
        };
        s.form = [this](std::optional<TvServerConnection>) -> QCoro::Task<std::optional<TvServerConnection>> {
            ++forms;
            // Hands out a copy wrapped in the exact return type, so formAnswer itself stays set
            // for the next call.
            co_return std::optional<TvServerConnection>(formAnswer);
        };
        s.signIn = [this](TvDiscoveredServer) -> QCoro::Task<std::optional<TvServerConnection>> { co_return std::optional<TvServerConnection>(signInAnswer); };
        TvOutsideSteps outside;
        outside.askReach = [this](QString, std::optional<TvServerReach>, bool) -> QCoro::Task<std::optional<std::optional<TvServerReach>>> {
            ++reachDialogs;
            co_return std::optional<std::optional<TvServerReach>>(reachAnswer);
        };
        outside.signIn = [this](QString, std::optional<QString>) -> QCoro::Task<std::optional<TvOutsideLogin>> {
            co_return std::optional<TvOutsideLogin>(login);
        };
        // Reports the page as still present, so no outside step is cut short because the screen
        // has gone.
        outside.mounted = [] { return true; };
        s.outside = outside;
        s.progress = TvProgressNote{[] { return true; }, [] {}, [] {}};
        return s;
    }
};

// Takes the first argument of the newest emission, which is the name of the control to focus.
// Without any emission it gives an empty string, so a comparison fails instead of reading past the
// end.
QString lastFocus(const QSignalSpy &spy) { return spy.isEmpty() ? QString() : spy.last().first().toString(); }

// Keeps the order of the rows, so comparing the result with a list checks the order as well as the
// content.
QStringList ids(const QVariantList &rows) {
    QStringList out;
    for (const QVariant &r : rows)
        out << r.toMap().value("id").toString();
    return out;
}

}  // namespace

// Each slot builds its own backend and screen, but resume points and poster marks are reached
// through static accessors. Qt Test runs init before and cleanup after every test slot, which
// gives each one a new data directory.
class TestTvServerScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;

    // Three saved servers and three found ones, chosen to overlap in one place. The found f-smb
    // has the address and kind of the saved nas, so a scan hides it; f-ftp shares that address but
    // differs in kind, so it stays, as does f-dlna at an address nobody saved.
    static void fill(FakeTvMediaBackend &b) {
        TvServerConnection disk = FakeTvMediaBackend::server("disk1", TvServerKind::usb, "USB");
        disk.name = "KINGSTON";
        TvServerConnection nas = FakeTvMediaBackend::server("nas", TvServerKind::smb, "10.0.0.5");
        TvServerConnection dav = FakeTvMediaBackend::server("dav", TvServerKind::webdav, "10.0.0.6");
        dav.reach = TvServerReach::outside;
        dav.outsideLabel = "dav.example.org/webdav/";
        b.saved = {disk, nas, dav};
        b.found = {TvDiscoveredServer{"NAS", "10.0.0.5", TvServerKind::smb, "f-smb"},
                   TvDiscoveredServer{"NAS", "10.0.0.5", TvServerKind::ftp, "f-ftp"},
                   TvDiscoveredServer{"Media", "10.0.0.7", TvServerKind::dlna, "f-dlna"}};
    }

private Q_SLOTS:
    void init() { m_data = std::make_unique<test::DataDir>(); }
    void cleanup() { m_data.reset(); }

    void rowsAndLines() {
        FakeTvMediaBackend backend;
        fill(backend);
        TvServerScreenModel screen;
        screen.setBackend(&backend);
        // The list is requested by setBackend itself, and the rows can be read straight after it
        // without waiting.
        QVERIFY(backend.calls.contains("load"));
        const QVariantList rows = screen.saved();
        QCOMPARE(ids(rows), (QStringList{"disk1", "nas", "dav"}));
        QCOMPARE(rows[0].toMap()["line"].toString(), "USB disk");
        QVERIFY(rows[0].toMap()["disk"].toBool());
        QCOMPARE(rows[1].toMap()["line"].toString(), "SMB · 10.0.0.5");
        QCOMPARE(rows[1].toMap()["reach"].toString(), "");
        // For a server reached from outside, the line shows its outside label in place of the
        // local address 10.0.0.6.
        QCOMPARE(rows[2].toMap()["line"].toString(), "WebDAV · dav.example.org/webdav/");
        QCOMPARE(rows[2].toMap()["reach"].toString(), "Outside");
        QCOMPARE(rows[2].toMap()["badge"].toString(), "WebDAV");
        QCOMPARE(TvServerScreenModel::kindLabel(TvServerKind::other), "Home Media");
        // The screen never scans on its own.
        QVERIFY(!backend.calls.contains("discover"));
        QVERIFY(!screen.empty());
    }

    void scanHidesWhatIsSaved() {
        FakeTvMediaBackend backend;
        fill(backend);
        // With the gate closed the scan stops inside the backend's discover call, which lets the
        // test look at the state halfway through.
        backend.discoverGate.close();
        TvServerScreenModel screen;
        screen.setBackend(&backend);
        bool done = false;
        // The closure is a named local because a coroutine lambda reads its captures through the
        // closure object. Called as a temporary, it would leave the captures dangling once the
        // coroutine resumes after the gate.
        auto runBody = [&]() -> QCoro::Task<> {
            co_await screen.scanNow();
            done = true;
        };
        auto run = runBody();
        QVERIFY(screen.scanning());
        // A second request during a running scan is dropped, not queued: the backend still sees a
        // single discover call.
        screen.scan();
        QCOMPARE(backend.calls.count("discover"), 1);
        backend.discoverGate.release();
        QVERIFY(test::waitFor([&] { return done; }, 5000));
        QVERIFY(screen.scanned() && !screen.scanning());
        const QVariantList found = screen.found();
        // Three servers were found and f-smb matches the saved nas, which leaves two in the order
        // of discovery. The heading counts these two, not the three.
        QCOMPARE(ids(found), (QStringList{"f-ftp", "f-dlna"}));
        QCOMPARE(found[0].toMap()["line"].toString(), "NAS · 10.0.0.5 · FTP — sign in");
        QCOMPARE(found[1].toMap()["line"].toString(), "Media · 10.0.0.7");
        QCOMPARE(screen.foundHeading(), "Servers Found (2)");
        QVERIFY(!screen.showNoNew());

        // Everything found is saved already.
        backend.found = {backend.found[0]};
        // Only f-smb is left in the backend's answer and it is saved, so the visible list is empty
        // and the hint that nothing new was found appears.
        test::await(screen.scanNow());
        QVERIFY(screen.found().isEmpty());
        QVERIFY(screen.showNoNew());
        // A failing scan is a finished one that found nothing.
        backend.discoverThrows = true;
        // The exception must not escape scanNow, and the scanning flag must be cleared, or the
        // screen would refuse every later scan.
        test::await(screen.scanNow());
        QVERIFY(screen.scanned() && !screen.scanning() && screen.found().isEmpty());
    }

    void emptyPage() {
        FakeTvMediaBackend backend;
        TvServerScreenModel screen;
        screen.setBackend(&backend);
        QVERIFY(screen.empty());
        // The sentence about finding nothing may appear only once a scan has finished. Before that
        // the empty page must not claim a result.
        QVERIFY(!screen.emptyBody().contains("No servers found on your network."));
        test::await(screen.scanNow());
        QVERIFY(screen.empty());
        QVERIFY(screen.emptyBody().startsWith("No servers found on your network.\n\nScan your network"));
        QVERIFY(!screen.showNoNew());  // no saved entry
        TvServerScreenModel none;  // no backend: nothing to list, nothing happens
        none.setBackend(nullptr);
        test::await(none.scanNow());
        // Without a backend the scan returns early and does not count as done, so scanned stays
        // false.
        QVERIFY(none.empty() && !none.scanned());
    }

    void foundDlnaWithOutsideAddressAndBack() {
        FakeTvMediaBackend backend;
        fill(backend);
        backend.outside = TvOutsideOffer{"https://media.example.org/"};
        Recorded rec;
        TvServerScreenModel screen;
        screen.setSteps(rec.steps());
        screen.setBackend(&backend);
        test::await(screen.scanNow());
        // Holds the look-up for an outside address open, so the time between choosing a row and
        // the dialog can be examined.
        backend.findGate.close();
        bool done = false;
        auto runBody = [&]() -> QCoro::Task<> {
            co_await screen.addAndOpenNow("f-dlna");
            done = true;
        };
        auto run = runBody();
        // While the look-up runs, checking holds the id of the chosen row and that row carries the
        // same flag. Here it is found()[1], because the hidden f-smb leaves f-ftp at 0 and f-dlna
        // at 1.
        QCOMPARE(screen.checking(), "f-dlna");
        QVERIFY(screen.found()[1].toMap()["checking"].toBool());
        screen.addAndOpen("f-ftp");  // ignored during the look-up
        QVERIFY(!backend.calls.contains("signIn:f-ftp"));
        backend.findGate.release();
        QVERIFY(test::waitFor([&] { return done; }, 5000));
        QCOMPARE(rec.reachDialogs, 1);
        // reachAnswer is still empty, so the dialog ended with Back. Neither way of adding may
        // have been called: the question comes before the save, and leaving it must leave nothing
        // stored.
        QVERIFY(!backend.calls.contains("addDiscovered:f-dlna") && !backend.calls.contains("addDiscoveredWith:f-dlna"));
        QVERIFY(!screen.browsing());
        QCOMPARE(screen.checking(), "");

        // Home only this time: saved with that reach and opened.
        rec.reachAnswer = std::optional<TvServerReach>(TvServerReach::inside);
        test::await(screen.addAndOpenNow("f-dlna"));
        // A chosen reach goes through addDiscoveredWith; a server without an outside offer goes
        // through addDiscovered.
        QVERIFY(backend.calls.contains("addDiscoveredWith:f-dlna"));
        QVERIFY(screen.browsing());
        QCOMPARE(screen.openName(), "Media");
        // The session and the listing use the id of the saved entry, saved-f-dlna, and not the id
        // from the scan.
        QVERIFY(backend.calls.contains("session:saved-f-dlna") && backend.calls.contains("list:saved-f-dlna"));
        // From the top folder, going up closes the browser, and the true result says that the step
        // was handled.
        QVERIFY(screen.up());
        QVERIFY(!screen.browsing());
    }

    void foundDlnaWithoutOutsideAndAFailingSave() {
        FakeTvMediaBackend backend;
        fill(backend);
        backend.findThrows = true;  // counts as no outside address
        Recorded rec;
        TvServerScreenModel screen;
        screen.setSteps(rec.steps());
        screen.setBackend(&backend);
        test::await(screen.scanNow());
        // The exception from the look-up is swallowed: no reach question is asked, and the server
        // is still saved and opened.
        test::await(screen.addAndOpenNow("f-dlna"));
        QCOMPARE(rec.reachDialogs, 0);
        QVERIFY(backend.calls.contains("addDiscovered:f-dlna"));
        QVERIFY(screen.browsing());
    }

    void foundSmbAfterSignIn() {
        FakeTvMediaBackend backend;
        fill(backend);
        backend.saved.removeAt(1);  // the SMB one is not saved yet
        Recorded rec;
        TvServerScreenModel screen;
        screen.setSteps(rec.steps());
        screen.setBackend(&backend);
        test::await(screen.scanNow());
        QVERIFY(ids(screen.found()).contains("f-smb"));
        test::await(screen.addAndOpenNow("f-smb"));  // Cancel on the page: nothing changes
        QVERIFY(ids(screen.found()).contains("f-smb") && !screen.browsing());
        rec.signInAnswer = FakeTvMediaBackend::server("smb-new", TvServerKind::smb, "10.0.0.99");
        test::await(screen.addAndOpenNow("f-smb"));
        QVERIFY(!ids(screen.found()).contains("f-smb"));
        QVERIFY(screen.browsing());
        QCOMPARE(*screen.openConnection(), *rec.signInAnswer);
    }

    void typedServerWithOutsideOffer() {
        FakeTvMediaBackend backend;
        Recorded rec;
        TvServerScreenModel screen;
        screen.setSteps(rec.steps());
        screen.setBackend(&backend);
        test::await(screen.addManualNow());  // Cancel
        QCOMPARE(rec.forms, 1);
        QVERIFY(!screen.browsing());
        rec.formAnswer = FakeTvMediaBackend::server("typed", TvServerKind::webdav, "nas.example.org");
        // The form step only returns a connection and saves nothing, so the test puts the server
        // into the backend's list itself.
        backend.saved = {*rec.formAnswer};
        backend.outside = TvOutsideOffer{"https://nas.example.org/"};
        rec.reachAnswer = std::optional<TvServerReach>(TvServerReach::both);
        rec.login = TvOutsideLogin{"https://nas.example.org/", "vexo", "pw"};
        // All the outside answers are given, so the flow gets as far as storing the reach, and
        // that last step is the one that fails.
        backend.setReachFails = true;
        test::await(screen.addManualNow());
        QCOMPARE(rec.notes, QStringList{"Couldn't reach this server."});
        // It opens home-only all the same.
        QVERIFY(screen.browsing());
        // The reach chosen in the dialog was both, but it could not be stored. The open connection
        // must show what is really saved, which is inside.
        QCOMPARE(screen.openConnection()->reach, TvServerReach::inside);
    }

    void editAndRemove() {
        FakeTvMediaBackend backend;
        fill(backend);
        Recorded rec;
        TvServerScreenModel screen;
        screen.setSteps(rec.steps());
        screen.setBackend(&backend);
        QSignalSpy focused(&screen, &TvServerPage::focusRequested);

        // formAnswer is empty, so the form counts as cancelled. Rows are focused by the name
        // server- followed by the id.
        test::await(screen.editNow("nas"));  // cancelled: no note, the focus back on the row
        QVERIFY(rec.notes.isEmpty());
        QCOMPARE(lastFocus(focused), "server-nas");
        rec.formAnswer = backend.saved[1];
        test::await(screen.editNow("nas"));
        QCOMPARE(rec.notes, QStringList{"Server saved"});
        QCOMPARE(rec.noteMs, QList<int>{4000});

        // What the server leaves behind goes with it.
        TvMediaResume *resume = TvMediaResume::homeMediaResume();
        resume->save(TvMediaResume::keyFor("dav", "/a.mkv"), 60000, 600000);
        // The entry for nas is the control: removing dav later must take the entries of dav and
        // leave this one alone.
        resume->save(TvMediaResume::keyFor("nas", "a.mkv"), 60000, 600000);
        homeMediaPosters().setMark("dav", "/Films", PosterKind::movie);

        // Not confirmed: nothing.
        rec.confirmAnswer = false;
        test::await(screen.removeNow("dav"));
        QCOMPARE(rec.confirms.last(), QString::fromUtf8("Remove “dav” from your servers?"));
        QCOMPARE(ids(screen.saved()).size(), 3);
        // A failing removal: the note, and the list and the marks as they were.
        rec.confirmAnswer = true;
        backend.removeFails = true;
        // Resume points and marks may be dropped only after the backend has removed the server.
        // Otherwise a failed removal would leave a listed server that has lost its history.
        test::await(screen.removeNow("dav"));
        QCOMPARE(rec.notes.last(), "Couldn't reach this server.");
        QCOMPARE(ids(screen.saved()).size(), 3);
        QVERIFY(resume->resumeAt(TvMediaResume::keyFor("dav", "/a.mkv")));
        backend.removeFails = false;

        // The last of three: the focus on the new last row.
        test::await(screen.removeNow("dav"));
        QCOMPARE(rec.notes.last(), "Server removed");
        QCOMPARE(ids(screen.saved()), (QStringList{"disk1", "nas"}));
        // dav was at index 2 of three rows. Two rows remain, so the focus falls back to index 1,
        // which is nas.
        QCOMPARE(lastFocus(focused), "server-nas");
        QVERIFY(!resume->resumeAt(TvMediaResume::keyFor("dav", "/a.mkv")));
        QVERIFY(resume->resumeAt(TvMediaResume::keyFor("nas", "a.mkv")));
        QVERIFY(!homeMediaPosters().markOf("dav", "/Films"));

        // The first of two: the row now at its place.
        backend.saved = {backend.saved[1], FakeTvMediaBackend::server("x", TvServerKind::ftp, "10.0.0.8")};
        test::await(screen.removeNow("nas"));
        QCOMPARE(lastFocus(focused), "server-x");
        // The only one: the next control.
        test::await(screen.removeNow("x"));
        QVERIFY(screen.empty());
        // No row is left to take the focus, so it goes to the scan button; a remote control needs
        // some focused item to continue from.
        QCOMPARE(lastFocus(focused), "tvServerScan");
    }
    // A LAN of the test's own with Samba, ProFTPD, lighttpd WebDAV and MiniDLNA on one host.
    void aNamespaceLan() {
        // Where the two linked namespaces cannot be created, the test is skipped with the reason
        // and before any server is started.
        QString why;
        auto pair = test::NetnsPair::create(&why);
        if (!pair)
            QSKIP(qPrintable(why));
        test::SecureStoreSession secure(QStringLiteral("tvserverscreen"));
        MediaSourceService service;
        QVERIFY(test::await(service.store()->load()));
        // Also runs when a failed check returns early. It is declared after the service and the
        // secure store session, so it runs while both still exist, and it walks a copy of the list
        // because each removal changes the store.
        const auto cleanupStore = qScopeGuard([&] {
            const QList<MediaConnection> left = service.store()->servers();
            for (const MediaConnection &c : left)
                test::await(service.store()->remove(c.id()));
        });
        // The servers live on side b of the pair and the screen later scans from side a, so
        // discovery has to cross a real network link.
        const test::ServerPlace there{.ns = &pair->b(), .address = pair->addressB()};
        test::SambaServer smb({.place = there});
        test::FtpServer ftp({.place = there});
        test::WebdavServer dav({.place = {.ns = &pair->b(), .address = pair->addressB(), .port = 5005}});
        test::DlnaServer dlna({.place = there});
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        QVERIFY2(ftp.start(), qPrintable(ftp.error()));
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        // The film is written before the server starts, so it is there for the first indexing. In
        // the chmod mode, the capital X gives directories the search bit without making the plain
        // file executable, so a server running as another user can read the tree.
        QVERIFY(test::writeTree(dlna.root(), {{"Film.mkv", "not really a film"}}));
        QProcess::execute("chmod", {"-R", "a+rwX", dlna.root()});
        QVERIFY2(dlna.start(), qPrintable(dlna.error()));
        // No outside search from the namespace.
        const auto realDetection = MediaSourceService::detectOutside;
        // detectOutside is a static that can be replaced, so the change would reach other tests;
        // the guard below puts the real function back even after a failed check. The empty map
        // means no report for any host.
        MediaSourceService::detectOutside = [](QStringList, std::function<bool()>) -> QCoro::Task<QMap<QString, RemoteAccessReport>> {
            co_return QMap<QString, RemoteAccessReport>();
        };
        auto restore = qScopeGuard([&] { MediaSourceService::detectOutside = realDetection; });
        // From here to the end of the test the code runs on side a. The adapter and the screen are
        // created after this, so they are also destroyed before the scope is left.
        test::NetnsScope in(pair->a());
        QVERIFY(in.ok());
        // The detector's own limit of 30000 ms is half of the 60000 ms allowed for the scan below,
        // so a slow detection can end by itself before the wait gives up.
        TvMediaAdapter adapter(&service, [] { return ServerAutodetect(ServerAutodetect::Settings{.timeoutMs = 30000}); });
        Recorded rec;
        TvServerScreenModel screen;
        screen.setSteps(rec.steps());
        screen.setBackend(&adapter);
        QVERIFY(test::await(screen.scanNow(), 60000));
        QStringList kinds;
        QString dlnaId, smbId;
        for (const QVariant &row : screen.found()) {
            const QVariantMap m = row.toMap();
            kinds << m["badge"].toString();
            if (m["dlna"].toBool())
                dlnaId = m["id"].toString();
            if (m["badge"] == "SMB")
                smbId = m["id"].toString();
        }
        // Answers from the network arrive in no fixed order, so the kinds are sorted before they
        // are compared.
        kinds.sort();
        QCOMPARE(kinds, (QStringList{"DLNA", "FTP", "SMB", "WebDAV"}));

        // The DLNA one is added and opens.
        QVERIFY(test::await(screen.addAndOpenNow(dlnaId), 60000));
        QVERIFY(screen.browsing());
        // Adding returns once the browser is open, but the first listing may still be running. Its
        // failure flag means something only after listing has ended.
        QVERIFY(test::waitFor([&] { return !screen.listing(); }, 30000));
        QVERIFY(!screen.listFailed());
        QVERIFY(screen.up());
        QVERIFY(!ids(screen.found()).contains(dlnaId));

        // The Samba one after a sign-in (the page answered by the adapter itself), then removed:
        // its password leaves the secure store, its resume points and poster marks their files.
        TvDiscoveredServer smbFound;
        // The rows of found are plain maps for display; the adapter needs the typed entry, which
        // is looked up here by the id noted from the SMB row.
        for (const TvDiscoveredServer &d : screen.newDiscovered())
            if (d.id == smbId)
                smbFound = d;
        const auto signedIn = test::await(adapter.addDiscoveredSignIn(smbFound, smb.options().user, smb.options().password, QString("media")), 60000);
        QVERIFY(signedIn && signedIn->connection);
        const QString id = signedIn->connection->id;
        // A copy taken before the removal: afterwards byId finds nothing, yet the password check
        // still needs the connection to ask for.
        const MediaConnection saved = *service.store()->byId(id);
        // The result has two levels: an empty outer one is a read that failed, an empty inner one
        // means no password is stored. Here both would fail the comparison.
        QCOMPARE(test::await(service.store()->password(saved)).value_or(std::nullopt), std::optional<QString>(smb.options().password));
        TvMediaResume *resume = TvMediaResume::homeMediaResume();
        resume->save(TvMediaResume::keyFor(id, "Films/a.mkv"), 60000, 600000);
        homeMediaPosters().setMark(id, "Films", PosterKind::series);
        test::await(screen.removeNow(id), 30000);
        QVERIFY(!service.store()->byId(id));
        // The fallback text unread keeps a failed read from passing as a deleted password: only a
        // read that worked and found nothing equals the empty optional.
        QCOMPARE(test::await(service.store()->password(saved)).value_or(std::optional<QString>(QString("unread"))), std::optional<QString>());
        QVERIFY(!resume->resumeAt(TvMediaResume::keyFor(id, "Films/a.mkv")));
        // Writes out pending changes first, so the file shows the state after the removal. A file
        // that cannot be opened, for example because none exists, also passes, since it holds no
        // trace of the id.
        test::await(resume->flush());
        QFile file(*resume->filePath());
        QVERIFY(!file.open(QIODevice::ReadOnly) || !file.readAll().contains(id.toUtf8()));
        homeMediaPosters().flush();
        QFile posters(homeMediaPosters().filePath());
        QVERIFY(!posters.open(QIODevice::ReadOnly) || !posters.readAll().contains(id.toUtf8()));
    }
};

QTEST_MAIN(TestTvServerScreen)
#include "tst_tv_server_screen.moc"
