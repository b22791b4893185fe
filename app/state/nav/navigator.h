// The app's own navigator: a stack of routes (pages, dialogs, sheets, menus) whose pages stay
// alive while covered, whose pops can be refused, and from which a route can be removed
// anywhere (below another route too) without a transition. Every route completes its result
// exactly once. The QML host (NavigatorHost.qml) draws the routes and their transitions.
#pragma once

#include "player/open_playbacks.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

#include <QQuickItem>

class QQmlComponent;
class QVariantAnimation;

namespace vexo {

// Registers `Navigator`, `NavRoute` and `Nav` of "Vexo.Nav".
void registerNavTypes();

class Navigator;

class NavRoute : public QObject {
    Q_OBJECT
    Q_PROPERTY(int kind READ kindValue CONSTANT)
    Q_PROPERTY(QQuickItem *item READ item CONSTANT)
    Q_PROPERTY(int status READ statusValue NOTIFY statusChanged)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool current READ isCurrent NOTIFY stackChanged)
    Q_PROPERTY(bool first READ isFirst NOTIFY stackChanged)
    Q_PROPERTY(bool offstage READ offstage NOTIFY stackChanged)
    Q_PROPERTY(bool dismissible READ dismissible CONSTANT)
    Q_PROPERTY(bool done READ isDone NOTIFY completed)
public:
    enum class Kind { page, dialog, sheet, menu };
    Q_ENUM(Kind)
    // As the toolkit's animation status: entering is forward, leaving is reverse.
    enum class Status { dismissed, forward, reverse, completed };
    Q_ENUM(Status)

    ~NavRoute() override;

    Kind kind() const { return m_kind; }
    int kindValue() const { return int(m_kind); }
    QQuickItem *item() const { return m_item; }
    Status status() const { return m_status; }
    int statusValue() const { return int(m_status); }
    qreal progress() const { return m_progress; }
    bool isCurrent() const;
    bool isFirst() const;
    bool offstage() const { return m_offstage; }
    bool dismissible() const { return m_dismissible; }
    bool isDone() const { return m_done; }
    Navigator *navigator() const { return m_navigator; }
    // Pages cover what lies below; dialogs, sheets and menus let it show.
    bool opaque() const { return m_kind == Kind::page; }

    // A pop is refused while any guard answers false (the route stays; popRefused is sent).
    void addPopGuard(std::function<bool()> guard) { m_guards.push_back(std::move(guard)); }
    bool mayPop() const;

    // The value the route was closed with; none when it was dismissed or removed.
    QCoro::Task<std::optional<QVariant>> result();

Q_SIGNALS:
    void statusChanged();
    void progressChanged();
    void stackChanged();
    // Exactly once: the value and whether there is one.
    void completed(const QVariant &value, bool answered);
    void popRefused();
    // The route left the stack and its item is about to go; the host drops its frame.
    void released();

private:
    friend class Navigator;
    NavRoute(Navigator *navigator, QQuickItem *item, Kind kind, bool dismissible);
    void finish(std::optional<QVariant> value);
    void setStatus(Status s);
    void setProgress(qreal p);
    void setOffstage(bool on);

    QPointer<Navigator> m_navigator;
    QPointer<QQuickItem> m_item;
    Kind m_kind;
    bool m_dismissible;
    Status m_status = Status::dismissed;
    qreal m_progress = 0;
    bool m_offstage = false;
    bool m_done = false;
    std::optional<QVariant> m_result;
    std::vector<std::function<bool()>> m_guards;
    QVariantAnimation *m_animation = nullptr;
};

