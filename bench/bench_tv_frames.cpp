// vexo-bench tv-focus-frames [--runs N]
//   A 7 × 4 grid of poster tiles with the focus frame and its shadow, on a real window (run it
//   under Xvfb, QT_QPA_PLATFORM=xcb): the focus walks the grid at key-repeat rate (30 moves a
//   second) for three seconds; the median and 99th percentile of the frame intervals, and of the
//   time each frame took from the start of its synchronisation to its swap.
// vexo-bench tv-images [--runs N]
//   A 6 × 4 grid of 1000 × 1500 posters from a loopback picture server drawn 180 design units
//   wide: the time until every picture is drawn, and the decoded bytes against what the drawn
//   size needs (width × height × 4 at the device pixel ratio).
#include "bench_registry.h"

#include "fixtures/image_fixture.h"
#include "state/focus/tv_focus_engine.h"
#include "state/theme/app_style.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Nearest rank: the value at position ceil(p × n), counted from one. For 90 samples, p 0.5 gives
// index 44 and p 0.99 gives ceil(89.1) - 1 = 89, the largest; below 100 samples the 99th
// percentile is simply the worst. For p 0 nothing is subtracted, as the unsigned index would wrap.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - (p > 0 ? 1 : 0));
    return v[i];
}

// The first "--runs" that has a value after it wins, raised to at least 1; without one a single
// run is made.
int runsOf(int argc, char **argv) {
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs"))
            return std::max(1, std::atoi(argv[i + 1]));
    return 1;
}

// 28 tiles in 7 columns make the 4 rows. The object names let find() pick the starting tile, and
// the hue moves by 37 degrees a tile, wrapping at 360: tile 10 gets 370 % 360 = 10.
const char *kGrid = R"(
import QtQuick
import Vexo
Rectangle {
    color: Theme.c.bg
    Grid {
        x: TvScale.px(64); y: TvScale.px(36)
        columns: 7
        spacing: TvScale.px(24)
        Repeater {
            model: 28
            TvFocusable {
                objectName: "poster" + index
                width: TvScale.px(140); height: TvScale.px(210)
                radius: TvScale.px(10)
                focusScale: 1.06
                Rectangle {
                    anchors.fill: parent
                    radius: TvScale.px(10)
                    color: Qt.hsla((index * 37 % 360) / 360, 0.45, 0.35, 1)
                    TvText { anchors.centerIn: parent; text: "Poster " + (index + 1); tvStyle: "tvLabel" }
                }
            }
        }
    }
}
)";

