/*
 * Talks to an HTTP server through a bare TCP socket and checks the bytes it sends: routing,
 * keep-alive, ranges, framing, refusals, pacing, back-pressure and closing. A test connects after
 * listen() has given the server a port, sends request text and polls until the answer or the close
 * is there. The client collects what it reads in one buffer that is never trimmed, and a small
 * parser cuts it into complete responses, so counts run from the start of the connection. Several
 * handlers write to the test's local variables, which is how a test sees the server's side.
 */
#include "core/http_server.h"
#include "support/test_support.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// A raw client: what the server puts on the wire, byte for byte.
struct RawClient {
    QTcpSocket socket;
    QByteArray received;

    bool connectTo(const HttpServer &server) {
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        return socket.waitForConnected(2000);
    }
    void send(const QByteArray &bytes) {
        socket.write(bytes);
        socket.flush();
    }
    // Reads until `cond` holds on what arrived, or the time is up.
    bool readUntil(const std::function<bool(const QByteArray &)> &cond, int ms = 3000) {
        // Each poll adds the new bytes and then tests the whole of received, so a condition may
        // hold at once on data from earlier reads.
        return test::waitFor(
            [&] {
                received += socket.readAll();
                return cond(received);
            },
            ms);
    }
    // Parses everything again at each poll; a response still incomplete isn't counted, so the wait
    // goes on until count whole ones are in.
    bool readResponses(int count) {
        return readUntil([&](const QByteArray &r) { return splitResponses(r).size() >= count; });
    }
    bool closedByPeer() {
        return test::waitFor([&] {
            // Draining before the state check keeps the last bytes sent ahead of the close, which
            // callers compare afterwards.
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
    }

    struct Response {
        // Stays 0 when the status line has no number, or when value(0) finds no response, so it
        // matches no expected code.
        int status = 0;
        QByteArray head;
        QByteArray body;
        QByteArray header(const QByteArray &name) const {
            // Lines end in CRLF, so splitting at the line feed leaves a carriage return that
            // trimmed() removes. The first match wins, names ignore case, and a missing header
            // looks the same as an empty one.
            for (const QByteArray &line : head.split('\n')) {
                const int c = line.indexOf(':');
                if (c > 0 && line.left(c).trimmed().toLower() == name.toLower())
                    return line.mid(c + 1).trimmed();
            }
            return {};
        }
    };
    // Splits complete fixed-length or chunked responses (bodies of HEAD answers must be told apart by the caller).
    static QList<Response> splitResponses(QByteArray data, bool head = false) {
        // Each pass takes one response off the front of data. Whenever the head or the body is
        // incomplete it returns those found so far, so callers can poll with a growing buffer.
        QList<Response> out;
        for (;;) {
            const int end = data.indexOf("\r\n\r\n");
            if (end < 0)
                return out;
            Response r;
            r.head = data.left(end);
            // In "HTTP/1.1 200 OK" the code starts at index 9, after the eight characters of the
            // version and a blank.
            r.status = r.head.mid(9, 3).toInt();
            QByteArray rest = data.mid(end + 4);
            if (head || r.status == 204 || r.status == 304) {
                data = rest;
            } else if (r.header("Transfer-Encoding") == "chunked") {
                // For 3, CRLF, abc, CRLF, 0, CRLF, CRLF: the first size line ends at 1, so three
                // bytes are taken from 3 and pos moves to 8; the last size line ends at 9, and pos
                // becomes 13, past the closing blank line.
                qsizetype pos = 0;
                bool complete = false;
                for (;;) {
                    const qsizetype nl = rest.indexOf("\r\n", pos);
                    if (nl < 0)
                        break;
                    bool ok = false;
                    const qint64 n = rest.mid(pos, nl - pos).toLongLong(&ok, 16);
                    // The chunk counts only once its data and both line ends are in. A size that
                    // isn't plain hex, such as one with an extension, is treated as incomplete.
                    if (!ok || rest.size() < nl + 2 + n + 2)
                        break;
                    if (n == 0) {
                        pos = nl + 4;
                        complete = true;
                        break;
                    }
                    r.body += rest.mid(nl + 2, n);
                    pos = nl + 2 + n + 2;
                }
                if (!complete)
                    return out;
                data = rest.mid(pos);
            } else {
                // Without a Content-Length this is 0, so a body that ends with the connection
                // would come out empty; the test of such a body looks at received instead.
                const qint64 len = r.header("Content-Length").toLongLong();
                if (rest.size() < len)
                    return out;
                r.body = rest.left(len);
                data = rest.mid(len);
            }
            out << r;
        }
    }
};

// extra has to be whole header lines, each with its own CRLF, because the blank line that ends the
// head follows it directly.
QByteArray get(const QByteArray &target, const QByteArray &extra = {}) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

}  // namespace

class TestHttpServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void routesKeepAliveAndPipelining() {
        HttpServer server;
        QVERIFY(server.listen());
        server.route("/a", [](HttpExchange *ex) { ex->respond(200, "alpha", "text/plain"); });
        // /a/b/c matches both routes by prefix; the longer one has to win, which the 201 shows.
        server.route("/a/b", [](HttpExchange *ex) {
            ex->respond(201, ex->request().queryValue("x").toUtf8(), "text/plain");
        });
        RawClient c;
        QVERIFY(c.connectTo(server));
        // Three requests in one write: answered in order on the same connection.
        c.send(get("/a") + get("/a/b/c?x=1%2B2+3%26") + get("/nothing"));
        QVERIFY(c.readResponses(3));
        const auto rs = RawClient::splitResponses(c.received);
        QCOMPARE(rs[0].status, 200);
        QCOMPARE(rs[0].body, QByteArray("alpha"));
        QCOMPARE(rs[1].status, 201);
        QCOMPARE(rs[1].body, QByteArray("1+2 3&"));  // "+" decodes to a blank, as form servers do
        QCOMPARE(rs[2].status, 404);
        QCOMPARE(rs[0].header("Connection"), QByteArray("keep-alive"));
        QCOMPARE(c.socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(server.requestCount(), 3);
    }

