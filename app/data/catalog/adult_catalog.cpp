/*
 * Finds adult categories by name and builds catalog views that either move them behind the others
 * or take them out with their items. Both view functions gather the adult ids per section and hand
 * them to one shared routine, which edits its own copy of the catalog parts and wraps the result
 * in a new immutable catalog. Hiding filters the lists, category indexes, sort orders and lookup
 * maps together, so they keep agreeing with one another. A separate function reads the list files
 * in a folder to collect the keys of adult movies and series without building a catalog.
 */
#include "data/catalog/adult_catalog.h"

#include "core/text_helpers.h"
#include "data/catalog/list_cache.h"

#include <QRegularExpression>

namespace vexo {

// Folding lets plain ASCII words match accented names, as with "Yetişkin". The word boundaries
// keep "Essex" out, and the lookahead spares "seksen", the Turkish word for eighty.
bool isAdultCategoryName(const QString &name) {
    // Matched against the folded name, so it is lower case already.
    static const QRegularExpression adult(QStringLiteral(
        "xxx|adult|18\\s*\\+|\\+\\s*18|yetiskin|erotik|erotic|porn|\\bsex|\\bseks(?!en)|hentai|playboy"));
    return adult.match(normalizeForSearch(name)).hasMatch();
}

}  // namespace vexo

