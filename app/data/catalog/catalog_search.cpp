/*
 * Each call scans the sections' ordered lists in full, testing items one by one with a substring
 * match.
 */
#include "data/catalog/catalog_search.h"

namespace vexo {

std::vector<SectionMatches> searchCatalogSections(const Catalog &catalog, const QString &query, bool guarding, int cap) {
    std::vector<SectionMatches> out;
    // Every string contains the empty one, so without this return the whole catalog would match.
    if (query.isEmpty())
        return out;
    const Section sections[] = {Section::live, Section::movies, Section::series};
    for (const Section section : sections) {
        const SortMode mode = section == Section::live ? SortMode::provider : SortMode::rating;
        SectionMatches found;
        found.section = section;
        for (const ItemPtr &item : catalog.orderedItems(section, mode)) {
            if (!itemSearchName(*item).contains(query))
                continue;
            // What AdultLock::guards says of an item of this catalog.
            if (guarding && catalog.isAdult(*item))
                continue;
            // Counted before the cap is checked: five matches with a cap of 2 give total 5 and two
            // items.
            ++found.total;
            if (int(found.items.size()) < cap)
                found.items.push_back(item);
        }
        // Tests the total, not the items, so a cap of 0 still reports sections that match.
        if (found.total > 0)
            out.push_back(std::move(found));
    }
    return out;
}

}  // namespace vexo
