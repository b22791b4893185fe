// vexo-bench browse-filter DIR [--query TEXT] [--runs N]
// Builds the catalog of a list folder, then types the query one letter at a time into the movie
// browser on "__all", waiting for each result, and prints one JSON line per run: the worst and
// median time a keystroke held the UI thread (the call itself and the longest event handled
// while waiting, which includes publishing the result) and the worst and median time from the
// keystroke until its result was published.
#include "bench_registry.h"

#include "data/catalog/catalog_builder.h"
#include "ui/browse/browse_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int browseFilter(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench browse-filter DIR [--query TEXT] [--runs N]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[0]);
    QString query = QStringLiteral("golden");
    int runs = 1;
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
        std::fprintf(stderr, "browse-filter: %s\n", e.what());
        return 1;
    }
    const size_t items = catalog->channels().size() + catalog->movies().size() + catalog->series().size();

    for (int run = 0; run < runs; ++run) {
        vexo::BrowseModel model;
        model.catalogSource = [catalog] { return catalog; };
        model.setSection(vexo::Section::movies);
        model.start();
        auto settle = [&](double *longestEvent) {
            QElapsedTimer e;
            while (model.busy() || model.generation() != model.requested()) {
                e.start();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                const double ms = double(e.nsecsElapsed()) / 1e6;
                if (longestEvent)
                    *longestEvent = std::max(*longestEvent, ms);
            }
        };
        settle(nullptr);
        model.selectCategory(QStringLiteral("__all"));
        settle(nullptr);
        const size_t sectionSize = model.gridItems()->size();

        std::vector<double> ui, publish;
        size_t results = 0;
        for (int i = 1; i <= query.size(); ++i) {
            QElapsedTimer t;
            t.start();
            model.setQuery(query.left(i));
            const double call = double(t.nsecsElapsed()) / 1e6;
            double longest = 0;
            settle(&longest);
            publish.push_back(double(t.nsecsElapsed()) / 1e6);
            ui.push_back(std::max(call, longest));
            results = model.gridItems()->size();
        }
        std::printf("{\"kind\":\"browse-filter\",\"items\":%zu,\"movies\":%zu,\"query\":\"%s\",\"results\":%zu,"
                    "\"ui_worst_ms\":%.2f,\"ui_median_ms\":%.2f,\"publish_worst_ms\":%.2f,\"publish_median_ms\":%.2f}\n",
                    items, sectionSize, query.toUtf8().constData(), results, *std::max_element(ui.begin(), ui.end()),
                    median(ui), *std::max_element(publish.begin(), publish.end()), median(publish));
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

VEXO_BENCH("browse-filter", browseFilter);
