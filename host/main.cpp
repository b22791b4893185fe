// Vexo Player: opens the window, registers the plug-ins and starts the App library.
#include "host_app.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <QDir>
#include <QLibrary>

#include <cstdio>
#include <cstring>

namespace {
// The App library's entry for the background task (the check of followed series).
constexpr const char *kBackgroundEntry = "vexo_app_background_main";
}  // namespace

int main(int argc, char **argv) {
    // The video item renders through libmpv's OpenGL API.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    bool tvArg = false;
    bool backgroundArg = false;
    for (int i = 1; i < argc; ++i) {
        tvArg = tvArg || std::strcmp(argv[i], "--tv") == 0;
        backgroundArg = backgroundArg || std::strcmp(argv[i], "--background-task") == 0;
    }
    // The background task is started by a timer of the user's session, with no display of its
    // own: it opens no window.
    if (backgroundArg && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A TV has no keyboard: its text fields are typed on Qt's on-screen keyboard. The input
    // method is chosen when the application starts, so it is set before it exists; a user's own
    // choice stays.
    if (tvArg && qEnvironmentVariableIsEmpty("QT_IM_MODULE"))
        qputenv("QT_IM_MODULE", "qtvirtualkeyboard");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Vexo Player"));
    QGuiApplication::setOrganizationName(QStringLiteral("Vexo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("vexo-player"));

    const bool tv = QCoreApplication::arguments().contains(QStringLiteral("--tv"));

    vexo::host::HostApp host;
    host.setUp();
    if (backgroundArg) {
        // The App's background entry runs the task and ends the event loop itself.
        QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libApp.so")));
        library.setLoadHints(QLibrary::ExportExternalSymbolsHint);
        auto entry = library.load() ? reinterpret_cast<vexo::abi::EntryPoint>(library.resolve(kBackgroundEntry)) : nullptr;
        if (!entry || entry(host.bridge()) != 0) {
            std::fprintf(stderr, "Vexo Player: cannot run the background task: %s\n", qPrintable(library.errorString()));
            return 1;
        }
        return app.exec();
    }
    host.installSignalHandlers();
    QString error;
    if (!host.startApp(tv ? vexo::host::HostApp::Interface::Tv : vexo::host::HostApp::Interface::Desktop, &error)) {
        std::fprintf(stderr, "Vexo Player: cannot start the app: %s\n", qPrintable(error));
        return 1;
    }
    host.window()->show();
    return app.exec();
}
