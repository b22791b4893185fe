// vexo-bench tv-mini-handover URL: milliseconds from TvMiniPlayer::show of a playing video to the
// first new frame the small window shows, next to a fresh open of the same stream (open to the
// first frame shown by a video item in the same window); needs a display.
#include "bench_frames.h"
#include "bench_registry.h"

#include "player/engine_player.h"
#include "player/mpv_engine.h"
#include "player/tv_video.h"
#include "state/theme/app_style.h"
#include "tv/shell/tv_mini_player.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace vexo;

int tvMiniHandover(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench tv-mini-handover URL\n");
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[0]);
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    MpvEngine::setGlobalOptions({{"ao", "null"}});
    installAppStyle();

    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent layerComponent(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/shell/TvMiniPlayerLayer.qml")));
    QQmlComponent videoComponent(&engine);
    videoComponent.setData("import QtQuick\nimport Vexo.Player\nEngineVideo { anchors.fill: parent }", QUrl());
    auto *layer = qobject_cast<QQuickItem *>(layerComponent.create());
    auto *fullItem = qobject_cast<QQuickItem *>(videoComponent.create());
    if (!layer || !fullItem) {
        std::fprintf(stderr, "tv-mini-handover: %s %s\n", qPrintable(layerComponent.errorString()),
                     qPrintable(videoComponent.errorString()));
        return 1;
    }
    fullItem->setParentItem(window.contentItem());
    layer->setParentItem(window.contentItem());
    layer->setSize(window.size());

    // A fresh open, drawn by a full-screen item.
    QElapsedTimer clock;
    clock.start();
    auto video = std::make_shared<MediaKitVideo>();
    auto opening = video->open(url, true);
    auto *out = qobject_cast<VideoOutput *>(video->output());
    fullItem->setProperty("output", QVariant::fromValue<QObject *>(out));
    const qint64 freshMs = bench::frameAfter(window, clock, [&] { return out && out->hasFirstFrame(); });
    if (freshMs < 0) {
        std::fprintf(stderr, "tv-mini-handover: no first frame within 20 s\n");
        return 1;
    }
    // Playing for a while, as a video being backed out of is.
    int frames = 0;
    QObject::connect(out, &VideoOutput::frameChanged, &window, [&] { ++frames; });
    bench::spin([&] { return frames >= 25; }, 20000);

    // The hand-over: the full item lets go, the window shows the same video.
    fullItem->setProperty("output", QVariant());
    const int before = frames;
    clock.restart();
    TvMiniPlayer::instance()->show(video, QStringLiteral("Bench"), nullptr, nullptr);
    const qint64 handoverMs = bench::frameAfter(window, clock, [&] { return frames > before; });
    TvMiniPlayer::instance()->close();
    delete layer;
    delete fullItem;
    bench::spin([] { return MpvEngine::liveInstances() == 0; }, 10000);
    if (handoverMs < 0) {
        std::fprintf(stderr, "tv-mini-handover: no frame in the window within 20 s\n");
        return 1;
    }
    std::printf("{\"kind\":\"tv-mini-handover\",\"ms\":%lld,\"first_frame_ms\":%lld,\"ratio\":%.3f}\n",
                static_cast<long long>(handoverMs), static_cast<long long>(freshMs),
                double(handoverMs) / double(std::max<qint64>(1, freshMs)));
    return 0;
}

}  // namespace

VEXO_BENCH("tv-mini-handover", tvMiniHandover);
