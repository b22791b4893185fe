/*
 * Brings the host up in stages and hands signals over to the event loop. setUp makes the window
 * and the plug-in registry and fills m_bridge with borrowed pointers; startApp then loads the App
 * library and passes it that bridge. setUp has to run first, as the other steps build on the
 * window it makes.
 */
#include "host_app.h"

#include "plugins/tv_autostart_plugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace vexo::host {

namespace {
// End 0 is written by the handler, end 1 read in the event loop. File-wide, because a signal
// handler gets no context pointer.
int g_signalFds[2] = {-1, -1};

// Only async-signal-safe calls are allowed here, so it writes one byte and leaves the work to the
// notifier.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalFds[0], &c, 1);
}
}  // namespace

HostApp::HostApp()
    : m_messenger(std::make_unique<abi::Messenger>()), m_engine(std::make_unique<QQmlEngine>()) {}

// Members go in reverse order of declaration, which would put m_library ahead of these three. The
// messenger, declared first, outlives the window, whose destructor still sets a handler on it.
HostApp::~HostApp() {
    // The App's objects live in the engine and the window: release them before the library.
    m_window.reset();
    m_engine.reset();
    m_registry.reset();
}

void HostApp::setUp() {
    m_window = std::make_unique<MainWindow>(m_messenger.get());
    m_window->setUp();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_registry = std::make_unique<PluginRegistry>(m_messenger.get(), m_window.get());
    registerGeneratedPlugins(*m_registry);

    m_bridge.window = m_window.get();
    m_bridge.engine = m_engine.get();
    m_bridge.messenger = m_messenger.get();
    MainWindow *w = m_window.get();
    m_bridge.setExitRequestHandler = [w](abi::ExitRequestHandler h) { w->setExitRequestHandler(std::move(h)); };
}

bool HostApp::startApp(Interface which, QString *error, const QString &libraryPath) {
    const QString path = libraryPath.isEmpty()
                             ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libApp.so"))
                             : libraryPath;
    m_library = std::make_unique<QLibrary>(path);
    m_library->setLoadHints(QLibrary::ExportExternalSymbolsHint);
    if (!m_library->load()) {
        if (error)
            *error = m_library->errorString();
        return false;
    }
    if (which == Interface::Tv && m_registry) {
        // Start at boot is a choice of the TV interface only.
        auto autostart = std::make_unique<TvAutostartPlugin>();
        PluginRegistrar registrar = m_registry->registrarFor(autostart->registrationKey());
        autostart->registerWith(registrar);
        m_registry->keep(std::move(autostart));
    }
    const char *symbol = which == Interface::Tv ? abi::kTvEntry : abi::kDesktopEntry;
    auto entry = reinterpret_cast<abi::EntryPoint>(m_library->resolve(symbol));
    if (!entry) {
        if (error)
            *error = QStringLiteral("entry point %1 missing in %2").arg(QLatin1String(symbol), path);
        return false;
    }
    // An entry point that returns nonzero gives false with `error` left untouched.
    return entry(&m_bridge) == 0;
}

void HostApp::installSignalHandlers() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0)
        return;
    // The window owns the notifier, so no signal reaches a window that is gone.
    auto *notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, m_window.get());
    MainWindow *w = m_window.get();
    QObject::connect(notifier, &QSocketNotifier::activated, w, [w] {
        char c;
        [[maybe_unused]] auto n = ::read(g_signalFds[1], &c, 1);
        w->requestExit(abi::ExitReason::Signal);
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace vexo::host
