// The player's one window. It never closes by itself: a close request asks the App.
#pragma once

#include <vexo/abi/host_bridge.h>

#include <QCoreApplication>
#include <QPointer>
#include <QQuickWindow>

#include <memory>

namespace vexo::host {

class MainWindow : public QQuickWindow {
    Q_OBJECT
public:
    static constexpr QSize kContentSize{1280, 800};
    static constexpr QSize kMinimumContentSize{960, 600};

    explicit MainWindow(abi::Messenger *messenger);
    ~MainWindow() override;

    // Size, minimum size, centring on the primary screen, the window channel and its reports.
    void setUp();

    // Asks the App's exit-request handler; quits the application only on its consent. While a
    // request is open further requests are dropped, except that one signal is always passed on
    // (the App then cancels its question and quits).
    void requestExit(abi::ExitReason reason);
    void setExitRequestHandler(abi::ExitRequestHandler handler) { m_exitHandler = std::move(handler); }
    // True once the App consented: from then on the program ends and a close is accepted.
    bool quitting() const { return m_quitting; }

    abi::MethodChannel *windowChannel() const { return m_windowChannel.get(); }
    // How consent ends the program (default: the event loop ends); tests replace it.
    void setQuitFunction(std::function<void()> quit) { m_quit = std::move(quit); }

Q_SIGNALS:
    void exitRefused();

protected:
    bool event(QEvent *e) override;

private:
    void reportFullscreen(bool on);
    void finishQuit();

    abi::Messenger *m_messenger;
    std::unique_ptr<abi::MethodChannel> m_windowChannel;
    abi::ExitRequestHandler m_exitHandler;
    // Not QCoreApplication::quit(): that sends this window a close, which would ask the App again.
    std::function<void()> m_quit = [] { QCoreApplication::exit(0); };
    int m_asking = 0;            // requests the App has not answered yet
    bool m_signalAsked = false;  // one of them came from a signal
    bool m_quitting = false;
    bool m_lastReportedFullscreen = false;
    Qt::WindowState m_lastState = Qt::WindowNoState;
};

}  // namespace vexo::host
