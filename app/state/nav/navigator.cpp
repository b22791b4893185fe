/*
 * Keeps a stack of routes, the last one on top, and takes each from entering through settled and
 * leaving to disposal. A push goes through add() to animate(). A pop moves the route from m_routes
 * to m_leaving, gives its result at once and disposes of it when the reverse animation settles;
 * remove() disposes of it directly. All of these reach restack(), which decides what is hidden and
 * notifies the bindings. Two static maps, from items to routes and to navigators, let a view find
 * its own by walking up its parents.
 */
#include "state/nav/navigator.h"

#include <QCoro/QCoroSignal>
#include <QEasingCurve>
#include <QHash>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>
#include <QVariantAnimation>

namespace vexo {

namespace {

// The items that routes show and the hosts that draw navigators: how a view finds its own.
QHash<const QQuickItem *, NavRoute *> &routeItems() {
    static QHash<const QQuickItem *, NavRoute *> map;
    return map;
}
QHash<const QQuickItem *, Navigator *> &hosts() {
    static QHash<const QQuickItem *, Navigator *> map;
    return map;
}

// An item can go before the route or navigator that named it: its entry must go with it, or a new
// item made at the same address would find a route or navigator long gone.
template <typename T>
void forgetWhenGone(QHash<const QQuickItem *, T *> &map, QQuickItem *item, T *owner) {
    // The owner is the connection's context, so the handler cannot run after the owner has gone;
    // its destructor clears the entry itself. When destroyed is sent the item is no longer a whole
    // QQuickItem, so it serves only as a key. The value check spares an entry that another owner
    // has since put under the same item.
    QObject::connect(item, &QObject::destroyed, owner, [&map, item, owner] {
        if (map.value(item) == owner)
            map.remove(item);
    });
}
template <typename T>
void forget(QHash<const QQuickItem *, T *> &map, const QQuickItem *item, T *owner) {
    if (map.value(item) == owner)
        map.remove(item);
}

}  // namespace

void registerNavTypes() {
    qmlRegisterType<Navigator>("Vexo.Nav", 1, 0, "Navigator");
    qmlRegisterUncreatableType<NavRoute>("Vexo.Nav", 1, 0, "NavRoute", QStringLiteral("routes come from a navigator"));
    qmlRegisterSingletonType<NavLookup>("Vexo.Nav", 1, 0, "Nav",
                                        [](QQmlEngine *, QJSEngine *) -> QObject * { return new NavLookup; });
}

// --- NavRoute

NavRoute::NavRoute(Navigator *navigator, QQuickItem *item, Kind kind, bool dismissible)
    : QObject(navigator), m_navigator(navigator), m_item(item), m_kind(kind), m_dismissible(dismissible) {
    if (item) {
        // The route owns its item, whoever made it (a script's item is not collected).
        QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
        // This parent decides lifetime only. The visual parent, which the lookups walk, is
        // separate and is not set here.
        item->setParent(this);
        routeItems().insert(item, this);
        forgetWhenGone(routeItems(), item, this);
    }
}

NavRoute::~NavRoute() {
    if (m_item)
        forget(routeItems(), m_item.data(), this);
    // A route deleted together with its navigator has not been through dispose(), so its
    // completion is sent from here.
    finish(std::nullopt);
}

// This and isFirst() go by the stack, so a popped route answers false as soon as popWith() takes
// it off, even while it still animates out.
bool NavRoute::isCurrent() const { return m_navigator && m_navigator->currentRoute() == this; }

bool NavRoute::isFirst() const {
    return m_navigator && !m_navigator->routes().isEmpty() && m_navigator->routes().first() == this;
}

bool NavRoute::mayPop() const {
    for (const auto &guard : m_guards)
        if (guard && !guard())
            return false;
    // A QML page refuses with `property bool canPop: false`.
    if (m_item) {
        // An item without the property gives an invalid QVariant, which counts as consent.
        const QVariant v = m_item->property("canPop");
        if (v.isValid() && !v.toBool())
            return false;
    }
    return true;
}

QCoro::Task<std::optional<QVariant>> NavRoute::result() {
    if (m_done) {
        // A copy: co_return of a member moves it out, and the next caller would get nothing.
        std::optional<QVariant> answer = m_result;
        co_return answer;
    }
    // The flag tells a route closed with an invalid QVariant, which is still an answer, from one
    // closed without any.
    const auto [value, answered] = co_await qCoro(this, &NavRoute::completed);
    if (!answered)
        co_return std::nullopt;
    co_return value;
}

void NavRoute::finish(std::optional<QVariant> value) {
    // The first result wins: popWith() finishes with its value, and the empty finish in dispose()
    // at the end of the transition is dropped here.
    if (m_done)
        return;
    // Set before the signal, so a handler that calls result() gets the stored answer instead of
    // waiting for a signal that will not come again.
    m_done = true;
    m_result = std::move(value);
    Q_EMIT completed(m_result.value_or(QVariant()), m_result.has_value());
}

void NavRoute::setStatus(Status s) {
    if (s == m_status)
        return;
    m_status = s;
    Q_EMIT statusChanged();
}

void NavRoute::setProgress(qreal p) {
    // qFuzzyCompare does not work against zero, where progress starts and ends; adding 1 moves
    // both sides into the range 1 to 2.
    if (qFuzzyCompare(p + 1, m_progress + 1))
        return;
    m_progress = p;
    Q_EMIT progressChanged();
}

void NavRoute::setOffstage(bool on) {
    if (on == m_offstage)
        return;
    m_offstage = on;
    if (m_item)
        m_item->setVisible(!on);
    Q_EMIT stackChanged();
}

// --- Navigator

Navigator::Navigator(QObject *parent) : QObject(parent) {}

Navigator::~Navigator() {
    if (m_host)
        forget(hosts(), m_host.data(), this);
    // Children (the routes) complete without a value as they go.
}

// The nearest match wins, so a view in nested navigators gets the inner one. An item that is both
// a route's item and a host yields the navigator that shows it, not the one it hosts.
Navigator *Navigator::of(const QQuickItem *item) {
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (NavRoute *r = routeItems().value(i))
            if (r->navigator())
                return r->navigator();
        if (Navigator *n = hosts().value(i))
            return n;
    }
    return nullptr;
}

