// Vexo Player: opens the window, registers the plug-ins and starts the App library.
#include "host_app.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    // The video item renders through libmpv's OpenGL API.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    bool tvArg = false;
    for (int i = 1; i < argc; ++i)
        tvArg = tvArg || std::strcmp(argv[i], "--tv") == 0;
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
    host.installSignalHandlers();
    QString error;
    if (!host.startApp(tv ? vexo::host::HostApp::Interface::Tv : vexo::host::HostApp::Interface::Desktop, &error)) {
        std::fprintf(stderr, "Vexo Player: cannot start the app: %s\n", qPrintable(error));
        return 1;
    }
    host.window()->show();
    return app.exec();
}
