// The App's side of the host bridge: the messenger and the window, and awaitable channel calls.
#pragma once

#include <vexo/abi/host_bridge.h>

#include <QCoro/QCoroTask>

namespace vexo {

class HostLink {
public:
    // Set by the entry point (or a test) before any service talks to the host.
    static void attach(abi::HostBridge *bridge);
    static void attachMessenger(abi::Messenger *messenger);  // tests without a window
    static void detach();

    static abi::Messenger *messenger();
    static QQuickWindow *window();
    static QQmlEngine *engine();
    static abi::HostBridge *bridge();
};

// Calls `method` on the host's `channel` and waits for the reply. With no messenger attached
// the reply is the MissingPlugin error.
QCoro::Task<abi::MethodResult> callHost(QString channel, QString method, QVariant arguments = {});

// Serves `channel` on the App side (calls that the host sends to the App).
void serveChannel(const QString &channel, abi::MethodHandler handler);

}  // namespace vexo
