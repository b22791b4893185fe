// live-relay [--mib N] [--runs N]: curl reads N MiB (1024 unless told, body discarded) directly
// and through the live relay, from a live upstream of ours (a TS clip looped without a length, on
// its own thread) and from a file with a length on nginx, direct and relayed reads taking turns;
// best and median MB/s of each over the runs (5 unless told), the ratio of the medians, and the
// process's anonymous memory before, at its highest during the relayed reads, and after.
#include "bench_live_upstream.h"
#include "bench_registry.h"

#include "core/http_server.h"
#include "features/recording/live_tee.h"
#include "player/media_fixture.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

// Seconds for curl to hand `bytes` body bytes to a reader that drops them; -1 on failure.
// `peakMb` takes the highest anonymous memory of this process seen meanwhile.
double curlSeconds(const QString &url, qint64 bytes, double *peakMb = nullptr) {
    QProcess sh;
    QElapsedTimer t;
    t.start();
    sh.start(QStringLiteral("sh"), {"-c", QStringLiteral("curl -s '%1' | head -c %2 > /dev/null").arg(url).arg(bytes)});
    bool done = false;
    QObject::connect(&sh, &QProcess::finished, [&done] { done = true; });
    QDeadlineTimer deadline(600000);
    QElapsedTimer sample;
    sample.start();
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (peakMb && sample.elapsed() >= 100) {
            sample.restart();
            *peakMb = std::max(*peakMb, bench::anonRssMb());
        }
    }
    return done && sh.exitCode() == 0 ? t.nsecsElapsed() / 1e9 : -1;
}


int benchLiveRelay(int argc, char **argv) {
    int mib = 1024, runs = 5;
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--mib"))
            mib = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[++i]));
    }
    const qint64 bytes = qint64(mib) << 20;
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.ts");
    if (!test::makeMedia(clip, 20, {}, QStringLiteral("1280x720"))) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    QFile f(clip);
    f.open(QIODevice::ReadOnly);
    const QByteArray one = f.readAll();

    bench::LiveUpstreamThread upstream(one);
    bench::LiveUpstream &live = upstream.live;

    // nginx serving a file of N MiB with its length.
    const QString root = dir.filePath("www"), work = dir.filePath("nginx");
    QDir().mkpath(root);
    QDir().mkpath(work);
    {
        QFile big(root + "/big.ts");
        big.open(QIODevice::WriteOnly);
        while (big.size() < bytes)
            big.write(one);
        big.resize(bytes);
    }
    QFile conf(test::sourceDir() + "/tests/services/nginx/nginx.conf.in");
    conf.open(QIODevice::ReadOnly);
    QString text = QString::fromUtf8(conf.readAll());
    const quint16 webPort = quint16(30000 + QCoreApplication::applicationPid() % 20000);
    text.replace("@PORT@", QString::number(webPort)).replace("@ROOT@", root).replace("@WORK@", work);
    QFile out(work + "/nginx.conf");
    out.open(QIODevice::WriteOnly);
    out.write(text.toUtf8());
    out.close();
    QProcess nginx;
    nginx.start(QStringLiteral("nginx"), {"-c", work + "/nginx.conf", "-p", work, "-e", work + "/error.log"});
    bool webUp = false;
    for (int i = 0; i < 100 && !webUp; ++i) {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), webPort);
        webUp = s.waitForConnected(100);
        QThread::msleep(50);
    }

    LiveTee tee;
    const QString liveUrl = QStringLiteral("http://127.0.0.1:%1/live.ts").arg(live.port);
    const QString fileUrl = QStringLiteral("http://127.0.0.1:%1/big.ts").arg(webPort);
    const double memBefore = bench::anonRssMb();
    double memPeakLive = memBefore, memPeakFile = memBefore;
    // Rates in MB/s per run, 0 for a failed read.
    std::vector<double> liveDirect, liveRelay, fileDirect, fileRelay;
    auto rate = [mib](double s) { return s > 0 ? mib / s : 0.0; };
    for (int r = 0; r < runs; ++r) {
        liveDirect.push_back(rate(curlSeconds(liveUrl, bytes)));
        liveRelay.push_back(rate(curlSeconds(bench::relayUrl(tee, liveUrl), bytes, &memPeakLive)));
        if (webUp) {
            fileDirect.push_back(rate(curlSeconds(fileUrl, bytes)));
            fileRelay.push_back(rate(curlSeconds(bench::relayUrl(tee, fileUrl), bytes, &memPeakFile)));
        }
    }
    const double memAfter = bench::anonRssMb();
    auto best = [](std::vector<double> v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto ratio = [&](const std::vector<double> &relayed, const std::vector<double> &direct) {
        return median(direct) > 0 ? median(relayed) / median(direct) : 0.0;
    };
    std::printf("{\"bench\":\"live-relay\",\"mib\":%d,\"runs\":%d,"
                "\"liveDirectMBs\":{\"best\":%.1f,\"median\":%.1f},\"liveRelayMBs\":{\"best\":%.1f,\"median\":%.1f},"
                "\"liveRatio\":%.3f,"
                "\"fileDirectMBs\":{\"best\":%.1f,\"median\":%.1f},\"fileRelayMBs\":{\"best\":%.1f,\"median\":%.1f},"
                "\"fileRatio\":%.3f,\"anonMbBefore\":%.1f,\"anonMbPeakLive\":%.1f,\"anonMbPeakFile\":%.1f,\"anonMbAfter\":%.1f}\n",
                mib, runs, best(liveDirect), median(liveDirect), best(liveRelay), median(liveRelay),
                ratio(liveRelay, liveDirect), best(fileDirect), median(fileDirect), best(fileRelay), median(fileRelay),
                ratio(fileRelay, fileDirect), memBefore, memPeakLive, memPeakFile, memAfter);
    nginx.terminate();
    nginx.waitForFinished(3000);
    return 0;
}

}  // namespace

VEXO_BENCH("live-relay", benchLiveRelay);
