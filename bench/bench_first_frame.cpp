// vexo-bench first-frame URL: milliseconds from DualPlayer::open to the first frame the engine
// draws (its software renderer, so it runs without a display).
#include "bench_registry.h"

#include "player/dual_player.h"
#include "player/mpv_engine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <cstdio>

namespace {

int firstFrame(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench first-frame URL\n");
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[0]);
    vexo::MpvEngine::setGlobalOptions({{"ao", "null"}});
    QElapsedTimer clock;
    qint64 firstFrameMs = -1;
    {
        vexo::DualPlayer player(true);
        clock.start();
        auto task = player.open(url);
        QDeadlineTimer deadline(20000);
        while (firstFrameMs < 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            vexo::VideoOutput *output = player.activeFirstFrame();
            if (output && output->hasFirstFrame())
                firstFrameMs = clock.elapsed();
        }
        player.dispose();
    }
    QDeadlineTimer gone(10000);
    while (vexo::MpvEngine::liveInstances() > 0 && !gone.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (firstFrameMs < 0) {
        std::fprintf(stderr, "first-frame: no frame within 20 s\n");
        return 1;
    }
    std::printf("{\"kind\":\"first-frame\",\"ms\":%lld}\n", static_cast<long long>(firstFrameMs));
    return 0;
}

}  // namespace

VEXO_BENCH("first-frame", firstFrame);
