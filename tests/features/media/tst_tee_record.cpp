// The relay's recording files: the time index (offsetAt, msAt, rate) in tables, the tap's cuts
// and switches on an entry fed by hand on the manual clock, and, against the live fixture,
// files that each start at a packet and join into the upstream's bytes.
#include "core/clock.h"
#include "features/recording/disk_writer.h"
#include "features/recording/live_tee.h"
#include "features/recording/tee_file.h"
#include "features/recording/ts_scan.h"
#include "live_fixture.h"
#include "player/media_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexo;
using namespace vexo::test;

namespace {


TeeFile indexed(std::vector<std::pair<qint64, qint64>> points, qint64 length) {
    TeeFile f;
    f.index = std::move(points);
    f.length = length;
    return f;
}

// Packets 0, 1, 2, ... whose payload bytes carry their number, so any cut shows.
QByteArray numberedPackets(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        QByteArray p(kTsPacket, char(i & 0x7F));
        p[0] = char(0x47);
        p[1] = char(0x01);
        p[2] = char(0x00);
        p[3] = char(0x10 | (i & 0x0F));
        out += p;
    }
    return out;
}

}  // namespace

using Points = std::vector<std::pair<qint64, qint64>>;
Q_DECLARE_METATYPE(Points)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestTeeRecord : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // An entry fed by hand; `done` waits for its file writes to reach the disk.
    static std::shared_ptr<TeeEntry> entry() { return std::make_shared<TeeEntry>(); }
    static bool stop(const std::shared_ptr<TeeEntry> &e) {
        auto t = e->switchTo(std::nullopt);
        e->write({});  // a switch waits for a chunk: an empty one completes it
        return test::await(std::move(t));
    }

