// The Home Media list: the tiles and menus of every kind of server, adding and editing through
// the form with their messages, the outside-access settings, deleting a server with its
// passwords, resume points and posters (checked on the files), and the network scan through
// the screen's scan seam: one scan at a time, a second one after the app was hidden, nothing
// shown once the screen is gone. A real scan inside a test namespace finds MiniDLNA.
#include "features/media/media_source_service.h"
#include "features/media/posters/media_posters.h"
#include "features/media/tv_media_resume.h"
#include "l10n/ui_language.h"
#include "platform/lifecycle.h"
#include "support/secure_store_session.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "support/test_waits.h"
#include "ui/servers/outside_access.h"
#include "ui/servers/server_form_sheet.h"
#include "ui/servers/server_screen.h"
#include "ui/shell_test_context.h"

#include <QFile>
#include <QtTest>

using namespace vexo;

namespace {

// Builds a connection from plain fields: named "Box", with the default port of its type. The more
// callback runs last, just before the fields are moved into the connection, so whatever it sets
// wins over these defaults. Scan results in the tests below are built with an empty id, saved
// servers with a real one.
MediaConnection server(QString id, MediaSourceType type, QString host, std::function<void(MediaConnection::Fields &)> more = {}) {
    MediaConnection::Fields f;
    f.id = std::move(id);
    f.name = QStringLiteral("Box");
    f.type = type;
    f.host = std::move(host);
    f.port = MediaSourceTypeX::defaultPort(type);
    if (more)
        more(f);
    return MediaConnection(std::move(f));
}

// Port and path are part of this address on purpose: the "outside only" tile row expects them in
// its subtitle, as nas.example:8443/webdav/ without the scheme.
const RemoteEndpoint kOut(QStringLiteral("https://nas.example:8443/webdav/"), QStringLiteral("me"), QString());

// Expected both when a scan returns nothing and when everything it returns is saved already.
QString noServersText() {
    return "No media servers found. Make sure this device is on the same Wi-Fi, or add the server by its address.";
}

}  // namespace

// The tests share one process-wide server store, reached through svc(), so cleanup empties it
// after each of them and a test may count servers from zero. Each test that needs a screen makes
// its own Screen, replaces ServerScreen::scan if it scans, and drives sheets through the fake
// shell context, which records the sheets shown, the toasts and the confirmations asked.
class TestServerScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<test::DataDir> m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    // The scan function as it was before a test replaced it. It is read once in initTestCase, put
    // back by cleanup, and used for real by the last test.
    ServerScreen::Scan m_realScan;

    MediaSourceService &svc() { return *MediaSourceService::instance(); }

    // One screen with a context and a lifecycle of its own, so the toasts and sheets counted in a
    // test come from that test alone. The lifecycle object lets a test hide the app and bring it
    // back.
    struct Screen {
        std::shared_ptr<test::ShellTestContext> ctx = std::make_shared<test::ShellTestContext>();
        std::unique_ptr<ServerScreen> model = std::make_unique<ServerScreen>();
        AppLifecycle lifecycle;
        Screen() {
            model->setContext(ctx);
            model->setLifecycle(&lifecycle);
        }
        // The body runs before the members are destroyed, so the context finishes its sheets while
        // the model still exists. Some tests end with a sheet still open and rely on this.
        ~Screen() { ctx->finishAll(); }
    };

