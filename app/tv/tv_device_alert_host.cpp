/*
 * Offers the first pending device alert in a dialog, once per alert and only while the home route
 * is on top. Changes of the watch service, view, navigator or routes call schedule(), and the
 * callback given to m_fold runs maybeShow, which tests all conditions afresh. maybeShow records
 * the alert's id, pushes the dialog and waits: true opens the devices screen, false dismisses all
 * alerts, and anything else leaves them as they are.
 */
#include "tv/tv_device_alert_host.h"

#include "core/log.h"
#include "features/device_watch_service.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/nav/navigator.h"
#include "tv/screens/tv_devices_screen.h"

#include <QUrl>
#include <QVariantMap>

namespace vexo {

namespace {

const QUrl &dialogUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/TvNewDeviceDialog.qml"));
    return url;
}

}  // namespace

// Describes only the first alert; tvNewDeviceMore counts the others.
QString tvNewDeviceLine(const AppLocalizations &l, const QList<DeviceAlert> &alerts) {
    if (alerts.isEmpty())
        return QString();
    return tr2(l, QStringLiteral("A new device opened your account: "), QString::fromUtf8("Hesabınızı yeni bir cihaz açtı: ")) +
           tvDeviceAlertLine(l, alerts.first());
}

QString tvNewDeviceMore(const AppLocalizations &l, qsizetype alerts) {
    if (alerts < 2)
        return QString();
    // The first alert already has its own line, so 3 alerts give "+2 more".
    const QString n = QString::number(alerts - 1);
    return tr2(l, QStringLiteral("+") + n + QStringLiteral(" more"), QStringLiteral("+") + n + QStringLiteral(" tane daha"));
}

TvDeviceAlertHostModel::TvDeviceAlertHostModel(QObject *parent)
    : QObject(parent), m_fold([this] {
          // Counted and signalled before the check starts, so runs that show nothing are included.
          ++m_checks;
          Q_EMIT checked();
          // `self` is a parameter and not a capture: parameters are copied into the coroutine,
          // while the lambda object with its captures is gone once this statement ends.
          [](QPointer<TvDeviceAlertHostModel> self) -> QCoro::Task<> {
              try {
                  if (self)
                      co_await self->maybeShow();
              } catch (const std::exception &e) {
                  qWarning().noquote() << "[Vexo][tv-alert]" << e.what();
              }
          }(this);
      }) {
    // The default action; maybeShow tests it before the call, so an empty one does nothing.
    openDevices = [](Navigator *nav) { return tvOpenDevicesScreen(nav); };
}

TvDeviceAlertHostModel::~TvDeviceAlertHostModel() {
    // Cut here, before the members are destroyed, so that a late signal cannot reach schedule() on
    // a half-destroyed object.
    disconnect(m_routeLink);
    disconnect(m_watchLink);
}

DeviceWatchService *TvDeviceAlertHostModel::watch() const { return m_watch; }

void TvDeviceAlertHostModel::setWatch(DeviceWatchService *watch) {
    // Setting the same service again relinks it instead of connecting twice. A null service leaves
    // nothing linked, and maybeShow then returns early.
    disconnect(m_watchLink);
    m_watch = watch;
    if (watch)
        m_watchLink = connect(watch, &DeviceWatchService::changed, this, &TvDeviceAlertHostModel::schedule);
    schedule();
}

void TvDeviceAlertHostModel::setView(QQuickItem *view) {
    if (m_view == view)
        return;
    m_view = view;
    m_fold.setItem(view);
    // The shared service is only the default: one set earlier through setWatch stays.
    if (!m_watch)
        setWatch(DeviceWatchService::instance());
    Q_EMIT wiringChanged();
    schedule();
}

void TvDeviceAlertHostModel::setNavigator(Navigator *navigator) {
    if (m_navigator == navigator)
        return;
    m_navigator = navigator;
    Q_EMIT wiringChanged();
    schedule();
}

void TvDeviceAlertHostModel::setRoutes(TvRouteObserver *routes) {
    if (m_routes == routes)
        return;
    // The old observer must be unlinked first, or it would go on scheduling checks. Route changes
    // matter because maybeShow gives up while anything lies above home.
    disconnect(m_routeLink);
    m_routes = routes;
    if (routes)
        m_routeLink = connect(routes, &TvRouteObserver::changed, this, &TvDeviceAlertHostModel::schedule);
    Q_EMIT wiringChanged();
    schedule();
}

QObject *TvDeviceAlertHostModel::navigatorObject() const { return m_navigator; }
// An object of another type casts to null and so clears the navigator.
void TvDeviceAlertHostModel::setNavigatorObject(QObject *navigator) { setNavigator(qobject_cast<Navigator *>(navigator)); }
QObject *TvDeviceAlertHostModel::routesObject() const { return m_routes; }
void TvDeviceAlertHostModel::setRoutesObject(QObject *routes) { setRoutes(qobject_cast<TvRouteObserver *>(routes)); }

void TvDeviceAlertHostModel::setShowing(bool on) {
    if (m_showing == on)
        return;
    m_showing = on;
    Q_EMIT showingChanged();
}

QCoro::Task<> TvDeviceAlertHostModel::maybeShow() {
    QPointer<TvDeviceAlertHostModel> self(this);
    DeviceWatchService *w = watch();
    // m_showing keeps a second check from stacking another dialog while the first one is waiting.
    if (m_showing || !w || w->alerts().isEmpty())
        co_return;
    const qint64 id = w->alerts().first().id;
    // With shownAlertId at 7, a first alert with id 7 or 5 is passed over and one with id 8 is
    // shown.
    if (id <= w->shownAlertId)
        co_return;
    // Only on the first route: nothing lies above home.
    QPointer<Navigator> nav = m_navigator;
    if (!nav || nav->depth() == 0 || nav->canPop())
        co_return;
    // Written first: whatever the answer, this alert is not offered again in this run.
    w->shownAlertId = id;
    setShowing(true);
    // Resets m_showing on every way out, exceptions included; the pointer is guarded because the
    // model may be destroyed during the wait.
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
    // Only a bool is an answer: a dialog closed without one neither opens the devices screen nor
    // acknowledges an alert.
    if (!self || !answer || answer->typeId() != QMetaType::Bool)
        co_return;
    if (answer->toBool()) {
        // Awaited, so m_showing stays true until the task of openDevices has ended.
        if (nav && self->openDevices)
            co_await self->openDevices(nav);
        co_return;
    }
    // "Dismiss": every alert of the account is acknowledged (not awaited: the dialog is gone).
    [](QPointer<DeviceWatchService> ws) -> QCoro::Task<> {
        // Nobody awaits this task, so its failure is logged here. The service is read again after
        // the wait, since setWatch may have replaced it meanwhile.
        try {
            if (ws)
                co_await ws->dismissAll();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[Vexo][tv-alert]" << e.what();
        }
    }(self->watch());
}

Navigator *TvDeviceAlertHostModel::navigator() const { return m_navigator; }

}  // namespace vexo
