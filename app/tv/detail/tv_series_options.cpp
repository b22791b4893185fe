/*
 * Builds the option menu of a series or one of its episodes and carries out the choice.
 * tvSeriesOptions() joins the watched rows and the download rows, shows them and passes the chosen
 * id to tvSeriesApply(), which changes the user store or, for ids starting with "dl", hands over
 * to tvSeriesDownloadPick(). The id strings are the one link between a row and its action, so a
 * new row needs a matching branch. The menu can stay open for long, so the page, the store and the
 * profile are checked again after it, and the download state is read anew.
 */
#include "tv/detail/tv_series_options.h"

#include "data/stores/user_store.h"
#include "features/app_session.h"
#include "features/download_service.h"
#include "features/offline_item.h"
#include "features/tv_downloads_adapter.h"
#include "l10n/ui_language.h"
#include "state/episode_marks.h"
#include "tv/detail/tv_download_menu.h"
#include "tv/detail/tv_download_start.h"
#include "tv/detail/tv_series_page.h"
#include "tv/downloads/tv_downloads_screen.h"

#include <QPointer>

#include <algorithm>

namespace vexo {

namespace {

QString u8(const char *text) { return QString::fromUtf8(text); }

// Watched marks and downloads are both looked up by this key: id 77 gives "ep:77".
QString episodeKey(const Episode &e) { return u8("ep:") + e.id; }

QString episodeTitle(const Episode &e) {
    return e.title.isEmpty() ? tr2(u8("Episode %1"), u8("Bölüm %1")).arg(e.episodeNum) : e.title;
}

// "S1 E2 · Title" (Turkish "S1 B2 · …").
QString codeAndTitle(const Episode &e) {
    // Season 2, episode 3 gives "S2 E3 · " and the title. The title is appended after both arg()
    // calls, so a "%1" inside it is left as it is.
    return tr2(u8("S%1 E%2"), u8("S%1 B%2")).arg(e.season).arg(e.episodeNum) + u8(" · ") + episodeTitle(e);
}

// No row comes back without an episode or with unusable downloads; the test must precede the
// access to the profile and the adapter.
std::optional<TvDownload> rowOf(const TvSeriesDownloads &downloads, const std::optional<Episode> &episode) {
    if (!downloads.usable() || !episode)
        return std::nullopt;
    return downloads.adapter->itemFor(*downloads.profile, episodeKey(*episode));
}

// Every episode from the first of the whole sorted list up to and including `episode`.
std::vector<Episode> upTo(const std::vector<Episode> &all, const Episode &episode) {
    // Episodes are matched by id. For the list a, b, c and the episode b the result is a, b. An
    // episode that is not in the list gives an empty result instead of the whole list, and the
    // menu then leaves out its "up to here" row.
    std::vector<Episode> out;
    for (const Episode &e : all) {
        out.push_back(e);
        if (e.id == episode.id)
            return out;
    }
    return {};
}

std::optional<int> seasonOf(const TvSeriesPage &page, std::optional<int> season) {
    return season ? season : page.season();
}

}  // namespace

// The adapter may be null and the profile empty here, so callers test usable() before they use
// either.
TvSeriesDownloads TvSeriesDownloads::of(const TvSeriesPage &page) {
    TvSeriesDownloads d;
    d.adapter = tvDownloads();
    if (AppSession *app = page.app(); app && app->active())
        d.profile = app->active()->id();
    return d;
}

QList<TvOption> tvSeriesWatchedOptions(const TvSeriesPage &page, const UserStore &store,
                                       const std::optional<Episode> &episode, std::optional<int> season) {
    const std::optional<int> s = seasonOf(page, season);
    const std::vector<Episode> seasonEpisodes = s ? page.seasonEpisodes(*s) : std::vector<Episode>{};
    // With a single season the season rows would do the same as the rows for the whole series, so
    // they need at least two seasons.
    const bool seasonRows = page.seasonNumbers().size() >= 2 && s;
    const auto watched = [&store](const Episode &e) { return store.isWatched(episodeKey(e)); };
    // For an empty list all_of is true and any_of is false, so a season without episodes gets
    // neither season row. With 3 of 10 episodes watched both appear; with 10 of 10 just the
    // "unwatched" one does.
    const auto all = [&](const std::vector<Episode> &list) { return std::all_of(list.begin(), list.end(), watched); };
    const auto any = [&](const std::vector<Episode> &list) { return std::any_of(list.begin(), list.end(), watched); };
    const std::vector<Episode> &everything = page.allEpisodes();
    const QString n = s ? QString::number(*s) : QString();

    QList<TvOption> out;
    if (episode) {
        if (watched(*episode))
            out.append({u8("\u2716"), u8("epOff"), tr2(u8("Mark as unwatched"), u8("İzlenmedi olarak işaretle"))});
        else
            out.append({u8("\u2713"), u8("epOn"), tr2(u8("Mark as watched"), u8("İzlendi olarak işaretle"))});
        if (!upTo(everything, *episode).empty())
            out.append({u8("\u2714"), u8("upToOn"),
                        tr2(u8("Mark watched up to here"), u8("Buraya kadar izlendi olarak işaretle"))});
    }
    if (seasonRows && !all(seasonEpisodes))
        out.append({u8("\u2713"), u8("seasonOn"),
                    tr2(u8("Mark season ") + n + u8(" as watched"), n + u8(". sezonu izlendi olarak işaretle"))});
    if (seasonRows && any(seasonEpisodes))
        out.append({u8("\u2716"), u8("seasonOff"),
                    tr2(u8("Mark season ") + n + u8(" as unwatched"), n + u8(". sezonu izlenmedi olarak işaretle"))});
    if (!all(everything))
        out.append({u8("\u2714"), u8("allOn"), tr2(u8("Mark all as watched"), u8("Tümünü izlendi olarak işaretle"))});
    // The store may count watched episodes that the page's list lacks. If it counts 2 while
    // nothing listed is watched, the row is still offered.
    if (any(everything) ||
        store.watchedEpisodeCount(u8("series:") + QString::number(page.series()->seriesId)) > 0)
        out.append({u8("\u2716"), u8("allOff"), tr2(u8("Mark all as unwatched"), u8("Tümünü izlenmedi olarak işaretle"))});
    return out;
}

// Unusable downloads give an empty list, but a usable adapter without a service gives the whole
// season, since no item can be found.
std::vector<Episode> tvSeriesNotDownloaded(const TvSeriesPage &page, const TvSeriesDownloads &downloads, int season) {
    if (!downloads.usable())
        return {};
    std::vector<Episode> out;
    DownloadService *service = downloads.adapter->service();
    for (const Episode &e : page.seasonEpisodes(season)) {
        const std::optional<OfflineItem> item = service ? service->itemFor(*downloads.profile, episodeKey(e))
                                                        : std::nullopt;
        // An item with a destId is returned as well, just like an episode without an item.
        if (!item || item->destId)
            out.push_back(e);
    }
    return out;
}

QList<TvOption> tvSeriesDownloadOptions(const TvSeriesPage &page, const TvSeriesDownloads &downloads,
                                        const std::optional<Episode> &episode, std::optional<int> season) {
    if (!downloads.usable())
        return {};
    const std::optional<TvDownload> row = rowOf(downloads, episode);
    const std::vector<Episode> missing = season ? tvSeriesNotDownloaded(page, downloads, *season) : std::vector<Episode>{};
    QList<TvOption> out;
    if (episode) {
        if (!row) {
            out.append({u8("\u2B07"), u8("dl"), tr2(u8("Download"), u8("İndir"))});
        } else {
            // A paused download gets Resume and Cancel, a queued or running one Pause and Cancel,
            // and one in another state gets Delete alone.
            const TvDownloadState st = row->state;
            if (st == TvDownloadState::paused)
                out.append({u8("\u2B07"), u8("dlResume"), tr2(u8("Resume"), u8("Devam ettir"))});
            if (st == TvDownloadState::queued || st == TvDownloadState::running)
                out.append({u8("\u2016"), u8("dlPause"), tr2(u8("Pause"), u8("Duraklat"))});
            if (st == TvDownloadState::queued || st == TvDownloadState::running || st == TvDownloadState::paused)
                out.append({u8("\u2715"), u8("dlCancel"), tr2(u8("Cancel download"), u8("İndirmeyi iptal et"))});
            else
                out.append({u8("\u2716"), u8("dlDelete"), tr2(u8("Delete download"), u8("İndirileni sil"))});
        }
    }
    // The season row, unless the episode's own "Download" already covers the one missing episode.
    const bool onlyThisOne = missing.size() == 1 && episode && !row && missing.front().id == episode->id;
    // If episode 4 is the season's one missing episode and the menu is for it, its own Download
    // row is enough. With episodes 4 and 5 missing, both rows appear.
    if (season && !missing.empty() && !onlyThisOne) {
        const QString n = QString::number(*season);
        out.append({u8("\u2B07"), u8("dlSeason"), tr2(u8("Download season ") + n, n + u8(". sezonu indir"))});
    }
    if (row)
        out.append({u8("\u2630"), u8("dlList"), tr2(u8("Show downloads"), u8("İndirilenleri göster"))});
    return out;
}

TvDownloadRequest tvSeriesDownloadRequest(const TvSeriesPage &page, const Episode &episode) {
    TvDownloadRequest r;
    r.item = page.series();
    r.episode = episode;
    r.sub = codeAndTitle(episode);
    return r;
}

QString tvSeriesOptionsTitle(const TvSeriesPage &page, const std::optional<Episode> &episode) {
    return episode ? codeAndTitle(*episode) : page.title();
}

QCoro::Task<> tvSeriesOptions(TvSeriesPage *page_, std::optional<Episode> episode, std::optional<int> season) {
    // The menu below suspends this coroutine, and the page or the store may be destroyed
    // meanwhile; the guarded pointers turn null then.
    QPointer<TvSeriesPage> page(page_);
    AppSession *app = page ? page->app() : nullptr;
    QPointer<UserStore> store = app ? app->user() : nullptr;
    if (!page || !store)
        co_return;
    // Fixed before the menu opens, so the pick applies to the season named in the rows even if the
    // page has moved to another one since.
    const std::optional<int> s = seasonOf(*page, season);
    // From "Watched status" the download rows are the episode's alone (there is none).
    const std::optional<int> downloadSeason = (episode || season) ? s : std::nullopt;
    QList<TvOption> options = tvSeriesWatchedOptions(*page, *store, episode, season);
    options += tvSeriesDownloadOptions(*page, TvSeriesDownloads::of(*page), episode, downloadSeason);
    const std::optional<QString> chosen =
        co_await showTvOptions(page->view, tvSeriesOptionsTitle(*page, episode), options);
    // Nothing when cancelled, when the page went, or when another profile was opened meanwhile.
    if (!chosen || !page || !page->isShownNow() || !store || !page->app() || page->app()->user() != store.data())
        co_return;
    co_await tvSeriesApply(page, store, *chosen, episode, s);
}

QCoro::Task<> tvSeriesApply(TvSeriesPage *page, UserStore *store, QString id, std::optional<Episode> episode,
                            std::optional<int> s) {
    if (!page || !store)
        co_return;
    // The prefix alone splits the two groups, so the id of a watched row must not start with "dl".
    if (id.startsWith(u8("dl"))) {
        co_await tvSeriesDownloadPick(page, id, episode, s);
        co_return;
    }
    const Series &series = *page->series();
    const std::vector<Episode> seasonEpisodes = s ? page->seasonEpisodes(*s) : std::vector<Episode>{};
    // An episode id without an episode matches no branch and ends in the last else, with no change
    // and no message.
    if (id == u8("epOn") && episode)
        markEpisodesWatched(*store, series, {*episode});
    else if (id == u8("epOff") && episode)
        markEpisodesUnwatched(*store, {*episode});
    else if (id == u8("upToOn") && episode)
        markEpisodesWatched(*store, series, upTo(page->allEpisodes(), *episode));
    else if (id == u8("seasonOn"))
        markEpisodesWatched(*store, series, seasonEpisodes);
    else if (id == u8("seasonOff"))
        markEpisodesUnwatched(*store, seasonEpisodes);
    else if (id == u8("allOn"))
        markEpisodesWatched(*store, series, page->allEpisodes());
    else if (id == u8("allOff")) {
        // This goes by the series key together with the bare episode ids, without the "ep:"
        // prefix, whereas the other branches pass whole episodes.
        QStringList ids;
        for (const Episode &e : page->allEpisodes())
            ids << e.id;
        store->markSeriesUnwatched(u8("series:") + QString::number(series.seriesId), ids);
    } else
        co_return;
    tvSnackFor(page->view, QString(), 0);
    // The wording follows the end of the id: "seasonOn" reports watched, "allOff" unwatched. A new
    // id has to keep that ending.
    tvSnackFor(page->view,
               id.endsWith(u8("On")) ? tr2(u8("Marked as watched"), u8("İzlendi olarak işaretlendi"))
                                     : tr2(u8("Marked as unwatched"), u8("İzlenmedi olarak işaretlendi")),
               2000);
}

QCoro::Task<> tvSeriesDownloadPick(TvSeriesPage *page_, QString id, std::optional<Episode> episode,
                                   std::optional<int> season) {
    QPointer<TvSeriesPage> page(page_);
    if (!page)
        co_return;
    const TvSeriesDownloads downloads = TvSeriesDownloads::of(*page);
    if (!downloads.usable())
        co_return;
    QPointer<TvDownloadsAdapter> adapter = downloads.adapter;
    // Read again after the menu has closed. If the download has gone in the meantime, the branches
    // that need a row do nothing.
    const std::optional<TvDownload> row = rowOf(downloads, episode);
    if (id == u8("dl") && episode) {
        // The gated argument is left at false here and for the season, as no pre-check has run on
        // this path.
        co_await tvStartDownloads(page->view, {tvSeriesDownloadRequest(*page, *episode)});
    } else if (id == u8("dlPause") && row) {
        co_await adapter->pause(row->id);
    } else if (id == u8("dlResume") && row) {
        co_await adapter->resume(row->id);
    } else if (id == u8("dlCancel") && row) {
        co_await adapter->remove(row->id);
    } else if (id == u8("dlDelete") && row) {
        // The adapter may go away while the question is open, so it is tested again. The row is a
        // copy held in this frame, so its id is still valid. Cancelling a download also calls
        // remove(), but without asking.
        if (co_await tvConfirmDownloadDelete(page->view) && adapter)
            co_await adapter->remove(row->id);
    } else if (id == u8("dlSeason") && season) {
        QList<TvDownloadRequest> requests;
        // The missing episodes are worked out anew, so one that was queued while the menu was open
        // is not requested twice. If none is left, nothing is started.
        for (const Episode &e : tvSeriesNotDownloaded(*page, downloads, *season))
            requests << tvSeriesDownloadRequest(*page, e);
        if (!requests.isEmpty())
            co_await tvStartDownloads(page->view, std::move(requests));
    } else if (id == u8("dlList")) {
        co_await tvOpenDownloadsScreen(page->view);
    }
}

}  // namespace vexo
