// The TV navigator's one observer, whose counter grows by one on every push, pop and
// replacement of a route (dialogs included), the fold that answers a burst of changes with one
// check after the next frame, and what the TV root's layers over the navigator share.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vexo {

class Navigator;

class TvRouteObserver : public QObject {
    Q_OBJECT
    Q_PROPERTY(int changes READ changes NOTIFY changed)
public:
    explicit TvRouteObserver(Navigator *navigator = nullptr, QObject *parent = nullptr);

    // Follows this navigator's stack (replaces any followed before).
    void observe(Navigator *navigator);
    Navigator *navigator() const;
    int changes() const { return m_changes; }

    void didPush() { bump(); }
    void didPop() { bump(); }
    void didReplace() { bump(); }

Q_SIGNALS:
    void changed();

private:
    void bump();
    void onRoutes();

    QPointer<Navigator> m_navigator;
    QMetaObject::Connection m_link;
    // The stack as last seen; only compared, never followed.
    QList<const void *> m_seen;
    int m_changes = 0;
};

// Any number of `schedule` calls before the next frame of the item's window run `run` once,
// after that frame. Without a shown window the next turn of the event loop stands in for it.
class TvFrameFold : public QObject {
    Q_OBJECT
public:
    explicit TvFrameFold(std::function<void()> run, QObject *parent = nullptr);
    void setItem(QQuickItem *item) { m_item = item; }
    void schedule();
    bool scheduled() const { return m_scheduled; }

private:
    void fire();

    std::function<void()> m_run;
    QPointer<QQuickItem> m_item;
    QMetaObject::Connection m_frame;
    bool m_scheduled = false;
    int m_round = 0;
};

// A layer of the TV root over the navigator: it follows the navigator and its route counter,
// waits for the frames of its view's window, and runs `check` once after the next frame for
// any burst of `schedule` calls.
class TvRouteLayer : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY wiringChanged)
    Q_PROPERTY(QObject *navigator READ navigatorObject WRITE setNavigatorObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *routes READ routesObject WRITE setRoutesObject NOTIFY wiringChanged)
    Q_PROPERTY(int checks READ checks NOTIFY checked)
public:
    ~TvRouteLayer() override;

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    Navigator *navigator() const;
    void setNavigator(Navigator *navigator);
    void setRoutes(TvRouteObserver *routes);
    // How many checks ran (after their frame).
    int checks() const { return m_checks; }
    bool scheduled() const { return m_fold.scheduled(); }
    void schedule() { m_fold.schedule(); }

Q_SIGNALS:
    void wiringChanged();
    void checked();

protected:
    explicit TvRouteLayer(QObject *parent = nullptr);
    // The check, after its frame; its failure is logged.
    virtual QCoro::Task<> check();
    // The first view arrived: the layer takes the app's services unless a test gave its own.
    virtual void started() {}

private:
    QObject *navigatorObject() const;
    void setNavigatorObject(QObject *navigator);
    QObject *routesObject() const;
    void setRoutesObject(QObject *routes);

    QPointer<QQuickItem> m_view;
    QPointer<Navigator> m_navigator;
    QPointer<TvRouteObserver> m_routes;
    QMetaObject::Connection m_routeLink;
    TvFrameFold m_fold;
    int m_checks = 0;
};

// Runs a step nobody awaits; a failure is logged under `tag`.
void tvRunDetached(QCoro::Task<> task, const char *tag);

}  // namespace vexo
