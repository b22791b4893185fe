// vexo-bench first-frame URL: milliseconds from DualPlayer::open to the first frame the render
// API draws (software renderer, so it runs without a display).
#include "bench_registry.h"

#include "player/dual_player.h"
#include "player/mpv_engine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <mpv/render.h>

#include <cstdio>
#include <vector>

namespace {

struct SoftwareSink {
    mpv_render_context *context = nullptr;
    std::vector<unsigned char> pixels;
    qint64 firstFrameMs = -1;
    QElapsedTimer *clock = nullptr;

    static void onUpdate(void *self) {
        auto *sink = static_cast<SoftwareSink *>(self);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [sink] { sink->draw(); }, Qt::QueuedConnection);
    }

    void draw() {
        if (!context)
            return;
        if (!(mpv_render_context_update(context) & MPV_RENDER_UPDATE_FRAME))
            return;
        int size[2] = {640, 360};
        size_t stride = 640 * 4;
        pixels.resize(stride * 360);
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                     {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("rgb0")},
                                     {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                     {MPV_RENDER_PARAM_SW_POINTER, pixels.data()},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_render(context, params) >= 0 && firstFrameMs < 0)
            firstFrameMs = clock->elapsed();
    }

    bool attach(vexo::MpvCore *core) {
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&context, core->handle, params) < 0) {
            context = nullptr;
            return false;
        }
        mpv_render_context_set_update_callback(context, &SoftwareSink::onUpdate, this);
        return true;
    }

    void release() {
        if (!context)
            return;
        mpv_render_context_set_update_callback(context, nullptr, nullptr);
        mpv_render_context_free(context);
        context = nullptr;
    }
};

int firstFrame(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench first-frame URL\n");
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[0]);
    vexo::MpvEngine::setGlobalOptions({{"ao", "null"}});
    QElapsedTimer clock;
    SoftwareSink sink;
    sink.clock = &clock;
    std::shared_ptr<vexo::MpvCore> core;
    bool attachFailed = false;
    {
        vexo::DualPlayer player(true);
        // The renderer binds as soon as the slot exists, before the media is handed over.
        QObject::connect(&player, &vexo::DualPlayer::changed, [&] {
            if (sink.context || attachFailed || !player.active())
                return;
            auto *engine = qobject_cast<vexo::MpvEngine *>(player.active()->player.get());
            core = engine ? engine->core() : nullptr;
            attachFailed = !core || !sink.attach(core.get());
        });
        clock.start();
        auto task = player.open(url);
        QDeadlineTimer deadline(20000);
        while (sink.firstFrameMs < 0 && !attachFailed && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        sink.release();
        core.reset();
        player.dispose();
    }
    QDeadlineTimer gone(10000);
    while (vexo::MpvEngine::liveInstances() > 0 && !gone.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (sink.firstFrameMs < 0) {
        std::fprintf(stderr, "first-frame: no frame within 20 s\n");
        return 1;
    }
    std::printf("{\"kind\":\"first-frame\",\"ms\":%lld}\n", static_cast<long long>(sink.firstFrameMs));
    return 0;
}

}  // namespace

VEXO_BENCH("first-frame", firstFrame);
