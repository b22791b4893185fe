// tv-disk-check [--runs N]: one check of the TV's disk-format advice on the UI thread over 20
// attached volumes (FAT32, read-only and fine ones) whose problems are all among the 20
// remembered offers, so the check walks everything and offers nothing. Timed N times (2000
// unless told): best, median and worst in microseconds, and the read and write system calls the
// process made during the timed checks (from /proc/self/io; the check reads no file).
#include "bench_registry.h"

#include "data/stores/settings_store.h"
#include "state/nav/navigator.h"
#include "tv/downloads/tv_disk_format_host.h"
#include "tv/downloads/tv_disk_format_ui.h"
#include "tv/tv_storage_script.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using namespace vexo;

// syscr + syscw of this process.
qint64 ioCalls() {
    QFile f(QStringLiteral("/proc/self/io"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 calls = 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("syscr:") || line.startsWith("syscw:"))
            calls += line.mid(6).trimmed().toLongLong();
    return calls;
}

template <typename F>
bool spinUntil(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

int tvDiskCheck(int argc, char **argv) {
    int runs = 2000;
    for (int i = 0; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    QTemporaryDir dir;
    test::StorageScript host;
    host.answers.insert("formatCaps", QVariantMap{{"exfatFormat", true}, {"exfatMount", true}, {"adoptable", true}});
    QVariantList records;
    for (int i = 0; i < 20; ++i) {
        const char *fs = i % 3 == 0 ? "vfat" : i % 3 == 1 ? "ntfs" : "exfat";
        records << QVariantMap{{"dir", dir.filePath(QStringLiteral("d%1/Vexo Player").arg(i))}, {"state", i % 3 == 1 ? "mounted_ro" : "mounted"},
                               {"removable", true}, {"uuid", QStringLiteral("UUID-%1").arg(i)}, {"label", QStringLiteral("Disk %1").arg(i)},
                               {"fs", fs}, {"total", qint64(64) << 30}};
    }
    host.answers.insert("volumes", records);
    TvStorage storage;
    storage.setWriteTest([](const QString &) { return true; });
    bool ready = false;
    [](TvStorage &s, bool &r) -> QCoro::Task<> {
        co_await s.init();
        r = true;
    }(storage, ready);
    if (!spinUntil([&] { return ready; }) || storage.volumes().size() != 20)
        return 1;

    SettingsStore settings(dir.filePath(QStringLiteral("settings.json")));
    bool loaded = false;
    [](SettingsStore &s, bool &l) -> QCoro::Task<> {
        co_await s.load();
        l = true;
    }(settings, loaded);
    if (!spinUntil([&] { return loaded; }))
        return 1;
    int keys = 0;
    for (const TvVolume &v : storage.volumes())
        if (storage.issueOf(v) != TvDiskIssue::none && keys < 20) {
            settings.tvDiskWarn(tvDiskWarnKey(v.id, storage.issueOf(v)));
            ++keys;
        }
    for (int i = 0; keys < 20; ++i, ++keys)
        settings.tvDiskWarn(QStringLiteral("usb:OLD-%1:fat32").arg(i));

    Navigator nav;
    QQuickItem navHost;
    nav.setHost(&navHost);
    nav.push(new QQuickItem);
    TvDiskFormatter formatter;
    formatter.setStorage(&storage);
    formatter.settings = [&] { return &settings; };
    TvDiskFormatHostModel model;
    TvDiskFormatHostServices s;
    s.storage = &storage;
    s.formatter = &formatter;
    s.settings = [&] { return &settings; };
    int offers = 0;
    s.offer = [&](QQuickItem *, TvDiskSubject) -> QCoro::Task<> {
        ++offers;
        co_return;
    };
    model.setServices(std::move(s));
    model.setNavigator(&nav);
    spinUntil([&] { return !model.scheduled() && !model.busy(); });

    std::vector<double> us;
    us.reserve(size_t(runs));
    // Reading /proc/self/io makes read calls of its own: measured once, then taken off.
    const qint64 probe = ioCalls();
    const qint64 own = ioCalls() - probe;
    const qint64 before = ioCalls();
    QElapsedTimer t;
    for (int r = 0; r < runs; ++r) {
        t.start();
        { auto done = model.check(); }  // completes at once: nothing pending, nothing to offer
        us.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    const qint64 after = ioCalls();
    std::sort(us.begin(), us.end());
    std::printf("{\"bench\":\"tv-disk-check\",\"volumes\":%d,\"remembered\":%d,\"runs\":%d,\"offers\":%d,"
                "\"checkUs\":{\"best\":%.2f,\"median\":%.2f,\"worst\":%.2f},\"ioCallsDuringChecks\":%lld,\"goalUs\":1000}\n",
                int(storage.volumes().size()), int(settings.tvDiskWarned().size()), runs, offers, us.front(),
                us[us.size() / 2], us.back(), (long long)(after - before - own));
    return 0;
}

}  // namespace

VEXO_BENCH("tv-disk-check", tvDiskCheck);
