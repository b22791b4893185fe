// relay-vs-tool --proto ftp|webdav|smb [--mib N] [--runs R]: a file of N MiB (1024 unless told)
// on a real ProFTPD, signed-in lighttpd WebDAV or Samba, read whole by curl from the relay address
// the player gets from the media source service, next to the command-line tool reading the same
// file straight from the server (curl for FTP and WebDAV; smbclient held to what our SMB client
// speaks: SMB 2.1, every message signed). Ours and the tool take turns at going first, R rounds
// (5 unless told). Prints MiB/s of the best and the median run of each, the ratio of the medians,
// the UI thread's longest stall while the relay reads (the largest gap between two turns of a
// 1 ms timer on it, less the 1 ms, counted once the reading program runs) and its CPU seconds
// per read, the same two while the tool reads (the UI thread then has nothing of ours to do: on
// a busy machine, the scheduler's share of the stall), the relay thread's CPU seconds per read
// (median; the slowest stage of a relayed read, and a figure the load moves far less than the
// rates), the longest start of a program, and the load.
#include "bench_proc.h"
#include "bench_registry.h"
#include "bench_samba.h"

#include "features/media/media_source_service.h"
#include "support/server_harness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace vexo;

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

struct Timed {
    double seconds = -1;
    qint64 stallMs = 0;
    double uiCpu = 0;
    qint64 startMs = 0;  // QProcess::start until the program runs
};

// Runs a command to its end with this thread's event loop turning (the relay, when it lived
// here, needed it), timing the run and the loop's longest gap. The gap is counted from the
// moment the program runs: starting it forks this process and waits for the exec on this
// thread, a cost of the bench (milliseconds on a large process), not of what it measures.
Timed runTool(const QString &program, const QStringList &args) {
    Timed out;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QElapsedTimer pulse;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] { out.stallMs = std::max(out.stallMs, pulse.restart() - 1); });
    const double cpu = threadCpuSeconds();
    QElapsedTimer t;
    t.start();
    process.start(program, args);
    const bool started = process.waitForStarted(5000);
    out.startMs = t.elapsed();
    pulse.start();
    tick.start(1);
    if (started && process.state() != QProcess::NotRunning)
        loop.exec();
    tick.stop();
    const double secs = t.nsecsElapsed() / 1e9;
    out.uiCpu = threadCpuSeconds() - cpu;
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        out.seconds = secs;
    else
        std::fprintf(stderr, "%s failed (%d)\n", qPrintable(program), process.exitCode());
    return out;
}

template <typename T>
std::optional<T> runTask(QCoro::Task<T> task, int ms) {
    std::optional<T> out;
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            out = co_await std::move(task);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "failed: %s\n", e.what());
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

