// webdav-download [--mib N] [--runs R] [--into DIR]: a file of N MiB (512 unless told) on a real
// signed-in lighttpd WebDAV, downloaded to a file by the media source service, next to `curl -o`
// of the same file with the same sign-in; ours and curl's take turns at going first. MiB/s of the
// best and the median of R runs (3 unless told), the ratio of the medians, the longest the
// event loop went without turning during our downloads.
#include "bench_registry.h"
#include "bench_samba.h"

#include "features/media/media_source_service.h"
#include "support/server_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

using bench::loadAverage;

int webdavDownload(int argc, char **argv) {
    qint64 mib = 512;
    int runs = 3;
    QString into = QDir::tempPath();
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--mib"))
            mib = QByteArray(argv[i + 1]).toLongLong();
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--into"))
            into = QString::fromLocal8Bit(argv[i + 1]);
    }
    const qint64 size = mib * 1024 * 1024;
    const double loadStart = loadAverage();
    test::WebdavServer dav({.user = QStringLiteral("vexo"), .password = QStringLiteral("pw")});
    if (!dav.start()) {
        std::fprintf(stderr, "webdav: %s\n", qPrintable(dav.error()));
        return 1;
    }
    if (!bench::writeRandomFile(dav.root() + "/big.bin", mib))
        return 1;
    QTemporaryDir dir(into + QStringLiteral("/webdav-download-XXXXXX"));
    if (!dir.isValid())
        return 1;
    const QString ours = dir.filePath(QStringLiteral("ours.bin")), theirs = dir.filePath(QStringLiteral("curl.bin"));

    MediaConnection::Fields fields;
    fields.id = MediaConnection::newId();
    fields.type = MediaSourceType::webdav;
    fields.host = dav.host();
    fields.port = dav.port();
    fields.username = QStringLiteral("vexo");
    const MediaConnection conn(std::move(fields));
    MediaEntry entry;
    entry.id = QStringLiteral("/big.bin");
    entry.name = QStringLiteral("big.bin");
    const QStringList curlArgs{"-s", "-S", "-u", "vexo:pw", "-o", theirs, dav.url() + "/big.bin"};
    QProcess::execute(QStringLiteral("curl"), curlArgs);  // a warm page cache for both
    QFile::remove(theirs);

    std::vector<double> oursSecs, curlSecs;
    qint64 longestStallMs = 0;
    auto oursOnce = [&]() -> bool {
        QEventLoop loop;
        bool done = false;
        // The event loop's pulse: the longest gap between two turns of a 1 ms timer.
        QElapsedTimer pulse;
        pulse.start();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { longestStallMs = std::max(longestStallMs, pulse.restart()); });
        tick.start(1);
        QElapsedTimer t;
        t.start();
        auto task = [&]() -> QCoro::Task<> {
            try {
                co_await MediaSourceService::instance()->downloadTo(conn, entry, ours, {}, {}, QStringLiteral("pw"));
            } catch (const std::exception &e) {
                std::fprintf(stderr, "download failed: %s\n", e.what());
            }
            done = true;
            loop.quit();
        }();
        if (!done)
            loop.exec();
        oursSecs.push_back(t.nsecsElapsed() / 1e9);
        const bool ok = QFileInfo(ours).size() == size;
        QFile::remove(ours);
        return ok;
    };
    auto curlOnce = [&]() -> bool {
        QElapsedTimer t;
        t.start();
        const int exit = QProcess::execute(QStringLiteral("curl"), curlArgs);
        curlSecs.push_back(t.nsecsElapsed() / 1e9);
        const bool ok = exit == 0 && QFileInfo(theirs).size() == size;
        QFile::remove(theirs);
        return ok;
    };
    for (int r = 0; r < runs; ++r) {
        const bool ok = r % 2 == 0 ? oursOnce() && curlOnce() : curlOnce() && oursOnce();
        if (!ok)
            return 1;
    }
    const double mb = double(size) / (1024.0 * 1024.0);
    auto best = [&](std::vector<double> v) { return mb / *std::min_element(v.begin(), v.end()); };
    auto median = [&](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return mb / v[v.size() / 2];
    };
    std::printf("{\"bench\":\"webdav-download\",\"mib\":%lld,\"runs\":%d,\"into\":\"%s\",\"download_mib_s\":[%.1f,%.1f],"
                "\"curl_mib_s\":[%.1f,%.1f],\"ratio\":%.2f,\"longest_loop_stall_ms\":%lld,\"peak_rss_mb\":%.1f,"
                "\"load_start\":%.1f,\"load_end\":%.1f}\n",
                (long long)mib, runs, qPrintable(into), best(oursSecs), median(oursSecs), best(curlSecs), median(curlSecs),
                median(oursSecs) / median(curlSecs), (long long)longestStallMs, bench::peakRssMb(), loadStart, loadAverage());
    return 0;
}

}  // namespace

VEXO_BENCH("webdav-download", webdavDownload);
