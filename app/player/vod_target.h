// An on-demand playback request: a movie, or an episode of a series together with the series'
// episodes (for next and previous).
#pragma once

#include "data/catalog/catalog.h"
#include "player/play_queue.h"

#include <optional>
#include <vector>

namespace vexo {

struct VodTarget {
    ItemPtr item;  // a Movie or a Series
    std::optional<Episode> episode;
    std::vector<Episode> episodes;  // play order; empty for a movie
    qint64 startMs = 0;             // 0: from the beginning
    std::optional<VodQueue> queue = {};  // the titles to play through, when opened from a list
};

}  // namespace vexo