NavRoute *Navigator::routeOf(const QQuickItem *item) {
    for (const QQuickItem *i = item; i; i = i->parentItem())
        if (NavRoute *r = routeItems().value(i))
            return r;
    return nullptr;
}

void Navigator::leaveRouteOf(QQuickItem *item) {
    // The item may be deleted before the timer fires, so it is held weakly and its route is looked
    // up only then. A route popped in the meantime fails the contains() check.
    QPointer<QQuickItem> view(item);
    QTimer::singleShot(0, [view] {
        NavRoute *route = view ? routeOf(view) : nullptr;
        Navigator *nav = route ? route->navigator() : nullptr;
        if (nav && nav->contains(route) && !route->isFirst())
            nav->remove(route);
    });
}

QQuickItem *Navigator::currentItem() const {
    NavRoute *r = currentRoute();
    return r ? r->item() : nullptr;
}

void Navigator::setHost(QQuickItem *host) {
    if (host == m_host)
        return;
    if (m_host) {
        // Drops the destroyed handler that forgetWhenGone() connected with this navigator as its
        // context.
        m_host->disconnect(this);
        forget(hosts(), m_host.data(), this);
    }
    m_host = host;
    if (host) {
        hosts().insert(host, this);
        forgetWhenGone(hosts(), host, this);
    }
    Q_EMIT hostChanged();
}

void Navigator::setPageTransitionMs(int ms) {
    if (ms == m_pageMs)
        return;
    // Zero makes animate() settle at once. A transition already playing keeps the duration it
    // started with.
    m_pageMs = qMax(0, ms);
    Q_EMIT timingChanged();
}

void Navigator::setPopupTransitionMs(int ms) {
    if (ms == m_popupMs)
        return;
    m_popupMs = qMax(0, ms);
    Q_EMIT timingChanged();
}

int Navigator::durationFor(const NavRoute *route) const {
    return route->kind() == NavRoute::Kind::page ? m_pageMs : m_popupMs;
}

NavRoute *Navigator::push(QQuickItem *item, NavRoute::Kind kind, bool dismissible) {
    return add(item, kind, dismissible);
}

NavRoute *Navigator::pushItem(QQuickItem *item, int kind, bool dismissible) {
    if (!item)
        return nullptr;
    // Numbers outside the enum go to the nearest kind: -1 becomes page and 7 becomes menu.
    return add(item, NavRoute::Kind(qBound(0, kind, 3)), dismissible);
}

NavRoute *Navigator::pushComponent(QQmlComponent *component, const QVariantMap &properties, int kind,
                                   bool dismissible) {
    if (!component)
        return nullptr;
    // A component declared in QML keeps the context it was declared in (its ids); one loaded
    // from a file is made in the host's.
    QQmlContext *context = component->creationContext();
    if (!context && m_host)
        context = qmlContext(m_host);
    QObject *made = component->createWithInitialProperties(properties, context);
    auto *item = qobject_cast<QQuickItem *>(made);
    if (!item) {
        if (component->isError())
            qWarning().noquote() << "[Vexo][nav]" << component->errorString();
        // A component whose root is not an Item still makes an object; no route takes it over, so
        // it is deleted here.
        delete made;
        return nullptr;
    }
    return add(item, NavRoute::Kind(qBound(0, kind, 3)), dismissible);
}

