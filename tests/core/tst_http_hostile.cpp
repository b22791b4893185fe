// The HTTP client against a server that lies: bodies that expand or never end stop at the
// caller's cap with memory to match, and a redirect elsewhere leaves the caller's secrets home.
#include "core/http_client.h"
#include "core/http_server.h"
#include "fixtures/flood_server.h"
#include "fixtures/hostile_server.h"
#include "fixtures/provider_fixture.h"
#include "support/loop_watch.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

using namespace vexo;
using vexo::test::FloodServer;
using vexo::test::HostileServer;
using vexo::test::Outcome;
using Kind = HttpException::Kind;

namespace {

// With the slack below, a test lets resident memory grow by less than 8 + 96 = 104 MiB.
constexpr qint64 kCap = 8 * 1024 * 1024;
// Room for Qt's read buffer, the decoder and allocator slack; a bomb decoded whole needs 1 GiB.
constexpr qint64 kMemorySlack = 96 * 1024 * 1024;
// What loopback socket buffers may still take in after the client has hung up.
constexpr qint64 kAfterFailureBytes = 16 * 1024 * 1024;
// The longest the event loop may stand still during a read, on a loaded machine.
constexpr qint64 kLoopGapMs = 2500;

HttpClient::Options options() {
    HttpClient::Options o;
    o.userAgent = "Vexo Test/1.0";
    return o;
}

// The deadline is as long as the wait in the cap tests, so a flood has the full minute to hit its
// cap.
HttpRequestSpec specFor(const QString &url) {
    HttpRequestSpec s;
    s.url = QUrl(url);
    s.deadlineMs = 60000;
    return s;
}

// Compresses everything with a single deflate call. windowBits picks the wrapper: 16 + MAX_WBITS
// gives gzip, MAX_WBITS gives zlib, and a negative value gives raw deflate with no header or
// checksum.
QByteArray compress(const QByteArray &plain, int windowBits) {
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // Z_FINISH completes in one call only if the output has room, so the buffer is sized by
    // deflateBound, which needs the initialised stream because the bound depends on its settings.
    QByteArray out(qsizetype(deflateBound(&s, uLong(plain.size()))) + 64, Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    s.avail_in = uInt(plain.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(out.size() - qsizetype(s.avail_out));
    deflateEnd(&s);
    return out;
}

// Text that compresses well but not absurdly, as lists do.
QByteArray sampleText(qsizetype bytes) {
    // Entry 13 gets the name "Channel 2944", since 13 * 7919 = 102947 and 102947 % 100003 = 2944.
    // The product is an int and fits up to i = 271181; the largest text made here needs fewer than
    // 100000 entries.
    QByteArray text;
    text.reserve(bytes);
    for (int i = 0; text.size() < bytes; ++i)
        text += "{\"num\":" + QByteArray::number(i) + ",\"name\":\"Channel " + QByteArray::number(i * 7919 % 100003) + "\"},";
    // The cut may fall inside an entry, so the text has the exact length but need not be valid
    // JSON.
    text.truncate(bytes);
    return text;
}

}  // namespace

// Each test starts its own server and client. Failures are read with errorAs, which has to yield
// an HttpException before its kind is compared, so in most tests an error of another type fails
// with its text shown.
class TestHttpHostile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hugeBodiesStopAtTheCap_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("how");
        for (const char *path : {"/bomb/gzip", "/bomb/deflate", "/bomb/raw-deflate", "/endless"})
            for (const char *how : {"send", "stream", "download"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(path, how))) << QString(path) << QString(how);
    }
    void hugeBodiesStopAtTheCap() {
        QFETCH(QString, path);
        QFETCH(QString, how);
        HostileServer hostile;
        HttpClient client(options());
        QTemporaryDir dir;
        const QString file = dir.filePath("body");
        // Stays 0 for send and download, which hand nothing to a callback.
        qint64 handedOn = 0;
        HttpRequestSpec s = specFor(hostile.baseUrl() + path);
        // The peak is reset and the baseline read once server and client exist, so only growth
        // during the exchange counts, not the peak of an earlier row.
        test::resetPeakResident();
        const qint64 before = test::residentBytes();
        std::optional<Outcome<HttpResponse>> r;
        if (how == "send") {
            s.maxBodyBytes = kCap;
            r.emplace(client.send(s));
        } else if (how == "stream") {
            s.maxBodyBytes = kCap;
            // The callback never asks to stop, so the cap has to end the read.
            r.emplace(client.stream(s, {}, [&](const QByteArray &piece) {
                handedOn += piece.size();
                return true;
            }));
        } else {
            // A download takes its cap as an argument; send and stream read it from maxBodyBytes.
            r.emplace(client.download(s, file, kCap));
        }
        QVERIFY(r->wait(60000));
        const auto e = r->errorAs<HttpException>();
        QVERIFY2(e, qPrintable(r->errorText()));
        QCOMPARE(e->kind(), Kind::tooLarge);
        QVERIFY(handedOn <= kCap);
        // A failed download must leave no partial file behind.
        QVERIFY(!QFile::exists(file));
        const qint64 grown = test::peakResidentBytes() - before;
        QVERIFY2(grown < kCap + kMemorySlack, qPrintable(QStringLiteral("peak grew by %1 bytes").arg(grown)));
        // The client hung up: the server was not made to send its whole body.
        if (path == "/endless")
            QVERIFY2(hostile.bytesSent() < kCap + kMemorySlack, qPrintable(QString::number(hostile.bytesSent())));
        QCOMPARE(client.inFlight(), 0);
    }

