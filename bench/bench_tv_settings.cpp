// The TV settings page on a real window (run it under Xvfb), over the app state of a private
// data folder and keyring:
// tv-settings [--profiles N] [--runs R]: the page pushed (made and shown) with N saved accounts
//   (20) to its first swapped frame, best and median of R runs (5); then the UI-thread time of a
//   redraw after one switch (store, build, the changed row's bindings), best and median of 20.
// tv-lang-panel [--toggles N]: the language panel over the page; each toggle (the set handed on,
//   stored, the page and the panel redrawn) timed on the UI thread, best/median/worst of N (40)
//   after a first one, in wall time and in the thread's CPU time, with the load average.
// tv-settings-cycle [--seconds S]: OK held on the arrow-preset cycle button, ten presses a second
//   for S seconds (3), each press the button's action: each store and redraw timed, and how often
//   settings.json was written during the hold and after it.
// tv-settings-cards [--builds N]: the storage and downloads cards built with four disks, N times
//   (50): time per build and the free-space reads one build makes.
#include "bench_registry.h"

#include "core/text_helpers.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "l10n/app_localizations.h"
#include "platform/host_link.h"
#include "platform/platform_tag.h"
#include "plugins/secure_storage_plugin.h"
#include "state/app_state.h"
#include "state/focus/tv_focus_engine.h"
#include "state/theme/app_style.h"
#include "support/private_keyring.h"
#include "support/test_support.h"
#include "support/tv_disk_fixture.h"
#include "tv/settings/tv_settings_cards.h"
#include "tv/settings/tv_settings_pickers.h"
#include "tv/settings/tv_settings_screen.h"

#include <vexo/abi/method_channel.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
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
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vexo;

struct Figures {
    double best = 0, median = 0, worst = 0;
};
Figures figuresOf(std::vector<double> v) {
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}
QQuickItem *findItem(QQuickItem *item, const QString &name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *hit = findItem(child, name))
            return hit;
    return nullptr;
}
double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}
// The machine's load over the last minute, beside the figures it shapes.
double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}
int intArg(int argc, char **argv, const char *name, int fallback) {
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], name))
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

// The app state over a private folder and keyring, with `profiles` saved accounts.
struct Surroundings {
    QTemporaryDir data;
    test::PrivateKeyring keyring;
    abi::Messenger messenger;
    std::unique_ptr<host::SecureStoragePlugin> plugin;
    QQmlEngine engine;
    QQuickWindow window;

