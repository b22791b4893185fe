// The one walk every catalog search makes: the matching items of each section in the section's
// own order, the first few kept and all of them counted.
#pragma once

#include "data/catalog/catalog.h"

#include <QString>

#include <vector>

namespace vexo {

struct SectionMatches {
    Section section = Section::live;
    int total = 0;   // every match, not capped
    ItemList items;  // the first `cap` matches in the section's order
};

// `query` is already folded (normalizeForSearch). Sections in the order live, movies, series:
// live in provider order, movies and series in rating order (the plain list when the catalog
// made none). An item matches when its search name contains the query; with `guarding` the
// catalog's adult items are neither kept nor counted. Sections without a match are left out, and
// an empty query matches nothing. A plain function of its inputs, so it runs on any thread.
std::vector<SectionMatches> searchCatalogSections(const Catalog &catalog, const QString &query, bool guarding, int cap);

}  // namespace vexo
