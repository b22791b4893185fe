// Local notifications of the desktop: shown at once or at a set time, cancelled by our own id,
// and tapped back to us as the payload they were given. The desktop speaks the freedesktop
// notification service on the session bus; it has no scheduler, so scheduled ones wait in our
// own timers and in a small file that outlives the process.
#pragma once

#include "core/json_file.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vexo {

class ClockTimer;

struct LocalNotification {
    int id = 0;
    QString title;
    QString body;
    QString payload;
    bool operator==(const LocalNotification &) const = default;
};

// A notification waiting for its time.
struct PendingNotification {
    int id = 0;
    QString payload;
    bool operator==(const PendingNotification &) const = default;
};

class Notifier {
public:
    using TapHandler = std::function<void(const QString &payload)>;
    virtual ~Notifier() = default;

    // Connects to the system and remembers who hears taps; asks for no permission.
    virtual QCoro::Task<> initialize(TapHandler onTap) = 0;
    // The payload of the notification whose tap started the app; none on the desktop.
    virtual std::optional<QString> launchPayload() const { return std::nullopt; }
    // Whether the system lets us show notifications; false when it cannot say.
    virtual QCoro::Task<bool> requestPermission() = 0;
    // Showing or scheduling an id in use replaces that notification.
    virtual QCoro::Task<> show(LocalNotification n) = 0;
    virtual QCoro::Task<> schedule(LocalNotification n, QDateTime at) = 0;
    virtual QCoro::Task<> cancel(int id) = 0;
    virtual QCoro::Task<QList<PendingNotification>> pending() = 0;
};

// What the desktop's notification service is asked; the session bus in the app, a fake in tests.
class NotificationBus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The server's id of the shown notification; 0 when it could not be shown.
    virtual QCoro::Task<uint> notify(uint replaces, QString title, QString body) = 0;
    virtual QCoro::Task<> close(uint serverId) = 0;
    virtual QCoro::Task<bool> reachable() = 0;

Q_SIGNALS:
    // The user clicked the notification (its "default" action).
    void activated(uint serverId);
    void closed(uint serverId);
};

// org.freedesktop.Notifications on the session bus.
class DbusNotificationBus : public NotificationBus {
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";

    explicit DbusNotificationBus(QObject *parent = nullptr);
    QCoro::Task<uint> notify(uint replaces, QString title, QString body) override;
    QCoro::Task<> close(uint serverId) override;
    QCoro::Task<bool> reachable() override;

private Q_SLOTS:
    void onAction(uint serverId, const QString &action);
    void onClosed(uint serverId, uint reason);

private:
    bool m_connected = false;
};

class DesktopNotifier : public QObject, public Notifier {
    Q_OBJECT
public:
    // `schedulePath`: the file that keeps scheduled notifications across restarts.
    DesktopNotifier(std::unique_ptr<NotificationBus> bus, QString schedulePath, QObject *parent = nullptr);
    ~DesktopNotifier() override;

    QCoro::Task<> initialize(TapHandler onTap) override;
    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<> show(LocalNotification n) override;
    QCoro::Task<> schedule(LocalNotification n, QDateTime at) override;
    QCoro::Task<> cancel(int id) override;
    QCoro::Task<QList<PendingNotification>> pending() override;

    NotificationBus *bus() const { return m_bus.get(); }

private:
    void arm(const LocalNotification &n, qint64 atMs);
    void fire(int id);
    static Json toJson(const LocalNotification &n, qint64 atMs);

    std::unique_ptr<NotificationBus> m_bus;
    JsonFile m_file;
    TapHandler m_onTap;
    bool m_loaded = false;
    // Ours to the server's and back, for what is on screen.
    QHash<int, uint> m_shown;
    QHash<uint, QString> m_payloads;
    std::map<int, std::unique_ptr<ClockTimer>> m_timers;
};

// The process's notifier: the desktop one over the session bus unless a test put another.
Notifier &notifier();
void setNotifier(Notifier *n);

}  // namespace vexo
