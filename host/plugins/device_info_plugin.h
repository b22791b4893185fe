// Device information: what the machine calls itself. Linux gives the model in the DMI table
// (sysfs "class/dmi/id"): the product name as the marketing name, the product version as the
// model identifier.
//
// Channel "vexotv/device_info":
//   "model" {} -> {"name": text, "identifier": text} (each empty when the table lacks it)
// A machine without a DMI table answers "unavailable".
#pragma once

#include "plugins/host_plugin.h"

namespace vexo::host {

class DeviceInfoPlugin : public HostPlugin {
public:
    static constexpr const char *kChannel = "vexotv/device_info";

    // `sysRoot` is where sysfs is mounted; tests hand in a folder of their own.
    explicit DeviceInfoPlugin(QString sysRoot = QStringLiteral("/sys"));

    QString registrationKey() const override { return QStringLiteral("DeviceInfoPlugin"); }
    void registerWith(PluginRegistrar &registrar) override { serve(registrar.messenger); }
    void serve(abi::Messenger *messenger);

private:
    QString m_sysRoot;
};

}  // namespace vexo::host
