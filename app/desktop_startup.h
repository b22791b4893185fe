// The desktop start: guarded named steps in a fixed order, the hooks that join the services,
// the root view, and the answer to quit requests.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>

namespace vexo::abi {
struct HostBridge;
enum class ExitReason;
}  // namespace vexo::abi

#include "features/download_service.h"
#include "features/media/upload.h"
#include "features/media/media_source_service.h"

#include <QPointer>

namespace vexo {

class AppState;

class DesktopStartup {
public:
    // Runs `action` and awaits it; a failure is logged as "desktop start <name> failed: ..." and
    // the sequence goes on.
    static QCoro::Task<> step(QString name, std::function<QCoro::Task<>()> action);
    static void stepSync(const QString &name, const std::function<void()> &action);

    // The whole start-up sequence. `showRoot` puts the root view on screen (tests pass their own).
    static QCoro::Task<> bootstrap(AppState *state, abi::HostBridge *bridge, std::function<bool()> showRoot);

    // The download service's three providers over the saved servers, each reading them when asked.
    static void installServerProviders(MediaSourceStore *servers);

    // Whether quitting now would interrupt downloads of the active profile.
    static bool downloading();
    // Answers an exit request: true to quit. Never fails.
    static QCoro::Task<bool> onDesktopExit(AppState *state, bool mayAsk);

    // The sync pass of a quit is cut after this long.
    static constexpr int kQuitSyncLimitMs = 3000;
};

}  // namespace vexo
