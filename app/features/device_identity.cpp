#include "features/device_identity.h"

namespace vexo {

DeviceIdentity *DeviceIdentity::instance() {
    static DeviceIdentity *s = new DeviceIdentity;
    return s;
}

QCoro::Task<> DeviceIdentity::start(QString supportFolder, QString platform) {
    m_folder = std::move(supportFolder);
    m_platform = std::move(platform);
    co_return;
}

void DeviceIdentity::setSyncAccount(std::optional<QString> account) {
    if (account == m_syncAccount)
        return;
    m_syncAccount = std::move(account);
    Q_EMIT changed();
}

DeviceWatchService *DeviceWatchService::instance() {
    static DeviceWatchService *s = new DeviceWatchService;
    return s;
}

QCoro::Task<> DeviceWatchService::init() {
    m_initialized = true;
    co_return;
}

}  // namespace vexo
