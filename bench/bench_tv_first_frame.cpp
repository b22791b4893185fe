// vexo-bench first-frame --tv URL: milliseconds from the TV player page's creation (a live page
// whose channel streams URL) to the first frame the window shows; needs a display.
// vexo-bench first-frame --tv --start MS URL: the same for a movie page opened at a resume
// position of MS (the movie streams URL); the position shown with the first frame is printed.
#include "bench_tv_page.h"
#include "data/iptv_source.h"
#include "player/engine_player.h"
#include "player/mpv_engine.h"
#include "player/tv_video.h"
#include "state/theme/app_style.h"
#include "tv/player/tv_player_controller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A source without lists or a network of its own: live and movie addresses are the one given URL
// whatever id is asked, and the remaining calls answer at once with empty values, so the page's
// own path to its first frame is what gets timed.
class TvOneStream : public vexo::IptvSource {
public:
    explicit TvOneStream(QString url) : m_url(std::move(url)) {}
    QCoro::Task<vexo::AccountInfo> login() override { co_return vexo::AccountInfo{}; }
    QCoro::Task<qint64> downloadLists(QString, CancelTest, Progress) override { co_return 0; }
    QCoro::Task<bool> loadIndex(QString) override { co_return false; }
    QString liveUrl(qint64) const override { return m_url; }
    QString movieUrl(qint64, QString) const override { return m_url; }
    QString episodeUrl(QString, QString) const override { return {}; }
    // The details are empty JSON containers of the expected kind, an object or an array, rather
    // than null.
    QCoro::Task<vexo::Json> vodInfo(qint64) override { co_return vexo::Json::object(); }
    QCoro::Task<vexo::Json> seriesInfo(qint64) override { co_return vexo::Json::object(); }
    QCoro::Task<vexo::Json> shortEpg(qint64, int) override { co_return vexo::Json::array(); }
    std::optional<vexo::StreamHeaders> headersFor(QString) const override { return std::nullopt; }
    bool isStreamHost(QString) const override { return false; }
    void close() override {}

private:
    QString m_url;
};

}  // namespace

// A startMs of 0 or less opens the live page, a positive one the movie page. Returns 0 once a
// frame was timed and 1 on a failure.
int tvFirstFrame(const QString &url, qint64 startMs) {
    using namespace vexo;
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    // mpv's null audio output needs no sound device. It is set before the page and its player
    // exist.
    MpvEngine::setGlobalOptions({{"ao", "null"}});
    installAppStyle();

    auto channel = std::make_shared<Channel>();
    channel->name = QStringLiteral("Bench");
    channel->groupKey = QStringLiteral("bench");
    channel->key = QStringLiteral("live:bench");
    channel->variants.push_back(LiveVariant{1, QStringLiteral("Bench"), QStringLiteral("HD"), 0, std::nullopt});
    TvPlayerScreen screen;
    if (startMs > 0) {
        auto movie = std::make_shared<Movie>();
        movie->key = QStringLiteral("movie:1");
        movie->streamId = 1;
        movie->name = movie->title = QStringLiteral("Bench");
        movie->containerExtension = QStringLiteral("mkv");
        screen.item = movie;
        screen.startMs = startMs;
    } else {
        // The channel is both the one playing and the whole channel list.
        screen.channel = channel;
        screen.channels = {channel};
    }
    TvPlayerServices services = benchTvServices(std::make_shared<TvOneStream>(url));

    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/player/TvPlayerScreen.qml")));
    // The component is compiled from resources before the clock starts, so window, engine and
    // compilation stay out of the figure.
    if (!component.isReady()) {
        std::fprintf(stderr, "first-frame --tv: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    auto *controller = new TvPlayerController(screen, services);
    // The controller is passed as an initial property so that the page's bindings see it from
    // their first evaluation; set afterwards, they would first run without it.
    QObject *made = component.createWithInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(controller)}});
    auto *page = qobject_cast<QQuickItem *>(made);
    if (!page) {
        std::fprintf(stderr, "first-frame --tv: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    // Gives the page ownership of the controller, so deleting the page deletes both.
    controller->setParent(page);
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    // Called once the page has its window and size; this is still inside the timed span.
    controller->create();
    qint64 shownMs = -1;
    qint64 shownAt = -1;
    bool armed = false;
    // With the window as context the handler runs on the window's thread, the same one as the loop
    // below, so the plain locals need no lock. Swaps before armed show the page without a picture
    // and are passed over; the first one after it fixes both time and position.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (armed && shownMs < 0) {
            shownMs = clock.elapsed();
            shownAt = controller->positionMs();
        }
    });
    QDeadlineTimer deadline(20000);
    while (shownMs < 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        // The frame after the first picture reached the video item is the first one shown.
        auto *output = qobject_cast<VideoOutput *>(controller->output());
        if (!armed && output && output->hasFirstFrame()) {
            armed = true;
            // Asks for a redraw, so a swap follows even if nothing else in the scene changes.
            window.update();
        }
    }
    // The controller is disposed of while the page is still alive, and the page goes before the
    // QML engine that made it.
    controller->dispose();
    delete page;
    // Engines may still be closing after the page is gone, so events run for up to 10 s until none
    // is left.
    QDeadlineTimer gone(10000);
    while (MpvEngine::liveInstances() > 0 && !gone.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Checked after the teardown, so a run without a frame also closes its engine before returning
    // 1.
    if (shownMs < 0) {
        std::fprintf(stderr, "first-frame --tv: no frame within 20 s\n");
        return 1;
    }
    if (startMs > 0)
        std::printf("{\"kind\":\"first-frame-tv-start\",\"ms\":%lld,\"startMs\":%lld,\"shownAtMs\":%lld}\n",
                    static_cast<long long>(shownMs), static_cast<long long>(startMs),
                    static_cast<long long>(shownAt));
    else
        std::printf("{\"kind\":\"first-frame-tv\",\"ms\":%lld}\n", static_cast<long long>(shownMs));
    return 0;
}
