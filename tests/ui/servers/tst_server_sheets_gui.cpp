// Screenshots of the Home Media screens with real content: the server list with every kind of
// tile, the form of an SMB server with two shares to choose from, the reach question, the
// outside sign-in with its error, a folder as a photo grid, and a server that does not answer.
#include "features/media/media_source_service.h"
#include "features/media/posters/media_posters.h"
#include "fixtures/image_fixture.h"
#include "l10n/ui_language.h"
#include "support/secure_store_session.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "support/test_waits.h"
#include "ui/servers/outside_access.h"
#include "ui/servers/server_browser.h"
#include "ui/servers/server_form_sheet.h"
#include "ui/shell_test_context.h"
#include "ui/ui_harness.h"
#include "ui/ui_shots.h"

#include <QBuffer>
#include <QImage>

#include <QtTest>

using namespace vexo;

namespace {
// Takes the name as well, since it is visible in the pictures. The callback runs after the default
// port is set, so a test can put in the port its local server really listens on.
MediaConnection server(QString id, QString name, MediaSourceType type, QString host,
                       std::function<void(MediaConnection::Fields &)> more = {}) {
    MediaConnection::Fields f;
    f.id = std::move(id);
    f.name = std::move(name);
    f.type = type;
    f.host = std::move(host);
    f.port = MediaSourceTypeX::defaultPort(type);
    if (more)
        more(f);
    return MediaConnection(std::move(f));
}
}  // namespace

