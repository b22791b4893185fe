// The relays' upstream reading against a server of ours that answers with scripted bytes: the
// body framings and what ends them early, interim answers, redirects handed back or refused, and
// the bound on what waits unread while the consumer does not read (the upstream then stalls).
#include "features/media/upstream_body.h"
#include "fixtures/tls_front.h"
#include "support/test_support.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>

using namespace vexo;

namespace {

// Answers every connection with `script` once its request head is in; closes after it when
// `close` is set. With `endless`, a chunked body of 64 KiB pieces follows for as long as the
// kernel takes them, counted in `sent`.
struct ScriptServer {
    QTcpServer server;
    QByteArray script;
    bool close = true;
    bool endless = false;
    qint64 sent = 0;
    QList<QByteArray> requests;
    QList<QPointer<QTcpSocket>> sockets;

    ScriptServer() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                sockets << s;
                auto head = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, head] {
                    *head += s->readAll();
                    if (!head->contains("\r\n\r\n") || head->isEmpty())
                        return;
                    requests << *head;
                    head->clear();
                    s->write(script);
                    if (endless) {
                        auto push = [this, s] {
                            static const QByteArray piece = "10000\r\n" + QByteArray(0x10000, 'x') + "\r\n";
                            while (s->bytesToWrite() < 2 * piece.size()) {
                                s->write(piece);
                                sent += 0x10000;
                            }
                        };
                        QObject::connect(s, &QTcpSocket::bytesWritten, s, push);
                        push();
                    } else if (close) {
                        s->disconnectFromHost();
                    }
                });
            }
        });
    }
    QUrl url(const QString &path = "/x") const {
        return QUrl("http://127.0.0.1:" + QString::number(server.serverPort()) + path);
    }
};

struct Seen {
    int answered = 0;
    int finished = 0;
    QByteArray body;
};

// Reads the body as it comes, counting the signals.
void follow(UpstreamBody *b, Seen *seen) {
    QObject::connect(b, &UpstreamBody::answered, b, [seen] { ++seen->answered; });
    QObject::connect(b, &UpstreamBody::readyRead, b, [b, seen] {
        while (b->bytesAvailable() > 0)
            seen->body += b->read();
    });
    QObject::connect(b, &UpstreamBody::finished, b, [b, seen] {
        ++seen->finished;
        while (b->bytesAvailable() > 0)
            seen->body += b->read();
    });
}

}  // namespace