private Q_SLOTS:
    void offsetAt_data() {
        QTest::addColumn<Points>("points");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<qint64>("offset");
        const Points two{{1000, 0}, {2000, 1000}};
        QTest::newRow("empty index") << Points{} << qint64(500) << qint64(5000) << qint64(0);
        QTest::newRow("before the first point") << two << qint64(1000) << qint64(10) << qint64(0);
        QTest::newRow("at the first point") << two << qint64(1000) << qint64(1000) << qint64(0);
        QTest::newRow("between, rounded") << two << qint64(1000) << qint64(1333) << qint64(333);
        QTest::newRow("between, half away from zero")
            << Points{{1000, 0}, {1002, 1}} << qint64(1) << qint64(1001) << qint64(1);
        QTest::newRow("past the last: the average rate") << two << qint64(1400) << qint64(2250) << qint64(1250);
        QTest::newRow("past the last: never beyond length") << two << qint64(1100) << qint64(9000) << qint64(1100);
        QTest::newRow("past the last, rate 0") << Points{{1000, 0}} << qint64(300) << qint64(9000) << qint64(0);
        QTest::newRow("equal times: span 0, rate 0") << Points{{1000, 0}, {1000, 400}} << qint64(400) << qint64(1200)
                                                     << qint64(400);
        QTest::newRow("equal times inside") << Points{{1000, 0}, {1500, 300}, {1500, 500}, {2000, 800}} << qint64(800)
                                            << qint64(1500) << qint64(500);
    }
    void offsetAt() {
        QFETCH(Points, points);
        QFETCH(qint64, length);
        QFETCH(qint64, time);
        QFETCH(qint64, offset);
        QCOMPARE(indexed(points, length).offsetAt(time), offset);
    }

    void msAt_data() {
        QTest::addColumn<Points>("points");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<std::optional<qint64>>("ms");
        const Points two{{1000, 0}, {2000, 1000}};
        QTest::newRow("empty index") << Points{} << qint64(5) << std::optional<qint64>();
        QTest::newRow("at the first point") << two << qint64(0) << std::optional<qint64>(1000);
        QTest::newRow("before the first point") << Points{{1000, 100}, {2000, 1100}} << qint64(20)
                                                << std::optional<qint64>(1000);
        QTest::newRow("between") << two << qint64(250) << std::optional<qint64>(1250);
        QTest::newRow("between, half away from zero") << Points{{1000, 0}, {1001, 2}} << qint64(1)
                                                      << std::optional<qint64>(1001);
        QTest::newRow("past the last at the rate") << two << qint64(1500) << std::optional<qint64>(2500);
        QTest::newRow("past the last, rate 0") << Points{{1000, 0}} << qint64(999) << std::optional<qint64>(1000);
        QTest::newRow("equal offsets: the later point") << Points{{1000, 0}, {1500, 0}, {2000, 100}} << qint64(0)
                                                        << std::optional<qint64>(1500);
        QTest::newRow("equal times past the last") << Points{{1000, 0}, {1000, 400}} << qint64(900)
                                                   << std::optional<qint64>(1000);
    }
    void msAt() {
        QFETCH(Points, points);
        QFETCH(qint64, offset);
        QFETCH(std::optional<qint64>, ms);
        QCOMPARE(indexed(points, 0).msAt(offset), ms);
    }

    void rateAndEnd() {
        TeeFile f = indexed({{1000, 0}}, 0);
        QCOMPARE(f.rate(), 0.0);
        f.length = 4000;
        f.end(3000);
        QCOMPARE(f.index.back(), (std::pair<qint64, qint64>(3000, 4000)));
        QCOMPARE(f.rate(), 2000.0);
        TeeFile none;
        none.end(5);
        QVERIFY(none.index.empty());
    }

    // The switch completes the old file's last packet: 1 000 bytes at written 188 × 10 + 100
    // go 88 to the old file and 912 to the new one, which starts synced.
    void aSwitchCompletesThePacket() {
        ManualClockScope clock;
        const QByteArray stream = numberedPackets(40);
        auto e = entry();
        const QString a = m_dir.filePath("split-a.ts"), b = m_dir.filePath("split-b.ts");
        QVERIFY(test::await(e->switchTo(a)));
        QVERIFY(e->current);
        e->write(stream.first(188 * 10 + 100));
        QCOMPARE(e->written, 188 * 10 + 100);
        auto pending = e->switchTo(b);
        QVERIFY(e->switchPending);
        e->write(stream.mid(188 * 10 + 100, 1000));
        QVERIFY(test::await(std::move(pending)));
        QVERIFY(stop(e));
        QCOMPARE(fileBytes(a), stream.first(188 * 11));
        QCOMPARE(fileBytes(b), stream.mid(188 * 11, 912));
        QCOMPARE(e->files.size(), size_t(2));
        QCOMPARE(e->files[0]->length, 188 * 11);
        QVERIFY(e->files[0]->closed && e->files[1]->closed);
        QCOMPARE(e->files[0]->next, e->files[1]);
    }

    // 600 ms without data switch inside a packet: the new file starts unsynced and its first
    // chunk is cut to a packet start. Two calls share one switch; the later path wins.
    void anIdleSwitchAndTwoCallers() {
        ManualClockScope clock;
        const QByteArray stream = numberedPackets(40);
        auto e = entry();
        const QString a = m_dir.filePath("idle-a.ts"), b = m_dir.filePath("idle-b.ts"), c = m_dir.filePath("idle-c.ts");
        QVERIFY(test::await(e->switchTo(a)));
        e->write(stream.mid(50, 188 * 5));  // starts inside a packet: cut to the next start
        QCOMPARE(e->written, 188 * 5 - 138);
        bool firstDone = false, secondDone = false;
        const auto toB = [&]() -> QCoro::Task<> { co_await e->switchTo(b); firstDone = true; };
        const auto toC = [&]() -> QCoro::Task<> { co_await e->switchTo(c); secondDone = true; };
        auto one = toB();
        auto two = toC();
        clock.clock.advance(599);
        test::settle(50);
        QVERIFY(e->switchPending);
        clock.clock.advance(1);
        QVERIFY(!e->switchPending);
        QVERIFY(test::waitFor([&] { return firstDone && secondDone; }));
        e->write(stream.mid(188 * 5 + 50, 188 * 3));  // the rest of a packet, then whole ones
        QVERIFY(stop(e));
        QCOMPARE(fileBytes(a), stream.mid(188, 188 * 4 + 50));
        QVERIFY(!QFile::exists(b));
        QCOMPARE(fileBytes(c), stream.mid(188 * 6, 188 * 2 + 50));
        QCOMPARE(e->files.size(), size_t(2));
    }

    void theTapsSmallRules() {
        ManualClockScope clock;
        auto e = entry();
        // Stopping while idle completes at once and changes nothing.
        bool done = false;
        const auto stopIdle = [&]() -> QCoro::Task<> { co_await e->switchTo(std::nullopt); done = true; };
        auto idle = stopIdle();
        QVERIFY(done);
        QVERIFY(e->files.empty());
        // A file that cannot be created: failed, no file kept, and the next path tries again.
        QVERIFY(test::await(e->switchTo(m_dir.filePath("no/such/folder/x.ts"))));
        QVERIFY(e->failed);
        QVERIFY(e->files.empty());
        const QString ok = m_dir.filePath("rules.ts");
        QVERIFY(test::await(e->switchTo(ok)));
        QVERIFY(!e->failed);
        // A chunk without a packet start is dropped while unsynced.
        e->write(QByteArray(300, 'x'));
        QCOMPARE(e->written, 0);
        QVERIFY(e->current->index.empty());
        // Index points at least 500 ms apart, the times never running back.
        const QByteArray stream = numberedPackets(20);
        e->write(stream.first(188));
        clock.clock.advance(499);
        e->write(stream.mid(188, 188));
        clock.clock.advance(1);
        e->write(stream.mid(376, 188));
        clock.clock.setNow(clock.clock.nowMs() - 60000);  // the wall clock steps back
        clock.clock.advance(600);
        e->write(stream.mid(564, 188));
        const auto &index = e->current->index;
        QCOMPARE(index.size(), size_t(2));  // the step back is clamped: not 500 ms yet
        QCOMPARE(index[1].second, 376);
        const std::shared_ptr<TeeFile> file = e->current;
        QVERIFY(stop(e));
        QCOMPARE(e->files.size(), size_t(1));
        QCOMPARE(file->index.size(), size_t(3));
        QCOMPARE(file->index[2], (std::pair<qint64, qint64>(file->index[1].first, 752)));
    }

    // Writes run off the UI thread: a failing disk is known afterwards, and later chunks are
    // dropped until the next file.
    void aWriteFailureIsKnownLate() {
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full here");
        auto e = entry();
        QVERIFY(test::await(e->switchTo(QStringLiteral("/dev/full"))));
        const QByteArray stream = numberedPackets(10);
        e->write(stream.first(188 * 5));
        QVERIFY(!e->failed);  // queued, not yet written
        QVERIFY(test::waitFor([&] { return e->failed; }));
        e->write(stream.mid(188 * 5));
        QCOMPARE(e->written, 188 * 5);
        const QString next = m_dir.filePath("after-full.ts");
        auto t = e->switchTo(next);
        e->write(stream.first(188));
        QVERIFY(test::await(std::move(t)));
        QVERIFY(!e->failed);
        QVERIFY(stop(e));
        QCOMPARE(fileBytes(next), stream.first(188));
    }

    // A disk that stops taking bytes (a pipe nobody reads) holds up neither the UI thread nor
    // the relay's other streams; the bytes waiting for it stay bounded, and once it takes them
    // again the recording is whole.
    void aStalledDiskStallsNothingElse() {
        const QString fifo = m_dir.filePath("stalled.ts");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        QTemporaryDir media;
        QVERIFY(test::makeMedia(media.filePath("clip.ts"), 4));
        LiveFixture up;
        up.clip = fileBytes(media.filePath("clip.ts"));
        up.pieceMs = 2;
        up.pieceBytes = 188 * 200;
        LiveTee tee;
        const QString url = relay(tee, up.url("/live.ts"));
        QVERIFY(test::await(tee.recordTo(url, fifo)));
        RawClient client;
        QVERIFY(client.get(url));
        // The pipe holds 64 KiB: past that the writer waits, and the queue fills to its mark.
        QVERIFY(test::waitFor([&] { return DiskWriter::shared().backlogged(); }));
        test::settle(500);
        QVERIFY(DiskWriter::shared().queuedBytes() < DiskWriter::kHighMark + (1 << 20));
        // The interface's timers keep their time; another stream is relayed meanwhile.
        QElapsedTimer t;
        t.start();
        bool fired = false;
        QTimer::singleShot(50, [&] { fired = true; });
        QVERIFY(test::waitFor([&] { return fired; }));
        QVERIFY(t.elapsed() < 1000);
        RawClient other;
        QVERIFY(other.get(relay(tee, up.url("/live.ts"))));
        QVERIFY(test::waitFor([&] { return other.body().size() > (1 << 20); }));
        other.socket.abort();
        // The disk takes bytes again: the recording goes on and is whole.
        QByteArray got;
        char buf[65536];
        const qint64 target = tee.written(url) + (4 << 20);
        QVERIFY(test::waitFor([&] {
            for (;;) {
                const ssize_t n = ::read(reader, buf, sizeof buf);
                if (n <= 0)
                    break;
                got.append(buf, n);
            }
            return got.size() > target;
        }));
        ::close(reader);
        client.socket.abort();
        const qint64 first = (up.startAt + kTsPacket - 1) / kTsPacket * kTsPacket;
        QVERIFY(got == up.stream(first, got.size()));
    }

    // Against the live fixture: each file starts at a packet, and the files joined equal the
    // upstream's bytes from its first packet start.
    void filesJoinIntoTheUpstream() {
        QTemporaryDir media;
        QVERIFY(test::makeMedia(media.filePath("clip.ts"), 4));
        LiveFixture up;
        up.clip = fileBytes(media.filePath("clip.ts"));
        up.startAt = 1000;  // inside a packet
        up.pieceBytes = 5000;
        up.pieceMs = 5;
        LiveTee tee;
        const QString url = relay(tee, up.url("/live.ts"));
        QStringList paths;
        paths << m_dir.filePath("join-0.ts");
        QVERIFY(test::await(tee.recordTo(url, paths.last())));
        RawClient client;
        QVERIFY(client.get(url));
        for (int i = 1; i <= 4; ++i) {
            const qint64 at = tee.written(url);
            QVERIFY(test::waitFor([&] { return tee.written(url) > at + 100000; }));
            paths << m_dir.filePath(QStringLiteral("join-%1.ts").arg(i));
            QVERIFY(test::await(tee.recordTo(url, paths.last())));
        }
        QVERIFY(test::waitFor([&] { return tee.written(url) > 50000; }));
        QVERIFY(test::await(tee.recordTo(url, std::nullopt)));
        QVERIFY(!tee.writeFailed(url));
        QByteArray joined;
        for (const QString &p : paths) {
            const QByteArray bytes = fileBytes(p);
            QVERIFY2(bytes.size() > 0 && bytes.at(0) == char(0x47) && tsSyncAt(bytes) == 0, qPrintable(p));
            joined += bytes;
        }
        const qint64 first = (up.startAt + kTsPacket - 1) / kTsPacket * kTsPacket;  // the clip is packet-aligned
        QVERIFY(joined == up.stream(first, joined.size()));
        QVERIFY(joined.size() > 450000);
        QVERIFY(tee.recordedSince(url).has_value());

        // forget keeps the file being written; others go from the list.
        QVERIFY(test::await(tee.recordTo(url, m_dir.filePath("join-last.ts"))));
        tee.forget(m_dir.filePath("join-last.ts"));
        tee.forget(paths[0]);
        QCOMPARE(tee.entryOf(url)->files.size(), size_t(paths.size()));
        QCOMPARE(tee.entryOf(url)->files.back()->path, m_dir.filePath("join-last.ts"));
    }
};

QTEST_GUILESS_MAIN(TestTeeRecord)
#include "tst_tee_record.moc"
