// When a palette change should show its end early. Each step of the change costs a frame in
// which every colour binding of the window runs again; on a slow machine the step after the last
// one in time lands well past the end, and the new palette shows a whole frame late. A step whose
// successor, going by the time since the step before, would come at or past the end shows the end.
#pragma once

#include <QtGlobal>

namespace vexo {

// `atMs`: the change's time at this step; `sinceLastMs`: the wall time since the step before
// (0 or less when unknown); `durationMs`: the change's length.
constexpr bool paletteStepShowsTheEnd(int atMs, qint64 sinceLastMs, int durationMs) {
    return sinceLastMs > 0 && atMs < durationMs && atMs + sinceLastMs >= durationMs;
}

}  // namespace vexo
