// "My Devices" on the TV: the devices that use the same IPTV account as this TV, the account's
// new-device alerts, and dropping a device from the list. Everything comes from the device
// watch, the device identity and the open profile; the page only asks the watch to refresh,
// forget or dismiss and redraws when it or the identity notifies.
#pragma once

#include "data/stores/profile.h"
#include "features/device_watch_service.h"
#include "tv/toolkit/tv_confirm.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vexo {

class AppLocalizations;
class AppState;
class DeviceIdentity;
class Navigator;

// The page's body, decided in this order: no profile and no account (the error "noAccount" or
// no sync account on the identity); a profile that cannot have an account (a public M3U list);
// a profile that can, while the watch has not found its account yet ("noAccount"); the list.
enum class TvDevicesBody { noAccount, publicList, preparing, list };
TvDevicesBody tvDevicesBody(const std::optional<Profile> &active, const QString &watchError,
                            const std::optional<QString> &syncAccount);
QString tvDevicesBodyName(TvDevicesBody body);
// An alert's line: the device label, then " · " and its short date and time when it has one.
QString tvDeviceAlertLine(const AppLocalizations &l10n, const DeviceAlert &alert);
// The glyph the TV draws for a platform icon name ("phone", "tv", "computer", other).
QString tvPlatformGlyph(const QString &icon);

// Pushes the page over the navigator's top route and completes when it has closed.
QCoro::Task<> tvOpenDevicesScreen(Navigator *navigator);
QCoro::Task<> tvOpenDevicesScreen(QQuickItem *context);

// What the page reaches outside itself; every empty field is the running app's.
struct TvDevicesScreenServices {
    AppState *app = nullptr;
    DeviceWatchService *watch = nullptr;
    DeviceIdentity *identity = nullptr;
    std::function<QCoro::Task<bool>(QQuickItem *, TvConfirm)> confirm;
    // The account form for a new account; completes when it has closed.
    std::function<QCoro::Task<>(QQuickItem *)> addAccount;
};

class TvDevicesScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    // "noAccount", "publicList", "preparing" or "list".
    Q_PROPERTY(QString body READ bodyName NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // {glyph, text}, newest first; empty outside the list body.
    Q_PROPERTY(QVariantList alerts READ alerts NOTIFY rowsChanged)
    // {key, glyph, label, detail, isThis}; empty outside the list body.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY rowsChanged)
    Q_PROPERTY(int refreshes READ refreshes NOTIFY changed)
public:
    explicit TvDevicesScreenModel(QObject *parent = nullptr);
    ~TvDevicesScreenModel() override;
    // Tests hand in their own; called before `start`.
    void setServices(TvDevicesScreenServices services);

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);

    TvDevicesBody body() const;
    QString bodyName() const { return tvDevicesBodyName(body()); }
    bool busy() const;
    QString errorText() const;
    QVariantList alerts() const { return m_alerts; }
    QVariantList devices() const { return m_devices; }
    // How many refreshes the page asked for.
    int refreshes() const { return m_refreshes; }

    // Follows the watch and the identity; after the first frame, one refresh.
    Q_INVOKABLE void start();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void dismissAll();
    Q_INVOKABLE void remove(const QString &key);
    Q_INVOKABLE void addAccount();

    // The flows, awaitable for tests.
    QCoro::Task<bool> removeDevice(QString key);
    QCoro::Task<> addAccountFlow();

Q_SIGNALS:
    void viewChanged();
    void changed();
    // The alert or device rows changed; the page places the focus again.
    void rowsChanged();

private:
    void onChanged();
    bool shown() const;

    TvDevicesScreenServices m_s;
    QPointer<QQuickItem> m_view;
    bool m_hadView = false;
    bool m_started = false;
    int m_refreshes = 0;
    QVariantList m_alerts;
    QVariantList m_devices;
    QList<QMetaObject::Connection> m_links;
};

}  // namespace vexo
