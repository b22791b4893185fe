/*
 * Marks a catalogue item in the user store that is open when the call starts. Live channels are
 * refused, and items other than series are marked by their key. Marking a series watched first
 * loads its episodes from the source, so the coroutine may suspend there and must check its state
 * again before writing.
 */
#include "ui/widgets/watch_marking.h"

#include "core/log.h"
#include "data/iptv_source.h"
#include "data/stores/user_store.h"
#include "state/app_state.h"
#include "player/episode_list.h"

#include <QPointer>

namespace vexo {

namespace {

QString seriesKeyOf(const Series &series) { return QStringLiteral("series:") + QString::number(series.seriesId); }

}  // namespace

QCoro::Task<bool> setItemWatched(AppState *app, ItemPtr item, bool watched) {
    if (!app || !item)
        co_return false;
    QPointer<UserStore> store = app->user();
    if (!store || dynamic_cast<const Channel *>(item.get()))
        co_return false;
    if (const auto series = std::dynamic_pointer_cast<const Series>(item)) {
        if (!watched) {
            // Unmarking needs no episode list, so it works without a source; series 42 goes by the
            // key "series:42".
            store->markSeriesUnwatched(seriesKeyOf(*series), {});
            co_return true;
        }
        const std::shared_ptr<IptvSource> source = app->source();
        if (!source)
            co_return false;
        // The raw app pointer could dangle once the await resumes, so a guarded copy is tested
        // instead.
        QPointer<AppState> guard = app;
        std::vector<Episode> episodes;
        try {
            const Json info = co_await source->seriesInfo(series->seriesId);
            // A reply that is not an object yields end() too, so both cases reach parseEpisodes as
            // a null Json.
            const auto it = info.is_object() ? info.find("episodes") : info.end();
            episodes = parseEpisodes(it == info.end() ? Json() : *it);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("watched"), QStringLiteral("series info failed: ") + QString::fromUtf8(e.what()));
            co_return false;
        } catch (...) {
            co_return false;
        }
        // Another profile was opened meanwhile: these episodes are not its own.
        if (!guard || !store || guard->user() != store.data())
            co_return false;
        QStringList ids;
        ids.reserve(qsizetype(episodes.size()));
        for (const Episode &e : episodes)
            ids.append(e.id);
        // Runs before the empty check, so an empty list is passed to the store as well, although
        // the call then answers false.
        store->rememberSeriesEpisodes(series->seriesId, ids);
        if (episodes.empty())
            co_return false;
        markEpisodesWatched(*store, *series, episodes);
        co_return true;
    }
    if (watched)
        store->markWatched(item->key);
    else
        store->markUnwatched({item->key});
    co_return true;
}

QCoro::Task<bool> setItemWatched(ItemPtr item, bool watched) {
    return setItemWatched(AppState::instance(), std::move(item), watched);
}

}  // namespace vexo
