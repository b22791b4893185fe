// The App's client of the host's device information (channel "vexotv/device_info"), and the
// platform's locale name.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace vexo {

class DeviceInfo {
public:
    static constexpr const char *kChannel = "vexotv/device_info";

    // The model's marketing name, or its identifier when the name is blank; none when the host
    // has no answer or both are blank. Never fails.
    static QCoro::Task<std::optional<QString>> model();
};

// The platform's locale name up to its first full stop ("en_US.UTF-8" gives "en_US"): the
// first set of LC_ALL, LC_MESSAGES and LANG, else the system locale's name.
QString platformLocaleName();

}  // namespace vexo