// Each test brings a model or a page into a known state, waits until a named item shows that
// state, and only then takes the picture. The data directory is a plain member and so exists
// before initTestCase runs; the secure store session and the picture helper are made there.
class TestServerSheetsGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::SecureStoreSession> m_secure;

    MediaSourceService &svc() { return *MediaSourceService::instance(); }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("serversheets"));
        m_shots = std::make_unique<test::UiShots>("servers");
    }
    // Puts an empty list into the shared store directly, so no server of one test turns up in the
    // pictures of another.
    void cleanup() { svc().store()->setServersForTest({}); }

    void serverList() {
        const RemoteEndpoint out("https://nas.example:8443/webdav/", QStringLiteral("me"), QString());
        svc().store()->setServersForTest({
            // Between them these rows cover a name, no name, a user name, both ways in, and
            // outside reach only, so that each look of a tile is in one picture.
            server("a", "Living room TV", MediaSourceType::dlna, "192.168.1.20"),
            server("b", "", MediaSourceType::smb, "192.168.1.4"),
            server("c", "NAS", MediaSourceType::webdav, "nas.local", [](auto &f) { f.username = "me"; })
                .withReach(MediaReach::both, out),
            server("d", "Travel", MediaSourceType::webdav, "nas.local").withReach(MediaReach::outside, out),
            server("e", "Old box", MediaSourceType::ftp, "192.168.1.9"),
        });
        QQuickItem *page = m_shots->load("ui/servers/ServerScreen.qml", QSize(900, 640));
        QVERIFY(page);
        // Tiles are found by server id. The last one of the list is awaited, and the macro keeps
        // the event loop running while it retries.
        QTRY_VERIFY(test::UiHarness::findIn(page, "serverTile-e"));
        m_shots->grabAllLooks("server-list");
        // The page is not loaded again: emptying the store has to bring the open page to its empty
        // state by itself.
        svc().store()->setServersForTest({});
        QTRY_VERIFY(test::UiHarness::findIn(page, "serverListEmpty"));
        m_shots->grab("server-list-empty");
    }

    void formWithShareChips() {
        test::SambaServer::Options o;
        // One share keeps the defaults of the helper, the other gets its own name. Two are needed,
        // as the form should have something to choose between.
        test::SambaServer::Share media, movies;
        movies.name = "movies";
        o.shares = {media, movies};
        test::SambaServer smb(o);
        if (!smb.start())
            QSKIP(qPrintable(smb.error()));
        auto ctx = std::make_shared<test::ShellTestContext>();
        ServerFormSheet form(std::nullopt, std::nullopt, ctx);
        form.setType(int(MediaSourceType::smb));
        form.setName("Study PC");
        form.setHost("127.0.0.1");
        // Taken from the running server, because the test instance does not have to listen on the
        // usual SMB port.
        form.setPort(QString::number(smb.port()));
        form.setUser("vexo");
        form.setPass("vexo-pass");
        // The form names no share, so the test gives a false result, but it reaches the server and
        // leaves the two shares as choices. This has to happen before the page is loaded, as the
        // picture is about those choices.
        QVERIFY(!*test::await(form.test()));
        QCOMPARE(form.shareChoices().size(), 2);
        QQuickItem *page = m_shots->load("ui/servers/ServerFormSheet.qml", QSize(560, 900),
                                         {{"model", QVariant::fromValue<QObject *>(&form)}});
        QVERIFY(page);
        QTRY_VERIFY(test::UiHarness::findIn(page, "share-movies"));
        m_shots->grabAllLooks("form-share-chips");
        form.setAdvancedExpanded(true);
        m_shots->grab("form-advanced");
    }

    // A password for plain FTP to an address outside the home: the form asks first, and a test
    // without the tick says why nothing was sent.
    void formAsksBeforeAPlainFtpPassword() {
        auto ctx = std::make_shared<test::ShellTestContext>();
        ServerFormSheet form(std::nullopt, std::nullopt, ctx);
        form.setType(int(MediaSourceType::ftp));
        form.setName("Holiday flat");
        // An address from a range reserved for documentation: it counts as outside the home and
        // belongs to no real host.
        form.setHost("203.0.113.7");
        form.setUser("vexo");
        form.setPass("vexo-pass");
        // Run before the page is loaded, so the message about the password is there when the first
        // picture is taken.
        QVERIFY(!*test::await(form.test()));
        QQuickItem *page = m_shots->load("ui/servers/ServerFormSheet.qml", QSize(560, 900),
                                         {{"model", QVariant::fromValue<QObject *>(&form)}});
        QVERIFY(page);
        QQuickItem *box = test::UiHarness::findIn(page, "serverPlainPassword");
        QVERIFY(box);
        // Finding the box is not enough, since an item can be in the page and still be hidden.
        QTRY_VERIFY(box->isVisible());
        m_shots->grab("form-plain-ftp-asked");
        // Set on the model, not by a click; the second picture waits until the box on the page has
        // followed.
        form.setPlainPassword(true);
        QTRY_VERIFY(box->property("checked").toBool());
        m_shots->grab("form-plain-ftp-agreed");
    }

    void outsideSheets() {
        ReachSheet reach("nas.example/webdav/", MediaReach::both, true);
        QVERIFY(m_shots->load("ui/servers/ReachSheet.qml", QSize(520, 460), {{"model", QVariant::fromValue<QObject *>(&reach)}}));
        m_shots->grabAllLooks("reach-sheet");

        OutsideSignInSheet signIn(QUrl("https://nas.example/webdav/"), QStringLiteral("me"));
        // The sheet starts with an https address. It is switched to editing, given the same
        // address with plain http, and connect() must then end with an error text, which the
        // picture is to show.
        signIn.editAddress();
        signIn.setAddress("http://nas.example/webdav/");
        test::await(signIn.connect());
        QVERIFY(!signIn.errorText().isEmpty());
        QVERIFY(m_shots->load("ui/servers/OutsideSignInSheet.qml", QSize(520, 560),
                              {{"model", QVariant::fromValue<QObject *>(&signIn)}}));
        m_shots->grabAllLooks("sign-in-error");
    }

    void photoGridAndErrorState() {
        test::WebdavServer dav;
        if (!dav.start())
            QSKIP(qPrintable(dav.error()));
        // Filled by the block below, which ends before the bytes are used, so the buffer writing
        // into them is gone by then.
        QByteArray png;
        {
            QImage img(320, 180, QImage::Format_RGB32);
            img.fill(QColor(40, 110, 180));
            QBuffer b(&png);
            b.open(QIODevice::WriteOnly);
            img.save(&b, "PNG");
        }
        // Two pictures beside two folders: the folders do not keep this from being a photo folder,
        // as the check on photoFolder() shows.
        QVERIFY(test::writeTree(dav.root(), {{"Trip/", {}}, {"beach.png", png}, {"hills.png", png}, {"Older/", {}}}));
        // The port is read here, after the server has started, and replaces the default WebDAV
        // port.
        const MediaConnection conn = server("dav", "Photos", MediaSourceType::webdav, "127.0.0.1", [&](auto &f) { f.port = dav.port(); });
        QQuickItem *page = m_shots->load("ui/servers/ServerBrowserScreen.qml", QSize(1000, 700),
                                         {{"server", QVariant::fromValue(conn)}});
        QVERIFY(page);
        auto *browser = page->property("browser").value<ServerBrowser *>();
        QVERIFY(browser);
        // What kind of folder it is can be told only from its listing, so loading has to end
        // before photoFolder() is read.
        QTRY_VERIFY(!browser->loading());
        QVERIFY(browser->photoFolder());
        QTRY_VERIFY(test::UiHarness::findIn(page, "serverEntry-hills.png"));
        test::settle(500);
        m_shots->grabAllLooks("photo-grid");

        // The page stays open while the server goes away. The refresh then has to fail, and the
        // error item has to appear on a page that showed a full grid a moment ago.
        dav.stop();
        browser->refresh();
        QTRY_VERIFY(browser->failed());
        QTRY_VERIFY(test::UiHarness::findIn(page, "serverBrowserError"));
        m_shots->grab("browser-error");
    }

    // Movie folders with the posters a scan found, and the list of the same folder.
    void posterGrid() {
        test::WebdavServer dav;
        if (!dav.start())
            QSKIP(qPrintable(dav.error()));
        test::ImageFixture pictures;
        const QList<QPair<QString, QColor>> films{{"Alien (1979)", QColor(30, 60, 40)}, {"Heat (1995)", QColor(120, 60, 20)},
                                                  {"Up (2009)", QColor(40, 90, 160)}, {"Vertigo (1958)", QColor(140, 30, 60)}};
        QList<QPair<QString, QByteArray>> tree{{"Films/", {}}};
        for (const auto &[name, colour] : films) {
            // The picture is named by the first four characters, so "Alien (1979)" gives Alie.png.
            // The lookup below cuts the title it is given in the same way.
            pictures.add(name.left(4) + ".png", test::ImageFixture::picture(QSize(200, 300), colour));
            tree.append({"Films/" + name + "/", {}});
            // Each film is a folder holding one video of the same name; the trailer added after
            // the loop is a loose file beside these folders.
            tree.append({"Films/" + name + "/" + name + ".mkv", "x"});
        }
        tree.append({QStringLiteral("Films/trailer.mkv"), QByteArray("t")});
        QVERIFY(test::writeTree(dav.root(), tree));
        const MediaConnection conn = server("dav-posters", "Cinema", MediaSourceType::webdav, "127.0.0.1",
                                            [&](auto &f) { f.port = dav.port(); });
        MediaPosters &posters = homeMediaPosters();
        posters.gap = 0;
        // Stands in for the poster search: it answers each title with a picture from the local
        // fixture, ignoring year and kind, so the scan needs no outside service.
        posters.setLookup([&](QString title, std::optional<int>, PosterKind) -> QCoro::Task<std::optional<MediaPoster>> {
            MediaPoster p;
            p.imageUrl = pictures.url("/img/" + title.left(4) + ".png");
            p.title = title;
            co_return p;
        });
        const auto top = test::await(MediaSourceService::instance()->browse(conn));
        QVERIFY(top && top->size() == 1);
        // The folder id is taken from a real listing, so it is the same one the browser page will
        // use when it opens the folder.
        const QString filmsId = top->first().id;
        // Lets the poster scan read folders through the media service. An empty id stands for the
        // top folder and is passed on as no id at all.
        MediaPosters::ListFn list = [conn](QString id) -> QCoro::Task<QList<PosterEntry>> {
            // The inner lambda captures nothing and gets the connection and id as parameters. A
            // coroutine keeps its parameters in its own frame, so they stay valid while the
            // listing is awaited, whatever happens to the outer lambda.
            return [](MediaConnection c, QString id) -> QCoro::Task<QList<PosterEntry>> {
                QList<PosterEntry> out;
                const QList<MediaEntry> listed =
                    co_await MediaSourceService::instance()->browse(c, id.isEmpty() ? std::nullopt : std::optional<QString>(id));
                for (const MediaEntry &e : listed)
                    out.append(PosterEntry{e.id, e.name, e.isDir, e.isVideo()});
                co_return out;
            }(conn, std::move(id));
        };
        // Uses the same server id as the connection above, which ties these posters to the server
        // that the page shows.
        posters.setMark("dav-posters", filmsId, PosterKind::movie);
        const auto found = test::await(posters.scanFolder("dav-posters", filmsId, "Films", PosterKind::movie, list, {}));
        // Four is the number of film folders. The scan is finished before the page is loaded, so
        // the posters are known when the folder is opened.
        QVERIFY(found && *found >= 4);

        QQuickItem *page = m_shots->load("ui/servers/ServerBrowserScreen.qml", QSize(1000, 700),
                                         {{"server", QVariant::fromValue(conn)}});
        QVERIFY(page);
        auto *browser = page->property("browser").value<ServerBrowser *>();
        QTRY_VERIFY(!browser->loading());
        browser->activate(0);
        // Two crumbs mean the top folder and Films. Both conditions are needed: loading alone
        // could still be false from the listing before.
        QTRY_VERIFY(browser->crumbs().size() == 2 && !browser->loading());
        QTRY_VERIFY(test::UiHarness::findIn(page, "serverEntry-Vertigo (1958)"));
        QVERIFY(!browser->items()[0].toMap()["poster"].toString().isEmpty());
        test::settle(800);
        m_shots->grabAllLooks("poster-grid");
    }
};

// As a Q_OBJECT class in a source file, the test needs its .moc file included below for its slots
// to be found and run.
QTEST_MAIN(TestServerSheetsGui)
#include "tst_server_sheets_gui.moc"
