// The layer around the TV's routes that offers, once per disk and problem, to explain how to
// make a USB disk useful, and shows what became of a disk the user went to format when the app
// is back. A burst of disk, route and lifecycle changes gives one check after the next frame;
// offers show only on the first route, a pending result on any.
#pragma once

#include "features/storage/tv_disk_formatter.h"
#include "features/storage/tv_storage.h"
#include "tv/shell/tv_route_observer.h"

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

class TvDiskFormatHostModel : public TvRouteLayer {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit TvDiskFormatHostModel(QObject *parent = nullptr);
    ~TvDiskFormatHostModel() override;
    // Tests hand in their own before the view is set; the app's otherwise.
    void setServices(TvDiskFormatHostServices services);

    bool busy() const { return m_busy; }
    // Back in the foreground with a pending request: the disks again, then a check.
    QCoro::Task<> onResumed();
    // One check; completes when what it showed has closed.
    QCoro::Task<> check() override;

Q_SIGNALS:
    void busyChanged();

protected:
    void started() override;

private:
    void setBusy(bool on);

    TvDiskFormatHostServices m_s;
    bool m_haveServices = false;
    QList<QMetaObject::Connection> m_links;
    bool m_busy = false;
    // A check was asked for while one was under way.
    bool m_missed = false;
};

}  // namespace vexo
