// devices-refresh [--runs N]: 200 refreshes of the device watch against the loopback devices
// service (our stand-in of the maker's, behind TLS with a test CA), next to curl making the same
// 200 POSTs over one connection. Each side: best and median of N runs (5 unless told).
// devices-page [--runs N]: the "My Devices" page with 200 devices and 50 alerts, from creating
// the page to its first frame on a real window (run it under Xvfb, QT_QPA_PLATFORM=xcb).
// tv-devices [--runs N]: the TV's "My Devices" page with the same lists: from the devices
// service's answer (a device's model changed each run) to the frame that draws it.
#include "bench_frames.h"
#include "bench_registry.h"

#include "features/device_identity.h"
#include "features/device_watch_service.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/tls_front.h"
#include "platform/lifecycle.h"
#include "state/theme/app_style.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QVariantList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vexo;

// Both sides use this number: our loop refreshes this many times and curl is given this many
// addresses, so each measured run asks for the same work.
constexpr int kRefreshes = 200;

// Runs a coroutine to its end from ordinary code by turning this thread's event loop until the
// task finishes or `ms` have passed. The result is empty when the time ran out, so callers add
// `value_or(false)` to treat a timeout like a refusal.
template <typename T>
std::optional<T> run(QCoro::Task<T> task, int ms) {
    std::optional<T> out;
    bool done = false;
    // The lambda is named and stays in scope because a coroutine lambda keeps its captures in the
    // closure, not in the coroutine's frame. Called as a temporary, it would leave `out` and
    // `done` unreachable after the first suspension.
    auto runner = [&]() -> QCoro::Task<> {
        out = co_await std::move(task);
        done = true;
    };
    auto t = runner();
    QDeadlineTimer deadline(ms);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return out;
}

// The same loop as `run` for a task without a result; true means that the task finished in time,
// not that its work succeeded.
bool runVoid(QCoro::Task<> task, int ms) {
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    auto t = runner();
    QDeadlineTimer deadline(ms);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done;
}

