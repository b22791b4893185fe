// A catalog of a few thousand movies and some channels shaped like a provider's (shared name
// prefixes, years, several categories, one adult category), with its sort orders, for the
// browser tests.
#pragma once

#include "core/text_helpers.h"
#include "data/catalog/catalog.h"

#include <algorithm>

namespace vexo::test {

// Builds a repeatable catalog in its constructor from index arithmetic alone, so the same
// movieCount gives the same names, categories, dates and ratings on each run. The items are made
// first, then grouped by key and by category, then the category counts are read off those groups,
// and last the sort orders are built and the parts are moved into an immutable Catalog. The public
// vectors share their items with that catalog. With 5000 movies, each of the five main categories
// gets 1000.
struct BrowseCatalog {
    CatalogPtr catalog;
    std::vector<MoviePtr> movies;
    std::vector<ChannelPtr> channels;

    static inline const QStringList kWords = {"Alien", "Heat", "Night", "Storm", "River", "Falcon", "Garden",
                                              "Echo", "Summit", "Harbor", "Mirror", "Lantern", "Orbit"};
    static inline const QStringList kPrefixes = {"TR: ", "|EN| ", "4K-NF - ", ""};

    explicit BrowseCatalog(int movieCount = 5000) {
        Catalog::Parts p;
        p.movieCategories = {cat("10", "Action"), cat("11", "Drama"), cat("12", "Kids"), cat("13", "Comedy"),
                             cat("19", "XXX Adult"), cat("14", "Empty Shelf")};
        p.liveCategories = {cat("1", "News"), cat("2", "Sports")};
        const QStringList movieCats = {"10", "11", "12", "13", "19"};
        for (int i = 0; i < movieCount; ++i) {
            auto m = std::make_shared<Movie>();
            m->streamId = i + 1;
            m->key = "movie:" + QString::number(m->streamId);
            const QString word = kWords[i % kWords.size()];
            // The word, prefix and year cycles differ in length, so names vary: i = 0 gives "TR:
            // Alien 0 (1980)" and i = 1 gives "|EN| Heat 1", whose key is movie:2 because stream
            // ids start at 1.
            m->name = kPrefixes[i % kPrefixes.size()] + word + " " + QString::number(i) +
                      (i % 3 == 0 ? QString(" (%1)").arg(1980 + i % 40) : QString());
            m->title = m->name;
            m->searchName = normalizeForSearch(m->name);
            m->catIds = {movieCats[i % movieCats.size()]};
            if (i % 7 == 0)
                m->catIds.append("13");
            // For the default 5000 movies the multiplier shares no factor with the count, so no
            // two movies get the same value and newest-first has no ties; i = 1 gives 1000 + 2919
            // = 3919.
            m->added = 1000 + (i * 7919) % movieCount;
            m->rating = (i % 11);
            movies.push_back(m);
        }
        for (int i = 0; i < 30; ++i) {
            auto c = std::make_shared<Channel>();
            c->name = (i % 2 ? "Sport " : "News ") + QString::number(i);
            c->searchName = normalizeForSearch(c->name);
            c->groupKey = c->searchName;
            c->key = "live:" + c->groupKey;
            c->catIds = {i % 2 ? "2" : "1"};
            c->variants.push_back(LiveVariant{});
            channels.push_back(c);
        }
        for (const auto &m : movies) {
            p.byKey.insert(m->key, m);
            for (const QString &id : m->catIds)
                p.moviesByCategory[id].push_back(m);
        }
        for (const auto &c : channels) {
            p.byKey.insert(c->key, c);
            p.liveByCategory[c->catIds.first()].push_back(c);
        }
        // The counts have to follow the grouping. "14" has no group, so value() yields an empty
        // list and its count is 0.
        for (Category &c : p.movieCategories)
            c.count = int(p.moviesByCategory.value(c.id).size());
        for (Category &c : p.liveCategories)
            c.count = int(p.liveByCategory.value(c.id).size());
        p.movies = movies;
        p.channels = channels;
        ItemList base(movies.begin(), movies.end());
        auto order = [&](auto less) {
            // Each order sorts its own copy of the provider order, and the stable sort leaves
            // ties, such as equal ratings, in that order.
            ItemList l = base;
            std::stable_sort(l.begin(), l.end(), less);
            return l;
        };
        auto &mo = p.orders[int(Section::movies)];
        mo[int(SortMode::provider)] = base;
        mo[int(SortMode::az)] = order([](const ItemPtr &a, const ItemPtr &b) { return compareByName(*a, *b); });
        mo[int(SortMode::za)] = order([](const ItemPtr &a, const ItemPtr &b) { return compareByName(*b, *a); });
        mo[int(SortMode::recent)] = order([](const ItemPtr &a, const ItemPtr &b) { return a->added > b->added; });
        mo[int(SortMode::rating)] = order([](const ItemPtr &a, const ItemPtr &b) { return a->rating > b->rating; });
        catalog = std::make_shared<const Catalog>(std::move(p));
    }

    static Category cat(const QString &id, const QString &name) { return Category{id, name, normalizeForSearch(name), 0}; }
};

}  // namespace vexo::test