class Navigator : public QObject, public PlaybackNavigator {
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY routesChanged)
    Q_PROPERTY(vexo::NavRoute *currentRoute READ currentRoute NOTIFY routesChanged)
    Q_PROPERTY(QQuickItem *currentItem READ currentItem NOTIFY routesChanged)
    Q_PROPERTY(QQuickItem *host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(int pageTransitionMs READ pageTransitionMs WRITE setPageTransitionMs NOTIFY timingChanged)
    Q_PROPERTY(int popupTransitionMs READ popupTransitionMs WRITE setPopupTransitionMs NOTIFY timingChanged)
public:
    static constexpr int kPageTransitionMs = 300;
    static constexpr int kPopupTransitionMs = 150;

    explicit Navigator(QObject *parent = nullptr);
    ~Navigator() override;

    // The nearest navigator, and route, holding `item` (walking up its parents).
    static Navigator *of(const QQuickItem *item);
    static NavRoute *routeOf(const QQuickItem *item);
    // After the current frame: removes the page route holding `item` when it is still on its
    // stack and not the first route (no value, no transition).
    static void leaveRouteOf(QQuickItem *item);

    int depth() const { return int(m_routes.size()); }
    const QList<NavRoute *> &routes() const { return m_routes; }
    NavRoute *currentRoute() const { return m_routes.isEmpty() ? nullptr : m_routes.last(); }
    QQuickItem *currentItem() const;
    bool canPop() const { return m_routes.size() > 1; }

    // The item QML routes are created in (the host's context) and that draws them.
    QQuickItem *host() const { return m_host; }
    void setHost(QQuickItem *host);
    int pageTransitionMs() const { return m_pageMs; }
    void setPageTransitionMs(int ms);
    int popupTransitionMs() const { return m_popupMs; }
    void setPopupTransitionMs(int ms);

    // Pushes a route showing `item` (the route takes it over). The first route shows at once.
    NavRoute *push(QQuickItem *item, NavRoute::Kind kind = NavRoute::Kind::page, bool dismissible = true);
    Q_INVOKABLE vexo::NavRoute *pushItem(QQuickItem *item, int kind = 0, bool dismissible = true);
    // The same for a QML component, created in the host's context with the given properties.
    Q_INVOKABLE vexo::NavRoute *pushComponent(QQmlComponent *component, const QVariantMap &properties = {},
                                              int kind = 0, bool dismissible = true);
    Q_INVOKABLE vexo::NavRoute *pushUrl(const QUrl &url, const QVariantMap &properties = {}, int kind = 0,
                                        bool dismissible = true);
    // Pushes and waits for the route's result.
    QCoro::Task<std::optional<QVariant>> pushFor(QQuickItem *item, NavRoute::Kind kind = NavRoute::Kind::page);

    // Pops the top route when its guards allow it; false (and the route stays) otherwise.
    Q_INVOKABLE bool maybePop(const QVariant &result = QVariant());
    // The same for one route: only when it is the top route (a route closes itself this way).
    Q_INVOKABLE bool maybePopRoute(vexo::NavRoute *route, const QVariant &result = QVariant(), bool answered = true);
    // Pops the top route whatever its guards say, with a reverse transition.
    Q_INVOKABLE void popWith(const QVariant &result = QVariant(), bool answered = true);
    // Dismisses the top route from its barrier or Escape: a pop without a value, when allowed.
    Q_INVOKABLE bool dismissTop();
    // The system back gesture: pops what may be popped; true when it was used.
    Q_INVOKABLE bool handleBack();
    // Leaves the stack at once: no transition, no value.
    Q_INVOKABLE void remove(vexo::NavRoute *route);
    Q_INVOKABLE void removeBelow(vexo::NavRoute *anchor);
    // Pops (without guards) every route above `route`.
    Q_INVOKABLE void popUntil(vexo::NavRoute *route);
    Q_INVOKABLE bool contains(vexo::NavRoute *route) const { return m_routes.contains(route); }
    Q_INVOKABLE vexo::NavRoute *routeAt(int index) const;

    // PlaybackNavigator: the playback screens' view of this stack.
    bool isRouteActive(QObject *route) const override;
    QObject *topRoute() const override { return currentRoute(); }
    void pop() override { popWith(QVariant(), false); }
    void removeRoute(QObject *route) override;
    void removeRouteBelow(QObject *anchor) override;

Q_SIGNALS:
    void routesChanged();
    void hostChanged();
    void timingChanged();
    // The host puts the route's item into a frame of its kind and animates it.
    void routeAdded(vexo::NavRoute *route);

private:
    NavRoute *add(QQuickItem *item, NavRoute::Kind kind, bool dismissible);
    void animate(NavRoute *route, bool forward);
    void dispose(NavRoute *route);
    void restack();
    int durationFor(const NavRoute *route) const;

    QList<NavRoute *> m_routes;
    // Popped routes still playing their reverse transition.
    QList<NavRoute *> m_leaving;
    QPointer<QQuickItem> m_host;
    int m_pageMs = kPageTransitionMs;
    int m_popupMs = kPopupTransitionMs;
};

// QML singleton `Nav`: finds the navigator and route of a view.
class NavLookup : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE vexo::Navigator *of(QQuickItem *item) const { return Navigator::of(item); }
    Q_INVOKABLE vexo::NavRoute *routeOf(QQuickItem *item) const { return Navigator::routeOf(item); }
    Q_INVOKABLE void leaveRouteOf(QQuickItem *item) const { Navigator::leaveRouteOf(item); }
    // Whether the view sits on the first route of its navigator (or on none).
    Q_INVOKABLE bool onFirstRoute(QQuickItem *item) const {
        NavRoute *r = Navigator::routeOf(item);
        return !r || r->isFirst();
    }
};

}  // namespace vexo
