// The media engine's video output: on Linux it owns the window's native full screen.
#pragma once

#include "plugins/host_plugin.h"

namespace vexo::host {

class VideoOutputPlugin : public HostPlugin {
public:
    static constexpr const char *kChannel = "vexotv/video_output";
    QString registrationKey() const override { return QStringLiteral("VideoOutputPlugin"); }
    void registerWith(PluginRegistrar &registrar) override;
};

}  // namespace vexo::host
