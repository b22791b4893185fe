/*
 * Brackets a LAN scan with two replaceable hooks and can point these at the host's multicast
 * calls. Hook failures are swallowed, while the scan's own failure is kept until the second hook
 * has finished.
 */
#include "tv/tv_media_adapter.h"

#include "platform/host_link.h"

namespace vexo {

TvMediaAdapter::Hook TvMediaAdapter::beforeDiscovery;
TvMediaAdapter::Hook TvMediaAdapter::afterDiscovery;

namespace {

// The hook is taken by value so that the callable lives in this coroutine's frame until its task
// is done.
QCoro::Task<> runHook(TvMediaAdapter::Hook hook) {
    if (!hook)
        co_return;
    try {
        co_await hook();
    } catch (...) {
    }
}

QCoro::Task<> callMulticast(QString method) {
    try {
        co_await callHost(QStringLiteral("vexotv/multicast"), method);
    } catch (...) {
        // A host without the lock, or one that refuses it: the scan goes on without.
    }
}

}  // namespace

QCoro::Task<> TvMediaAdapter::aroundDiscovery(std::function<QCoro::Task<>()> scan) {
    co_await runHook(beforeDiscovery);
    // A catch block cannot co_await, so the exception is stored, the after-hook is awaited
    // outside, and the failure is rethrown last.
    std::exception_ptr failure;
    try {
        if (scan)
            co_await scan();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await runHook(afterDiscovery);
    if (failure)
        std::rethrow_exception(failure);
}

void wireTvMulticastLock() {
    TvMediaAdapter::beforeDiscovery = [] { return callMulticast(QStringLiteral("acquire")); };
    TvMediaAdapter::afterDiscovery = [] { return callMulticast(QStringLiteral("release")); };
}

}  // namespace vexo
