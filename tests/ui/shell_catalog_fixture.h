// A small catalog with adult categories in every section and an adult lock over it with a PIN
// set, for the tests of the shell's item functions.
#pragma once

#include "core/pbkdf2.h"
#include "core/text_helpers.h"
#include "data/catalog/catalog.h"
#include "features/adult_lock.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"

#include <QtTest>

namespace vexo::test {

// The search name goes through normalizeForSearch() here and in the item helpers below, so
// searches in the tests compare like with like.
inline Category shellCategory(const QString &id, const QString &name) {
    return Category{id, name, normalizeForSearch(name), 0};
}

// A channel has no id here: its key is "live:" plus the normalised name, so two channels whose
// names normalise alike would share one key. It gets a single default variant.
inline std::shared_ptr<Channel> shellChannel(const QString &name, const QString &cat) {
    auto c = std::make_shared<Channel>();
    c->name = name;
    c->searchName = normalizeForSearch(name);
    c->groupKey = c->searchName;
    c->key = "live:" + c->groupKey;
    c->catIds = {cat};
    c->variants.push_back(LiveVariant{});
    return c;
}

// The key comes from the id and not the name: id 1 gives "movie:1". Ids must differ within the
// fixture, as byKey holds one item per key.
inline std::shared_ptr<Movie> shellMovie(qint64 id, const QString &name, const QString &cat) {
    auto m = std::make_shared<Movie>();
    m->streamId = id;
    m->key = "movie:" + QString::number(id);
    m->name = m->title = name;
    m->searchName = normalizeForSearch(name);
    m->catIds = {cat};
    return m;
}

inline std::shared_ptr<Series> shellSeries(qint64 id, const QString &name, const QString &cat) {
    auto s = std::make_shared<Series>();
    s->seriesId = id;
    s->key = "series:" + QString::number(id);
    s->name = s->title = name;
    s->searchName = normalizeForSearch(name);
    s->catIds = {cat};
    return s;
}

// Live: News (1) and XXX Night (2, adult); movies: Action (10) and Erotik (11, adult);
// series: Drama (20) and Yetişkin +18 (21, adult).
struct ShellCatalog {
    // Kept as members so that a test can compare what a shell function returns with the very
    // objects in the catalog.
    ChannelPtr news, news2, hot;
    MoviePtr heat, alien, night, up;
    SeriesPtr lost, late;
    CatalogPtr catalog;

    ShellCatalog() {
        Catalog::Parts p;
        p.liveCategories = {shellCategory("1", "News"), shellCategory("2", "XXX Night")};
        p.movieCategories = {shellCategory("10", "Action"), shellCategory("11", "Erotik")};
        p.seriesCategories = {shellCategory("20", "Drama"), shellCategory("21", "Yetişkin +18")};
        news = shellChannel("News 1", "1");
        news2 = shellChannel("News 2", "1");
        hot = shellChannel("Hot A", "2");
        heat = shellMovie(1, "Heat", "10");
        alien = shellMovie(2, "Alien", "10");
        night = shellMovie(3, "Night", "11");
        up = shellMovie(4, "Up", "10");
        lost = shellSeries(7, "Lost", "20");
        late = shellSeries(8, "Late", "21");
        // The adult channel stands between the two others, and the adult movie below is second of
        // four, so a filter that merely cuts the end of a list would be noticed.
        p.channels = {news, hot, news2};
        p.movies = {heat, night, alien, up};
        p.series = {lost, late};
        // all() reads the members, so the items must be assigned before this loop; an empty
        // pointer would be dereferenced here.
        for (const ItemPtr &i : all())
            p.byKey.insert(i->key, i);
        // Last, because the parts are moved away and the catalog is const from here on.
        catalog = std::make_shared<const Catalog>(std::move(p));
    }
    // The order within each section matches the lists given to the catalog, so a new item belongs
    // in both places.
    ItemList all() const { return {news, hot, news2, heat, night, alien, up, lost, late}; }
};

// A lock with the PIN "1234" over the catalog, guarding while adult content is shown.
struct ShellLock {
    // The lock receives pointers to the store and the settings, so both are declared before it and
    // outlive it.
    MemoryPinStore store;
    MemoryLockSettings settings{true, false, true};
    AdultLock lock{&store, &settings};

    explicit ShellLock(const std::function<CatalogPtr()> &catalog) {
        const QString salt = "00112233445566778899aabbccddeeff";
        // The record has to be in the store before load() reads it. The salt and the 1000 rounds
        // written in it must be those the hash was made with, or "1234" would not match.
        store.values.insert("adult_pin_v1", QString(R"({"salt":"%1","hash":"%2","rounds":1000})")
                                                .arg(salt, pbkdf2Hex("1234", salt, 1000)));
        // A failure returns from this constructor with the hooks below unset; the test is marked
        // as failed but its body goes on.
        QVERIFY(await(lock.load()));
        // A function rather than a catalog, so the test decides which one the lock sees at the
        // time it asks.
        lock.catalogSource = catalog;
        lock.activeProfileId = [] { return std::optional<QString>("p1"); };
        lock.supportFolder = [] { return std::nullopt; };
    }
};

}  // namespace vexo::test
