/*
 * Turns one snapshot of a browser's state into the lists that the grid and the sidebar show.
 * `computeBrowse` first gets the section's list in sort order and the two short special lists,
 * then settles the category, and from there either hands out ready lists or walks the items
 * through one filter. The caches travel with the data: they come in with the inputs, are brought
 * up to date on a copy and leave in the result, so a caller gains from them only by passing them
 * into the next run.
 */
#include "ui/browse/browse_pipeline.h"

namespace vexo {

namespace {

using namespace browsecat;

SharedItems share(ItemList list) { return std::make_shared<const ItemList>(std::move(list)); }

// AdultLock::visible for the worker: the same test on the catalog the lock reads.
SharedItems orderedOf(const BrowseInputs &in, BrowseCaches &caches) {
    if (caches.ordered && caches.orderedCatalog == in.catalog.get() && caches.orderedSort == in.sort &&
        caches.orderedGuarding == in.guarding)
        return caches.ordered;
    const ItemList &all = in.catalog->orderedItems(in.section, in.sort);
    SharedItems base;
    // The unguarded handle shares ownership of the whole catalog while pointing at its list, so
    // the list stays alive for as long as a cache or result holds it. The guarded list has to be a
    // new one, as items are left out.
    if (!in.guarding) {
        // The catalog's own list, shared without a copy.
        base = SharedItems(in.catalog, &all);
    } else {
        ItemList kept;
        kept.reserve(all.size());
        for (const ItemPtr &item : all)
            if (!in.catalog->isAdult(*item))
                kept.push_back(item);
        base = share(std::move(kept));
    }
    caches.ordered = base;
    caches.orderedCatalog = in.catalog.get();
    caches.orderedSort = in.sort;
    caches.orderedGuarding = in.guarding;
    return base;
}

// Takes the first `limit` items in the order of `mode`, whatever sort the user chose. Skipped
// items use up no places, so the walk goes on past unrated or guarded ones until the list is full
// or the section ends.
ItemList firstShown(const BrowseInputs &in, SortMode mode, size_t limit, bool rated) {
    ItemList out;
    for (const ItemPtr &item : in.catalog->orderedItems(in.section, mode)) {
        if (out.size() >= limit)
            break;
        if (rated && !(item->rating > 0))
            continue;
        if (in.guarding && in.catalog->isAdult(*item))
            continue;
        out.push_back(item);
    }
    return out;
}

// Keeps the order of the source, so a list picked from a sorted one needs no sorting of its own.
template <typename Pred>
SharedItems pick(const ItemList &source, Pred keep) {
    ItemList out;
    for (const ItemPtr &item : source)
        if (keep(*item))
            out.push_back(item);
    return share(std::move(out));
}

}  // namespace

BrowseResult computeBrowse(const BrowseInputs &in) {
    BrowseResult r;
    r.generation = in.generation;
    r.caches = in.caches;
    r.cat = in.cat;
    // An empty list rather than a null pointer, so the early return without a catalog still gives
    // a grid that can be read.
    r.grid = share({});
    if (!in.catalog)
        return r;
    const Catalog &catalog = *in.catalog;
    const bool vod = in.section != Section::live;
    const SharedItems base = orderedOf(in, r.caches);

    BrowseCaches &c = r.caches;
    // The short lists do not depend on the chosen sort, so a new sort order leaves them in place.
    // A changed catalog or guard rebuilds them and drops the filtered list, which came from the
    // old items.
    if (c.listsCatalog != in.catalog.get() || c.listsGuarding != in.guarding || !c.topItems || !c.newItems) {
        c.listsCatalog = in.catalog.get();
        c.listsGuarding = in.guarding;
        c.topItems = share(firstShown(in, SortMode::rating, 20, true));
        c.newItems = share(firstShown(in, SortMode::recent, 100, false));
        c.filtered.reset();
        c.filteredKey.reset();
    }

    const bool filtering = !in.query.isEmpty() || in.matchMode != 0 || in.watch != WatchFilter::all;
    r.filtering = filtering;
    const QList<Category> &cats = catalog.categories(in.section);

    // Special ids are not looked up, and an empty catalog leaves the category as it is. Otherwise
    // an id that the section lacks, or an adult one under guard, falls back to "__all".
    if (!r.cat.startsWith(QLatin1String("__")) && !catalog.isEmpty()) {
        bool found = false;
        for (const Category &cat : cats)
            if (cat.id == r.cat) {
                found = true;
                break;
            }
        if (!found || (in.guarding && catalog.adultCategoryIds(in.section).contains(r.cat)))
            r.cat = QString::fromLatin1(all);
    }
    const QString &cat = r.cat;
    // Holds a reference to `r.cat`, so the category must be settled before this point.
    auto inCat = [&cat](const CatalogItem &item) { return item.catIds.contains(cat); };
    auto isFav = [&in](const CatalogItem &item) { return in.favs.contains(item.key); };

    if (!filtering) {
        c.filtered.reset();
        c.filteredKey.reset();
        if (cat == QLatin1String(all))
            r.grid = base;
        else if (cat == QLatin1String(fav))
            r.grid = pick(*base, isFav);
        else if (cat == QLatin1String(top))
            r.grid = c.topItems;
        else if (cat == QLatin1String(recent))
            r.grid = c.newItems;
        else if (cat == QLatin1String(cont))
            r.grid = share(in.continueItems);
        else
            r.grid = pick(*base, inCat);

        // Counted through the catalog, as a favourite key may have no item there; such keys and
        // guarded items are left out of the number.
        int favCount = 0;
        for (const QString &key : in.favs) {
            const ItemPtr item = catalog.item(key);
            if (item && !(in.guarding && catalog.isAdult(*item)))
                ++favCount;
        }
        r.rows.append({QString::fromLatin1(all), {}, int(base->size())});
        r.rows.append({QString::fromLatin1(fav), {}, favCount});
        if (vod) {
            r.rows.append({QString::fromLatin1(top), {}, int(c.topItems->size())});
            r.rows.append({QString::fromLatin1(recent), {}, int(c.newItems->size())});
        }
        r.rows.append({QString::fromLatin1(cont), {}, int(in.continueItems.size())});
        for (const Category &category : cats)
            r.rows.append({category.id, category.name, category.count});
        return r;
    }

    const QString &q = in.query;
    const LangPrefs &prefs = in.prefs;
    auto keep = [&](const CatalogItem &item) {
        if (!q.isEmpty() && !itemSearchName(item).contains(q))
            return false;
        if (in.matchMode != 0) {
            // A learnt language takes the place of the catalog's own hint for the same key.
            std::optional<LangInfo> info = item.langInfo;
            if (in.learnt) {
                const auto it = in.learnt->constFind(item.key);
                if (it != in.learnt->cend())
                    info = *it;
            }
            const LangMatch m = evaluateLang(info, prefs);
            // Mode 1 keeps sure matches only; other non-zero modes drop only sure mismatches, so
            // items of unknown language stay.
            if (in.matchMode == 1 ? m != LangMatch::match : m == LangMatch::mismatch)
                return false;
        }
        if (in.watch != WatchFilter::all) {
            // Without a set of watched keys nothing counts as watched: the unwatched filter then
            // keeps every item and the watched filter none.
            const bool watched = in.watched && in.watched->contains(item.key);
            if (in.watch == WatchFilter::unwatched ? watched : !watched)
                return false;
        }
        return true;
    };

    SharedItems source = base;
    // A name that contains "batm" also contains "bat", so going from "bat" to "batm" needs to walk
    // only the old result. A shortened or otherwise changed query may bring items back and starts
    // from the full list again, as does any change in the key.
    if (c.filtered && c.filteredKey && *c.filteredKey == in.key && q.startsWith(c.filteredQuery))
        source = c.filtered;
    r.scanned = qsizetype(source->size());
    ItemList result;
    QHash<QString, int> counts;
    int favCount = 0;
    for (const ItemPtr &item : *source) {
        if (!keep(*item))
            continue;
        result.push_back(item);
        // An item counts once under each of its category ids, so the category counts can add up to
        // more than the filtered total.
        for (const QString &id : item->catIds)
            ++counts[id];
        if (isFav(*item))
            ++favCount;
    }
    const SharedItems filtered = share(std::move(result));
    c.filtered = filtered;
    c.filteredQuery = q;
    c.filteredKey = in.key;

    // The short lists are filtered themselves, not made anew from the filtered items: a search in
    // "__top" looks through the same 20 titles at most and does not fill up with lower rated ones.
    if (cat == QLatin1String(all))
        r.grid = filtered;
    else if (cat == QLatin1String(fav))
        r.grid = pick(*filtered, isFav);
    else if (cat == QLatin1String(top))
        r.grid = pick(*c.topItems, keep);
    else if (cat == QLatin1String(recent))
        r.grid = pick(*c.newItems, keep);
    else if (cat == QLatin1String(cont))
        r.grid = pick(in.continueItems, keep);
    else
        r.grid = pick(*filtered, inCat);

    r.rows.append({QString::fromLatin1(all), {}, int(filtered->size())});
    if (favCount > 0)
        r.rows.append({QString::fromLatin1(fav), {}, favCount});
    if (vod) {
        int topCount = 0, newCount = 0;
        for (const ItemPtr &item : *c.topItems)
            topCount += keep(*item) ? 1 : 0;
        for (const ItemPtr &item : *c.newItems)
            newCount += keep(*item) ? 1 : 0;
        r.rows.append({QString::fromLatin1(top), {}, topCount});
        r.rows.append({QString::fromLatin1(recent), {}, newCount});
    }
    for (const Category &category : cats) {
        // A category whose name holds the query stays even when none of its items passed, and then
        // shows its full catalog count: no hits among 40 titles gives 40, three hits give 3.
        const int count = counts.value(category.id);
        const bool nameMatch = !q.isEmpty() && category.searchName.contains(q);
        if (count > 0 || nameMatch)
            r.rows.append({category.id, category.name, count > 0 ? count : category.count});
    }
    return r;
}

}  // namespace vexo
