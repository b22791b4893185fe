/*
 * Runs HttpClient against local servers and checks answers, time-outs, error kinds, downloads,
 * held streams and streamed uploads. A request is built by reqSpec() or putSpec(), handed to the
 * client, and its result or exception collected in an Outcome that the test waits on. HttpServer
 * plays the ordinary peer; BodySink and bare socket servers stand in where a test needs control
 * over reading or framing. Where a manual clock is in scope, sockets still run in real time, so a
 * test must let the network settle before it advances the clock.
 */
#include "core/clock.h"
#include "core/http_client.h"
#include "core/http_server.h"
#include "fixtures/provider_fixture.h"
#include "support/test_support.h"

#include <QCoro/QCoroFuture>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QPromise>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace vexo;
using vexo::test::Outcome;
using Kind = HttpException::Kind;

// Makes the enum usable as a column type, so that rows can name the expected kind and QFETCH can
// read it back.
Q_DECLARE_METATYPE(vexo::HttpException::Kind)

namespace {

// Sent as the password in the query by urlOf() and others. The failure test searches the error
// text for it, so it has to be a string that would not turn up there by chance.
const QString kSecret = QStringLiteral("s3cr3t-Pa55");

HttpClient::Options options(QByteArray ua = "Vexo Test/1.0") {
    HttpClient::Options o;
    o.userAgent = std::move(ua);
    return o;
}

// The credentials travel in the query, which means that a leaked address would also leak the
// password. withQuery() does the escaping.
QUrl urlOf(const HttpServer &server, const QString &path) {
    return HttpClient::withQuery(QUrl(server.baseUrl() + path),
                                 {{QStringLiteral("username"), QStringLiteral("u")}, {QStringLiteral("password"), kSecret}});
}

HttpRequestSpec reqSpec(QUrl url) {
    HttpRequestSpec s;
    s.url = std::move(url);
    return s;
}

// A PUT of a streamed body.
HttpRequestSpec putSpec(QUrl url, std::shared_ptr<HttpBodySource> body) {
    // The source is shared, so the test can keep its own pointer to it, or to what it reads from,
    // after the spec has been moved into the client.
    HttpRequestSpec s = reqSpec(std::move(url));
    s.method = "PUT";
    s.bodySource = std::move(body);
    return s;
}

// Turns a future into a hold that ends when the future does. The future is taken by value so that
// the coroutine owns its copy; a reference could dangle after the first suspension.
QCoro::Task<> until(QFuture<void> done) { co_await done; }
// A hold that is over without ever suspending, for the case where the client is asked to wait and
// finds nothing to wait for.
QCoro::Task<> readyNow() { co_return; }
// The hold stays open until the future finishes and then ends with an exception, as when the
// receiver of the data breaks down while the client waits for it.
QCoro::Task<> failsAfter(QFuture<void> done) {
    co_await done;
    throw std::runtime_error("the sink broke");
}

// Fills a body whose bytes depend on their position. The product alone would repeat every 256
// bytes; the i / 4093 term shifts the pattern, so byte 253 is 119 but byte 4093 is 120. A lost,
// doubled or swapped piece therefore shows up in a plain comparison.
QByteArray counting(qsizetype size) {
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char((i * 131 + i / 4093) & 0xff);
    return out;
}

// A raw server for one request with a body: reads the head, then the body only while `reading`,
// and answers `answer` once `Content-Length` bytes arrived (or at once when `answerEarly`).
class BodySink : public QObject {
public:
    QByteArray head, body;
    QByteArray answer = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n";
    // While false, pull() leaves the data in the socket, which fills the buffers and makes the
    // client feel a server that has stopped reading.
    bool reading = true;
    bool answerEarly = false;
    // A delay in real time, run by a QTimer and not by the manual clock.
    int answerAfterMs = 0;
    int connections = 0;

