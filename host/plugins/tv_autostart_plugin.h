// Start at boot for the TV interface: on Linux an XDG autostart entry in the user's autostart
// folder that runs the player with --tv when the session starts. Served on the TV host only.
#pragma once

#include "plugins/host_plugin.h"

namespace vexo::host {

class TvAutostartPlugin : public HostPlugin {
public:
    static constexpr const char *kChannel = "vexotv/autostart";
    static constexpr const char *kEntryName = "vexo-player-tv.desktop";
    QString registrationKey() const override { return QStringLiteral("TvAutostartPlugin"); }
    void registerWith(PluginRegistrar &registrar) override;

    // $XDG_CONFIG_HOME/autostart/vexo-player-tv.desktop (~/.config when the variable is unset).
    static QString entryPath();
    // Writes or removes the entry; false with `error` filled when the folder or file cannot be written.
    static bool setEnabled(bool on, QString *error);
};

}  // namespace vexo::host
