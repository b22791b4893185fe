// Crash reporting. No crash-reporting service is configured in this build, so starting it only
// shows the root view; the telemetry hooks stay silent.
#pragma once

#include <functional>

namespace vexo {

class CrashReporting {
public:
    // Runs `showRoot` inside the reporter (here: at once). Returns whether a reporter runs.
    static bool start(const std::function<void()> &showRoot);
};

}  // namespace vexo
