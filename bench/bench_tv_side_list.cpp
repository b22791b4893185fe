// vexo-bench tv-side-list [--runs N] [--channels C]: OK on a playing channel to the TV side list
// drawn with the channel's row focused, over a live section of C channels (100 000 unless told)
// whose "All" list holds the playing channel near its end; names share long prefixes and the
// channels spread over 600 categories. Run it under Xvfb. Per run: the side list's model built
// and its page created in a 1280 × 720 window, to the first frame swapped once the row has the
// focus; and the longest time the UI thread was held meanwhile and in the second after (a frame
// it could not draw). Prints best and median of N runs (5 by default) and the load average.
#include "bench_frames.h"
#include "bench_registry.h"

#include "core/text_helpers.h"
#include "data/stores/user_store.h"
#include "state/focus/tv_focus_engine.h"
#include "state/theme/app_style.h"
#include "tv/player/tv_side_list.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;
using bench::runsOf;
using bench::spin;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double best(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// The longest gap between the turns of a 1 ms timer: how long the UI thread was held.
struct Held {
    QTimer timer;
    QElapsedTimer clock;
    double last = -1, longest = 0;
    Held() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            const double now = double(clock.nsecsElapsed()) / 1e6;
            if (last >= 0)
                longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    void reset() {
        last = double(clock.nsecsElapsed()) / 1e6;
        longest = 0;
    }
};

CatalogPtr bigLive(int count, ChannelPtr *current) {
    static const char *prefixes[] = {"TR: ", "|EN| ", "4K-NF - ", "DE | ", "UK: SPORTS ", "AR-OSN "};
    Catalog::Parts p;
    const int categories = 600;
    for (int c = 0; c < categories; ++c) {
        const QString name = QString::fromUtf8(prefixes[c % 6]) + "Group " + QString::number(c);
        p.liveCategories.push_back(Category{QString::number(c), name, normalizeForSearch(name), 0});
    }
    p.channels.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        auto ch = std::make_shared<Channel>();
        ch->name = QString::fromUtf8(prefixes[i % 6]) + "Channel " + QString::number(i) + (i % 3 ? " HD" : " FHD");
        ch->searchName = normalizeForSearch(ch->name);
        ch->groupKey = ch->searchName;
        ch->key = "live:" + ch->groupKey;
        ch->number = i + 1;
        ch->variants.push_back(LiveVariant{i, ch->name, "HD", 1, std::nullopt});
        // The playing one is in no category, so the list opens on "All".
        if (i != count - 40)
            ch->catIds = {QString::number(i % categories)};
        else
            *current = ch;
        p.byKey.insert(ch->key, ch);
        p.channels.push_back(std::move(ch));
    }
    return std::make_shared<const Catalog>(std::move(p));
}

int tvSideList(int argc, char **argv) {
    const int runs = runsOf(argc, argv);
    int count = 100000;
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--channels"))
            count = std::max(10, std::atoi(argv[i + 1]));
    installAppStyle();
    ChannelPtr current;
    const CatalogPtr catalog = bigLive(count, &current);
    QTemporaryDir dir;
    UserStore user(dir.filePath("user.json"));
    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/player/TvSideList.qml")));
    if (component.isError()) {
        std::fprintf(stderr, "tv-side-list: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    spin([] { return false; }, 500);

    std::vector<double> openMs, heldOpen, heldAfter;
    int focusIndex = -1;
    Held held;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        held.reset();
        t.start();
        TvSideListSetup setup;
        setup.current = current;
        setup.live = true;
        setup.onTracks = [] {};
        setup.onGuide = [] {};
        TvSideListServices services;
        services.catalog = [catalog] { return catalog; };
        services.user = [&user] { return &user; };
        auto *model = new TvSideList(std::move(setup), std::move(services));
        focusIndex = model->focusIndex();
        auto *page = qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{"panel", QVariant::fromValue<QObject *>(model)}}));
        if (!page) {
            std::fprintf(stderr, "tv-side-list: %s\n", qPrintable(component.errorString()));
            return 1;
        }
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        const QString want = "tvSide." + current->key;
        const qint64 shown = bench::frameAfter(window, t, [&] {
            QQuickItem *f = TvFocusEngine::instance()->focusedTile(&window);
            return f && f->objectName() == want;
        });
        if (shown < 0) {
            std::fprintf(stderr, "tv-side-list: the row never took the focus\n");
            return 1;
        }
        openMs.push_back(double(t.nsecsElapsed()) / 1e6);
        heldOpen.push_back(held.longest);
        held.reset();
        spin([] { return false; }, 1000);
        heldAfter.push_back(held.longest);
        delete page;
        delete model;
        spin([] { return false; }, 200);
    }
    double load[3] = {0, 0, 0};
    if (QFile f("/proc/loadavg"); f.open(QIODevice::ReadOnly))
        std::sscanf(f.readAll().constData(), "%lf %lf %lf", &load[0], &load[1], &load[2]);
    std::printf("{\"bench\":\"tv-side-list\",\"channels\":%d,\"focusRow\":%d,\"runs\":%d,"
                "\"okToListMs\":{\"best\":%.1f,\"median\":%.1f},"
                "\"longestHoldWhileOpeningMs\":{\"best\":%.1f,\"median\":%.1f},"
                "\"longestHoldAfterMs\":{\"best\":%.1f,\"median\":%.1f},\"load\":[%.2f,%.2f,%.2f]}\n",
                count, focusIndex, runs, best(openMs), median(openMs), best(heldOpen), median(heldOpen),
                best(heldAfter), median(heldAfter), load[0], load[1], load[2]);
    return 0;
}

}  // namespace

VEXO_BENCH("tv-side-list", tvSideList);
