// What the player's side list offers: the categories of a section, the one selected first and the
// items of a category or a search. Plain functions over the catalog, the user store and the
// content guard (the adult lock) they are given. (The episodes of a series answer: parseEpisodes in episode_list.h.)
#pragma once

#include "data/catalog/catalog.h"

#include <QSet>
#include <QString>

#include <vector>

namespace vexo {

class ContentGuard;
class UserStore;

inline constexpr const char16_t *kSideAll = u"__all";
inline constexpr const char16_t *kSideFavorites = u"__fav";

struct SideCategory {
    QString id;
    QString nameEn;  // "All", "Favorites" or the category's own name
    QString nameTr;
    QString label(bool turkish) const { return turkish ? nameTr : nameEn; }
    bool operator==(const SideCategory &) const = default;
};

enum class SideTab { live, movies, series, episodes };

// "live:", "movie:", "series:".
QString sidePrefix(Section section);
// The favourite keys of the section.
QSet<QString> sideFavKeys(Section section, const UserStore *store);
std::vector<SideCategory> sideCategories(const Catalog &catalog, Section section, const UserStore *store,
                                         const ContentGuard *lock);
QString sideDefaultCategory(const Catalog &catalog, Section section, const CatalogItem *current,
                            const UserStore *store, const ContentGuard *lock);
ItemList sideItems(const Catalog &catalog, Section section, const QString &categoryId, const UserStore *store,
                   const ContentGuard *lock, const QString &query = {}, SortMode sort = SortMode::provider);
// The item's name as normalised for search.
QString sideSearchName(const CatalogItem &item);

}  // namespace vexo
