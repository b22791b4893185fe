// vexo-bench theme-switch DIR [--runs N]
//   The same provider with the Home tab on the window: milliseconds from a theme chosen in the
//   settings store to the first frame swapped with the new palette whole (the palette moves over
//   200 ms), over the three themes in turn.
// vexo-bench lang-prefs-change DIR [--runs N]
//   The same provider with the Movies grid on the window: milliseconds from new language
//   preferences stored in the settings store (English wanted, then none, in turn) to the first
//   frame swapped with the grid's badges shown or gone to match.
// vexo-bench settings-open DIR [--runs N]
//   The big provider's list folder DIR (vexo-gen) opened as the active profile's saved list,
//   then the settings page made as the shell makes a tab screen (its loader turned active) on a
//   real window (run it under Xvfb, QT_QPA_PLATFORM=xcb): milliseconds from the switch to the
//   page's first swapped frame. The first run also compiles the page's QML, as the first visit
//   of the tab in a run of the app does; the best and the median are printed over all runs.
#include "bench_big_provider.h"
#include "bench_registry.h"

#include "data/catalog/lang_hints.h"
#include "data/stores/profile.h"
#include "data/stores/settings_store.h"
#include "state/app_state.h"
#include "state/theme/app_look.h"
#include "state/theme/app_style.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using vexo::bench::openBigProvider;
using vexo::bench::spinEvents;

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const char *kTab = R"(
import QtQuick
import Vexo
Rectangle {
    color: Theme.c.bg
    property alias tabActive: tab.active
    Loader {
        id: tab
        objectName: "settingsTab"
        anchors.fill: parent
        active: false
        source: "qrc:/qt/qml/Vexo/ui/settings/SettingsScreen.qml"
    }
}
)";

int settingsOpen(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench settings-open DIR [--runs N]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[0]);
    int runs = 7;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toLocal8Bit());
    vexo::installAppStyle();
    QElapsedTimer loading;
    loading.start();
    if (!openBigProvider(dir)) {
        std::fprintf(stderr, "settings-open: the list folder gave no catalog\n");
        return 1;
    }
    const qint64 loadMs = loading.elapsed();
    const vexo::CatalogPtr catalog = vexo::AppState::instance()->catalog();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1280, 800);
    QQmlComponent c(&engine);
    c.setData(kTab, QUrl(QStringLiteral("qrc:/bench/SettingsTab.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(c.create()));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(c.errorString()));
        return 1;
    }
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1280, 800));
    window.show();
    if (!spinEvents([&] { return window.isExposed(); }, 10000)) {
        std::fprintf(stderr, "settings-open: the window was not shown\n");
        return 1;
    }
    int swaps = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++swaps; }, Qt::DirectConnection);
    spinEvents([&] { return swaps > 0; }, 5000);

    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const int before = swaps;
        QElapsedTimer t;
        t.start();
        root->setProperty("tabActive", true);
        window.update();
        if (!spinEvents([&] { return swaps > before; }, 10000)) {
            std::fprintf(stderr, "settings-open: no frame after the switch\n");
            return 1;
        }
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        root->setProperty("tabActive", false);
        const int off = swaps;
        window.update();
        spinEvents([&] { return swaps > off; }, 5000);
    }
    std::printf("{\"bench\":\"settings-open\",\"channels\":%zu,\"movies\":%zu,\"series\":%zu,\"loadMs\":%lld,"
                "\"runs\":%d,\"firstMs\":%.1f,\"bestMs\":%.1f,\"medianMs\":%.1f}\n",
                catalog->channels().size(), catalog->movies().size(), catalog->series().size(),
                static_cast<long long>(loadMs), runs, times.front(), *std::min_element(times.begin(), times.end()),
                median(times));
    std::fflush(stdout);
    return 0;
}

struct Window {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    int swaps = 0;
};

// A window showing one app file at 1280 × 800; null when it does not load.
std::unique_ptr<Window> showFile(const QString &file) {
    auto w = std::make_unique<Window>();
    w->engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    w->window.resize(1280, 800);
    QQmlComponent c(&w->engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/") + file));
    w->root.reset(qobject_cast<QQuickItem *>(c.create()));
    if (!w->root) {
        std::fprintf(stderr, "%s\n", qPrintable(c.errorString()));
        return nullptr;
    }
    w->root->setParentItem(w->window.contentItem());
    w->root->setSize(QSizeF(1280, 800));
    QObject::connect(&w->window, &QQuickWindow::frameSwapped, &w->window, [p = w.get()] { ++p->swaps; },
                     Qt::DirectConnection);
    w->window.show();
    if (!spinEvents([&] { return w->window.isExposed() && w->swaps > 0; }, 10000))
        return nullptr;
    // Let the first lists publish.
    const QDeadlineTimer settle(1500);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return w;
}

struct Prepared {
    QTemporaryDir data;
    qint64 loadMs = 0;
    int runs = 7;
    QString dir;
};

std::unique_ptr<Prepared> prepare(int argc, char **argv, const char *name) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench %s DIR [--runs N]\n", name);
        return nullptr;
    }
    auto p = std::make_unique<Prepared>();
    p->dir = QString::fromLocal8Bit(argv[0]);
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs"))
            p->runs = std::max(1, std::atoi(argv[i + 1]));
    qputenv("VEXO_DATA_DIR", p->data.path().toLocal8Bit());
    vexo::installAppStyle();
    QElapsedTimer loading;
    loading.start();
    if (!openBigProvider(p->dir)) {
        std::fprintf(stderr, "%s: the list folder gave no catalog\n", name);
        return nullptr;
    }
    p->loadMs = loading.elapsed();
    return p;
}