namespace vexo {

namespace {

bool listsAny(const QStringList &catIds, const QSet<QString> &ids) {
    for (const QString &id : catIds) {
        if (ids.contains(id))
            return true;
    }
    return false;
}

// Keeps the given order within both groups, so only the adult categories change place.
QList<Category> adultLast(const QList<Category> &categories, const QSet<QString> &ids) {
    if (ids.isEmpty())
        return categories;
    QList<Category> ordinary, adult;
    for (const Category &c : categories)
        (ids.contains(c.id) ? adult : ordinary).append(c);
    return ordinary + adult;
}

// Hides one section's adult items; returns the removed items.
template <typename T>
std::vector<std::shared_ptr<const T>> hideSection(const QSet<QString> &adultIds,
                                                   std::vector<std::shared_ptr<const T>> &items,
                                                   QList<Category> &categories, CategoryIndex &index,
                                                   std::array<std::optional<ItemList>, kSortModeCount> &orders) {
    // These shared pointers also keep the removed items alive while the raw addresses taken from
    // them are compared.
    std::vector<std::shared_ptr<const T>> removed;
    if (adultIds.isEmpty())
        return removed;
    std::vector<std::shared_ptr<const T>> kept;
    kept.reserve(items.size());
    // One adult category is enough to remove an item, even if it is listed in ordinary ones too.
    for (const auto &item : items)
        (listsAny(item->catIds, adultIds) ? removed : kept).push_back(item);
    if (!removed.empty())
        items = std::move(kept);

    // Rebuilt from the kept items, because the old lists still hold the removed ones. The category
    // counts below are read from it, so this has to come first: a category of 10 items, 2 of them
    // also adult, now shows 8.
    index.clear();
    for (const auto &item : items) {
        for (const QString &id : item->catIds)
            index[id].push_back(item);
    }
    QList<Category> ordinary;
    for (const Category &c : categories) {
        if (adultIds.contains(c.id))
            continue;
        Category copy = c;
        const auto it = index.constFind(c.id);
        copy.count = it == index.constEnd() ? 0 : int(it->size());
        ordinary.append(std::move(copy));
    }
    categories = std::move(ordinary);

    // The provider order is simply the item list itself. Other orders are filtered only if they
    // were already built, which preserves their sorting without a new sort; the rest stay unset.
    orders[size_t(SortMode::provider)] = ItemList(items.begin(), items.end());
    if (!removed.empty()) {
        QSet<const CatalogItem *> gone;
        gone.reserve(qsizetype(removed.size()));
        for (const auto &r : removed)
            gone.insert(r.get());
        for (int mode = 0; mode < kSortModeCount; ++mode) {
            if (mode == int(SortMode::provider) || !orders[size_t(mode)])
                continue;
            ItemList filtered;
            filtered.reserve(items.size());
            for (const ItemPtr &it : *orders[size_t(mode)]) {
                if (!gone.contains(it.get()))
                    filtered.push_back(it);
            }
            orders[size_t(mode)] = std::move(filtered);
        }
    }
    return removed;
}

}  // namespace

QSet<QString> adultCategoryIdsOf(const QList<Category> &categories) {
    QSet<QString> ids;
    for (const Category &c : categories) {
        if (isAdultCategoryName(c.name))
            ids.insert(c.id);
    }
    return ids;
}

namespace {

QSet<QString> adultIdsOf(const QList<Category> &categories) { return adultCategoryIdsOf(categories); }

// Expects the ids in the order live, movies, series, and parts that still hold the complete lists:
// the hidden keys and names are cleared and then filled only with what this call removes.
CatalogPtr applyAdultView(Catalog::Parts p, const std::array<QSet<QString>, kSectionCount> &ids, bool showAdult) {
    p.adultIds = ids;
    p.hiddenKeys.clear();
    p.hiddenChannelNames.clear();
    // Showing adult content leaves the items and lookup maps untouched; only the category order
    // changes.
    if (showAdult) {
        p.liveCategories = adultLast(p.liveCategories, ids[0]);
        p.movieCategories = adultLast(p.movieCategories, ids[1]);
        p.seriesCategories = adultLast(p.seriesCategories, ids[2]);
        return std::make_shared<const Catalog>(std::move(p));
    }

    const auto removedChannels = hideSection(ids[0], p.channels, p.liveCategories, p.liveByCategory,
                                             p.orders[size_t(Section::live)]);
    const auto removedMovies = hideSection(ids[1], p.movies, p.movieCategories, p.moviesByCategory,
                                           p.orders[size_t(Section::movies)]);
    const auto removedSeries = hideSection(ids[2], p.series, p.seriesCategories, p.seriesByCategory,
                                           p.orders[size_t(Section::series)]);
    // Channels are remembered by folded name as well as by key; movies and series by key only.
    for (const auto &c : removedChannels) {
        p.hiddenKeys.insert(c->key);
        p.hiddenChannelNames.insert(c->searchName);
    }
    for (const auto &m : removedMovies)
        p.hiddenKeys.insert(m->key);
    for (const auto &s : removedSeries)
        p.hiddenKeys.insert(s->key);

    // The lookup maps must lose the hidden items too, or a key or stream id would still lead to
    // them. Entries are matched by object rather than by key, so one that points to a kept item
    // stays.
    if (!removedChannels.empty() || !removedMovies.empty() || !removedSeries.empty()) {
        QSet<const CatalogItem *> gone;
        for (const auto &c : removedChannels)
            gone.insert(c.get());
        for (const auto &m : removedMovies)
            gone.insert(m.get());
        for (const auto &s : removedSeries)
            gone.insert(s.get());
        for (auto it = p.byKey.begin(); it != p.byKey.end();) {
            // Erasing invalidates the current iterator, so the walk goes on from the one that
            // erase returns.
            if (gone.contains(it->get()))
                it = p.byKey.erase(it);
            else
                ++it;
        }
        for (auto it = p.channelByStreamId.begin(); it != p.channelByStreamId.end();) {
            if (gone.contains(it->get()))
                it = p.channelByStreamId.erase(it);
            else
                ++it;
        }
    }
    return std::make_shared<const Catalog>(std::move(p));
}

}  // namespace

// The catalog must not be null. The ids come from the catalog and not from category names, since a
// view with hidden categories no longer lists them. Without adult categories the same catalog is
// returned, not a copy.
CatalogPtr adultView(const CatalogPtr &catalog, bool showAdult) {
    const std::array<QSet<QString>, kSectionCount> ids = {catalog->adultCategoryIds(Section::live),
                                                           catalog->adultCategoryIds(Section::movies),
                                                           catalog->adultCategoryIds(Section::series)};
    if (ids[0].isEmpty() && ids[1].isEmpty() && ids[2].isEmpty())
        return catalog;
    return applyAdultView(catalog->parts(), ids, showAdult);  // shares the items
}

// For parts not yet made into a catalog: the ids are worked out from the category names here,
// before the parts are moved on.
CatalogPtr adultViewOf(Catalog::Parts parts, bool showAdult) {
    const std::array<QSet<QString>, kSectionCount> ids = {adultIdsOf(parts.liveCategories),
                                                           adultIdsOf(parts.movieCategories),
                                                           adultIdsOf(parts.seriesCategories)};
    if (ids[0].isEmpty() && ids[1].isEmpty() && ids[2].isEmpty())
        return std::make_shared<const Catalog>(std::move(parts));
    return applyAdultView(std::move(parts), ids, showAdult);
}

// Covers movies and series but not live channels. The prefix keeps equal numbers apart: movie 12
// gives "movie:12" and series 12 gives "series:12".
QSet<QString> adultTitleKeysInDir(const QString &catalogDir) {
    QSet<QString> keys;
    auto adultIdsIn = [](const std::vector<Category> &categories) {
        return adultIdsOf(QList<Category>(categories.begin(), categories.end()));
    };
    const QSet<QString> movieIds =
        adultIdsIn(readCategories(ListText::readFile(listFilePath(catalogDir, ListFile::vodCategories))));
    // The title list is read and parsed only when there is an adult category to look for.
    if (!movieIds.isEmpty()) {
        for (const MovieEntry &m : readMovies(ListText::readFile(listFilePath(catalogDir, ListFile::vodStreams)))) {
            // Entries with id 0 are skipped, as they would all share one key.
            if (m.streamId != 0 && listsAny(m.catIds, movieIds))
                keys.insert(QStringLiteral("movie:") + QString::number(m.streamId));
        }
    }
    const QSet<QString> seriesIds =
        adultIdsIn(readCategories(ListText::readFile(listFilePath(catalogDir, ListFile::seriesCategories))));
    if (!seriesIds.isEmpty()) {
        for (const SeriesEntry &s : readSeries(ListText::readFile(listFilePath(catalogDir, ListFile::series)))) {
            if (s.seriesId != 0 && listsAny(s.catIds, seriesIds))
                keys.insert(QStringLiteral("series:") + QString::number(s.seriesId));
        }
    }
    return keys;
}

}  // namespace vexo