NavRoute *Navigator::pushUrl(const QUrl &url, const QVariantMap &properties, int kind, bool dismissible) {
    QQmlEngine *engine = m_host ? qmlEngine(m_host) : nullptr;
    if (!engine)
        return nullptr;
    // The component lives only for this call, so the URL has to load at once, as local files and
    // resources do. One still loading creates nothing and the push gives null.
    QQmlComponent component(engine, url);
    return pushComponent(&component, properties, kind, dismissible);
}

QCoro::Task<std::optional<QVariant>> Navigator::pushFor(QQuickItem *item, NavRoute::Kind kind) {
    // A QCoro task starts eagerly: the push happens on the call itself, and only the result is
    // waited for.
    QPointer<NavRoute> route = push(item, kind);
    if (!route)
        co_return std::nullopt;
    co_return co_await route->result();
}

NavRoute *Navigator::add(QQuickItem *item, NavRoute::Kind kind, bool dismissible) {
    auto *route = new NavRoute(this, item, kind, dismissible);
    const bool first = m_routes.isEmpty();
    m_routes.append(route);
    // The route is already on the stack but still at progress 0, so the host can build its frame
    // before the first change of status or progress.
    Q_EMIT routeAdded(route);
    if (first) {
        // The first route is there from the start: nothing to animate in from.
        route->setProgress(1);
        route->setStatus(NavRoute::Status::completed);
    } else {
        animate(route, true);
    }
    restack();
    return route;
}

