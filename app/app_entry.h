#pragma once

#include <QString>

namespace vexo::abi {
struct HostBridge;
}

namespace vexo {

// Routes Qt's own log output through the redaction.
void installRedactingMessageHandler();
// Creates the root QML item from the App's module and puts it into the host's window.
bool showRootView(abi::HostBridge *bridge, const QString &qmlFile);
int startApp(abi::HostBridge *bridge, const QString &rootQml);
int startDesktop(abi::HostBridge *bridge);

}  // namespace vexo
