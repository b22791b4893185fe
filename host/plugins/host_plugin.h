// Native plug-ins of the host. Each one registers itself under its own key and may serve
// method channels on the messenger.
#pragma once

#include <vexo/abi/method_channel.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vexo::host {

class MainWindow;

struct PluginRegistrar {
    QString key;
    abi::Messenger *messenger = nullptr;
    MainWindow *window = nullptr;
};

class HostPlugin {
public:
    virtual ~HostPlugin() = default;
    virtual QString registrationKey() const = 0;
    // Plug-ins without a Linux layer register nothing.
    virtual void registerWith(PluginRegistrar &) {}
};

// Hands out registrars and remembers the keys in the order they were asked for.
class PluginRegistry {
public:
    PluginRegistry(abi::Messenger *messenger, MainWindow *window) : m_messenger(messenger), m_window(window) {}
    PluginRegistrar registrarFor(const QString &key) {
        m_keys << key;
        return PluginRegistrar{key, m_messenger, m_window};
    }
    const QStringList &registeredKeys() const { return m_keys; }
    // The registry keeps the plug-ins alive for as long as the host runs.
    void keep(std::unique_ptr<HostPlugin> plugin) { m_plugins.push_back(std::move(plugin)); }

private:
    abi::Messenger *m_messenger;
    MainWindow *m_window;
    QStringList m_keys;
    std::vector<std::unique_ptr<HostPlugin>> m_plugins;
};

// The plug-ins in their fixed registration order.
std::vector<std::unique_ptr<HostPlugin>> generatedPlugins();
void registerGeneratedPlugins(PluginRegistry &registry);

}  // namespace vexo::host
