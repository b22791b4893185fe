// The host's plug-ins in their fixed order. Slots without a Linux layer register their key only.
#include "plugins/device_info_plugin.h"
#include "plugins/host_plugin.h"
#include "plugins/secure_storage_plugin.h"
#include "plugins/video_output_plugin.h"
#include "plugins/wakelock_plugin.h"

namespace vexo::host {

namespace {

class NamedPlugin : public HostPlugin {
public:
    explicit NamedPlugin(QString key) : m_key(std::move(key)) {}
    QString registrationKey() const override { return m_key; }

private:
    QString m_key;
};

std::unique_ptr<HostPlugin> named(const char *key) { return std::make_unique<NamedPlugin>(QString::fromLatin1(key)); }

}  // namespace

std::vector<std::unique_ptr<HostPlugin>> generatedPlugins() {
    std::vector<std::unique_ptr<HostPlugin>> p;
    p.push_back(named("DeepLinksPlugin"));             // 1 incoming deep links
    p.push_back(std::make_unique<DeviceInfoPlugin>()); // 2 device information
    p.push_back(named("FilePickerPlugin"));            // 3 open and save panels
    p.push_back(named("LocalNotificationsPlugin"));    // 4 local notifications
    p.push_back(std::make_unique<SecureStoragePlugin>()); // 5 secure key-value store
    p.push_back(named("TimeZonePlugin"));              // 6 the local time zone
    p.push_back(named("MediaEngineLibsPlugin"));       // 7 media engine libraries: key only
    p.push_back(std::make_unique<VideoOutputPlugin>()); // 8 video output, window full screen
    p.push_back(named("ScannerPlugin"));               // 9 QR and barcode scanner
    p.push_back(named("PackageInfoPlugin"));           // 10 package information
    p.push_back(named("ScreenBrightnessPlugin"));      // 11 screen brightness
    p.push_back(named("CrashReportingPlugin"));        // 12 crash-reporting client
    p.push_back(named("SqlitePlugin"));                // 13 local SQLite database
    p.push_back(named("UrlLauncherPlugin"));           // 14 URL launcher
    p.push_back(std::make_unique<WakelockPlugin>());   // 15 screen wake lock
    p.push_back(named("WebViewPlugin"));               // 16 embedded web view
    p.push_back(named("BackgroundTasksPlugin"));       // 17 background task scheduler
    return p;
}

void registerGeneratedPlugins(PluginRegistry &registry) {
    for (auto &plugin : generatedPlugins()) {
        PluginRegistrar registrar = registry.registrarFor(plugin->registrationKey());
        plugin->registerWith(registrar);
        registry.keep(std::move(plugin));
    }
}

}  // namespace vexo::host