    void connectionCloseIsHonoured_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("keptOpen");
        // HTTP/1.1 keeps the connection unless told to close, HTTP/1.0 closes it unless told to
        // keep it; the four rows cover both defaults and both overrides.
        QTest::newRow("1.1 default") << get("/") << true;
        QTest::newRow("1.1 close") << get("/", "Connection: close\r\n") << false;
        QTest::newRow("1.0 default") << QByteArray("GET / HTTP/1.0\r\n\r\n") << false;
        QTest::newRow("1.0 keep-alive") << QByteArray("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << true;
    }
    void connectionCloseIsHonoured() {
        QFETCH(QByteArray, request);
        QFETCH(bool, keptOpen);
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([](HttpExchange *ex) { ex->respond(200, "x"); });
        RawClient c;
        QVERIFY(c.connectTo(server));
        c.send(request);
        QVERIFY(c.readResponses(1));
        if (keptOpen) {
            // Gives an unwanted close time to arrive; without it the state might still read
            // connected.
            test::settle(50);
            QCOMPARE(c.socket.state(), QAbstractSocket::ConnectedState);
        } else {
            QVERIFY(c.closedByPeer());
        }
    }

    void ranges_data() {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::newRow("none") << QByteArray() << 200 << QByteArray("0123456789") << QByteArray();
        // Offsets run from 0 to 9: bytes=7- takes 7 to 9, bytes=-2 the last two, and an end of 100
        // is cut to 9. A start of 10 is already past the last byte and gives 416.
        QTest::newRow("first four") << QByteArray("bytes=0-3") << 206 << QByteArray("0123") << QByteArray("bytes 0-3/10");
        QTest::newRow("open end") << QByteArray("bytes=7-") << 206 << QByteArray("789") << QByteArray("bytes 7-9/10");
        QTest::newRow("suffix") << QByteArray("bytes=-2") << 206 << QByteArray("89") << QByteArray("bytes 8-9/10");
        QTest::newRow("end past size") << QByteArray("bytes=8-100") << 206 << QByteArray("89") << QByteArray("bytes 8-9/10");
        QTest::newRow("start past size") << QByteArray("bytes=10-") << 416 << QByteArray() << QByteArray("bytes */10");
        // A reversed range is invalid and several ranges are not split up: both are answered as if
        // no range had been asked for.
        QTest::newRow("reversed") << QByteArray("bytes=5-2") << 200 << QByteArray("0123456789") << QByteArray();
        QTest::newRow("several") << QByteArray("bytes=0-1,4-5") << 200 << QByteArray("0123456789") << QByteArray();
    }
    void ranges() {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentRange);
        QTemporaryDir dir;
        QFile f(dir.filePath("media.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("0123456789");
        f.close();
        HttpServer server;
        QVERIFY(server.listen());
        server.route("/bytes", [](HttpExchange *ex) { ex->respondBytes("0123456789", "application/octet-stream"); });
        server.route("/file", [&](HttpExchange *ex) { ex->respondFile(f.fileName(), "video/mp2t"); });
        const QByteArray extra = range.isEmpty() ? QByteArray() : "Range: " + range + "\r\n";
        RawClient c;
        QVERIFY(c.connectTo(server));
        // Both ways of answering run on one connection, so the pair also shows that a 206 or 416
        // leaves it usable.
        c.send(get("/bytes", extra) + get("/file", extra));
        QVERIFY(c.readResponses(2));
        for (const auto &r : RawClient::splitResponses(c.received)) {
            QCOMPARE(r.status, status);
            QCOMPARE(r.body, body);
            QCOMPARE(r.header("Content-Range"), contentRange);
            QCOMPARE(r.header("Accept-Ranges"), QByteArray("bytes"));
        }
    }

    void headAnswersHeadOnly() {
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([](HttpExchange *ex) { ex->respondBytes("0123456789", "text/plain"); });
        RawClient c;
        QVERIFY(c.connectTo(server));
        c.send("HEAD /x HTTP/1.1\r\n\r\n" + get("/y"));
        QVERIFY(c.readUntil([](const QByteArray &r) { return r.count("HTTP/1.1 200") == 2 && r.endsWith("0123456789"); }));
        // The search starts at 1 to step over the status line at index 0 and find that of the GET.
        const int second = c.received.indexOf("HTTP/1.1 200", 1);
        // The HEAD answer announces ten bytes that never come, so the parser has to be told not to
        // wait for them.
        const auto head = RawClient::splitResponses(c.received.left(second), true);
        QCOMPARE(head.size(), 1);
        QCOMPARE(head[0].header("Content-Length"), QByteArray("10"));
        QCOMPARE(RawClient::splitResponses(c.received.mid(second)).value(0).body, QByteArray("0123456789"));
    }

    void streamedBodiesAreFramed_data() {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("chunked");
        QTest::newRow("1.1 chunked") << QByteArray("HTTP/1.1") << true;
        QTest::newRow("1.0 close-delimited") << QByteArray("HTTP/1.0") << false;
    }
    void streamedBodiesAreFramed() {
        QFETCH(QByteArray, version);
        QFETCH(bool, chunked);
        HttpServer server;
        QVERIFY(server.listen());
        // QPointer turns null if the exchange is destroyed, so the check below catches a stream
        // that ended too early.
        QPointer<HttpExchange> held;
        server.setFallback([&](HttpExchange *ex) {
            held = ex;
            ex->beginStream(200, {{"Content-Type", "video/mp2t"}});
            ex->write("abc");
        });
        RawClient c;
        QVERIFY(c.connectTo(server));
        c.send("GET /live " + version + "\r\n\r\n");
        QVERIFY(c.readUntil([](const QByteArray &r) { return r.contains("abc"); }));
        QVERIFY(held);
        held->write("defg");
        held->finish();
        if (chunked) {
            QVERIFY(c.readResponses(1));
            QCOMPARE(RawClient::splitResponses(c.received)[0].body, QByteArray("abcdefg"));
            QVERIFY(c.received.endsWith("0\r\n\r\n"));
        } else {
            // An HTTP/1.0 client knows no chunks and gets no length, so the close is what ends the
            // body.
            QVERIFY(c.closedByPeer());
            QVERIFY(c.received.endsWith("\r\n\r\nabcdefg"));
            QVERIFY(!c.received.contains("Content-Length"));
        }
    }

    // A body that ends before the length its head announced closes the connection once what
    // was written is out: the peer sees the end at once instead of waiting for the rest. A body
    // of its full length keeps the connection for the next request.
    void shortBodiesCloseTheConnection_data() {
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<bool>("closes");
        QTest::newRow("1000 of 10 MB") << qint64(10000000) << QByteArray(1000, 'a') << true;
        QTest::newRow("nothing of 206") << qint64(500) << QByteArray() << true;
        QTest::newRow("all of it") << qint64(1000) << QByteArray(1000, 'a') << false;
    }
    void shortBodiesCloseTheConnection() {
        QFETCH(qint64, announced);
        QFETCH(QByteArray, written);
        QFETCH(bool, closes);
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([&](HttpExchange *ex) {
            ex->beginStream(200, {{"Content-Type", "video/mp4"}}, announced);
            ex->write(written);
            ex->finish();
        });
        RawClient c;
        QVERIFY(c.connectTo(server));
        c.send(get("/movie.mp4"));
        if (closes) {
            QVERIFY(c.closedByPeer());
            QVERIFY(c.received.endsWith("\r\n\r\n" + written));
            QVERIFY(c.received.contains("Content-Length: " + QByteArray::number(announced)));
        } else {
            QVERIFY(c.readResponses(1));
            QCOMPARE(RawClient::splitResponses(c.received)[0].body, written);
            test::settle(50);
            QCOMPARE(c.socket.state(), QAbstractSocket::ConnectedState);
        }
    }

    void oversizedOrBrokenHeadsAreRefused_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("huge header") << get("/", "X-Big: " + QByteArray(20000, 'a') + "\r\n") << 431;
        // The blank line never comes, so the server has to refuse by size while the head is still
        // being read.
        QTest::newRow("endless head") << QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(40000, 'b') << 431;
        // These are only 150 * 6 = 900 bytes of extra headers, so it's their number that is over
        // the limit.
        QTest::newRow("too many headers") << get("/", QByteArray("X: y\r\n").repeated(150)) << 431;
        QTest::newRow("garbage") << QByteArray("HELLO\r\n\r\n") << 400;
        QTest::newRow("http/2") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 505;
        // Not one body byte is sent; the announced length alone has to bring the refusal.
        QTest::newRow("body too big") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n") << 413;
        QTest::newRow("chunked request") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << 501;
    }
    void oversizedOrBrokenHeadsAreRefused() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        HttpServer server;
        QVERIFY(server.listen());
        bool handled = false;
        server.setFallback([&](HttpExchange *ex) {
            handled = true;
            ex->respond(200);
        });
        RawClient c;
        QVERIFY(c.connectTo(server));
        c.send(request);
        QVERIFY(c.closedByPeer());
        QCOMPARE(RawClient::splitResponses(c.received).value(0).status, status);
        QVERIFY(!handled);
    }

