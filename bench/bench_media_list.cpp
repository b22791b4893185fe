// media-list [--files N] [--runs R]: a folder of N files (20000 unless told) on a real ProFTPD,
// listed by the media source service (connect, sign-in, listing, entries) and by the FTP client
// alone, next to curl listing the same folder three ways: "MLSD /many" from the top, the command
// our client sends (like for like: ProFTPD spends more on a listing named by its path than on
// the current folder's); its own way, CWD and then a bare MLSD; and with LIST. Milliseconds of
// the best and the median of R runs (5 unless told) of each, ratios of the medians (the tool's
// time over ours). The five take turns at going first.
#include "bench_frames.h"
#include "bench_registry.h"

#include "features/media/ftp/ftp_client.h"
#include "features/media/media_clients.h"
#include "features/media/media_source_service.h"
#include "support/server_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

using namespace vexo;

template <typename T>
std::optional<T> run(QCoro::Task<T> task, int ms) {
    std::optional<T> out;
    bool done = false;
    // The loop sleeps between events: a spinning one would take a core from the servers.
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            out = co_await std::move(task);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "listing failed: %s\n", e.what());
        }
        done = true;
        loop.quit();
    };
    auto t = runner();
    if (!done) {
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double best(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

using bench::loadAverage;

// curl with `args`, its time appended to `into`; false when it failed.
bool timeCurl(const QStringList &args, std::vector<double> &into) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("curl"), args);
    const bool ended = p.waitForFinished(120000);
    into.push_back(t.nsecsElapsed() / 1e6);
    if (!ended || p.exitCode() != 0) {
        std::fprintf(stderr, "curl: %s\n", p.readAllStandardError().constData());
        return false;
    }
    return true;
}

int mediaList(int argc, char **argv) {
    int files = 20000, runs = 5;
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--files"))
            files = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    const double loadStart = loadAverage();
    test::FtpServer ftp;
    if (!ftp.start()) {
        std::fprintf(stderr, "ftp: %s\n", qPrintable(ftp.error()));
        return 1;
    }
    const QString folder = ftp.root() + QStringLiteral("/many");
    QDir().mkpath(folder);
    for (int i = 0; i < files; ++i) {
        QFile f(folder + QStringLiteral("/Episode %1 of a long series.mkv").arg(i, 5, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("x");
    }
    QProcess::execute(QStringLiteral("chmod"), {"-R", "a+rwX", folder});

    MediaConnection::Fields fields;
    fields.id = MediaConnection::newId();
    fields.type = MediaSourceType::ftp;
    fields.host = ftp.host();
    fields.port = ftp.port();
    fields.username = ftp.options().user;
    const MediaConnection conn(std::move(fields));
    const QString password = ftp.options().password;
    const QString curlUrl = QStringLiteral("ftp://%1:%2/many/").arg(ftp.host()).arg(ftp.port());
    const QStringList curlArgs{"-s", "-S", "-u", ftp.options().user + ":" + password, "-o", "/dev/null", curlUrl};

    // One of each first, so both read from warm caches.
    const auto first = run(MediaSourceService::instance()->browse(conn, QStringLiteral("/many"), password), 120000);
    if (!first || first->size() != files) {
        std::fprintf(stderr, "listed %lld of %d entries\n", first ? (long long)first->size() : -1LL, files);
        return 1;
    }
    QProcess::execute(QStringLiteral("curl"), curlArgs);

    QStringList mlsdArgs = curlArgs;
    mlsdArgs.prepend(QStringLiteral("MLSD"));
    mlsdArgs.prepend(QStringLiteral("-X"));
    QStringList mlsdPathArgs = curlArgs;
    mlsdPathArgs.last() = QStringLiteral("ftp://%1:%2/").arg(ftp.host()).arg(ftp.port());
    mlsdPathArgs << "-X" << "MLSD /many";
    std::vector<double> ours, curl, curlMlsd, curlMlsdPath, client;
    // One measure each per round, their order turned by one place every round: each of them
    // follows each other one as often, and none always meets the server just after the same
    // listing.
    const std::vector<std::function<bool()>> measures{
        [&] {
            QElapsedTimer t;
            t.start();
            const auto listed = run(MediaSourceService::instance()->browse(conn, QStringLiteral("/many"), password), 120000);
            ours.push_back(t.nsecsElapsed() / 1e6);
            return listed && listed->size() == files;
        },
        [&] {
            // The client alone: connect, sign-in, MLSD, close.
            QElapsedTimer t;
            t.start();
            auto bare = [&]() -> QCoro::Task<qsizetype> {
                FtpClient c(ftpConfigFor(conn, password));
                co_await c.connect();
                const QList<FtpEntry> e = co_await c.list(QStringLiteral("/many"));
                c.close();
                co_return e.size();
            };
            const bool ok = run(bare(), 120000) == std::optional<qsizetype>(files);
            client.push_back(t.nsecsElapsed() / 1e6);
            return ok;
        },
        [&] { return timeCurl(curlArgs, curl); },
        [&] { return timeCurl(mlsdArgs, curlMlsd); },
        [&] { return timeCurl(mlsdPathArgs, curlMlsdPath); },
    };
    for (int r = 0; r < runs; ++r)
        for (size_t i = 0; i < measures.size(); ++i)
            if (!measures[(i + size_t(r)) % measures.size()]())
                return 1;
    const double oursMs = median(ours);
    auto figure = [](const char *name, const std::vector<double> &v) {
        return QStringLiteral("\"%1_ms\":[%2,%3],").arg(QLatin1String(name)).arg(best(v), 0, 'f', 1).arg(median(v), 0, 'f', 1).toStdString();
    };
    const std::string figures = figure("ftp_list", ours) + figure("client_list", client) + figure("curl_mlsd_path", curlMlsdPath) +
                                figure("curl_mlsd", curlMlsd) + figure("curl_list", curl);
    std::printf("{\"bench\":\"media-list\",\"files\":%d,\"runs\":%d,%s\"ratio_mlsd_path\":%.2f,\"ratio_mlsd\":%.2f,\"ratio_list\":%.2f,"
                "\"client_ratio_mlsd_path\":%.2f,\"peak_rss_mb\":%.1f,\"load_start\":%.1f,\"load_end\":%.1f}\n",
                files, runs, figures.c_str(), median(curlMlsdPath) / oursMs, median(curlMlsd) / oursMs, median(curl) / oursMs,
                median(curlMlsdPath) / median(client), bench::peakRssMb(), loadStart, loadAverage());
    return 0;
}

}  // namespace

VEXO_BENCH("media-list", mediaList);
