#pragma once

#include <QString>

namespace vexo::abi {
struct HostBridge;
}

namespace vexo {

// What both entries set up once the application exists and before anything else runs: the C
// numeric locale libmpv needs, the cap on the C heap's arenas, and every QML type, page route
// and hook of the screens. Later
// calls do nothing. Programs that use the library without an entry (tests, benchmarks) call it
// themselves.
void registerAppTypes();
// Routes Qt's own log output through the redaction.
void installRedactingMessageHandler();
// Creates the root QML item from the App's module and puts it into the host's window.
bool showRootView(abi::HostBridge *bridge, const QString &qmlFile);
int startDesktop(abi::HostBridge *bridge);
// The TV root view over the root model (theme, gate, navigator, consent gate and notices).
bool showTvRoot(abi::HostBridge *bridge);
// The TV entry: the multicast hooks, the TV downloads front, then the TV start.
int startTv(abi::HostBridge *bridge);

}  // namespace vexo