    void requestBodyArrivesWhole() {
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([](HttpExchange *ex) { ex->respond(200, ex->request().body); });
        RawClient c;
        QVERIFY(c.connectTo(server));
        c.send("POST / HTTP/1.1\r\nContent-Length: 6\r\n\r\nabc");
        // Lets the server see a half-received body, so a handler run too early would answer with
        // abc only.
        test::settle(30);
        c.send("def");
        QVERIFY(c.readResponses(1));
        QCOMPARE(RawClient::splitResponses(c.received)[0].body, QByteArray("abcdef"));
    }

    void stalledBodyHoldsTheConnection() {
        HttpServer server;
        QVERIFY(server.listen());
        QPointer<HttpExchange> held;
        bool peerClosed = false;
        server.setFallback([&](HttpExchange *ex) {
            held = ex;
            connect(ex, &HttpExchange::peerClosed, [&] { peerClosed = true; });
            // The four are body bytes: the head arrives whole, followed by 0123.
            ex->stallAfter(4);
            ex->respond(200, "0123456789", "text/plain");
        });
        RawClient c;
        QVERIFY(c.connectTo(server));
        c.send(get("/"));
        QVERIFY(c.readUntil([](const QByteArray &r) { return r.endsWith("\r\n\r\n0123"); }));
        test::settle(100);
        QVERIFY(c.received.endsWith("\r\n\r\n0123"));
        QCOMPARE(c.socket.state(), QAbstractSocket::ConnectedState);
        // The exchange stays alive and unfinished while it stalls; it goes away only after the
        // client has left.
        QVERIFY(held && !held->isFinished());
        c.socket.disconnectFromHost();
        QVERIFY(test::waitFor([&] { return peerClosed; }));
        QVERIFY(test::waitFor([&] { return held.isNull(); }));
    }

