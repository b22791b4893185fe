// The app's stores and open profile as a handoff apply sees them.
#pragma once

#include "features/handoff/handoff_apply.h"

namespace vexo {

class AppState;

HandoffApplyContext handoffApplyContextOf(AppState *state);

}  // namespace vexo
