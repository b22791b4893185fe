// The layer over every TV route that tells, once per alert, of a new device on the IPTV account:
// the check waits for the next frame (a burst of route changes and watch notifications gives
// one), shows the dialog only on the first route and only for an alert newer than the last one
// shown, and "Review" opens the devices page.
#pragma once

#include "tv/shell/tv_route_observer.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vexo {

class AppLocalizations;
class DeviceWatchService;
class Navigator;
struct DeviceAlert;

// "A new device opened your account: " and the newest alert's label (and " · " with its time
// when it has one); empty without alerts.
QString tvNewDeviceLine(const AppLocalizations &l10n, const QList<DeviceAlert> &alerts);
// "+N more" / "+N tane daha" for the alerts beyond the first; empty for fewer than two.
QString tvNewDeviceMore(const AppLocalizations &l10n, qsizetype alerts);

class TvDeviceAlertHostModel : public TvRouteLayer {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)
public:
    explicit TvDeviceAlertHostModel(QObject *parent = nullptr);
    ~TvDeviceAlertHostModel() override;

    // Tests hand in their own watch (the process's by default) before the view is set.
    void setWatch(DeviceWatchService *watch);
    // What "Review" opens; the TV devices page by default. Completes when it has closed.
    std::function<QCoro::Task<>(Navigator *)> openDevices;

    bool showing() const { return m_showing; }
    // The check; completes when the dialog and the page it opened have closed (at once when
    // nothing shows).
    QCoro::Task<> maybeShow();

Q_SIGNALS:
    void showingChanged();

protected:
    QCoro::Task<> check() override { return maybeShow(); }
    void started() override;

private:
    void setShowing(bool on);

    QPointer<DeviceWatchService> m_watch;
    QMetaObject::Connection m_watchLink;
    bool m_showing = false;
};

}  // namespace vexo
