// Server autodetect: typed URLs, SMB failure codes, the WebDAV candidate list and the choice of
// port, share and root with scripted probes; then real candidates in a namespace LAN (Samba,
// ProFTPD and lighttpd WebDAV on the fixed ports of a NAS).
#include "core/clock.h"
#include "core/http_server.h"
#include "features/media/discovery/autodetect.h"
#include "features/media/smb/smb_client.h"
#include "fixtures/provider_fixture.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QtTest>

#include <map>

using namespace vexo;
using vexo::test::Outcome;

// Makes the enum known to Qt's meta-type system, so that smbFailures_data() can use it as a column
// type and QFETCH can read it back.
Q_DECLARE_METATYPE(vexo::AutodetectFailure)

using PortAnswers = QMap<int, int>;  // port -> failure (-1: passes)

namespace {

// Stands in for what a user typed into the server form. An argument left at nullopt means the
// field was not given, which differs from an empty string: smbShares() passes an empty share on
// purpose.
MediaConnection conn(MediaSourceType type, QString host, int port, std::optional<QString> basePath = std::nullopt,
                     std::optional<QString> user = std::nullopt, bool secure = false, std::optional<QString> share = std::nullopt) {
    MediaConnection::Fields f;
    f.id = "srv";
    f.name = "Home";
    f.type = type;
    f.host = std::move(host);
    f.port = port;
    f.basePath = std::move(basePath);
    f.username = std::move(user);
    f.secure = secure;
    f.share = std::move(share);
    return MediaConnection(f);
}

// QUrl keeps a port that was set explicitly even when it is the scheme's default, so the expected
// strings spell out :443 and :80.
QStringList texts(const QList<QUrl> &urls) {
    QStringList out;
    for (const QUrl &u : urls)
        out << u.toString();
    return out;
}

// Lets a data table hold success and failure in one QString column, and makes a failed comparison
// print a name. "ok" means just that no failure is set; an empty result reads the same, so tests
// that need a connection check it separately.
QString failureText(const AutodetectResult &r) { return r.failure ? autodetectFailureName(*r.failure) : QStringLiteral("ok"); }

// WebDAV answers by URL and whether credentials came along.
struct DavScript {
    // A URL absent from the map answers unreachable, here and in signedIn, so a test scripts just
    // the candidates it cares about.
    std::map<QString, WebdavCheck> bare;    // url -> answer without credentials
    std::map<QString, WebdavCheck> signedIn;  // url -> answer with them
    QStringList askedWithCredentials;
    int asked = 0;
    // The closure keeps a pointer to this object, so the DavScript must outlive the
    // ServerAutodetect that holds the probe. The tests declare it first for that reason.
    ServerAutodetect::WebdavProbe probe() {
        return [this](QUrl base, QString path, QString user, QString password) -> QCoro::Task<WebdavCheck> {
            ++asked;
            QUrl u = base;
            u.setPath(path);
            const QString key = u.toString();
            // An empty user name marks the first, anonymous question. Requests that carry a name
            // are logged with their password, so a test can prove where the credentials went.
            if (!user.isEmpty()) {
                askedWithCredentials << key + " " + user + ":" + password;
                const auto it = signedIn.find(key);
                co_return it == signedIn.end() ? WebdavCheck::unreachable : it->second;
            }
            const auto it = bare.find(key);
            co_return it == bare.end() ? WebdavCheck::unreachable : it->second;
        };
    }
};

}  // namespace

