// The episodes of a series from the provider's series information, and which episode a user
// picks up the series at.
#pragma once

#include "data/catalog/catalog.h"
#include "core/json_file.h"

#include <optional>
#include <vector>

namespace vexo {

class UserStore;

// The "episodes" value: a map of season lists (keyed by season number; 1 for a key that is not
// one) or a list of lists numbered from 1; sorted by season and episode number. Entries without
// an id are skipped; anything else that is not a list reads as none.
std::vector<Episode> parseEpisodes(const Json &episodes);
// The episodes of a series-information answer, which must be a map (else it throws), remembered
// in `store` when one is given.
std::vector<Episode> episodesOfSeriesAnswer(const Json &answer, qint64 seriesId, UserStore *store);

struct ResumeTarget {
    Episode episode;
    qint64 startMs = 0;  // 0: from the start
};

// Where the user left the series: the pointer's episode at its position while it is being
// watched, else the next unwatched one; without a pointer the first unwatched episode unless
// that is the very first. None for no episodes, no store, or nothing to resume.
std::optional<ResumeTarget> seriesResumeTarget(const std::vector<Episode> &episodes, const UserStore *store,
                                               qint64 seriesId);
// seriesResumeTarget, else the first episode from the start; none for no episodes.
std::optional<ResumeTarget> seriesResume(const std::vector<Episode> &episodes, const UserStore *store,
                                         qint64 seriesId);

}  // namespace vexo
