// vexo-bench browse-filter DIR [--query TEXT] [--runs N]
// vexo-bench home-search DIR [--query TEXT] [--runs N]
// Builds the catalog of a list folder, then types the query one letter at a time into the movie
// browser on "__all", waiting for each result, and prints one JSON line per run: the worst and
// median time a keystroke held the UI thread (the call itself and the longest event handled
// while waiting, which includes publishing the result) and the worst and median time from the
// keystroke until its result was published. The UI figures are the thread's CPU time (the
// machine may be shared); the wall-clock ones are printed beside them.
// home-search does the same with Home's search over the whole catalog, the result rows read as
// the screen reads them when they are published.
#include "bench_registry.h"

#include "data/catalog/catalog_builder.h"
#include "ui/browse/browse_model.h"
#include "ui/home/home_search_model.h"

#include <QCoreApplication>

#include <ctime>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// CPU time of the calling thread: what the UI thread itself spent, whatever else the machine runs.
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

struct BenchArgs {
    QString dir;
    QString query = QStringLiteral("golden");
    int runs = 1;
};

std::optional<BenchArgs> benchArgs(int argc, char **argv, const char *name) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench %s DIR [--query TEXT] [--runs N]\n", name);
        return std::nullopt;
    }
    BenchArgs a;
    a.dir = QString::fromLocal8Bit(argv[0]);
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--query"))
            a.query = QString::fromUtf8(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            a.runs = std::max(1, std::atoi(argv[i + 1]));
    }
    return a;
}

int browseFilter(int argc, char **argv) {
    const std::optional<BenchArgs> args = benchArgs(argc, argv, "browse-filter");
    if (!args)
        return 2;
    const QString &dir = args->dir;
    const QString &query = args->query;
    const int runs = args->runs;
    vexo::CatalogPtr catalog;
    try {
        catalog = vexo::buildCatalogFromDir(dir, true, false);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "browse-filter: %s\n", e.what());
        return 1;
    }
    // Items of the lists, as catalog-build counts them: every live stream kept (variants), movie and series.
    size_t items = catalog->movies().size() + catalog->series().size();
    for (const auto &c : catalog->channels())
        items += c->variants.size();

    for (int run = 0; run < runs; ++run) {
        vexo::BrowseModel model;
        model.catalogSource = [catalog] { return catalog; };
        model.setSection(vexo::Section::movies);
        model.start();
        // The longest event handled while waiting, in wall and in thread CPU time.
        auto settle = [&](double *longestWall, double *longestCpu) {
            QElapsedTimer e;
            while (model.busy() || model.generation() != model.requested()) {
                e.start();
                const double c0 = threadCpuMs();
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                if (longestWall) {
                    *longestWall = std::max(*longestWall, double(e.nsecsElapsed()) / 1e6);
                    *longestCpu = std::max(*longestCpu, threadCpuMs() - c0);
                }
            }
        };
        settle(nullptr, nullptr);
        model.selectCategory(QStringLiteral("__all"));
        settle(nullptr, nullptr);
        const size_t sectionSize = model.gridItems()->size();

        std::vector<double> ui, uiWall, publish;
        size_t results = 0;
        for (int i = 1; i <= query.size(); ++i) {
            QElapsedTimer t;
            t.start();
            const double c0 = threadCpuMs();
            model.setQuery(query.left(i));
            const double callCpu = threadCpuMs() - c0;
            const double callWall = double(t.nsecsElapsed()) / 1e6;
            double longestWall = 0, longestCpu = 0;
            settle(&longestWall, &longestCpu);
            publish.push_back(double(t.nsecsElapsed()) / 1e6);
            ui.push_back(std::max(callCpu, longestCpu));
            uiWall.push_back(std::max(callWall, longestWall));
            results = model.gridItems()->size();
        }
        auto worst = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
        std::printf("{\"kind\":\"browse-filter\",\"items\":%zu,\"movies\":%zu,\"query\":\"%s\",\"results\":%zu,"
                    "\"ui_worst_ms\":%.2f,\"ui_median_ms\":%.2f,\"ui_wall_worst_ms\":%.2f,\"ui_wall_median_ms\":%.2f,"
                    "\"publish_worst_ms\":%.2f,\"publish_median_ms\":%.2f}\n",
                    items, sectionSize, query.toUtf8().constData(), results, worst(ui), median(ui), worst(uiWall),
                    median(uiWall), worst(publish), median(publish));
        std::fflush(stdout);
    }
    return 0;
}

int homeSearch(int argc, char **argv) {
    const std::optional<BenchArgs> args = benchArgs(argc, argv, "home-search");
    if (!args)
        return 2;
    vexo::CatalogPtr catalog;
    try {
        catalog = vexo::buildCatalogFromDir(args->dir, true, false);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "home-search: %s\n", e.what());
        return 1;
    }
    size_t items = catalog->movies().size() + catalog->series().size();
    for (const auto &c : catalog->channels())
        items += c->variants.size();

    for (int run = 0; run < args->runs; ++run) {
        vexo::HomeSearchModel model;
        model.setServices(nullptr, nullptr, nullptr);
        model.catalogSource = [catalog] { return catalog; };
        // What the screen reads when results arrive.
        int rowCount = 0;
        QObject::connect(&model, &vexo::HomeSearchModel::resultsChanged, [&] { rowCount = int(model.rows().size()); });
        std::vector<double> ui, uiWall, publish;
        int total = 0;
        for (int i = 1; i <= args->query.size(); ++i) {
            QElapsedTimer t;
            t.start();
            const double c0 = threadCpuMs();
            model.queryChanged(args->query.left(i));
            const double callCpu = threadCpuMs() - c0;
            const double callWall = double(t.nsecsElapsed()) / 1e6;
            double longestWall = 0, longestCpu = 0;
            QElapsedTimer e;
            while (model.busy()) {
                e.start();
                const double e0 = threadCpuMs();
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                longestWall = std::max(longestWall, double(e.nsecsElapsed()) / 1e6);
                longestCpu = std::max(longestCpu, threadCpuMs() - e0);
            }
            publish.push_back(double(t.nsecsElapsed()) / 1e6);
            ui.push_back(std::max(callCpu, longestCpu));
            uiWall.push_back(std::max(callWall, longestWall));
            total = 0;
            for (const vexo::HomeSearchRow &row : model.results().rows)
                total += row.total;
        }
        auto worst = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
        std::printf("{\"kind\":\"home-search\",\"items\":%zu,\"query\":\"%s\",\"matches\":%d,\"rows\":%d,"
                    "\"ui_worst_ms\":%.2f,\"ui_median_ms\":%.2f,\"ui_wall_worst_ms\":%.2f,\"ui_wall_median_ms\":%.2f,"
                    "\"publish_worst_ms\":%.2f,\"publish_median_ms\":%.2f}\n",
                    items, args->query.toUtf8().constData(), total, rowCount, worst(ui), median(ui), worst(uiWall),
                    median(uiWall), worst(publish), median(publish));
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

VEXO_BENCH("browse-filter", browseFilter);
VEXO_BENCH("home-search", homeSearch);
