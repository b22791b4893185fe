// The network player on a real Samba server through the loopback relay, in a window (needs a
// display):
//   vexo-bench first-frame --network [--runs N]: opening the screen to its first drawn frame,
//     next to the mpv command-line player on the same relay address;
//   vexo-bench first-frame --network --next [--runs N]: the move to the queue's next file to its
//     first drawn frame, next to a fresh open of that file;
//   vexo-bench net-seek [--runs N]: a skip key to the first frame drawn at the target, for the
//     file through the relay and the same file on the local disk.
// Each prints the runs, the best and the median in ms.
#include "bench_frames.h"
#include "bench_net_page.h"
#include "bench_samba.h"
#include "bench_registry.h"

#include "features/media/media_source_service.h"
#include "player/engine_player.h"
#include "state/app_state.h"
#include "support/server_harness.h"
#include "player/media_fixture.h"
#include "ui/netplayer/network_player_model.h"
#include "ui/netplayer/network_player_screen.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace vexo;

using bench::frameAfter;
using bench::runsOf;
using bench::spin;

template <typename T>
std::optional<T> run(QCoro::Task<T> task, int ms) {
    std::optional<T> out;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        out = co_await std::move(task);
        done = true;
    };
    auto t = runner();
    spin([&] { return done; }, ms);
    return out;
}

void report(const char *what, std::vector<qint64> ms) {
    if (ms.empty()) {
        std::printf("%s: no run reached its frame\n", what);
        return;
    }
    std::string list;
    for (qint64 v : ms)
        list += std::to_string(v) + " ";
    std::sort(ms.begin(), ms.end());
    std::printf("%s: %sms, best %lld, median %lld\n", what, list.c_str(), static_cast<long long>(ms.front()),
                static_cast<long long>(ms[ms.size() / 2]));
}

using Stage = bench::NetStage;
using Page = bench::NetPage;

// A real Samba server with the test files, and the media service's relay addresses for them.
struct Served {
    test::SambaServer smb;
    QTemporaryDir local;
    std::optional<MediaConnection> conn;
    QString error;
    bool start(const QStringList &names) {
        if (!smb.start()) {
            error = smb.error();
            return false;
        }
        for (const QString &name : names) {
            if (!test::makeMedia(local.filePath(name), 60, {}, QStringLiteral("1280x720"))) {
                error = QStringLiteral("ffmpeg could not make the test file");
                return false;
            }
            QFile::copy(local.filePath(name), smb.root() + "/" + name);
            QFile::setPermissions(smb.root() + "/" + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        }
        conn = bench::sambaConnection(smb);
        return true;
    }
    QString relay(const QString &name) {
        MediaEntry entry;
        entry.id = entry.name = name;
        const std::optional<Playback> p =
            run(MediaSourceService::instance()->playbackFor(*conn, entry, smb.options().password), 20000);
        return p && p->url ? *p->url : QString();
    }
};

bool has(int argc, char **argv, const char *flag) {
    for (int i = 0; i < argc; ++i)
        if (!std::strcmp(argv[i], flag))
            return true;
    return false;
}

}  // namespace

// The mpv command-line player's process start to its first decoded frame and exit, on `url`; the
// relay answers on this thread, so the event loop keeps running while mpv reads.
qint64 mpvFirstFrame(const QString &url) {
    QProcess mpv;
    QElapsedTimer t;
    t.start();
    mpv.start(QStringLiteral("mpv"), {"--no-config", "--really-quiet", "--ao=null", "--vo=null", "--frames=1", url});
    if (!spin([&] { return mpv.state() == QProcess::NotRunning; }, 20000))
        mpv.kill();
    return mpv.exitStatus() == QProcess::NormalExit && mpv.exitCode() == 0 ? t.elapsed() : -1;
}

namespace {

int openFirstFrames(Stage &stage, Served &served, int runs) {
    const QString url = served.relay(QStringLiteral("film.mp4"));
    if (url.isEmpty())
        return 1;
    std::vector<qint64> ours;
    std::vector<qint64> theirs;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        {
            Page page;
            NetworkPlayerScreen in;
            in.url = url;
            in.title = QStringLiteral("film.mp4");
            if (!page.open(stage, in, clock))
                return 1;
            const qint64 ms = frameAfter(stage.window, clock, [&] { return page.model->firstFrame(); });
            if (ms >= 0)
                ours.push_back(ms);
        }
        if (!QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty()) {
            const qint64 ms = mpvFirstFrame(url);
            if (ms >= 0)
                theirs.push_back(ms);
        }
    }
    report("network player, open to first frame shown (Samba, relay)", ours);
    if (QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty())
        std::printf("mpv: not installed (apt-get install mpv)\n");
    else
        report("mpv, process start to first frame decoded and exit (vo=null, same relay address)", theirs);
    return ours.empty() ? 1 : 0;
}

