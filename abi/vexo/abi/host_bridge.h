// What the host hands to the App when it calls one of the App's entry points.
#pragma once

#include "vexo/abi/method_channel.h"

#include <functional>

class QQuickWindow;
class QQmlEngine;

namespace vexo::abi {

// Why the host asks the App whether it may quit.
enum class ExitReason {
    UserRequest,  // window close button, Ctrl+Q: the App may ask the user
    Signal,       // SIGINT / SIGTERM: flush and quit, no dialog
};

// The App answers an exit request by calling `done(true)` to quit or `done(false)` to stay.
using ExitRequestHandler = std::function<void(ExitReason reason, std::function<void(bool quit)> done)>;

struct HostBridge {
    QQuickWindow *window = nullptr;
    QQmlEngine *engine = nullptr;
    Messenger *messenger = nullptr;
    // The App installs its exit-request handler through this hook.
    std::function<void(ExitRequestHandler)> setExitRequestHandler;
};

// Exported entry points of libApp.so.
using EntryPoint = int (*)(HostBridge *bridge);
inline constexpr const char *kDesktopEntry = "vexo_app_desktop_main";
inline constexpr const char *kTvEntry = "vexo_app_tv_main";

}  // namespace vexo::abi