int relayVsTool(int argc, char **argv) {
    qint64 mib = 1024;
    int runs = 5;
    QString proto;
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--mib"))
            mib = QByteArray(argv[i + 1]).toLongLong();
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--proto"))
            proto = QString::fromLatin1(argv[i + 1]);
    }
    if (proto != "ftp" && proto != "webdav" && proto != "smb") {
        std::fprintf(stderr, "relay-vs-tool --proto ftp|webdav|smb [--mib N] [--runs R]\n");
        return 2;
    }
    const qint64 size = mib * 1024 * 1024;
    const double loadStart = bench::loadAverage();

    std::unique_ptr<test::ServerProcess> server;
    MediaConnection::Fields fields;
    fields.id = MediaConnection::newId();
    MediaEntry entry;
    entry.name = QStringLiteral("big.bin");
    entry.id = QStringLiteral("/big.bin");
    QString password;
    QString toolProgram = QStringLiteral("curl");
    QStringList toolArgs;
    if (proto == "ftp") {
        auto ftp = std::make_unique<test::FtpServer>();
        fields.type = MediaSourceType::ftp;
        fields.username = ftp->options().user;
        password = ftp->options().password;
        server = std::move(ftp);
    } else if (proto == "webdav") {
        fields.type = MediaSourceType::webdav;
        fields.username = QStringLiteral("vexo");
        password = QStringLiteral("pw");
        server = std::make_unique<test::WebdavServer>(test::WebdavServer::Options{.user = "vexo", .password = "pw"});
    } else {
        auto smb = std::make_unique<test::SambaServer>();
        fields.type = MediaSourceType::smb;
        fields.share = QStringLiteral("media");
        fields.username = smb->options().user;
        password = smb->options().password;
        entry.id = QStringLiteral("big.bin");
        server = std::move(smb);
    }
    if (!server->start()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(proto), qPrintable(server->error()));
        return 1;
    }
    if (!bench::writeRandomFile(server->root() + "/big.bin", mib))
        return 1;
    fields.host = server->host();
    fields.port = server->port();
    const QString hostPort = server->host() + ":" + QString::number(server->port());
    if (proto == "ftp")
        toolArgs = {"-s", "-S", "-u", *fields.username + ":" + password, "-o", "/dev/null", "ftp://" + hostPort + "/big.bin"};
    else if (proto == "webdav")
        toolArgs = {"-s", "-S", "-u", "vexo:pw", "-o", "/dev/null", "http://" + hostPort + "/big.bin"};
    else {
        toolProgram = QStringLiteral("smbclient");
        toolArgs = {"//" + server->host() + "/media", "-p", QString::number(server->port()), "-U", *fields.username + "%" + password,
                    "-m", "SMB2_10", "--option=clientsigning=required", "--option=clientmaxprotocol=SMB2_10",
                    "-c", "get big.bin /dev/null"};
    }
    const MediaConnection conn(std::move(fields));
    const std::optional<Playback> p = runTask(MediaSourceService::instance()->playbackFor(conn, entry, password), 20000);
    if (!p || !p->url) {
        std::fprintf(stderr, "no relay address\n");
        return 1;
    }
    const QStringList relayArgs{"-s", "-S", "-o", "/dev/null", *p->url};
    runTool(toolProgram, toolArgs);  // a warm page cache for both

    std::vector<double> ours, theirs;
    qint64 stallMs = 0, toolStallMs = 0, startMs = 0;
    double uiCpu = 0, toolUiCpu = 0;
    std::vector<double> relayCpu;
    for (int r = 0; r < runs; ++r) {
        auto oursOnce = [&] {
            const double relay = bench::threadsCpuSeconds("vexo-relay");
            const Timed t = runTool(QStringLiteral("curl"), relayArgs);
            if (relay >= 0)
                relayCpu.push_back(bench::threadsCpuSeconds("vexo-relay") - relay);
            ours.push_back(t.seconds);
            stallMs = std::max(stallMs, t.stallMs);
            uiCpu = std::max(uiCpu, t.uiCpu);
            startMs = std::max(startMs, t.startMs);
            return t.seconds > 0;
        };
        auto toolOnce = [&] {
            const Timed t = runTool(toolProgram, toolArgs);
            theirs.push_back(t.seconds);
            toolStallMs = std::max(toolStallMs, t.stallMs);
            toolUiCpu = std::max(toolUiCpu, t.uiCpu);
            startMs = std::max(startMs, t.startMs);
            return t.seconds > 0;
        };
        const bool ok = r % 2 == 0 ? oursOnce() && toolOnce() : toolOnce() && oursOnce();
        if (!ok)
            return 1;
    }
    const double mb = double(size) / (1024.0 * 1024.0);
    auto best = [&](std::vector<double> v) { return mb / *std::min_element(v.begin(), v.end()); };
    auto median = [&](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return mb / v[v.size() / 2];
    };
    std::sort(relayCpu.begin(), relayCpu.end());
    // The relay thread's: -1 when the read had none.
    const double relayCpuMedian = relayCpu.empty() ? -1 : relayCpu[relayCpu.size() / 2];
    std::printf("{\"bench\":\"relay-vs-tool\",\"proto\":\"%s\",\"tool\":\"%s\",\"mib\":%lld,\"runs\":%d,\"relay_mib_s\":[%.1f,%.1f],"
                "\"tool_mib_s\":[%.1f,%.1f],\"ratio\":%.2f,\"ui_longest_stall_ms\":%lld,\"ui_stall_during_tool_ms\":%lld,"
                "\"ui_cpu_s_per_read\":%.2f,\"ui_cpu_s_during_tool\":%.2f,\"relay_thread_cpu_s_per_read\":%.2f,\"longest_tool_start_ms\":%lld,\"peak_rss_mb\":%.1f,"
                "\"load_start\":%.1f,\"load_end\":%.1f}\n",
                qPrintable(proto), proto == "smb" ? "smbclient SMB2_10 signed" : "curl", (long long)mib, runs, best(ours),
                median(ours), best(theirs), median(theirs), median(ours) / median(theirs), (long long)stallMs,
                (long long)toolStallMs, uiCpu, toolUiCpu, relayCpuMedian, (long long)startMs, bench::peakRssMb(), loadStart, bench::loadAverage());
    return 0;
}

}  // namespace

VEXO_BENCH("relay-vs-tool", relayVsTool);
