// mark-inside [--runs R]: the videos under a folder of a real Samba share (1000 videos in four
// levels), collected as "Mark everything inside" does, next to `smbclient -c "recurse; ls"` of
// the same tree; best and median of R runs (5 unless told).
#include "bench_registry.h"

#include "features/media/media_source_service.h"
#include "player/play_queue.h"
#include "support/server_harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

// Takes its vector by value, so sorting leaves the caller's order alone. An even count gives the
// upper of the two middle values: with 4 runs, index 2, the third smallest. An empty vector gives
// 0.
double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The tree is built once and shared by all runs. Each run times the walk first and smbclient
// second, and a failure in either ends the bench with 1 and prints no figures.
int markInside(int argc, char **argv) {
    int runs = 5;
    // Stopping one short of the end keeps argv[i + 1] in range, so a trailing --runs without a
    // number is ignored.
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[i + 1]);
    test::SambaServer smb;
    if (!smb.start()) {
        std::fprintf(stderr, "samba: %s\n", qPrintable(smb.error()));
        return 1;
    }
    const QStringList levels{"Tree", "Tree/a", "Tree/a/b", "Tree/a/b/c"};
    QList<QPair<QString, QByteArray>> files;
    for (const QString &l : levels)
        files.append({l + "/", {}});
    // i % 4 spreads the videos evenly, 250 to a level: i = 5 becomes Tree/a/Episode 0005.mkv.
    for (int i = 0; i < 1000; ++i)
        files.append({QStringLiteral("%1/Episode %2.mkv").arg(levels[i % 4]).arg(i, 4, 10, QLatin1Char('0')), "v"});
    if (!test::writeTree(smb.root(), files))
        return 1;
    MediaConnection::Fields f;
    f.id = QStringLiteral("bench-smb");
    f.type = MediaSourceType::smb;
    f.host = smb.host();
    f.port = smb.port();
    f.share = QStringLiteral("media");
    f.username = smb.options().user;
    const MediaConnection conn(std::move(f));
    const std::optional<QString> password = smb.options().password;
    MediaSourceService *service = MediaSourceService::instance();

    // The inner lambda captures nothing and takes its values as parameters, because a coroutine's
    // frame keeps its parameters but not its lambda's captures, and this lambda object is gone
    // once the call returns.
    std::function<QCoro::Task<std::vector<MediaEntry>>(QString)> lister = [&](QString folder) -> QCoro::Task<std::vector<MediaEntry>> {
        return [](MediaSourceService *s, MediaConnection c, std::optional<QString> p, QString id) -> QCoro::Task<std::vector<MediaEntry>> {
            const QList<MediaEntry> listed = co_await s->browse(c, id, p);
            co_return std::vector<MediaEntry>(listed.begin(), listed.end());
        }(service, conn, password, std::move(folder));
    };
    std::vector<double> walk, smbclient;
    for (int r = 0; r < runs; ++r) {
        bool done = false;
        size_t found = 0;
        QElapsedTimer t;
        t.start();
        // The coroutine reaches found and done through this lambda's captures, so runner has to
        // stay alive until the walk ends.
        auto runner = [&]() -> QCoro::Task<> {
            const std::vector<MediaEntry> v = co_await videosUnder<MediaEntry>(
                lister, QStringLiteral("Tree"), [](const MediaEntry &e) { return e.id; },
                [](const MediaEntry &e) { return e.isDir; }, [](const MediaEntry &e) { return !e.isDir && e.isVideo(); });
            found = v.size();
            done = true;
        };
        auto task = runner();
        QDeadlineTimer deadline(120000);
        // The walk resumes from events on this thread, so they are pumped here; blocking instead
        // would stall it until the deadline.
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The exact count keeps a partial walk from passing as a fast one.
        if (!done || found != 1000) {
            std::fprintf(stderr, "walk found %zu of 1000\n", found);
            return 1;
        }
        walk.push_back(double(t.nsecsElapsed()) / 1e6);

        QProcess p;
        QElapsedTimer c;
        c.start();
        // The clock is already running, so process start and sign-in count towards smbclient's
        // time. -D Tree starts it in the folder the walk starts from.
        p.start(QStringLiteral("smbclient"),
                {QStringLiteral("//%1/media").arg(smb.host()), "-p", QString::number(smb.port()), "-U",
                 smb.options().user + "%" + smb.options().password, "-D", "Tree", "-c", "recurse; ls"});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            std::fprintf(stderr, "smbclient failed: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        smbclient.push_back(double(c.nsecsElapsed()) / 1e6);
    }
    std::printf("{\"bench\":\"mark-inside\",\"videos\":1000,\"levels\":4,\"runs\":%d,"
                "\"walk_ms\":{\"best\":%.1f,\"median\":%.1f},\"smbclient_ms\":{\"best\":%.1f,\"median\":%.1f}}\n",
                runs, *std::min_element(walk.begin(), walk.end()), medianOf(walk),
                *std::min_element(smbclient.begin(), smbclient.end()), medianOf(smbclient));
    return 0;
}

VEXO_BENCH("mark-inside", markInside);

}  // namespace
