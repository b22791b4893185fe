/*
 * Turns changes of a navigator's stack into a counter, and folds bursts of requests into one
 * callback after a frame. The observer compares the last seen stack with the present one, and a
 * push, a pop or a replacement each ends in one increment and one signal. The fold lets the
 * window's next frame race a timer, and a round number makes the loser do nothing.
 */
#include "tv/tv_route_observer.h"

#include "state/nav/navigator.h"

#include <QQuickWindow>
#include <QTimer>

#include <utility>

namespace vexo {

namespace {
// A render loop that draws no frame must not hold a check back for ever.
constexpr int kNoFrameMs = 250;

QList<const void *> stackOf(const Navigator *navigator) {
    QList<const void *> out;
    if (navigator)
        for (const NavRoute *r : navigator->routes())
            out << r;
    return out;
}
}  // namespace

TvRouteObserver::TvRouteObserver(Navigator *navigator, QObject *parent) : QObject(parent) { observe(navigator); }

void TvRouteObserver::observe(Navigator *navigator) {
    disconnect(m_link);
    m_navigator = navigator;
    // The present stack becomes the baseline, so routes already open are not counted.
    m_seen = stackOf(navigator);
    if (navigator)
        m_link = connect(navigator, &Navigator::routesChanged, this, &TvRouteObserver::onRoutes);
}

void TvRouteObserver::bump() {
    ++m_changes;
    Q_EMIT changed();
}

void TvRouteObserver::onRoutes() {
    // The navigator also reports settled transitions; only a changed stack counts.
    const QList<const void *> now = stackOf(m_navigator);
    if (now == m_seen)
        return;
    const QList<const void *> before = std::exchange(m_seen, now);
    // [A, B] to [A, B, C] is a push and the reverse a pop; [A, B] to [A, C], or two routes leaving
    // at once, is one replacement.
    if (now.size() == before.size() + 1 && now.mid(0, before.size()) == before)
        didPush();
    else if (now.size() + 1 == before.size() && before.mid(0, now.size()) == now)
        didPop();
    else
        didReplace();
}

TvFrameFold::TvFrameFold(std::function<void()> run, QObject *parent) : QObject(parent), m_run(std::move(run)) {}

void TvFrameFold::schedule() {
    if (m_scheduled)
        return;
    m_scheduled = true;
    const int round = ++m_round;
    QQuickWindow *window = m_item ? m_item->window() : nullptr;
    if (!window || !window->isExposed()) {
        QTimer::singleShot(0, this, [this, round] {
            if (round == m_round)
                fire();
        });
        return;
    }
    // Queued because frameSwapped can be emitted on the render thread.
    m_frame = connect(window, &QQuickWindow::frameSwapped, this, [this, round] {
        if (round == m_round)
            fire();
    }, Qt::QueuedConnection);
    QTimer::singleShot(kNoFrameMs, this, [this, round] {
        if (round == m_round && m_scheduled)
            fire();
    });
    window->update();
}

void TvFrameFold::fire() {
    if (!m_scheduled)
        return;
    disconnect(m_frame);
    // Cleared before the callback, so a schedule() made inside it starts a new round instead of
    // being dropped.
    m_scheduled = false;
    ++m_round;
    if (m_run)
        m_run();
}

Navigator *TvRouteObserver::navigator() const { return m_navigator; }

}  // namespace vexo
