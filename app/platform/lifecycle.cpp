/*
 * Turns two inputs, the window's visibility and the application state, into one lifecycle state
 * and announces each change one step at a time. Both setters store their input and call `update`,
 * which compares the current state with what `derive` gives and lets `step` move it to a neighbour
 * until they match. The shared instance gets its inputs from Qt's signals; other instances are
 * driven through the same setters.
 */
#include "platform/lifecycle.h"

#include "platform/host_link.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace vexo {

AppLifecycle *AppLifecycle::instance() {
    // Built on the first call and kept for the rest of the process. It starts from the application
    // state of that moment, and the host window is attached only if there is one by then.
    static AppLifecycle *s = [] {
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        auto *l = new AppLifecycle(QWindow::Windowed, app ? QGuiApplication::applicationState() : Qt::ApplicationActive);
        l->followApplication();
        if (QWindow *w = HostLink::window())
            l->attachWindow(w);
        return l;
    }();
    return s;
}

AppLifecycle::AppLifecycle(QWindow::Visibility visibility, Qt::ApplicationState appState, QObject *parent)
    : QObject(parent), m_visibility(visibility), m_appState(appState), m_state(derive(visibility, appState)) {}

// The order of the tests decides: a suspended application is `paused` even with its window on
// screen, and a minimised window is `hidden` even while the application counts as active.
AppLifecycle::State AppLifecycle::derive(QWindow::Visibility visibility, Qt::ApplicationState appState) {
    if (appState == Qt::ApplicationSuspended)
        return State::paused;
    if (appState == Qt::ApplicationHidden || visibility == QWindow::Hidden || visibility == QWindow::Minimized)
        return State::hidden;
    return appState == Qt::ApplicationActive ? State::resumed : State::inactive;
}

// The old connection goes first, so a window followed before can no longer change the state. With
// null, the last known visibility stays in force.
void AppLifecycle::attachWindow(QWindow *window) {
    if (m_windowConnection)
        disconnect(m_windowConnection);
    m_window = window;
    if (!window)
        return;
    m_windowConnection = connect(window, &QWindow::visibilityChanged, this,
                                 [this](QWindow::Visibility v) { setWindowVisibility(v); });
    setWindowVisibility(window->visibility());
}

void AppLifecycle::followApplication() {
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || m_followingApp)
        return;
    m_followingApp = true;
    connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState s) { setApplicationState(s); });
    setApplicationState(QGuiApplication::applicationState());
}

void AppLifecycle::setWindowVisibility(QWindow::Visibility visibility) {
    m_visibility = visibility;
    update();
}

void AppLifecycle::setApplicationState(Qt::ApplicationState appState) {
    m_appState = appState;
    update();
}

// For example, minimising the focused window makes the target `hidden` (2) while the state is
// `resumed` (0): the loop steps to `inactive` (1), then to `hidden`, and returns.
void AppLifecycle::update() {
    // Re-read the target after every step: a listener may report a new state meanwhile.
    for (;;) {
        const State target = derive(m_visibility, m_appState);
        if (m_state == target)
            return;
        step(target > m_state ? State(int(m_state) + 1) : State(int(m_state) - 1));
    }
}

// The state is stored before the signals go out, so a listener that reads it, or calls a setter
// and so enters `update` again, starts from the new step. Going from `paused` to `hidden` emits
// `stateChanged` alone.
void AppLifecycle::step(State next) {
    const State from = m_state;
    m_state = next;
    Q_EMIT stateChanged(next);
    if (from == State::resumed && next == State::inactive)
        Q_EMIT inactivated();
    else if (from == State::inactive && next == State::hidden)
        Q_EMIT hidden();
    else if (from == State::hidden && next == State::paused)
        Q_EMIT paused();
    else if (from == State::hidden && next == State::inactive)
        Q_EMIT shown();
    else if (from == State::inactive && next == State::resumed)
        Q_EMIT resumed();
}

}  // namespace vexo
