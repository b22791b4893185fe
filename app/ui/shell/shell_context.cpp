/*
 * Holds the one process-wide function that finds a view's context, and gives ShellContext its
 * default services from the application's singletons.
 */
#include "ui/shell/shell_context.h"

#include "features/adult_lock.h"
#include "player/open_playbacks.h"
#include "state/app_state.h"
#include "ui/shell/shell_nav.h"

namespace vexo {

namespace {
// A function-local static is built on first use, so setting a provider does not depend on static
// initialisation order.
ShellContextProvider &provider() {
    static ShellContextProvider p;
    return p;
}
}  // namespace

void setShellContextProvider(ShellContextProvider p) { provider() = std::move(p); }

ShellCtx shellContextFor(QObject *view) { return provider() ? provider()(view) : nullptr; }

AppState *ShellContext::app() const { return AppState::instance(); }
AdultLock *ShellContext::adultLock() const { return AdultLock::instance(); }
ShellNav *ShellContext::nav() const { return ShellNav::instance(); }
QCoro::Task<bool> ShellContext::closePlayers() { co_return co_await OpenPlaybacks::closeAll(); }

}  // namespace vexo