    void pacedBodyArrivesInPieces() {
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([&](HttpExchange *ex) {
            ex->setPace(3, 30);
            ex->respond(200, "abcdefghi", "text/plain");
        });
        RawClient c;
        QVERIFY(c.connectTo(server));
        c.send(get("/"));
        QVERIFY(c.readUntil([](const QByteArray &r) { return r.endsWith("\r\n\r\nabc"); }));
        QVERIFY(!c.received.contains("def"));  // the next piece waits for the pace interval
        QVERIFY(c.readResponses(1));
        QCOMPARE(RawClient::splitResponses(c.received)[0].body, QByteArray("abcdefghi"));
    }

    void writersAreHeldBackBySlowReaders() {
        HttpServer server;
        QVERIFY(server.listen());
        const QByteArray piece(64 * 1024, 'z');
        const int pieces = 256;  // 16 MiB, far more than the socket buffers
        int written = 0;
        qint64 highest = 0;
        std::function<void(HttpExchange *)> fill = [&](HttpExchange *ex) {
            // The mark is checked before each write, so the buffer can pass it by less than one
            // piece: that's the bound tested below. The drained signal calls this again to go on
            // where written stands.
            while (written < pieces && ex->bufferedBytes() < HttpExchange::kDrainMark) {
                ex->write(piece);
                ++written;
                highest = std::max(highest, ex->bufferedBytes());
            }
            if (written == pieces)
                ex->finish();
        };
        server.setFallback([&](HttpExchange *ex) {
            // Connected before the first fill, so that no drained signal is missed. ex is captured
            // by value because the parameter is gone when the signal comes.
            connect(ex, &HttpExchange::drained, ex, [&, ex] { fill(ex); });
            ex->beginStream(200, {}, qint64(pieces) * piece.size());
            fill(ex);
        });
        RawClient c;
        // Without this limit the socket would take in everything as the event loop runs, and the
        // server would never meet a slow reader.
        c.socket.setReadBufferSize(64 * 1024);
        QVERIFY(c.connectTo(server));
        c.send(get("/"));
        test::settle(200);  // the client reads nothing meanwhile
        QVERIFY(written < pieces);
        QVERIFY(highest < HttpExchange::kDrainMark + piece.size());
        qint64 total = 0;
        QVERIFY(test::waitFor(
            [&] {
                const QByteArray got = c.socket.readAll();
                total += got.size();
                // The total includes the response head, so it can reach this mark a few bytes
                // before the body's end; by then the last piece must have been written.
                return total >= qint64(pieces) * piece.size();
            },
            vexo::test::kHangMs));
        QCOMPARE(written, pieces);
    }

    void idleConnectionsAreClosed() {
        HttpServer server;
        HttpServer::Limits limits;
        // No request is ever sent, so the limit has to cover a new connection too.
        limits.keepAliveIdleMs = 50;
        server.setLimits(limits);
        QVERIFY(server.listen());
        RawClient c;
        QVERIFY(c.connectTo(server));
        QVERIFY(c.closedByPeer());
        QVERIFY(test::waitFor([&] { return server.connectionCount() == 0; }));
    }

    void closeDropsEveryConnection() {
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([](HttpExchange *) {});  // never answers
        RawClient a, b;
        QVERIFY(a.connectTo(server));
        QVERIFY(b.connectTo(server));
        a.send(get("/"));
        // Both connections must be accepted and the request taken in first, or close() would be
        // tested on less than one waiting and one idle connection.
        QVERIFY(test::waitFor([&] { return server.requestCount() == 1 && server.connectionCount() == 2; }));
        server.close();
        QVERIFY(a.closedByPeer());
        QVERIFY(b.closedByPeer());
        QVERIFY(!server.isListening());
    }
};

QTEST_GUILESS_MAIN(TestHttpServer)
#include "tst_http_server.moc"
