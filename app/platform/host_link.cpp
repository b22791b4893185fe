/*
 * Keeps the process-wide link to the host and builds awaitable calls and channel handlers on it.
 * One of the attach methods sets the link first; callHost and serveChannel then look up the
 * messenger at each call, so they follow a later attach or detach.
 */
#include "platform/host_link.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPointer>
#include <QPromise>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {
abi::HostBridge *g_bridge = nullptr;
// Becomes null by itself when the messenger is destroyed, after which callHost answers with the
// error; g_bridge is a plain pointer and changes only through attach, attachMessenger and detach.
QPointer<abi::Messenger> g_messenger;
}  // namespace

void HostLink::attach(abi::HostBridge *bridge) {
    g_bridge = bridge;
    g_messenger = bridge ? bridge->messenger : nullptr;
}
void HostLink::attachMessenger(abi::Messenger *messenger) {
    // Drops a former bridge, so window and engine give null instead of belonging to another host
    // than the messenger.
    g_bridge = nullptr;
    g_messenger = messenger;
}
void HostLink::detach() {
    g_bridge = nullptr;
    g_messenger = nullptr;
}
abi::Messenger *HostLink::messenger() { return g_messenger.data(); }
QQuickWindow *HostLink::window() { return g_bridge ? g_bridge->window : nullptr; }
QQmlEngine *HostLink::engine() { return g_bridge ? g_bridge->engine : nullptr; }
abi::HostBridge *HostLink::bridge() { return g_bridge; }

QCoro::Task<abi::MethodResult> callHost(QString channel, QString method, QVariant arguments) {
    abi::Messenger *m = HostLink::messenger();
    if (!m)
        co_return abi::MethodResult::error(abi::MethodResult::missingPluginCode(), u"No host"_s);
    // Shared with the reply callback, because a QPromise cannot be copied and must outlive this
    // block until the reply comes.
    auto promise = std::make_shared<QPromise<abi::MethodResult>>();
    QFuture<abi::MethodResult> future = promise->future();
    promise->start();
    abi::MethodChannel(m, channel, abi::Side::App)
        .invokeMethod(method, std::move(arguments), [promise](abi::MethodResult r) {
            // The result goes in before finish, which is what wakes the await below.
            promise->addResult(std::move(r));
            promise->finish();
        });
    co_return co_await future;
}

void serveChannel(const QString &channel, abi::MethodHandler handler) {
    // Without a messenger the handler is dropped, not kept for a later attach.
    if (abi::Messenger *m = HostLink::messenger())
        m->setHandler(abi::Side::App, channel, std::move(handler));
}

}  // namespace vexo
