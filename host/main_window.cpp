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

    connect(this, &QWindow::windowStateChanged, this, [this](Qt::WindowState) {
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
    if (m_exitPending)
        return;
    if (!m_exitHandler) {
        m_quit();
        return;
    }
    m_exitPending = true;
    QPointer<MainWindow> weak(this);
    m_exitHandler(reason, [weak](bool quit) {
        if (!weak) {
            if (quit)
                QCoreApplication::quit();
            return;
        }
        weak->m_exitPending = false;
        if (quit)
            weak->m_quit();
        else
            Q_EMIT weak->exitRefused();
    });
}

bool MainWindow::event(QEvent *e) {
    if (e->type() == QEvent::Close) {
        // Closing never just hides the window: the App decides whether the program ends.
        e->ignore();
        requestExit(abi::ExitReason::UserRequest);
        return true;
    }
    return QQuickWindow::event(e);
}

}  // namespace vexo::host
