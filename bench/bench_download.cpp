// download [--mib N] [--rounds R]: a file of N MiB (1024 unless told) from a local nginx through
// the download facility, next to `curl -o` of the same address: MB/s and CPU seconds, best and
// median of R rounds (5 unless told), the UI thread's longest stall while ours runs (the largest
// gap between two turns of a 1 ms timer on it, less the 1 ms) beside the same while curl runs
// (nothing of ours on it then: the scheduler's share), and the load.
//
// offline-queue [--episodes N] [--records M]: a season of N episodes (200) queued at once: time
// to the first transfer and the writes of "offline.json" that follow; then `allItems` over M
// records (2 000).
#include "bench_frames.h"
#include "bench_registry.h"

#include "core/clock.h"
#include "features/download_service.h"
#include "platform/download_facility.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to the spawned programs so that they inherit this process's environment. Declared outside
// the namespace because inside it the name would mean a different variable.
extern char **environ;

namespace {

using namespace vexo;

// User and system time together: 1 s and 500000 µs of user time with 250000 µs of system time give
// 1.75.
double cpuSeconds(const rusage &u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Covers all the threads of this process since its start, but not its children, so callers take
// the difference of two readings. Curl's time comes from `wait4` instead.
double selfCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpuSeconds(u);
}

// One entry per counted round in each list; the warm-up round adds none.
struct Figures {
    std::vector<double> rate;  // MB/s (MiB)
    std::vector<double> cpu;   // seconds
};

// `highest` is true for rates, where more is better, and false for times. An empty list gives 0.
double best(std::vector<double> v, bool highest) {
    if (v.empty())
        return 0;
    return highest ? *std::max_element(v.begin(), v.end()) : *std::min_element(v.begin(), v.end());
}

// For an even count it is the mean of the two middle values: 1, 2, 4 and 9 give 3. An empty list
// gives 0.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The longest gap between two turns of a 1 ms timer on this thread while it runs, less the 1 ms.
class StallMeter {
public:
    // Measuring begins on construction and needs a turning event loop on this thread. The timer's
    // lambda holds `this`, so the meter has to stay where it was built.
    StallMeter() {
        m_tick.setTimerType(Qt::PreciseTimer);
        // `restart` returns the time since the last turn and begins the next gap in one step. A
        // turn that comes 18 ms after the one before counts as a stall of 17.
        QObject::connect(&m_tick, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_pulse.restart() - 1); });
        m_pulse.start();
        m_tick.start(1);
    }
    qint64 longestMs() const { return m_longest; }

private:
    QElapsedTimer m_pulse;
    QTimer m_tick;
    qint64 m_longest = 0;
};

