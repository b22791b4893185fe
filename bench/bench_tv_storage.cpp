// disk-refresh [--disks N] [--runs N]: N (8 unless told) ext4 images on loop devices, mounted
// writable in a mount namespace of this process (root only), served by the Linux storage layer;
// times the TV's disk-list refresh that meets them all (one write test each) and the refresh
// after it, with nothing changed. Best and median of the runs (5 unless told).
#include "bench_registry.h"

#include "features/storage/tv_storage.h"
#include "platform/host_link.h"
#include "platform/linux_storage.h"

#include <vexo/abi/method_channel.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using namespace vexo;

// Returns the program's exit code, or -1 when it can't start, crashes or runs past 60 seconds, so
// callers need just one test against 0. `out`, when given, gets standard output alone, with the
// trailing newline trimmed.
int run(const QString &program, const QStringList &args, QByteArray *out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return -1;
    if (out)
        *out = p.readAllStandardOutput().trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Runs a coroutine to its end from plain code. The wrapper sets `done` after the task, while this
// loop keeps handling events so that replies the task waits on can arrive. False means 60 seconds
// went by first.
bool await(QCoro::Task<> task) {
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    auto runner = body();
    QDeadlineTimer deadline(60000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done;
}

// Sorts its own copy, so the caller keeps the order of the runs. An even count gives the upper of
// the two middle values: {1, 2, 3, 4} takes index 2, which is 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int benchTvStorage(int argc, char **argv) {
    int disks = 8, runs = 5;
    // Stops one short of the end, so a flag always has a value after it.
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--disks"))
            disks = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[++i]);
    }
    // The order matters: the process gets its own mount namespace first, then marks every mount in
    // it private. A new namespace keeps the propagation of the old one, so without the second step
    // the test disks could show up in the rest of the system.
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "disk-refresh needs root and a mount namespace of its own\n");
        return 2;
    }
    QTemporaryDir dir;
    QStringList devices, mounts;
    // Unmounts before detaching, since a loop device stays in use while its file system is
    // mounted. Both lists hold only what was really set up, so this also fits a setup that stopped
    // halfway.
    auto cleanup = [&] {
        for (const QString &m : mounts)
            run("umount", {"-l", m});
        for (const QString &d : devices)
            run("losetup", {"-d", d});
    };
    for (int i = 0; i < disks; ++i) {
        const QString image = dir.filePath(QString("d%1.img").arg(i));
        QByteArray device;
        // Each step needs the one before it, and `||` stops at the first failure. The image is a
        // sparse 32 MB file, `-F` lets mkfs work on a plain file, and `--show` prints the chosen
        // loop device, which ends up in `device`.
        if (run("truncate", {"-s", "32M", image}) != 0 ||
            run("mkfs.ext4", {"-q", "-F", "-L", QString("Disk%1").arg(i), image}) != 0 ||
            run("losetup", {"-f", "--show", image}, &device) != 0) {
            std::fprintf(stderr, "could not make disk %d\n", i);
            cleanup();
            return 1;
        }
        // Listed before the mount is tried, so a failed mount still gets its device detached.
        devices << QString::fromUtf8(device);
        const QString point = dir.filePath(QString("m%1").arg(i));
        QDir().mkpath(point);
        if (run("mount", {devices.last(), point}) != 0) {
            cleanup();
            return 1;
        }
        mounts << point;
    }
    const QSet<QString> ours(devices.begin(), devices.end());
    abi::Messenger messenger;
    LinuxStorageOptions options;
    // Names a D-Bus connection that nothing here opens, which leaves the host without a working
    // bus.
    options.bus = QDBusConnection(QStringLiteral("vexo-no-bus"));
    // Answers true for the loop devices made above and for no other device. The set is captured by
    // value, so the predicate doesn't depend on this function's locals.
    options.removable = [ours](const QString &d) { return ours.contains(d); };
    LinuxStorageHost host(&messenger, options);
    HostLink::attachMessenger(&messenger);

    std::vector<double> full, quiet;
    for (int r = 0; r < runs; ++r) {
        TvStorage storage;  // a fresh list: every disk is new and gets its write test
        QElapsedTimer t;
        t.start();
        await(storage.refresh());
        full.push_back(t.nsecsElapsed() / 1e6);
        // A refresh that missed a disk, or ran out of time before listing them, would give a
        // misleading figure, so the bench stops here.
        if (storage.volumes().size() != disks) {
            std::fprintf(stderr, "saw %lld of %d disks\n", (long long)storage.volumes().size(), disks);
            cleanup();
            return 1;
        }
        t.restart();
        // Uses the same `storage` object, which already knows the disks from the first refresh; a
        // new one would measure the first case again.
        await(storage.refresh());
        quiet.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("{\"bench\":\"disk-refresh\",\"disks\":%d,\"runs\":%d,\"newDisksBestMs\":%.2f,"
                "\"newDisksMedianMs\":%.2f,\"unchangedBestMs\":%.2f,\"unchangedMedianMs\":%.2f}\n",
                disks, runs, *std::min_element(full.begin(), full.end()), median(full),
                *std::min_element(quiet.begin(), quiet.end()), median(quiet));
    // The messenger is a local of this function, so the link lets go of it before it is destroyed.
    HostLink::detach();
    cleanup();
    return 0;
}

}  // namespace

VEXO_BENCH("disk-refresh", benchTvStorage);
