// media-folder [--files N] [--runs R]: a lighttpd WebDAV folder of N files (10 000 unless told),
// from the folder browser's listing call to its grid model built and the rows of a first screen
// of the grid made, next to curl sending the same PROPFIND (Depth 1); best and median of R runs
// (5 unless told), and curl's median over the browser's.
#include "bench_frames.h"
#include "bench_registry.h"

#include "features/media/media_source_service.h"
#include "support/server_harness.h"
#include "ui/servers/server_browser.h"
#include "ui/shell_test_context.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

bool waitUntil(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int mediaFolder(int argc, char **argv) {
    int files = 10000;
    int runs = 5;
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--files"))
            files = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[i + 1]);
    }
    // The browser's stores bind to files of the app's data folder: a folder of this run.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());

    test::WebdavServer dav;
    if (!dav.start()) {
        std::fprintf(stderr, "webdav: %s\n", qPrintable(dav.error()));
        return 1;
    }
    QList<QPair<QString, QByteArray>> tree;
    for (int i = 0; i < files; ++i)
        tree.append({QStringLiteral("Films/Film %1 (20%2).mkv").arg(i, 5, 10, QLatin1Char('0')).arg(i % 25, 2, 10, QLatin1Char('0')),
                     QByteArray("x")});
    if (!test::writeTree(dav.root(), tree))
        return 1;

    MediaConnection::Fields f;
    f.id = QStringLiteral("bench-dav");
    f.name = QStringLiteral("Bench");
    f.type = MediaSourceType::webdav;
    f.host = dav.host();
    f.port = dav.port();
    f.basePath = QStringLiteral("/Films/");
    const MediaConnection conn(std::move(f));

    std::vector<double> browser, listing, curl;
    for (int r = 0; r < runs; ++r) {
        // The service's listing call alone.
        {
            QElapsedTimer t;
            t.start();
            bool done = false;
            int got = 0;
            auto runner = [&]() -> QCoro::Task<> {
                const QList<MediaEntry> e = co_await MediaSourceService::instance()->browse(conn);
                got = int(e.size());
                done = true;
            };
            auto task = runner();
            if (!waitUntil([&] { return done; }, 120000) || got != files) {
                std::fprintf(stderr, "listing gave %d of %d\n", got, files);
                return 1;
            }
            listing.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        // The browser: from its first listing call to the grid's model built.
        {
            auto ctx = std::make_shared<test::ShellTestContext>();
            ServerBrowser b;
            b.setContext(ctx);
            QElapsedTimer t;
            t.start();
            b.setServer(conn);
            if (!waitUntil([&] { return !b.loading(); }, 120000) || b.entries().size() != files) {
                std::fprintf(stderr, "browser listed %d of %d (%s)\n", int(b.entries().size()), files, qPrintable(b.errorText()));
                return 1;
            }
            // The rows a first screen of the grid shows (a 1280 x 800 window), as the view asks for them.
            QAbstractItemModel *model = b.entryModel();
            const int columns = b.columnsFor(1280, b.photoFolder());
            const int rows = int(std::ceil(800 / b.cardHeightFor(1280, 1.0, b.photoFolder()))) + 1;
            int made = 0;
            for (int i = 0; i < std::min(model->rowCount(), columns * rows); ++i)
                made += model->data(model->index(i, 0), ServerEntriesModel::EntryRole).toMap().isEmpty() ? 0 : 1;
            browser.push_back(double(t.nsecsElapsed()) / 1e6);
            if (model->rowCount() != files || made != std::min(files, columns * rows))
                return 1;
            ctx->finishAll();
        }
        // curl, the same request.
        {
            QProcess p;
            QElapsedTimer t;
            t.start();
            p.start(QStringLiteral("curl"), {"-s", "-o", "/dev/null", "-X", "PROPFIND", "-H", "Depth: 1",
                                            QStringLiteral("http://%1:%2/Films/").arg(dav.host()).arg(dav.port())});
            if (!p.waitForFinished(120000) || p.exitCode() != 0) {
                std::fprintf(stderr, "curl failed\n");
                return 1;
            }
            curl.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    std::printf("{\"bench\":\"media-folder\",\"files\":%d,\"runs\":%d,"
                "\"browser_ms\":{\"best\":%.1f,\"median\":%.1f},"
                "\"listing_ms\":{\"best\":%.1f,\"median\":%.1f},"
                "\"curl_ms\":{\"best\":%.1f,\"median\":%.1f},\"ratio_browser\":%.2f,\"load\":%.1f}\n",
                files, runs, *std::min_element(browser.begin(), browser.end()), median(browser),
                *std::min_element(listing.begin(), listing.end()), median(listing),
                *std::min_element(curl.begin(), curl.end()), median(curl), median(curl) / median(browser), bench::loadAverage());
    return 0;
}

VEXO_BENCH("media-folder", mediaFolder);

}  // namespace
