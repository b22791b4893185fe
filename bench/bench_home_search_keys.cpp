// vexo-bench home-search-keys DIR [--query TEXT] [--runs N] [--after MS]
// The big provider's list folder DIR (vexo-gen) opened as the active profile's saved list, Home
// on a real window at 1280 × 800 (run it under Xvfb, QT_QPA_PLATFORM=xcb) with a plain text
// field of the same font below it. Per run: Home's search field is clicked and emptied, the
// query's first letter is typed, and the second letter is typed the moment the first letter's
// results are published, as a user typing on meets it (--after: MS ms later, while the result
// cards come in). Then the plain field is clicked and the same two letters are typed into it.
// Each figure is the time from the key's arrival to the first frame swapped after the field's
// text shows it (what the user sees), in ms; beside the held key's figure, when the window
// handed it on and when the UI thread began the frame that shows it. One JSON line per run and
// a summary with the medians, the worst and the load.
#include "bench_big_provider.h"
#include "bench_frames.h"
#include "bench_registry.h"

#include "data/stores/profile.h"
#include "data/stores/settings_store.h"
#include "state/app_state.h"
#include "state/theme/app_style.h"
#include "ui/home/home_search_model.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using vexo::bench::spin;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double worst(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

const char *kScene = R"(
import QtQuick
import QtQuick.Controls
import Vexo
Item {
    Loader {
        objectName: "home"
        anchors.fill: parent
        anchors.bottomMargin: 56
        source: "qrc:/qt/qml/Vexo/ui/home/HomeScreen.qml"
    }
    TextField {
        objectName: "plainField"
        x: 16
        y: parent.height - 48
        width: 320
        height: 40
        font.pixelSize: 15
    }
}
)";

QQuickItem *findItem(QQuickItem *root, const char *name) {
    return root->findChild<QQuickItem *>(QString::fromLatin1(name));
}

// Key presses enter the window's event queue as the platform's own do: behind
// whatever the UI thread is busy with.
void postKey(QQuickWindow &window, int key, const QString &text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, key, mods, text));
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyRelease, key, mods, text));
}

void click(QQuickWindow &window, QQuickItem *item) {
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QPointF global = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2));
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
}

int keyOf(QChar c) {
    const QChar u = c.toUpper();
    if (u >= QLatin1Char('A') && u <= QLatin1Char('Z'))
        return Qt::Key_A + (u.unicode() - 'A');
    if (c.isDigit())
        return Qt::Key_0 + (c.unicode() - '0');
    return Qt::Key_unknown;
}

// The first frame swapped after the scene took in a key: the sync that finds the field's text
// at its new length carries it (the UI thread waits during a sync, so reading it there is
// safe), the swap after that sync shows it. Times in nowMs().
// When the window handed a key press on.
struct KeySeen : QObject {
    double at = -1;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::KeyPress)
            at = nowMs();
        return false;
    }
};

struct FrameWatch {
    std::atomic<QQuickItem *> field{nullptr};
    std::atomic<int> length{-1};
    std::atomic<bool> synced{false};
    std::atomic<double> shown{-1};
    std::atomic<double> animated{-1}, syncAt{-1};
    void expect(QQuickItem *f, int textLength) {
        shown = -1;
        synced = false;
        field = f;
        length = textLength;
    }
    void attach(QQuickWindow &window) {
        QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window, [this] {
            QQuickItem *f = field;
            if (f && length >= 0 && f->property("text").toString().size() == length && !synced) {
                synced = true;
                syncAt = nowMs();
            }
        }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [this] {
            if (length >= 0 && !synced)
                animated = nowMs();
        }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            if (synced && shown < 0) {
                shown = nowMs();
                length = -1;
            }
        }, Qt::DirectConnection);
    }
};

// The ms from `typedAt` until the frame `watch` waits for; -1 when none comes. `watch.expect` was called before the key was posted.
double keyToFrame(FrameWatch &watch, double typedAt) {
    if (!spin([&] { return watch.shown >= 0; }, 20000))
        return -1;
    return watch.shown - typedAt;
}

void empty(QQuickWindow &window, QQuickItem *field) {
    postKey(window, Qt::Key_A, QString(), Qt::ControlModifier);
    postKey(window, Qt::Key_Backspace, QString());
    spin([&] { return field->property("text").toString().isEmpty(); }, 5000);
}

