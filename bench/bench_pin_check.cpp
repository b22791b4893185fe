// vexo-bench pin-check [--runs N]: the adult PIN check (PBKDF2-HMAC-SHA256 over the stored
// record's 10 000 rounds, on the lock's worker thread) next to `openssl kdf` with the same PIN,
// salt and rounds (its process start, the same command with one round, taken off). Then the TV
// pad on a real window (run it under Xvfb): four digits and OK typed as key events, and while the
// check runs the longest frame (synchronisation to swap) and the longest pause of the UI thread's
// event loop. Best and median of N runs (5 by default).
#include "bench_registry.h"

#include "features/adult_lock.h"
#include "state/theme/app_style.h"
#include "support/adult_lock_fakes.h"
#include "tv/toolkit/tv_adult_pin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace vexo;

const char *kScene = R"(
import QtQuick
import Vexo
import Vexo.Nav
TvKeyMap {
    id: scene
    focus: true
    property Item poster: null
    Rectangle { anchors.fill: parent; color: Theme.c.bg }
    NavigatorHost {
        objectName: "benchNavigator"
        anchors.fill: parent
        focus: true
        initialPage: Component {
            FocusScope {
                Component.onCompleted: scene.poster = tile
                TvFocusable { id: tile; x: 100; y: 100; width: 180; height: 270; autofocus: true }
            }
        }
    }
}
)";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double best(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

// Runs the event loop until `done` or 30 s.
template <typename F>
bool spinUntil(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

QString opensslKdf(const QString &pin, const QString &salt, int rounds, double *ms) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("kdf"), QStringLiteral("-keylen"), QStringLiteral("32"), QStringLiteral("-kdfopt"),
             QStringLiteral("digest:SHA256"), QStringLiteral("-kdfopt"), QStringLiteral("pass:") + pin, QStringLiteral("-kdfopt"),
             QStringLiteral("salt:") + salt, QStringLiteral("-kdfopt"), QStringLiteral("iter:%1").arg(rounds),
             QStringLiteral("PBKDF2")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    *ms = double(t.nsecsElapsed()) / 1e6;
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed().remove(QLatin1Char(':')).toLower();
}

void key(QQuickWindow *w, int k) {
    const QString text = k == Qt::Key_Return ? QStringLiteral("\r") : QString();
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QGuiApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QGuiApplication::sendEvent(w, &release);
}

QQuickItem *find(QQuickItem *root, const QString &name) {
    if (root->objectName() == name)
        return root;
    for (QQuickItem *c : root->childItems())
        if (QQuickItem *hit = find(c, name))
            return hit;
    return nullptr;
}

