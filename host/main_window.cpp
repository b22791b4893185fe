#include "main_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>

namespace vexo::host {

MainWindow::MainWindow(abi::Messenger *messenger) : m_messenger(messenger) {
    setTitle(QStringLiteral("Vexo Player"));
}

MainWindow::~MainWindow() {
    // The App may still ask "isFullscreen" after the window is gone: it then hears false.
    if (m_messenger) {
        m_messenger->setHandler(abi::Side::Host, QStringLiteral("vexotv/window"),
                                [](const abi::MethodCall &call, abi::Reply reply) {
                                    if (call.method == QLatin1String("isFullscreen"))
                                        reply(abi::MethodResult::success(false));
                                    else
                                        reply(abi::MethodResult::notImplemented());
                                });
    }
}

void MainWindow::setUp() {
    resize(kContentSize);
    setMinimumSize(kMinimumContentSize);
    if (QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect avail = s->availableGeometry();
        setPosition(avail.x() + (avail.width() - kContentSize.width()) / 2,
                    avail.y() + (avail.height() - kContentSize.height()) / 2);
    }

    m_windowChannel = std::make_unique<abi::MethodChannel>(m_messenger, QStringLiteral("vexotv/window"),
                                                           abi::Side::Host);
    QPointer<MainWindow> weak(this);
    m_windowChannel->setMethodCallHandler([weak](const abi::MethodCall &call, abi::Reply reply) {
        if (call.method != QLatin1String("isFullscreen")) {
            reply(abi::MethodResult::notImplemented());
            return;
        }
        reply(abi::MethodResult::success(weak ? bool(weak->windowStates() & Qt::WindowFullScreen) : false));
    });

    connect(this, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        // Back from minimised: the keys come to the window again.
        if (m_lastState == Qt::WindowMinimized && state != Qt::WindowMinimized)
            requestActivate();
        m_lastState = state;
        const bool on = windowStates() & Qt::WindowFullScreen;
        if (on != m_lastReportedFullscreen)
            reportFullscreen(on);
    });

    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setContext(Qt::WindowShortcut);
    connect(quit, &QShortcut::activated, this, [this] { requestExit(abi::ExitReason::UserRequest); });
}

void MainWindow::reportFullscreen(bool on) {
    m_lastReportedFullscreen = on;
    if (m_windowChannel)
        m_windowChannel->invokeMethod(QStringLiteral("fullscreen"), on);
}

void MainWindow::requestExit(abi::ExitReason reason) {
    if (m_quitting)
        return;
    if (!m_exitHandler) {
        finishQuit();
        return;
    }
    const bool signal = reason == abi::ExitReason::Signal;
    if (m_asking > 0 && (!signal || m_signalAsked))
        return;
    ++m_asking;
    if (signal)
        m_signalAsked = true;
    QPointer<MainWindow> weak(this);
    auto answered = std::make_shared<bool>(false);
    m_exitHandler(reason, [weak, signal, answered](bool quit) {
        if (*answered)
            return;
        *answered = true;
        if (!weak) {
            if (quit)
                QCoreApplication::exit(0);
            return;
        }
        --weak->m_asking;
        if (signal)
            weak->m_signalAsked = false;
        if (quit)
            weak->finishQuit();
        else if (weak->m_asking == 0 && !weak->m_quitting)
            Q_EMIT weak->exitRefused();
    });
}

void MainWindow::finishQuit() {
    if (m_quitting)
        return;
    m_quitting = true;
    m_quit();
}

bool MainWindow::event(QEvent *e) {
    if (e->type() == QEvent::Close) {
        // Once the App consented the program is ending: the close goes through.
        if (m_quitting)
            return QQuickWindow::event(e);
        // Closing never just hides the window: the App decides whether the program ends.
        e->ignore();
        requestExit(abi::ExitReason::UserRequest);
        return true;
    }
    // Shown: the window asks for the keys itself. A window manager would activate it anyway, a
    // bare X session (a TV box) never does, and the on-screen keyboard needs an active window.
    if (e->type() == QEvent::Show) {
        const bool handled = QQuickWindow::event(e);
        requestActivate();
        return handled;
    }
    return QQuickWindow::event(e);
}

}  // namespace vexo::host
