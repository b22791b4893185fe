// tv-mark-inside [--runs R]: "Mark everything inside as watched" of the TV folder browser on a
// folder of a real Samba share holding 1 500 videos in five levels (300 each), through the TV
// media adapter with the server saved in a private keyring: the time from the choice to the
// marks stored, the writes of tv_media_resume.json it asked for (one) and the videos marked
// (the first 1 000 found), next to `smbclient -c "recurse ON; ls"` of the same tree. Best and
// median of R runs (5 unless told).
#include "bench_registry.h"

#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/tv_media_adapter.h"
#include "features/media/tv_media_resume.h"
#include "platform/host_link.h"
#include "plugins/secure_storage_plugin.h"
#include "support/private_keyring.h"
#include "support/server_harness.h"
#include "tv/media/tv_media_browser.h"
#include "tv/media/tv_server_actions.h"

#include <vexo/abi/method_channel.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

// Takes the flag by reference because it is changed by a coroutine resumed inside processEvents; a
// copy would never be seen to change. Returns false when the deadline came first.
bool spinUntil(const bool &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done;
}

// Waits up to 60 s for a task and hands back its value, or nothing when it had not finished by
// then.
template <typename T>
std::optional<T> wait(QCoro::Task<T> task) {
    std::optional<T> out;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        out = co_await std::move(task);
        done = true;
    };
    auto t = runner();
    spinUntil(done, 60000);
    return out;
}

// The counterpart of wait for tasks without a value: the return tells whether the task finished in
// time, not whether its work succeeded.
bool waitVoid(QCoro::Task<> task, int ms = 120000) {
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    auto t = runner();
    return spinUntil(done, ms);
}