    bool listen() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_socket = m_server.nextPendingConnection();
            ++connections;
            // Without a limit Qt would keep taking data from the system into its own buffer even
            // while nobody reads, and the client would never be held back.
            m_socket->setReadBufferSize(64 * 1024);
            connect(m_socket, &QTcpSocket::readyRead, this, [this] { pull(); });
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/up/file.bin").arg(m_server.serverPort())); }
    // Setting the flag is not enough: data that is already buffered does not raise readyRead
    // again, so the reading has to be started by hand.
    void resume() {
        reading = true;
        pull();
    }

private:
    // Works in two stages on each readyRead. Until the blank line is found, input gathers in m_in;
    // after that bytes go straight into body. A head that arrives in several parts is handled
    // because the first stage returns and continues with the next signal.
    void pull() {
        if (!m_socket || !reading)
            return;
        if (m_length < 0) {
            m_in += m_socket->read(64 * 1024);
            const qsizetype end = m_in.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // The cut falls before the blank line, so the last header has no line end in head. The
            // tests therefore look for a header with a leading line break only.
            head = m_in.left(end);
            body = m_in.mid(end + 4);
            m_in.clear();
            // Leaves the head stage for good, since a negative length marks it. A request without
            // a Content-Length then counts as having an empty body.
            m_length = 0;
            // The 15 characters skipped are "content-length:", and trimmed() removes the blank and
            // the carriage return that splitting at the line feed leaves behind.
            for (const QByteArray &line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    m_length = line.mid(15).trimmed().toLongLong();
            // Answers on the head alone and stops reading, so the rest of the body is stuck on the
            // way and the client can finish only by accepting the early answer.
            if (answerEarly) {
                m_socket->write(answer);
                reading = false;
                return;
            }
        }
        while (reading && m_socket->bytesAvailable() > 0)
            body += m_socket->read(64 * 1024);
        // pull() can run again while the delayed answer is pending. The flag keeps a second answer
        // from being scheduled.
        if (body.size() >= m_length && !m_answered) {
            m_answered = true;
            // The client may drop the connection before the timer fires, so the socket is held by
            // a guarded pointer and checked before the write.
            QPointer<QTcpSocket> socket = m_socket;
            QTimer::singleShot(answerAfterMs, this, [this, socket] {
                if (socket)
                    socket->write(answer);
            });
        }
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_in;
    // Negative until the head has been read, then the length of the body that is expected.
    qint64 m_length = -1;
    bool m_answered = false;
};

// A body source over `bytes` that records what it was asked for.
struct CountingSource {
    QByteArray bytes;
    qint64 at = 0;
    qint64 largestAsk = 0;
    int reads = 0;
    std::vector<qint64> sent;
    // The callbacks keep a plain pointer to this object, so it must outlive the source. The tests
    // declare it before the client, which is therefore destroyed first. The length is passed
    // separately from the bytes.
    std::shared_ptr<HttpBodySource> make(qint64 length) {
        auto src = std::make_shared<HttpBodySource>();
        src->length = length;
        src->read = [this](qint64 max) {
            ++reads;
            largestAsk = std::max(largestAsk, max);
            // mid() returns less than max near the end and nothing once the bytes are used up, so
            // the position never runs past the data.
            const QByteArray piece = bytes.mid(at, max);
            at += piece.size();
            return piece;
        };
        // Records the progress values as they are reported; the upload test expects running
        // totals, not the size of each piece.
        src->sent = [this](qint64 n) { sent.push_back(n); };
        return src;
    }
};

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
        // Both requests are started before either is waited for, so the client has two exchanges
        // open at once.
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
            // ensureOk() is what turns a failure status into an exception, and the exception keeps
            // the number, here 404, so a caller can still tell the cases apart.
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
        // This replaces the whole list, so the second request has no X-Custom header. Its own
        // User-Agent must take the place of the one from the options.
        s.headers = {{"User-Agent", "Custom Agent/2"}};
        Outcome<HttpResponse> own(client.send(s));
        QVERIFY(own.wait() && own.ok());
        // Gathers every value under a name, ignoring case, so that a header sent twice shows as a
        // list of two instead of passing unnoticed.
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
        // If the percent sign went out unescaped, the server would decode %41 and see 100A instead
        // of the value given.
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
        // The raw target is checked too, because it shows that the pairs keep the order they were
        // given in and that the path is left alone.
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
        // A bad scheme and a missing host both end as a format error. It comes back through the
        // Outcome like other failures, so a caller needs only one way of handling them.
        QCOMPARE(e->kind(), Kind::format);
    }

