// The recompute of a catalogue browser as a plain function of copied inputs, so that it can run
// on a worker thread: the section's items in sort order less the guarded ones, the special
// categories, the search, language and watched filters, the grid's items and the sidebar's rows.
#pragma once

#include "data/catalog/catalog.h"
#include "data/catalog/lang_hints.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace vexo {

namespace browsecat {
inline constexpr const char *all = "__all";
inline constexpr const char *fav = "__fav";
inline constexpr const char *top = "__top";
inline constexpr const char *recent = "__new";
inline constexpr const char *cont = "__cont";
}  // namespace browsecat

using SharedItems = std::shared_ptr<const ItemList>;

// One sidebar row: a catalog category (with its name) or a special id (name empty).
struct BrowseRow {
    QString id;
    QString name;
    int count = 0;
    bool special() const { return id.startsWith(QLatin1String("__")); }
    bool operator==(const BrowseRow &) const = default;
};

// What a filtered result was made under; a new query narrows the old result only under an equal key.
struct BrowseFilterKey {
    const Catalog *catalog = nullptr;
    SortMode sort = SortMode::provider;
    bool guarding = false;
    int matchMode = 0;
    LangPrefs prefs;
    std::optional<int> langRevision;
    WatchFilter watch = WatchFilter::all;
    std::optional<int> historyRevision;
    bool operator==(const BrowseFilterKey &o) const {
        return catalog == o.catalog && sort == o.sort && guarding == o.guarding && matchMode == o.matchMode &&
               prefs == o.prefs && langRevision == o.langRevision && watch == o.watch &&
               historyRevision == o.historyRevision;
    }
};

// The lists one recompute may reuse from the one before.
struct BrowseCaches {
    SharedItems ordered;
    const Catalog *orderedCatalog = nullptr;
    SortMode orderedSort = SortMode::provider;
    bool orderedGuarding = false;

    SharedItems topItems, newItems;
    const Catalog *listsCatalog = nullptr;
    bool listsGuarding = false;

    SharedItems filtered;
    QString filteredQuery;
    std::optional<BrowseFilterKey> filteredKey;
};

struct BrowseInputs {
    int generation = 0;
    CatalogPtr catalog;
    Section section = Section::movies;
    SortMode sort = SortMode::provider;
    bool guarding = false;
    QString cat;
    QString query;             // normalised
    int matchMode = 0;         // effective: 0 for live and without language preferences
    WatchFilter watch;         // effective: all for live and without a user store
    LangPrefs prefs;
    std::shared_ptr<const QHash<QString, LangInfo>> learnt;  // languages the user store learnt
    std::shared_ptr<const QSet<QString>> watched;            // keys that count as watched
    QSet<QString> favs;        // favourite keys of this section
    ItemList continueItems;    // made on the UI thread from the history
    BrowseFilterKey key;
    BrowseCaches caches;
};

struct BrowseResult {
    int generation = 0;
    QString cat;  // the category after the fallback to "__all"
    SharedItems grid;
    QList<BrowseRow> rows;
    bool filtering = false;
    // Items the filter walked: the section, or the previous result when the query narrowed it.
    qsizetype scanned = 0;
    BrowseCaches caches;
};

BrowseResult computeBrowse(const BrowseInputs &in);

}  // namespace vexo
