// vexo-bench tv-focus [--runs N]
// The TV's directional focus among 5 000 registered focusable items (a 100 × 50 grid in one page):
// the median and worst time of one move over a walk of held-arrow moves; and the channel
// numbering of a 100 000-channel list with merged channels: the first numbering and the mean
// time of a later lookup. One JSON line per run; the figures are the UI thread's CPU time.
#include "bench_registry.h"

#include "state/focus/tv_focus_engine.h"
#include "tv/toolkit/tv_channel_numbers.h"

#include <QCoreApplication>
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

struct MoveFigures {
    double medianMs = 0, worstMs = 0;
    int moves = 0, failed = 0;
};

MoveFigures measureMoves() {
    using vexo::TvFocusEngine;
    QQuickWindow window;
    window.resize(1920, 1080);
    window.show();
    auto *page = new QQuickItem(window.contentItem());
    page->setSize(QSizeF(8000, 4000));
    constexpr int kCols = 100, kRows = 50;
    std::vector<QQuickItem *> items;
    for (int r = 0; r < kRows; ++r) {
        // Rows of tiles inside a row item each, as the TV's lists nest them.
        auto *row = new QQuickItem(page);
        row->setPosition(QPointF(0, r * 70));
        row->setSize(QSizeF(kCols * 80, 60));
        for (int c = 0; c < kCols; ++c) {
            auto *tile = new QQuickItem(row);
            tile->setPosition(QPointF(c * 80, 0));
            tile->setSize(QSizeF(70, 60));
            auto *a = qobject_cast<vexo::TvFocusAttached *>(qmlAttachedPropertiesObject<vexo::TvFocus>(tile, true));
            a->setFocusable(true);
            items.push_back(tile);
        }
    }
    QCoreApplication::processEvents();
    TvFocusEngine *engine = TvFocusEngine::instance();
    items[size_t(25 * kCols + 50)]->forceActiveFocus();
    // A walk: a held arrow in each direction in turn, including presses against the edges.
    const TvFocusEngine::Direction walk[] = {TvFocusEngine::Right, TvFocusEngine::Down, TvFocusEngine::Left,
                                             TvFocusEngine::Up};
    std::vector<double> times;
    MoveFigures f;
    for (int leg = 0; leg < 8; ++leg) {
        for (int i = 0; i < 60; ++i) {
            const double t0 = threadCpuMs();
            const bool moved = engine->move(&window, walk[leg % 4]);
            times.push_back(threadCpuMs() - t0);
            f.failed += moved ? 0 : 1;
        }
    }
    f.moves = int(times.size());
    f.medianMs = median(times);
    f.worstMs = *std::max_element(times.begin(), times.end());
    delete page;
    return f;
}

struct NumberFigures {
    double firstMs = 0, lookupUs = 0;
};

NumberFigures measureNumbers() {
    auto list = std::make_shared<vexo::ItemList>();
    constexpr int kChannels = 100000;
    list->reserve(kChannels);
    for (int i = 0; i < kChannels; ++i) {
        auto c = std::make_shared<vexo::Channel>();
        c->key = QStringLiteral("live:ch") + QString::number(i);
        c->number = i % 997 + 1;
        c->variants.resize(i % 7 == 0 ? 2 : 1);
        list->push_back(c);
    }
    std::shared_ptr<const vexo::ItemList> owner = list;
    NumberFigures f;
    const double t0 = threadCpuMs();
    vexo::TvChannelNumbers::instance().mergedNumbers(*owner, owner);
    f.firstMs = threadCpuMs() - t0;
    // Every visible row of a list asks for its number on every build: a million asks.
    constexpr int kLookups = 1000000;
    qint64 sum = 0;
    const double t1 = threadCpuMs();
    for (int i = 0; i < kLookups; ++i) {
        const size_t at = size_t(i * 7919) % size_t(kChannels);
        sum += vexo::tvChannelNumber(static_cast<const vexo::Channel &>(*(*owner)[at]), int(at), *owner, owner);
    }
    f.lookupUs = (threadCpuMs() - t1) * 1000.0 / kLookups;
    if (sum == 42)
        std::fprintf(stderr, " ");
    return f;
}

int run(int argc, char **argv) {
    int runs = 1;
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    for (int r = 0; r < runs; ++r) {
        const MoveFigures m = measureMoves();
        const NumberFigures n = measureNumbers();
        std::printf("{\"bench\":\"tv-focus\",\"items\":5000,\"moves\":%d,\"noTarget\":%d,\"moveMedianMs\":%.4f,"
                    "\"moveWorstMs\":%.4f,\"channels\":100000,\"firstNumberingMs\":%.2f,\"lookupUs\":%.4f}\n",
                    m.moves, m.failed, m.medianMs, m.worstMs, n.firstMs, n.lookupUs);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

VEXO_BENCH("tv-focus", run);
