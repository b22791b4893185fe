/*
 * Computes what the side list shows from the catalog, the user store and the lock, afresh on each
 * call and without keeping state. sideCategories() gives the entries, sideDefaultCategory() picks
 * the id to start on, and sideItems() narrows the section's ordered list to a search or to one
 * category. A null store means no favourites, and a null lock hides nothing.
 */
#include "player/side_list.h"

#include "core/text_helpers.h"
#include "data/stores/user_store.h"
#include "data/catalog/content_guard.h"

#include <algorithm>

namespace vexo {

QString sidePrefix(Section section) {
    switch (section) {
    case Section::live: return QStringLiteral("live:");
    case Section::movies: return QStringLiteral("movie:");
    case Section::series: return QStringLiteral("series:");
    }
    return {};
}

QSet<QString> sideFavKeys(Section section, const UserStore *store) {
    QSet<QString> out;
    if (!store)
        return out;
    const QString prefix = sidePrefix(section);
    for (const QString &key : store->favorites())
        if (key.startsWith(prefix))
            out.insert(key);
    return out;
}

std::vector<SideCategory> sideCategories(const Catalog &catalog, Section section, const UserStore *store,
                                         const ContentGuard *lock) {
    std::vector<SideCategory> out;
    out.push_back({QString::fromUtf16(kSideAll), QStringLiteral("All"), QStringLiteral("Tümü")});
    const QSet<QString> favs = sideFavKeys(section, store);
    // Favourites are offered only if at least one key still resolves to an item in the catalog
    // that the lock shows. Keys left over from titles no longer there don't bring up an empty
    // entry.
    const bool anyFav = std::any_of(favs.begin(), favs.end(), [&](const QString &key) {
        const ItemPtr item = catalog.item(key);
        return item && (!lock || lock->shows(*item));
    });
    if (anyFav)
        out.push_back({QString::fromUtf16(kSideFavorites), QStringLiteral("Favorites"), QStringLiteral("Favoriler")});
    for (const Category &c : catalog.categories(section))
        out.push_back({c.id, c.name, c.name});
    return out;
}

QString sideDefaultCategory(const Catalog &catalog, Section section, const CatalogItem *current,
                            const UserStore *store, const ContentGuard *lock) {
    const QString all = QString::fromUtf16(kSideAll);
    QSet<QString> ids;
    for (const Category &c : catalog.categories(section))
        ids.insert(c.id);
    // The current item decides first: its first category that exists in this section wins, and All
    // stands in when none does. The remembered category below is not looked at in that case.
    if (current && current->section == section) {
        for (const QString &id : current->catIds)
            if (ids.contains(id))
                return id;
        return all;
    }
    if (section != Section::live)
        return all;
    const std::optional<QString> last = store ? store->lastCategory(QStringLiteral("live")) : std::nullopt;
    // The remembered live category counts only while it still exists and the lock doesn't guard
    // it.
    if (!last || !ids.contains(*last) || (lock && lock->guardsCategory(section, *last)))
        return all;
    return *last;
}

// The three known types carry a ready search name; for anything else it is worked out from the
// name on each call.
QString sideSearchName(const CatalogItem &item) {
    if (auto c = dynamic_cast<const Channel *>(&item))
        return c->searchName;
    if (auto m = dynamic_cast<const Movie *>(&item))
        return m->searchName;
    if (auto s = dynamic_cast<const Series *>(&item))
        return s->searchName;
    return normalizeForSearch(item.name);
}

ItemList sideItems(const Catalog &catalog, Section section, const QString &categoryId, const UserStore *store,
                   const ContentGuard *lock, const QString &query, SortMode sort) {
    const ItemList &base = catalog.orderedItems(section, sort);
    // A query that is empty after trimming and normalising counts as no search. It is normalised
    // like the names, so that the two can be compared.
    const QString q = normalizeForSearch(query.trimmed());
    // Inside an adult category (without a search) its items show even while the lock guards.
    const bool keepAdult = q.isEmpty() && catalog.adultCategoryIds(section).contains(categoryId);
    ItemList list = (lock && !keepAdult) ? lock->visibleItems(base) : base;
    ItemList out;
    // A search covers the whole section and ignores categoryId; matches may sit anywhere in the
    // name and keep the catalog's order.
    if (!q.isEmpty()) {
        for (const ItemPtr &item : list)
            if (sideSearchName(*item).contains(q))
                out.push_back(item);
        return out;
    }
    if (categoryId == QString::fromUtf16(kSideAll))
        return list;
    // The items come in the order of the sorted catalog, not in the order they were marked, since
    // the keys are an unordered set.
    if (categoryId == QString::fromUtf16(kSideFavorites)) {
        const QSet<QString> favs = sideFavKeys(section, store);
        for (const ItemPtr &item : list)
            if (favs.contains(item->key))
                out.push_back(item);
        return out;
    }
    for (const ItemPtr &item : list)
        if (item->catIds.contains(categoryId))
            out.push_back(item);
    return out;
}

}  // namespace vexo