void print(const char *name, const Prepared &p, const std::vector<double> &times) {
    const vexo::CatalogPtr catalog = vexo::AppState::instance()->catalog();
    std::printf("{\"bench\":\"%s\",\"channels\":%zu,\"movies\":%zu,\"series\":%zu,\"loadMs\":%lld,"
                "\"runs\":%zu,\"bestMs\":%.1f,\"medianMs\":%.1f}\n",
                name, catalog->channels().size(), catalog->movies().size(), catalog->series().size(),
                static_cast<long long>(p.loadMs), times.size(), *std::min_element(times.begin(), times.end()),
                median(times));
    std::fflush(stdout);
}

int themeSwitch(int argc, char **argv) {
    const std::unique_ptr<Prepared> p = prepare(argc, argv, "theme-switch");
    if (!p)
        return 1;
    vexo::SettingsStore &settings = vexo::AppState::instance()->settings();
    vexo::AppLook *look = vexo::AppLook::instance();
    look->attach(&settings);
    const std::unique_ptr<Window> w = showFile(QStringLiteral("ui/home/HomeScreen.qml"));
    if (!w)
        return 1;
    std::vector<double> times;
    for (int r = 0; r < p->runs; ++r) {
        const auto next = vexo::AppThemeVariant((int(settings.themeVariant()) + 1) % 3);
        QElapsedTimer t;
        t.start();
        settings.setThemeVariant(next);
        // The first frame swapped once the palette stopped moving.
        int settledAt = -1;
        if (!spinEvents([&] {
                if (settledAt < 0 && !look->animating() && look->variant() == next)
                    settledAt = w->swaps;
                if (settledAt >= 0 && w->swaps == settledAt)
                    w->window.update();
                return settledAt >= 0 && w->swaps > settledAt;
            }, 10000)) {
            std::fprintf(stderr, "theme-switch: no frame in the new palette\n");
            return 1;
        }
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        const QDeadlineTimer rest(300);
        while (!rest.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    print("theme-switch", *p, times);
    return 0;
}

// How many visible items of that name are under `item`.
int shownNamed(QQuickItem *item, QLatin1String name) {
    if (!item->isVisible())
        return 0;
    int n = item->objectName() == name ? 1 : 0;
    for (QQuickItem *child : item->childItems())
        n += shownNamed(child, name);
    return n;
}

int langPrefsChange(int argc, char **argv) {
    const std::unique_ptr<Prepared> p = prepare(argc, argv, "lang-prefs-change");
    if (!p)
        return 1;
    vexo::SettingsStore &settings = vexo::AppState::instance()->settings();
    settings.setLangPrefsJson(vexo::Json::object());
    const std::unique_ptr<Window> w = showFile(QStringLiteral("ui/browse/BrowseScreen.qml"));
    if (!w)
        return 1;
    if (!spinEvents([&] { return shownNamed(w->root.get(), QLatin1String("posterCard")) > 0; }, 30000)) {
        std::fprintf(stderr, "lang-prefs-change: the Movies grid showed no posters\n");
        return 1;
    }
    vexo::LangPrefs wanted;
    wanted.audioWanted = {QStringLiteral("en")};
    std::vector<double> times;
    int badges = 0;
    for (int r = 0; r < p->runs * 2; ++r) {
        const bool on = r % 2 == 0;
        QElapsedTimer t;
        t.start();
        settings.setLangPrefsJson(on ? wanted.toJson() : vexo::Json::object());
        // The first frame swapped once the grid's badges agree with the new preferences.
        int settledAt = -1;
        if (!spinEvents([&] {
                if (settledAt < 0) {
                    const int shown = shownNamed(w->root.get(), QLatin1String("posterLang"));
                    if (on ? shown > 0 : shown == 0) {
                        settledAt = w->swaps;
                        badges = std::max(badges, shown);
                        w->window.update();
                    }
                }
                return settledAt >= 0 && w->swaps > settledAt;
            }, 20000)) {
            std::fprintf(stderr, "lang-prefs-change: the badges never %s\n", on ? "came" : "went");
            return 1;
        }
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        const QDeadlineTimer rest(300);
        while (!rest.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    std::vector<double> shown, gone;
    for (size_t i = 0; i < times.size(); ++i)
        (i % 2 == 0 ? shown : gone).push_back(times[i]);
    std::fprintf(stderr, "lang-prefs-change: up to %d badges on the window; median %.1f ms to show, %.1f ms to clear\n",
                 badges, median(shown), median(gone));
    print("lang-prefs-change", *p, times);
    return 0;
}

}  // namespace

VEXO_BENCH("lang-prefs-change", langPrefsChange);
VEXO_BENCH("settings-open", settingsOpen);
VEXO_BENCH("theme-switch", themeSwitch);