    void redirectsOnlyWhenAsked() {
        HttpServer server;
        QVERIFY(server.listen());
        QList<QByteArray> agents;
        server.route("/hop", [&](HttpExchange *ex) {
            // Dropping the four characters of "/hop" leaves the number, so /hop1 leads to /hop2
            // and the chain never ends by itself.
            const int n = ex->request().path.mid(4).toInt();
            agents << ex->request().header("X-Mine");
            ex->respond(302, {}, {}, {{"Location", "/hop" + QByteArray::number(n + 1)}});
        });
        HttpClient client(options());
        auto s = reqSpec(QUrl(server.baseUrl() + "/hop0"));
        s.headers = {{"X-Mine", "kept"}};
        Outcome<HttpResponse> none(client.send(s));
        QVERIFY(none.wait() && none.ok());
        // With no redirect budget in the request, the 302 itself is the answer and its Location is
        // not visited.
        QCOMPARE(none.value().status, 302);
        QCOMPARE(server.requestCount(), 1);

        // Two redirects mean three requests: /hop0, /hop1 and /hop2. With the one from before, the
        // server has counted four.
        s.maxRedirects = 2;
        Outcome<HttpResponse> two(client.send(s));
        QVERIFY(two.wait() && two.ok());
        QCOMPARE(two.value().status, 302);  // the third answer, once the budget is spent
        QCOMPARE(two.value().url.path(), QStringLiteral("/hop2"));
        QCOMPARE(server.requestCount(), 4);
        // The list holds the X-Mine value of each request. It shows that the caller's header is
        // sent again on every hop.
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
        // The target of a redirect passes the same scheme check as a first address. The result is
        // an error, not the 301 handed back as an answer.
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
        // Guarded because the exchange may be deleted once the client has gone, and the end of the
        // test looks at it again.
        QPointer<HttpExchange> held;
        server.setFallback([&](HttpExchange *ex) {
            held = ex;
            if (which == "gap" || which == "deadline-body") {
                // A length of 100 is announced and only a few bytes follow, so the body stays open
                // and the exchange can end only by its time limit.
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
        // Gives the head and the first piece time to reach the client. If the clock moved earlier,
        // the test would measure a different stage from the one the row names.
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
        // For the gap row this is the one missing millisecond, 30 000 after the second piece. The
        // other rows have already reached their limit above.
        if (which == "gap")
            scope.clock.advance(1);
        QVERIFY(r.wait());
        const auto e = r.errorAs<HttpException>();
        QVERIFY2(e, qPrintable(r.errorText()));
        QCOMPARE(e->kind(), Kind::timeout);
        QVERIFY(e->text().contains("timed out", Qt::CaseInsensitive));
        // An exchange that timed out must also leave the client's books, not only report its
        // error.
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
        // A pending connection means that TCP is already up. What the client still waits for is
        // the TLS handshake, and the connect limit has to go on covering it.
        QVERIFY(test::waitFor([&] { return silent.hasPendingConnections(); }));
        test::settle(150);
        // One millisecond under the limit of 12 000 nothing may have happened; the next one must
        // end the request as a time-out.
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
        // A connection lost before the head counts as a connection failure, while one lost within
        // the body is an interruption. Callers can tell from this whether an answer had begun.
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
                // The head promises ten bytes, but the connection is aborted 50 ms later, when the
                // head has had time to arrive and the body is still incomplete.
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
            // The port is taken and released again, so that it is a real number on which nobody
            // listens and the connection is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            base = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
            probe.close();
        } else if (how == "tls-plain") {
            // The server speaks plain HTTP, so the client's TLS greeting gets no valid reply and
            // the handshake fails.
            base.replace("http://", "https://");
        } else if (how == "tls-untrusted") {
            QFile certFile(vexo::test::sourceDir() + QStringLiteral("/tests/fixtures/tls/untrusted.crt"));
            QFile keyFile(vexo::test::sourceDir() + QStringLiteral("/tests/fixtures/tls/untrusted.key"));
            QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
            // Only this server gets the certificate. The client is not told to accept it, which is
            // what makes the connection fail.
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            conf.setLocalCertificate(QSslCertificate(certFile.readAll()));
            conf.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
            tls.setSslConfiguration(conf);
            QVERIFY(tls.listen(QHostAddress::LocalHost));
            base = QStringLiteral("https://127.0.0.1:%1").arg(tls.serverPort());
        }
        HttpClient client(options());
        auto s = reqSpec(HttpClient::withQuery(QUrl(base + "/private/path"), {{QStringLiteral("password"), kSecret}}));
        // The server sends 1000 bytes, so a cap of 100 is crossed whichever way the body is cut
        // into pieces.
        if (how == "large")
            s.maxBodyBytes = 100;
        Outcome<HttpResponse> r(client.send(s));
        QVERIFY(r.wait(vexo::test::kHangMs));
        const auto e = r.errorAs<HttpException>();
        QVERIFY2(e, qPrintable(QStringLiteral("no HttpException: ") + r.errorText()));
        QCOMPARE(e->kind(), kind);
        // The message may name the host, which helps the reader, but neither the path nor the
        // query, because the password is part of the address.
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
                // Answering false ends the stream. That counts as success, since the caller has
                // what it wanted, and the connection is dropped because the body would never end.
                return got.size() < 500;
            }));
        QVERIFY(r.wait());
        QVERIFY(r.ok());
        QCOMPARE(status, 200);
        // Pieces come in whatever size the network delivers, so the caller may get more than the
        // 500 bytes at which it stops, but not fewer.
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