    // A body that never ends, as a hostile peer writes it: the read stops at the cap whatever
    // the framing, memory stays near the cap, the event loop keeps turning, and the connection
    // is dropped as soon as the exchange has failed (the server is not read on behind it).
    void floodsStopAtTheCapAndHangUp_data() {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QByteArray>("method");
        const QList<QPair<const char *, FloodServer::Shape>> shapes{{"one 8 GiB chunk", FloodServer::Shape::oneHugeChunk},
                                                                   {"many chunks", FloodServer::Shape::manyChunks},
                                                                   {"no length", FloodServer::Shape::noLength}};
        for (const auto &shape : shapes)
            for (const char *method : {"GET", "PROPFIND", "POST"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(shape.first, method)))
                    << int(shape.second) << QByteArray(method);
    }
    void floodsStopAtTheCapAndHangUp() {
        QFETCH(int, shape);
        QFETCH(QByteArray, method);
        // A PROPFIND is answered with 207, the WebDAV multi-status code, so the cap is also tested
        // on that status.
        FloodServer flood(FloodServer::Shape(shape), method == "PROPFIND" ? 207 : 200);
        HttpClient client(options());
        HttpRequestSpec s = specFor(flood.baseUrl() + "/folder/");
        s.method = method;
        if (method != "GET")
            s.body = "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:allprop/></d:propfind>";
        s.maxBodyBytes = kCap;
        test::resetPeakResident();
        const qint64 before = test::residentBytes();
        test::LoopWatch loop;
        Outcome<HttpResponse> r(client.send(s));
        QVERIFY(r.wait(60000));
        // The loop figures and the byte count are taken right after the failure, because the wait
        // for the hang-up below would add its own turns of the loop and more sent bytes.
        const qint64 gapMs = loop.longestGapMs();
        const qint64 busyMs = loop.busyMs();
        const qint64 sentAtFailure = flood.bytesSent();
        const auto e = r.errorAs<HttpException>();
        QVERIFY2(e, qPrintable(r.errorText()));
        QCOMPARE(e->kind(), Kind::tooLarge);
        QVERIFY2(gapMs < kLoopGapMs, qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(gapMs)));
        // A read that kept the thread busy for many timer periods let the timer in too (a fast
        // machine may reach the cap before the first period is over).
        if (busyMs >= 100)
            QVERIFY2(loop.ticks() > 0, qPrintable(QStringLiteral("no tick in %1 ms of work").arg(busyMs)));
        // Hung up at once: the server notices before it has written much more.
        QVERIFY(test::waitFor([&] { return flood.hangUps() == flood.connections(); }, vexo::test::kHangMs));
        // Every connection is down by now, so this holds what the server could still push after
        // the client failed.
        const qint64 afterwards = flood.bytesSent() - sentAtFailure;
        QVERIFY2(afterwards < kAfterFailureBytes, qPrintable(QStringLiteral("%1 bytes sent after the failure").arg(afterwards)));
        const qint64 grown = test::peakResidentBytes() - before;
        QVERIFY2(grown < kCap + kMemorySlack, qPrintable(QStringLiteral("peak grew by %1 bytes").arg(grown)));
        QCOMPARE(client.inFlight(), 0);
    }

    void honestCompressedBodiesArriveWhole_data() {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<int>("windowBits");
        // MAX_WBITS is 15, so the values passed to zlib are 31, 15 and -15; 0 marks a body sent
        // uncompressed. The capital in Deflate checks that the coding name is matched without
        // regard to case.
        QTest::newRow("gzip") << QByteArray("gzip") << 16 + MAX_WBITS;
        QTest::newRow("x-gzip") << QByteArray("x-gzip") << 16 + MAX_WBITS;
        QTest::newRow("deflate (zlib)") << QByteArray("deflate") << MAX_WBITS;
        QTest::newRow("deflate (raw)") << QByteArray("Deflate") << -MAX_WBITS;
        QTest::newRow("identity") << QByteArray("identity") << 0;
    }
    void honestCompressedBodiesArriveWhole() {
        QFETCH(QByteArray, encoding);
        QFETCH(int, windowBits);
        // This is 3145745 bytes, 17 more than 768 * 4096, so an uncompressed body ends in a short
        // piece at the pace set below.
        const QByteArray plain = sampleText(3 * 1024 * 1024 + 17);
        const QByteArray wire = windowBits ? compress(plain, windowBits) : plain;
        HttpServer server;
        QVERIFY(server.listen());
        QByteArray asked;
        server.setFallback([&](HttpExchange *ex) {
            asked = ex->request().header("Accept-Encoding");
            // The body goes out in pieces of 4096 bytes with no delay, so the decoder can't count
            // on getting it in one block.
            ex->setPace(4096, 0);
            ex->respond(200, wire, "application/json", {{"Content-Encoding", encoding}});
        });
        HttpClient client(options());
        HttpRequestSpec s = specFor(server.baseUrl() + "/list");
        // A body exactly as long as the cap still passes; the second half of the test takes one
        // byte off.
        s.maxBodyBytes = plain.size();
        Outcome<HttpResponse> whole(client.send(s));
        QVERIFY(whole.wait(vexo::test::kHangMs));
        QVERIFY2(whole.ok(), qPrintable(whole.errorText()));
        QCOMPARE(asked, QByteArray("gzip, deflate"));
        QCOMPARE(whole.value().bodyBytes, plain.size());
        QVERIFY(whole.value().body == plain);

        // The cap counts decoded bytes: one byte less is too large.
        s.maxBodyBytes = plain.size() - 1;
        QByteArray streamed;
        Outcome<HttpResponse> capped(client.stream(s, {}, [&](const QByteArray &piece) {
            streamed += piece;
            return true;
        }));
        QVERIFY(capped.wait(vexo::test::kHangMs));
        QCOMPARE(capped.errorAs<HttpException>().value().kind(), Kind::tooLarge);
        // Pieces handed on before the failure stay within the cap and are a true prefix of the
        // text, since the caller can't give them back.
        QVERIFY(streamed.size() < plain.size());
        QVERIFY(plain.startsWith(streamed));
    }

    void brokenOrUnaskedEncodingsFail_data() {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("body");
        const QByteArray z = compress(sampleText(100000), 16 + MAX_WBITS);
        // The client announces only gzip and deflate, so br has to be refused rather than passed
        // through as it came.
        QTest::newRow("brotli was not asked for") << QByteArray("br") << QByteArray("\x1b\x03\x00");
        // The body is compressed once but labelled twice; a list of codings has to fail.
        QTest::newRow("stacked encodings") << QByteArray("gzip, gzip") << z;
        QTest::newRow("not gzip at all") << QByteArray("gzip") << QByteArray("plain text, no magic");
        QTest::newRow("cut short") << QByteArray("gzip") << z.left(z.size() / 2);
        // 0xFF fits neither form of deflate: as a zlib header its low four bits are 15 instead of
        // 8, and as raw deflate its block type is 3, which is reserved.
        QTest::newRow("damaged") << QByteArray("deflate") << QByteArray(200, '\xFF');
    }
    void brokenOrUnaskedEncodingsFail() {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        HttpServer server;
        QVERIFY(server.listen());
        server.setFallback([&](HttpExchange *ex) { ex->respond(200, body, "text/plain", {{"Content-Encoding", encoding}}); });
        HttpClient client(options());
        Outcome<HttpResponse> r(client.send(specFor(server.baseUrl() + "/x")));
        QVERIFY(r.wait(vexo::test::kHangMs));
        const auto e = r.errorAs<HttpException>();
        QVERIFY2(e, qPrintable(r.errorText()));
        QCOMPARE(e->kind(), Kind::interrupted);
        // The message has to name the server, so a reader of the error knows which one failed.
        QVERIFY(e->text().contains("127.0.0.1"));
    }

    void aRedirectElsewhereKeepsTheCallersSecrets() {
        HostileServer hostile;
        HttpClient client(options());
        HttpRequestSpec s = specFor(hostile.baseUrl() + "/away");
        s.maxRedirects = 5;
        s.headers = {{"Authorization", "Basic Ym9iOnMzY3IzdA=="},
                     {"Cookie", "session=s3cr3t"},
                     {"X-Api-Key", "s3cr3t"},
                     {"If-None-Match", HostileServer::etag()}};
        Outcome<HttpResponse> r(client.send(s));
        QVERIFY(r.wait(vexo::test::kHangMs));
        QVERIFY2(r.ok(), qPrintable(r.errorText()));
        QCOMPARE(r.value().status, 200);
        // The redirect ends at the name localhost on the same server object, so one log shows what
        // each hop carried.
        QCOMPARE(r.value().url.host(), QStringLiteral("localhost"));
        const QList<HttpRequest> first = hostile.requestsTo("/away");
        const QList<HttpRequest> landed = hostile.requestsTo("/etag.m3u");
        QCOMPARE(first.size(), 1);
        QCOMPARE(landed.size(), 1);
        // The first hop must carry the secrets, or their absence from the second would show
        // nothing.
        QCOMPARE(first[0].header("Authorization"), QByteArray("Basic Ym9iOnMzY3IzdA=="));
        QCOMPARE(first[0].header("X-Api-Key"), QByteArray("s3cr3t"));
        for (const char *secret : {"Authorization", "Cookie", "X-Api-Key"})
            QVERIFY2(!landed[0].hasHeader(secret), secret);
        // What carries nothing of the account still travels.
        QCOMPARE(landed[0].header("If-None-Match"), HostileServer::etag());
        QCOMPARE(landed[0].header("User-Agent"), QByteArray("Vexo Test/1.0"));

        // Hops on the same server keep everything.
        HttpRequestSpec same = specFor(hostile.baseUrl() + "/hop/3");
        same.maxRedirects = 5;
        same.headers = {{"X-Api-Key", "s3cr3t"}};
        Outcome<HttpResponse> hops(client.send(same));
        QVERIFY(hops.wait(vexo::test::kHangMs) && hops.ok());
        QCOMPARE(hops.value().status, 200);
        // The redirect above already landed on this path once, so the newest entry is the one that
        // belongs to the hops.
        QCOMPARE(hostile.requestsTo("/etag.m3u").last().header("X-Api-Key"), QByteArray("s3cr3t"));
    }
};

QTEST_GUILESS_MAIN(TestHttpHostile)
#include "tst_http_hostile.moc"
