// usb-list [--files N] [--runs N] [--dir PATH]: a disk folder of N (20000 unless told) video
// files, each of its own length, in a folder of PATH (the temporary folder unless told); the TV
// storage reports it as a disk. Times the USB backend's listing of the folder (one length query
// per file) next to `find` printing the same sizes. Best and median of the runs (7 unless told).
#include "bench_registry.h"

#include "features/media/tv_media_backend.h"
#include "features/storage/tv_storage.h"
#include "features/storage/tv_usb_media_backend.h"
#include "platform/host_link.h"

#include <vexo/abi/method_channel.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

// Runs a task to its end from ordinary code by turning this thread's event loop, and hands back
// its value. An empty result means either that the task threw or that 120 seconds passed; the
// caller cannot tell the two apart.
template <typename T>
std::optional<T> await(QCoro::Task<T> task) {
    std::optional<T> out;
    bool done = false;
    // The lambda keeps a name because a coroutine lambda reads its captures through the lambda
    // object, which has to exist still whenever the body resumes. A temporary would be gone after
    // the first suspension.
    auto body = [&]() -> QCoro::Task<> {
        try {
            out = co_await std::move(task);
        } catch (...) {
        }
        // Set after the catch, so a task that throws ends the wait at once instead of running into
        // the deadline.
        done = true;
    };
    auto runner = body();
    QDeadlineTimer deadline(120000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return out;
}

// The counterpart of await() for tasks without a value: true only if the task completed within 60
// seconds.
bool awaitVoid(QCoro::Task<> task) {
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    auto runner = body();
    QDeadlineTimer deadline(60000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done;
}

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values,
// not their mean: 7 runs give the 4th smallest, 4 runs the 3rd. No runs give 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The values are milliseconds, so the best is the smallest.
double best(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// Lists nothing itself: the disks' folders are the bench's.
class NoServers : public TvMediaBackend {
public:
    QList<TvServerConnection> connections() const override { return {}; }
    QCoro::Task<> loadConnections() override { co_return; }
    QCoro::Task<QList<TvServerEntry>> list(TvServerConnection, std::optional<QString>) override { co_return {}; }
    QCoro::Task<std::optional<QString>> resolveUrl(TvServerConnection, TvServerEntry) override { co_return {}; }
    QCoro::Task<QList<TvServerEntry>> listSubtitles(TvServerConnection, std::optional<QString>) override { co_return {}; }
    QCoro::Task<QList<TvSubtitleFile>> subtitlesFor(TvServerConnection, std::optional<QString>, QString,
                                                    QStringList) override {
        co_return {};
    }
    QCoro::Task<std::optional<TvSubtitleFile>> readSubtitle(TvServerConnection, TvServerEntry) override { co_return {}; }
    QCoro::Task<QList<TvServerConnection>> sameDeviceAs(TvServerConnection) override { co_return {}; }
    QCoro::Task<bool> openSession(TvServerConnection) override { co_return false; }
    QCoro::Task<QString> moveEntry(TvServerConnection, TvServerEntry, std::optional<QString>) override {
        throw TvFileActionException(TvFileActionFailure::failed);
        // Never reached, but the co_return is what makes the function a coroutine. The exception
        // is therefore kept in the task and comes out where it is awaited, not at the call. The
        // other throwing overrides here follow the same pattern.
        co_return {};
    }
    QCoro::Task<> deleteEntry(TvServerConnection, TvServerEntry) override {
        throw TvFileActionException(TvFileActionFailure::failed);
        co_return;
    }
    QCoro::Task<QList<TvDiscoveredServer>> discover(qint64) override { co_return {}; }
    QCoro::Task<TvServerConnection> addDiscovered(TvDiscoveredServer) override { throw TvStateError("none"); co_return {}; }
    QCoro::Task<TvSignInResult> addDiscoveredSignIn(TvDiscoveredServer, std::optional<QString>, std::optional<QString>,
                                                    std::optional<QString>) override {
        co_return {};
    }
    QCoro::Task<TvServerConnection> addDiscoveredWith(TvDiscoveredServer, TvServerReach,
                                                      std::optional<TvOutsideLogin>) override {
        throw TvStateError("none");
        co_return {};
    }
    QCoro::Task<TvServerConnection> addManual(TvManualServer) override { throw TvStateError("none"); co_return {}; }
    QCoro::Task<TvServerConnection> update(TvServerConnection, TvManualServer) override {
        throw TvStateError("none");
        co_return {};
    }
    QCoro::Task<TvServerConnection> setReach(TvServerConnection, TvServerReach, std::optional<TvOutsideLogin>) override {
        throw TvStateError("none");
        co_return {};
    }
    QCoro::Task<TvOutsideCheck> checkOutside(TvOutsideLogin) override { co_return TvOutsideCheck::unreachable; }
    QCoro::Task<std::optional<TvOutsideOffer>> findOutside(QString, Cancelled, bool) override { co_return {}; }
};

int benchUsbList(int argc, char **argv) {
    int files = 20000, runs = 7;
    QString base = QDir::tempPath();
    // Stopping one short of argc guarantees that an option has a value after it; an option given
    // last without one is ignored. The extra ++i skips the value, so it is not read as an option.
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--files"))
            files = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--dir"))
            base = QString::fromLocal8Bit(argv[++i]);
    }
    // Made under the base folder so that --dir decides which file system is measured. The folder
    // and its files are removed when dir goes out of scope.
    QTemporaryDir dir(base + QStringLiteral("/vexo-usb-list-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no folder under %s\n", qPrintable(base));
        return 1;
    }
    const QString top = dir.path();
    const QString folder = top + QStringLiteral("/Movies");
    QDir().mkpath(folder);
    // The volume's "dir" entry below points here. It sits beside Movies, not inside it, so it adds
    // nothing to either listing.
    QDir().mkpath(top + QStringLiteral("/Vexo Player"));
    for (int i = 0; i < files; ++i) {
        // The number is padded to five digits: file 7 is "Episode 00007.mkv".
        QFile f(folder + QStringLiteral("/Episode %1.mkv").arg(i, 5, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "could not write file %d\n", i);
            return 1;
        }
        // Lengths run from 0 to 96 bytes and then repeat: file 96 has 96 bytes, file 97 none, file
        // 100 three. Neighbours differ, so the byte totals compared at the end depend on the sizes
        // read and not just on the count.
        f.write(QByteArray(i % 97, 'v'));
    }

    // Declared before storage and usb, so it is destroyed after them.
    abi::Messenger messenger;
    const QVariantList volumes{QVariantMap{{"dir", top + QStringLiteral("/Vexo Player")}, {"root", top},
                                           {"state", "mounted_ro"}, {"removable", true}, {"uuid", "BENCH"},
                                           {"label", "Bench"}, {"fs", "exfat"}}};
    // Answers the one call that describes the disk and refuses all others with an error. The list
    // is captured by value, so the handler holds its own copy.
    messenger.setHandler(abi::Side::Host, QString::fromLatin1(TvStorage::kChannel),
                         [volumes](const abi::MethodCall &c, abi::Reply reply) {
                             if (c.method == QLatin1String("volumes"))
                                 reply(abi::MethodResult::success(volumes));
                             else
                                 reply(abi::MethodResult::error("Failed", "not here"));
                         });
    // Attached before the storage is created, so the handler is in place for whatever the storage
    // asks.
    HostLink::attachMessenger(&messenger);
    TvStorage storage;
    TvUsbMediaBackend usb(std::make_unique<NoServers>(), &storage);
    // The disk is looked up only after loadConnections() has completed; an empty list then means
    // there is nothing to measure.
    if (!awaitVoid(usb.loadConnections()) || usb.connections().isEmpty()) {
        std::fprintf(stderr, "the disk did not show\n");
        return 1;
    }
    const TvServerConnection disk = usb.connections().first();

    std::vector<double> listing, find;
    qsizetype listed = 0, found = 0;
    qint64 listedBytes = 0, foundBytes = 0;
    // There is no warm-up round: the first run counts in the best and the median like the others.
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const std::optional<QList<TvServerEntry>> entries = await(usb.list(disk, folder));
        // Read before the sizes are added up, so the figure covers the listing and the event loop
        // turns it needed. Nanoseconds over 1e6 are milliseconds.
        listing.push_back(t.nsecsElapsed() / 1e6);
        if (!entries) {
            std::fprintf(stderr, "the listing failed\n");
            return 1;
        }
        listed = entries->size();
        listedBytes = 0;
        // An entry without a size counts as 0, so a missing size shows as a lower total unless
        // that file is empty.
        for (const TvServerEntry &e : *entries)
            listedBytes += e.size.value_or(0);

        QProcess p;
        t.restart();
        // No shell is involved: find receives a backslash and an n and turns them into the newline
        // itself. The depth limits keep out the folder itself and anything below its direct
        // children.
        p.start(QStringLiteral("find"), {folder, "-mindepth", "1", "-maxdepth", "1", "-type", "f", "-printf", "%s\\n"});
        p.waitForFinished(120000);
        const QByteArray out = p.readAllStandardOutput();
        // Covers starting the process and reading its output, but not the parsing below.
        find.push_back(t.nsecsElapsed() / 1e6);
        found = 0;
        foundBytes = 0;
        for (const QByteArray &line : out.split('\n')) {
            // The output ends in a newline, so split() yields an empty last piece: "12\n0\n" gives
            // "12", "0" and "". Counting it would make found one too high.
            if (line.isEmpty())
                continue;
            ++found;
            foundBytes += line.toLongLong();
        }
    }
    // Done while messenger, a local whose address HostLink was given, still exists.
    HostLink::detach();
    std::printf("{\"bench\":\"usb-list\",\"files\":%d,\"listed\":%lld,\"find_listed\":%lld,\"same_sizes\":%s,"
                "\"runs\":%d,\"list_best_ms\":%.2f,\"list_median_ms\":%.2f,\"find_best_ms\":%.2f,"
                "\"find_median_ms\":%.2f,\"folder\":\"%s\"}\n",
                files, (long long)listed, (long long)found, listedBytes == foundBytes ? "true" : "false", runs,
                best(listing), median(listing), best(find), median(find), qPrintable(base));
    // The counts and byte totals are those of the last round. The figures are printed before this
    // check, so a mismatch shows both in the output and in the exit code. With --runs 0 the times
    // are 0 and the result is 1, unless --files is 0 too.
    return listed == files && found == files && listedBytes == foundBytes ? 0 : 1;
}

}  // namespace

VEXO_BENCH("usb-list", benchUsbList);