    bool start(int profiles) {
        QString why;
        if (!keyring.start(&why)) {
            std::fprintf(stderr, "keyring: %s\n", qPrintable(why));
            return false;
        }
        keyring.useInThisProcess();
        plugin = std::make_unique<host::SecureStoragePlugin>(QStringLiteral("vexo-bench-tv-settings"));
        plugin->serve(&messenger);
        HostLink::attachMessenger(&messenger);
        qputenv("VEXO_DATA_DIR", data.path().toUtf8());
        setPlatformTag(QStringLiteral("android-tv"));
        AppState *state = AppState::instance();
        if (!test::await(state->init()) || !state->hasSettings())
            return false;
        for (int i = 0; i < profiles; ++i) {
            const Profile p(QStringLiteral("p%1").arg(i), QStringLiteral("Account number %1").arg(i),
                            QStringLiteral("http://provider%1.example:8080").arg(i), QStringLiteral("user%1").arg(i),
                            QStringLiteral("secret"), ProfileKind::xtream);
            if (!test::await(state->profiles().upsert(p)))
                return false;
        }
        if (state->profiles().profiles().size() != profiles)
            return false;
        installAppStyle();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(1280, 720);
        window.show();
        QElapsedTimer t;
        t.start();
        while (!window.isExposed() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return window.isExposed();
    }
    ~Surroundings() { HostLink::detach(); }

    // The page made and shown; the time to its first swapped frame in `ms`.
    std::unique_ptr<QQuickItem> push(double *ms) {
        QQmlComponent c(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/settings/TvSettingsScreen.qml")));
        bool swapped = false;
        auto conn = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
        QElapsedTimer t;
        t.start();
        std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem *>(c.create()));
        if (!page) {
            std::fprintf(stderr, "%s\n", qPrintable(c.errorString()));
            return nullptr;
        }
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        swapped = false;
        window.update();
        while (!swapped && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (ms)
            *ms = msSince(t);
        QObject::disconnect(conn);
        return page;
    }
    static TvSettingsScreenModel *modelOf(QQuickItem *page) {
        return page ? qobject_cast<TvSettingsScreenModel *>(page->property("model").value<QObject *>()) : nullptr;
    }
};

int tvSettingsBench(int argc, char **argv) {
    const int profiles = intArg(argc, argv, "--profiles", 20);
    const int runs = intArg(argc, argv, "--runs", 5);
    Surroundings s;
    if (!s.start(profiles))
        return 1;
    std::vector<double> pushes;
    std::unique_ptr<QQuickItem> page;
    for (int r = 0; r < runs; ++r) {
        page.reset();
        test::settle(100);
        double ms = 0;
        page = s.push(&ms);
        if (!page)
            return 1;
        pushes.push_back(ms);
    }
    test::settle(300);
    TvSettingsScreenModel *model = Surroundings::modelOf(page.get());
    if (!model)
        return 1;
    std::vector<double> redraws;
    int touched = 0;
    for (int k = 0; k < 20; ++k) {
        QElapsedTimer t;
        t.start();
        model->activate(QStringLiteral("tvPosterTitles"));
        redraws.push_back(msSince(t));
        touched = std::max(touched, model->lastTouched());
        QCoreApplication::processEvents();
    }
    const Figures p = figuresOf(pushes), d = figuresOf(redraws);
    std::printf("{\"bench\":\"tv-settings\",\"profiles\":%d,\"rows\":%d,\"runs\":%d,\"pushToFrameMs\":{\"best\":%.2f,"
                "\"median\":%.2f},\"switchRedrawMs\":{\"best\":%.3f,\"median\":%.3f,\"worst\":%.3f},\"rowsTouched\":%d}\n",
                profiles, model->rows()->rowCount(), runs, p.best, p.median, d.best, d.median, d.worst, touched);
    page.reset();
    return 0;
}

int tvLangPanelBench(int argc, char **argv) {
    const int toggles = intArg(argc, argv, "--toggles", 40);
    Surroundings s;
    if (!s.start(3))
        return 1;
    std::unique_ptr<QQuickItem> page = s.push(nullptr);
    TvSettingsScreenModel *model = Surroundings::modelOf(page.get());
    if (!model)
        return 1;
    // The panel as the page opens it, with the page's own hand-over.
    std::unique_ptr<TvSettingsLangPicker> picker;
    std::unique_ptr<QQuickItem> panel;
    TvSettingsServices services;
    services.pickLanguages = [&](QQuickItem *, QString title, QStringList codes,
                                 std::function<void(QStringList)> changed) -> QCoro::Task<> {
        picker = std::make_unique<TvSettingsLangPicker>(title, codes, changed);
        QQmlComponent c(&s.engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/settings/TvSettingsLangPanel.qml")));
        panel.reset(qobject_cast<QQuickItem *>(c.createWithInitialProperties({{"picker", QVariant::fromValue<QObject *>(picker.get())}})));
        if (panel) {
            panel->setParentItem(s.window.contentItem());
            panel->setSize(s.window.size());
        }
        co_return;
    };
    model->setServices(services);
    model->activate(QStringLiteral("tvLangSubs"));
    test::settle(300);
    if (!picker || !panel)
        return 1;
    // Wall time and the UI thread's own CPU time (what is left when a loaded machine takes the
    // thread off its core); the first toggle, the first run through its code, on its own.
    std::vector<double> times, cpu;
    double firstMs = 0, firstCpuMs = 0;
    const QStringList codes = tvSettingsLangCodes();
    for (int k = 0; k <= toggles; ++k) {
        QElapsedTimer t;
        t.start();
        const double c0 = threadCpuMs();
        picker->toggle(codes.at(k % 6));
        const double wall = msSince(t), own = threadCpuMs() - c0;
        if (k == 0) {
            firstMs = wall;
            firstCpuMs = own;
        } else {
            times.push_back(wall);
            cpu.push_back(own);
        }
        QCoreApplication::processEvents();
    }
    const LangPrefs stored = LangPrefs::fromJson(AppState::instance()->settings().langPrefsJson()).value_or(LangPrefs{});
    const Figures f = figuresOf(times), c = figuresOf(cpu);
    std::printf("{\"bench\":\"tv-lang-panel\",\"toggles\":%d,\"toggleMs\":{\"best\":%.3f,\"median\":%.3f,\"worst\":%.3f},"
                "\"toggleCpuMs\":{\"best\":%.3f,\"median\":%.3f,\"worst\":%.3f},\"firstMs\":%.3f,\"firstCpuMs\":%.3f,"
                "\"load1\":%.2f,\"storedMatches\":%s}\n",
                toggles, f.best, f.median, f.worst, c.best, c.median, c.worst, firstMs, firstCpuMs, loadAverage(),
                stored.subsRequired == picker->codes() ? "true" : "false");
    panel.reset();
    page.reset();
    return 0;
}

int tvSettingsCycleBench(int argc, char **argv) {
    const int seconds = intArg(argc, argv, "--seconds", 3);
    Surroundings s;
    if (!s.start(3))
        return 1;
    std::unique_ptr<QQuickItem> page = s.push(nullptr);
    TvSettingsScreenModel *model = Surroundings::modelOf(page.get());
    if (!model)
        return 1;
    test::settle(300);
    QQuickItem *button = findItem(page.get(), QStringLiteral("tvArrowPreset"));
    // The list builds rows near the screen only: scroll the cycle button's row in first.
    if (!button) {
        QQuickItem *list = findItem(page.get(), QStringLiteral("tvSettingsList"));
        const int at = model->rows()->indexOf(QStringLiteral("tvLiveKeysRow"));
        if (list && at >= 0)
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, at), Q_ARG(int, 3));
        test::settle(200);
        button = findItem(page.get(), QStringLiteral("tvArrowPreset"));
    }
    if (!button || !TvFocusEngine::instance()->focusItem(button))
        return 1;
    test::settle(200);
    SettingsStore &settings = AppState::instance()->settings();
    if (!test::await(settings.flush()))
        return 1;
    const QString file = settings.path();
    auto stamp = [&] {
        QFileInfo i(file);
        return std::pair{i.lastModified().toMSecsSinceEpoch(), i.size()};
    };
    int writes = 0;
    auto last = stamp();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto now = stamp();
        if (now != last) {
            ++writes;
            last = now;
        }
    });
    poll.start(5);
    std::vector<double> presses;
    int count = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // What each OK of the held key does (the TV root's key map is not on this bare window).
        QElapsedTimer t;
        t.start();
        model->activate(QStringLiteral("tvArrowPreset"));
        presses.push_back(msSince(t));
        ++count;
    });
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    tick.start(100);
    loop.exec();
    tick.stop();
    const int writesDuring = writes;
    test::settle(600);
    poll.stop();
    const Figures f = figuresOf(presses);
    std::printf("{\"bench\":\"tv-settings-cycle\",\"seconds\":%d,\"presses\":%d,\"pressMs\":{\"best\":%.3f,\"median\":%.3f,"
                "\"worst\":%.3f},\"settingsWritesDuringHold\":%d,\"settingsWritesAfterRelease\":%d}\n",
                seconds, count, f.best, f.median, f.worst, writesDuring, writes - writesDuring);
    page.reset();
    return 0;
}

