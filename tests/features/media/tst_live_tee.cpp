// The live relay against a live upstream of ours (a TS clip looped without a length, on the
// shared HTTP server): URLs and ownership, the answers it refuses, the header filter and
// redirects, reconnection on the manual clock, back-pressure from a client that stops reading,
// feeds of their own, the tap, the hand-over of a held feed; and libmpv and ffprobe reading
// relay URLs of the fixture and of ffmpeg's own HTTP server.
#include "core/clock.h"
#include "core/http_server.h"
#include "features/recording/live_tee.h"
#include "features/recording/ts_scan.h"
#include "live_fixture.h"
#include "player/engine_player.h"
#include "player/media_fixture.h"
#include "player/mpv_engine.h"
#include "player/player_slot.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>

using namespace vexo;
using namespace vexo::test;

namespace {

// A socket of this machine listens on 127.0.0.1:port (read from the kernel's table, so that
// nothing connects to it).
bool listening(quint16 port) {
    QFile table("/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 3 && f[1] == local && f[3] == "0A")
            return true;
    }
    return false;
}

}  // namespace


class TestLiveTee : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QByteArray m_clip;

private Q_SLOTS:
    void initTestCase() {
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
        const QString path = m_dir.filePath("clip.ts");
        QVERIFY2(test::makeMedia(path, 10), "ffmpeg could not make the clip");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        m_clip = f.readAll();
    }

    void urlsAndOwnership() {
        LiveFixture up;
        LiveTee tee;
        const QString a = relay(tee, up.url("/live.ts"));
        const QString b = relay(tee, up.url("/live.ts"));
        static const QRegularExpression shape("^http://127\\.0\\.0\\.1:(\\d+)/[0-9a-f]{32}/live\\.ts$");
        QVERIFY2(shape.match(a).hasMatch(), qPrintable(a));
        QVERIFY(a != b);  // a new entry every call
        QCOMPARE(shape.match(a).captured(1).toInt(), int(tee.port()));
        QCOMPARE(shape.match(b).captured(1).toInt(), int(tee.port()));  // one server
        QVERIFY(tee.owns(a));
        QVERIFY(tee.owns(QString(a).replace("/live.ts", "/other")));  // only the token counts
        QVERIFY(!tee.owns(QString(a).replace("127.0.0.1", "localhost")));
        QVERIFY(!tee.owns(QString(a).replace(":" + QString::number(tee.port()), ":1")));
        QVERIFY(!tee.owns("http://127.0.0.1:" + QString::number(tee.port()) + "/00000000000000000000000000000000/live.ts"));
        QVERIFY(!tee.owns("not a url"));

        const quint16 before = tee.port();
        tee.stopServerForTest();
        QVERIFY(!tee.owns(a));
        const QString c = relay(tee, up.url("/live.ts"));
        QVERIFY(tee.owns(c));
        QVERIFY(!tee.owns(a));  // the old port is no longer ours, whatever the new one is
        if (tee.port() != before)
            QCOMPARE(statusOf(a), -1);

        // Refused upstreams: nothing is added.
        const int count = tee.entryCount();
        for (const QString &bad : {QString("file:///etc/passwd"), QString("qrc:/x"), QString("data:,x"),
                                   QString("not a url at all"), QString("http://")}) {
            bool threw = false;
            auto t = [&]() -> QCoro::Task<> {
                try {
                    co_await tee.urlFor(bad);
                } catch (const LiveTeeUrlException &) {
                    threw = true;
                }
            };
            QVERIFY(test::await(t()));
            QVERIFY2(threw, qPrintable(bad));
        }
        QCOMPARE(tee.entryCount(), count);
    }

    void refusedRequests() {
        LiveFixture up;
        LiveTee tee;
        const QString url = relay(tee, up.url("/live.ts"));
        const QString base = "http://127.0.0.1:" + QString::number(tee.port());
        QCOMPARE(statusOf(base + "/0123456789abcdef0123456789abcdef/live.ts"), 404);
        QCOMPARE(statusOf(base + "/"), 404);
        QCOMPARE(statusOf(url, "POST"), 405);
        QCOMPARE(up.requests.size(), 0);
        QCOMPARE(statusOf(relay(tee, "http://127.0.0.1:" + QString::number(test::freeTcpPort()) + "/x")), 502);
        QCOMPARE(statusOf(relay(tee, up.url("/tofile"))), 502);  // a redirect to a local file
        QCOMPARE(statusOf(relay(tee, up.url("/404"))), 404);
        QCOMPARE(statusOf(relay(tee, up.url("/twice"))), 502);  // which one to pass on is a guess
        RawClient broken;
        QVERIFY(broken.get(relay(tee, up.url("/500"))));
        QVERIFY(test::waitFor([&] { return broken.body() == "broken"; }));
        QCOMPARE(broken.status(), 500);
    }

    // The 33rd entry evicts the oldest one that nothing relies on.
    void eviction() {
        LiveFixture up;
        LiveTee tee;
        QStringList urls;
        for (int i = 0; i < 33; ++i)
            urls << relay(tee, up.url("/live.ts"));
        QCOMPARE(tee.entryCount(), 32);
        QVERIFY(!tee.owns(urls[0]));
        QCOMPARE(statusOf(urls[0]), 404);
        QVERIFY(tee.owns(urls[1]));

        // A recording, or a ring, keeps an entry: the next oldest goes instead.
        QVERIFY(test::await(tee.recordTo(urls[1], m_dir.filePath("kept.ts"))));
        RawClient client;
        QVERIFY(client.get(urls[2]));
        QVERIFY(test::waitFor([&] { return client.body().size() > 0; }));
        QVERIFY(test::await(tee.startShift(urls[2], m_dir.filePath("ring"), 1 << 20)).value_or(false));
        urls << relay(tee, up.url("/live.ts"));
        QVERIFY(tee.owns(urls[1]));
        QVERIFY(tee.owns(urls[2]));
        QVERIFY(!tee.owns(urls[3]));
        QCOMPARE(tee.entryCount(), 32);

        // So does a held upstream waiting for its next client, with no recording any more.
        QVERIFY(test::await(tee.recordTo(urls[4], m_dir.filePath("held-only.ts"))));
        RawClient held;
        QVERIFY(held.get(urls[4]));
        QVERIFY(test::waitFor([&] { return held.body().size() > 0 && tee.written(urls[4]) > 0; }));
        QVERIFY(tee.replayHere(urls[4]));
        tee.replayToLive(urls[4]);
        QVERIFY(test::await(tee.recordTo(urls[4], std::nullopt)));
        QVERIFY(tee.hasHeld(urls[4]));
        urls << relay(tee, up.url("/live.ts"));
        QVERIFY(tee.owns(urls[4]));
        QVERIFY(!tee.owns(urls[5]));
        QCOMPARE(tee.entryCount(), 32);
    }

    void headersAndRedirects() {
        LiveFixture up;
        LiveTee tee;
        RawClient c;
        QVERIFY(c.get(relay(tee, up.url("/r/5")), "GET",
                      {"Connection: keep-alive", "Accept-Encoding: gzip", "Icy-MetaData: 1", "X-Token: t1",
                       "Range: bytes=0-", "Cookie: a=b", "Authorization: Basic eDp5", "User-Agent: mpv"}));
        QVERIFY(test::waitFor([&] { return c.body().size() >= 188 * 10; }));
        QCOMPARE(c.status(), 200);
        QCOMPARE(up.requests.size(), 6);  // five redirects followed
        const HttpRequest &last = up.requests.last();
        QCOMPARE(last.header("X-Token"), QByteArray("t1"));
        QCOMPARE(last.header("Range"), QByteArray("bytes=0-"));
        QCOMPARE(last.header("Cookie"), QByteArray("a=b"));  // same host: kept
        QCOMPARE(last.header("User-Agent"), QByteArray("mpv"));
        QVERIFY(!last.hasHeader("Icy-MetaData"));
        QVERIFY(last.header("Accept-Encoding") != "gzip");
        QCOMPARE(c.header("Content-Type"), QByteArray("video/mp2t"));
        QCOMPARE(c.header("icy-name"), QByteArray("Fixture"));
        QVERIFY(c.header("X-Other").isEmpty());
        QVERIFY(c.header("Content-Length").isEmpty());

        up.requests.clear();
        QCOMPARE(statusOf(relay(tee, up.url("/r/6"))), 302);  // the sixth redirect is relayed
        QCOMPARE(up.requests.size(), 6);

        up.requests.clear();
        RawClient far;
        QVERIFY(far.get(relay(tee, up.url("/far/1")), "GET", {"Cookie: a=b", "Authorization: Basic eDp5", "X-Token: t2"}));
        QVERIFY(test::waitFor([&] { return far.body().size() > 0; }));
        QCOMPARE(up.requests.size(), 2);
        QVERIFY(!up.requests[1].hasHeader("Cookie"));  // another host: dropped
        QVERIFY(!up.requests[1].hasHeader("Authorization"));
        QCOMPARE(up.requests[1].header("X-Token"), QByteArray("t2"));

        // A body with a length is relayed with it and not reconnected.
        RawClient file;
        QVERIFY(file.get(relay(tee, up.url("/file"))));
        QVERIFY(test::waitFor([&] { return file.body().size() == 18800; }));
        QCOMPARE(file.header("Content-Length"), QByteArray("18800"));
    }

    // Waits of 300 ms, 1 s, 2 s and 4 s; the fifth drop ends the feed; a drop 30 s after the
    // last connection starts the count again; one under 1 s ends the feed at once.
    void reconnectionOnTheManualClock() {
        ManualClockScope clock;
        LiveFixture up;
        up.pieceMs = 20;  // paced, as a live channel is
        LiveTee tee;
        const QString url = relay(tee, up.url("/live.ts"));
        RawClient c;
        QVERIFY(c.get(url));
        QVERIFY(test::waitFor([&] { return up.connections == 1 && c.body().size() > 0; }));
        auto dropAndWait = [&](qint64 after, qint64 wait) {
            clock.clock.advance(after);
            const int before = up.connections;
            up.dropAll();
            QVERIFY(test::waitFor([&] { return clock.clock.activeTimers() > 0; }));
            clock.clock.advance(wait - 1);
            test::settle(100);
            QCOMPARE(up.connections, before);  // not a moment early
            clock.clock.advance(1);
            QVERIFY(test::waitFor([&] { return up.connections == before + 1; }));
            // Connected once bytes of the new connection arrive (each carries its number): the
            // age counts from there.
            const char mark = char('0' + up.connections);
            QVERIFY(test::waitFor([&] { return c.body().contains(mark); }));
        };
        dropAndWait(2000, 300);
        dropAndWait(2000, 1000);
        dropAndWait(31000, 300);  // long after the last connection: a new burst
        dropAndWait(2000, 1000);
        dropAndWait(2000, 2000);
        dropAndWait(2000, 4000);
        const qsizetype before = c.received.size();
        clock.clock.advance(2000);
        up.dropAll();  // the fifth drop of the burst
        QVERIFY(test::waitFor([&] { return c.bodyEnded(); }));
        QVERIFY(c.received.size() >= before);
        test::settle(100);
        QCOMPARE(clock.clock.activeTimers(), 0);
        QCOMPARE(up.connections, 7);

        // Under 1 s after connecting: given up at once.
        RawClient quick;
        QVERIFY(quick.get(relay(tee, up.url("/live.ts"))));
        QVERIFY(test::waitFor([&] { return up.connections == 8 && quick.body().size() > 0; }));
        clock.clock.advance(900);
        up.dropAll();
        QVERIFY(test::waitFor([&] { return quick.bodyEnded(); }));
        QCOMPARE(clock.clock.activeTimers(), 0);
    }

    // A client that stops reading holds its upstream back: the fixture's sends stall; reading
    // again lets them go on.
    void aPausedClientPausesItsUpstream() {
        LiveFixture up;
        up.clip = m_clip;
        LiveTee tee;
        RawClient c(16 * 1024);
        QVERIFY(c.get(relay(tee, up.url("/live.ts"))));
        QVERIFY(test::waitFor([&] { return c.body().size() > 100000; }));
        c.stop();
        qint64 last = -1;
        QVERIFY(test::waitFor(
            [&] {
                const qint64 now = up.sent;
                const bool still = now == last;
                last = now;
                test::settle(300);
                return still;
            },
            30000));
        const qint64 stalled = up.sent;
        qInfo("upstream stalled after %lld bytes", (long long)stalled);
        QVERIFY2(stalled < 64LL << 20, qPrintable(QString::number(stalled)));  // bounded: TCP back-pressure
        test::settle(500);
        QCOMPARE(up.sent, stalled);
        c.resume();
        QVERIFY(test::waitFor([&] {
            c.resume();
            return up.sent > stalled + (8LL << 20);
        }));
        QCOMPARE(up.connections, 1);
    }

    // Each client has its own upstream; the tap follows the newest one and, when that one
    // goes, gets nothing until a new request comes.
    void feedsOfTheirOwnAndTheTap() {
        LiveFixture up;
        up.pieceMs = 20;
        LiveTee tee;
        const QString url = relay(tee, up.url("/live.ts"));
        const QString file = m_dir.filePath("newest.ts");
        QVERIFY(test::await(tee.recordTo(url, file)));
        RawClient first;
        QVERIFY(first.get(url));
        QVERIFY(test::waitFor([&] { return fileBytes(file).contains('1'); }));
        RawClient second;
        QVERIFY(second.get(url));
        QVERIFY(test::waitFor([&] { return up.connections == 2 && fileBytes(file).contains('2'); }));
        qsizetype mark = fileBytes(file).size();
        test::settle(300);
        const QByteArray later = fileBytes(file).mid(mark);
        QVERIFY(!later.contains('1'));
        QVERIFY(later.contains('2'));
        QVERIFY(second.body().contains('2') && !second.body().contains('1'));
        QVERIFY(first.body().contains('1') && !first.body().contains('2'));

        second.socket.abort();
        QVERIFY(test::waitFor([&] { return up.openLive() == 1; }));  // its upstream closed at once
        test::settle(100);
        mark = fileBytes(file).size();
        const qsizetype firstHad = first.body().size();
        test::settle(400);
        QCOMPARE(fileBytes(file).size(), mark);
        QVERIFY(first.body().size() > firstHad);  // the older client still streams
    }

    // A held feed keeps its upstream without a client; the next request takes it over
    // (no new upstream connection), from a packet start; unclaimed, it ends after 10 s.
    void theHeldFeedIsHandedOn() {
        ManualClockScope clock;
        LiveFixture up;
        up.pieceMs = 10;
        LiveTee tee;
        const QString url = relay(tee, up.url("/live.ts"));
        const QString file = m_dir.filePath("held.ts");
        QVERIFY(test::await(tee.recordTo(url, file)));
        RawClient first;
        QVERIFY(first.get(url));
        QVERIFY(test::waitFor([&] { return first.body().size() > 188 * 4; }));
        QVERIFY(tee.replayHere(url));
        tee.replayToLive(url);
        QVERIFY(tee.hasHeld(url));
        first.socket.abort();
        test::settle(200);
        QCOMPARE(up.openLive(), 1);  // kept for the recording
        const qint64 had = fileBytes(file).size();
        QVERIFY(test::waitFor([&] { return fileBytes(file).size() > had + 188; }));

        RawClient second;
        QVERIFY(second.get(url));
        QVERIFY(test::waitFor([&] { return second.body().size() > 188 * 4; }));
        QCOMPARE(up.connections, 1);
        QCOMPARE(second.body().at(0), char(0x47));
        QCOMPARE(tsSyncAt(second.body()), 0);
        QVERIFY(!tee.hasHeld(url));

        QVERIFY(tee.replayHere(url));
        tee.replayToLive(url);
        second.socket.abort();
        test::settle(100);
        clock.clock.advance(9999);
        test::settle(100);
        QCOMPARE(up.openLive(), 1);
        clock.clock.advance(1);
        QVERIFY(test::waitFor([&] { return up.openLive() == 0; }));
        QVERIFY(!tee.hasHeld(url));
        RawClient third;
        QVERIFY(third.get(url));
        QVERIFY(test::waitFor([&] { return up.connections == 2; }));  // live again: a new upstream
    }

    // Real peers: libmpv plays relay URLs of the fixture and of ffmpeg's HTTP server, and
    // ffprobe decodes what the relay sends.
    void realPlayers() {
        LiveFixture up;
        up.clip = m_clip;
        up.pieceMs = 40;
        LiveTee tee;
        {
            QProcess probe;
            probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                    relay(tee, up.url("/live.ts"))});
            // The relay runs on this thread: wait with the event loop turning.
            QVERIFY(test::waitFor([&] { return probe.state() == QProcess::NotRunning; }));
            const QString streams = QString::fromUtf8(probe.readAllStandardOutput());
            QVERIFY2(streams.contains("h264") && streams.contains("aac"), qPrintable(streams));
        }
        const auto play = [](const QString &url) {
            auto engine = createEngine(PlayerSlot::configFor(true));
            QVERIFY(test::await(PlayerSlot::tune(engine, true, false)));
            QVERIFY(test::await(engine->open(EngineMedia{url, std::nullopt, std::nullopt}), 20000));
            QVERIFY2(test::waitFor([&] { return engine->playing() && engine->position() > 1500; }), qPrintable(url));
            QVERIFY(test::await(engine->dispose(), 15000));
        };
        play(relay(tee, up.url("/live.ts")));

        const quint16 port = test::freeTcpPort();
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i",
                                m_dir.filePath("clip.ts"), "-c", "copy", "-f", "mpegts", "-listen", "1",
                                "http://127.0.0.1:" + QString::number(port) + "/live.ts"});
        QVERIFY(ffmpeg.waitForStarted());
        // ffmpeg listens once its input is open, and serves one client only: a probe would take it.
        QVERIFY(test::waitFor([&] { return listening(port) || ffmpeg.state() == QProcess::NotRunning; }));
        QVERIFY(listening(port));
        play(relay(tee, "http://127.0.0.1:" + QString::number(port) + "/live.ts"));
        ffmpeg.kill();
        ffmpeg.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestLiveTee)
#include "tst_live_tee.moc"