// Most cases inject coroutines into ServerAutodetect in place of its network probes, run the
// detection through Outcome, and check both the result and what the probes were asked. That makes
// port order, failure priority and the handling of credentials testable without a server. The last
// two cases inject no probes and let the detection talk to real servers. Data-driven cases come in
// pairs, where the _data slot fills the table that the slot of the same name fetches row by row.
class TestAutodetect : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typedUrls_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("basePath");
        // The surrounding spaces are part of the case: they must be trimmed before the text is
        // parsed as a URL.
        QTest::newRow("webdav https with path") << int(MediaSourceType::webdav) << " https://nas.local:5006/dav/ " << "nas.local" << 5006 << true
                                                << "/dav/";
        // With no port in the URL the scheme's default of 21 replaces the 8080 from the form, and
        // with no path the form's base path stays.
        QTest::newRow("ftp url") << int(MediaSourceType::ftp) << "ftp://10.0.0.5" << "10.0.0.5" << 21 << false << "/keep";
        // The scheme sets port and security but not the type, which stays SMB. A bare "/" does not
        // count as a typed path, so "/keep" survives.
        QTest::newRow("https for smb") << int(MediaSourceType::smb) << "https://nas/" << "nas" << 443 << true << "/keep";
        QTest::newRow("plain host") << int(MediaSourceType::webdav) << "nas.local" << "nas.local" << 8080 << false << "/keep";
        // Without a host there is nothing to take over, so the input comes back unchanged, down to
        // the text in the host field.
        QTest::newRow("no host") << int(MediaSourceType::webdav) << "http://" << "http://" << 8080 << false << "/keep";
        // For DLNA a URL without a port yields 8200, not the 80 that http would otherwise imply.
        QTest::newRow("dlna default port") << int(MediaSourceType::dlna) << "http://10.0.0.9" << "10.0.0.9" << 8200 << false << "/keep";
    }
    void typedUrls() {
        QFETCH(int, type);
        QFETCH(QString, typed);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, secure);
        QFETCH(QString, basePath);
        // 8080 and "/keep" are markers for the form's own values. A row that expects them back
        // asserts that the typed text did not override them.
        const MediaConnection c = ServerAutodetect::fromTypedUrl(conn(MediaSourceType(type), typed, 8080, QString("/keep")));
        QCOMPARE(c.host(), host);
        QCOMPARE(c.port(), port);
        QCOMPARE(c.secure(), secure);
        QCOMPARE(c.basePath().value_or(QString()), basePath);
        QCOMPARE(int(c.type()), type);
    }

    void smbFailures_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<AutodetectFailure>("failure");
        QTest::newRow("logon failure") << "status 0xc000006d" << AutodetectFailure::badLogin;
        QTest::newRow("access denied") << "STATUS 0xC0000022" << AutodetectFailure::badLogin;
        QTest::newRow("disabled") << "status 0xc0000072" << AutodetectFailure::badLogin;
        QTest::newRow("expired") << "status 0xc0000071" << AutodetectFailure::badLogin;
        QTest::newRow("bad network name") << "status 0xc00000cc" << AutodetectFailure::notFound;
        // The login code wins although it comes second in the text, so the order of codes in a
        // message does not matter.
        QTest::newRow("login wins over name") << "c00000cc then c000006d" << AutodetectFailure::badLogin;
        QTest::newRow("timeout") << "timeout" << AutodetectFailure::unreachable;
        QTest::newRow("socket") << "socket" << AutodetectFailure::unreachable;
        QTest::newRow("closed") << "closed" << AutodetectFailure::unreachable;
        // The bare word "socket" means unreachable, but the same word followed by more text falls
        // through to notFound.
        QTest::newRow("socket with words") << "socket: refused" << AutodetectFailure::notFound;
        QTest::newRow("anything else") << "rpc-fault" << AutodetectFailure::notFound;
    }
    void smbFailures() {
        QFETCH(QString, message);
        QFETCH(AutodetectFailure, failure);
        QCOMPARE(ServerAutodetect::smbFailure(message), failure);
        // Checks the overload that takes the exception, this time in lower case, so the row
        // written as 0xC0000022 is tested in both spellings.
        QCOMPARE(ServerAutodetect::smbFailure(SmbException(message.toLower())), failure);
    }

    void webdavCandidatesOnPort80() {
        ServerAutodetect detect;
        Outcome<QList<QUrl>> c(detect.webdavCandidates(conn(MediaSourceType::webdav, "nas.local", 80)));
        QVERIFY(c.wait());
        const QStringList list = texts(c.value());
        // The list runs through four roots per address: entries 0 to 3 belong to https on 443 and
        // entry 4 starts http on 80. Twenty entries are therefore five addresses, and the typed
        // port 80 adds none because it is already among them.
        QCOMPARE(list.size(), 20);
        QCOMPARE(list.first(), QString("https://nas.local:443/"));
        QCOMPARE(list.at(1), QString("https://nas.local:443/webdav/"));
        QCOMPARE(list.at(4), QString("http://nas.local:80/"));
        QCOMPARE(list.last(), QString("http://nas.local:8080/remote.php/webdav/"));
    }

    void webdavCandidatesWithTypedRootAndOffer() {
        QStringList askedFor;
        ServerAutodetect detect({.outside = [&askedFor](QString host) -> QCoro::Task<std::optional<QString>> {
            askedFor << host;
            co_return QString("https://me.example.net:5006/dav/");
        }});
        // The typed root lacks its leading slash and gets one, but no trailing slash. "/webdav"
        // thus differs from the fixed "/webdav/" on port 5005 and counts as an extra entry: 20
        // fixed, plus the typed root, plus the outside address make 22.
        Outcome<QList<QUrl>> c(detect.webdavCandidates(conn(MediaSourceType::webdav, "192.168.1.5", 5005, QString("webdav"))));
        QVERIFY(c.wait());
        const QStringList list = texts(c.value());
        QCOMPARE(list.at(0), QString("http://192.168.1.5:5005/webdav"));
        QCOMPARE(list.at(1), QString("https://me.example.net:5006/dav/"));
        QCOMPARE(list.size(), 22);
        QCOMPARE(askedFor, QStringList{"192.168.1.5"});

        // A public name has no outside address to look for; a typed root equal to a fixed
        // candidate appears once.
        askedFor.clear();
        Outcome<QList<QUrl>> pub(detect.webdavCandidates(conn(MediaSourceType::webdav, "dav.example.com", 443, QString("/"), {}, true)));
        QVERIFY(pub.wait());
        QVERIFY(askedFor.isEmpty());
        QCOMPARE(pub.value().size(), 20);
        QCOMPARE(texts(pub.value()).first(), QString("https://dav.example.com:443/"));
    }

    void slowOutsideLookupIsNotWaitedFor() {
        // Time moves only through advance(), so the limit can be tested to the millisecond without
        // real waiting.
        ManualClockScope time;
        ServerAutodetect detect({.outside = [](QString) -> QCoro::Task<std::optional<QString>> {
            co_await Clock::delay(20000);
            co_return QString("https://late.example.net/");
        }});
        Outcome<QList<QUrl>> c(detect.webdavCandidates(conn(MediaSourceType::webdav, "nas", 80)));
        // Lets the coroutine run up to its wait. Advancing the clock before the timers exist would
        // not count towards them.
        test::settle(20);
        // One millisecond short of the limit the list must still be pending. The next step of 2 ms
        // takes the total to one past the limit, while the lookup itself would need 20000 ms.
        time.clock.advance(ServerAutodetect::kOutsideWaitMs - 1);
        test::settle(20);
        QVERIFY(!c.done());
        time.clock.advance(2);
        QVERIFY(c.wait());
        QCOMPARE(c.value().size(), 20);
        // Lets the abandoned lookup run to its end while the manual clock and the detector still
        // exist.
        time.clock.advance(20000);
        test::settle(20);
    }

    void webdavPicksTheFirstOkInListOrder() {
        DavScript dav;
        // https:443 "/" wants a sign-in it then refuses; http:5005 /webdav/ takes it.
        dav.bare["https://nas:443/"] = WebdavCheck::badLogin;
        dav.signedIn["https://nas:443/"] = WebdavCheck::badLogin;
        dav.bare["http://nas:5005/webdav/"] = WebdavCheck::badLogin;
        dav.signedIn["http://nas:5005/webdav/"] = WebdavCheck::ok;
        // This root answers, but not as WebDAV, so it must be missing from askedWithCredentials at
        // the end.
        dav.bare["http://nas:8080/"] = WebdavCheck::notWebdav;
        ServerAutodetect detect({.webdavProbe = dav.probe()});
        // The typed port is 80, yet the result must carry 5005: the port is a starting point, not
        // a restriction.
        Outcome<AutodetectResult> r(detect.run(conn(MediaSourceType::webdav, "nas", 80, {}, QString("me")), QString("pw")));
        QVERIFY(r.wait());
        QVERIFY2(r.ok(), qPrintable(r.errorText()));
        QVERIFY(r.value().connection);
        const MediaConnection &c = *r.value().connection;
        QCOMPARE(c.host(), QString("nas"));
        QCOMPARE(c.port(), 5005);
        QVERIFY(!c.secure());
        QCOMPARE(c.basePath(), std::optional<QString>("/webdav/"));
        QCOMPARE(r.value().failure, std::nullopt);
        // Credentials went only to the roots that answered as WebDAV without them.
        QCOMPARE(dav.askedWithCredentials, (QStringList{"https://nas:443/ me:pw", "http://nas:5005/webdav/ me:pw"}));
    }

    void webdavFailures_data() {
        QTest::addColumn<int>("bare");  // every candidate's answer without credentials
        QTest::addColumn<int>("signedIn");
        QTest::addColumn<QString>("failure");
        // The second value has no effect here. A root that does not ask for a login is not tried
        // with credentials.
        QTest::newRow("all 404 or 405") << int(WebdavCheck::notWebdav) << int(WebdavCheck::unreachable) << "notFound";
        QTest::newRow("none answers") << int(WebdavCheck::unreachable) << int(WebdavCheck::unreachable) << "unreachable";
        QTest::newRow("all refuse the login") << int(WebdavCheck::badLogin) << int(WebdavCheck::badLogin) << "badLogin";
    }
    void webdavFailures() {
        QFETCH(int, bare);
        QFETCH(int, signedIn);
        QFETCH(QString, failure);
        // Gives the same answer for all candidates and switches on the user name alone, as
        // DavScript does. The enum travels through the table as an int and is cast back here.
        ServerAutodetect detect({.webdavProbe = [=](QUrl, QString, QString user, QString) -> QCoro::Task<WebdavCheck> {
            co_return WebdavCheck(user.isEmpty() ? bare : signedIn);
        }});
        Outcome<AutodetectResult> r(detect.run(conn(MediaSourceType::webdav, "nas", 80, {}, QString("me")), QString("pw")));
        QVERIFY(r.wait());
        QCOMPARE(failureText(r.value()), failure);
        QVERIFY(!r.value().connection);
    }

    void outsideAddressIsOfferedNeverUsed() {
        DavScript dav;
        // Both addresses are scripted to accept the login, so the local one can't win merely
        // because the outside one failed.
        dav.bare["https://me.example.net:5006/dav/"] = WebdavCheck::badLogin;
        dav.signedIn["https://me.example.net:5006/dav/"] = WebdavCheck::ok;
        dav.bare["http://192.168.1.5:5005/"] = WebdavCheck::badLogin;
        dav.signedIn["http://192.168.1.5:5005/"] = WebdavCheck::ok;
        ServerAutodetect detect({.outside = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("https://me.example.net:5006/dav/"); },
                                 .webdavProbe = dav.probe()});
        Outcome<AutodetectResult> r(detect.run(conn(MediaSourceType::webdav, "192.168.1.5", 80, {}, QString("me")), QString("pw")));
        QVERIFY(r.wait());
        QVERIFY(r.value().connection);
        QCOMPARE(r.value().connection->host(), QString("192.168.1.5"));
        QCOMPARE(r.value().connection->port(), 5005);
        // The outside address still reaches the caller, but as a separate offer beside the local
        // connection.
        QCOMPARE(r.value().outsideOffer, std::optional<QString>("https://me.example.net:5006/dav/"));
        // Checks the log as well as the result: the password must not have gone to the outside
        // host, even in an attempt that was later dropped. std::as_const keeps the range-for from
        // detaching the Qt list.
        for (const QString &asked : std::as_const(dav.askedWithCredentials))
            QVERIFY2(!asked.contains("example.net"), qPrintable(asked));
    }

    void failingProbeFailsTheRun() {
        ServerAutodetect detect({.webdavProbe = [](QUrl, QString, QString, QString) -> QCoro::Task<WebdavCheck> {
            throw std::runtime_error("probe broke");
            // Not reached, but a co_ keyword is what turns the lambda into a coroutine. Without it
            // the exception would leave the call itself instead of arriving through the awaited
            // task.
            co_return WebdavCheck::ok;
        }});
        Outcome<AutodetectResult> r(detect.run(conn(MediaSourceType::webdav, "nas", 80), std::nullopt));
        QVERIFY(r.wait());
        // An unexpected exception comes out of run() as an error and is not disguised as one of
        // the AutodetectFailure values.
        QVERIFY(!r.ok());
        QCOMPARE(r.errorText(), QString("probe broke"));
    }

    void ftpPorts_data() {
        QTest::addColumn<int>("typedPort");
        QTest::addColumn<PortAnswers>("answers");  // port -> failure (-1: passes)
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QList<int>>("tried");
        // This row and the next swap the two answers. badLogin must win both times, since it shows
        // that a server is there and tells the user what to correct.
        QTest::newRow("2121 refuses the login, 21 unreachable")
            << 2121 << PortAnswers{{2121, int(AutodetectFailure::badLogin)}, {21, int(AutodetectFailure::unreachable)}} << "badLogin"
            << QList<int>{2121, 21};
        QTest::newRow("2121 unreachable, 21 refuses: still badLogin")
            << 2121 << PortAnswers{{2121, int(AutodetectFailure::unreachable)}, {21, int(AutodetectFailure::badLogin)}} << "badLogin"
            << QList<int>{2121, 21};
        // With no refused login among the answers, the failure of the first port tried is
        // reported, here notFound from 2121.
        QTest::newRow("first failure otherwise")
            << 2121 << PortAnswers{{2121, int(AutodetectFailure::notFound)}, {21, int(AutodetectFailure::unreachable)}} << "notFound"
            << QList<int>{2121, 21};
        // The typed port equals the fallback, so it must be tried once and not twice.
        QTest::newRow("21 typed: one port") << 21 << PortAnswers{{21, int(AutodetectFailure::unreachable)}} << "unreachable" << QList<int>{21};
        QTest::newRow("falls back to 21") << 2121 << PortAnswers{{2121, int(AutodetectFailure::unreachable)}, {21, -1}} << "ok"
                                          << QList<int>{2121, 21};
    }
    void ftpPorts() {
        QFETCH(int, typedPort);
        QFETCH(PortAnswers, answers);
        QFETCH(QString, failure);
        QFETCH(QList<int>, tried);
        QList<int> seen;
        QStringList paths;
        ServerAutodetect detect({.ftpProbe = [&](QString, int port, QString, QString, QString path)
                                     -> QCoro::Task<std::optional<AutodetectFailure>> {
                                     seen << port;
                                     paths << path;
                                     const int a = answers.value(port, int(AutodetectFailure::unreachable));
                                     // -1 becomes nullopt, which a probe returns for success. In
                                     // the fallback row 2121 yields unreachable, 21 yields
                                     // nullopt, and the run ends with port 21.
                                     co_return a < 0 ? std::nullopt : std::optional<AutodetectFailure>(AutodetectFailure(a));
                                 }});
        // The base path of two spaces counts as blank: the probe must be given "/", and a
        // successful result must carry "/" too.
        Outcome<AutodetectResult> r(detect.run(conn(MediaSourceType::ftp, "10.0.0.5", typedPort, QString("  ")), std::nullopt));
        QVERIFY(r.wait());
        QCOMPARE(failureText(r.value()), failure);
        QCOMPARE(seen, tried);
        QVERIFY(paths.size() == 0 || paths.first() == "/");
        if (failure == "ok") {
            QCOMPARE(r.value().connection->port(), 21);
            QCOMPARE(r.value().connection->basePath(), std::optional<QString>("/"));
        }
    }

    void smbShares_data() {
        QTest::addColumn<QString>("share");
        QTest::addColumn<QStringList>("shares");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("choices");
        QTest::newRow("named share exists") << "Movies" << QStringList{"Movies", "Music"} << "ok" << "Movies" << QStringList{};
        // The spaces around the name must be trimmed. Although the server has exactly one share,
        // the missing name is reported and "Movies" is not taken instead.
        QTest::newRow("named share missing is reported") << " Media " << QStringList{"Movies"} << "notFound" << "" << QStringList{};
        QTest::newRow("the only share") << "" << QStringList{"Movies"} << "ok" << "Movies" << QStringList{};
        // With several shares the detection does not pick one. It hands the names back in shares
        // and uses chooseShare to ask for a decision.
        QTest::newRow("several shares") << "" << QStringList{"Movies", "Music"} << "chooseShare" << "" << QStringList{"Movies", "Music"};
        QTest::newRow("no shares") << "" << QStringList{} << "noShares" << "" << QStringList{};
    }
    void smbShares() {
        QFETCH(QString, share);
        QFETCH(QStringList, shares);
        QFETCH(QString, failure);
        QFETCH(QString, chosen);
        QFETCH(QStringList, choices);
        int listed = 0;
        QStringList checked;
        // Accepts a share exactly when it is in the row's list and logs the name it was given, so
        // the trimming becomes visible: " Media " must arrive as "Media".
        ServerAutodetect detect({.smbProbe = [&](MediaConnection c, QString) -> QCoro::Task<std::optional<AutodetectFailure>> {
                                     checked << c.share().value_or(QString());
                                     co_return shares.contains(c.share().value_or(QString()))
                                         ? std::nullopt
                                         : std::optional<AutodetectFailure>(AutodetectFailure::notFound);
                                 },
                                 .smbShares = [&](QString, int, QString, QString, QString) -> QCoro::Task<QStringList> {
                                     ++listed;
                                     co_return QStringList(shares);
                                 }});
        // The empty share column arrives as an optional that holds an empty string, and it must be
        // treated like a share that was not given.
        Outcome<AutodetectResult> r(detect.run(conn(MediaSourceType::smb, "nas", 445, {}, {}, false, share), QString("pw")));
        QVERIFY(r.wait());
        QCOMPARE(failureText(r.value()), failure);
        QCOMPARE(r.value().shares, choices);
        if (!chosen.isEmpty())
            QCOMPARE(r.value().connection->share(), std::optional<QString>(chosen));
        // A typed share is never swapped for another one.
        if (!share.trimmed().isEmpty()) {
            // A typed share is checked directly, without asking the server for its list first.
            QCOMPARE(listed, 0);
            QCOMPARE(checked, QStringList{share.trimmed()});
        }
    }

    void smbShareListRefused() {
        ServerAutodetect detect({.smbShares = [](QString, int, QString, QString, QString) -> QCoro::Task<QStringList> {
            // Unlike the exception in failingProbeFailsTheRun(), an SmbException from the listing
            // becomes a normal result. Its text goes through the smbFailure() mapping, where this
            // code means badLogin.
            throw SmbException("status 0xc0000022");
            co_return QStringList();
        }});
        Outcome<AutodetectResult> r(detect.run(conn(MediaSourceType::smb, "nas", 445), QString("pw")));
        QVERIFY(r.wait());
        QCOMPARE(failureText(r.value()), QString("badLogin"));
    }

    void dlnaNeedsNoTraffic() {
        int asked = 0;
        ServerAutodetect detect({.webdavProbe = [&](QUrl, QString, QString, QString) -> QCoro::Task<WebdavCheck> {
            ++asked;
            co_return WebdavCheck::ok;
        }});
        // The host field holds a whole URL, and its port 9000 must win over the 8200 in the port
        // field.
        Outcome<AutodetectResult> r(detect.run(conn(MediaSourceType::dlna, "http://10.0.0.9:9000/desc.xml", 8200), std::nullopt));
        QVERIFY(r.wait());
        QVERIFY(r.value().connection);
        QCOMPARE(r.value().connection->host(), QString("10.0.0.9"));
        QCOMPARE(r.value().connection->port(), 9000);
        QCOMPARE(asked, 0);
    }

    // A NAS in side b of a namespace pair: ProFTPD on 21, lighttpd WebDAV on 5005 and a plain
    // web server on 80; the detection runs in side a.
    void realCandidatesInANamespace() {
        QString why;
        auto pair = test::NetnsPair::create(&why);
        // Creating network namespaces needs support from the machine, so the test is skipped with
        // the reason when the pair can't be set up.
        if (!pair)
            QSKIP(qPrintable(why));
        const QString nas = pair->addressB();
        const test::ServerPlace b{.ns = &pair->b(), .address = nas};
        test::FtpServer ftp({.place = b});
        test::WebdavServer dav({.user = "vexo", .password = "pw", .place = {.ns = &pair->b(), .address = nas, .port = 5005}});
        QVERIFY2(ftp.start(), qPrintable(ftp.error()));
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        HttpServer web;
        {
            // A socket belongs to the namespace in which it is created, so listen() has to be
            // called from inside side b. The enclosing block ends this scope before the test
            // enters side a.
            test::NetnsScope inB(pair->b());
            QVERIFY(web.listen(QHostAddress(nas), 80));
        }
        // Answers 200 with HTML whatever is asked, so port 80 is open and friendly but is no
        // WebDAV root. The detection must pass over it and go on.
        web.setFallback([](HttpExchange *ex) { ex->respond(200, "<html></html>", "text/html"); });

        // From here on, sockets opened by the test are created in side a and reach the servers
        // across the link between the two sides.
        test::NetnsScope in(pair->a());
        QVERIFY(in.ok());
        ServerAutodetect detect;
        // A run that ends in an error becomes an empty result, which failureText() reads as "ok".
        // Success is therefore checked on connection, and failure on the exact name.
        auto run = [&](MediaConnection c, std::optional<QString> pw) {
            Outcome<AutodetectResult> r(detect.run(std::move(c), std::move(pw)));
            r.wait(30000);
            return r.ok() ? r.value() : AutodetectResult{};
        };

        // The user typed port 80, where the plain web server sits. The WebDAV server on 5005 must
        // be found without a hint.
        const AutodetectResult davOk = run(conn(MediaSourceType::webdav, nas, 80, {}, QString("vexo")), QString("pw"));
        QVERIFY2(davOk.connection, qPrintable(failureText(davOk)));
        QCOMPARE(davOk.connection->port(), 5005);
        QVERIFY(!davOk.connection->secure());
        QCOMPARE(davOk.connection->basePath(), std::optional<QString>("/"));
        // Port 80 is not WebDAV and 5005 refuses the password. The refused login must be what is
        // reported, not notFound.
        QCOMPARE(failureText(run(conn(MediaSourceType::webdav, nas, 80, {}, QString("vexo")), QString("wrong"))), QString("badLogin"));

        // Starts from 2121 and must end on 21, the same fallback that ftpPorts() checks with
        // scripted answers.
        const AutodetectResult ftpOk = run(conn(MediaSourceType::ftp, nas, 2121, {}, QString("vexo")), QString("vexo-pass"));
        QVERIFY2(ftpOk.connection, qPrintable(failureText(ftpOk)));
        QCOMPARE(ftpOk.connection->port(), 21);
        QCOMPARE(failureText(run(conn(MediaSourceType::ftp, nas, 21, {}, QString("vexo")), QString("wrong"))), QString("badLogin"));
    }

    // Real Samba on 127.0.0.1 with the shares Movies and Music.
    void realSambaShares() {
        test::SambaServer smb({.shares = {{.name = "Movies"}, {.name = "Music"}}});
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        // Host and port are taken from the harness after start(), in place of the fixed 445 of the
        // scripted cases.
        const QString nas = smb.host();
        const int port = smb.port();
        // Samba starts its RPC service on the first share listing, which takes seconds here.
        ServerAutodetect detect({.timeoutMs = 20000});
        auto run = [&](MediaConnection c, std::optional<QString> pw) {
            Outcome<AutodetectResult> r(detect.run(std::move(c), std::move(pw)));
            r.wait(30000);
            return r.ok() ? r.value() : AutodetectResult{};
        };
        const AutodetectResult choose = run(conn(MediaSourceType::smb, nas, port, {}, QString("vexo")), QString("vexo-pass"));
        QCOMPARE(failureText(choose), QString("chooseShare"));
        // The exact comparison also shows that IPC$, which Samba adds by itself, is not offered as
        // a choice.
        QCOMPARE(choose.shares, (QStringList{"Movies", "Music"}));
        const AutodetectResult movies =
            run(conn(MediaSourceType::smb, nas, port, {}, QString("vexo"), false, QString("Movies")), QString("vexo-pass"));
        QVERIFY2(movies.connection, qPrintable(failureText(movies)));
        // A share that does not exist gives notFound even though the login is right, as in the
        // scripted row with the missing name.
        QCOMPARE(failureText(run(conn(MediaSourceType::smb, nas, port, {}, QString("vexo"), false, QString("Media")), QString("vexo-pass"))),
                 QString("notFound"));
        // With no share named, the wrong password must still surface as badLogin and not as an
        // empty list of shares.
        QCOMPARE(failureText(run(conn(MediaSourceType::smb, nas, port, {}, QString("vexo")), QString("wrong"))), QString("badLogin"));
    }
};

// Runs the slots under a QCoreApplication, which provides the event loop that timers and sockets
// need, without requiring a display. The .moc include below is needed because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAutodetect)
#include "tst_autodetect.moc"
