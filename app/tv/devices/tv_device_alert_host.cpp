/*
 * Raises the new-device dialog over the home route and acts on its answer. A change in the watch
 * calls schedule, whose later check runs maybeShow; that compares the first alert's id with the
 * watch's shownAlertId, pushes the dialog and waits for it. A true answer opens the devices page,
 * a false one dismisses the alerts. The host can die during either wait, so what is used
 * afterwards is held in QPointers.
 */
#include "tv/devices/tv_device_alert_host.h"

#include "core/log.h"
#include "features/device_watch_service.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/nav/navigator.h"
#include "tv/devices/tv_devices_screen.h"

#include <QUrl>
#include <QVariantMap>

namespace vexo {

namespace {

const QUrl &dialogUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/devices/TvNewDeviceDialog.qml"));
    return url;
}

}  // namespace

QString tvNewDeviceLine(const AppLocalizations &l, const QList<DeviceAlert> &alerts) {
    if (alerts.isEmpty())
        return QString();
    return tr2(l, QStringLiteral("A new device opened your account: "), QString::fromUtf8("Hesabınızı yeni bir cihaz açtı: ")) +
           tvDeviceAlertLine(l, alerts.first());
}

QString tvNewDeviceMore(const AppLocalizations &l, qsizetype alerts) {
    // Three alerts give "+2 more", since the first one already has its own line in the dialog.
    if (alerts < 2)
        return QString();
    const QString n = QString::number(alerts - 1);
    return tr2(l, QStringLiteral("+") + n + QStringLiteral(" more"), QStringLiteral("+") + n + QStringLiteral(" tane daha"));
}

TvDeviceAlertHostModel::TvDeviceAlertHostModel(QObject *parent) : TvRouteLayer(parent) {
    openDevices = [](Navigator *nav) { return tvOpenDevicesScreen(nav); };
}

TvDeviceAlertHostModel::~TvDeviceAlertHostModel() { disconnect(m_watchLink); }

void TvDeviceAlertHostModel::setWatch(DeviceWatchService *watch) {
    // Dropped before the new link is made, so a replaced watch can't go on scheduling checks here.
    disconnect(m_watchLink);
    m_watch = watch;
    if (watch)
        m_watchLink = connect(watch, &DeviceWatchService::changed, this, &TvDeviceAlertHostModel::schedule);
    schedule();
}

void TvDeviceAlertHostModel::started() {
    // A watch handed in through setWatch beforehand is kept.
    if (!m_watch)
        setWatch(DeviceWatchService::instance());
}

void TvDeviceAlertHostModel::setShowing(bool on) {
    if (m_showing == on)
        return;
    m_showing = on;
    Q_EMIT showingChanged();
}

QCoro::Task<> TvDeviceAlertHostModel::maybeShow() {
    QPointer<TvDeviceAlertHostModel> self(this);
    QPointer<DeviceWatchService> w = m_watch;
    if (m_showing || !w || w->alerts().isEmpty())
        co_return;
    const qint64 id = w->alerts().first().id;
    // Relies on newer alerts having larger ids: with 7 already shown, 7 or 5 stops here and 8 goes
    // on.
    if (id <= w->shownAlertId)
        co_return;
    // Only on the first route: nothing lies above home.
    QPointer<Navigator> nav = navigator();
    if (!nav || nav->depth() == 0 || nav->canPop())
        co_return;
    // Written first: whatever the answer, this alert is not offered again in this run.
    w->shownAlertId = id;
    setShowing(true);
    // Lowers the flag on each way out below, a failed push included, and stays up while the
    // devices page is open.
    struct Clear {
        QPointer<TvDeviceAlertHostModel> host;
        ~Clear() {
            if (host)
                host->setShowing(false);
        }
    } clear{self};
    const AppLocalizations &l = UiLanguage::instance()->l10n();
    const QVariantMap properties{{QStringLiteral("line"), tvNewDeviceLine(l, w->alerts())},
                                 {QStringLiteral("more"), tvNewDeviceMore(l, w->alerts().size())}};
    QPointer<NavRoute> route = nav->pushUrl(dialogUrl(), properties, int(NavRoute::Kind::dialog));
    if (!route)
        co_return;
    const std::optional<QVariant> answer = co_await route->result();
    // A dialog closed without a bool acknowledges nothing; just an explicit false reaches the
    // dismissal below.
    if (!self || !answer || answer->typeId() != QMetaType::Bool)
        co_return;
    if (answer->toBool()) {
        if (nav && self->openDevices)
            co_await self->openDevices(nav);
        co_return;
    }
    // "Dismiss": every alert of the account is acknowledged (not awaited: the dialog is gone).
    tvRunDetached(
        [](QPointer<DeviceWatchService> ws) -> QCoro::Task<> {
            // The watch is a parameter because a capture would die with the lambda object while
            // the coroutine is still suspended.
            if (ws)
                co_await ws->dismissAll();
        }(self->m_watch),
        "tv-alert");
}

}  // namespace vexo
