// The app's lifecycle on the desktop: one place decides when the app is in the background.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace vexo {

// "Background" is the state `hidden` or `paused`: the window cannot be seen (hidden or
// minimised) or the platform reports the application hidden or suspended. A visible window
// without focus is only `inactive`: whoever looks at it still sees it, so it stays foreground.
// `paused` is reached only when the platform suspends the application.
class AppLifecycle : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool inBackground READ inBackground NOTIFY stateChanged)
public:
    // Ordered: a change walks through every state in between, so listeners see each step.
    enum class State { resumed, inactive, hidden, paused };
    Q_ENUM(State)

    // The process-wide instance; follows the host's window and the application state.
    static AppLifecycle *instance();
    // Own instances (tests) start from the given inputs and follow nothing until told to.
    explicit AppLifecycle(QWindow::Visibility visibility = QWindow::Windowed,
                          Qt::ApplicationState appState = Qt::ApplicationActive, QObject *parent = nullptr);

    State state() const { return m_state; }
    bool inBackground() const { return m_state >= State::hidden; }

    // The state of a window visibility and an application state.
    static State derive(QWindow::Visibility visibility, Qt::ApplicationState appState);

    // Follows this window's visibility (replaces any window followed before).
    void attachWindow(QWindow *window);
    // Follows QGuiApplication::applicationState (no-op without a GUI application).
    void followApplication();

    // What the platform reports; the signals fire from here. Tests call these directly.
    void setWindowVisibility(QWindow::Visibility visibility);
    void setApplicationState(Qt::ApplicationState appState);

Q_SIGNALS:
    void inactivated();  // resumed -> inactive
    void hidden();       // inactive -> hidden: the app went to the background
    void paused();       // hidden -> paused
    void shown();        // hidden -> inactive: back in the foreground
    void resumed();      // inactive -> resumed
    void stateChanged(AppLifecycle::State state);

private:
    void update();
    void step(State next);

    QPointer<QWindow> m_window;
    QMetaObject::Connection m_windowConnection;
    QWindow::Visibility m_visibility;
    Qt::ApplicationState m_appState;
    State m_state;
    bool m_followingApp = false;
};

}  // namespace vexo
