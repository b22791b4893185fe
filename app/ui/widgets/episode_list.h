// The episodes of a series from the provider's series information.
#pragma once

#include "data/catalog/catalog.h"
#include "core/json_file.h"

#include <vector>

namespace vexo {

// The "episodes" value: a map of season lists or a list of lists; sorted by season and episode
// number. Entries without an id are skipped; anything else that is not a list reads as none.
std::vector<Episode> parseEpisodes(const Json &episodes);

}  // namespace vexo