// Needs at least one value. For an even count it takes the upper of the two middle values: of four
// sorted values it returns the one at index 2.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int devicesBench(int argc, char **argv) {
    int runs = 5;
    // A `--runs` without a value after it is ignored, and zero, a negative number or text that is
    // no number becomes 1. At least one run is needed because `median` and `std::min_element`
    // below read a value from each list.
    for (int i = 0; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    // This makes the test CA trusted inside this process only. Curl is a process of its own, so
    // the same CA is also written to a file and handed to it with `--cacert`.
    if (!test::TestCa::trustInProcess()) {
        std::printf("no test CA (openssl)\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString caPath = dir.filePath("ca.pem");
    {
        // The inner scope closes the file, which flushes the certificate to disk before curl is
        // started with its path.
        QFile ca(caPath);
        if (!ca.open(QIODevice::WriteOnly))
            return 1;
        ca.write(test::TestCa::instance().ca.toPem());
    }
    // The front forwards to the maker's port, so the maker has to exist first; being declared
    // first, it is also destroyed after the front.
    test::MakerFixture maker;
    test::TlsFront front(maker.port());
    if (!front.listen())
        return 1;
    // A list of a realistic size: eight devices, three alerts.
    test::MakerFixture::DeviceAccount &account = maker.devicesOf(QStringLiteral("bench-account"));
    // Seven devices are added here and the eighth is this one, which joins through `checkIn`
    // below. Odd numbers get "android" and even ones "android-tv", so 0, 2, 4 and 6 are the TVs.
    for (int i = 0; i < 7; ++i) {
        Json fields = Json::object();
        fields["key"] = "k" + std::to_string(i);
        fields["ref"] = "R" + std::to_string(i);
        fields["platform"] = i % 2 ? "android" : "android-tv";
        fields["model"] = "Model " + std::to_string(i);
        fields["first_seen_at"] = "2026-01-02T10:00:00+03:00";
        fields["last_seen_at"] = "2026-03-02T10:00:00+03:00";
        account.devices.push_back({"OTHER" + std::to_string(i), fields});
    }
    account.alerts = Json::parse(R"([{"id":3,"platform":"ios","at":"2026-03-01T10:00:00Z"},{"id":2},{"id":1}])");

    AppLifecycle life;
    DeviceIdentity identity;
    identity.secureStore = SecureStore(nullptr);
    identity.modelSource = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("Bench PC"); };
    // The address stays empty during `init` and is set to the front only afterwards, so the
    // check-in that the bench relies on is the explicit one below, whose result it can test.
    identity.apiBase = QUrl();
    if (!runVoid(identity.init(dir.path(), QStringLiteral("desktop"), &life), 20000))
        return 1;
    identity.apiBase = QUrl(front.baseUrl());
    // The account has to be set before the check-in, since the check-in is what places this device
    // under it; the refreshes then list that account.
    identity.setSyncAccount(QStringLiteral("bench-account"));
    if (!run(identity.checkIn(true), 20000).value_or(false))
        return 1;
    DeviceWatchService watch(&identity);
    watch.apiBase = QUrl(front.baseUrl());

    // Built after the check-in because it reads the device id and the secret from the identity.
    // Curl sends this one body with each request.
    const QByteArray body = QByteArray::fromStdString(
        Json{{"device_id", identity.deviceId()->toStdString()}, {"account", "bench-account"},
             {"device_secret", identity.deviceSecret()->toStdString()}}
            .dump());
    // `--data-binary` turns each request into a POST, and `-w` prints the status after each
    // transfer. That is how the count further down can tell that no request was refused.
    QStringList curlArgs{"-s", "--cacert", caPath, "-o", "/dev/null", "-w", "%{http_code}\\n", "-H",
                         "Content-Type: application/json", "--data-binary", QString::fromUtf8(body)};
    for (int i = 0; i < kRefreshes; ++i)
        curlArgs << front.baseUrl() + QStringLiteral("/vexotv/devices");

    std::vector<double> ours, theirs;
    // Each run measures our side and then curl, so a change in the machine's load during the bench
    // falls on both and not on one alone.
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        // The refreshes run one after another, each waiting for its answer as curl does with its
        // list of addresses. A single failure or timeout ends the bench, because a time that
        // includes failed requests would compare nothing.
        for (int i = 0; i < kRefreshes; ++i)
            if (!run(watch.refresh(), 20000).value_or(false)) {
                std::printf("a refresh failed (%s)\n", qPrintable(watch.error()));
                return 1;
            }
        ours.push_back(double(t.nsecsElapsed()) / 1e6);

        // curl in a process of its own while this process serves: the server needs the event loop.
        QProcess curl;
        // Started before the process is, so curl's figure includes its own start and its TLS
        // handshake, spread over all the requests.
        QElapsedTimer c;
        c.start();
        curl.start(QStringLiteral("curl"), curlArgs);
        QDeadlineTimer deadline(120000);
        // A blocking wait on the process would hang here: the fixture that answers curl lives on
        // this thread and replies only while events are handled.
        while (curl.state() != QProcess::NotRunning && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        theirs.push_back(double(c.nsecsElapsed()) / 1e6);
        const int ok = QString::fromLatin1(curl.readAllStandardOutput()).count(QStringLiteral("200"));
        if (ok != kRefreshes) {
            std::printf("curl: %d of %d answered 200\n", ok, kRefreshes);
            return 1;
        }
    }
    std::printf("devices-refresh: %d refreshes (8 devices, 3 alerts) over HTTPS on 127.0.0.1, %d runs\n", kRefreshes, runs);
    std::printf("  watch.refresh  best %8.1f ms  median %8.1f ms\n", *std::min_element(ours.begin(), ours.end()), median(ours));
    std::printf("  curl           best %8.1f ms  median %8.1f ms\n", *std::min_element(theirs.begin(), theirs.end()),
                median(theirs));
    // Ours divided by curl's, so a value below 1 means that the watch was faster: 150 ms against
    // 200 ms prints 0.75. The best is compared with the best and the median with the median.
    std::printf("  ratio          best %.2f  median %.2f\n",
                *std::min_element(ours.begin(), ours.end()) / *std::min_element(theirs.begin(), theirs.end()),
                median(ours) / median(theirs));
    std::printf("  requests served: %d\n", int(maker.devicesBodies.size()));
    return 0;
}

// 199 other devices and 50 alerts on one account, this device checked in under it and the
// process's watch holding both lists; false when they did not load.
struct BenchAccount {
    // The order matters on the way out: members are destroyed from the last to the first, so the
    // front goes before the maker it forwards to, and the folder is removed last.
    QTemporaryDir dir;
    test::MakerFixture maker;
    // A pointer because the front needs the maker's port and is made only in `loadBenchAccount`.
    std::unique_ptr<test::TlsFront> front;
    AppLifecycle life;
    // Not owned: it is the process's own instance, and it stays null until the check-in in
    // `loadBenchAccount` has succeeded.
    DeviceWatchService *watch = nullptr;
};

// Goes through the same steps as `devicesBench`, but on the process-wide identity and watch
// instead of local ones, since the pages are created from QML and are not handed a watch here.
bool loadBenchAccount(BenchAccount &b) {
    if (!test::TestCa::trustInProcess())
        return false;
    // Set before the process-wide instances are asked for, so that code reading it from here on
    // finds the temporary folder.
    qputenv("VEXO_DATA_DIR", b.dir.path().toUtf8());
    b.front = std::make_unique<test::TlsFront>(b.maker.port());
    if (!b.front->listen())
        return false;
    test::MakerFixture::DeviceAccount &account = b.maker.devicesOf(QStringLiteral("bench-account"));
    const char *platforms[] = {"android", "ios", "android-tv", "tizen", "desktop", "webos"};
    // The six platforms take turns. With 199 devices "android" comes up 34 times and the others 33
    // times each, so the list holds a mix of rows.
    for (int i = 0; i < 199; ++i) {
        Json fields = Json::object();
        fields["key"] = "k" + std::to_string(i);
        fields["ref"] = "R" + std::to_string(1000 + i);
        fields["platform"] = platforms[i % 6];
        fields["model"] = "Model " + std::to_string(i);
        fields["first_seen_at"] = "2026-01-02T10:00:00+03:00";
        fields["last_seen_at"] = "2026-03-02T10:00:00+03:00";
        account.devices.push_back({"OTHER" + std::to_string(i), fields});
    }
    Json alerts = Json::array();
    for (int i = 1; i <= 50; ++i)
        alerts.push_back(Json{{"id", i}, {"platform", platforms[i % 6]}, {"model", "Model " + std::to_string(i)},
                              {"at", "2026-03-01T10:00:00Z"}});
    account.alerts = alerts;

    DeviceIdentity *identity = DeviceIdentity::instance();
    identity->secureStore = SecureStore(nullptr);
    identity->modelSource = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("Bench PC"); };
    identity->apiBase = QUrl();
    if (!runVoid(identity->init(b.dir.path(), QStringLiteral("desktop"), &b.life), 20000))
        return false;
    identity->apiBase = QUrl(b.front->baseUrl());
    identity->setSyncAccount(QStringLiteral("bench-account"));
    if (!run(identity->checkIn(true), 20000).value_or(false))
        return false;
    b.watch = DeviceWatchService::instance();
    b.watch->apiBase = QUrl(b.front->baseUrl());
    // The 200 are the 199 added above and this device. The exact sizes are checked because the
    // pages' figures mean something only for full lists.
    if (!run(b.watch->refresh(), 20000).value_or(false) || b.watch->devices().size() != 200 || b.watch->alerts().size() != 50) {
        std::printf("the lists did not load\n");
        return false;
    }
    return true;
}