private Q_SLOTS:
    // The order matters: the data directory exists before the store is loaded, and the language is
    // fixed before any text is compared, since the tests expect the English messages word for
    // word.
    void initTestCase() {
        m_data = std::make_unique<test::DataDir>();
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("serverscreen"));
        m_realScan = ServerScreen::scan;
        // Outside searches of found hosts never leave this machine.
        MediaSourceService::detectOutside = [](QStringList, std::function<bool()>) -> QCoro::Task<QMap<QString, RemoteAccessReport>> {
            // The co_return makes the lambda a coroutine whose task completes with an empty map.
            // Unlike the scan, this replacement is not undone by cleanup, so it holds for all
            // tests of the class.
            co_return QMap<QString, RemoteAccessReport>();
        };
        // Loaded once here, which is why addAndEditToast can expect loaded() to be true on a new
        // screen without waiting.
        test::await(svc().store()->load());
    }
    void cleanup() {
        // The replacement scans capture locals of their test by reference. Left in place, they
        // would refer to variables that are gone by the time another test scans.
        ServerScreen::scan = m_realScan;
        svc().forgetOutsideForTest();
        // Goes through the store's own remove and waits for each one, so the next test starts with
        // the removal finished.
        for (const MediaConnection &s : svc().store()->servers())
            test::await(svc().store()->remove(s.id()));
    }

    // The lines column follows from tag and note: two lines as a base, three when there is a tag
    // or a note. Having both still gives three, as the last row shows.
    void tiles_data() {
        QTest::addColumn<MediaConnection>("server");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("note");
        QTest::addColumn<int>("lines");
        QTest::newRow("dlna") << server("a", MediaSourceType::dlna, "192.168.1.4") << "Box" << "cast"
                              << QString::fromUtf8("DLNA · 192.168.1.4") << "" << false << 2;
        QTest::newRow("webdav without user") << server("b", MediaSourceType::webdav, "nas") << "Box" << "cloud"
                                             << QString::fromUtf8("WebDAV · nas") << "" << false << 2;
        // For WebDAV and FTP the user name decides: with one, the tile carries the download note;
        // without one, it does not. SMB has the note even with no user name.
        QTest::newRow("webdav with user") << server("c", MediaSourceType::webdav, "nas", [](auto &f) { f.username = "me"; })
                                          << "Box" << "cloud" << QString::fromUtf8("WebDAV · nas") << "" << true << 3;
        QTest::newRow("smb") << server("d", MediaSourceType::smb, "nas") << "Box" << "folder_shared"
                             << QString::fromUtf8("SMB · nas") << "" << true << 3;
        QTest::newRow("ftp with user") << server("e", MediaSourceType::ftp, "nas", [](auto &f) { f.username = "me"; }) << "Box"
                                       << "storage" << QString::fromUtf8("FTP · nas") << "" << true << 3;
        QTest::newRow("ftp anonymous") << server("f", MediaSourceType::ftp, "nas") << "Box" << "storage"
                                       << QString::fromUtf8("FTP · nas") << "" << false << 2;
        QTest::newRow("empty name") << server("g", MediaSourceType::dlna, "10.0.0.9", [](auto &f) { f.name = ""; }) << "10.0.0.9"
                                    << "cast" << QString::fromUtf8("DLNA · 10.0.0.9") << "" << false << 2;
        // The home type is SMB, yet the tile reads WebDAV with the outside address and the
        // "public" icon: with outside reach alone, the tile describes the outside endpoint. The
        // note goes as well, although the endpoint has a user name.
        QTest::newRow("outside only") << server("h", MediaSourceType::smb, "nas").withReach(MediaReach::outside, kOut) << "Box"
                                      << "public" << QString::fromUtf8("WebDAV · nas.example:8443/webdav/") << "Outside" << false
                                      << 3;
        // With both ways in, the home side supplies icon, subtitle and note, and only the tag
        // tells of the outside address.
        QTest::newRow("both") << server("i", MediaSourceType::smb, "nas").withReach(MediaReach::both, kOut) << "Box"
                              << "folder_shared" << QString::fromUtf8("SMB · nas") << "Home + Outside" << true << 3;
    }
    void tiles() {
        QFETCH(MediaConnection, server);
        QFETCH(QString, title);
        QFETCH(QString, icon);
        QFETCH(QString, subtitle);
        QFETCH(QString, tag);
        QFETCH(bool, note);
        QFETCH(int, lines);
        // tileOf needs nothing but the connection, so these rows run without a screen or a saved
        // server.
        const QVariantMap tile = ServerScreen::tileOf(server);
        QCOMPARE(tile["title"].toString(), title);
        QCOMPARE(tile["icon"].toString(), icon);
        QCOMPARE(tile["subtitle"].toString(), subtitle);
        QCOMPARE(tile["tag"].toString(), tag);
        QCOMPARE(tile["tagKey"].toString(), "remoteTag-" + server.id());
        // Compares the result of a text match with the flag. A false row therefore only says that
        // this exact sentence is not there.
        QCOMPARE(tile["note"].toString() == "Files from this server are downloaded before they play.", note);
        QCOMPARE(tile["lines"].toInt(), lines);
        QCOMPARE(tile["tooltip"].toString(), "Options for " + title);
    }

    // The "outside" entry depends on the host: a private address or a bare name such as nas has
    // it, while a public address or a name such as files.example.com does not.
    void menus_data() {
        QTest::addColumn<MediaConnection>("server");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("home address") << server("a", MediaSourceType::dlna, "192.168.1.4") << QStringList{"edit", "outside", "delete"};
        QTest::newRow("home name") << server("b", MediaSourceType::smb, "nas") << QStringList{"edit", "outside", "delete"};
        QTest::newRow("public address") << server("c", MediaSourceType::webdav, "8.8.8.8") << QStringList{"edit", "delete"};
        QTest::newRow("public name") << server("d", MediaSourceType::webdav, "files.example.com") << QStringList{"edit", "delete"};
        // The same public address as two rows above, but with an outside endpoint already set,
        // which is enough to bring the entry back.
        QTest::newRow("public with outside") << server("e", MediaSourceType::webdav, "8.8.8.8").withReach(MediaReach::both, kOut)
                                             << QStringList{"edit", "outside", "delete"};
    }
    void menus() {
        QFETCH(MediaConnection, server);
        QFETCH(QStringList, entries);
        // Comparing the lists also fixes the order of the entries, with "delete" at the end.
        QCOMPARE(ServerScreen::menuOf(server), entries);
    }

    void addAndEditToast() {
        Screen s;
        QVERIFY(s.model->loaded());
        QCOMPARE(s.model->servers().size(), 0);
        bool done = false;
        // addOrEdit does not finish until its form is closed, so it cannot simply be awaited here:
        // the test has to fill in the form meanwhile. The wrapper sets done when the call returns.
        // The captures live in the lambda object, not in the coroutine, so the lambda must stay
        // alive as a named local while its task runs.
        auto adding = [&]() -> QCoro::Task<> {
            co_await s.model->addOrEdit();
            done = true;
        };
        QCoro::Task<> t = adding();
        // The form is waited for, not assumed, since the test does not rely on it being open as
        // soon as the call returns. The cast also checks that the sheet on top is the right kind.
        QVERIFY(test::waitFor([&] { return qobject_cast<ServerFormSheet *>(s.ctx->top()); }));
        auto *form = qobject_cast<ServerFormSheet *>(s.ctx->top());
        form->setName("Living room");
        form->setHost("127.0.0.1");
        test::await(form->save());
        // The save finishing and addOrEdit returning are two steps. The toast is checked only
        // after the second.
        QVERIFY(test::waitFor([&] { return done; }));
        QCOMPARE(s.ctx->toasts.size(), size_t(1));
        QCOMPARE(s.ctx->toasts[0].text, "Server saved");
        QCOMPARE(s.model->servers().size(), 1);
        const MediaConnection saved = svc().store()->servers().first();
        QCOMPARE(saved.name(), "Living room");

        // Editing: the same toast, the list updated.
        done = false;
        auto editing = [&]() -> QCoro::Task<> {
            co_await s.model->addOrEdit(saved);
            done = true;
        };
        QCoro::Task<> e = editing();
        QVERIFY(test::waitFor([&] { return qobject_cast<ServerFormSheet *>(s.ctx->top()); }));
        form = qobject_cast<ServerFormSheet *>(s.ctx->top());
        QVERIFY(form->editing());
        form->setName("Den");
        test::await(form->save());
        QVERIFY(test::waitFor([&] { return done; }));
        QCOMPARE(s.ctx->toasts.back().text, "Server saved");
        // Read from the screen's own list, so this shows that the screen followed the store, not
        // just that the store changed.
        QCOMPARE(s.model->servers().first().toMap()["title"].toString(), "Den");
        // Still one server: saving an edited connection replaces the entry with its id and adds no
        // second one.
        QCOMPARE(svc().store()->servers().size(), 1);

        // A dismissed form saves nothing.
        done = false;
        QCoro::Task<> d = adding();
        QVERIFY(test::waitFor([&] { return qobject_cast<ServerFormSheet *>(s.ctx->top()); }));
        s.ctx->dismissTop();
        QVERIFY(test::waitFor([&] { return done; }));
        // Two toasts came from the two saves above, so an unchanged count means the dismissed form
        // gave no message.
        QCOMPARE(s.ctx->toasts.size(), size_t(2));
    }

    void outsideSettings() {
        Screen s;
        const MediaConnection plain = *test::await(svc().store()->upsert(server("x1", MediaSourceType::webdav, "192.168.1.4")));
        // The first save gives the connection, the second adds the outside endpoint together with
        // its password. The result is taken from upsert and not from the value passed in, because
        // only the stored copy carries the reference to the saved secret.
        const MediaConnection both =
            *test::await(svc().store()->upsert(plain.withReach(MediaReach::both, kOut), std::nullopt, QStringLiteral("pw")));
        // A precondition for the first case below, which is about a server whose outside login is
        // already in place.
        QVERIFY(both.outside() && !both.outside()->secretRef().isEmpty());
        int writes = 0;
        // Connected after the two saves above so that they are not counted; from here each change
        // signal of the store adds one.
        auto counting = connect(svc().store(), &MediaSourceStore::changed, this, [&] { ++writes; });

        // The same reach with the login there: nothing written, no message.
        bool done = false;
        // The connection is taken by value, so the coroutine keeps its own copy while it waits for
        // an answer from the sheet.
        auto run = [&](MediaConnection c) -> QCoro::Task<> {
            co_await s.model->outsideSettings(c);
            done = true;
        };
        QCoro::Task<> t = run(both);
        QVERIFY(test::waitFor([&] { return qobject_cast<ReachSheet *>(s.ctx->top()); }));
        s.ctx->top()->activate("both");
        QVERIFY(test::waitFor([&] { return done; }));
        QCOMPARE(writes, 0);
        QCOMPARE(s.ctx->toasts.size(), size_t(0));

        // Inside: the outside address goes.
        done = false;
        // Passing the same copy again is fine, as the first run wrote nothing and the store still
        // holds this state.
        QCoro::Task<> u = run(both);
        QVERIFY(test::waitFor([&] { return qobject_cast<ReachSheet *>(s.ctx->top()); }));
        s.ctx->top()->activate("inside");
        QVERIFY(test::waitFor([&] { return done; }));
        // Exactly one: dropping the outside address and its login reaches listeners as a single
        // change.
        QCOMPARE(writes, 1);
        QCOMPARE(s.ctx->toasts.back().text, "Now on your home network only");
        QVERIFY(!svc().store()->byId(both.id())->outside());
        // The lambda writes to a local of this test. Cleanup removes the server afterwards, and a
        // change signal then would write to a variable that no longer exists.
        disconnect(counting);
    }

    // Two servers get the same kinds of data, and only the first is deleted. The second shows that
    // the removal goes by server id and does not clear the stores as a whole.
    void deleteDropsPasswordsResumePointsAndPosters() {
        Screen s;
        const MediaConnection a = *test::await(svc().store()->upsert(server("del-a", MediaSourceType::smb, "nas"), QStringLiteral("pa")));
        const MediaConnection b = *test::await(svc().store()->upsert(server("del-b", MediaSourceType::smb, "nas2"), QStringLiteral("pb")));
        TvMediaResume *resume = TvMediaResume::homeMediaResume();
        test::await(resume->load());
        resume->setWatched(TvMediaResume::keyFor(a.id(), "/films/a.mkv"), true);
        resume->setWatched(TvMediaResume::keyFor(b.id(), "/films/b.mkv"), true);
        // The checks below read the files, so what is held in memory has to be written out first.
        test::await(resume->flush());
        MediaPosters &posters = homeMediaPosters();
        posters.setMark(a.id(), "/films", PosterKind::movie);
        posters.setMark(b.id(), "/films", PosterKind::movie);
        posters.flush();
        // Gives an empty text when the file cannot be opened. An empty text would also pass a
        // "does not contain" check, so each such check after the deletion is paired with one that
        // del-b is still there.
        const auto fileText = [&](const QString &name) {
            QFile f(m_data->file(name));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        // Confirms that the data of the first server did reach the files; without this, its
        // absence later would prove nothing.
        QVERIFY(fileText("tv_media_resume.json").contains("del-a"));
        QVERIFY(fileText("media_posters.json").contains("del-a"));

        // Cancelled: nothing goes.
        s.ctx->confirmAnswer = false;
        test::await(s.model->remove(a));
        QVERIFY(svc().store()->byId(a.id()));
        QCOMPARE(s.ctx->asked.back().title, "Remove Server");
        QCOMPARE(s.ctx->asked.back().message, QString::fromUtf8("Remove “Box” from your servers?"));
        QVERIFY(s.ctx->asked.back().destructive);

        s.ctx->confirmAnswer = true;
        test::await(s.model->remove(a));
        QVERIFY(!svc().store()->byId(a.id()));
        // The test still holds its copy of the removed connection and can ask for its password
        // with it. The outer value is the result of the wait, the inner one the password, which
        // must be missing.
        QVERIFY(!*test::await(svc().store()->password(a)));
        QCOMPARE(test::await(svc().store()->password(b))->value_or(""), "pb");
        // Written out again before reading, otherwise the files could still show the state from
        // before the removal.
        test::await(resume->flush());
        posters.flush();
        QVERIFY(!fileText("tv_media_resume.json").contains("del-a"));
        QVERIFY(fileText("tv_media_resume.json").contains("del-b"));
        QVERIFY(!fileText("media_posters.json").contains("del-a"));
        QVERIFY(fileText("media_posters.json").contains("del-b"));
    }

    void oneScanAtATime() {
        Screen s;
        int scans = 0;
        // The gate of the fake scan: it counts itself, then waits here until the test sets a
        // value, so the test decides how long a scan lasts.
        auto release = std::make_shared<SharedValue<int>>();
        ServerScreen::scan = [&](std::function<bool()>) -> QCoro::Task<QList<MediaConnection>> {
            ++scans;
            co_await *release;
            co_return QList<MediaConnection>();
        };
        s.model->discover();
        s.model->discover();
        QVERIFY(s.model->scanning());
        // Gives a wrongly started second scan time to run and be counted before the check.
        test::settle(20);
        QCOMPARE(scans, 1);
        release->set(1);
        QVERIFY(test::waitFor([&] { return !s.model->scanning(); }));
        // Settles once more after the scan has ended: the second request must have been dropped,
        // not kept back to run now. The single toast below says the same of the message.
        test::settle(20);
        QCOMPARE(scans, 1);
        QCOMPARE(s.ctx->toasts.size(), size_t(1));
        QCOMPARE(s.ctx->toasts[0].text, noServersText());
    }

    // Both rows scan twice; they differ in whose result is shown. If the second scan finds
    // something, its result is used, otherwise the first one's.
    void aHiddenAppScansOnceMoreOnReturn_data() {
        QTest::addColumn<bool>("secondFinds");
        QTest::newRow("second finds") << true;
        QTest::newRow("second empty: the first result") << false;
    }
    void aHiddenAppScansOnceMoreOnReturn() {
        QFETCH(bool, secondFinds);
        Screen s;
        int scans = 0;
        auto first = std::make_shared<SharedValue<int>>();
        ServerScreen::scan = [&](std::function<bool()>) -> QCoro::Task<QList<MediaConnection>> {
            // Each run keeps its own number, so the first stays the first even after it has waited
            // and the counter has moved on.
            const int n = ++scans;
            if (n == 1) {
                co_await *first;
                co_return QList<MediaConnection>{server("", MediaSourceType::dlna, "192.168.1.20", [](auto &f) { f.name = "First"; })};
            }
            if (!secondFinds)
                co_return QList<MediaConnection>();
            co_return QList<MediaConnection>{server("", MediaSourceType::dlna, "192.168.1.21", [](auto &f) { f.name = "Second"; })};
        };
        s.model->discover();
        // Hidden before the first scan is released, so that scan ends while the app is in the
        // background. The other way round it could finish as an ordinary scan and no second one
        // would be due.
        s.lifecycle.setApplicationState(Qt::ApplicationHidden);
        first->set(1);
        test::settle(50);
        QCOMPARE(scans, 1);  // waits for the return
        s.lifecycle.setApplicationState(Qt::ApplicationActive);
        QVERIFY(test::waitFor([&] { return qobject_cast<FoundServersSheet *>(s.ctx->top()); }));
        QCOMPARE(scans, 2);
        auto *sheet = qobject_cast<FoundServersSheet *>(s.ctx->top());
        QCOMPARE(sheet->servers().size(), 1);
        QCOMPARE(sheet->servers()[0].name(), secondFinds ? "Second" : "First");
        QCOMPARE(sheet->title(), "Servers Found (1)");
        s.ctx->dismissTop();
        QVERIFY(test::waitFor([&] { return !s.model->scanning(); }));
        test::settle(20);
        QCOMPARE(scans, 2);
        // Closing the list of found servers is not an empty result, so the "none found" message
        // must not appear.
        QCOMPARE(s.ctx->toasts.size(), size_t(0));
    }

    void aClosedScreenShowsNothingAfterItsScan() {
        Screen s;
        auto release = std::make_shared<SharedValue<int>>();
        ServerScreen::scan = [&](std::function<bool()>) -> QCoro::Task<QList<MediaConnection>> {
            co_await *release;
            co_return QList<MediaConnection>{server("", MediaSourceType::dlna, "192.168.1.20")};
        };
        s.model->discover();
        // The context stays alive and keeps recording, so anything shown after this point would be
        // seen in its lists.
        s.ctx->isMounted = false;
        release->set(1);
        // There is no event to wait for when nothing should happen, so the test allows a fixed
        // time and then looks.
        test::settle(100);
        QCOMPARE(s.ctx->shown.size(), size_t(0));
        QCOMPARE(s.ctx->toasts.size(), size_t(0));
    }

    void onlySavedServersFoundToasts() {
        Screen s;
        const MediaConnection saved = *test::await(svc().store()->upsert(server("saved1", MediaSourceType::smb, "nas")));
        ServerScreen::scan = [&](std::function<bool()>) -> QCoro::Task<QList<MediaConnection>> {
            // Found as NAS with no id, saved as nas: the two must be taken for the same server
            // despite the letter case. Nothing is then left to offer, and the user gets the same
            // message as for an empty scan.
            co_return QList<MediaConnection>{server("", MediaSourceType::smb, "NAS")};
        };
        // Can be awaited directly, because no sheet opens that would need an answer.
        test::await(s.model->discoverNow());
        QCOMPARE(s.ctx->shown.size(), size_t(0));
        QCOMPARE(s.ctx->toasts.size(), size_t(1));
        QCOMPARE(s.ctx->toasts[0].text, noServersText());
        // A failing scan is an empty one.
        ServerScreen::scan = [&](std::function<bool()>) -> QCoro::Task<QList<MediaConnection>> {
            throw std::runtime_error("no network");
            // Not reached, but it makes the lambda a coroutine. The exception is then kept in the
            // task and raised where the scan is awaited, instead of coming out of the call itself.
            co_return QList<MediaConnection>();
        };
        test::await(s.model->discoverNow());
        QCOMPARE(s.ctx->toasts.size(), size_t(2));
    }

    // A found SMB server is not saved at a tap: its row says "sign in", and choosing it leads to
    // the form with type and host taken from the scan.
    void aFoundServerThatSignsInOpensTheFormFilledIn() {
        Screen s;
        ServerScreen::scan = [&](std::function<bool()>) -> QCoro::Task<QList<MediaConnection>> {
            co_return QList<MediaConnection>{server("", MediaSourceType::smb, "192.168.1.30", [](auto &f) { f.name = "Shares"; })};
        };
        QCoro::Task<> t = s.model->discoverNow();
        QVERIFY(test::waitFor([&] { return qobject_cast<FoundServersSheet *>(s.ctx->top()); }));
        auto *sheet = qobject_cast<FoundServersSheet *>(s.ctx->top());
        QCOMPARE(sheet->rows()[0].subtitle, QString::fromUtf8("192.168.1.30 · SMB — sign in"));
        // Rows are activated by their index written as text, here the first and only one.
        sheet->activate("0");
        QVERIFY(test::waitFor([&] { return qobject_cast<ServerFormSheet *>(s.ctx->top()); }));
        auto *form = qobject_cast<ServerFormSheet *>(s.ctx->top());
        QCOMPARE(form->title(), "Add Server");
        QCOMPARE(form->host(), "192.168.1.30");
        QCOMPARE(form->type(), MediaSourceType::smb);
    }

    void aRealScanFindsMiniDlnaAndOneTapSavesIt() {
        QString why;
        // Without the right to create namespaces this gives null and a reason, and the test is
        // skipped, not failed.
        std::unique_ptr<test::NetnsPair> pair = test::NetnsPair::create(&why);
        if (!pair)
            QSKIP(qPrintable("no network namespaces here: " + why));
        test::DlnaServer::Options o;
        o.place = test::ServerPlace{&pair->b(), pair->addressB(), 0};
        test::DlnaServer dlna(o);
        QVERIFY(test::writeTree(dlna.root(), {{"Films/", {}}}));
        if (!dlna.start())
            QSKIP(qPrintable(dlna.error()));
        // The server sits on side b and was started before this; from here on the test works from
        // side a, so the scan has to find it across the link. Declared before the screen, the
        // scope also outlasts it.
        test::NetnsScope inside(pair->a());
        ServerScreen::scan = m_realScan;
        Screen s;
        QCoro::Task<> t = s.model->discoverNow();
        QVERIFY(test::waitFor([&] { return qobject_cast<FoundServersSheet *>(s.ctx->top()); }, 30000));
        auto *sheet = qobject_cast<FoundServersSheet *>(s.ctx->top());
        // Picks the row by type and does not assume that it is the first. If no DLNA server was
        // found, the row stays -1 and the check below fails.
        int row = -1;
        for (int i = 0; i < sheet->servers().size(); ++i)
            if (sheet->servers()[i].type() == MediaSourceType::dlna)
                row = i;
        QVERIFY(row >= 0);
        sheet->activate(QString::number(row));
        QVERIFY(test::waitFor([&] { return !s.ctx->toasts.empty(); }, 30000));
        QCOMPARE(s.ctx->toasts.back().text, "Server saved");
        QCOMPARE(svc().store()->servers().size(), 1);
        QCOMPARE(svc().store()->servers().first().type(), MediaSourceType::dlna);
        // Not typed in by anyone: the udn comes from the scan and must survive saving.
        QVERIFY(svc().store()->servers().first().udn().has_value());
    }
};

// Supplies main with an application object and runs the slots. The .moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestServerScreen)
#include "tst_server_screen.moc"