        // The cap equals the size of the body exactly. This must pass, as the limit is the largest
        // size allowed.
        Outcome<HttpResponse> whole(client.download(reqSpec(urlOf(server, "/big")), dir.filePath("a"), big.size()));
        QVERIFY(whole.wait() && whole.ok());
        QFile a(dir.filePath("a"));
        QVERIFY(a.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), big);
        // The bytes went to the file, so the response does not hold a second copy of them in
        // memory.
        QVERIFY(whole.value().body.isEmpty());

        // One byte less than the body is too little. The partial file is removed, so that a cut
        // download is not mistaken for a whole one.
        Outcome<HttpResponse> capped(client.download(reqSpec(urlOf(server, "/big")), dir.filePath("b"), big.size() - 1));
        QVERIFY(capped.wait());
        QCOMPARE(capped.errorAs<HttpException>().value().kind(), Kind::tooLarge);
        QVERIFY(!QFile::exists(dir.filePath("b")));

        Outcome<HttpResponse> denied(client.download(reqSpec(urlOf(server, "/denied")), dir.filePath("c"), -1));
        QVERIFY(denied.wait() && denied.ok());
        QCOMPARE(denied.value().status, 403);
        // A refusal is not written to the target. Its text comes back in the response, where the
        // caller can read the reason, and no file is created.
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
        // 2621445 bytes are 2.5 MiB and five more, so the end of the body does not fall on a round
        // size.
        QTest::newRow("a 206 goes on at the end") << 206 << qint64(1000) << qint64(1000) << qint64(2621445)
                                                  << qint64(2621445);
        // The server announces 3 MiB and stops after 1.5 MiB and seven bytes. What came must be
        // kept, so that a later request can go on from there.
        QTest::newRow("a body cut off keeps what arrived") << 206 << qint64(1000) << qint64(1000)
                                                           << qint64(3 * 1024 * 1024) << qint64(1572864 + 7);
        // The old file has 800 KiB and the new body only 700 KiB. Writing from the start without
        // shortening the file would leave 100 KiB of old data at the end.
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
        // Letters that change with their position make a shifted or doubled batch visible, and
        // they differ from the run of p that stands for the bytes already there.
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
        // Called with the head, before the body is stored. A value of zero or more is the offset
        // to write at, and a negative one refuses the body.
        placement.place = [&](const HttpResponse &) { return placeAt; };
        // Stays at -1 if written is never called, which is how the refused row shows that nothing
        // was stored.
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
        // A short body is reported as interrupted even though its bytes stay in the file. The
        // caller learns both that it is incomplete and, from the file's size, how far it got.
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
        // The request must have reached the server before close() is called, otherwise this would
        // only test the refusal of new requests.
        QVERIFY(test::waitFor([&] { return bool(held); }));
        client.close();
        QVERIFY(running.wait());
        QCOMPARE(running.errorAs<HttpException>().value().kind(), Kind::closed);
        Outcome<HttpResponse> later(client.send(reqSpec(urlOf(server, "/again"))));
        QVERIFY(later.wait());
        QCOMPARE(later.errorAs<HttpException>().value().kind(), Kind::closed);
        QVERIFY(test::waitFor([&] { return held.isNull() || held->peerGone(); }));
        // The second request failed inside the client: the server has still seen only the first.
        QCOMPARE(server.requestCount(), 1);
    }

    // A hold on every piece, the hold already over when it is asked for: each framing and an
    // encoded body reach the caller whole and in order, and the exchange ends where the body
    // does (a length that ends with a held piece, a peer that closes while the client holds).
    void heldBodiesArriveWholeInOrder_data() {
        QTest::addColumn<QString>("framing");
        QTest::newRow("length") << "length";
        QTest::newRow("chunked") << "chunked";
        QTest::newRow("deflate") << "deflate";
        QTest::newRow("until close") << "close";
    }
    void heldBodiesArriveWholeInOrder() {
        QFETCH(QString, framing);
        // The long run of one letter packs into very few bytes, so a small read from the network
        // unfolds into a large amount of output that has to be handed on across many holds.
        const QByteArray body = framing == "deflate" ? QByteArray(3 * 1024 * 1024, 'z') + counting(200 * 1024)
                                                     : counting(3 * 1024 * 1024 + 7);
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([&](HttpExchange *ex) {
            if (framing == "length") {
                ex->respond(200, body);
            } else if (framing == "deflate") {
                // qCompress() puts four bytes of length in front of the zlib stream. HTTP's
                // deflate coding is the zlib stream alone, so they are cut off.
                ex->respond(200, qCompress(body).mid(4), "application/octet-stream", {{"Content-Encoding", "deflate"}});
            } else {
                // No length is given here, so the server has to frame the body in chunks. The
                // pieces written have a size that fits no power of two.
                ex->beginStream(200, {});
                for (qsizetype at = 0; at < body.size(); at += 100 * 1000)
                    ex->write(body.mid(at, 100 * 1000));
                ex->finish();
            }
        });
        QTcpServer raw;  // a body that ends where the connection does
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        QObject::connect(&raw, &QTcpServer::newConnection, [&] {
            QTcpSocket *peer = raw.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, &body] {
                if (!peer->readAll().contains("\r\n\r\n"))
                    return;
                peer->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
                // The close waits for the written data to go out. It can reach the client while a
                // hold is on, and the unread rest must not be lost then.
                peer->disconnectFromHost();
            });
        });
        const QUrl url = framing == "close" ? QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(raw.serverPort()))
                                            : urlOf(server, "/x");
        HttpClient client(options());
        QByteArray got;
        int holds = 0;
        Outcome<HttpResponse> r(client.streamHolding(
            reqSpec(url), {}, [&](const QByteArray &piece) {
                got += piece;
                ++holds;
                // The true lets the stream go on. The hold that comes with it is already finished,
                // so the client has to continue at once instead of waiting for a wake-up that will
                // not come.
                return HttpClient::PieceAnswer{true, readyNow()};
            }));
        QVERIFY(r.wait(vexo::test::kHangMs));
        QVERIFY2(r.ok(), qPrintable(r.errorText()));
        QVERIFY(holds > 1);
        QCOMPARE(got.size(), body.size());
        QVERIFY(got == body);
        // The count is of bytes after decoding, so for the deflate row it is the size of the
        // original body and not of what crossed the network.
        QCOMPARE(r.value().bodyBytes, qint64(body.size()));
    }

    // While the caller holds, nothing more is read: the server is held back by TCP with most of
    // the body still unsent, the caller sees no more pieces; released, the rest comes whole.
    void holdKeepsTheServerWaiting() {
        const QByteArray body = counting(48 * 1024 * 1024);
        HttpServer server;
        QVERIFY(server.listen());
        QPointer<HttpExchange> held;
        server.setFallback([&](HttpExchange *ex) {
            held = ex;
            ex->respond(200, body);
        });
        HttpClient client(options());
        // Finishing this promise is what ends the hold. The test keeps it, so the client stays
        // held for as long as the checks need.
        QPromise<void> release;
        release.start();
        QByteArray got;
        qsizetype atHold = 0;
        Outcome<HttpResponse> r(client.streamHolding(
            reqSpec(urlOf(server, "/big")), {}, [&](const QByteArray &piece) {
                got += piece;
                HttpClient::PieceAnswer answer;
                // Holds once only, at the first piece that brings the total to 1 MiB or more.
                // Afterwards atHold is set, and the later answers carry no hold.
                if (atHold == 0 && got.size() >= 1024 * 1024) {
                    atHold = got.size();
                    answer.holdUntil = until(release.future());
                }
                return answer;
            }));
        QVERIFY(test::waitFor([&] { return atHold > 0; }));
        // Real time passes in which the server could deliver much more. The unchanged size below
        // shows that the client hands on nothing while held.
        test::settle(300);
        QCOMPARE(got.size(), atHold);
        QVERIFY(!r.done());
        QVERIFY(held);
        // Socket buffers on both sides hold a few MiB at most; the rest waits at the server.
        QVERIFY2(held->bufferedBytes() > 24 * 1024 * 1024, qPrintable(QString::number(held->bufferedBytes())));
        // The rest must follow without gaps, so the whole body is compared at the end, not merely
        // its length.
        release.finish();
        QVERIFY(r.wait(vexo::test::kHangMs));
        QVERIFY2(r.ok(), qPrintable(r.errorText()));
        QVERIFY(got == body);
    }

    // The gap time-out stands still while the caller holds, and runs again after.
    void holdStopsTheGapTimer() {
        ManualClockScope scope;
        HttpServer server;
        QVERIFY(server.listen());
        QPointer<HttpExchange> held;
        server.setFallback([&](HttpExchange *ex) {
            held = ex;
            ex->beginStream(200, {}, 100);
            ex->write("first");
        });
        HttpClient client(options());
        auto s = reqSpec(urlOf(server, "/slow"));
        s.gapTimeoutMs = 30000;
        QPromise<void> release;
        release.start();
        int pieces = 0;
        Outcome<HttpResponse> r(client.streamHolding(s, {}, [&](const QByteArray &) {
            HttpClient::PieceAnswer answer;
            if (++pieces == 1)
                answer.holdUntil = until(release.future());
            return answer;
        }));
        QVERIFY(test::waitFor([&] { return pieces == 1; }));
        // Three times the gap limit passes during the hold. The silence is the caller's doing and
        // must not be charged to the server.
        scope.clock.advance(90000);
        test::settle(50);
        QVERIFY(!r.done());
        release.finish();
        // The end of the hold is handled in the event loop, and the gap timer starts from there.
        // Moving the clock first would advance it before the timer runs again.
        test::settle(50);
        // The gap counts afresh from the release: 29 999 ms pass without effect and the next one
        // ends the request, whatever time went by before.
        scope.clock.advance(29999);
        test::settle(20);
        QVERIFY(!r.done());
        scope.clock.advance(1);
        QVERIFY(r.wait());
        QCOMPARE(r.errorAs<HttpException>().value().kind(), Kind::timeout);
    }

    // A hold that never ends is no trap: a close, the deadline or the hold's own failure ends
    // the exchange at once and drops the connection.
    void heldExchangeEnds_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<HttpException::Kind>("kind");
        QTest::newRow("close") << "close" << Kind::closed;
        QTest::newRow("deadline") << "deadline" << Kind::timeout;
        QTest::newRow("hold fails") << "fails" << Kind::interrupted;
    }
    void heldExchangeEnds() {
        QFETCH(QString, how);
        QFETCH(HttpException::Kind, kind);
        ManualClockScope scope;
        HttpServer server;
        QVERIFY(server.listen());
        QPointer<HttpExchange> held;
        server.setFallback([&](HttpExchange *ex) {
            held = ex;
            ex->beginStream(200, {});
            // Four MiB are more than the first piece takes, so data is still waiting when the
            // exchange is ended.
            ex->write(QByteArray(4 * 1024 * 1024, 'h'));
        });
        HttpClient client(options());
        auto s = reqSpec(urlOf(server, "/held"));
        // Set for each row, but the clock moves only in the deadline row, so it cannot end the
        // others.
        s.deadlineMs = 60000;
        QPromise<void> release;
        release.start();
        bool holding = false;
        Outcome<HttpResponse> r(client.streamHolding(s, {}, [&](const QByteArray &) {
            HttpClient::PieceAnswer answer;
            // Only the first piece gets a hold, and the coroutine is created just there.
            if (!holding)
                answer.holdUntil = how == "fails" ? failsAfter(release.future()) : until(release.future());
            holding = true;
            return answer;
        }));
        QVERIFY(test::waitFor([&] { return holding; }));
        test::settle(50);
        QVERIFY(!r.done());
        if (how == "close")
            client.close();
        else if (how == "deadline")
            scope.clock.advance(60000);
        else
            release.finish();
        QVERIFY(r.wait());
        // The exception thrown by the hold reaches the caller with its own message, so this row
        // checks the text and leaves the kind aside.
        if (how == "fails") {
            QVERIFY2(r.errorText().contains("the sink broke"), qPrintable(r.errorText()));
        } else {
            QCOMPARE(r.errorAs<HttpException>().value().kind(), kind);
        }
        QCOMPARE(client.inFlight(), 0);
        QVERIFY(test::waitFor([&] { return held.isNull() || held->peerGone(); }));
        // A hold that ends after the exchange touches nothing of it.
        release.finish();
        // In the close and deadline rows the hold resumes only now, after its exchange has ended.
        // Running the loop gives it the chance to touch something that is gone, which would show
        // here.
        test::settle(50);
    }

    void streamedBodyGoesOutWholeInPieces() {
        BodySink sink;
        QVERIFY(sink.listen());
        // 24 MiB and five bytes is 25165829, the length expected in the head. The odd end makes
        // the last piece shorter than the others.
        CountingSource source{counting(24 * 1024 * 1024 + 5)};
        HttpRequestSpec put = putSpec(sink.url(), source.make(source.bytes.size()));
        HttpClient client(options());
        Outcome<HttpResponse> r(client.send(std::move(put)));
        QVERIFY(r.wait());
        QVERIFY2(r.ok(), qPrintable(r.errorText()));
        QCOMPARE(r.value().status, 201);
        QVERIFY(sink.head.startsWith("PUT /up/file.bin HTTP/1.1\r\n"));
        QVERIFY(sink.head.contains("\r\nContent-Length: 25165829"));
        QCOMPARE(sink.body.size(), source.bytes.size());
        QVERIFY(sink.body == source.bytes);
        // Read a piece at a time, never the whole file at once.
        QVERIFY(source.reads >= 24);
        QVERIFY(source.largestAsk <= 1024 * 1024);
        QVERIFY(!source.sent.empty());
        // The progress is a running total, so it must never fall, and its last value is the size
        // of the whole body.
        QVERIFY(std::is_sorted(source.sent.begin(), source.sent.end()));
        QCOMPARE(source.sent.back(), qint64(source.bytes.size()));
    }

    void anEmptyStreamedBodyWaitsForTheHeadOnly() {
        // Nothing to send: the gap time-out of the body has no part in it, the head time-out has.
        BodySink sink;
        QVERIFY(sink.listen());
        // The answer comes after 400 ms, later than the gap limit of 100 and well before the head
        // limit of 5000. If the gap timer ran for an empty body, the request would fail.
        sink.answerAfterMs = 400;
        CountingSource source;
        HttpRequestSpec put = putSpec(sink.url(), source.make(0));
        put.gapTimeoutMs = 100;
        put.headTimeoutMs = 5000;
        HttpClient client(options());
        Outcome<HttpResponse> r(client.send(std::move(put)));
        QVERIFY(r.wait());
        QVERIFY2(r.ok(), qPrintable(r.errorText()));
        QCOMPARE(r.value().status, 201);
        QVERIFY(sink.head.contains("\r\nContent-Length: 0"));
        // A length of zero is enough to know that there is nothing to send, so the source is not
        // asked even once.
        QCOMPARE(source.reads, 0);
    }

    void streamedBodyWaitsForTheServerToTakeIt() {
        // A server that stops reading holds the source back; past the gap time-out it fails.
        BodySink sink;
        QVERIFY(sink.listen());
        // The sink does not even read the head. Its small buffer and those of the system fill up,
        // and then the client can write no more.
        sink.reading = false;
        CountingSource source{counting(256 * 1024 * 1024)};
        HttpRequestSpec put = putSpec(sink.url(), source.make(source.bytes.size()));
        put.gapTimeoutMs = 1500;
        HttpClient client(options());
        Outcome<HttpResponse> r(client.send(std::move(put)));
        // A third of the gap limit: long enough for the buffers to fill, short enough for the
        // request to be still open.
        test::settle(500);
        QVERIFY(!r.done());
        // What the kernel buffers on loopback, plus our own small backlog: nowhere near the file.
        QVERIFY2(source.at < 48 * 1024 * 1024, QByteArray::number(source.at));
        QVERIFY(r.wait());
        // If no HttpException came, the comparison falls back to another kind and fails cleanly
        // instead of reading an empty optional.
        QCOMPARE(r.errorAs<HttpException>() ? r.errorAs<HttpException>()->kind() : Kind::closed, Kind::timeout);
    }

    void streamedBodyGoesOnWhenTheServerReadsAgain() {
        BodySink sink;
        QVERIFY(sink.listen());
        sink.reading = false;
        CountingSource source{counting(64 * 1024 * 1024)};
        HttpRequestSpec put = putSpec(sink.url(), source.make(source.bytes.size()));
        HttpClient client(options());
        Outcome<HttpResponse> r(client.send(std::move(put)));
        test::settle(300);
        // A copy, because the source's own position moves on as soon as the sink reads again.
        const qint64 heldAt = source.at;
        QVERIFY(heldAt < source.bytes.size());
        // The client must notice by itself that the socket takes data again and go back to the
        // source. The final comparison shows that the pause lost and repeated nothing.
        sink.resume();
        QVERIFY(r.wait());
        QVERIFY2(r.ok(), qPrintable(r.errorText()));
        QVERIFY(sink.body == source.bytes);
    }

    void anAnswerBeforeTheWholeBodyEndsTheExchange() {
        BodySink sink;
        QVERIFY(sink.listen());
        sink.answerEarly = true;
        // A server that is full says so without taking the body. Status and text must reach the
        // caller, although the upload was never completed.
        sink.answer = "HTTP/1.1 507 Insufficient Storage\r\nContent-Length: 4\r\n\r\nfull";
        CountingSource source{counting(128 * 1024 * 1024)};
        HttpRequestSpec put = putSpec(sink.url(), source.make(source.bytes.size()));
        HttpClient client(options());
        Outcome<HttpResponse> r(client.send(std::move(put)));
        QVERIFY(r.wait());
        QVERIFY2(r.ok(), qPrintable(r.errorText()));
        QCOMPARE(r.value().status, 507);
        QCOMPARE(r.value().body, QByteArray("full"));
        // Once the answer is there the source is no longer read, which saves sending the rest of a
        // large file that the server has turned down.
        QVERIFY(source.at < source.bytes.size());
    }

    void aFailingSourceFailsTheExchange_data() {
        QTest::addColumn<bool>("throws");
        QTest::newRow("ends before its length") << false;
        QTest::newRow("read fails") << true;
    }
    void aFailingSourceFailsTheExchange() {
        QFETCH(bool, throws);
        BodySink sink;
        QVERIFY(sink.listen());
        auto src = std::make_shared<HttpBodySource>();
        src->length = 10 * 1024 * 1024;
        // The counter is shared and captured by value, so the source can go on using it for as
        // long as the client keeps the source.
        auto given = std::make_shared<qint64>(0);
        src->read = [given, throws](qint64 max) {
            // Both rows deliver 3 MiB of the promised 10 first, so the failure comes in the middle
            // of the body, with the head already on its way.
            if (*given >= 3 * 1024 * 1024) {
                if (throws)
                    throw std::runtime_error("disk went away");
                // An empty piece before the promised length means that the source has ended early.
                // The exchange cannot be completed then and is reported as interrupted.
                return QByteArray();
            }
            *given += max;
            return QByteArray(max, 'x');
        };
        HttpRequestSpec put = putSpec(sink.url(), src);
        HttpClient client(options());
        Outcome<HttpResponse> r(client.send(std::move(put)));
        QVERIFY(r.wait());
        QVERIFY(!r.ok());
        if (throws) {
            // An exception from the source is passed on with its message, so the caller sees the
            // real cause and not just a broken exchange.
            QVERIFY2(r.errorText().contains("disk went away"), qPrintable(r.errorText()));
        } else {
            QVERIFY(r.errorAs<HttpException>());
            QCOMPARE(r.errorAs<HttpException>()->kind(), Kind::interrupted);
        }
        QVERIFY(sink.body.size() < src->length);
    }

    void keptAliveConnectionsAreReused() {
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([](HttpExchange *ex) { ex->respond(200, "x"); });
        HttpClient client(options());
        for (int i = 0; i < 3; ++i) {
            // Each request is finished before the next begins, so the connection is idle and can
            // be taken again. Requests running side by side could need one each.
            Outcome<HttpResponse> r(client.send(reqSpec(urlOf(server, "/k"))));
            QVERIFY(r.wait() && r.ok());
        }
        QCOMPARE(server.requestCount(), 3);
        QCOMPARE(server.connectionCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
