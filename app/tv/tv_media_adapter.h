// The TV's view of home media servers. So far: the hooks around a LAN scan, which the TV entry
// points at the platform's multicast lock.
#pragma once

#include <QCoro/QCoroTask>

#include <functional>

namespace vexo {

class TvMediaAdapter {
public:
    using Hook = std::function<QCoro::Task<>()>;
    // Awaited before a LAN scan, and after it (also when the scan fails); none by default.
    static Hook beforeDiscovery;
    static Hook afterDiscovery;

    // Runs `scan` between the two hooks. A failing hook does not stop the scan; the scan's own
    // failure reaches the caller after the after-hook ran.
    static QCoro::Task<> aroundDiscovery(std::function<QCoro::Task<>()> scan);
};

// Points the two hooks at "acquire" and "release" on "vexotv/multicast"; every failure of
// those calls (no native handler included) is ignored.
void wireTvMulticastLock();

}  // namespace vexo
