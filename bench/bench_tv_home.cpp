// vexo-bench tv-home DIR [--runs N]: the TV home over the list folder DIR opened as a profile's
// saved list (vexo-gen provider output; no request leaves). Run it under Xvfb. Per run:
//  - the section list of All and of the largest category of each section, computed from scratch
//    (selecting it, the page's list models included), in ms of the UI thread;
//  - a tab switch on the real page: from the focus reaching the menu entry (the rest timer of
//    250 ms included) to the frame that shows the tab, and the longest time the UI thread was held meanwhile (a frame it could not draw); to
//    Movies, to Favorites with 600 favourites (200 channels, movies and series), and to
//    Favorites with the movies and series only (a screenful of posters);
//  - a typed channel number on the Live list (a row near the end): from the OK key to the frame
//    that draws the focused row, and the longest hold;
//  - the Unwatched filter of Movies (off the UI thread for a big section): the UI thread held by
//    the rebuild, the time until the filtered list is published, and the longest hold until the
//    grid shows it.
// Each hold is also given as the UI thread's CPU time in it (`*_ui_busy`): on a loaded machine the
// wall time of a hold also counts the time the thread waited to be run.
// Prints best and median of N runs (5 by default) as one JSON line, with the load average.
#include "bench_frames.h"
#include "bench_registry.h"

#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "state/app_state.h"
#include "state/focus/tv_focus_engine.h"
#include "state/theme/app_style.h"
#include "tv/home/tv_home_model.h"
#include "tv/toolkit/tv_channel_numbers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

namespace {

using namespace vexo;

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

template <typename F>
bool spinUntil(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

bool openBigProvider(const QString &dir) {
    AppState *state = AppState::instance();
    bool ready = false;
    [](bool *r) -> QCoro::Task<> {
        co_await AppState::instance()->init();
        *r = true;
    }(&ready);
    if (!spinUntil([&] { return ready; }, 30000))
        return false;
    state->settings().setAutoRefreshOnOpen(false);
    // Every live stream its own channel: the list of 100 000 rows the typed numbers run over.
    state->settings().setMergeChannels(false);
    const Profile profile(QStringLiteral("bench"), QStringLiteral("Bench"), QStringLiteral("http://127.0.0.1:9"),
                          QStringLiteral("user"), QStringLiteral("pass"), ProfileKind::xtream);
    const QString folder = state->catalogDir(profile.id());
    QDir().mkpath(folder);
    for (const QString &name : QDir(dir).entryList(QDir::Files))
        QFile::link(QDir(dir).absoluteFilePath(name), folder + QLatin1Char('/') + name);
    state->openProfile(profile);
    return spinUntil([&] { return state->catalog() && !state->catalog()->isEmpty() && state->user(); }, 600000);
}

QString largestCategory(const Catalog &c, Section s) {
    QString id;
    size_t most = 0;
    for (const Category &cat : c.categories(s)) {
        const size_t n = c.itemsInCategory(s, cat.id).size();
        if (n > most && !c.adultCategoryIds(s).contains(cat.id)) {
            most = n;
            id = cat.id;
        }
    }
    return id;
}

struct Frames {
    QElapsedTimer clock;
    double last = -1;
    double longest = 0;
    int swaps = 0;
    void reset() {
        last = -1;
        longest = 0;
        swaps = 0;
    }
    void swapped() {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (last >= 0)
            longest = std::max(longest, now - last);
        last = now;
        ++swaps;
    }
};

// The longest time the UI thread did not come back to its event loop (a frame it held), from a
// 1 ms timer's gaps. Frame intervals alone would count idle time when nothing redraws. `busiest`
// is the thread's own CPU time in its busiest gap: the wall time also holds the time a loaded
// machine did not run the thread at all.
struct Held {
    QTimer timer;
    QElapsedTimer clock;
    double last = -1, lastCpu = -1;
    double longest = 0, busiest = 0;
    Held() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            const double now = double(clock.nsecsElapsed()) / 1e6, cpu = threadCpuMs();
            if (last >= 0) {
                longest = std::max(longest, now - last);
                busiest = std::max(busiest, cpu - lastCpu);
            }
            last = now;
            lastCpu = cpu;
        });
        clock.start();
        timer.start();
    }
    void reset() {
        last = lastCpu = -1;
        longest = busiest = 0;
    }
};

void key(QQuickWindow *w, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QGuiApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
    QGuiApplication::sendEvent(w, &release);
}