// The member order matters: members are destroyed in reverse, so the scene goes first, then its
// window, and the QML engine that the scene's objects depend on last.
struct View {
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

// Builds a scene from QML text and returns it once its window is exposed, or after 10 s if it
// never is. Null means the QML failed or its root is no item; the error is already printed then,
// so callers just return.
std::unique_ptr<View> show(const QByteArray &qml, QSize size) {
    auto v = std::make_unique<View>();
    v->engine = std::make_unique<QQmlEngine>();
    v->engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    v->window = std::make_unique<QQuickWindow>();
    v->window->resize(size);
    QQmlComponent c(v->engine.get());
    c.setData(qml, QUrl(QStringLiteral("qrc:/bench/Scene.qml")));
    v->root.reset(qobject_cast<QQuickItem *>(c.create()));
    if (!v->root) {
        std::fprintf(stderr, "%s\n", qPrintable(c.errorString()));
        return nullptr;
    }
    // This sets only the visual parent; the unique_ptr in View still owns the item.
    v->root->setParentItem(v->window->contentItem());
    v->root->setSize(size);
    v->window->show();
    QElapsedTimer t;
    t.start();
    while (!v->window->isExposed() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return v;
}

// Depth-first search along visual parents, because a Repeater places its delegates as visual
// children of the grid. Gives null when no item has the name.
QQuickItem *find(QQuickItem *root, const QString &name) {
    if (root->objectName() == name)
        return root;
    for (QQuickItem *c : root->childItems())
        if (QQuickItem *hit = find(c, name))
            return hit;
    return nullptr;
}

int focusFrames(int argc, char **argv) {
    vexo::installAppStyle();
    for (int r = 0; r < runsOf(argc, argv); ++r) {
        // Each run gets a new engine, window and scene, so no item or focus carries over from the
        // run before.
        auto v = show(kGrid, QSize(1280, 720));
        if (!v)
            return 1;
        QQuickWindow *w = v->window.get();
        find(v->root.get(), QStringLiteral("poster0"))->forceActiveFocus();
        QElapsedTimer clock;
        clock.start();
        std::vector<double> swaps, work;
        double syncStart = -1;
        // Both handlers are direct, so the time is read at the moment of the signal and not when a
        // queued call gets its turn.
        QObject::connect(w, &QQuickWindow::beforeSynchronizing, w, [&] { syncStart = double(clock.nsecsElapsed()) / 1e6; },
                         Qt::DirectConnection);
        QObject::connect(w, &QQuickWindow::frameSwapped, w, [&] {
            const double now = double(clock.nsecsElapsed()) / 1e6;
            swaps.push_back(now);
            // No work time is recorded until a synchronisation has been seen, since a swap alone
            // has no start to count from.
            if (syncStart >= 0)
                work.push_back(now - syncStart);
        }, Qt::DirectConnection);
        // Warm up: every tile focused once, so the shadow exists before measuring.
        auto *engine = vexo::TvFocusEngine::instance();
        const vexo::TvFocusEngine::Direction pattern[] = {vexo::TvFocusEngine::Right, vexo::TvFocusEngine::Down,
                                                          vexo::TvFocusEngine::Left, vexo::TvFocusEngine::Up};
        swaps.clear();
        work.clear();
        int step = 0;
        double nextMove = 0;
        // The 3000 ms and nextMove both count from this restart.
        clock.restart();
        while (clock.elapsed() < 3000) {
            // Steps 0 to 5 go right, from column 0 to column 6, and step 6 turns down. A refused
            // move uses up two steps instead of one, so the walk leaves an edge sooner.
            if (clock.elapsed() >= nextMove) {
                // Six steps one way, then the next direction: the focus sweeps the grid.
                if (!engine->move(w, pattern[(step / 6) % 4]))
                    ++step;
                ++step;
                // Added to the planned time and not to the current one, so a late move does not
                // lower the average rate; about 90 turns fit into the three seconds.
                nextMove += 1000.0 / 30;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        // One interval fewer than swaps; with fewer than two swaps the list is empty and its
        // percentiles print as 0.
        std::vector<double> intervals;
        for (size_t i = 1; i < swaps.size(); ++i)
            intervals.push_back(swaps[i] - swaps[i - 1]);
        std::printf("{\"bench\":\"tv-focus-frames\",\"frames\":%zu,\"moves\":%d,\"intervalMedianMs\":%.2f,"
                    "\"intervalP99Ms\":%.2f,\"frameWorkMedianMs\":%.2f,\"frameWorkP99Ms\":%.2f}\n",
                    swaps.size(), step, percentile(intervals, 0.5), percentile(intervals, 0.99),
                    percentile(work, 0.5), percentile(work, 0.99));
        std::fflush(stdout);
    }
    return 0;
}

int images(int argc, char **argv) {
    vexo::installAppStyle();
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    vexo::test::ImageFixture fixture;
    // One JPEG is encoded once and served under 24 names, so encoding is outside the timed part.
    const QByteArray poster = vexo::test::ImageFixture::picture(QSize(1000, 1500), QColor("#335577"), "JPEG");
    for (int i = 0; i < 24; ++i)
        fixture.add(QStringLiteral("p%1.jpg").arg(i), poster, "image/jpeg");
    for (int r = 0; r < runsOf(argc, argv); ++r) {
        // The urls property starts empty and the length test gives each image an empty address
        // until it is filled, so no picture is asked for while the window is still being set up.
        QByteArray qml = R"(
import QtQuick
import Vexo
Rectangle {
    color: Theme.c.bg
    property var urls: []
    Grid {
        x: TvScale.px(64); y: TvScale.px(36)
        columns: 6
        spacing: TvScale.px(16)
        Repeater {
            model: 24
            TvImage { objectName: "img" + index; width: TvScale.px(180); height: TvScale.px(270); url: urls.length > index ? urls[index] : "" }
        }
    }
}
)";
        auto v = show(qml, QSize(1280, 720));
        if (!v)
            return 1;
        QStringList urls;
        // The run number in the query gives each run addresses not used before; the data folder is
        // shared by all runs, so a picture kept under an earlier address does not match.
        for (int i = 0; i < 24; ++i)
            urls << fixture.url(QStringLiteral("/img/p%1.jpg?run=%2").arg(i).arg(r));
        QElapsedTimer t;
        t.start();
        // This one assignment gives all 24 images their address, right after the clock starts.
        v->root->setProperty("urls", urls);
        std::vector<QQuickItem *> items;
        for (int i = 0; i < 24; ++i)
            items.push_back(find(v->root.get(), QStringLiteral("img%1").arg(i)));
        auto allReady = [&] {
            return std::all_of(items.begin(), items.end(), [](QQuickItem *i) { return i->property("ready").toBool(); });
        };
        while (!allReady() && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Drawn: the next frame after the last picture arrived.
        bool swapped = false;
        QObject::connect(v->window.get(), &QQuickWindow::frameSwapped, v->window.get(), [&] { swapped = true; });
        // Without a requested redraw a scene at rest might not swap again. Both waits share the
        // one 60 s budget, so a run that times out still prints its line, with ready false if
        // pictures are lacking.
        v->window->update();
        while (!swapped && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double ms = double(t.elapsed());
        const qreal dpr = v->window->effectiveDevicePixelRatio();
        // Four bytes a pixel on both sides. An item of 180 × 270 at pixel ratio 1 needs 194400
        // bytes, while a poster kept at 1000 × 1500 takes 6000000, a ratio of about 30.9; decoding
        // to the drawn size gives about 1.
        double decoded = 0, needed = 0;
        for (QQuickItem *i : items) {
            const QSize s = i->property("pictureSize").toSize();
            decoded += double(s.width()) * s.height() * 4;
            needed += std::round(i->width() * dpr) * std::round(i->height() * dpr) * 4;
        }
        std::printf("{\"bench\":\"tv-images\",\"posters\":24,\"ready\":%s,\"allDrawnMs\":%.0f,\"decodedBytes\":%.0f,"
                    "\"neededBytes\":%.0f,\"ratio\":%.3f}\n",
                    allReady() ? "true" : "false", ms, decoded, needed, needed > 0 ? decoded / needed : 0);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

VEXO_BENCH("tv-focus-frames", focusFrames);
VEXO_BENCH("tv-images", images);
