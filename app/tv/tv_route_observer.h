// The TV navigator's one observer, whose counter grows by one on every push, pop and
// replacement of a route (dialogs included), and the fold the TV root's layers use to answer a
// burst of such changes with one check after the next frame.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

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

}  // namespace vexo