int tvHome(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench tv-home DIR [--runs N]\n");
        return 2;
    }
    const double loadAtStart = bench::loadAverage();
    const QString dir = QString::fromLocal8Bit(argv[0]);
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    installAppStyle();
    if (!openBigProvider(dir)) {
        std::fprintf(stderr, "tv-home: no catalog from %s\n", qPrintable(dir));
        return 1;
    }
    AppState *state = AppState::instance();
    const CatalogPtr catalog = state->catalog();
    // Every 50th movie watched, so that both filters keep large lists.
    for (size_t i = 0; i < catalog->movies().size(); i += 50)
        state->user()->markWatched(catalog->movies()[i]->key, 60000);
    // A long Favorites tab: channels, movies and series.
    int favoriteCount = 0;
    QStringList favoriteChannels;
    for (Section s : {Section::live, Section::movies, Section::series}) {
        const ItemList &list = catalog->sectionItems(s);
        for (size_t i = 0; i < std::min<size_t>(list.size(), 200); ++i, ++favoriteCount) {
            const QString key = list[i * 7 % list.size()]->key;
            state->user()->toggleFavorite(key);
            if (s == Section::live)
                favoriteChannels << key;
        }
    }

    std::map<std::string, std::vector<double>> ms;
    // ---- section lists, from scratch each run
    const struct {
        int tab;
        Section section;
        const char *name;
    } sections[] = {{TvHomeModel::Live, Section::live, "live"},
                    {TvHomeModel::Movies, Section::movies, "movies"},
                    {TvHomeModel::Series, Section::series, "series"}};
    std::map<std::string, size_t> sizes;
    for (int run = 0; run < runs; ++run) {
        for (const auto &s : sections) {
            TvHomeModel m;
            m.setServices(state, AdultLock::instance());
            m.hasDownloads = [] { return false; };
            m.selectTab(TvHomeModel::Favorites);
            m.start();
            double c0 = threadCpuMs();
            m.selectTab(s.tab);
            ms[std::string(s.name) + "_all"].push_back(threadCpuMs() - c0);
            sizes[std::string(s.name) + "_all"] = size_t(m.count());
            const QString cat = largestCategory(*catalog, s.section);
            c0 = threadCpuMs();
            m.selectCategory(cat);
            ms[std::string(s.name) + "_category"].push_back(threadCpuMs() - c0);
            sizes[std::string(s.name) + "_category"] = size_t(m.count());
        }
    }

    // ---- the real page in a window
    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/home/TvHomeScreen.qml")));
    auto *page = qobject_cast<QQuickItem *>(component.create());
    if (!page) {
        std::fprintf(stderr, "tv-home: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    auto *vm = page->property("vm").value<TvHomeModel *>();
    Frames frames;
    frames.clock.start();
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { frames.swapped(); });
    spinUntil([&] { return frames.swaps > 5; }, 10000);
    QQuickItem *live = vm->nodeIn(page, QStringLiteral("menu.live"));
    QQuickItem *movies = vm->nodeIn(page, QStringLiteral("menu.movies"));
    std::vector<double> switchMs, switchFrame, jumpMs, jumpFrame, filterUi, filterPublish, filterFrame;
    std::vector<double> switchBusy, jumpBusy, filterBusy;
    Held held;
    size_t filtered = 0;
    int targetRow = 0;
    QQuickItem *favorites = vm->nodeIn(page, QStringLiteral("menu.favorites"));
    std::vector<double> favMs, favFrame, favBusy, postersMs, postersFrame, postersBusy;
    // From Live, the focus rests on a tab's entry; the timer fires, the tab shows.
    const auto timeSwitch = [&](QQuickItem *entry, int tab, std::vector<double> &toFrame, std::vector<double> &longest,
                                std::vector<double> &busiest) {
        TvFocusEngine::instance()->focusItem(live);
        spinUntil([&] { return vm->tab() == TvHomeModel::Live; }, 5000);
        spinUntil([] { return false; }, 300);
        double fired = -1;
        const auto link = QObject::connect(vm, &TvHomeModel::changed, vm, [&] {
            if (fired < 0 && vm->tab() == tab)
                fired = double(frames.clock.nsecsElapsed()) / 1e6;
        });
        frames.reset();
        // Counted from the focus reaching the entry, as the user's key puts it there: the rest
        // timer that switches the tab is part of what the user waits for.
        const double moved = double(frames.clock.nsecsElapsed()) / 1e6;
        TvFocusEngine::instance()->focusItem(entry);
        held.reset();
        spinUntil([&] { return fired >= 0; }, 5000);
        const int before = frames.swaps;
        spinUntil([&] { return frames.swaps > before; }, 5000);
        toFrame.push_back(frames.last - moved);
        spinUntil([] { return false; }, 300);
        longest.push_back(held.longest);
        busiest.push_back(held.busiest);
        QObject::disconnect(link);
    };
    for (int run = 0; run < runs; ++run) {
        timeSwitch(movies, TvHomeModel::Movies, switchMs, switchFrame, switchBusy);
        timeSwitch(favorites, TvHomeModel::Favorites, favMs, favFrame, favBusy);

        // Typed number on Live: a row near the end of the list.
        TvFocusEngine::instance()->focusItem(live);
        spinUntil([&] { return vm->tab() == TvHomeModel::Live; }, 5000);
        spinUntil([] { return false; }, 300);
        // Four digits at most: the row numbered 9999 - run (or the last row numbered lower).
        const TvHomeItems *rows = vm->channels();
        int target = -1;
        qint64 number = 0;
        for (int i = 0; i < rows->count(); ++i) {
            const qint64 n = rows->numberAt(i);
            if (n <= 9999 - run && n > number) {
                number = n;
                target = i;
            }
        }
        if (target < 0)
            return 1;
        const QString wantKey = rows->items()[size_t(target)]->key;
        const QString digits = QString::number(number);
        targetRow = std::max(targetRow, target);
        const QString wantName = QStringLiteral("tvChannel.") + wantKey;
        for (QChar c : digits)
            key(&window, Qt::Key_0 + c.digitValue());
        frames.reset();
        QElapsedTimer t;
        t.start();
        held.reset();
        key(&window, Qt::Key_Select);
        spinUntil([&] {
            QQuickItem *f = TvFocusEngine::instance()->focusedTile(&window);
            return f && f->objectName() == wantName;
        }, 5000);
        const int focusedAt = frames.swaps;
        spinUntil([&] { return frames.swaps > focusedAt; }, 5000);
        jumpMs.push_back(double(t.nsecsElapsed()) / 1e6);
        spinUntil([] { return false; }, 200);
        jumpFrame.push_back(held.longest);
        jumpBusy.push_back(held.busiest);

        // The Unwatched filter of Movies.
        vm->selectTab(TvHomeModel::Movies);
        vm->setWatchFilter(WatchFilter::all);
        spinUntil([] { return false; }, 200);
        frames.reset();
        t.restart();
        const double c0 = threadCpuMs();
        held.reset();
        vm->setWatchFilter(WatchFilter::unwatched);
        filterUi.push_back(threadCpuMs() - c0);
        spinUntil([&] { return !vm->filtering(); }, 30000);
        filterPublish.push_back(double(t.nsecsElapsed()) / 1e6);
        const int publishedAt = frames.swaps;
        spinUntil([&] { return frames.swaps > publishedAt; }, 5000);
        spinUntil([] { return false; }, 200);
        filterFrame.push_back(held.longest);
        filterBusy.push_back(held.busiest);
        filtered = size_t(vm->count());
        vm->setWatchFilter(WatchFilter::all);
    }
    // Only movies and series: a screenful of poster lines. Last, so that the changed favourites
    // (and their saving) touch no other figure.
    for (const QString &key : favoriteChannels)
        state->user()->toggleFavorite(key);
    for (int run = 0; run < runs; ++run)
        timeSwitch(favorites, TvHomeModel::Favorites, postersMs, postersFrame, postersBusy);
    ms["tab_switch_to_frame"] = switchMs;
    ms["tab_switch_ui_held"] = switchFrame;
    ms["number_jump_to_frame"] = jumpMs;
    ms["number_jump_ui_held"] = jumpFrame;
    ms["unwatched_ui_thread"] = filterUi;
    ms["unwatched_published"] = filterPublish;
    ms["unwatched_ui_held"] = filterFrame;
    ms["tab_switch_ui_busy"] = switchBusy;
    ms["favorites_to_frame"] = favMs;
    ms["favorites_ui_held"] = favFrame;
    ms["favorites_ui_busy"] = favBusy;
    ms["favorites_posters_to_frame"] = postersMs;
    ms["favorites_posters_ui_held"] = postersFrame;
    ms["favorites_posters_ui_busy"] = postersBusy;
    ms["number_jump_ui_busy"] = jumpBusy;
    ms["unwatched_ui_busy"] = filterBusy;

    std::printf("{\"bench\":\"tv-home\",\"runs\":%d,\"load_start\":%.2f,\"load\":%.2f,\"channels\":%zu,\"movies\":%zu,\"series\":%zu,"
                "\"unwatched_items\":%zu,\"jump_row\":%d,\"favorites\":%d",
                runs, loadAtStart, bench::loadAverage(), catalog->channels().size(), catalog->movies().size(), catalog->series().size(), filtered,
                targetRow, favoriteCount);
    for (const auto &[name, size] : sizes)
        std::printf(",\"%s_items\":%zu", name.c_str(), size);
    for (const auto &[name, values] : ms)
        std::printf(",\"%s_ms\":{\"best\":%.2f,\"median\":%.2f}", name.c_str(), best(values), median(values));
    std::printf("}\n");
    delete page;
    return 0;
}

}  // namespace

VEXO_BENCH("tv-home", tvHome);
