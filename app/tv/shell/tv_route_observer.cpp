/*
 * Turns changes of the navigator's stack into a counter, and bursts of such changes into single
 * checks. TvRouteObserver compares the stack with the one it saw last and emits changed; that
 * signal calls schedule() on a TvRouteLayer, whose TvFrameFold waits for a frame of the view's
 * window and then starts check(). Setting a new view, navigator or observer on the layer schedules
 * a check as well.
 */
#include "tv/shell/tv_route_observer.h"

#include "core/log.h"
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
    // With [a, b] seen before, [a, b, c] is a push, [a] is a pop and [a, c] is a replacement.
    // Anything else, such as two routes added at once, also counts as one replacement.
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
    // Each wait has its own number. If the frame ends round 1, fire() moves the number to 2, so
    // the 250 ms timer still holding 1 does nothing, even when a new wait has begun as round 3.
    const int round = ++m_round;
    QQuickWindow *window = m_item ? m_item->window() : nullptr;
    if (!window || !window->isExposed()) {
        QTimer::singleShot(0, this, [this, round] {
            if (round == m_round)
                fire();
        });
        return;
    }
    // frameSwapped can be emitted on the render thread; the queued connection brings the call back
    // to this object's thread.
    m_frame = connect(window, &QQuickWindow::frameSwapped, this, [this, round] {
        if (round == m_round)
            fire();
    }, Qt::QueuedConnection);
    QTimer::singleShot(kNoFrameMs, this, [this, round] {
        if (round == m_round && m_scheduled)
            fire();
    });
    // An idle scene draws nothing by itself, so a frame is requested.
    window->update();
}

void TvFrameFold::fire() {
    if (!m_scheduled)
        return;
    disconnect(m_frame);
    // The state is reset before m_run, so the callback may call schedule() again and get a new
    // round.
    m_scheduled = false;
    ++m_round;
    if (m_run)
        m_run();
}

Navigator *TvRouteObserver::navigator() const { return m_navigator; }

void tvRunDetached(QCoro::Task<> task, const char *tag) {
    // The task and the tag are parameters, not captures: a coroutine keeps its parameters, while
    // the lambda object is gone after this statement.
    [](QCoro::Task<> t, QString where) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            qWarning().noquote() << where << e.what();
        }
    }(std::move(task), QStringLiteral("[Vexo][%1]").arg(QString::fromLatin1(tag)));
}

TvRouteLayer::TvRouteLayer(QObject *parent)
    : QObject(parent), m_fold([this] {
          ++m_checks;
          Q_EMIT checked();
          tvRunDetached(check(), "tv-layer");
      }) {}

TvRouteLayer::~TvRouteLayer() { disconnect(m_routeLink); }

QCoro::Task<> TvRouteLayer::check() { co_return; }

void TvRouteLayer::setView(QQuickItem *view) {
    if (m_view == view)
        return;
    // m_view empties when its item is destroyed, so a view set after that counts as first again.
    // started() runs once the fold has the item but before wiringChanged.
    const bool first = !m_view && view;
    m_view = view;
    m_fold.setItem(view);
    if (first)
        started();
    Q_EMIT wiringChanged();
    schedule();
}

Navigator *TvRouteLayer::navigator() const { return m_navigator; }

void TvRouteLayer::setNavigator(Navigator *navigator) {
    if (m_navigator == navigator)
        return;
    m_navigator = navigator;
    Q_EMIT wiringChanged();
    schedule();
}

void TvRouteLayer::setRoutes(TvRouteObserver *routes) {
    if (m_routes == routes)
        return;
    disconnect(m_routeLink);
    m_routes = routes;
    if (routes)
        m_routeLink = connect(routes, &TvRouteObserver::changed, this, &TvRouteLayer::schedule);
    Q_EMIT wiringChanged();
    schedule();
}

QObject *TvRouteLayer::navigatorObject() const { return m_navigator; }
// An object of another type casts to null and therefore clears the navigator.
void TvRouteLayer::setNavigatorObject(QObject *navigator) { setNavigator(qobject_cast<Navigator *>(navigator)); }
QObject *TvRouteLayer::routesObject() const { return m_routes; }
void TvRouteLayer::setRoutesObject(QObject *routes) { setRoutes(qobject_cast<TvRouteObserver *>(routes)); }

}  // namespace vexo
