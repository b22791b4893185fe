// The folder browser where a network of its own is needed: this process lives in side a of a
// namespace pair from the start (so the app's network thread does too). A signed-in WebDAV
// server at a public-looking address over plain http is sent no password; a real fetch cancelled
// part way leaves nothing; MiniDLNA saved with an outside WebDAV address (lighttpd behind TLS) opens
// "Manage Files" over WebDAV and returns to the media view, and offers neither Move nor Delete;
// a refresh in a sub-folder keeps the address, a retry that finds the address changed returns
// the crumbs to the top.
#include "features/media/auth_proxy.h"
#include "features/media/media_source_service.h"
#include "fixtures/provider_fixture.h"
#include "fixtures/tls_front.h"
#include "l10n/ui_language.h"
#include "support/secure_store_session.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "support/test_waits.h"
#include "ui/servers/server_browser.h"
#include "ui/shell_test_context.h"

#include <QDir>
#include <QRandomGenerator>
#include <QtTest>

using namespace vexo;

namespace {

QStringList fetchFolders() {
    return QDir(ServerBrowser::tempRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

}  // namespace

class TestServerBrowserNetns : public QObject {
    Q_OBJECT

    std::unique_ptr<test::DataDir> m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::unique_ptr<test::NetnsPair> m_pair;
    std::unique_ptr<test::NetnsScope> m_inside;
    std::vector<ServerBrowser::PlayRequest> m_played;

    MediaSourceService &svc() { return *MediaSourceService::instance(); }

    struct Open {
        std::shared_ptr<test::ShellTestContext> ctx = std::make_shared<test::ShellTestContext>();
        std::unique_ptr<ServerBrowser> browser = std::make_unique<ServerBrowser>();
        explicit Open(const MediaConnection &server) {
            browser->setContext(ctx);
            browser->setServer(server);
        }
        ~Open() { ctx->finishAll(); }
        bool settled() { return test::waitFor([&] { return !browser->loading(); }, test::kHangMs); }
        int indexOf(const QString &name) const {
            for (int i = 0; i < browser->entries().size(); ++i)
                if (browser->entries()[i].name == name)
                    return i;
            return -1;
        }
    };

private Q_SLOTS:
    void initTestCase() {
        m_data = std::make_unique<test::DataDir>();
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        // The secure store's bus connection is made out here, before the move into side a.
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("browsernetns"));
        test::await(svc().store()->load());
        QString why;
        m_pair = test::NetnsPair::create(&why);
        if (!m_pair)
            QSKIP(qPrintable("no network namespaces here: " + why));
        m_inside = std::make_unique<test::NetnsScope>(m_pair->a());
        QVERIFY(m_inside->ok());
        QVERIFY(test::TestCa::trustInProcess());
        ServerBrowser::play = [this](ShellCtx, ServerBrowser::PlayRequest r, std::function<bool(const QueuedFile *)>) -> QCoro::Task<> {
            m_played.push_back(std::move(r));
            co_return;
        };
    }
    void init() { m_played.clear(); }

    // A sign-in never goes over plain http to a host outside the home: such a server lists
    // nothing (and receives no request), so nothing of it is fetched either.
    void aSignedInServerAtAPublicAddressGetsNoPassword() {
        QVERIFY(m_pair->addAddress(m_pair->b(), "203.0.113.7/32"));
        test::WebdavServer::Options o;
        o.user = "vexo";
        o.password = "pw";
        o.place = test::ServerPlace{&m_pair->b(), "203.0.113.7", 0};
        test::WebdavServer dav(o);
        if (!dav.start())
            QSKIP(qPrintable(dav.error()));
        QVERIFY(test::writeTree(dav.root(), {{"film.mkv", "small film"}}));
        MediaConnection::Fields f;
        f.id = "public-dav";
        f.name = "Far";
        f.type = MediaSourceType::webdav;
        f.host = "203.0.113.7";
        f.port = dav.port();
        f.username = "vexo";
        const auto saved = test::await(svc().store()->upsert(MediaConnection(f), QStringLiteral("pw")));
        QVERIFY(saved);
        Open o2(*saved);
        QVERIFY(o2.settled());
        QVERIFY(o2.browser->failed());
        QVERIFY(o2.browser->entries().isEmpty());
        QVERIFY(!dav.logText().contains("PROPFIND"));
        test::await(svc().store()->remove(saved->id()));
    }

    // Plain FTP carries a password to a host outside the home only with the user's consent:
    // without it nothing is sent; with it the folder lists and a file is read through the relay.
    void aPlainFtpPasswordOutsideTheHomeNeedsConsent() {
        QVERIFY(m_pair->addAddress(m_pair->b(), "203.0.113.9/32"));
        test::FtpServer::Options o;
        o.place = test::ServerPlace{&m_pair->b(), "203.0.113.9", 0};
        test::FtpServer ftp(o);
        if (!ftp.start())
            QSKIP(qPrintable(ftp.error()));
        QVERIFY(test::writeTree(ftp.root(), {{"film.mkv", "small film"}}));
        MediaConnection::Fields f;
        f.id = "public-ftp";
        f.type = MediaSourceType::ftp;
        f.host = "203.0.113.9";
        f.port = ftp.port();
        f.username = ftp.options().user;
        const QString pw = ftp.options().password;
        test::Outcome<QList<MediaEntry>> refused(svc().browse(MediaConnection(f), std::nullopt, pw));
        QVERIFY(refused.wait());
        QVERIFY(refused.error());
        QVERIFY(!ftp.logText().contains("Login successful"));
        QVERIFY(test::await(svc().playbackFor(MediaConnection(f), MediaEntry{.id = "/film.mkv", .name = "film.mkv"}, pw))->mustDownload);

        f.allowPlainPassword = true;
        const MediaConnection agreed(f);
        test::Outcome<QList<MediaEntry>> listed(svc().browse(agreed, std::nullopt, pw));
        QVERIFY(listed.wait());
        QVERIFY2(listed.ok(), qPrintable(listed.errorText() + ftp.logText()));
        QCOMPARE(listed.value().size(), 1);
        const MediaEntry film = listed.value().first();
        const auto p = test::await(svc().playbackFor(agreed, film, pw));
        QVERIFY(p && p->url && AuthProxy::instance()->isRelayUrl(*p->url));
        test::Outcome<QByteArray> bytes(svc().fetchBytes(agreed, film, 1024, pw));
        QVERIFY(bytes.wait());
        QVERIFY2(bytes.ok(), qPrintable(bytes.errorText()));
        QCOMPARE(bytes.value(), QByteArray("small film"));
    }

    // A real transfer from an anonymous server at a public-looking address, cancelled part way:
    // the fetch folder keeps no sub-folder of it; a whole fetch leaves only itself.
    void aCancelledRealFetchLeavesNoSubFolder() {
        test::WebdavServer::Options o;
        o.place = test::ServerPlace{&m_pair->b(), "203.0.113.8", 0};
        QVERIFY(m_pair->addAddress(m_pair->b(), "203.0.113.8/32"));
        test::WebdavServer dav(o);
        if (!dav.start())
            QSKIP(qPrintable(dav.error()));
        QByteArray big(64 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
        QVERIFY(test::writeTree(dav.root(), {{"big.mkv", big}, {"film.mkv", "small film"}}));
        MediaConnection::Fields f;
        f.id = "public-anon";
        f.type = MediaSourceType::webdav;
        f.host = "203.0.113.8";
        f.port = dav.port();
        const MediaConnection conn(f);
        const auto listed = test::await(svc().browse(conn));
        QVERIFY(listed && listed->size() == 2);
        const MediaEntry bigEntry = (*listed)[0].name == "big.mkv" ? (*listed)[0] : (*listed)[1];
        const MediaEntry smallEntry = (*listed)[0].name == "big.mkv" ? (*listed)[1] : (*listed)[0];
        const QString root = ServerBrowser::tempRoot();
        ServerBrowser::pruneFetched(root);
        auto cancelled = std::make_shared<bool>(false);
        qint64 seen = 0;
        const auto r = test::await(ServerBrowser::fetchInto(
            root, bigEntry.name,
            [&](QString file) {
                return svc().downloadTo(conn, bigEntry, file, [cancelled] { return *cancelled; },
                                        [&, cancelled](qint64 got, std::optional<qint64>) {
                                            seen = got;
                                            if (got > 0)
                                                *cancelled = true;
                                        });
            },
            [cancelled] { return *cancelled; }));
        QVERIFY(r);
        QVERIFY(seen > 0);
        QVERIFY(!r->file);
        QVERIFY(!r->error);
        QCOMPARE(fetchFolders(), QStringList());
        const auto whole = test::await(ServerBrowser::fetchInto(
            root, smallEntry.name, [&](QString file) { return svc().downloadTo(conn, smallEntry, file, {}, {}); }, {}));
        QVERIFY(whole && whole->file);
        QFile copy(*whole->file);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("small film"));
        QCOMPARE(fetchFolders().size(), 1);
    }

    void manageFilesOpensTheOutsideWebdavAndOffersNoMoveOnDlna() {
        test::DlnaServer::Options d;
        d.place = test::ServerPlace{&m_pair->b(), m_pair->addressB(), 0};
        test::DlnaServer dlna(d);
        QVERIFY(test::writeTree(dlna.root(), {{"Films/", {}}, {"Films/film.mkv", "x"}}));
        if (!dlna.start())
            QSKIP(qPrintable(dlna.error()));
        // The outside address: lighttpd WebDAV on this side's loopback behind TLS.
        test::WebdavServer::Options w;
        w.place = test::ServerPlace{&m_pair->a(), "127.0.0.1", 0};
        test::WebdavServer dav(w);
        if (!dav.start())
            QSKIP(qPrintable(dav.error()));
        QVERIFY(test::writeTree(dav.root(), {{"disk/", {}}, {"disk/Films/", {}}, {"disk/Films/film.mkv", "x"}, {"disk/notes.txt", "n"}}));
        test::TlsFront front(dav.port());
        QVERIFY(front.listen());

        MediaConnection::Fields f;
        f.id = "dlna-out";
        f.name = "Living room";
        f.type = MediaSourceType::dlna;
        f.host = m_pair->addressB();
        f.port = dlna.port();
        f.descUrl = dlna.descriptionUrl();
        f.udn = "uuid:" + d.uuid;
        f.outside = RemoteEndpoint(front.baseUrl() + "/disk/", std::nullopt, QString());
        f.reach = MediaReach::both;
        const MediaConnection server(f);
        Open o(server);
        QVERIFY(o.settled());
        QVERIFY2(!o.browser->failed(), qPrintable(o.browser->errorText()));
        QVERIFY(o.browser->dlnaEndpoint());
        QVERIFY(!o.browser->outsideActive());
        QVERIFY(o.browser->canManageFiles());
        QVERIFY(!o.browser->entries().isEmpty());
        // Neither the file menu nor the pick bar offers Move or Delete here.
        for (const MediaEntry &e : o.browser->entries()) {
            QVERIFY(!o.browser->menuFor(e).contains("move"));
            QVERIFY(!o.browser->menuFor(e).contains("delete"));
        }

        o.browser->manageFiles();
        QVERIFY(test::waitFor([&] { return o.browser->filesView() && !o.browser->loading(); }, test::kHangMs));
        QVERIFY2(!o.browser->failed(), qPrintable(o.browser->errorText()));
        QVERIFY(o.browser->outsideActive());
        QVERIFY(!o.browser->dlnaEndpoint());
        QCOMPARE(o.browser->endpoint()->type(), MediaSourceType::webdav);
        QStringList names;
        for (const MediaEntry &e : o.browser->entries())
            names << e.name;
        QCOMPARE(names.join(' '), "Films notes.txt");
        QVERIFY(o.browser->menuFor(o.browser->entries()[0]).contains("move"));
        QCOMPARE(o.ctx->toasts.back().text.left(38), "File view: the disk is opened over Web");

        o.browser->mediaView();
        QVERIFY(test::waitFor([&] { return !o.browser->filesView() && !o.browser->loading(); }, test::kHangMs));
        QVERIFY(o.browser->dlnaEndpoint());
        QVERIFY(!o.browser->outsideActive());
    }

    void refreshKeepsTheAddressAndARetryAfterAChangeGoesToTheTop() {
        test::WebdavServer::Options in;
        in.place = test::ServerPlace{&m_pair->b(), m_pair->addressB(), 0};
        auto inside = std::make_unique<test::WebdavServer>(in);
        if (!inside->start())
            QSKIP(qPrintable(inside->error()));
        QVERIFY(test::writeTree(inside->root(), {{"Films/", {}}, {"Films/a.mkv", "x"}}));
        test::WebdavServer::Options out;
        out.place = test::ServerPlace{&m_pair->a(), "127.0.0.1", 0};
        test::WebdavServer outside(out);
        if (!outside.start())
            QSKIP(qPrintable(outside.error()));
        QVERIFY(test::writeTree(outside.root(), {{"Films/", {}}, {"Films/a.mkv", "x"}, {"outside.txt", "o"}}));
        test::TlsFront front(outside.port());
        QVERIFY(front.listen());

        MediaConnection::Fields f;
        f.id = "both-dav";
        f.name = "NAS";
        f.type = MediaSourceType::webdav;
        f.host = m_pair->addressB();
        f.port = inside->port();
        f.outside = RemoteEndpoint(front.baseUrl() + "/", std::nullopt, QString());
        f.reach = MediaReach::both;
        Open o{MediaConnection(f)};
        QVERIFY(o.settled());
        QVERIFY2(!o.browser->failed(), qPrintable(o.browser->errorText()));
        QVERIFY(!o.browser->outsideActive());
        o.browser->activate(o.indexOf("Films"));
        QVERIFY(test::waitFor([&] { return o.browser->crumbs().size() == 2 && !o.browser->loading(); }, test::kHangMs));

        // The inside address goes away: a refresh below the top keeps it (and fails).
        inside.reset();
        o.browser->refresh();
        QVERIFY(test::waitFor([&] { return !o.browser->loading(); }, test::kHangMs));
        QVERIFY(o.browser->failed());
        QVERIFY(!o.browser->outsideActive());
        QCOMPARE(o.browser->crumbs().size(), 2);

        // Retry chooses again: outside now, and the crumbs go back to the top.
        o.browser->retry();
        QVERIFY(test::waitFor([&] { return o.browser->outsideActive() && !o.browser->loading(); }, test::kHangMs));
        QVERIFY2(!o.browser->failed(), qPrintable(o.browser->errorText()));
        QCOMPARE(o.browser->crumbs().size(), 1);
        QVERIFY(o.indexOf("outside.txt") >= 0);
    }
};

QTEST_MAIN(TestServerBrowserNetns)
#include "tst_server_browser_netns.moc"
