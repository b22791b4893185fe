// The layer around the TV's routes that offers, once per disk and problem, to explain how to
// make a USB disk useful, and shows what became of a disk the user went to format when the app
// is back. A burst of disk, route and lifecycle changes gives one check after the next frame;
// offers show only on the first route, a pending result on any.
#pragma once

#include "tv/tv_disk_formatter.h"
#include "tv/tv_route_observer.h"
#include "tv/tv_storage.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vexo {

class AppLifecycle;
class Navigator;
class SettingsStore;

// What one offer is about.
struct TvDiskSubject {
    QString id;
    TvDiskIssue issue = TvDiskIssue::none;
    QString label;
    std::optional<qint64> size;  // none when not reported, always for an unreadable disk
    bool operator==(const TvDiskSubject &o) const = default;
};
// The first readable volume with a problem whose key is not in `warned` (read-only, then FAT32
// while the TV does not deny exFAT), else the first such unreadable disk; none when all were
// offered. Reads only the lists it is given.
std::optional<TvDiskSubject> tvDiskSubject(const TvStorage &storage, const QStringList &warned);

struct TvDiskFormatHostServices {
    TvStorage *storage = nullptr;
    TvDiskFormatter *formatter = nullptr;
    std::function<SettingsStore *()> settings;
    AppLifecycle *lifecycle = nullptr;
    std::function<QCoro::Task<>(QQuickItem *, TvDiskSubject)> offer;
    std::function<QCoro::Task<>(QQuickItem *, TvFormatResult)> result;
    static TvDiskFormatHostServices standard();
};

class TvDiskFormatHostModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY wiringChanged)
    Q_PROPERTY(QObject *navigator READ navigatorObject WRITE setNavigatorObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *routes READ routesObject WRITE setRoutesObject NOTIFY wiringChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(int checks READ checks NOTIFY checked)
public:
    explicit TvDiskFormatHostModel(QObject *parent = nullptr);
    ~TvDiskFormatHostModel() override;
    // Tests hand in their own before the wiring is set; the app's otherwise.
    void setServices(TvDiskFormatHostServices services);

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    Navigator *navigator() const;
    void setNavigator(Navigator *navigator);
    void setRoutes(TvRouteObserver *routes);
    bool busy() const { return m_busy; }
    int checks() const { return m_checks; }
    bool scheduled() const { return m_fold.scheduled(); }

    void schedule() { m_fold.schedule(); }
    // One check; completes when what it showed has closed.
    QCoro::Task<> check();
    // Back in the foreground with a pending request: the disks again, then a check.
    QCoro::Task<> onResumed();

Q_SIGNALS:
    void wiringChanged();
    void busyChanged();
    void checked();

private:
    QObject *navigatorObject() const;
    void setNavigatorObject(QObject *navigator);
    QObject *routesObject() const;
    void setRoutesObject(QObject *routes);
    void setBusy(bool on);
    void follow();

    TvDiskFormatHostServices m_s;
    bool m_haveServices = false;
    QPointer<QQuickItem> m_view;
    QPointer<Navigator> m_navigator;
    QPointer<TvRouteObserver> m_routes;
    QList<QMetaObject::Connection> m_links;
    QMetaObject::Connection m_routeLink;
    TvFrameFold m_fold;
    bool m_busy = false;
    // A check was asked for while one was under way.
    bool m_missed = false;
    int m_checks = 0;
};

}  // namespace vexo
