/*
 * Computes an item's watched mark from the profile's user store, once it is clear that the item
 * may show one. WatchMarkEnv collects the catalogue, the adult lock and the setting; WatchMark::of
 * passes it to hiddenFromWatched first, then counts episodes for a series and looks up other items
 * by their key. The mark's label is worked out only when asked for.
 */
#include "state/watch_mark.h"

#include "data/stores/progress.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"

namespace vexo {

const WatchMark WatchMark::none{};

WatchMarkEnv WatchMarkEnv::of(const AppState &app, const AdultLock &lock) {
    WatchMarkEnv env;
    env.catalog = app.catalog();
    env.lock = &lock;
    env.settingsLoaded = app.hasSettings();
    // Before the settings are loaded the field keeps its default of true, but hiddenFromWatched
    // reads it only together with settingsLoaded.
    if (env.settingsLoaded)
        env.hideAdultWatched = app.settings().hideAdultWatched();
    return env;
}

WatchMarkEnv WatchMarkEnv::current() { return of(*AppState::instance(), *AdultLock::instance()); }

bool hiddenFromWatched(const CatalogItem &item, const WatchMarkEnv &env) {
    if (!env.catalog || !env.catalog->isAdult(item))
        return false;
    // A guarded item stays hidden even with the setting off.
    if (env.lock && env.lock->guards(item))
        return true;
    return env.settingsLoaded && env.hideAdultWatched;
}

WatchMark WatchMark::of(const UserStore *store, const CatalogItem &item, const WatchMarkEnv &env) {
    if (!store || dynamic_cast<const Channel *>(&item) || hiddenFromWatched(item, env))
        return none;
    if (const auto *series = dynamic_cast<const Series *>(&item)) {
        const auto count = store->seriesWatchCount(QStringLiteral("series:") + QString::number(series->seriesId));
        // The zero test comes first, so 0 of 0 gives none instead of complete. 3 of 10 gives a
        // count with watched false; 10 of 10 gives watched and complete without a count.
        if (!count || count->watched == 0)
            return none;
        if (count->watched == count->total)
            return WatchMark{true, std::nullopt, true};
        return WatchMark{false, std::pair{count->watched, count->total}, false};
    }
    if (!store->isWatched(item.key))
        return none;
    const auto progress = store->progress(item.key);
    // Watched alone is not complete: that also takes a finished progress record.
    return WatchMark{true, std::nullopt, progress && progress->finished()};
}

WatchMark WatchMark::of(const UserStore *store, const CatalogItem &item) {
    return of(store, item, WatchMarkEnv::current());
}

std::optional<QString> WatchMark::label(const AppLocalizations &texts) const {
    if (watched)
        return tr2(texts, QStringLiteral("Watched"), QString::fromUtf8("İzlendi"));
    if (count)
        return QStringLiteral("%1/%2").arg(count->first).arg(count->second) +
               tr2(texts, QStringLiteral(" watched"), QStringLiteral(" izlendi"));
    return std::nullopt;
}

QString WatchMark::labelText() const { return label(UiLanguage::instance()->l10n()).value_or(QString()); }

}  // namespace vexo
