#include "core/clock.h"
#include "core/http_client.h"
#include "core/http_server.h"
#include "fixtures/provider_fixture.h"
#include "support/test_support.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using vexo::test::Outcome;
using Kind = HttpException::Kind;

Q_DECLARE_METATYPE(vexo::HttpException::Kind)

namespace {

const QString kSecret = QStringLiteral("s3cr3t-Pa55");

HttpClient::Options options(QByteArray ua = "Vexo Test/1.0") {
    HttpClient::Options o;
    o.userAgent = std::move(ua);
    return o;
}

QUrl urlOf(const HttpServer &server, const QString &path) {
    return HttpClient::withQuery(QUrl(server.baseUrl() + path),
                                 {{QStringLiteral("username"), QStringLiteral("u")}, {QStringLiteral("password"), kSecret}});
}

HttpRequestSpec reqSpec(QUrl url) {
    HttpRequestSpec s;
    s.url = std::move(url);
    return s;
}

}  // namespace

class TestHttpClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersStatusHeadersAndBody() {
        HttpServer server;
        QVERIFY(server.listen());
        server.route("/ok", [](HttpExchange *ex) { ex->respond(200, "hello", "text/plain", {{"X-One", "1"}}); });
        server.route("/missing", [](HttpExchange *ex) { ex->respond(404, "nope", "text/plain"); });
        HttpClient client(options());
        Outcome<HttpResponse> ok(client.send(reqSpec(urlOf(server, "/ok"))));
        Outcome<HttpResponse> missing(client.send(reqSpec(urlOf(server, "/missing"))));
        QVERIFY(ok.wait());
        QVERIFY(missing.wait());
        QVERIFY2(ok.ok(), qPrintable(ok.errorText()));
        QCOMPARE(ok.value().status, 200);
        QCOMPARE(ok.value().body, QByteArray("hello"));
        QCOMPARE(ok.value().header("x-one"), QByteArray("1"));
        // A failure status is an answer, not an error; the caller decides.
        QVERIFY(missing.ok());
        QCOMPARE(missing.value().status, 404);
        QCOMPARE(missing.value().body, QByteArray("nope"));
        try {
            missing.value().ensureOk();
            QFAIL("no exception");
        } catch (const HttpException &e) {
            QCOMPARE(e.kind(), Kind::status);
            QCOMPARE(e.status(), 404);
        }
    }

    void sendsTheCallersHeaders() {
        HttpServer server;
        QVERIFY(server.listen());
        QList<HttpHeaderList> seen;
        server.setFallback([&](HttpExchange *ex) {
            seen << ex->request().headers;
            ex->respond(200);
        });
        HttpClient client(options("Vexo Streamer/1.0"));
        auto s = reqSpec(urlOf(server, "/a"));
        s.headers = {{"X-Custom", "yes"}};
        Outcome<HttpResponse> plain(client.send(s));
        QVERIFY(plain.wait() && plain.ok());
        s.headers = {{"User-Agent", "Custom Agent/2"}};
        Outcome<HttpResponse> own(client.send(s));
        QVERIFY(own.wait() && own.ok());
        auto get = [](const HttpHeaderList &h, const QByteArray &name) {
            QByteArrayList values;
            for (const auto &p : h)
                if (p.first.compare(name, Qt::CaseInsensitive) == 0)
                    values << p.second;
            return values;
        };
        QCOMPARE(seen.size(), 2);
        QCOMPARE(get(seen[0], "User-Agent"), QByteArrayList{"Vexo Streamer/1.0"});
        QCOMPARE(get(seen[0], "X-Custom"), QByteArrayList{"yes"});
        QCOMPARE(get(seen[1], "User-Agent"), QByteArrayList{"Custom Agent/2"});
        QVERIFY(get(seen[0], "Authorization").isEmpty());
        QVERIFY(get(seen[0], "Content-Length").isEmpty());  // a GET carries no body
        QVERIFY(get(seen[0], "Cookie").isEmpty());
    }

    void queryValuesSurviveEncoding_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("plus") << QStringLiteral("a+b");
        QTest::newRow("ampersand and equals") << QStringLiteral("a&b=c");
        QTest::newRow("slash and at") << QStringLiteral("x/y@z");
        QTest::newRow("blank") << QStringLiteral("two words");
        QTest::newRow("percent") << QStringLiteral("100%41");
        QTest::newRow("hash and question") << QStringLiteral("#?;");
        QTest::newRow("non-ascii") << QStringLiteral("şifreÜ");
    }
    void queryValuesSurviveEncoding() {
        QFETCH(QString, value);
        HttpServer server;
        QVERIFY(server.listen());
        QString got;
        QByteArray target;
        server.setFallback([&](HttpExchange *ex) {
            got = ex->request().queryValue(QStringLiteral("password"));
            target = ex->request().target;
            ex->respond(200);
        });
        HttpClient client(options());
        const QUrl url = HttpClient::withQuery(QUrl(server.baseUrl() + "/player_api.php"),
                                               {{QStringLiteral("username"), QStringLiteral("me")},
                                                {QStringLiteral("password"), value}});
        Outcome<HttpResponse> r(client.send(reqSpec(url)));
        QVERIFY(r.wait() && r.ok());
        // The server decodes "+" as a blank, as PHP does: only a fully escaped value survives.
        QCOMPARE(got, value);
        QVERIFY(target.startsWith("/player_api.php?username=me&password="));
    }

    void onlyHttpAndHttpsAreSent_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/x");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("no host") << QStringLiteral("http:///x");
        QTest::newRow("no scheme") << QStringLiteral("127.0.0.1/x");
        QTest::newRow("data") << QStringLiteral("data:text/plain,hi");
    }
    void onlyHttpAndHttpsAreSent() {
        QFETCH(QString, url);
        HttpClient client(options());
        Outcome<HttpResponse> r(client.send(reqSpec(QUrl(url))));
        QVERIFY(r.wait());
        const auto e = r.errorAs<HttpException>();
        QVERIFY(e);
        QCOMPARE(e->kind(), Kind::format);
    }

    void redirectsOnlyWhenAsked() {
        HttpServer server;
        QVERIFY(server.listen());
        QList<QByteArray> agents;
        server.route("/hop", [&](HttpExchange *ex) {
            const int n = ex->request().path.mid(4).toInt();
            agents << ex->request().header("X-Mine");
            ex->respond(302, {}, {}, {{"Location", "/hop" + QByteArray::number(n + 1)}});
        });
        HttpClient client(options());
        auto s = reqSpec(QUrl(server.baseUrl() + "/hop0"));
        s.headers = {{"X-Mine", "kept"}};
        Outcome<HttpResponse> none(client.send(s));
        QVERIFY(none.wait() && none.ok());
        QCOMPARE(none.value().status, 302);
        QCOMPARE(server.requestCount(), 1);

        s.maxRedirects = 2;
        Outcome<HttpResponse> two(client.send(s));
        QVERIFY(two.wait() && two.ok());
        QCOMPARE(two.value().status, 302);  // the third answer, once the budget is spent
        QCOMPARE(two.value().url.path(), QStringLiteral("/hop2"));
        QCOMPARE(server.requestCount(), 4);
        QCOMPARE(agents, (QList<QByteArray>{"kept", "kept", "kept", "kept"}));
    }

    void redirectToAnotherSchemeIsRefused() {
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([](HttpExchange *ex) { ex->respond(301, {}, {}, {{"Location", "file:///etc/passwd"}}); });
        HttpClient client(options());
        auto s = reqSpec(QUrl(server.baseUrl() + "/x"));
        s.maxRedirects = 3;
        Outcome<HttpResponse> r(client.send(s));
        QVERIFY(r.wait());
        QCOMPARE(r.errorAs<HttpException>().value().kind(), Kind::format);
    }

    void timeouts_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("deadline, no head") << "deadline";
        QTest::newRow("head") << "head";
        QTest::newRow("gap") << "gap";
        QTest::newRow("deadline, slow body") << "deadline-body";
    }
    void timeouts() {
        QFETCH(QString, which);
        ManualClockScope scope;
        HttpServer server;
        QVERIFY(server.listen());
        QPointer<HttpExchange> held;
        server.setFallback([&](HttpExchange *ex) {
            held = ex;
            if (which == "gap" || which == "deadline-body") {
                ex->beginStream(200, {}, 100);
                ex->write("first");
            }
        });
        HttpClient client(options());
        auto s = reqSpec(urlOf(server, "/slow"));
        qint64 limit = 0;
        if (which.startsWith("deadline"))
            s.deadlineMs = limit = 20000;
        else if (which == "head")
            s.headTimeoutMs = limit = 20000;
        else
            s.gapTimeoutMs = limit = 30000;
        Outcome<HttpResponse> r(client.send(s));
        QVERIFY(test::waitFor([&] { return bool(held); }));
        test::settle(150);
        if (which == "gap") {
            // Each piece restarts the gap.
            scope.clock.advance(limit - 1);
            held->write("second");
            test::settle(50);
            scope.clock.advance(limit - 1);
            test::settle(20);
            QVERIFY(!r.done());
        } else if (which == "deadline-body") {
            // Pieces keep coming, but the whole exchange is bounded.
            scope.clock.advance(limit / 2);
            held->write("more");
            test::settle(50);
            scope.clock.advance(limit / 2 - 1);
            test::settle(20);
            QVERIFY(!r.done());
            scope.clock.advance(1);
        } else {
            scope.clock.advance(limit - 1);
            test::settle(20);
            QVERIFY(!r.done());
            scope.clock.advance(1);
        }
        if (which == "gap")
            scope.clock.advance(1);
        QVERIFY(r.wait());
        const auto e = r.errorAs<HttpException>();
        QVERIFY2(e, qPrintable(r.errorText()));
        QCOMPARE(e->kind(), Kind::timeout);
        QVERIFY(e->text().contains("timed out", Qt::CaseInsensitive));
        QCOMPARE(client.inFlight(), 0);
        // The server sees the client go away.
        QVERIFY(test::waitFor([&] { return held.isNull() || held->peerGone(); }));
    }

    void connectTimeoutCoversTheHandshake() {
        ManualClockScope scope;
        QTcpServer silent;  // accepts and never speaks: a TLS handshake never completes
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        HttpClient::Options o = options();
        o.connectTimeoutMs = 12000;
        HttpClient client(o);
        Outcome<HttpResponse> r(
            client.send(reqSpec(QUrl(QStringLiteral("https://127.0.0.1:%1/x?password=%2").arg(silent.serverPort()).arg(kSecret)))));
        QVERIFY(test::waitFor([&] { return silent.hasPendingConnections(); }));
        test::settle(150);
        scope.clock.advance(11999);
        test::settle(20);
        QVERIFY(!r.done());
        scope.clock.advance(1);
        QVERIFY(r.wait());
        QCOMPARE(r.errorAs<HttpException>().value().kind(), Kind::timeout);
    }

    void failuresAreMappedAndCarryNoAddress_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<HttpException::Kind>("kind");
        QTest::newRow("refused") << "refused" << Kind::connection;
        QTest::newRow("cut mid-body") << "cut" << Kind::interrupted;
        QTest::newRow("reset before head") << "reset" << Kind::connection;
        QTest::newRow("tls to plain server") << "tls-plain" << Kind::tls;
        QTest::newRow("untrusted certificate") << "tls-untrusted" << Kind::tls;
        QTest::newRow("too large") << "large" << Kind::tooLarge;
    }
    void failuresAreMappedAndCarryNoAddress() {
        QFETCH(QString, how);
        QFETCH(HttpException::Kind, kind);
        HttpServer server;
        QSslServer tls;
        QVERIFY(server.listen());
        server.setFallback([&](HttpExchange *ex) {
            if (how == "cut") {
                ex->stallAfter(3);
                ex->respond(200, "0123456789");
                QTimer::singleShot(50, ex, [ex] { ex->abortConnection(); });
            } else if (how == "reset") {
                ex->abortConnection();
            } else {
                ex->respond(200, QByteArray(1000, 'x'));
            }
        });
        QString base = server.baseUrl();
        if (how == "refused") {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            base = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
            probe.close();
        } else if (how == "tls-plain") {
            base.replace("http://", "https://");
        } else if (how == "tls-untrusted") {
            QFile certFile(vexo::test::sourceDir() + QStringLiteral("/tests/fixtures/tls/untrusted.crt"));
            QFile keyFile(vexo::test::sourceDir() + QStringLiteral("/tests/fixtures/tls/untrusted.key"));
            QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            conf.setLocalCertificate(QSslCertificate(certFile.readAll()));
            conf.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
            tls.setSslConfiguration(conf);
            QVERIFY(tls.listen(QHostAddress::LocalHost));
            base = QStringLiteral("https://127.0.0.1:%1").arg(tls.serverPort());
        }
        HttpClient client(options());
        auto s = reqSpec(HttpClient::withQuery(QUrl(base + "/private/path"), {{QStringLiteral("password"), kSecret}}));
        if (how == "large")
            s.maxBodyBytes = 100;
        Outcome<HttpResponse> r(client.send(s));
        QVERIFY(r.wait(vexo::test::kHangMs));
        const auto e = r.errorAs<HttpException>();
        QVERIFY2(e, qPrintable(QStringLiteral("no HttpException: ") + r.errorText()));
        QCOMPARE(e->kind(), kind);
        QVERIFY2(!e->text().contains(kSecret) && !e->text().contains("private/path"), qPrintable(e->text()));
        QVERIFY(e->text().contains("127.0.0.1"));
        if (how == "tls-untrusted")
            QVERIFY2(e->text().contains("certificate", Qt::CaseInsensitive), qPrintable(e->text()));
    }

    void streamCanStopEarly() {
        HttpServer server;
        QVERIFY(server.listen());
        QPointer<HttpExchange> held;
        server.setFallback([&](HttpExchange *ex) {
            held = ex;
            ex->beginStream(200, {});
            ex->write(QByteArray(1000, 'a'));  // and never ends
        });
        HttpClient client(options());
        int status = 0;
        QByteArray got;
        Outcome<HttpResponse> r(client.stream(
            reqSpec(urlOf(server, "/endless")),
            [&](const HttpResponse &head) {
                status = head.status;
                return true;
            },
            [&](const QByteArray &piece) {
                got += piece;
                return got.size() < 500;
            }));
        QVERIFY(r.wait());
        QVERIFY(r.ok());
        QCOMPARE(status, 200);
        QVERIFY(got.size() >= 500);
        QVERIFY(test::waitFor([&] { return held.isNull() || held->peerGone(); }));
    }

    void downloadsToAFileWithACap() {
        HttpServer server;
        QVERIFY(server.listen());
        const QByteArray big(300 * 1024, 'b');
        server.route("/big", [&](HttpExchange *ex) { ex->respond(200, big); });
        server.route("/denied", [&](HttpExchange *ex) { ex->respond(403, "go away"); });
        QTemporaryDir dir;
        HttpClient client(options());

        Outcome<HttpResponse> whole(client.download(reqSpec(urlOf(server, "/big")), dir.filePath("a"), big.size()));
        QVERIFY(whole.wait() && whole.ok());
        QFile a(dir.filePath("a"));
        QVERIFY(a.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), big);
        QVERIFY(whole.value().body.isEmpty());

        Outcome<HttpResponse> capped(client.download(reqSpec(urlOf(server, "/big")), dir.filePath("b"), big.size() - 1));
        QVERIFY(capped.wait());
        QCOMPARE(capped.errorAs<HttpException>().value().kind(), Kind::tooLarge);
        QVERIFY(!QFile::exists(dir.filePath("b")));

        Outcome<HttpResponse> denied(client.download(reqSpec(urlOf(server, "/denied")), dir.filePath("c"), -1));
        QVERIFY(denied.wait() && denied.ok());
        QCOMPARE(denied.value().status, 403);
        QCOMPARE(denied.value().body, QByteArray("go away"));
        QVERIFY(!QFile::exists(dir.filePath("c")));
    }

    // The form that goes on from bytes already in the file. Bodies reach the disk in large
    // batches, so these cross a batch's edge and end in the middle of one.
    void downloadingAtAnOffset_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("kept");      // bytes already in the file
        QTest::addColumn<qint64>("placeAt");   // what `place` answers
        QTest::addColumn<qint64>("announced");  // the body's length in the head
        QTest::addColumn<qint64>("sent");       // what the server sends before it ends
        QTest::newRow("a 206 goes on at the end") << 206 << qint64(1000) << qint64(1000) << qint64(2621445)
                                                  << qint64(2621445);
        QTest::newRow("a body cut off keeps what arrived") << 206 << qint64(1000) << qint64(1000)
                                                           << qint64(3 * 1024 * 1024) << qint64(1572864 + 7);
        QTest::newRow("a 200 starts over a longer file") << 200 << qint64(800 * 1024) << qint64(0) << qint64(700 * 1024)
                                                    << qint64(700 * 1024);
        QTest::newRow("a refused body leaves the file") << 206 << qint64(1000) << qint64(-1) << qint64(4096)
                                                        << qint64(4096);
    }
    void downloadingAtAnOffset() {
        QFETCH(int, status);
        QFETCH(qint64, kept);
        QFETCH(qint64, placeAt);
        QFETCH(qint64, announced);
        QFETCH(qint64, sent);
        QByteArray body(sent, Qt::Uninitialized);
        for (qint64 i = 0; i < sent; ++i)
            body[i] = char('a' + (i * 7 + i / 4093) % 26);
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([&](HttpExchange *ex) {
            ex->beginStream(status, {}, announced);
            ex->write(body);
            ex->finish();  // short of the announced length: the connection closes
        });
        QTemporaryDir dir;
        const QString path = dir.filePath("part");
        const QByteArray before(kept, 'p');
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(before), kept);
        }
        HttpClient client(options());
        HttpClient::Placement placement;
        placement.place = [&](const HttpResponse &) { return placeAt; };
        qint64 lastWritten = -1;
        placement.written = [&](qint64 size) {
            lastWritten = size;
            return true;
        };
        Outcome<HttpResponse> r(client.download(reqSpec(urlOf(server, "/film")), path, placement));
        QVERIFY(r.wait());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        if (placeAt < 0) {
            QVERIFY(r.ok());
            QCOMPARE(now, before);
            QCOMPARE(lastWritten, -1);
            return;
        }
        if (sent < announced)
            QCOMPARE(r.errorAs<HttpException>().value().kind(), Kind::interrupted);
        else
            QVERIFY(r.ok());
        // Every byte that arrived is in the file after the place, and `written` saw that size.
        QCOMPARE(now.size(), placeAt + sent);
        QVERIFY(now.left(placeAt) == before.left(placeAt));
        QVERIFY(now.mid(placeAt) == body);
        QCOMPARE(lastWritten, now.size());
    }

    void closeAbortsAndRefuses() {
        HttpServer server;
        QVERIFY(server.listen());
        QPointer<HttpExchange> held;
        server.setFallback([&](HttpExchange *ex) { held = ex; });  // never answers
        HttpClient client(options());
        Outcome<HttpResponse> running(client.send(reqSpec(urlOf(server, "/wait"))));
        QVERIFY(test::waitFor([&] { return bool(held); }));
        client.close();
        QVERIFY(running.wait());
        QCOMPARE(running.errorAs<HttpException>().value().kind(), Kind::closed);
        Outcome<HttpResponse> later(client.send(reqSpec(urlOf(server, "/again"))));
        QVERIFY(later.wait());
        QCOMPARE(later.errorAs<HttpException>().value().kind(), Kind::closed);
        QVERIFY(test::waitFor([&] { return held.isNull() || held->peerGone(); }));
        QCOMPARE(server.requestCount(), 1);
    }

    void keptAliveConnectionsAreReused() {
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([](HttpExchange *ex) { ex->respond(200, "x"); });
        HttpClient client(options());
        for (int i = 0; i < 3; ++i) {
            Outcome<HttpResponse> r(client.send(reqSpec(urlOf(server, "/k"))));
            QVERIFY(r.wait() && r.ok());
        }
        QCOMPARE(server.requestCount(), 3);
        QCOMPARE(server.connectionCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