class TestUpstreamBody : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void framings_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("close");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");  // 0: no head
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<qint64>("length");  // -1: none
        QTest::newRow("a length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false
                                  << QByteArray("GET") << 200 << QByteArray("hello") << false << 5LL;
        QTest::newRow("chunked, with an extension and a trailer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n6\r\n world\r\n0\r\n"
                          "X-T: 1\r\n\r\n")
            << false << QByteArray("GET") << 200 << QByteArray("hello world") << false << -1LL;
        QTest::newRow("until the close") << QByteArray("HTTP/1.1 200 OK\r\n\r\nabc") << true << QByteArray("GET") << 200
                                         << QByteArray("abc") << false << -1LL;
        QTest::newRow("an interim answer first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << false
            << QByteArray("GET") << 200 << QByteArray("ok") << false << 2LL;
        QTest::newRow("204 ends at its head") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << QByteArray("GET")
                                              << 204 << QByteArray() << false << -1LL;
        QTest::newRow("HEAD ends at its head, with the length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n") << false << QByteArray("HEAD") << 200
            << QByteArray() << false << 100LL;
        QTest::newRow("a 404 with its body") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone")
                                             << false << QByteArray("GET") << 404 << QByteArray("gone") << false << 4LL;
        QTest::newRow("a length cut short: what came stays readable")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc") << true << QByteArray("GET") << 200
            << QByteArray("abc") << true << 10LL;
        QTest::newRow("chunks cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel") << true << QByteArray("GET")
            << 200 << QByteArray("hel") << true << -1LL;
        QTest::newRow("a broken chunk size")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n") << false
            << QByteArray("GET") << 200 << QByteArray() << true << -1LL;
        QTest::newRow("two lengths that differ")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd") << false
            << QByteArray("GET") << 0 << QByteArray() << true << -1LL;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-x\r\n\r\n") << false << QByteArray("GET") << 0 << QByteArray()
                                  << true << -1LL;
        QTest::newRow("closed before a head") << QByteArray("HTTP/1.1 200 OK\r\n") << true << QByteArray("GET") << 0
                                              << QByteArray() << true << -1LL;
    }
    void framings() {
        QFETCH(QByteArray, script);
        QFETCH(bool, close);
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, failed);
        QFETCH(qint64, length);
        ScriptServer server;
        server.script = script;
        server.close = close;
        UpstreamBody::Options options;
        options.method = method;
        UpstreamBody b(server.url(), options);
        Seen seen;
        follow(&b, &seen);
        QVERIFY(test::waitFor([&] { return seen.finished > 0; }));
        test::settle(50);  // nothing further comes
        QCOMPARE(seen.finished, 1);
        QCOMPARE(seen.answered, 1);
        QCOMPARE(b.hasHead(), status != 0);
        QCOMPARE(b.status(), status);
        QCOMPARE(seen.body, body);
        QCOMPARE(b.failed(), failed);
        QCOMPARE(b.length().value_or(-1), length);
        QVERIFY(server.requests.first().startsWith(method + " /x HTTP/1.1\r\n"));
    }

    // What goes out: the caller's headers, the host, and no encoding the caller did not ask for.
    void theRequest() {
        ScriptServer server;
        server.script = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        UpstreamBody::Options options;
        options.headers = {{"User-Agent", "mpv"}, {"Range", "bytes=5-"}};
        UpstreamBody b(server.url("/a%20b?c=d%26e"), options);
        QVERIFY(test::waitFor([&] { return b.isFinished(); }));
        const QByteArray req = server.requests.first();
        QVERIFY2(req.startsWith("GET /a%20b?c=d%26e HTTP/1.1\r\nHost: 127.0.0.1:" +
                                QByteArray::number(server.server.serverPort()) + "\r\n"),
                 req.constData());
        QVERIFY(req.contains("\r\nUser-Agent: mpv\r\n"));
        QVERIFY(req.contains("\r\nRange: bytes=5-\r\n"));
        QVERIFY(req.contains("\r\nAccept-Encoding: identity\r\n"));
    }

    // https: the certificate is checked (a CA this process does not trust fails), the body read.
    void overTls() {
        ScriptServer server;
        server.script = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsealed";
        test::TlsFront front(server.server.serverPort());
        QVERIFY(front.listen());
        {
            UpstreamBody untrusted(QUrl(front.baseUrl() + "/x"), {});
            QVERIFY(test::waitFor([&] { return untrusted.isFinished(); }));
            QVERIFY(untrusted.failed());
            QVERIFY(!untrusted.hasHead());
        }
        QVERIFY(test::TestCa::trustInProcess());
        UpstreamBody b(QUrl(front.baseUrl() + "/x"), {});
        Seen seen;
        follow(&b, &seen);
        QVERIFY(test::waitFor([&] { return seen.finished > 0; }));
        QVERIFY2(!b.failed(), qPrintable(b.error()));
        QCOMPARE(seen.body, QByteArray("sealed"));
    }

    void redirects_data() {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<int>("follow");
        QTest::addColumn<int>("status");  // 0: failed before a head
        QTest::newRow("not followed: handed back") << QByteArray("Location: /y\r\n") << 0 << 302;
        QTest::newRow("two locations") << QByteArray("Location: /y\r\nLocation: /z\r\n") << 1 << 0;
        QTest::newRow("a local file") << QByteArray("Location: file:///etc/passwd\r\n") << 1 << 0;
        QTest::newRow("data") << QByteArray("Location: data:,hello\r\n") << 1 << 0;
    }
    void redirects() {
        QFETCH(QByteArray, location);
        QFETCH(int, follow);
        QFETCH(int, status);
        ScriptServer server;
        server.script = "HTTP/1.1 302 Found\r\n" + location + "Content-Length: 0\r\n\r\n";
        UpstreamBody::Options options;
        options.followRedirects = follow;
        UpstreamBody b(server.url(), options);
        QVERIFY(test::waitFor([&] { return b.isFinished(); }));
        QCOMPARE(b.status(), status);
        QCOMPARE(b.failed(), status == 0);
        QCOMPARE(server.requests.size(), 1);
    }

    // The last bytes are taken off the socket inside a read: `finished` must not come from
    // within it, or a consumer that reads on from its handler takes later pieces before the
    // caller has passed on the one it is being given (the body then arrives out of order).
    void finishingInsideAReadKeepsTheOrder_data() {
        QTest::addColumn<qint64>("readSize");
        QTest::newRow("pieces smaller than the buffer") << 4096LL;
        QTest::newRow("whole pieces") << (1LL << 20);
    }
    void finishingInsideAReadKeepsTheOrder() {
        QFETCH(qint64, readSize);
        QByteArray body(96 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char(i * 7 ^ (i >> 8));
        ScriptServer server;
        server.close = false;
        server.script = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        UpstreamBody::Options options;
        options.readBufferBytes = 16 * 1024;
        UpstreamBody b(server.url(), options);
        QByteArray got;
        bool inRead = false, finishedInRead = false;
        const auto take = [&] {
            inRead = true;
            const QByteArray piece = b.read(readSize);
            inRead = false;
            got += piece;
        };
        QObject::connect(&b, &UpstreamBody::finished, &b, [&] {
            finishedInRead = finishedInRead || inRead;
            while (b.bytesAvailable() > 0)
                take();
        });
        // The whole answer in the kernel and the buffer full, before anything is read: the rest
        // is then pulled by the reads themselves.
        QVERIFY(test::waitFor([&] {
            return b.bytesAvailable() >= options.readBufferBytes && !server.sockets.isEmpty() && server.sockets.first() &&
                   server.sockets.first()->bytesToWrite() == 0;
        }));
        test::settle(50);
        QVERIFY(!b.isFinished());
        QVERIFY(test::waitFor([&] {
            while (b.bytesAvailable() > 0)
                take();
            return b.isFinished();
        }));
        QVERIFY(test::waitFor([&] { return got.size() >= body.size(); }, 2000));
        QVERIFY(!finishedInRead);
        QCOMPARE(got.size(), body.size());
        QVERIFY(got == body);
    }

    // A consumer that does not read holds the upstream back: what waits unread stays within the
    // bound and the server's sends stall; reading lets them go on.
    void anUnreadBodyStaysBounded() {
        ScriptServer server;
        server.script = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        server.endless = true;
        UpstreamBody b(server.url(), {});
        QVERIFY(test::waitFor([&] { return b.bytesAvailable() > 0; }));
        qint64 last = -1;
        QVERIFY(test::waitFor([&] {
            const bool still = server.sent == last;
            last = server.sent;
            test::settle(300);
            return still;
        }));
        QVERIFY2(b.bytesAvailable() <= UpstreamBody::kReadBufferBytes + 0x10000,
                 qPrintable(QString::number(b.bytesAvailable())));
        qInfo("the server stalled after %lld bytes", (long long)server.sent);
        QVERIFY(server.sent < (48LL << 20));  // the kernel's buffers, ours bounded
        // The kernel grows its loopback buffers once reading starts, so how much of what the server
        // sends next waits in them is the machine's; what we read can only have been sent after the
        // stall once it passes what had been sent before it.
        const qint64 stalled = server.sent;
        qint64 read = 0;
        QVERIFY(test::waitFor([&] {
            while (b.bytesAvailable() > 0)
                read += b.read().size();
            return read > stalled + (8LL << 20);
        }));
        QVERIFY(server.sent > stalled + (8LL << 20));
        QVERIFY(!b.isFinished());
        b.cancel();
        QVERIFY(test::waitFor([&] {
            return server.sockets.first().isNull() || server.sockets.first()->state() != QAbstractSocket::ConnectedState;
        }));
    }
};

QTEST_GUILESS_MAIN(TestUpstreamBody)
#include "tst_upstream_body.moc"