// Sorts a copy; with the default 5 runs the result is the third smallest.
double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int tvMarkInside(int argc, char **argv) {
    // Kept at 1 or more when read from the command line, because the report takes min_element of
    // the measurements and that needs at least one.
    int runs = 5;
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    QTemporaryDir data;
    QString why;
    test::PrivateKeyring keyring;
    if (!keyring.start(&why)) {
        std::fprintf(stderr, "keyring: %s\n", qPrintable(why));
        return 1;
    }
    // The keyring has to be running and set for this process before the plugin and the store use
    // it, so the saved password goes to the private keyring.
    keyring.useInThisProcess();
    abi::Messenger messenger;
    host::SecureStoragePlugin plugin(QStringLiteral("vexo-bench-tv-mark-inside"));
    plugin.serve(&messenger);
    // HostLink is given the address of a local messenger, which is why it is detached again before
    // the normal return.
    HostLink::attachMessenger(&messenger);

    test::SambaServer smb;
    if (!smb.start()) {
        std::fprintf(stderr, "samba: %s\n", qPrintable(smb.error()));
        return 1;
    }
    // Parents come before their children, each path one level deeper than the one before.
    const QStringList levels{"Tree", "Tree/a", "Tree/a/b", "Tree/a/b/c", "Tree/a/b/c/d"};
    QList<QPair<QString, QByteArray>> files;
    for (const QString &l : levels)
        files.append({l + "/", {}});
    // The remainder spreads the videos evenly: number 7 goes to levels[2] as "Tree/a/b/Episode
    // 0007.mkv", and 1500 over 5 levels makes 300 each.
    for (int i = 0; i < 1500; ++i)
        files.append({QStringLiteral("%1/Episode %2.mkv").arg(levels[i % 5]).arg(i, 4, 10, QLatin1Char('0')), "v"});
    if (!test::writeTree(smb.root(), files))
        return 1;

    MediaSourceService service;
    // The store is loaded before the server is added to it.
    if (!waitVoid(service.store()->load()))
        return 1;
    MediaConnection::Fields f;
    f.id = MediaConnection::newId();
    f.name = QStringLiteral("NAS");
    f.type = MediaSourceType::smb;
    f.host = smb.host();
    f.port = smb.port();
    f.share = QStringLiteral("media");
    f.username = smb.options().user;
    // The password travels beside the connection rather than in its fields. From here on the
    // connection returned by the store is used, since the local fields have been moved from.
    const auto saved = wait(service.store()->upsert(MediaConnection(std::move(f)), smb.options().password));
    if (!saved) {
        std::fprintf(stderr, "the server could not be saved\n");
        return 1;
    }
    const TvServerConnection server = TvMediaAdapter::toConn(*saved);
    TvMediaAdapter adapter(&service);
    TvMediaResume resume;
    // The resume file goes to the temporary folder, so the marks of a real profile are not
    // touched.
    resume.bindToFolder(data.path());
    MediaPosters posters;
    TvMediaBrowser browser;
    TvMediaBrowser::Host host;
    // The callbacks hold a reference to the adapter, which is declared before the browser and the
    // actions and therefore outlives both.
    host.backend = [&adapter] { return &adapter; };
    host.shown = [] { return true; };
    browser.setHost(host);
    browser.setStores(&resume, &posters);
    if (!waitVoid(browser.open(server)))
        return 1;
    // The folder entry is taken from the opened root listing, so markInside receives it just as
    // the browser shows it. It is copied because it is used long after the loop.
    std::optional<TvServerEntry> tree;
    for (const TvServerEntry &e : browser.shownEntries())
        if (e.name == QStringLiteral("Tree"))
            tree = e;
    if (!tree) {
        std::fprintf(stderr, "no Tree folder listed\n");
        return 1;
    }
    TvServerActionSteps steps;
    steps.backend = [&adapter] { return &adapter; };
    steps.shown = [] { return true; };
    TvServerActions actions(&browser, steps);

    std::vector<double> marking, smbclient;
    int writes = 0, marked = 0;
    for (int r = 0; r < runs; ++r) {
        // Each run begins without marks. Waiting for the write that clearing may cause, before the
        // counter is read, keeps it out of the run's own number.
        resume.clear();
        resume.waitForWrites();
        const int before = resume.writeCount();
        QElapsedTimer t;
        t.start();
        if (!waitVoid(actions.markInside(server, *tree, true)))
            return 1;
        marking.push_back(double(t.nsecsElapsed()) / 1e6);
        // The counter runs on across runs, so the difference gives this run's writes. Both figures
        // are overwritten each time and the report shows those of the last run.
        writes = resume.writeCount() - before;
        marked = resume.count();

        QProcess p;
        QElapsedTimer c;
        c.start();
        // A new process per run, so its time includes starting up and signing in, whereas the
        // adapter works from a browser opened before the runs.
        p.start(QStringLiteral("smbclient"),
                {QStringLiteral("//%1/media").arg(smb.host()), "-p", QString::number(smb.port()), "-U",
                 smb.options().user + "%" + smb.options().password, "-D", "Tree", "-c", "recurse ON; ls"});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            std::fprintf(stderr, "smbclient failed: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        smbclient.push_back(double(c.nsecsElapsed()) / 1e6);
    }
    // Pending writes finish while the temporary folder still exists.
    resume.waitForWrites();
    // Removes the saved server while HostLink is still attached; detaching comes after it.
    waitVoid(service.store()->remove(server.id));
    HostLink::detach();
    std::printf("{\"bench\":\"tv-mark-inside\",\"videos\":1500,\"levels\":5,\"runs\":%d,\"marked\":%d,"
                "\"resumeFileWrites\":%d,\"mark_ms\":{\"best\":%.1f,\"median\":%.1f},"
                "\"smbclient_ms\":{\"best\":%.1f,\"median\":%.1f}}\n",
                runs, marked, writes, *std::min_element(marking.begin(), marking.end()), medianOf(marking),
                *std::min_element(smbclient.begin(), smbclient.end()), medianOf(smbclient));
    return 0;
}

}  // namespace

VEXO_BENCH("tv-mark-inside", tvMarkInside);
