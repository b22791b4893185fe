// Puts the host together: messenger, window, UI engine, plug-ins, then the App library.
#pragma once

#include "main_window.h"
#include "plugins/host_plugin.h"

#include <QLibrary>
#include <QQmlEngine>

#include <memory>

namespace vexo::host {

class HostApp {
public:
    enum class Interface { Desktop, Tv };

    HostApp();
    ~HostApp();

    // Window set-up and plug-in registration, in the host's order.
    void setUp();
    // Loads libApp.so from `libraryPath` (default: beside the executable) and runs its entry point.
    // Returns false with `error` filled when the library or its entry cannot be found.
    bool startApp(Interface which, QString *error, const QString &libraryPath = {});

    MainWindow *window() const { return m_window.get(); }
    QQmlEngine *engine() const { return m_engine.get(); }
    abi::Messenger *messenger() const { return m_messenger.get(); }
    PluginRegistry *registry() const { return m_registry.get(); }
    abi::HostBridge *bridge() { return &m_bridge; }

    // SIGINT and SIGTERM become an exit request without a dialog.
    void installSignalHandlers();

private:
    std::unique_ptr<abi::Messenger> m_messenger;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<PluginRegistry> m_registry;
    std::unique_ptr<QLibrary> m_library;
    abi::HostBridge m_bridge;
};

}  // namespace vexo::host