int tvSettingsCardsBench(int argc, char **argv) {
    const int builds = intArg(argc, argv, "--builds", 50);
    abi::Messenger messenger;
    HostLink::attachMessenger(&messenger);
    test::TvDiskFixture disks(messenger);
    QTemporaryDir tops;
    QVariantList records;
    for (int i = 0; i < 4; ++i) {
        const QString top = tops.filePath(QStringLiteral("disk%1").arg(i));
        QDir().mkpath(top);
        records << test::TvDiskFixture::volume(top, QStringLiteral("UUID-%1").arg(i), QStringLiteral("Disk %1").arg(i),
                                               i == 1 ? QStringLiteral("vfat") : QStringLiteral("exfat"), i == 3);
    }
    if (!disks.show(records) || disks.storage.volumes().size() != 4)
        return 1;
    TvCardDisks cardDisks;
    cardDisks.storage = &disks.storage;
    cardDisks.freeBytes = [](const QString &path) { return diskFreeBytes(path); };
    cardDisks.root = [&] { return tops.path(); };
    SettingsStore settings(tops.filePath(QStringLiteral("settings.json")));
    test::await(settings.load());
    QList<TvDownload> items;
    for (int i = 0; i < 40; ++i) {
        TvDownload d;
        d.id = QStringLiteral("d%1").arg(i);
        d.state = i % 3 ? TvDownloadState::done : TvDownloadState::running;
        d.bytes = 700LL * 1024 * 1024;
        items << d;
    }
    TvDownloadsSettingsCard::Source source;
    source.items = [&] { return items; };
    source.retentionDays = [] { return 7; };
    TvStorageSettingsCard storage(&cardDisks, [] {});
    storage.onlyTvToRecord = [] { return false; };
    TvDownloadsSettingsCard downloads(source, &cardDisks, &settings, [] {});
    const AppLocalizations &l10n = AppLocalizationsEn::instance();
    std::vector<double> times;
    int reads = 0, rows = 0;
    for (int k = 0; k < builds; ++k) {
        cardDisks.reads = 0;
        TvSettingsBuilder b;
        QElapsedTimer t;
        t.start();
        storage.build(b, l10n);
        downloads.build(b, l10n, nullptr);
        const QList<TvSettingsRow> built = b.takeRows();
        times.push_back(msSince(t));
        reads = cardDisks.reads;
        rows = int(built.size());
    }
    HostLink::detach();
    const Figures f = figuresOf(times);
    std::printf("{\"bench\":\"tv-settings-cards\",\"disks\":4,\"builds\":%d,\"rows\":%d,\"buildMs\":{\"best\":%.3f,"
                "\"median\":%.3f,\"worst\":%.3f},\"freeSpaceReadsPerBuild\":%d}\n",
                builds, rows, f.best, f.median, f.worst, reads);
    return 0;
}

}  // namespace

VEXO_BENCH("tv-settings", tvSettingsBench);
VEXO_BENCH("tv-lang-panel", tvLangPanelBench);
VEXO_BENCH("tv-settings-cycle", tvSettingsCycleBench);
VEXO_BENCH("tv-settings-cards", tvSettingsCardsBench);
