// record [--seconds N] [--mbit R]: the TV recorder records a live upstream of ours (a TS clip
// looped without a length at R Mbit/s, 20 unless told, on its own thread) for N seconds (60
// unless told) onto an ext4 image on a loop device (root: a mount namespace of its own), with a
// curl reading the relay address as the player would; then `curl -o` writes the same stream
// onto the same disk for as long. CPU seconds and memory of each: the recorder's process
// without the upstream's thread, and curl's own.
#include "bench_live_upstream.h"
#include "bench_registry.h"

#include "core/clock.h"
#include "features/recording/live_tee.h"
#include "features/recording/tv_recorder.h"
#include "features/storage/tv_storage.h"
#include "player/media_fixture.h"
#include "support/loop_disks.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace vexo;

// utime + stime of a /proc stat line, in seconds.
double statCpu(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double statusMb(qint64 pid, const char *key) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The event loop runs (and sleeps when idle) for that long.
void spin(int seconds) {
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
}

int benchRecord(int argc, char **argv) {
    int seconds = 60;
    double mbit = 20;
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--mbit"))
            mbit = std::atof(argv[++i]);
    }
    if (!test::privateMountNamespace()) {
        std::fprintf(stderr, "record needs root and a mount namespace of its own\n");
        return 1;
    }
    const qint64 rate = qint64(mbit * 1e6 / 8);
    test::LoopDisks disks;
    const int mib = int(rate * seconds * 2 / (1 << 20)) + 256;
    const QString device = disks.attach("bench", mib, {"mkfs.ext4", "-q", "-F", "-L", "Bench"});
    const QString point = device.isEmpty() ? QString() : disks.mount(device, "bench", false);
    if (point.isEmpty()) {
        std::fprintf(stderr, "no loop disk\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.ts");
    if (!test::makeMedia(clip, 10, {}, QStringLiteral("1280x720"))) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    QFile f(clip);
    f.open(QIODevice::ReadOnly);
    bench::LiveUpstreamThread upstream(f.readAll(), rate);
    qint64 upstreamTid = 0;
    QMetaObject::invokeMethod(&upstream.live, [&upstreamTid] { upstreamTid = ::syscall(SYS_gettid); },
                              Qt::BlockingQueuedConnection);
    const QString upstreamThread = QStringLiteral("/proc/self/task/%1/stat").arg(upstreamTid);
    const QString live = QStringLiteral("http://127.0.0.1:%1/live.ts").arg(upstream.live.port);
    const auto ownCpu = [&] { return statCpu(QStringLiteral("/proc/self/stat")) - statCpu(upstreamThread); };

    TvStorage storage;
    LiveTee tee;
    TvRecorder::Services services;
    services.storage = &storage;
    services.tee = &tee;
    services.supportDir = dir.filePath("support");
    services.servers = [] { return QList<MediaConnection>(); };
    services.serversLoaded = [] { return true; };
    TvRecorder recorder(std::move(services));
    const TvRecordTarget target{QStringLiteral("usb:bench"), QStringLiteral("Bench"), false, point};

    const double anonBefore = bench::anonRssMb();
    const double cpuBefore = ownCpu();
    const std::optional<QString> url =
        test::await(recorder.start(nullptr, QStringLiteral("Bench"), std::nullopt, target, live));
    if (!url) {
        std::fprintf(stderr, "the recording did not start\n");
        return 1;
    }
    const QString part = *recorder.currentRecording()->parts[0].local;
    QProcess player;
    player.start(QStringLiteral("curl"), {"-s", "-o", "/dev/null", *url});
    spin(seconds);
    const QString id = recorder.currentRecording()->id;
    test::await(recorder.stop());
    const double recordCpu = ownCpu() - cpuBefore;
    const double anonAfter = bench::anonRssMb();
    player.kill();
    player.waitForFinished(5000);
    qint64 recorded = 0;
    for (const TvRecordingPart &p : recorder.recording(id)->parts)
        recorded += QFileInfo(*p.local).size();

    // The same stream written by curl onto the same disk.
    const QString copy = point + QStringLiteral("/curl.ts");
    const double idleBefore = ownCpu();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {"-s", "-o", copy, live});
    curl.waitForStarted();
    spin(seconds);
    const double curlCpu = statCpu(QStringLiteral("/proc/%1/stat").arg(curl.processId()));
    const double curlRss = statusMb(curl.processId(), "VmHWM:");
    curl.kill();
    curl.waitForFinished(5000);
    const double idleCpu = ownCpu() - idleBefore;  // the relay-free process while curl writes
    const qint64 copied = QFileInfo(copy).size();

    std::printf("{\"bench\":\"record\",\"seconds\":%d,\"mbit\":%.1f,\"part\":\"%s\",\"recordedMB\":%.1f,"
                "\"recordCpuS\":%.2f,\"recordCpuPct\":%.2f,\"anonMbBefore\":%.1f,\"anonMbAfter\":%.1f,"
                "\"peakRssMb\":%.1f,\"curlMB\":%.1f,\"curlCpuS\":%.2f,\"curlCpuPct\":%.2f,\"curlPeakRssMb\":%.1f,"
                "\"idleCpuS\":%.2f}\n",
                seconds, mbit, qPrintable(QFileInfo(part).fileName()), recorded / 1e6, recordCpu,
                100.0 * recordCpu / seconds, anonBefore, anonAfter, bench::peakRssMb(), copied / 1e6, curlCpu,
                100.0 * curlCpu / seconds, curlRss, idleCpu);
    return 0;
}

}  // namespace

VEXO_BENCH("record", benchRecord);
