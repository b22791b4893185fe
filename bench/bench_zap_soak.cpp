// vexo-bench zap-soak [--switches N] [--size WxH]: the resident memory of channel switches. A
// loopback server paces three live MPEG-TS channels (made by ffmpeg) at their own bit rate; one
// player plays the first for a while (a single play), then switches N times (300 by default)
// round the channels, each switch waiting for the new picture, then closes. One JSON line: the
// resident memory in MiB before, after the single play, after the switches and after closing,
// and what each switch kept on average.
#include "bench_registry.h"

#include "core/http_server.h"
#include "player/dual_player.h"
#include "player/mpv_engine.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

// Resident memory now (VmRSS), in MiB.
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

void spin(int ms) {
    QDeadlineTimer until(ms);
    while (!until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool makeChannel(const QString &path, const char *colour, const QString &size) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return false;
    QProcess p;
    p.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     QStringLiteral("testsrc=size=%1:rate=25,drawbox=c=%2:t=fill:w=iw/3:h=ih/3").arg(size, colour),
                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "60", "-c:v", "libx264",
                     "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac", "-b:a", "96k",
                     "-f", "mpegts", path});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Waits for the task and the event loop; false when it did not end in time.
template <typename T>
bool awaitTask(QCoro::Task<T> task, int ms, T *out = nullptr) {
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        T value = co_await std::move(task);
        if (out)
            *out = value;
        done = true;
    };
    auto t = runner();
    QDeadlineTimer deadline(ms);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done;
}

bool awaitTask(QCoro::Task<> task, int ms) {
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    auto t = runner();
    QDeadlineTimer deadline(ms);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done;
}

bool waitFirstFrame(vexo::DualPlayer &player, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        vexo::VideoOutput *output = player.activeFirstFrame();
        if (output && output->hasFirstFrame())
            return true;
    }
    return false;
}

int zapSoak(int argc, char **argv) {
    using namespace vexo;
    int switches = 300;
    QString size = QStringLiteral("1280x720");
    for (int i = 0; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--switches") == 0)
            switches = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--size") == 0)
            size = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir media;
    const char *colours[] = {"red", "blue", "green"};
    QList<QByteArray> bodies;
    for (const char *c : colours) {
        const QString path = media.filePath(QString::fromLatin1(c) + QStringLiteral(".ts"));
        if (!makeChannel(path, c, size)) {
            std::fprintf(stderr, "zap-soak: ffmpeg could not make the channels\n");
            return 1;
        }
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        bodies << f.readAll();
    }
    HttpServer server;
    for (int i = 0; i < bodies.size(); ++i) {
        const QByteArray body = bodies[i];
        // At the stream's own pace (60 s of media), in tenths of a second.
        const qint64 piece = std::max<qint64>(4096, body.size() / 600);
        server.route(QStringLiteral("/live/%1.ts").arg(i), [body, piece](HttpExchange *x) {
            x->setPace(piece, 100);
            x->respondBytes(body, "video/mp2t");
        });
    }
    if (!server.listen()) {
        std::fprintf(stderr, "zap-soak: no loopback port\n");
        return 1;
    }
    const auto url = [&](int i) { return server.baseUrl() + QStringLiteral("/live/%1.ts").arg(i % bodies.size()); };
    MpvEngine::setGlobalOptions({{"ao", "null"}});

    spin(200);
    const double before = rssMb();
    double single = 0, after = 0;
    int failed = 0;
    QElapsedTimer took;
    {
        DualPlayer player(true);
        awaitTask(player.open(url(0)), 20000);
        if (!waitFirstFrame(player, 20000)) {
            std::fprintf(stderr, "zap-soak: no first frame\n");
            return 1;
        }
        spin(5000);
        single = rssMb();
        took.start();
        for (int i = 1; i <= switches; ++i) {
            bool ok = false;
            if (!awaitTask(player.switchTo(url(i)), 30000, &ok) || !ok)
                ++failed;
            // The old slot goes 250 ms after the swap: a zap of a user who looks a moment.
            spin(400);
            if (i % 50 == 0)
                std::fprintf(stderr, "zap-soak: %d switches, %.1f MiB\n", i, rssMb());
        }
        spin(2000);
        after = rssMb();
        player.dispose();
    }
    QDeadlineTimer gone(20000);
    while (MpvEngine::liveInstances() > 0 && !gone.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    spin(2000);
    const double closed = rssMb();
    std::printf("{\"kind\":\"zap-soak\",\"switches\":%d,\"failed\":%d,\"seconds\":%.1f,\"size\":\"%s\","
                "\"rss_before_mb\":%.1f,\"rss_single_mb\":%.1f,\"rss_after_mb\":%.1f,\"rss_closed_mb\":%.1f,"
                "\"kept_per_switch_mb\":%.3f}\n",
                switches, failed, double(took.elapsed()) / 1000.0, qPrintable(size), before, single, after, closed,
                (after - single) / switches);
    return failed == 0 ? 0 : 1;
}

}  // namespace

VEXO_BENCH("zap-soak", zapSoak);
