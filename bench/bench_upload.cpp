// upload [--mib N] [--rounds R] [--proto webdav|ftp]: a file of N MiB (1024 unless told) sent
// to a real lighttpd WebDAV server and a real ProFTPD through the uploader, next to `curl -T` of
// the same file, the two taking turns at going first: MiB/s of each, best and median of R rounds
// (5 unless told), the UI thread's longest stall while ours runs (the largest gap between two
// turns of a 1 ms timer on it, less the 1 ms) beside the same while curl runs (then nothing of
// ours is on it: the scheduler's share), and the load. For WebDAV also the CPU seconds per upload
// of the sender (this process; curl) and of lighttpd while it takes that upload: lighttpd is a
// single process that receives and writes the file, so when it is the slowest stage the rates
// follow its cost and the disk's, not the sender's.
#include "bench_frames.h"
#include "bench_proc.h"
#include "bench_registry.h"

#include "features/media/upload.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using vexo::bench::processCpuSeconds;

using namespace vexo;

class Destination : public UploadDestination {
public:
    Destination(MediaConnection server, std::optional<QString> secret, UploadProtocol protocol)
        : m_server(std::move(server)), m_secret(std::move(secret)), m_protocol(protocol) {}
    QString name() const override { return m_server.name(); }
    UploadProtocol protocol() const override { return m_protocol; }
    QCoro::Task<std::optional<QString>> loadSecret() const override { co_return m_secret; }
    MediaConnection server() const override { return m_server; }

private:
    MediaConnection m_server;
    std::optional<QString> m_secret;
    UploadProtocol m_protocol;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double best(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Turns this thread's event loop until `done`, timing the run and the loop's longest gap. The
// loop sleeps between events: processEvents() with a time limit never waits for events, so a
// loop of it spun a core for as long as a transfer ran, ours and curl's alike.
struct Timed {
    double seconds = 0;
    qint64 stallMs = 0;
    double senderCpu = 0;
    double serverCpu = -1;
};
Timed onLoop(const std::function<bool()> &done, int limitMs) {
    Timed out;
    QEventLoop loop;
    QElapsedTimer pulse, t;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        out.stallMs = std::max(out.stallMs, pulse.restart() - 1);
        if (done() || t.elapsed() >= limitMs)
            loop.quit();
    });
    t.start();
    pulse.start();
    tick.start(1);
    if (!done())
        loop.exec();
    tick.stop();
    out.seconds = t.nsecsElapsed() / 1e9;
    return out;
}

double rusageSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The process whose command line names `file` (-1: none). The servers run in a PID namespace
// of their own, so the pid files hold numbers that mean nothing here.
qint64 processRunning(const QString &file) {
    const QByteArray wanted = file.toUtf8();
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (!args.isEmpty() && args.first().endsWith("lighttpd") && args.contains(wanted))
            return pid;
    }
    return -1;
}

QCoro::Task<bool> sent(std::shared_ptr<const UploadDestination> d, QString file, QString name) {
    co_await DefaultNetworkUploader::instance().upload(std::move(d), std::move(file), std::move(name), QString());
    co_return true;
}

