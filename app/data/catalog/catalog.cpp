/*
 * Serves lookups over one finished catalog and supplies the comparisons that order its items and
 * episodes. The constructor takes the parts over and completes the provider orders, and the
 * accessors then return references into them, so a caller must keep the catalog alive while using
 * one. Adult lookups build on each other: category names give category ids, those give channel
 * names, and the names give folder names. Each of these sets is made on first demand under one
 * mutex and then kept.
 */
#include "data/catalog/catalog.h"

#include "core/text_helpers.h"
#include "data/catalog/adult_catalog.h"

namespace vexo {

// Equal names fall back to the key, so two items tie only when their keys match as well. The
// result is cut to -1, 0 or 1.
int compareByNameThreeWay(const CatalogItem &a, const CatalogItem &b) {
    const int c = naturalCompare(a.name, b.name);
    if (c != 0)
        return c;
    const int k = QString::compare(a.key, b.key, Qt::CaseSensitive);
    return k < 0 ? -1 : (k > 0 ? 1 : 0);
}

// The casts rely on `section` matching the object's real type, which the constructors of Channel,
// Movie and Series set.
const QString &itemSearchName(const CatalogItem &item) {
    switch (item.section) {
    case Section::live:
        return static_cast<const Channel &>(item).searchName;
    case Section::movies:
        return static_cast<const Movie &>(item).searchName;
    case Section::series:
        return static_cast<const Series &>(item).searchName;
    }
    return item.name;
}

bool compareByName(const CatalogItem &a, const CatalogItem &b) { return compareByNameThreeWay(a, b) < 0; }

// Season 1 episode 10 comes before season 2 episode 1; titles and ids matter only when both
// numbers are equal.
bool compareEpisodes(const Episode &a, const Episode &b) {
    if (a.season != b.season)
        return a.season < b.season;
    if (a.episodeNum != b.episodeNum)
        return a.episodeNum < b.episodeNum;
    if (const int c = naturalCompare(a.title, b.title); c != 0)
        return c < 0;
    return naturalCompare(a.id, b.id) < 0;
}

Catalog::Catalog(Parts parts) : m(std::move(parts)) {
    // The provider slot must be filled for each section, because sectionItems dereferences it
    // unchecked and orderedItems falls back to it.
    auto &live = m.orders[size_t(Section::live)][size_t(SortMode::provider)];
    if (!live)
        live = ItemList(m.channels.begin(), m.channels.end());
    auto &movies = m.orders[size_t(Section::movies)][size_t(SortMode::provider)];
    if (!movies)
        movies = ItemList(m.movies.begin(), m.movies.end());
    auto &series = m.orders[size_t(Section::series)][size_t(SortMode::provider)];
    if (!series)
        series = ItemList(m.series.begin(), m.series.end());
    // Ids handed in take the place of the lazy lookup: once a view has dropped its adult
    // categories, their names can no longer be found here.
    if (m.adultIds) {
        for (int s = 0; s < kSectionCount; ++s)
            m_adultIds[s] = (*m.adultIds)[s];
    }
}

CatalogPtr Catalog::empty() {
    // One shared instance, built on the first call; its load time is the epoch.
    static const CatalogPtr e = [] {
        Parts p;
        p.loadedAt = QDateTime::fromMSecsSinceEpoch(0);
        return std::make_shared<const Catalog>(std::move(p));
    }();
    return e;
}

const QList<Category> &Catalog::categories(Section section) const {
    switch (section) {
    case Section::live:
        return m.liveCategories;
    case Section::movies:
        return m.movieCategories;
    case Section::series:
        break;
    }
    return m.seriesCategories;
}

const CategoryIndex &Catalog::byCategory(Section section) const {
    switch (section) {
    case Section::live:
        return m.liveByCategory;
    case Section::movies:
        return m.moviesByCategory;
    case Section::series:
        break;
    }
    return m.seriesByCategory;
}

const ItemList &Catalog::sectionItems(Section section) const {
    return *m.orders[size_t(section)][size_t(SortMode::provider)];
}

const ItemList &Catalog::orderedItems(Section section, SortMode mode) const {
    const auto &slot = m.orders[size_t(section)][size_t(mode)];
    return slot ? *slot : sectionItems(section);
}

const ItemList &Catalog::itemsInCategory(Section section, const QString &categoryId) const {
    // Static, so that the reference returned for an unknown id stays valid.
    static const ItemList none;
    const CategoryIndex &index = byCategory(section);
    const auto it = index.constFind(categoryId);
    return it == index.constEnd() ? none : *it;
}

// Returns a copy, so the caller reads it without holding the lock.
QSet<QString> Catalog::adultCategoryIds(Section section) const {
    std::lock_guard lock(m_lazyMutex);
    auto &slot = m_adultIds[size_t(section)];
    if (!slot) {
        QSet<QString> ids;
        for (const Category &c : categories(section)) {
            if (isAdultCategoryName(c.name))
                ids.insert(c.id);
        }
        slot = std::move(ids);
    }
    return *slot;
}

bool Catalog::isAdult(const CatalogItem &item) const {
    if (item.catIds.isEmpty())
        return false;
    // Only the item's own section counts: an id that is adult among movies does not mark a series
    // listing the same id.
    const QSet<QString> ids = adultCategoryIds(item.section);
    if (ids.isEmpty())
        return false;
    for (const QString &id : item.catIds) {
        if (ids.contains(id))
            return true;
    }
    return false;
}

bool Catalog::isAdultKey(const QString &key) const {
    // Hidden items are missing from `byKey`, so their remembered keys are checked first.
    if (m.hiddenKeys.contains(key))
        return true;
    const auto it = m.byKey.constFind(key);
    return it != m.byKey.constEnd() && isAdult(**it);
}

const QSet<QString> &Catalog::adultChannelNames() const {
    // The mutex has to be recursive: adultCategoryIds and isAdult lock it again below.
    std::lock_guard lock(m_lazyMutex);
    if (!m_adultChannelNames) {
        // Starts from the remembered names, since hidden channels are no longer in the channel
        // list.
        QSet<QString> names = m.hiddenChannelNames;
        if (!adultCategoryIds(Section::live).isEmpty()) {
            for (const ChannelPtr &c : m.channels) {
                if (isAdult(*c))
                    names.insert(c->searchName);
            }
        }
        m_adultChannelNames = std::move(names);
    }
    // The reference outlives the lock, which holds because a filled set is never changed or reset.
    return *m_adultChannelNames;
}

const QSet<QString> &Catalog::adultChannelFolders() const {
    std::lock_guard lock(m_lazyMutex);
    if (!m_adultChannelFolders) {
        QSet<QString> folders;
        for (const QString &name : adultChannelNames())
            folders.insert(fileSafeName(name));
        m_adultChannelFolders = std::move(folders);
    }
    return *m_adultChannelFolders;
}

bool Catalog::isAdultChannelName(const QString &name) const {
    // The set holds search names, so the argument is normalized the same way before the lookup.
    return adultChannelNames().contains(normalizeForSearch(name));
}

bool Catalog::isAdultChannelFolder(const QString &folderName) const {
    const QSet<QString> &folders = adultChannelFolders();
    if (folders.isEmpty())
        return false;
    return folders.contains(normalizeForSearch(fileSafeName(folderName)));
}

}  // namespace vexo
