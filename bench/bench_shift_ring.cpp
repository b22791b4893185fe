// shift-ring [--limit MiB]: a client pauses while the live upstream runs unpaced into the
// time-shift ring until the ring holds its limit (1024 MiB unless told); then the upstream
// holds and the client drains the ring. Append and drain MB/s, the process's resident memory
// over the idle process (sampled), and the most disk the ring's folder used against the limit
// plus one segment and one chunk.
#include "bench_live_upstream.h"
#include "bench_registry.h"

#include "features/recording/live_tee.h"
#include "features/recording/tee_kept.h"
#include "player/media_fixture.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <cstring>

namespace {

using namespace vexo;

// Drives a LiveTee relay between an in-process upstream and a local socket, with everything pumped
// from one function. Order matters: the client must be receiving before the shift starts, reading
// stops before the fill is timed, and the upstream is held before the drain is sized. Both timed
// phases poll inside their wait predicates, which also take the samples. The helpers read resident
// memory from /proc, giving 0 if it can't be opened, and add up file sizes.
double rssMb() {
    double mb = 0;
    if (std::FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            long kb = 0;
            if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
                mb = double(kb) / 1024.0;
        }
        std::fclose(f);
    }
    return mb;
}

// Counts the sizes of files directly in the folder; subfolders are not entered.
qint64 folderBytes(const QString &dir) {
    qint64 sum = 0;
    for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::Files))
        sum += fi.size();
    return sum;
}

int benchShiftRing(int argc, char **argv) {
    qint64 limitMib = 1024;
    // Stopping one short of argc means a trailing --limit without a value is ignored.
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--limit"))
            limitMib = std::atoll(argv[++i]);
    const qint64 limit = limitMib << 20;
    // On the build's disk, not in /tmp: a tmpfs would hold the ring in memory.
    QTemporaryDir dir(test::binaryDir() + QStringLiteral("/shift-ring-XXXXXX"));
    const QString clip = dir.filePath("clip.ts");
    if (!test::makeMedia(clip, 20, {}, QStringLiteral("1280x720"))) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    QFile f(clip);
    f.open(QIODevice::ReadOnly);
    bench::LiveUpstreamThread upstream(f.readAll());
    f.close();

    LiveTee tee;
    const QString url = bench::relayUrl(tee, QStringLiteral("http://127.0.0.1:%1/live.ts").arg(upstream.live.port));
    QTcpSocket client;
    client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    // With a cap, Qt stops taking bytes from the kernel once 64 KiB lie unread, so a pause pushes
    // back on the relay. Uncapped, the paused stream would pile up in this process and distort the
    // memory figure.
    client.setReadBufferSize(64 * 1024);
    client.connectToHost(QStringLiteral("127.0.0.1"), quint16(QUrl(url).port()));
    if (!client.waitForConnected(5000))
        return 1;
    client.write("GET " + QUrl(url).path().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    qint64 got = 0;
    bool reading = true;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] {
        if (reading)
            got += client.readAll().size();
    });
    test::waitFor([&] { return got > (1 << 20); });
    const QString ring = dir.filePath("ring");
    bool started = false;
    // The lambda is kept in a named local because the coroutine reaches its captures through the
    // closure, which must outlive it.
    auto start = [&]() -> QCoro::Task<> { started = co_await tee.startShift(url, ring, limit); };
    test::await(start());
    if (!started) {
        std::fprintf(stderr, "the ring did not start\n");
        return 1;
    }
    reading = false;  // paused: the socket fills, the ring takes the rest
    // Taken after the clip is loaded, so the clip's memory counts as idle.
    const double idleRss = rssMb();
    double maxRss = idleRss;
    qint64 maxDisk = 0;
    QElapsedTimer t;
    t.start();
    qint64 lastSample = -1;
    test::waitFor(
        [&] {
            // Samples at most once per 100 ms slot: at 250 ms the slot is 2, and the next sample
            // waits for 300 ms. Starting from -1 makes the first poll sample.
            if (t.elapsed() / 100 != lastSample) {
                lastSample = t.elapsed() / 100;
                maxRss = qMax(maxRss, rssMb());
                maxDisk = qMax(maxDisk, folderBytes(ring));
            }
            return tee.shiftKept(url) >= limit - TeeShift::kSegmentBytes && tee.shiftDropped(url);
        },
        3600 * 1000);
    const double appendS = t.nsecsElapsed() / 1e9;
    const qint64 appended = tee.shiftReceived(url);

    // Held before the kept size is read; otherwise new bytes would keep refilling the ring during
    // the drain.
    upstream.live.hold = true;
    test::settle(200);
    const qint64 toDrain = tee.shiftKept(url);
    reading = true;
    got = 0;
    // Discards what was buffered during the pause, so it isn't counted as drained.
    client.readAll();
    t.restart();
    test::waitFor(
        [&] {
            // The readyRead handler adds to the same counter, but readAll empties the buffer, so
            // no byte counts twice.
            got += client.readAll().size();
            if (t.elapsed() / 100 != lastSample) {
                lastSample = t.elapsed() / 100;
                maxRss = qMax(maxRss, rssMb());
            }
            return tee.shiftKept(url) == 0 && got >= toDrain;
        },
        3600 * 1000);
    const double drainS = t.nsecsElapsed() / 1e9;
    const qint64 bound = limit + TeeShift::kSegmentBytes + 65537;
    // Rates divide by 1048576: 1073741824 bytes in 4 s prints 256.0.
    std::printf("{\"bench\":\"shift-ring\",\"limitMib\":%lld,\"appendMBs\":%.1f,\"drainMBs\":%.1f,\"appendedMib\":%.1f,"
                "\"drainedMib\":%.1f,\"idleRssMb\":%.1f,\"maxRssMb\":%.1f,\"rssOverIdleMb\":%.1f,\"maxDiskMib\":%.1f,"
                "\"diskBoundMib\":%.1f,\"diskWithinBound\":%s}\n",
                (long long)limitMib, appended / 1048576.0 / appendS, got / 1048576.0 / drainS, appended / 1048576.0,
                got / 1048576.0, idleRss, maxRss, maxRss - idleRss, maxDisk / 1048576.0, bound / 1048576.0,
                maxDisk <= bound ? "true" : "false");
    bool stopped = false;
    auto stop = [&]() -> QCoro::Task<> {
        co_await tee.stopShift(url);
        stopped = true;
    };
    test::await(stop());
    return stopped ? 0 : 1;
}

}  // namespace

VEXO_BENCH("shift-ring", benchShiftRing);