int upload(int argc, char **argv) {
    qint64 mib = 1024;
    int rounds = 5;
    QString only;
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--mib"))
            mib = QByteArray(argv[i + 1]).toLongLong();
        if (!std::strcmp(argv[i], "--rounds"))
            rounds = QByteArray(argv[i + 1]).toInt();
        if (!std::strcmp(argv[i], "--proto"))
            only = QString::fromLatin1(argv[i + 1]);
    }
    const qint64 size = mib * 1024 * 1024;
    QTemporaryDir tmp;
    const QString file = tmp.filePath("big.bin");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        QRandomGenerator rng(11);
        rng.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        for (qint64 i = 0; i < mib; ++i)
            f.write(block);
    }
    test::WebdavServer dav;
    test::FtpServer ftp;
    if (!dav.start() || !ftp.start()) {
        std::fprintf(stderr, "servers: %s %s\n", qPrintable(dav.error()), qPrintable(ftp.error()));
        return 1;
    }
    QProcess::execute(QStringLiteral("chmod"), {"-R", "a+rwX", dav.root(), ftp.root()});
    const auto dest = [&](bool isDav) {
        MediaConnection::Fields f;
        f.id = isDav ? "dav" : "ftp";
        f.name = f.id;
        f.type = isDav ? MediaSourceType::webdav : MediaSourceType::ftp;
        f.host = "127.0.0.1";
        f.port = isDav ? dav.port() : ftp.port();
        if (!isDav)
            f.username = ftp.options().user;
        return std::make_shared<Destination>(MediaConnection(f), isDav ? std::nullopt : std::optional<QString>(ftp.options().password),
                                             isDav ? UploadProtocol::webdav : UploadProtocol::ftp);
    };
    const double mb = double(size) / (1024.0 * 1024.0);
    struct Row {
        const char *name;
        bool dav;
        std::vector<double> ours, curl;
        qint64 stall = 0, curlStall = 0;
        std::vector<double> oursCpu, curlCpu, serverOurs, serverCurl;
    } rows[] = {{.name = "webdav", .dav = true}, {.name = "ftp", .dav = false}};
    const double loadStart = bench::loadAverage();
    for (Row &row : rows) {
        if (!only.isEmpty() && only != row.name)
            continue;
        const QString root = row.dav ? dav.root() : ftp.root();
        // ProFTPD serves each session from a process of its own; lighttpd is the one process.
        const qint64 serverPid = row.dav ? processRunning(dav.dir(QStringLiteral("lighttpd.conf"))) : -1;
        const QString curlUrl = row.dav ? dav.url() + "/curl.bin"
                                        : QStringLiteral("ftp://%1:%2@127.0.0.1:%3/curl.bin")
                                              .arg(ftp.options().user, ftp.options().password)
                                              .arg(ftp.port());
        for (int r = -1; r < rounds; ++r) {
            QFile::remove(root + "/ours.bin");
            QFile::remove(root + "/curl.bin");
            auto runOurs = [&]() -> std::optional<Timed> {
                bool finished = false, ok = false;
                auto runner = [&]() -> QCoro::Task<> {
                    try {
                        ok = co_await sent(dest(row.dav), file, "ours.bin");
                    } catch (const std::exception &e) {
                        std::fprintf(stderr, "%s: %s\n", row.name, e.what());
                    }
                    finished = true;
                };
                const double cpu = rusageSeconds(RUSAGE_SELF), server = processCpuSeconds(serverPid);
                auto task = runner();
                Timed t = onLoop([&] { return finished; }, 600000);
                t.senderCpu = rusageSeconds(RUSAGE_SELF) - cpu;
                if (server >= 0)
                    t.serverCpu = processCpuSeconds(serverPid) - server;
                if (!ok || QFileInfo(root + "/ours.bin").size() != size)
                    return std::nullopt;
                return t;
            };
            auto runCurl = [&]() -> std::optional<Timed> {
                QProcess curl;
                curl.setStandardOutputFile(QProcess::nullDevice());
                const double cpu = rusageSeconds(RUSAGE_CHILDREN), server = processCpuSeconds(serverPid);
                curl.start(QStringLiteral("curl"), {"-s", "-S", "-T", file, curlUrl});
                if (!curl.waitForStarted(5000))
                    return std::nullopt;
                Timed t = onLoop([&] { return curl.state() == QProcess::NotRunning; }, 600000);
                if (server >= 0)
                    t.serverCpu = processCpuSeconds(serverPid) - server;
                curl.waitForFinished(5000);  // reaped: its CPU counts among the children's
                t.senderCpu = rusageSeconds(RUSAGE_CHILDREN) - cpu;
                if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0 ||
                    QFileInfo(root + "/curl.bin").size() != size) {
                    std::fprintf(stderr, "%s: curl failed: %s\n", row.name, curl.readAllStandardError().constData());
                    return std::nullopt;
                }
                return t;
            };
            std::optional<Timed> ours, theirs;
            if (r % 2 == 0) {
                ours = runOurs();
                theirs = runCurl();
            } else {
                theirs = runCurl();
                ours = runOurs();
            }
            if (!ours || !theirs) {
                std::fprintf(stderr, "%s: %s failed\n", row.name, ours ? "curl" : "the uploader");
                return 1;
            }
            if (r < 0)
                continue;  // warm-up
            row.ours.push_back(mb / ours->seconds);
            row.curl.push_back(mb / theirs->seconds);
            row.oursCpu.push_back(ours->senderCpu);
            row.curlCpu.push_back(theirs->senderCpu);
            if (ours->serverCpu >= 0 && theirs->serverCpu >= 0) {
                row.serverOurs.push_back(ours->serverCpu);
                row.serverCurl.push_back(theirs->serverCpu);
            }
            row.stall = std::max(row.stall, ours->stallMs);
            row.curlStall = std::max(row.curlStall, theirs->stallMs);
            std::fprintf(stderr,
                         "%s round %d: ours %.1f MiB/s (UI stall %lld ms, CPU %.2f s, server CPU %.2f s), curl %.1f MiB/s "
                         "(UI stall %lld ms, CPU %.2f s, server CPU %.2f s), load %.1f\n",
                         row.name, r + 1, mb / ours->seconds, (long long)ours->stallMs, ours->senderCpu, ours->serverCpu,
                         mb / theirs->seconds, (long long)theirs->stallMs, theirs->senderCpu, theirs->serverCpu,
                         bench::loadAverage());
        }
    }
    std::printf("{\"bench\":\"upload\",\"mib\":%lld,\"rounds\":%d", (long long)mib, rounds);
    for (const Row &row : rows) {
        if (row.ours.empty())
            continue;
        std::printf(",\"%s_ours_mib_s_best\":%.1f,\"%s_ours_mib_s_median\":%.1f,\"%s_curl_mib_s_best\":%.1f,"
                    "\"%s_curl_mib_s_median\":%.1f,\"%s_ratio\":%.2f,\"%s_ui_longest_stall_ms\":%lld,"
                    "\"%s_ui_stall_during_curl_ms\":%lld",
                    row.name, best(row.ours), row.name, median(row.ours), row.name, best(row.curl), row.name, median(row.curl),
                    row.name, median(row.ours) / median(row.curl), row.name, (long long)row.stall, row.name,
                    (long long)row.curlStall);
        std::printf(",\"%s_ours_cpu_s_median\":%.2f,\"%s_curl_cpu_s_median\":%.2f", row.name, median(row.oursCpu), row.name,
                    median(row.curlCpu));
        if (!row.serverOurs.empty())
            std::printf(",\"%s_server_cpu_s_median_ours\":%.2f,\"%s_server_cpu_s_median_curl\":%.2f", row.name,
                        median(row.serverOurs), row.name, median(row.serverCurl));
    }
    std::printf(",\"peak_rss_mb\":%.1f,\"load_start\":%.1f,\"load_end\":%.1f}\n", bench::peakRssMb(), loadStart,
                bench::loadAverage());
    return 0;
}

}  // namespace

VEXO_BENCH("upload", upload);
