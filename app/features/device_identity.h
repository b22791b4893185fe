// This installation's identity towards the maker's services: a 12-character device id the user
// can read and type, and a random secret only this device and the maker's service know, both
// kept in the secure store. The check-in registers them, reports the open profile's sync account
// and brings back the number of new-device alerts on that account.
#pragma once

#include "platform/secure_store.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class AppLifecycle;
class HttpClient;
class JsonFile;

class DeviceIdentity : public QObject {
    Q_OBJECT
    Q_PROPERTY(int newDeviceCount READ newDeviceCount NOTIFY newDeviceCountChanged)
    Q_PROPERTY(bool checkingIn READ checkingIn NOTIFY changed)
    Q_PROPERTY(QString deviceIdLabel READ deviceIdLabel NOTIFY changed)
public:
    static constexpr const char *kIdKey = "vexotv_device_id";
    static constexpr const char *kSecretKey = "vexotv_device_secret";
    static constexpr const char *kCacheFile = "device_identity.json";
    static constexpr const char *kIdAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static constexpr int kIdLength = 12;
    static constexpr qint64 kCheckInQuietMs = 30 * 60 * 1000;
    static constexpr qint64 kCheckInDeadlineMs = 12000;
    static constexpr qint64 kModelWaitMs = 3000;
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

    static DeviceIdentity *instance();
    explicit DeviceIdentity(QObject *parent = nullptr);
    ~DeviceIdentity() override;

    // Sets the platform ("desktop", "android-tv"), opens the cache file in `dataDir`, loads the
    // id and secret, starts reading the device model, starts a forced check-in (not awaited) and
    // checks in again on every return to the foreground (tests hand in their own lifecycle).
    // A second call replaces the foreground listener.
    QCoro::Task<> init(QString dataDir, QString platform, AppLifecycle *lifecycle = nullptr);
    // Reads the id and secret from the secure store, or makes and stores them. Never fails; a
    // store that refuses gives values held for this run only. Once loaded they never change.
    QCoro::Task<> load();
    // Registers the device with the maker's service and applies the answer; true also when
    // skipped (the last check-in is under 30 minutes old and not forced) or outdone by a newer
    // one. False without an id and on any failure.
    QCoro::Task<bool> checkIn(bool force = false);

    static QString newSecret();
    static QString newDeviceId();
    static bool isValidSecret(const QString &text);
    // The model name as the check-in sends it: only letters, digits, blanks and . , _ ( ) + - /,
    // runs of anything else or of blanks made one blank, at most 40 characters; none when empty.
    static std::optional<QString> cleanDeviceModel(const QString &model);
    // The id in blocks of four joined by "-"; empty before the id is known.
    static QString formatDeviceId(const QString &id);

    const std::optional<QString> &deviceId() const { return m_deviceId; }
    const std::optional<QString> &deviceSecret() const { return m_deviceSecret; }
    const std::optional<QString> &platform() const { return m_platform; }
    // What the services are told: the platform, "macos" while none is set.
    QString platformName() const;
    const std::optional<QString> &syncAccount() const { return m_syncAccount; }
    // A different value resets the new-device count to 0 and notifies; an equal one does nothing.
    void setSyncAccount(std::optional<QString> account);
    int newDeviceCount() const { return m_newDeviceCount; }
    void setNewDeviceCount(int count);
    // True while any check-in runs (overlapping ones are counted).
    bool checkingIn() const { return m_checkingIn > 0; }
    QString deviceIdLabel() const;
    // When the last check-in whose answer was applied finished.
    const std::optional<QDateTime> &lastCheckIn() const { return m_lastCheckIn; }

    // The maker's service; empty sends nothing. Tests point it at their stand-in.
    QUrl apiBase;
    // The whole check-in exchange; tests shorten it.
    qint64 deadlineMs = kCheckInDeadlineMs;
    // Where the id and secret are kept (the host's store by default).
    SecureStore secureStore;
    // The device model, read once by init (the host's device information by default).
    std::function<QCoro::Task<std::optional<QString>>()> modelSource;

Q_SIGNALS:
    // Sync account, check-in state or loaded id changed.
    void changed();
    void newDeviceCountChanged(int count);
    void modelReady();

private:
    QCoro::Task<std::optional<QString>> modelOrNull();
    void startModel();
    void endCheckIn();

    std::optional<QString> m_deviceId;
    std::optional<QString> m_deviceSecret;
    std::optional<QString> m_platform;
    std::optional<QString> m_syncAccount;
    int m_newDeviceCount = 0;
    int m_checkingIn = 0;
    std::optional<QDateTime> m_lastCheckIn;
    std::optional<qint64> m_lastCheckInMonoMs;
    qint64 m_checkInSeq = 0;
    qint64 m_appliedSeq = 0;
    bool m_modelAsked = false;
    bool m_modelDone = false;
    std::optional<QString> m_model;
    std::unique_ptr<JsonFile> m_cache;
    QMetaObject::Connection m_resumeListener;
    HttpClient *m_http = nullptr;
};

}  // namespace vexo