// Runs a program to its end with this thread's event loop turning; its CPU time comes back
// through wait4.
int runProgram(const std::vector<std::string> &args, double &cpu, qint64 &stallMs) {
    // The pointers lead into the strings of `args`, which therefore must stay unchanged until the
    // spawn; the closing null marks the end of the list.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage u{};
    // Created after the spawn, so the cost of starting the process does not appear as a stall.
    StallMeter meter;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // `WNOHANG` keeps the call from blocking, because a blocked thread would show up as one
        // long stall. The call also reaps the child and fills `u` with that child's usage alone.
        const pid_t got = wait4(pid, &status, WNOHANG, &u);
        // A result of 0 means that the program is still running. An interrupted call is tried
        // again on the next tick, while any other error ends the wait.
        if (got == pid || (got < 0 && errno != EINTR))
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    stallMs = meter.longestMs();
    cpu = cpuSeconds(u);
    // A program ended by a signal has no exit code and gives -1, as does one that could not be
    // spawned.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// nginx from the tests' configuration over `root`, on a free port of 127.0.0.1.
class Nginx {
public:
    ~Nginx() {
        // The check matters: `kill` with -1 would signal every process this user may signal.
        // Waiting for the exit then keeps nginx from using its folders while the temporary
        // directory is being removed.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    // Fills in the configuration, starts nginx and returns true only once it accepts connections,
    // so the caller can request a file at once.
    bool start(const QString &root, const QString &work) {
        QFile in(test::sourceDir() + "/tests/services/nginx/nginx.conf.in");
        if (!in.open(QIODevice::ReadOnly))
            return false;
        QString conf = QString::fromUtf8(in.readAll());
        // Listening on port 0 lets the system choose a free port. The probe is closed again before
        // nginx starts, since nginx has to bind the same port itself.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        m_port = probe.serverPort();
        probe.close();
        conf.replace("@PORT@", QString::number(m_port)).replace("@ROOT@", root).replace("@WORK@", work);
        QFile out(work + "/nginx.conf");
        if (!out.open(QIODevice::WriteOnly))
            return false;
        out.write(conf.toUtf8());
        // Closed explicitly so that the whole configuration is on disk before nginx reads it.
        out.close();
        // `/usr/sbin` is often not in a user's PATH, so it is tried first; the bare name leaves
        // the search to `posix_spawnp`.
        const std::string nginx = QFileInfo::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
        // Kept in named strings because `argv` holds only pointers into them.
        const std::string c = (work + "/nginx.conf").toStdString(), p = work.toStdString(),
                          e = (work + "/error.log").toStdString();
        const char *argv[] = {nginx.c_str(), "-c", c.c_str(), "-p", p.c_str(), "-e", e.c_str(), nullptr};
        if (posix_spawnp(&m_pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
            return false;
        // A successful spawn does not mean that the port is open yet, so a connection is tried
        // until one succeeds. A refused one returns at once, hence the short sleep between the
        // tries.
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            if (s.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    QString url(const QString &name) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(name); }

private:
    pid_t m_pid = -1;
    quint16 m_port = 0;
};

int download(int argc, char **argv) {
    qint64 mib = 1024;
    int rounds = 5;
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--mib"))
            mib = QByteArray(argv[i + 1]).toLongLong();
        if (!std::strcmp(argv[i], "--rounds"))
            rounds = QByteArray(argv[i + 1]).toInt();
    }
    // In 64 bits, because the default of 1024 MiB is already 1073741824 bytes and twice that no
    // longer fits a signed 32-bit number.
    const qint64 size = mib * 1024 * 1024;
    QTemporaryDir tmp;
    const QString www = tmp.filePath("www"), work = tmp.filePath("nginx"), out = tmp.filePath("out");
    for (const QString &d : {www, work, out})
        QDir().mkpath(d);
    {
        // The scope closes the file before nginx serves it, so its full size is on disk.
        QFile f(www + "/big.bin");
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        // A fixed seed gives the same bytes on each start of the bench. One random block of 1 MiB
        // is written `mib` times, which is cheaper than making new data for the whole file.
        QRandomGenerator rng(7);
        rng.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        for (qint64 i = 0; i < mib; ++i)
            f.write(block);
    }
    Nginx nginx;
    if (!nginx.start(www, work)) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    const QString url = nginx.url("big.bin");

    HttpDownloadFacility::Options o;
    o.tableFolder = tmp.path();
    o.folders = {out};
    HttpDownloadFacility facility(std::move(o));
    if (!test::await(facility.start(), 10000))
        return 1;

    Figures ours, curl;
    // Unlike the rates, the stalls are kept as the worst of the counted rounds, since a median
    // would hide a single long freeze.
    qint64 stall = 0, curlStall = 0;
    const double loadStart = bench::loadAverage();
    const double mb = double(size) / (1024.0 * 1024.0);
    const std::string curlOut = (out + "/curl.bin").toStdString();
    // One warm-up of each, so both read from the page cache.
    for (int r = -1; r < rounds; ++r) {
        // Removed first, so the size check below can only see a file made in this round.
        QFile::remove(out + "/ours.bin");
        DownloadTask task;
        task.taskId = QStringLiteral("bench%1").arg(r + 1);
        task.url = url;
        task.directory = out;
        task.filename = QStringLiteral("ours.bin");
        task.group = QStringLiteral("offline");
        bool done = false, failed = false;
        // Waits in the event loop (not a polling loop), so the CPU figure is the transfer's.
        QEventLoop wait;
        // Connected before the task is queued, so an early end is not missed. Progress reports and
        // other tasks' updates are skipped; the rest set the flags and stop the wait.
        auto c = QObject::connect(&facility, &DownloadFacility::updated, [&](const DownloadTaskUpdate &u) {
            if (u.isProgress || u.task.taskId != task.taskId)
                return;
            done = done || u.status == DownloadTaskStatus::complete;
            failed = failed || u.status == DownloadTaskStatus::failed || u.status == DownloadTaskStatus::notFound;
            if (done || failed)
                wait.quit();
        });
        QElapsedTimer t;
        t.start();
        const double cpu0 = selfCpu();
        // An optional so that the meter can be destroyed in the middle of the round, and built in
        // place because it cannot be copied or moved.
        std::optional<StallMeter> meter(std::in_place);
        if (!test::await(facility.enqueue(task), 10000).value_or(false))
            return 1;
        // The download may already have ended while `enqueue` was awaited. The `quit` of that
        // moment had no effect on a loop not yet running, so entering it now would wait for the
        // whole ten minutes.
        if (!done && !failed) {
            // Bound to `wait`, so a timer left over from a finished round disappears with that
            // round's loop. When it does fire, `done` is still false and the round is reported as
            // not completed.
            QTimer::singleShot(600000, &wait, &QEventLoop::quit);
            wait.exec();
        }
        const double sec = t.elapsed() / 1000.0, cpu = selfCpu() - cpu0;
        const qint64 roundStall = meter->longestMs();
        // Stopped before curl runs, because its timer would go on ticking on this thread and
        // disturb curl's own stall figure.
        meter.reset();
        QObject::disconnect(c);
        // A reported completion is not enough: the file must also have the full size, or the rate
        // would be worked out from bytes that never arrived.
        if (!done || QFileInfo(out + "/ours.bin").size() != size) {
            std::fprintf(stderr, "the facility's download did not complete\n");
            return 1;
        }
        ::unlink(curlOut.c_str());
        double curlCpu = 0;
        qint64 roundCurlStall = 0;
        t.restart();
        if (runProgram({"curl", "-s", "-o", curlOut, url.toStdString()}, curlCpu, roundCurlStall) != 0 ||
            QFileInfo(QString::fromStdString(curlOut)).size() != size) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        const double curlSec = t.elapsed() / 1000.0;
        // The warm-up is dropped only after both sides have run and passed their checks, so a
        // failure in it still ends the bench.
        if (r < 0)
            continue;
        // The amount is in MiB, so 1024 MiB in 2 s count as 512.
        ours.rate.push_back(mb / sec);
        ours.cpu.push_back(cpu);
        curl.rate.push_back(mb / curlSec);
        curl.cpu.push_back(curlCpu);
        stall = std::max(stall, roundStall);
        curlStall = std::max(curlStall, roundCurlStall);
        std::fprintf(stderr, "round %d: ours %.1f MiB/s %.2f s cpu (UI stall %lld ms), curl %.1f MiB/s %.2f s cpu (UI stall %lld ms), load %.1f\n",
                     r + 1, mb / sec, cpu, (long long)roundStall, mb / curlSec, curlCpu, (long long)roundCurlStall,
                     bench::loadAverage());
    }
    // `rate_ratio_median` is our rate over curl's, so here a value above 1 means that ours was
    // faster.
    std::printf("{\"bench\":\"download\",\"mib\":%lld,\"rounds\":%d,"
                "\"ours_mib_s_best\":%.1f,\"ours_mib_s_median\":%.1f,\"ours_cpu_s_best\":%.2f,\"ours_cpu_s_median\":%.2f,"
                "\"curl_mib_s_best\":%.1f,\"curl_mib_s_median\":%.1f,\"curl_cpu_s_best\":%.2f,\"curl_cpu_s_median\":%.2f,"
                "\"rate_ratio_median\":%.2f,\"ui_longest_stall_ms\":%lld,\"ui_stall_during_curl_ms\":%lld,"
                "\"peak_rss_mb\":%.1f,\"load_start\":%.1f,\"load_end\":%.1f}\n",
                (long long)mib, rounds, best(ours.rate, true), median(ours.rate), best(ours.cpu, false), median(ours.cpu),
                best(curl.rate, true), median(curl.rate), best(curl.cpu, false), median(curl.cpu),
                median(ours.rate) / median(curl.rate), (long long)stall, (long long)curlStall, bench::peakRssMb(), loadStart,
                bench::loadAverage());
    return 0;
}

VEXO_BENCH("download", download);

// A facility that only notes when the first task arrives; nothing is transferred.
class NotingFacility : public DownloadFacility {
public:
    // Borrowed from `offlineQueue` and read by `enqueue`, so it has to be set before the first
    // task can arrive.
    QElapsedTimer *clock = nullptr;
    // -1 means that no task has come yet. `offlineQueue` sets it back when it restarts the clock,
    // so the mark is relative to the start of the queueing.
    qint64 firstAtNs = -1;
    int enqueued = 0;
    QCoro::Task<> start() override { co_return; }
    // Answers true like a facility that has taken the task, but sends no update afterwards, so the
    // service sees transfers that began and never end.
    QCoro::Task<bool> enqueue(DownloadTask) override {
        if (firstAtNs < 0)
            firstAtNs = clock->nsecsElapsed();
        ++enqueued;
        co_return true;
    }
    QCoro::Task<bool> pause(QString) override { co_return true; }
    QCoro::Task<bool> resume(QString) override { co_return true; }
    QCoro::Task<> cancel(QStringList) override { co_return; }
    QCoro::Task<std::optional<DownloadTask>> taskForId(QString) override { co_return std::nullopt; }
    void setFreeSpaceToKeepMb(qint64) override {}
    void setPartialFolder(QString) override {}
};

// Counts the times "offline.json" is put in place (each write renames its ".tmp" over it).
class WriteCounter {
public:
    explicit WriteCounter(const QString &folder) {
        // Non-blocking, so that `poll` comes back as soon as no more events are waiting.
        m_fd = inotify_init1(IN_NONBLOCK);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~WriteCounter() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Returns the running total since the counter was made, not the number since the last call.
    // Without a working inotify the read fails and the total stays 0.
    int poll() {
        // Aligned because the bytes are read in place as `inotify_event` records.
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                break;
            // One read can return several records of different lengths, each a header followed by
            // `len` bytes of padded name. "offline.json" takes 16 bytes with its padding, so with
            // the header of 16 the step is 32.
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
                // The name must match exactly, so events for the ".tmp" file are not counted. A
                // `len` of 0 means a record without a name.
                if (e->len && !std::strcmp(e->name, "offline.json"))
                    ++m_writes;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return m_writes;
    }

private:
    int m_fd = -1;
    int m_writes = 0;
};

// Fifty episodes make a season, counted from 1: number 73 becomes season 2, episode 24, with the
// key ep:100073. All share one `itemKey`, so they belong to the same series.
OfflineItem episode(int n) {
    OfflineItem i;
    i.profileId = QStringLiteral("pa");
    i.key = QStringLiteral("ep:%1").arg(100000 + n);
    i.itemKey = QStringLiteral("series:77");
    i.title = QStringLiteral("A Long Running Show");
    i.subLine = QStringLiteral("S%1 · E%2 · Episode title number %2").arg(1 + n / 50).arg(1 + n % 50);
    i.picture = QStringLiteral("http://127.0.0.1:9/img/%1.jpg").arg(n);
    i.containerExtension = QStringLiteral("mkv");
    i.episode = OfflineItem::episodeJson(QString::number(100000 + n), 1 + n / 50, 1 + n % 50, i.subLine, i.containerExtension);
    return i;
}

int offlineQueue(int argc, char **argv) {
    int episodes = 200, records = 2000;
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--episodes"))
            episodes = QByteArray(argv[i + 1]).toInt();
        if (!std::strcmp(argv[i], "--records"))
            records = QByteArray(argv[i + 1]).toInt();
    }
    QTemporaryDir tmp;
    QElapsedTimer clock;
    clock.start();
    DownloadService service;
    auto owned = std::make_unique<NotingFacility>();
    // The service takes ownership below, so this plain pointer is what is left for reading the
    // figures. It stays usable while the service keeps the facility.
    NotingFacility *facility = owned.get();
    facility->clock = &clock;
    service.setFacility(std::move(owned));
    // The address only has to exist for a task to be built; the noting facility never requests it.
    service.streamUrlFor = [](const OfflineItem &i) -> std::optional<QString> {
        return QStringLiteral("http://127.0.0.1:9/series/u/p/") + i.sourceId() + ".mkv";
    };
    if (!test::await(service.init(tmp.path()), 10000))
        return 1;
    service.setActiveProfile(QStringLiteral("pa"));
    // Made after `init`, so files put in place before that moment are not seen.
    WriteCounter writes(tmp.path());
    test::settle(50);
    writes.poll();

    // As the season's download button does: one enqueue per episode, in one go.
    clock.restart();
    facility->firstAtNs = -1;
    int accepted = 0;
    for (int n = 0; n < episodes; ++n)
        accepted += service.enqueue(episode(n)) ? 1 : 0;
    // Taken before the event loop turns again, so it covers only the synchronous part of the calls
    // and not the work they leave for later.
    const double queueMs = clock.nsecsElapsed() / 1e6;
    QDeadlineTimer deadline(5000);
    // The first task may reach the facility only once the event loop turns. If it arrived during
    // the calls above, the loop ends at once.
    while (facility->firstAtNs < 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double firstMs = facility->firstAtNs / 1e6;
    // The debounced write comes 600 ms after the last change; wait well past it.
    QDeadlineTimer settle(2000);
    while (!settle.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        writes.poll();
    }
    const int writesAfterQueue = writes.poll();
    const qint64 fileBytes = QFileInfo(tmp.filePath("offline.json")).size();

    // The queries over many records: finished downloads of many seasons.
    for (int n = episodes; n < records; ++n) {
        OfflineItem i = episode(n);
        i.id = QStringLiteral("off%1").arg(1700000000000000LL + n);
        // Two of three records are finished and the third is queued: 201 divides by 3 and stays
        // queued, while 202 and 203 are done. Progress and finish time follow the same test, so
        // each record agrees with itself.
        i.status = n % 3 ? OfflineStatus::done : OfflineStatus::queued;
        i.order = n;
        i.progress = n % 3 ? 1.0 : 0.0;
        i.finishedAtMs = n % 3 ? std::optional<qint64>(Clock::nowMs()) : std::nullopt;
        // Puts the finished record in directly instead of going through `enqueue`, so its status,
        // order and times stay as set here.
        service.place(i);
    }
    std::vector<double> allMs;
    qsizetype listed = 0;
    // Repeated 50 times because a single call is too short to measure well; the median evens out
    // the odd slow one.
    for (int r = 0; r < 50; ++r) {
        QElapsedTimer t;
        t.start();
        listed = service.allItems().size();
        allMs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::vector<double> forMs;
    for (int r = 0; r < 50; ++r) {
        QElapsedTimer t;
        t.start();
        (void)service.itemsFor(QStringLiteral("pa"));
        forMs.push_back(t.nsecsElapsed() / 1e6);
    }
    // "records" is the number `allItems` returned, not the one asked for, so a record that was not
    // listed shows in the output.
    std::printf("{\"bench\":\"offline-queue\",\"episodes\":%d,\"accepted\":%d,\"enqueue_all_ms\":%.2f,"
                "\"first_transfer_ms\":%.2f,\"transfers_started\":%d,\"offline_json_writes\":%d,\"offline_json_bytes\":%lld,"
                "\"records\":%lld,\"all_items_ms_median\":%.3f,\"all_items_ms_best\":%.3f,\"items_for_ms_median\":%.3f,"
                "\"peak_rss_mb\":%.1f}\n",
                episodes, accepted, queueMs, firstMs, facility->enqueued, writesAfterQueue, (long long)fileBytes,
                (long long)listed, median(allMs), best(allMs, false), median(forMs), bench::peakRssMb());
    return 0;
}

VEXO_BENCH("offline-queue", offlineQueue);

}  // namespace