void Navigator::animate(NavRoute *route, bool forward) {
    // Deleting a running animation does not send finished, so the settle step of the transition
    // being replaced does not run.
    delete route->m_animation;
    route->m_animation = nullptr;
    route->setStatus(forward ? NavRoute::Status::forward : NavRoute::Status::reverse);
    const int ms = durationFor(route);
    const qreal from = route->progress();
    const qreal to = forward ? 1.0 : 0.0;
    auto settle = [this, route, forward] {
        route->setProgress(forward ? 1.0 : 0.0);
        if (forward) {
            route->setStatus(NavRoute::Status::completed);
            // Only a settled page counts as a cover in restack(), so the pages below go offstage
            // now and not when the push began.
            restack();
        } else {
            route->setStatus(NavRoute::Status::dismissed);
            // Must come before restack(), which would otherwise still count this page as leaving
            // and keep everything below it visible.
            m_leaving.removeOne(route);
            dispose(route);
            restack();
        }
    };
    // A route popped before its first animation step is still at 0 and has nothing to play.
    if (ms <= 0 || qFuzzyCompare(from + 1, to + 1)) {
        settle();
        return;
    }
    auto *a = new QVariantAnimation(route);
    route->m_animation = a;
    a->setStartValue(from);
    a->setEndValue(to);
    // The time shrinks with the distance left: a page popped halfway in, at 0.5, leaves in 150 ms
    // of the default 300.
    a->setDuration(int(ms * qAbs(to - from)));
    a->setEasingCurve(forward ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    connect(a, &QVariantAnimation::valueChanged, route, [route](const QVariant &v) { route->setProgress(v.toReal()); });
    connect(a, &QVariantAnimation::finished, route, [route, settle] {
        // The animation deletes itself once stopped, so the pointer is cleared before a later
        // animate() or dispose() could use it.
        route->m_animation = nullptr;
        settle();
    });
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void Navigator::dispose(NavRoute *route) {
    if (route->m_animation) {
        // Disconnected before the stop, so no late step reaches a route being taken apart.
        // Stopping also frees the animation, as it was started with DeleteWhenStopped.
        route->m_animation->disconnect(route);
        route->m_animation->stop();
        route->m_animation = nullptr;
    }
    route->finish(std::nullopt);
    // Sent while the item is still alive and in its visual place, so the host can let go of it
    // first.
    Q_EMIT route->released();
    if (QQuickItem *item = route->item()) {
        // The item is deleted later, so its entry goes now; otherwise a lookup from inside it
        // would still find this route.
        routeItems().remove(item);
        item->setVisible(false);
        item->setParentItem(nullptr);
        item->deleteLater();
    }
    // This can run inside the finished signal of an animation that is the route's child, so a
    // direct delete would destroy the sender.
    route->deleteLater();
}

void Navigator::restack() {
    // Pages below the top-most settled page are kept alive offstage: built, but neither drawn
    // nor reachable by focus.
    int cover = -1;
    // With settled pages at 0 and 1 and a dialog at 2, cover is 1: page 0 is hidden and page 1
    // shows under the dialog. While page 1 is still entering, cover is 0 and nothing is hidden.
    for (int i = int(m_routes.size()) - 1; i >= 0; --i) {
        NavRoute *r = m_routes[i];
        if (r->opaque() && r->status() == NavRoute::Status::completed) {
            cover = i;
            break;
        }
    }
    // A covering page still leaving shows what lies below it.
    for (NavRoute *r : m_leaving)
        if (r->opaque())
            cover = -1;
    for (int i = 0; i < m_routes.size(); ++i) {
        m_routes[i]->setOffstage(i < cover);
        // Sent even when offstage stays the same, because current and first share this signal and
        // change with the push or pop alone.
        Q_EMIT m_routes[i]->stackChanged();
    }
    // A leaving route is no longer current: its frame stops taking input while it animates out.
    for (NavRoute *r : m_leaving)
        Q_EMIT r->stackChanged();
    Q_EMIT routesChanged();
}

bool Navigator::maybePop(const QVariant &result) { return maybePopRoute(currentRoute(), result); }

bool Navigator::maybePopRoute(NavRoute *route, const QVariant &result, bool answered) {
    if (!route || route != currentRoute() || route->status() == NavRoute::Status::reverse)
        return false;
    // Guards run before the check for the first page, so that page also sends popRefused when it
    // refuses.
    if (!route->mayPop()) {
        Q_EMIT route->popRefused();
        return false;
    }
    if (m_routes.size() == 1 && route->opaque())
        return false;  // the first page stays
    popWith(result, answered);
    return true;
}

void Navigator::popWith(const QVariant &result, bool answered) {
    NavRoute *route = currentRoute();
    if (!route)
        return;
    // Off the stack before finish(), so a handler of completed already sees the route below as
    // current and may push another. At depth 1 this leaves the stack empty; maybePopRoute() is
    // what keeps a first page.
    m_routes.removeLast();
    m_leaving.append(route);
    // The value arrives with the pop, not at the end of the transition.
    route->finish(answered ? std::optional<QVariant>(result) : std::nullopt);
    animate(route, false);
    // animate() restacks only when it settles, so this call brings the page below back on stage
    // while the transition plays.
    restack();
}

bool Navigator::dismissTop() {
    NavRoute *route = currentRoute();
    if (!route || route->kind() == NavRoute::Kind::page || !route->dismissible())
        return false;
    return maybePopRoute(route, QVariant(), false);
}

bool Navigator::handleBack() {
    NavRoute *route = currentRoute();
    if (!route)
        return false;
    if (m_routes.size() == 1 && route->opaque()) {
        // The first page never pops, but it may still want the refused gesture (the shell's tabs).
        if (!route->mayPop()) {
            Q_EMIT route->popRefused();
            return true;
        }
        return false;
    }
    if (route->kind() != NavRoute::Kind::page && !route->dismissible())
        return true;  // a modal that only closes from inside keeps the gesture
    // The outcome does not matter here: a refusal has sent popRefused, and the gesture still
    // counts as used.
    maybePopRoute(route, QVariant(), false);
    return true;
}

void Navigator::remove(NavRoute *route) {
    // A popped route still animating out is no longer in m_routes, so it is left to finish by
    // itself.
    if (!route || !m_routes.contains(route))
        return;
    m_routes.removeOne(route);
    route->setStatus(NavRoute::Status::dismissed);
    dispose(route);
    restack();
}

void Navigator::removeBelow(NavRoute *anchor) {
    const int i = m_routes.indexOf(anchor);
    // Takes only the route directly below. The index is -1 for an unknown anchor and 0 for the
    // first route, and neither has one.
    if (i > 0)
        remove(m_routes[i - 1]);
}

void Navigator::popUntil(NavRoute *route) {
    // A route that is not on the stack would never be met, and the loop would pop everything.
    if (!m_routes.contains(route))
        return;
    while (currentRoute() && currentRoute() != route)
        popWith(QVariant(), false);
}

NavRoute *Navigator::routeAt(int index) const {
    return index >= 0 && index < m_routes.size() ? m_routes[index] : nullptr;
}

bool Navigator::isRouteActive(QObject *route) const {
    // The cast reads the object, so the pointer must be null or point to a live one; other types
    // give null.
    auto *r = qobject_cast<NavRoute *>(route);
    return r && m_routes.contains(r);
}

void Navigator::removeRoute(QObject *route) { remove(qobject_cast<NavRoute *>(route)); }

void Navigator::removeRouteBelow(QObject *anchor) { removeBelow(qobject_cast<NavRoute *>(anchor)); }

}  // namespace vexo
