// vexo-bench tv-search DIR [--query TEXT] [--runs N]
// Builds the catalog of a list folder, then types the query one letter at a time into the TV
// search page's state, as the keyboard does, each letter waiting for its hits; runs five times by
// default. Per run one JSON line: the worst and median time a keystroke held the UI thread (the
// key itself, and the longest event handled until its hits were shown, which includes
// publishing them and reading every row as the list does), as the thread's CPU time with the wall
// clock beside it, and the median time from the keystroke until its hits were shown (the 150 ms
// pause included) and from the end of the pause. A last line gives the best and the median of
// the runs.
#include "bench_registry.h"

#include "data/catalog/catalog_builder.h"
#include "tv/search/tv_search.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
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

double worst(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
double best(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

int tvSearch(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench tv-search DIR [--query TEXT] [--runs N]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[0]);
    QString query = QStringLiteral("GOLDEN");
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--query"))
            query = QString::fromUtf8(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    vexo::CatalogPtr catalog;
    try {
        catalog = vexo::buildCatalogFromDir(dir, true, false);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tv-search: %s\n", e.what());
        return 1;
    }
    size_t items = catalog->movies().size() + catalog->series().size();
    for (const auto &c : catalog->channels())
        items += c->variants.size();

    std::vector<double> runWorstUi, runMedianUi, runShown, runSearch;
    for (int run = 0; run < runs; ++run) {
        vexo::TvSearchModel model;
        model.catalogSource = [catalog] { return catalog; };
        model.start();
        // What the list reads of the rows when the hits arrive.
        int rows = 0;
        QObject::connect(model.rows(), &QAbstractItemModel::modelReset, [&] {
            vexo::TvSearchRows *r = model.rows();
            rows = r->rowCount();
            for (int i = 0; i < rows; ++i)
                for (int role = vexo::TvSearchRows::KindRole; role <= vexo::TvSearchRows::SpokenRole; ++role)
                    static_cast<void>(r->data(r->index(i), role));
        });
        std::vector<double> ui, uiWall, shown, search;
        int total = 0;
        for (int i = 0; i < query.size(); ++i) {
            const int before = model.generation();
            QElapsedTimer t;
            t.start();
            const double c0 = threadCpuMs();
            model.type(query.mid(i, 1));
            double longestCpu = threadCpuMs() - c0;
            double longestWall = double(t.nsecsElapsed()) / 1e6;
            double pauseEnd = -1;
            QElapsedTimer e;
            while (model.generation() == before || model.busy()) {
                if (pauseEnd < 0 && model.generation() != before)
                    pauseEnd = double(t.nsecsElapsed()) / 1e6;
                e.start();
                const double e0 = threadCpuMs();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                longestWall = std::max(longestWall, double(e.nsecsElapsed()) / 1e6);
                longestCpu = std::max(longestCpu, threadCpuMs() - e0);
            }
            const double end = double(t.nsecsElapsed()) / 1e6;
            shown.push_back(end);
            search.push_back(end - (pauseEnd < 0 ? end : pauseEnd));
            ui.push_back(longestCpu);
            uiWall.push_back(longestWall);
            total = 0;
            for (const vexo::TvSearchHits &h : model.hits())
                total += h.total;
        }
        std::printf("{\"kind\":\"tv-search\",\"run\":%d,\"items\":%zu,\"query\":\"%s\",\"matches\":%d,\"rows\":%d,"
                    "\"ui_worst_ms\":%.2f,\"ui_median_ms\":%.2f,\"ui_wall_worst_ms\":%.2f,\"ui_wall_median_ms\":%.2f,"
                    "\"shown_median_ms\":%.2f,\"search_median_ms\":%.2f}\n",
                    run + 1, items, query.toUtf8().constData(), total, rows, worst(ui), median(ui), worst(uiWall),
                    median(uiWall), median(shown), median(search));
        std::fflush(stdout);
        runWorstUi.push_back(worst(ui));
        runMedianUi.push_back(median(ui));
        runShown.push_back(median(shown));
        runSearch.push_back(median(search));
    }
    std::printf("{\"kind\":\"tv-search-summary\",\"runs\":%d,\"ui_worst_ms_best\":%.2f,\"ui_worst_ms_median\":%.2f,"
                "\"ui_median_ms_best\":%.2f,\"ui_median_ms_median\":%.2f,\"shown_ms_best\":%.2f,\"shown_ms_median\":%.2f,"
                "\"search_ms_best\":%.2f,\"search_ms_median\":%.2f}\n",
                runs, best(runWorstUi), median(runWorstUi), best(runMedianUi), median(runMedianUi), best(runShown),
                median(runShown), best(runSearch), median(runSearch));
    return 0;
}

}  // namespace

VEXO_BENCH("tv-search", tvSearch);
