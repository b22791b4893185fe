// replay-jump: replayFrom on a recording of an 8 Mbit/s H.264 clip made through the relay from
// the live upstream at eight times its rate, so that the time index asks for the widest key-frame
// window (2 × 16 MiB). Five jumps to times spread over the recording: best and median seconds.
#include "bench_live_upstream.h"
#include "bench_registry.h"

#include "features/recording/live_tee.h"
#include "features/recording/tee_file.h"
#include "features/recording/tee_kept.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace vexo;

bool makeClip(const QString &path) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-t", "30",
             "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "8M", "-minrate", "8M", "-maxrate", "8M", "-bufsize", "2M",
             "-x264-params", "nal-hrd=cbr", "-g", "25", "-f", "mpegts", path});
    return p.waitForFinished(300000) && p.exitCode() == 0;
}

int benchReplayJump(int, char **) {
    QTemporaryDir dir(test::binaryDir() + QStringLiteral("/replay-jump-XXXXXX"));
    const QString clip = dir.filePath("clip.ts");
    if (!makeClip(clip)) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    QFile f(clip);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    // Eight times the clip's own rate: 8 MB/s of arrival ask for the widest window, and the
    // recording of 96 MiB spans some twelve seconds of index points.
    bench::LiveUpstreamThread upstream(bytes, 8000000);

    LiveTee tee;
    const QString url = bench::relayUrl(tee, QStringLiteral("http://127.0.0.1:%1/live.ts").arg(upstream.live.port));
    test::await(tee.recordTo(url, dir.filePath("rec.ts")));
    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), quint16(QUrl(url).port()));
    if (!client.waitForConnected(5000))
        return 1;
    client.write("GET " + QUrl(url).path().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { client.readAll(); });
    const qint64 want = 96LL << 20;
    test::waitFor([&] { return tee.written(url) >= want; }, 600000);
    upstream.live.hold = true;
    test::settle(500);

    const std::shared_ptr<TeeEntry> entry = tee.entryOf(url);
    const std::shared_ptr<TeeFile> file = entry->current;
    const qint64 first = file->index.front().first, last = file->index.back().first;
    const double rate = file->rate();
    std::vector<double> secs;
    int landed = 0;
    for (int i = 0; i < 5; ++i) {
        const qint64 at = first + (last - first) * (i + 2) / 8;
        QElapsedTimer t;
        t.start();
        const auto got = test::await(tee.replayFrom(url, QDateTime::fromMSecsSinceEpoch(at), i % 2 == 1));
        secs.push_back(t.nsecsElapsed() / 1e9);
        if (got && *got)
            ++landed;
    }
    std::vector<double> sorted = secs;
    std::sort(sorted.begin(), sorted.end());
    const qint64 window = 2 * qBound(LiveTee::kMinWindow, qint64(std::llround(rate * 8.0)), LiveTee::kMaxWindow);
    std::printf("{\"bench\":\"replay-jump\",\"clipMbit\":%.1f,\"recordedMib\":%.1f,\"indexPoints\":%zu,\"rateMBs\":%.1f,"
                "\"windowMib\":%.1f,\"landed\":%d,\"bestS\":%.4f,\"medianS\":%.4f,\"runsS\":[%.4f,%.4f,%.4f,%.4f,%.4f],"
                "\"underQuarterSecond\":%s}\n",
                bytes.size() * 8.0 / 30.0 / 1e6, file->length / 1048576.0, file->index.size(), rate / 1e6,
                window / 1048576.0, landed, sorted.front(), sorted[2], secs[0], secs[1], secs[2], secs[3], secs[4],
                sorted[2] < 0.25 ? "true" : "false");
    tee.endReplay(url);
    return 0;
}

}  // namespace

VEXO_BENCH("replay-jump", benchReplayJump);