int homeSearchKeys(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench home-search-keys DIR [--query TEXT] [--runs N] [--after MS]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[0]);
    QString query = QStringLiteral("mo");
    int after = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--query"))
            query = QString::fromUtf8(argv[i + 1]);
        if (!std::strcmp(argv[i], "--after"))
            after = std::max(0, std::atoi(argv[i + 1]));
    }
    const int runs = vexo::bench::runsOf(argc, argv);
    if (query.size() < 2 || keyOf(query[0]) == Qt::Key_unknown || keyOf(query[1]) == Qt::Key_unknown) {
        std::fprintf(stderr, "home-search-keys: the query needs two letters or digits\n");
        return 2;
    }
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toLocal8Bit());
    vexo::installAppStyle();
    if (!vexo::bench::openBigProvider(dir, [](vexo::SettingsStore &s) { s.setFocusSearchOnOpen(false); })) {
        std::fprintf(stderr, "home-search-keys: the list folder gave no catalog\n");
        return 1;
    }
    const vexo::CatalogPtr catalog = vexo::AppState::instance()->catalog();
    const size_t items = catalog->channels().size() + catalog->movies().size() + catalog->series().size();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1280, 856);
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl(QStringLiteral("qrc:/bench/HomeSearchKeys.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1280, 856));
    FrameWatch watch;
    watch.attach(window);
    KeySeen seen;
    window.installEventFilter(&seen);
    window.show();
    window.requestActivate();
    QQuickItem *homeField = nullptr;
    QQuickItem *plainField = findItem(root.get(), "plainField");
    vexo::HomeSearchModel *search = nullptr;
    if (!spin([&] {
            homeField = findItem(root.get(), "homeSearchField");
            QQuickItem *home = findItem(root.get(), "home");
            QObject *screen = home ? home->property("item").value<QObject *>() : nullptr;
            search = screen ? qobject_cast<vexo::HomeSearchModel *>(screen->property("searchModel").value<QObject *>())
                            : nullptr;
            return window.isExposed() && window.isActive() && homeField && homeField->isVisible() && search;
        }, 20000)) {
        std::fprintf(stderr, "home-search-keys: Home was not shown\n");
        return 1;
    }
    // Let the first rows publish and their pictures settle.
    spin([] { return false; }, 2000);

    const QString first = query.left(1), second = query.mid(1, 1);
    std::vector<double> firstKeys, heldKeys, plainFirst, plainSecond;
    int rows = 0;
    for (int run = 0; run < runs; ++run) {
        click(window, homeField);
        spin([&] { return homeField->hasActiveFocus(); }, 5000);
        empty(window, homeField);
        spin([&] { return !search->searching() && !search->busy(); }, 10000);
        spin([] { return false; }, 500);

        // The second letter arrives as the first letter's results are published.
        double secondAt = -1;
        const QMetaObject::Connection published = QObject::connect(search, &vexo::HomeSearchModel::resultsChanged, &window, [&] {
            if (secondAt < 0 && search->searching()) {
                const auto type = [&] {
                    watch.expect(homeField, 2);
                    secondAt = nowMs();
                    postKey(window, keyOf(query[1]), second);
                };
                if (after > 0)
                    QTimer::singleShot(after, &window, type);
                else
                    type();
            }
        }, Qt::DirectConnection);
        watch.expect(homeField, 1);
        const double firstAt = nowMs();
        postKey(window, keyOf(query[0]), first);
        const double f = keyToFrame(watch, firstAt);
        if (!spin([&] { return secondAt >= 0; }, 60000 + after)) {
            std::fprintf(stderr, "home-search-keys: no results for \"%s\" (focus %d, text \"%s\", key shown after %.1f ms)\n",
                         qPrintable(first), int(homeField->hasActiveFocus()),
                         qPrintable(homeField->property("text").toString()), f);
            return 1;
        }
        const double h = keyToFrame(watch, secondAt);
        const double handled = seen.at - secondAt, prepared = watch.animated - secondAt;
        QObject::disconnect(published);
        spin([&] { return !search->busy() && search->query().size() == 2; }, 60000);
        rows = int(search->rows().size());
        spin([] { return false; }, 800);

        click(window, plainField);
        spin([&] { return plainField->hasActiveFocus(); }, 5000);
        empty(window, plainField);
        spin([] { return false; }, 300);
        watch.expect(plainField, 1);
        double at = nowMs();
        postKey(window, keyOf(query[0]), first);
        const double p1 = keyToFrame(watch, at);
        spin([] { return false; }, 150);
        watch.expect(plainField, 2);
        at = nowMs();
        postKey(window, keyOf(query[1]), second);
        const double p2 = keyToFrame(watch, at);
        if (f < 0 || h < 0 || p1 < 0 || p2 < 0) {
            std::fprintf(stderr, "home-search-keys: a key never showed\n");
            return 1;
        }
        firstKeys.push_back(f);
        heldKeys.push_back(h);
        plainFirst.push_back(p1);
        plainSecond.push_back(p2);
        std::printf("{\"bench\":\"home-search-keys\",\"run\":%d,\"items\":%zu,\"query\":\"%s\",\"rows\":%d,"
                    "\"first_key_ms\":%.1f,\"key_at_results_ms\":%.1f,\"its_key_handled_ms\":%.1f,\"its_frame_begun_ms\":%.1f,\"plain_first_ms\":%.1f,\"plain_second_ms\":%.1f,"
                    "\"load\":%.2f}\n",
                    run + 1, items, qPrintable(query.left(2)), rows, f, h, handled, prepared, p1, p2, vexo::bench::loadAverage());
        std::fflush(stdout);
    }
    std::vector<double> plain = plainFirst;
    plain.insert(plain.end(), plainSecond.begin(), plainSecond.end());
    std::printf("{\"bench\":\"home-search-keys-summary\",\"runs\":%d,\"items\":%zu,\"after_ms\":%d,"
                "\"first_key_median_ms\":%.1f,\"key_at_results_median_ms\":%.1f,\"key_at_results_worst_ms\":%.1f,"
                "\"plain_median_ms\":%.1f,\"plain_worst_ms\":%.1f,\"over_plain_median_ms\":%.1f,\"load\":%.2f}\n",
                runs, items, after, median(firstKeys), median(heldKeys), worst(heldKeys), median(plain), worst(plain),
                median(heldKeys) - median(plain), vexo::bench::loadAverage());
    return 0;
}

}  // namespace

VEXO_BENCH("home-search-keys", homeSearchKeys);
