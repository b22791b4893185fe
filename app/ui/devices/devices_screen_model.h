// The "My Devices" page, the new-device banner of Home, and the hooks for the operating
// system's permission to notify about new devices. They hold no data of their own: everything
// comes from the device watch, the device identity and the active profile.
#pragma once

#include "data/stores/profile.h"
#include "features/device_watch_service.h"
#include "features/device_watch_texts.h"
#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vexo {

class AppLifecycle;
class AppLocalizations;
class AppState;
class DeviceIdentity;

enum class DevicesPageState { noAccount, publicList, list };

// No profile and no sync account: noAccount; a profile without an account (a public list):
// publicList; else the list.
DevicesPageState devicesPageState(const std::optional<Profile> &active, const std::optional<QString> &syncAccount);
// The account code of the open profile is still being derived.
bool devicesPreparing(const std::optional<Profile> &active, const QString &watchError);
// The alert's time in the short form, empty without one.
QString alertRowSubtitle(const AppLocalizations &l10n, const DeviceAlert &alert);
// The banner's message for the alerts (newest first); empty without alerts.
QString newDeviceBannerMessage(const AppLocalizations &l10n, const QList<DeviceAlert> &alerts);

// The operating system's permission to notify about new devices. The desktop's system gives no
// answer and asking does nothing.
class DeviceAlertNotifications : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant enabled READ enabledValue NOTIFY enabledChanged)
public:
    static DeviceAlertNotifications *instance();

    const std::optional<bool> &enabled() const { return m_enabled; }
    QVariant enabledValue() const { return m_enabled ? QVariant(*m_enabled) : QVariant(); }
    // Asks the system; by default the notification permission query.
    std::function<QCoro::Task<std::optional<bool>>()> check;

    // `enabled` becomes check's answer; an error leaves it as it was.
    QCoro::Task<> refresh();
    // Where the app asks the system for permission: on the desktop it only makes sure the device
    // watch exists.
    QCoro::Task<> askOnce();
    // The first call of a run asks once after the next frame of `window` (or at once without one).
    void askOnceAfterFrame(QObject *view);
    bool asked() const { return m_asked; }

Q_SIGNALS:
    void enabledChanged();

private:
    DeviceAlertNotifications();
    std::optional<bool> m_enabled;
    bool m_asked = false;
};

class DevicesScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed)
    // "noAccount", "publicList" or "list".
    Q_PROPERTY(QString pageState READ pageState NOTIFY changed)
    Q_PROPERTY(bool preparing READ preparing NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool showRefresh READ showRefresh NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool showError READ showError NOTIFY changed)
    // {icon, title, subtitle}, newest first.
    Q_PROPERTY(QVariantList alerts READ alerts NOTIFY changed)
    // {icon, title, subtitle, isThis, label}.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    Q_PROPERTY(QString alertsHeader READ alertsHeader NOTIFY changed)
    // The list as the page draws it, one entry per row: {kind: "header" | "alert" | "dismiss" |
    // "device" | "note", text, icon, title, subtitle, isThis, index}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString devicesHeader READ devicesHeader NOTIFY changed)
    // The fixed texts by key in the app's language; the page binds to these, so a change of
    // language redraws them.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
public:
    explicit DevicesScreenModel(QObject *parent = nullptr);
    ~DevicesScreenModel() override;
    // Tests hand in their own; the process-wide ones by default.
    void setServices(AppState *app, DeviceWatchService *watch, DeviceIdentity *identity);
    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }

    QObject *view() const { return m_view; }
    void setView(QObject *view);
    bool shown() const { return m_shown; }
    // Shown: follows the services; the first time, refreshes and asks once.
    void setShown(bool shown);

    QString pageState() const;
    DevicesPageState state() const;
    bool preparing() const;
    bool busy() const;
    bool showRefresh() const { return state() != DevicesPageState::noAccount && state() != DevicesPageState::publicList; }
    QString errorText() const;
    bool showError() const { return !errorText().isEmpty() && !preparing(); }
    QVariantList alerts() const;
    QVariantList devices() const;
    QString alertsHeader() const;
    QString devicesHeader() const;
    QVariantList rows() const;

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void dismissAll();
    // The remove question for a row; the page asks it, then calls removeAt.
    Q_INVOKABLE QString removeQuestion(int index) const;
    Q_INVOKABLE void removeAt(int index);
    Q_INVOKABLE void addAccount();
    Q_INVOKABLE QString text(const QString &key) const;
    QVariantMap texts() const;

    // The flows, awaitable for tests: true on success; a toast says what happened.
    QCoro::Task<bool> removeDevice(int index);
    QCoro::Task<bool> dismissAlerts();

Q_SIGNALS:
    void viewChanged();
    void changed();

private:
    void follow(bool on);
    ShellCtx context() const;

    QPointer<AppState> m_app;
    QPointer<DeviceWatchService> m_watch;
    QPointer<DeviceIdentity> m_identity;
    QPointer<QObject> m_view;
    ShellCtx m_ctx;
    bool m_shown = false;
    bool m_refreshedOnce = false;
    QList<QMetaObject::Connection> m_links;
};

class NewDeviceBannerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
public:
    explicit NewDeviceBannerModel(QObject *parent = nullptr);
    void setServices(DeviceWatchService *watch, DeviceIdentity *identity);
    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }

    QObject *view() const { return m_view; }
    void setView(QObject *view);
    bool visible() const;
    QString message() const;
    bool busy() const;

    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void review();
    Q_INVOKABLE QString text(const QString &key) const;
    QVariantMap texts() const;
    QCoro::Task<bool> dismissAlerts();

Q_SIGNALS:
    void viewChanged();
    void changed();

private:
    void onChanged();
    ShellCtx context() const;
    QPointer<DeviceWatchService> m_watch;
    QPointer<QObject> m_view;
    ShellCtx m_ctx;
};

// The new-device notification row of the settings' accounts section. The desktop draws nothing
// for it; while shown it follows the watch, the identity and the permission, and reads the
// permission again on every return to the foreground.
class DeviceAlertNotifySwitchModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed)
public:
    explicit DeviceAlertNotifySwitchModel(QObject *parent = nullptr);
    ~DeviceAlertNotifySwitchModel() override;
    // Tests hand in their own lifecycle; the app's by default.
    void setLifecycle(AppLifecycle *lifecycle) { m_lifecycle = lifecycle; }
    bool shown() const { return m_shown; }
    void setShown(bool shown);

Q_SIGNALS:
    void changed();

private:
    QPointer<AppLifecycle> m_lifecycle;
    bool m_shown = false;
    QList<QMetaObject::Connection> m_links;
};

void registerDevicesTypes();

}  // namespace vexo