int pinCheck(int argc, char **argv) {
    int runs = 5;
    for (int i = 0; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    installAppStyle();
    test::MemoryPinStore store;
    test::MemoryLockSettings settings(true, false, false);
    AdultLock lock(&store, &settings);
    AdultLock::setInstance(&lock);
    const QString pin = QStringLiteral("2468");
    bool set = false;
    [](AdultLock &l, QString p, bool &out) -> QCoro::Task<> {
        co_await l.setPin(p);
        out = true;
    }(lock, pin, set);
    if (!spinUntil([&] { return set; })) {
        std::printf("the PIN could not be set\n");
        return 1;
    }
    const QJsonObject record = QJsonDocument::fromJson(store.values.value(QString::fromLatin1(AdultLock::kRecordKey)).toUtf8()).object();
    const QString salt = record.value(QStringLiteral("salt")).toString();
    const QString hash = record.value(QStringLiteral("hash")).toString();
    const int rounds = record.value(QStringLiteral("rounds")).toInt();

    // The check alone, through the lock's worker.
    std::vector<double> ours, theirs, starts;
    QString theirHash;
    for (int r = 0; r < runs; ++r) {
        std::optional<PinCheck> answer;
        QElapsedTimer t;
        t.start();
        [](AdultLock &l, QString p, std::optional<PinCheck> &out) -> QCoro::Task<> {
            out = co_await l.check(p, false);
        }(lock, pin, answer);
        if (!spinUntil([&] { return answer.has_value(); }) || *answer != PinCheck::ok) {
            std::printf("the check did not pass\n");
            return 1;
        }
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        double full = 0, one = 0;
        theirHash = opensslKdf(pin, salt, rounds, &full);
        if (theirHash.isEmpty() || opensslKdf(pin, salt, 1, &one).isEmpty()) {
            std::printf("openssl kdf failed\n");
            return 1;
        }
        theirs.push_back(full);
        starts.push_back(one);
    }
    // openssl's start-up varies from run to run under load: compare like with like (best with
    // best, median with median) rather than run by run.
    const double start = best(starts);
    const double theirBest = std::max(0.001, best(theirs) - best(starts));
    const double theirMedian = std::max(0.001, median(theirs) - median(starts));
    // Against a start-up of ~40 ms the 10 000 rounds are lost in the noise of a busy machine: the
    // ratio uses openssl's rate over 100 times the rounds, scaled back to the record's rounds.
    std::vector<double> longRuns;
    for (int r = 0; r < std::min(runs, 3); ++r) {
        double ms = 0;
        if (opensslKdf(pin, salt, rounds * 100, &ms).isEmpty()) {
            std::printf("openssl kdf failed\n");
            return 1;
        }
        longRuns.push_back((ms - start) / 100.0);
    }
    const double theirRate = std::max(0.001, best(longRuns));

    // The pad on a window while the check runs.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1280, 720);
    QQmlComponent c(&engine);
    c.setData(kScene, QUrl(QStringLiteral("qrc:/bench/PinScene.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(c.create()));
    if (!root) {
        std::printf("%s\n", qPrintable(c.errorString()));
        return 1;
    }
    root->setParentItem(window.contentItem());
    root->setSize(window.size());
    window.show();
    window.requestActivate();
    spinUntil([&] { return window.isExposed(); });
    root->forceActiveFocus();
    QElapsedTimer clock;
    clock.start();
    double syncStart = -1;
    bool measuring = false;
    std::vector<double> frameWork;
    QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window,
                     [&] { syncStart = double(clock.nsecsElapsed()) / 1e6; }, Qt::DirectConnection);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (measuring && syncStart >= 0)
            frameWork.push_back(double(clock.nsecsElapsed()) / 1e6 - syncStart);
    }, Qt::DirectConnection);
    std::vector<double> longestFrame, longestPause, padMs;
    QQuickItem *context = root->property("poster").value<QQuickItem *>();
    // One pass first that is not counted: the pad's first creation compiles its QML and shaders.
    for (int r = -1; r < runs; ++r) {
        std::optional<bool> answer;
        [](QQuickItem *ctx, std::optional<bool> &out) -> QCoro::Task<> {
            out = co_await tvAskAdultPin(ctx, QStringLiteral("Enter the PIN for adult content."), false);
        }(context, answer);
        if (!spinUntil([&] {
                QQuickItem *k = find(window.contentItem(), QStringLiteral("tvPinKey.1"));
                return k && k->hasActiveFocus();
            })) {
            std::printf("the pad did not open\n");
            return 1;
        }
        for (int d : {2, 4, 6, 8})
            key(&window, Qt::Key_0 + d);
        frameWork.clear();
        double lastTurn = double(clock.nsecsElapsed()) / 1e6, pause = 0;
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, &beat, [&] {
            const double now = double(clock.nsecsElapsed()) / 1e6;
            pause = std::max(pause, now - lastTurn);
            lastTurn = now;
        });
        beat.start();
        measuring = true;
        QElapsedTimer t;
        t.start();
        key(&window, Qt::Key_Return);
        // Only what happens until the answer counts: the pad's closing is not the check's.
        if (!spinUntil([&] { return answer.has_value(); }) || !*answer) {
            std::printf("the pad did not accept the PIN\n");
            return 1;
        }
        measuring = false;
        beat.stop();
        const double okToAnswer = double(t.nsecsElapsed()) / 1e6;
        spinUntil([&] { return !find(window.contentItem(), QStringLiteral("tvPinPad")); });
        if (r < 0)
            continue;
        padMs.push_back(okToAnswer);
        longestFrame.push_back(frameWork.empty() ? 0 : *std::max_element(frameWork.begin(), frameWork.end()));
        longestPause.push_back(pause);
    }
    AdultLock::setInstance(nullptr);

    std::printf("pin-check: PBKDF2-HMAC-SHA256, %d rounds, %d runs\n", rounds, runs);
    std::printf("  same hash as openssl:  %s\n", theirHash == hash ? "yes" : "NO");
    std::printf("  lock's check (worker)  best %8.2f ms  median %8.2f ms\n", best(ours), median(ours));
    std::printf("  openssl kdf, rounds    best %8.2f ms  median %8.2f ms  (process start %.2f ms)\n", theirBest, theirMedian,
                start);
    std::printf("  openssl kdf, %d rounds  best %8.2f ms  per %d rounds\n", rounds * 100, theirRate, rounds);
    std::printf("  ratio ours/openssl     best %.2f  median %.2f  (against the long run's rate; goal: at most 1.5)\n",
                best(ours) / theirRate, median(ours) / theirRate);
    std::printf("  pad, OK to answer      best %8.2f ms  median %8.2f ms\n", best(padMs), median(padMs));
    std::printf("  longest frame          best %8.2f ms  median %8.2f ms  worst %.2f ms  (goal: under 16.7)\n",
                best(longestFrame), median(longestFrame), *std::max_element(longestFrame.begin(), longestFrame.end()));
    std::printf("  longest UI pause       best %8.2f ms  median %8.2f ms  worst %.2f ms\n", best(longestPause),
                median(longestPause), *std::max_element(longestPause.begin(), longestPause.end()));
    return theirHash == hash ? 0 : 1;
}

}  // namespace

VEXO_BENCH("pin-check", pinCheck);
