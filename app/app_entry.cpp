// The exported entry points of libApp.so that the host calls.
#include "app_entry.h"

#include "core/log.h"
#include "core/redact.h"
#include "data/stores/settings_store.h"
#include "desktop_startup.h"
#include "features/download_service.h"
#include "features/follow_check.h"
#include "features/follow_service.h"
#include "features/follow_timer.h"
#include "features/media/tv_media_adapter.h"
#include "features/recording/tv_recorder.h"
#include "features/storage/tv_storage.h"
#include "features/tv_downloads_adapter.h"
#include "platform/host_link.h"
#include "platform/key_repeats.h"
#include "platform/keyring_state.h"
#include "platform/secure_store.h"
#include "platform/user_timer.h"
#include "platform/window_fullscreen.h"
#include "player/mpv_engine.h"
#include "state/app_state.h"
#include "state/theme/app_style.h"
#include "tv/downloads/tv_recording_notices.h"
#include "tv/shell/tv_analytics_consent.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"
#include "tv/toolkit/tv_notices.h"
#include "tv/toolkit/tv_watched.h"
#include "tv/tv_app.h"
#include "ui/analytics_consent_gate_model.h"
#include "ui/desktop_root_model.h"
#include "ui/ui_types.h"
#include "ui/widgets/clipped_image.h"
#include "ui/widgets/watch_marking.h"

#include <vexo/abi/host_bridge.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace vexo {

namespace {

QtMessageHandler g_previousHandler = nullptr;

// Qt's own warnings can carry request addresses: they pass through the redaction too.
void redactingMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (g_previousHandler)
        g_previousHandler(type, context, redactUrls(message));
}

}  // namespace

// The timer of the user's session that runs this program's background task every six hours.
static std::shared_ptr<UserTimer> followTimer() {
    UserTimerUnit unit;
    unit.name = QStringLiteral("vexo-player-follow-check");
    unit.description = QStringLiteral("Vexo Player: new episodes of followed series");
    unit.command = {QCoreApplication::applicationFilePath(), QStringLiteral("--background-task")};
    unit.everyMinutes = int(FollowService::kCheckEveryMs / 60000);
    return std::make_shared<UserTimer>(unit);
}

void installRedactingMessageHandler() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    g_previousHandler = qInstallMessageHandler(redactingMessageHandler);
}

void registerAppTypes() {
    static bool done = false;
    if (done)
        return;
    done = true;
    useCNumericLocale();
#ifdef __GLIBC__
    // Two arenas for the C heap, set before the first engine. Each engine runs a dozen threads
    // (demuxer, decoders, output), and with the library's default of eight arenas per core
    // every channel switch spread its buffers over arenas that keep what they free: the
    // program grew by about a megabyte per switch and kept it after the player closed.
    mallopt(M_ARENA_MAX, 2);
#endif
    // The services reach the app state through the session seam below them.
    AppSession::setProvider([]() -> AppSession * { return AppState::instance(); });
    registerUiTypes();
}

bool showRootView(abi::HostBridge *bridge, const QString &qmlFile) {
    QQmlEngine *engine = bridge->engine;
    QQuickWindow *window = bridge->window;
    if (!engine || !window)
        return false;
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    installAppStyle();
    qmlRegisterSingletonInstance("Vexo.Platform", 1, 0, "WindowState", WindowFullscreen::instance());
    engine->rootContext()->setContextProperty(QStringLiteral("desktopRoot"), DesktopRootModel::instance());
    engine->rootContext()->setContextProperty(QStringLiteral("keyring"), KeyringState::instance());
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/") + qmlFile));
    QObject *root = component.create();
    if (!root) {
        logLine(QStringLiteral("start"), QStringLiteral("root view failed: ") + component.errorString());
        return false;
    }
    auto *item = qobject_cast<QQuickItem *>(root);
    if (!item) {
        delete root;
        return false;
    }
    item->setParent(window->contentItem());
    item->setParentItem(window->contentItem());
    auto fit = [item, window] { item->setSize(window->size()); };
    QObject::connect(window, &QWindow::widthChanged, item, fit);
    QObject::connect(window, &QWindow::heightChanged, item, fit);
    fit();
    if (const QVariant title = item->property("title"); title.isValid())
        window->setTitle(title.toString());
    DesktopRootModel::instance()->setHasView(true);
    item->forceActiveFocus();
    return true;
}