// A shown window in the app's style and an engine that finds the app's module.
struct PageWindow {
    QQuickWindow window;
    QQmlEngine engine;
    // The style is installed before a component is created from the engine. The window is shown
    // here, ahead of any measuring, so that opening it is not part of a page's time.
    explicit PageWindow(QSize size) {
        installAppStyle();
        window.resize(size);
        window.show();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
};

int devicesPage(int argc, char **argv) {
    const int runs = bench::runsOf(argc, argv);
    BenchAccount bench;
    if (!loadBenchAccount(bench))
        return 1;
    DeviceWatchService *watch = bench.watch;
    PageWindow shown(QSize(1280, 800));
    QQuickWindow &window = shown.window;
    QQmlEngine &engine = shown.engine;
    // Loaded once, outside the clock, so that each run measures creating and drawing the page and
    // not compiling its QML.
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/devices/DevicesScreen.qml")));
    if (!component.isReady()) {
        std::fprintf(stderr, "devices-page: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    std::vector<double> frames;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        auto *page = qobject_cast<QQuickItem *>(component.create());
        if (!page)
            return 1;
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        qint64 frameMs = -1;
        // The window is given as the context object, so the lambda runs on the window's thread
        // even when a render thread emits the signal. That lets `frameMs` be a plain variable.
        const QMetaObject::Connection c =
            QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { frameMs = clock.elapsed(); });
        window.update();
        QDeadlineTimer deadline(20000);
        while (frameMs < 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The lambda refers to this run's `frameMs` and `clock`, which are gone once the loop body
        // ends, so the connection must not outlive them.
        QObject::disconnect(c);
        frames.push_back(double(frameMs));
        // Deleted inside the run so that the next one starts with an empty window and does not
        // draw two pages.
        delete page;
        // Let the page's own refresh finish before the next run.
        QDeadlineTimer quiet(300);
        // Both conditions are needed: the 300 ms give the page's refresh time to begin, and
        // `busy()` then holds the loop until it has ended. A leftover refresh would otherwise take
        // time from the next run's frame.
        while (!quiet.hasExpired() || watch->busy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::printf("devices-page: 200 devices, 50 alerts, page created to its first frame, %d runs\n", runs);
    std::printf("  best %.1f ms  median %.1f ms (goal: median under 100 ms)\n", *std::min_element(frames.begin(), frames.end()),
                median(frames));
    return 0;
}

int tvDevices(int argc, char **argv) {
    const int runs = bench::runsOf(argc, argv);
    BenchAccount bench;
    if (!loadBenchAccount(bench))
        return 1;
    DeviceWatchService *watch = bench.watch;
    PageWindow shown(QSize(1280, 720));
    QQuickWindow &window = shown.window;
    QQmlEngine &engine = shown.engine;
    // The answer's moment: connected before the page, so it is taken before the page redraws.
    QElapsedTimer clock;
    clock.start();
    // Off until the measured refreshes begin, so a change reported by the page's own refresh is
    // not taken for an answer.
    bool armed = false;
    qint64 answered = -1, drawn = -1;
    // Only the first change with the watch no longer busy counts as the answer; the change that
    // announces the start of a refresh is passed over.
    QObject::connect(watch, &DeviceWatchService::changed, &window, [&] {
        if (armed && answered < 0 && !watch->busy())
            answered = clock.elapsed();
    });
    // Frames swapped before the answer are ignored, and later ones do not move the figure: the
    // first one after the answer is kept.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (answered >= 0 && drawn < 0)
            drawn = clock.elapsed();
    });
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/devices/TvDevicesScreen.qml")));
    auto *page = qobject_cast<QQuickItem *>(component.create());
    if (!page) {
        std::fprintf(stderr, "tv-devices: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    // The page's own refresh after its first frame.
    QObject *model = page->property("model").value<QObject *>();
    QDeadlineTimer ready(20000);
    // Measuring starts only once the page has refreshed at least once and the watch is idle.
    // Otherwise the page's own refresh could overlap with the first measured one.
    while ((model->property("refreshes").toInt() < 1 || watch->busy() || watch->running()) && !ready.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    std::vector<double> times;
    test::MakerFixture::DeviceAccount &account = bench.maker.devicesOf(QStringLiteral("bench-account"));
    for (int r = 0; r < runs; ++r) {
        // The answer has to differ from the one before, or the page would have nothing new to
        // draw. The run's number makes the text different each time.
        account.devices[0].fields["model"] = "Model 0 run " + std::to_string(r);
        // Both marks are cleared before `armed` is set, so that neither lambda works with the
        // times of the run before.
        answered = drawn = -1;
        armed = true;
        // The lambda captures nothing and gets the watch as a parameter, which is copied into the
        // coroutine's frame, so it may be a temporary. The refresh's own result is dropped; the
        // two marks checked below show whether the answer came and was drawn.
        runVoid([](DeviceWatchService *w) -> QCoro::Task<> { co_await w->refresh(); }(watch), 20000);
        QDeadlineTimer deadline(20000);
        while (drawn < 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        armed = false;
        if (answered < 0 || drawn < 0)
            return 1;
        // Both marks come from the same clock: an answer at 1200 ms and a frame at 1212 ms give
        // 12. The network part of the refresh lies before the answer and is left out.
        times.push_back(double(drawn - answered));
    }
    // Read back from the page's model, so the printed counts are those the page held and not those
    // put into the fixture.
    const QVariantList devices = model->property("devices").toList();
    std::printf("{\"bench\":\"tv-devices\",\"devices\":%d,\"alerts\":%d,\"runs\":%d,\"answerToFrameMs\":{\"best\":%.1f,"
                "\"median\":%.1f},\"goalMs\":50}\n",
                int(devices.size()), int(model->property("alerts").toList().size()), runs,
                *std::min_element(times.begin(), times.end()), median(times));
    // Deleted by hand while the engine and the window still exist; both go at the end of the
    // function.
    delete page;
    return 0;
}

}  // namespace

VEXO_BENCH("devices-refresh", devicesBench);
VEXO_BENCH("devices-page", devicesPage);
VEXO_BENCH("tv-devices", tvDevices);