int nextFirstFrames(Stage &stage, Served &served, int runs) {
    const QString first = served.relay(QStringLiteral("film.mp4"));
    const QString second = served.relay(QStringLiteral("next.mp4"));
    if (first.isEmpty() || second.isEmpty())
        return 1;
    std::vector<qint64> moves;
    std::vector<qint64> fresh;
    for (int i = 0; i < runs; ++i) {
        auto list = std::make_shared<std::vector<QueuedFile>>();
        for (const QString &fileName : {QStringLiteral("film.mp4"), QStringLiteral("next.mp4")}) {
            const QString name = fileName;
            QueuedFile f;
            f.id = f.title = name;
            // Each move asks the media service again, as the folder's queue does.
            f.resolve = [&served, name](std::function<bool()>) -> QCoro::Task<std::optional<QString>> {
                MediaEntry entry;
                entry.id = entry.name = name;
                const Playback p = co_await MediaSourceService::instance()->playbackFor(*served.conn, entry, served.smb.options().password);
                co_return p.url;
            };
            list->push_back(std::move(f));
        }
        {
            QElapsedTimer clock;
            Page page;
            NetworkPlayerScreen in;
            in.url = first;
            in.title = QStringLiteral("film.mp4");
            in.queue = FileQueue(list, 0);
            if (!page.open(stage, in, clock))
                return 1;
            if (frameAfter(stage.window, clock, [&] { return page.model->firstFrame(); }) < 0)
                continue;
            spin([] { return false; }, 1500);
            // The next file may open in the same engine, whose first-frame flag then stays up:
            // count a frame only once the engine's position went back to the new file's start.
            QObject *before = page.model->activeOutput();
            EnginePlayer *engine = page.model->enginePlayer();
            const qint64 oldPosition = engine ? engine->position() : 0;
            bool restarted = false;
            int framesSince = 0;
            QMetaObject::Connection frames;
            if (auto *out = qobject_cast<VideoOutput *>(before))
                frames = QObject::connect(out, &VideoOutput::frameChanged, out, [&] {
                    if (restarted)
                        ++framesSince;
                });
            clock.start();
            page.model->playFromList(1);
            const qint64 ms = frameAfter(stage.window, clock, [&] {
                if (page.model->title() != QStringLiteral("next.mp4") || page.model->preparing())
                    return false;
                if (page.model->activeOutput() != before)
                    return page.model->firstFrame();
                EnginePlayer *now = page.model->enginePlayer();
                if (now && now->position() + 500 < oldPosition)
                    restarted = true;
                return restarted && framesSince > 0;
            });
            QObject::disconnect(frames);
            if (ms >= 0)
                moves.push_back(ms);
        }
        {
            QElapsedTimer clock;
            Page page;
            NetworkPlayerScreen in;
            in.url = served.relay(QStringLiteral("next.mp4"));
            in.title = QStringLiteral("next.mp4");
            if (!page.open(stage, in, clock))
                return 1;
            const qint64 ms = frameAfter(stage.window, clock, [&] { return page.model->firstFrame(); });
            if (ms >= 0)
                fresh.push_back(ms);
        }
    }
    report("network player, Play now to the next file's first frame shown (Samba, relay)", moves);
    report("network player, a fresh open of the same file to its first frame shown", fresh);
    return moves.empty() ? 1 : 0;
}

int seekFrames(Stage &stage, const QString &url, const char *what, int runs) {
    QElapsedTimer clock;
    Page page;
    NetworkPlayerScreen in;
    in.url = url;
    in.title = QStringLiteral("film.mp4");
    if (!page.open(stage, in, clock))
        return 1;
    if (frameAfter(stage.window, clock, [&] { return page.model->firstFrame(); }) < 0)
        return 1;
    EnginePlayer *engine = page.model->enginePlayer();
    spin([&] { return engine->position() > 1000; }, 10000);
    std::vector<qint64> ms;
    for (int i = 0; i < runs; ++i) {
        const qint64 target = engine->position() + 5000;
        clock.start();
        page.model->key(Qt::Key_Right, Qt::NoModifier, false);
        const qint64 took = frameAfter(stage.window, clock, [&] {
            const qint64 at = engine->position();
            return at >= target - 300 && at <= target + 1500;
        });
        if (took >= 0)
            ms.push_back(took);
        // Let the bubble go so the next key is a fresh skip, not a chained one.
        spin([] { return false; }, 1500);
    }
    report(what, ms);
    return ms.empty() ? 1 : 0;
}

}  // namespace

// Called by `vexo-bench first-frame --network ...`.
int netFirstFrame(int argc, char **argv) {
    Stage stage;
    if (!stage.ready) {
        std::fprintf(stderr, "first-frame --network: no window (needs a display)\n");
        return 1;
    }
    Served served;
    if (!served.start({QStringLiteral("film.mp4"), QStringLiteral("next.mp4")})) {
        std::fprintf(stderr, "first-frame --network: %s\n", qPrintable(served.error));
        return 1;
    }
    const int runs = runsOf(argc, argv);
    return has(argc, argv, "--next") ? nextFirstFrames(stage, served, runs) : openFirstFrames(stage, served, runs);
}

namespace {

int netSeek(int argc, char **argv) {
    Stage stage;
    if (!stage.ready) {
        std::fprintf(stderr, "net-seek: no window (needs a display)\n");
        return 1;
    }
    Served served;
    if (!served.start({QStringLiteral("film.mp4")})) {
        std::fprintf(stderr, "net-seek: %s\n", qPrintable(served.error));
        return 1;
    }
    const int runs = runsOf(argc, argv);
    const QString relay = served.relay(QStringLiteral("film.mp4"));
    if (relay.isEmpty())
        return 1;
    int rc = seekFrames(stage, relay, "net-seek, skip key to the frame at +5 s (Samba, relay)", runs);
    rc |= seekFrames(stage, served.local.filePath(QStringLiteral("film.mp4")), "net-seek, skip key to the frame at +5 s (local file)", runs);
    return rc;
}

}  // namespace

VEXO_BENCH("net-seek", netSeek);
