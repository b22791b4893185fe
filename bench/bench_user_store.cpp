// user-store-toggle [--toggles N]: N favourites (20 000 unless told) toggled on one by one in a
// user store that also holds a used profile's history and progress, then toggled off one by one:
// the time per toggle at the start and end of each run (what the user's key waits for), the
// total, and the debounced save's encode and write of the whole file that follows.
#include "bench_registry.h"

#include "data/stores/user_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

void waitTask(QCoro::Task<> task) {
    bool done = false;
    [](QCoro::Task<> t, bool *d) -> QCoro::Task<> {
        co_await std::move(t);
        *d = true;
    }(std::move(task), &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

int userStoreToggle(int argc, char **argv) {
    int toggles = 20000;
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--toggles"))
            toggles = std::max(10, std::atoi(argv[i + 1]));
    QTemporaryDir dir;
    UserStore store(dir.filePath(QStringLiteral("user_p1.json")));
    waitTask(store.load());
    // A used profile: a full history and a few thousand progress entries around the lists.
    for (int i = 0; i < 3000; ++i)
        store.saveProgress(QStringLiteral("movie:%1").arg(900000 + i), 60000 + i, 5400000);
    for (int i = 0; i < UserStore::kMaxRecent; ++i)
        store.addRecent(RecentEntry{QStringLiteral("live:%1").arg(i), 1767225600000 + i, {}, {}});
    QStringList keys;
    keys.reserve(toggles);
    for (int i = 0; i < toggles; ++i)
        keys << (i % 3 ? QStringLiteral("movie:%1").arg(100000 + i) : QStringLiteral("live:TR: Channel %1 HD").arg(i));

    auto run = [&](double &first, double &last) {
        QElapsedTimer all;
        all.start();
        std::vector<double> each;
        each.reserve(size_t(toggles));
        for (const QString &k : keys) {
            QElapsedTimer t;
            t.start();
            store.toggleFavorite(k);
            each.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        const size_t tenth = std::max<size_t>(1, each.size() / 10);
        first = last = 0;
        for (size_t i = 0; i < tenth; ++i) {
            first += each[i];
            last += each[each.size() - 1 - i];
        }
        first /= double(tenth);
        last /= double(tenth);
        return double(all.nsecsElapsed()) / 1e6;
    };
    double onFirst = 0, onLast = 0, offFirst = 0, offLast = 0;
    const double onMs = run(onFirst, onLast);
    const int held = int(store.favorites().size());
    QElapsedTimer save;
    save.start();
    waitTask(store.flush());
    const double saveMs = double(save.nsecsElapsed()) / 1e6;
    const double fileKb = double(QFileInfo(store.path()).size()) / 1024.0;
    const double offMs = run(offFirst, offLast);
    waitTask(store.flush());
    std::printf("{\"bench\":\"user-store-toggle\",\"toggles\":%d,\"held\":%d,\"on_total_ms\":%.1f,"
                "\"on_first_tenth_ms\":%.4f,\"on_last_tenth_ms\":%.4f,\"off_total_ms\":%.1f,"
                "\"off_first_tenth_ms\":%.4f,\"off_last_tenth_ms\":%.4f,\"save_ms\":%.1f,\"file_kb\":%.0f,"
                "\"left\":%d}\n",
                toggles, held, onMs, onFirst, onLast, offMs, offFirst, offLast, saveMs, fileKb,
                int(store.favorites().size()));
    return held == toggles && store.favorites().isEmpty() ? 0 : 1;
}

VEXO_BENCH("user-store-toggle", userStoreToggle);

}  // namespace