bool showTvRoot(abi::HostBridge *bridge) {
    AppState *state = AppState::instance();
    TvRootModel *root = TvRootModel::instance();
    static AnalyticsConsentGateModel *consent = new AnalyticsConsentGateModel(root);
    consent->setSettings(state->hasSettings() ? &state->settings() : nullptr);
    // The small window is the TV's only playback under the home page; its changes ask again.
    consent->playbackOpen = [] { return tvMiniPlaying(); };
    static const QMetaObject::Connection miniLink = QObject::connect(
        TvMiniPlayer::instance(), &TvMiniPlayer::changed, consent, &AnalyticsConsentGateModel::surroundingsChanged);
    Q_UNUSED(miniLink);
    root->setConsentGate(consent);
    root->attach(state);
    listenTvRecordings(TvStorage::instance(), TvRecorder::instance(), TvNotices::instance());
    if (bridge->engine)
        bridge->engine->rootContext()->setContextProperty(QStringLiteral("tvRoot"), root);
    return showRootView(bridge, QStringLiteral("tv/shell/TvApp.qml"));
}

// The app's mark is on the first screen of both interfaces: decoded on a worker while the start
// goes on. Only at the program's start: test programs register the types too, and some of them
// take a mount namespace of their own first, which a thread started before that would not share.
static void preloadFirstScreenPictures() { ClippedImage::preload(QStringLiteral(":/assets/icon/icon.png")); }

int startTv(abi::HostBridge *bridge) {
    registerAppTypes();
    preloadFirstScreenPictures();
    installRedactingMessageHandler();
    HostLink::attach(bridge);
    // A held remote key repeats; the TV's long press and scan tell its repeats from new presses.
    KeyRepeats::install();
    KeyringState::instance()->listen();
    setFollowTimer(followTimer());
    WindowFullscreen::instance();
    if (bridge->setExitRequestHandler) {
        // The TV interface has no quit prompt: every exit request is granted once the stores are written.
        bridge->setExitRequestHandler([](abi::ExitReason, std::function<void(bool)> done) {
            [](std::function<void(bool)> answer) -> QCoro::Task<> {
                const bool quit = co_await onTvExit(AppState::instance());
                answer(quit);
            }(std::move(done));
        });
    }
    wireTvMulticastLock();
    static TvDownloadsAdapter *downloads = new TvDownloadsAdapter(
        DownloadService::instance(), [](QString url, HttpHeaders headers, qint64 timeoutMs) { return probeDownloadSize(url, timeoutMs, headers); });
    setTvItemWatcher([](ItemPtr item, bool watched) { return setItemWatched(std::move(item), watched); });
    runTvApp(AppState::instance(), downloads, [bridge] { return showTvRoot(bridge); });
    return 0;
}

int startDesktop(abi::HostBridge *bridge) {
    registerAppTypes();
    preloadFirstScreenPictures();
    installRedactingMessageHandler();
    HostLink::attach(bridge);
    KeyringState::instance()->listen();
    setFollowTimer(followTimer());
    WindowFullscreen::instance();
    DesktopStartup::bootstrap(AppState::instance(), bridge, [bridge] {
        DesktopRootModel::instance()->attach(AppState::instance());
        return showRootView(bridge, QStringLiteral("ui/VexoTvApp.qml"));
    });
    return 0;
}

int startBackground(abi::HostBridge *bridge) {
    installRedactingMessageHandler();
    HostLink::attach(bridge);
    // Expired downloads go in the same task; the check itself is bounded by its requests'
    // time-outs, and a stuck run still ends.
    FollowCheckEnv env;
    env.purgeDownloads = [](QString folder) -> QCoro::Task<> { co_await DownloadService::purgeExpiredIn(folder); };
    QTimer::singleShot(10 * 60 * 1000, qApp, [] {
        logLine(QStringLiteral("follow"), QStringLiteral("background task cut after 10 minutes"));
        QCoreApplication::exit(0);
    });
    [](BackgroundTaskHandler handler) -> QCoro::Task<> {
        co_await handler(QStringLiteral("followCheck"), {});
        QCoreApplication::exit(0);
    }(followTaskHandler(std::move(env)));
    return 0;
}

}  // namespace vexo

extern "C" Q_DECL_EXPORT int vexo_app_background_main(vexo::abi::HostBridge *bridge) {
    return vexo::startBackground(bridge);
}

extern "C" Q_DECL_EXPORT int vexo_app_desktop_main(vexo::abi::HostBridge *bridge) {
    return vexo::startDesktop(bridge);
}

extern "C" Q_DECL_EXPORT int vexo_app_tv_main(vexo::abi::HostBridge *bridge) {
    return vexo::startTv(bridge);
}
