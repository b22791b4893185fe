// vexo-bench tv-tiles [--tiles N] [--runs R] [--kinds focusable,poster,channel]: what making TV tiles at once costs the UI thread, as
// a grid or a list does when it fills a screen (a new category, a jump, a tab shown first). Run it
// under Xvfb. Per run, N (40) of each kind are made in a shown window and drawn once:
//  - "focusable": bare `TvFocusable` tiles holding one rectangle (the shared focus frame alone);
//  - "poster": home poster tiles; "channel": home channel rows (tile and heart).
// Reports, per kind, the UI thread's CPU time to make them (ms; best and median of R, 20 by
// default) and to make and draw them, with the load average.
#include "bench_frames.h"
#include "bench_registry.h"

#include "state/theme/app_style.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double best(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// A grid of `count` tiles of one kind; the values stand in for a list model's rows.
const char kTiles[] = R"(
import QtQuick
import Vexo
Flow {
    id: grid
    property string kind: ""
    property int count: 0
    width: 1280
    Repeater {
        model: grid.count
        delegate: Loader {
            required property int index
            sourceComponent: grid.kind === "poster" ? poster : grid.kind === "channel" ? channel : focusable
        }
    }
    Component {
        id: focusable
        TvFocusable {
            width: 200; height: 58
            text: "Tile " + parent.index
            Rectangle { anchors.fill: parent; radius: 8; color: Theme.c.surface }
        }
    }
    Component {
        id: poster
        TvHomePoster {
            width: 200; height: 300
            index: parent.index; itemKey: "movie:" + index; name: "Movie number " + index; picture: ""
            year: "2019"; watched: index % 7 == 0; watchCount: ""; watchLabel: ""; jump: false
            firstOfRow: index % 5 == 0
        }
    }
    Component {
        id: channel
        TvHomeChannelRow {
            width: 600
            index: parent.index; itemKey: "live:" + index; name: "Channel number " + index; number: index + 1
            picture: ""; variants: index % 9 == 0 ? 2 : 0; favorite: index % 4 == 0; jump: false
            spoken: "Channel " + index
        }
    }
}
)";

// Out of line, so that a profiler can tell this step from the rest of the run.
[[gnu::noinline]] void tvTilesMake(QQuickItem *grid, int count) { grid->setProperty("count", count); }

int tvTiles(int argc, char **argv) {
    int tiles = 40, runs = 20;
    QStringList kinds{QStringLiteral("focusable"), QStringLiteral("poster"), QStringLiteral("channel")};
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--kinds"))
            kinds = QString::fromLatin1(argv[i + 1]).split(QLatin1Char(','));
        if (!std::strcmp(argv[i], "--tiles"))
            tiles = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    vexo::installAppStyle();
    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(kTiles, QUrl(QStringLiteral("qrc:/bench/tv-tiles.qml")));
    std::unique_ptr<QQuickItem> grid(qobject_cast<QQuickItem *>(component.create()));
    if (!grid) {
        std::fprintf(stderr, "tv-tiles: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    grid->setParentItem(window.contentItem());
    int swaps = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++swaps; });
    const auto frame = [&] {
        const int at = swaps;
        window.update();
        QElapsedTimer t;
        t.start();
        while (swaps == at && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    frame();
    std::printf("{\"bench\":\"tv-tiles\",\"tiles\":%d,\"runs\":%d", tiles, runs);
    for (const QString &kindName : kinds) {
        const QByteArray kindBytes = kindName.toUtf8();
        const char *kind = kindBytes.constData();
        grid->setProperty("kind", kindName);
        std::vector<double> made, drawn;
        for (int run = 0; run < runs + 1; ++run) {
            grid->setProperty("count", 0);
            frame();
            const double c0 = threadCpuMs();
            tvTilesMake(grid.get(), tiles);
            const double c1 = threadCpuMs();
            frame();
            const double c2 = threadCpuMs();
            // The first run warms the caches (type loading, glyphs, the shadow's picture).
            if (run == 0)
                continue;
            made.push_back(c1 - c0);
            drawn.push_back(c2 - c0);
        }
        std::printf(",\"%s_made_ms\":{\"best\":%.2f,\"median\":%.2f},\"%s_drawn_ms\":{\"best\":%.2f,\"median\":%.2f}", kind,
                    best(made), median(made), kind, best(drawn), median(drawn));
    }
    std::printf(",\"load\":%.2f}\n", vexo::bench::loadAverage());
    return 0;
}

}  // namespace

VEXO_BENCH("tv-tiles", tvTiles);
