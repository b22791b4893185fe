/*
 * Passes the start-on-boot choice to the host and logs an error answer, unless it only says the
 * plug-in is missing.
 */
#include "platform/tv_autostart.h"

#include "core/log.h"
#include "platform/host_link.h"

namespace vexo {

QCoro::Task<> TvAutostart::setEnabled(bool on) {
    const abi::MethodResult r = co_await callHost(QStringLiteral("vexotv/autostart"), QStringLiteral("setEnabled"), on);
    if (r.isError() && !r.isMissingPlugin())
        logLine(QStringLiteral("tv"), QStringLiteral("start on boot not changed: ") + r.errorCode);
}

}  // namespace vexo
