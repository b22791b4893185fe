// live-relay [--mib N]: curl reads N MiB (1024 unless told, body discarded) directly and
// through the live relay, from a live upstream of ours (a TS clip looped without a length, on
// its own thread) and from a file with a length on nginx; MB/s of each, the ratio, and the
// process's anonymous memory before and after the relayed reads.
#include "bench_registry.h"
#include "bench_live_upstream.h"

#include "core/http_server.h"
#include "features/media/live_tee.h"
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

#include <cstdio>
#include <cstring>

namespace {

using namespace vexo;

// Seconds for curl to hand `bytes` body bytes to a reader that drops them; -1 on failure.
double curlSeconds(const QString &url, qint64 bytes) {
    QProcess sh;
    QElapsedTimer t;
    t.start();
    sh.start(QStringLiteral("sh"), {"-c", QStringLiteral("curl -s '%1' | head -c %2 > /dev/null").arg(url).arg(bytes)});
    bool done = false;
    QObject::connect(&sh, &QProcess::finished, [&done] { done = true; });
    QDeadlineTimer deadline(600000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done && sh.exitCode() == 0 ? t.nsecsElapsed() / 1e9 : -1;
}


int benchLiveRelay(int argc, char **argv) {
    int mib = 1024;
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--mib"))
            mib = std::atoi(argv[++i]);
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
    const double liveDirect = curlSeconds(liveUrl, bytes);
    const double liveRelay = curlSeconds(bench::relayUrl(tee, liveUrl), bytes);
    const double memLive = bench::anonRssMb();
    double fileDirect = -1, fileRelay = -1;
    if (webUp) {
        fileDirect = curlSeconds(fileUrl, bytes);
        fileRelay = curlSeconds(bench::relayUrl(tee, fileUrl), bytes);
    }
    const double memAfter = bench::anonRssMb();
    auto rate = [mib](double s) { return s > 0 ? mib / s : 0.0; };
    std::printf("{\"bench\":\"live-relay\",\"mib\":%d,\"liveDirectMBs\":%.1f,\"liveRelayMBs\":%.1f,\"liveRatio\":%.3f,"
                "\"fileDirectMBs\":%.1f,\"fileRelayMBs\":%.1f,\"fileRatio\":%.3f,\"anonMbBefore\":%.1f,"
                "\"anonMbAfterLive\":%.1f,\"anonMbAfter\":%.1f}\n",
                mib, rate(liveDirect), rate(liveRelay), liveDirect > 0 && liveRelay > 0 ? liveDirect / liveRelay : 0.0,
                rate(fileDirect), rate(fileRelay), fileDirect > 0 && fileRelay > 0 ? fileDirect / fileRelay : 0.0,
                memBefore, memLive, memAfter);
    nginx.terminate();
    nginx.waitForFinished(3000);
    return 0;
}

}  // namespace

VEXO_BENCH("live-relay", benchLiveRelay);
