// ts-scan [--mib N] [--runs N]: the key-frame scan over N MiB (32 unless told) of an H.264
// transport stream made by ffmpeg (copies of one clip), best and median of the runs (5 unless
// told), next to ffprobe -show_packets reading the same window, and whether both find the same
// key frames in it.
#include "bench_registry.h"

#include "features/recording/ts_scan.h"
#include "player/media_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

int benchTsScan(int argc, char **argv) {
    int mib = 32, runs = 5;
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--mib"))
            mib = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[++i]));
    }
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.ts");
    if (!test::makeMedia(clip, 30, {}, QStringLiteral("1280x720"))) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    QFile f(clip);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray one = f.readAll();
    QByteArray window;
    const qint64 want = qint64(mib) << 20;
    while (window.size() < want)
        window += one;
    window.truncate(want - want % kTsPacket);

    std::vector<double> rates;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const std::optional<TsKeyframes> found = tsKeyframes(window);
        const double s = t.nsecsElapsed() / 1e9;
        if (!found)
            return 1;
        rates.push_back(window.size() / 1048576.0 / s);
    }
    std::sort(rates.begin(), rates.end());

    // ffprobe on the same window: the byte positions of the key video packets.
    const QString windowPath = dir.filePath("window.ts");
    {
        QFile w(windowPath);
        if (!w.open(QIODevice::WriteOnly) || w.write(window) != window.size())
            return 1;
    }
    QElapsedTimer probeTime;
    probeTime.start();
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_packets", "-show_entries",
                                            "packet=pos,flags", "-of", "csv=p=0", windowPath});
    probe.waitForFinished(600000);
    const double probeS = probeTime.nsecsElapsed() / 1e9;
    QSet<qsizetype> probed;
    for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(',');
        if (parts.size() >= 2 && parts[1].startsWith('K'))
            probed.insert(parts[0].toLongLong());
    }
    const std::optional<TsKeyframes> ours = tsKeyframes(window);
    QSet<qsizetype> scanned;
    if (ours)
        for (qsizetype o : ours->offsets)
            scanned.insert(o);
    std::printf("{\"bench\":\"ts-scan\",\"mib\":%d,\"runs\":%d,\"bestMBs\":%.1f,\"medianMBs\":%.1f,"
                "\"ffprobeMBs\":%.1f,\"ffprobeKeys\":%lld,\"scanKeys\":%lld,\"sameKeys\":%s}\n",
                mib, runs, rates.back(), rates[rates.size() / 2], window.size() / 1048576.0 / probeS,
                (long long)probed.size(), (long long)scanned.size(), probed == scanned ? "true" : "false");
    return 0;
}

}  // namespace

VEXO_BENCH("ts-scan", benchTsScan);
