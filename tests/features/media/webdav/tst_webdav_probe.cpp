/*
 * Checks how a URL is judged to be an open WebDAV folder, one that needs a sign-in, not WebDAV, or
 * unreachable. The first tests hand header text and status codes straight to the parser and the
 * classifier; the later ones send real requests to loopback servers and compare the short text of
 * the result. The network tests build their own servers and client, so no state passes from one
 * slot to the next. Where a timeout matters, a manual clock is installed first and then moved
 * forward, which keeps the wait short.
 */
#include "core/clock.h"
#include "core/http_server.h"
#include "features/media/webdav/webdav_probe.h"
#include "fixtures/provider_fixture.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QtTest>

using namespace vexo;
using vexo::test::Outcome;

// Lets the enum be stored in a QVariant, which is how a test table carries a column to QFETCH. The
// macro has to stand outside the namespace, hence the qualified name.
Q_DECLARE_METATYPE(vexo::DavProbeKind)

class TestWebdavProbe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsesAuthSchemes_data() {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QStringList>("schemes");
        QTest::newRow("basic") << "Basic realm=\"home\"" << QStringList{"basic"};
        // The header names Digest first, but the expected list is alphabetical because the test
        // sorts what it gets.
        QTest::newRow("two challenges")
            << "Digest realm=\"nas\", nonce=\"abc\", qop=\"auth\", Basic realm=\"nas\"" << QStringList{"basic", "digest"};
        // The realm holds a comma followed by a scheme name, and the nonce holds an escaped quote
        // followed by another. A parser that splits at commas, or ends the string at the escaped
        // quote, would also report basic or ntlm.
        QTest::newRow("comma and words in a quoted value")
            << "Digest realm=\"a, Basic b\", nonce=\"x\\\" NTLM y\"" << QStringList{"digest"};
        QTest::newRow("bare names") << "Negotiate, NTLM" << QStringList{"negotiate", "ntlm"};
        // The word after the scheme has no equals sign, and it must still not be taken for a
        // second scheme.
        QTest::newRow("token68") << "Bearer abc123" << QStringList{"bearer"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void parsesAuthSchemes() {
        QFETCH(QString, header);
        QFETCH(QStringList, schemes);
        QStringList got = parseAuthSchemes(header).values();
        // Sorting makes the comparison independent of the order in which values() hands out the
        // schemes.
        got.sort();
        QCOMPARE(got, schemes);
    }

    void classifiesAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("authenticate");
        QTest::addColumn<DavProbeKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("207") << 207 << QByteArray() << DavProbeKind::open << "207 (open WebDAV)";
        QTest::newRow("basic with realm") << 401 << QByteArray("Basic realm=\"home\"") << DavProbeKind::needsSignIn
                                          << "401 Basic realm=\"home\" (sign-in needed)";
        // Digest comes first in the header, yet the text shows Basic: when both are offered, Basic
        // is the one reported.
        QTest::newRow("digest and basic") << 401 << QByteArray("Digest realm=\"Nas\", nonce=\"n\", Basic realm=\"Nas\"")
                                          << DavProbeKind::needsSignIn << "401 Basic realm=\"Nas\" (sign-in needed)";
        // The parameter name is matched without regard to case and printed in lower case, and the
        // comma inside the quotes stays part of the realm.
        QTest::newRow("digest") << 401 << QByteArray("Digest REALM=\"a,b\", nonce=\"n\"") << DavProbeKind::needsSignIn
                                << "401 Digest realm=\"a,b\" (sign-in needed)";
        QTest::newRow("no realm") << 401 << QByteArray("Basic") << DavProbeKind::needsSignIn
                                  << "401 Basic (sign-in needed)";
        // A 401 alone is not enough. Bearer is no scheme the probe counts as a WebDAV sign-in, so
        // this server is classed like one that sends no challenge.
        QTest::newRow("bearer") << 401 << QByteArray("Bearer realm=\"x\"") << DavProbeKind::notDav << "401 (not WebDAV)";
        QTest::newRow("401 without header") << 401 << QByteArray() << DavProbeKind::notDav << "401 (not WebDAV)";
        for (int s : {200, 301, 403, 405})
            QTest::newRow(qPrintable(QString::number(s)))
                << s << QByteArray() << DavProbeKind::notDav << QString::number(s) + " (not WebDAV)";
    }
    void classifiesAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, authenticate);
        QFETCH(DavProbeKind, kind);
        QFETCH(QString, text);
        HttpHeaders headers{{"content-type", "text/html"}};
        // An empty column means that the header is absent, not that it is present with an empty
        // value.
        if (!authenticate.isEmpty())
            headers.append({"www-authenticate", authenticate});
        const DavProbeResult r = classifyDavProbe(QUrl("https://nas.example.com/"), status, headers);
        QCOMPARE(r.kind, kind);
        QCOMPARE(r.status, std::optional<int>(status));
        QCOMPARE(r.text(), text);
    }

    void textsOfUnreachableResults() {
        // Built by hand with neither status nor error, to show the fallbacks: a missing reason
        // reads as "network" and a missing status as "-".
        DavProbeResult r;
        r.kind = DavProbeKind::unreachable;
        QCOMPARE(r.text(), QStringLiteral("unreachable (network)"));
        r.error = QStringLiteral("tls");
        QCOMPARE(r.text(), QStringLiteral("unreachable (tls)"));
        // The error is still "tls" here, so this also shows that the text of a notDav result
        // ignores it.
        r.kind = DavProbeKind::notDav;
        QCOMPARE(r.text(), QStringLiteral("- (not WebDAV)"));
    }

    void probesWithoutCredentialsOrRedirects() {
        HttpServer server;
        QVERIFY(server.listen());
        QList<HttpRequest> seen;
        // The two challenges go out as separate header lines, so the probe has to look at both to
        // find Basic in the second. The redirect points back to this server, where following it
        // would leave a third entry in the list.
        server.setFallback([&](HttpExchange *ex) {
            seen << ex->request();
            if (ex->request().path == "/moved")
                ex->respond(301, {}, {}, {{"Location", (server.baseUrl() + "/dav").toUtf8()}});
            else
                ex->respond(401, "<html>no</html>", "text/html",
                            {{"WWW-Authenticate", "Digest realm=\"nas\", nonce=\"1\""},
                             {"WWW-Authenticate", "Basic realm=\"nas\""}});
        });
        HttpClient client(HttpClient::Options{});
        Outcome<DavProbeResult> moved(probeWebdav(&client, QUrl(server.baseUrl() + "/moved"), 5000));
        Outcome<DavProbeResult> dav(probeWebdav(&client, QUrl(server.baseUrl() + "/dav"), 5000));
        QVERIFY(moved.wait() && dav.wait());
        QCOMPARE(moved.value().text(), QStringLiteral("301 (not WebDAV)"));
        QCOMPARE(dav.value().text(), QStringLiteral("401 Basic realm=\"nas\" (sign-in needed)"));
        QCOMPARE(seen.size(), 2);  // the redirect was not followed
        for (const HttpRequest &r : seen) {
            QCOMPARE(r.method, QByteArray("PROPFIND"));
            // Depth 0 asks about the folder itself and not its contents, which keeps the answer
            // small on a large share.
            QCOMPARE(r.header("Depth"), QByteArray("0"));
            QCOMPARE(r.header("Content-Type"), QByteArray("application/xml; charset=\"utf-8\""));
            QCOMPARE(r.header("User-Agent"), QByteArray("Vexo Streamer/1.0"));
            QVERIFY(!r.hasHeader("Authorization"));
            // The body is compared byte for byte, so a change to the XML the probe sends, even in
            // spacing, must be made here too.
            QCOMPARE(r.body, QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop>"
                                        "<d:resourcetype/></d:prop></d:propfind>"));
        }
    }

    // The handshake fails before any HTTP is spoken, so the server needs no request handler, and
    // the result has a reason but no status.
    void aSelfSignedCertificateIsTls() {
        QFile certFile(vexo::test::sourceDir() + QStringLiteral("/tests/fixtures/tls/untrusted.crt"));
        QFile keyFile(vexo::test::sourceDir() + QStringLiteral("/tests/fixtures/tls/untrusted.key"));
        QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        QSslServer tls;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(QSslCertificate(certFile.readAll()));
        conf.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        tls.setSslConfiguration(conf);
        QVERIFY(tls.listen(QHostAddress::LocalHost));
        HttpClient client(HttpClient::Options{});
        Outcome<DavProbeResult> r(probeWebdav(&client, QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(tls.serverPort())), 5000));
        QVERIFY(r.wait(vexo::test::kHangMs));
        QCOMPARE(r.value().kind, DavProbeKind::unreachable);
        QCOMPARE(r.value().error, std::optional<QString>("tls"));
        QVERIFY(!r.value().status);
    }

    void failuresAreUnreachableWithAReason() {
        // Installed before the client and the probes exist, so that their timeouts are measured on
        // this clock.
        ManualClockScope scope;
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([](HttpExchange *) {});  // never answers
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 closedPort = closed.serverPort();
        // Listening and closing again yields a port number on which nothing listens, so that a
        // connection to it is refused.
        closed.close();
        HttpClient client(HttpClient::Options{});
        Outcome<DavProbeResult> silent(probeWebdav(&client, QUrl(server.baseUrl() + "/"), 4000));
        Outcome<DavProbeResult> refused(
            probeWebdav(&client, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), 4000));
        QVERIFY(refused.wait());
        QCOMPARE(refused.value().text(), QStringLiteral("unreachable (network)"));
        // Real time for the silent request to get under way before the clock jumps. 4100 ms then
        // passes the 4000 ms limit, while the refused probe above needed no clock at all.
        vexo::test::settle(200);
        scope.clock.advance(4100);
        QVERIFY(silent.wait(vexo::test::kHangMs));
        QCOMPARE(silent.value().text(), QStringLiteral("unreachable (timeout)"));
    }

    // The status line and headers arrive but the body stalls. When the 3000 ms run out, the status
    // already received decides the result, where a server that sent nothing would give a timeout.
    void aSlowBodyStillGivesTheClassification() {
        ManualClockScope scope;
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([](HttpExchange *ex) {
            ex->beginStream(207, {{"Content-Type", "application/xml"}});
            ex->write("<?xml");  // and nothing more for a long time
        });
        HttpClient client(HttpClient::Options{});
        Outcome<DavProbeResult> r(probeWebdav(&client, QUrl(server.baseUrl() + "/"), 3000));
        vexo::test::settle(300);
        // Still pending after the headers: the probe waits for the body to end or for its time
        // limit.
        QVERIFY(!r.done());
        scope.clock.advance(3100);
        QVERIFY(r.wait(vexo::test::kHangMs));
        QCOMPARE(r.value().text(), QStringLiteral("207 (open WebDAV)"));
    }
    void probesRealServers() {
        QTemporaryDir users;
        QFile file(users.filePath("users"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("vexo:pw\n");
        // Closing writes the buffered line to disk before the digest server starts and needs its
        // user file.
        file.close();
        test::WebdavServer open;
        test::WebdavServer basic({.user = "vexo", .password = "pw"});
        // The user and password options give a Basic server, as the table below shows, so Digest
        // is set up through extra configuration lines.
        test::WebdavServer digest(
            {.extraLines = {"auth.backend = \"plain\"", "auth.backend.plain.userfile = \"" + file.fileName() + "\"",
                            "auth.require = (\"/\" => (\"method\" => \"digest\", \"realm\" => \"home\", "
                            "\"require\" => \"valid-user\"))"}});
        test::WebdavServer selfSigned({.tls = true});
        for (test::WebdavServer *s : {&open, &basic, &digest, &selfSigned})
            QVERIFY2(s->start(), qPrintable(s->error()));
        QList<QPair<QString, QString>> table{
            {open.url() + "/", "207 (open WebDAV)"},
            {basic.url() + "/", "401 Basic realm=\"vexo\" (sign-in needed)"},
            {digest.url() + "/", "401 Digest realm=\"home\" (sign-in needed)"},
            {selfSigned.url() + "/", "unreachable (tls)"},
        };
        // The suite's static web server answers PROPFIND without WebDAV.
        const QString web = qEnvironmentVariable("VEXO_WEB_URL");
        // Without the environment variable this row is left out and the test still passes.
        if (!web.isEmpty())
            table.append({web + "/", "405 (not WebDAV)"});
        HttpClient client(HttpClient::Options{});
        // Held by pointer, so each waiting Outcome keeps its address while the list grows. The
        // order matches the table, and the loop below pairs them by index.
        QList<std::shared_ptr<Outcome<DavProbeResult>>> probes;
        for (const auto &row : table)  // all at once on one client, as the detection runs them
            probes << std::make_shared<Outcome<DavProbeResult>>(probeWebdav(&client, QUrl(row.first), 8000));
        for (int i = 0; i < table.size(); ++i) {
            // Longer than the probe's own 8000 ms, so a slow server shows up as a wrong text and
            // not as a failed wait.
            QVERIFY(probes[i]->wait(15000));
            QCOMPARE(probes[i]->value().text(), table[i].second);
        }
    }
};

QTEST_GUILESS_MAIN(TestWebdavProbe)
#include "tst_webdav_probe.moc"
