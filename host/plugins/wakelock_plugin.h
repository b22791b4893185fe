// The screen wake lock: keeps the screen from blanking while a video plays. A Linux desktop
// honours org.freedesktop.ScreenSaver on the session bus: Inhibit gives a cookie that UnInhibit
// hands back.
//
// Channel "vexotv/wakelock":
//   "toggle" {"enable": bool} -> null (the lock follows; a missing screen saver is no failure)
//   "isEnabled" {} -> bool (what was asked last)
#pragma once

#include "plugins/host_plugin.h"

#include <QDBusConnection>
#include <QObject>

#include <optional>

namespace vexo::host {

class WakelockPlugin : public QObject, public HostPlugin {
    Q_OBJECT
public:
    static constexpr const char *kChannel = "vexotv/wakelock";

    // `bus`: where the screen saver is asked (tests give a private session bus).
    explicit WakelockPlugin(QDBusConnection bus = QDBusConnection::sessionBus());
    ~WakelockPlugin() override;

    QString registrationKey() const override { return QStringLiteral("WakelockPlugin"); }
    void registerWith(PluginRegistrar &registrar) override { serve(registrar.messenger); }
    void serve(abi::Messenger *messenger);

    bool enabled() const { return m_on; }
    void setEnabled(bool on);

private:
    void inhibit();
    void release();

    QDBusConnection m_bus;
    bool m_on = false;
    int m_asked = 0;  // moves on with every switch, so a late answer of an old one is handed back
    std::optional<uint> m_cookie;
};

}  // namespace vexo::host
