#include "analytics/crash_reporting.h"

namespace vexo {

bool CrashReporting::start(const std::function<void()> &showRoot) {
    showRoot();
    return false;
}

}  // namespace vexo
