// vexo-bench tv-item-options [--items N]: milliseconds until the watched menu of the last movie of
// a mixed list (movies, series and channels; N items, 200 000 by default) is ready: the walk of
// the movies up to here and the store's watched state. Best and median of 7 runs.
#include "bench_registry.h"

#include "data/stores/user_store.h"
#include "tv/toolkit/tv_watched.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int itemOptions(int argc, char **argv) {
    int count = 200000;
    for (int i = 0; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--items") == 0)
            count = std::max(2, std::atoi(argv[i + 1]));
    QTemporaryDir dir;
    qputenv("VEXO_DATA_DIR", dir.path().toUtf8());
    std::unique_ptr<vexo::UserStore> store = vexo::UserStore::forProfile(QStringLiteral("bench"));
    vexo::ItemList list;
    list.reserve(size_t(count));
    // Mostly movies, a series every seventh row, a channel every thirteenth; the last is a movie.
    for (int i = 0; i < count; ++i) {
        if (i % 7 == 3 && i + 1 < count) {
            auto s = std::make_shared<vexo::Series>();
            s->seriesId = i;
            s->key = QStringLiteral("series:%1").arg(i);
            s->name = QStringLiteral("Series %1").arg(i);
            list.push_back(s);
        } else if (i % 13 == 5 && i + 1 < count) {
            auto c = std::make_shared<vexo::Channel>();
            c->key = QStringLiteral("live:ch%1").arg(i);
            c->name = QStringLiteral("TR: Channel %1 HD").arg(i);
            list.push_back(c);
        } else {
            auto m = std::make_shared<vexo::Movie>();
            m->streamId = i;
            m->key = QStringLiteral("movie:%1").arg(i);
            m->name = QStringLiteral("4K-NF - Movie %1 (2021)").arg(i);
            list.push_back(m);
        }
    }
    for (int i = 0; i < count; i += 97)
        store->markWatched(list[size_t(i)]->key);
    const vexo::ItemPtr last = list.back();
    std::vector<double> ms;
    int options = 0;
    size_t upTo = 0;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer t;
        t.start();
        const vexo::TvItemChoices c = vexo::tvItemChoices(*store, last, list);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        options = int(c.options.size());
        upTo = c.upTo.size();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("{\"kind\":\"tv-item-options\",\"items\":%d,\"options\":%d,\"movies_up_to\":%zu,\"best_ms\":%.3f,"
                "\"median_ms\":%.3f}\n",
                count, options, upTo, ms.front(), ms[ms.size() / 2]);
    return 0;
}

}  // namespace

VEXO_BENCH("tv-item-options", itemOptions);
