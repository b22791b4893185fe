// The options dialog of the TV series page: watched marks of an episode, a season or the whole
// series, and the downloads of the episode and of its season. A long press on an episode row or a
// season chip opens it, and so does "Watched status".
#pragma once

#include "data/catalog/catalog.h"
#include "features/tv_downloads_adapter.h"
#include "tv/toolkit/tv_watched.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace vexo {

class TvSeriesPage;
class UserStore;

// Where the download options look: the adapter and the open profile (none: no download options).
struct TvSeriesDownloads {
    TvDownloadsAdapter *adapter = nullptr;
    std::optional<QString> profile;
    bool usable() const { return adapter && profile; }
    // The app's adapter and the page's open profile.
    static TvSeriesDownloads of(const TvSeriesPage &page);
};

// The watched rows, in the dialog's order; season rows only with two or more seasons.
QList<TvOption> tvSeriesWatchedOptions(const TvSeriesPage &page, const UserStore &store,
                                       const std::optional<Episode> &episode, std::optional<int> season);
// The download rows of the episode, then the season's, then "Show downloads".
QList<TvOption> tvSeriesDownloadOptions(const TvSeriesPage &page, const TvSeriesDownloads &downloads,
                                        const std::optional<Episode> &episode, std::optional<int> season);
// The season's episodes without a download of their own here (none, expired, failed, or one sent
// to a media server), in season order.
std::vector<Episode> tvSeriesNotDownloaded(const TvSeriesPage &page, const TvSeriesDownloads &downloads, int season);
TvDownloadRequest tvSeriesDownloadRequest(const TvSeriesPage &page, const Episode &episode);
// The series' title, or "S1 E2 · Title" of an episode.
QString tvSeriesOptionsTitle(const TvSeriesPage &page, const std::optional<Episode> &episode);

// Shows the dialog and carries out the choice; done when it has been carried out.
QCoro::Task<> tvSeriesOptions(TvSeriesPage *page, std::optional<Episode> episode, std::optional<int> season);
// Carries out a chosen id in `store`: the marks with their 2 s message, or the download pick.
QCoro::Task<> tvSeriesApply(TvSeriesPage *page, UserStore *store, QString id, std::optional<Episode> episode,
                            std::optional<int> season);
QCoro::Task<> tvSeriesDownloadPick(TvSeriesPage *page, QString id, std::optional<Episode> episode,
                                   std::optional<int> season);

}  // namespace vexo
