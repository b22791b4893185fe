// This device's identity for the maker's services. First form: the platform name, the folder and
// the sync account the app state clears; the id, secret and check-in come later.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace vexo {

class DeviceIdentity : public QObject {
    Q_OBJECT
public:
    static DeviceIdentity *instance();
    QCoro::Task<> start(QString supportFolder, QString platform);
    const QString &platform() const { return m_platform; }
    std::optional<QString> syncAccount() const { return m_syncAccount; }
    void setSyncAccount(std::optional<QString> account);

Q_SIGNALS:
    void changed();

private:
    QString m_platform;
    QString m_folder;
    std::optional<QString> m_syncAccount;
};

class DeviceWatchService : public QObject {
    Q_OBJECT
public:
    static DeviceWatchService *instance();
    QCoro::Task<> init();
    bool initialized() const { return m_initialized; }

private:
    bool m_initialized = false;
};

}  // namespace vexo
