// The devices that use the same IPTV login, and the alerts for new ones. Devices count as using
// the same login when they report the same sync account code to the maker's devices service; the
// watch asks that service for the devices and alerts of the identity's sync account, lets the user
// dismiss the alerts and drop a device from the list, and keeps the identity's new-device count
// equal to the number of alerts it holds.
#pragma once

#include "core/json_file.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace vexo {

class AppLocalizations;
class DeviceIdentity;

// One device seen with this account.
struct AccountDevice {
    QString key;       // for "forget"
    QString ref;       // a short reference shown to the user
    QString platform;  // may be empty
    QString model;     // trimmed; empty when blank
    QDateTime firstSeen;  // local; invalid when unknown
    QDateTime lastSeen;
    bool isThis = false;
};

// A new device on the account.
struct DeviceAlert {
    qint64 id = 0;
    QString platform;
    QString model;
    QDateTime at;  // local; invalid when unknown
};

// An answer the watch cannot read (a "platform" that is not text).
class DeviceListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DeviceWatchService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(int alertCount READ alertCount NOTIFY changed)
public:
    static constexpr qint64 kRequestDeadlineMs = 15000;
    static constexpr qint64 kRetryDelayMs = 2000;
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

    // One answer of the devices service.
    struct Answer {
        enum class Kind { none, object, forbidden, notFound };
        Kind kind = Kind::none;
        Json body;  // the object of a 200 answer
    };

    static DeviceWatchService *instance();
    // Works on `identity` (the process-wide one by default).
    explicit DeviceWatchService(DeviceIdentity *identity = nullptr, QObject *parent = nullptr);
    ~DeviceWatchService() override;

    // The first call follows the identity and refreshes when it already has a sync account;
    // later calls do nothing.
    QCoro::Task<> init();
    bool initialized() const { return m_started; }

    // True when the lists were replaced from a successful answer. A plain refresh joins the one
    // running; one with `ack` (dismiss alerts up to that id) or `forget` (drop the device of that
    // key) waits for it and makes its own request. Fails (DeviceListError) on an answer whose
    // "platform" is not text.
    QCoro::Task<bool> refresh(std::optional<qint64> ack = std::nullopt, std::optional<QString> forget = std::nullopt);
    QCoro::Task<bool> forget(AccountDevice device);
    // True at once without alerts; else dismisses up to the newest one.
    QCoro::Task<bool> dismissAll();

    // One request; never fails (every failure gives Kind::none).
    static QCoro::Task<Answer> post(QUrl base, QString account, std::optional<qint64> ack, QString deviceId,
                                    std::optional<QString> deviceSecret, std::optional<QString> forget);
    // The wait before an action's one retry; 2 s.
    static qint64 retryDelay() { return kRetryDelayMs; }

    static QList<AccountDevice> parseAccountDevices(const Json &value);
    // First of equal ids wins; newest (highest id) first.
    static QList<DeviceAlert> parseDeviceAlerts(const Json &value);
    // An ISO 8601 text in local time; invalid for anything else.
    static QDateTime parseTime(const Json &value);
    static QString platformLabel(const AppLocalizations &l10n, const QString &platform);
    // "phone", "tv", "computer" or "devices_other".
    static QString platformIcon(const QString &platform);
    static QString deviceLabel(const AppLocalizations &l10n, const QString &platform, const QString &model);

    const QList<AccountDevice> &devices() const { return m_devices; }
    const QList<DeviceAlert> &alerts() const { return m_alerts; }
    int alertCount() const { return int(m_alerts.size()); }
    bool busy() const { return m_busy; }
    bool loaded() const { return m_loaded; }
    // "noAccount", "network", "verify", or empty after a success.
    const QString &error() const { return m_error; }
    const std::optional<QString> &account() const { return m_account; }
    bool running() const { return m_running; }
    // The highest alert id the TV's new-device dialog has shown; only that dialog uses it.
    qint64 shownAlertId = 0;

    // The maker's service; empty gives no answer. Tests point it at their stand-in.
    QUrl apiBase;

Q_SIGNALS:
    // The lists, busy, loaded or error changed.
    void changed();
    void runEnded();

private:
    QCoro::Task<bool> run(std::optional<qint64> ack, std::optional<QString> forget);
    void onIdentity();
    void onCount(int count);
    // A refresh the service starts itself: its failure is logged, never passed on.
    void refreshInBackground();
    void clearLists();

    DeviceIdentity *m_identity;
    std::optional<QString> m_account;
    QList<AccountDevice> m_devices;
    QList<DeviceAlert> m_alerts;
    bool m_busy = false;
    bool m_loaded = false;
    QString m_error;
    bool m_running = false;
    bool m_again = false;
    std::optional<int> m_pendingCount;
    bool m_settingCount = false;
    bool m_ownCheckIn = false;
    bool m_started = false;
};

}  // namespace vexo
