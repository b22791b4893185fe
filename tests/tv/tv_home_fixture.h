// A real app state over a private data folder with a catalog built in code (adult categories in
// every section), the real adult lock with a PIN set, and the TV home's view-model over them.
#pragma once

#include "core/clock.h"
#include "core/text_helpers.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "features/tv_downloads_adapter.h"
#include "platform/platform_tag.h"
#include "tv/home/tv_home_model.h"
#include "ui/shell_app_fixture.h"
#include "ui/shell_catalog_fixture.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

namespace vexo::test {

// The id becomes both the group key and, with "live:" in front, the lookup key, so it must be
// unique within one catalog. The channel sits in exactly one category.
inline std::shared_ptr<Channel> homeChannel(const QString &id, const QString &name, const QString &cat, qint64 number,
                                            int variants = 1) {
    auto c = std::make_shared<Channel>();
    c->name = name;
    c->searchName = normalizeForSearch(name);
    c->groupKey = id;
    c->key = "live:" + id;
    c->catIds = {cat};
    c->number = number;
    for (int i = 0; i < variants; ++i) {
        LiveVariant v;
        // Ten ids are set aside per channel number: number 5 with two variants gives streams 50
        // ("FHD") and 51 ("SD 1"), and number 7 starts at 70.
        v.streamId = number * 10 + i;
        v.label = i == 0 ? QStringLiteral("FHD") : QStringLiteral("SD %1").arg(i);
        c->variants.push_back(v);
    }
    return c;
}

struct HomeCatalogShape {
    bool merged = false;  // channels merge streams (News One two, News Two three)
    bool withSports = true;
    // Added to Action on top of its three fixed films, with ids from 100 up: a value of 5 makes
    // eight Action movies, the last one "Extra 4" with id 104.
    int extraMovies = 0;
};

// Live: News (1: numbers 5 and 7), Sports (2: no provider numbers), XXX Night (9, adult).
// Movies: Action (10), Erotik (11, adult). Series: Drama (20), Yetişkin +18 (21, adult).
inline CatalogPtr homeCatalog(const HomeCatalogShape &shape = {}) {
    Catalog::Parts p;
    p.liveCategories = {shellCategory("1", "News"), shellCategory("9", "XXX Night")};
    // Index 1 puts Sports between News and the adult category, so the adult one stays last with or
    // without it.
    if (shape.withSports)
        p.liveCategories.insert(1, shellCategory("2", "Sports"));
    p.movieCategories = {shellCategory("10", "Action"), shellCategory("11", "Erotik")};
    p.seriesCategories = {shellCategory("20", "Drama"), shellCategory("21", "Yetişkin +18")};
    p.channels = {homeChannel("n1", "News One", "1", 5, shape.merged ? 2 : 1), homeChannel("n2", "News Two", "1", 7, shape.merged ? 3 : 1)};
    if (shape.withSports)
        p.channels.push_back(homeChannel("s1", "Sports One", "2", 0));
    if (shape.withSports)
        p.channels.push_back(homeChannel("s2", "Sports Two", "2", 0));
    p.channels.push_back(homeChannel("x1", "Hot", "9", 90));
    p.movies = {shellMovie(1, "Heat", "10"), shellMovie(2, "Alien", "10"), shellMovie(3, "Night", "11"),
                shellMovie(4, "Up", "10")};
    for (int i = 0; i < shape.extraMovies; ++i)
        p.movies.push_back(shellMovie(100 + i, QStringLiteral("Extra %1").arg(i), "10"));
    p.series = {shellSeries(7, "Lost", "20"), shellSeries(8, "Late", "21")};
    // The indexes hold the same pointers as the lists and are filled from them, so every item must
    // be in its list before these loops run. Only an item's first category is indexed, and it must
    // have one.
    for (const auto &c : p.channels) {
        p.byKey.insert(c->key, c);
        p.liveByCategory[c->catIds.first()].push_back(c);
    }
    for (const auto &m : p.movies) {
        p.byKey.insert(m->key, m);
        p.moviesByCategory[m->catIds.first()].push_back(m);
    }
    for (const auto &s : p.series) {
        p.byKey.insert(s->key, s);
        p.seriesByCategory[s->catIds.first()].push_back(s);
    }
    return std::make_shared<const Catalog>(std::move(p));
}

// The builder, the lock and the model's hooks keep a pointer to this object, so it has to stay in
// place and outlive any model it hands out.
struct HomeFixture {
    ShellApp app;
    std::unique_ptr<ShellLock> lock;
    CatalogPtr catalog;

    // The catalog builder reads `catalog` on a worker: no build may outlive the fixture.
    ~HomeFixture() { QThreadPool::globalInstance()->waitForDone(kHangMs); }

    AppState *state() const { return app.state.get(); }
    UserStore *user() const { return state()->user(); }

    // Opens profile p1 over `c` (from the cache, no refresh).
    bool openWith(CatalogPtr c, const QString &id = "p1", const QString &name = "One") {
        // Only the first call starts the app, with both profiles known, so a later call can switch
        // to "p2" or to another catalog.
        if (!state()->hasSettings() && !app.start({shellProfile("p1", "One"), shellProfile("p2", "Two")}))
            return false;
        state()->settings().setAutoRefreshOnOpen(false);
        // The list contents don't shape the result: the builder below ignores its arguments and
        // hands back `catalog`.
        writeLists(state()->catalogDir(id), {"x"}, {"y"});
        // Set before the profile opens, because the build that opening starts reads it on a worker
        // thread.
        catalog = c;
        state()->catalogBuilder = [this](const QString &, bool, bool) { return catalog; };
        if (!app.openAndIdle(shellProfile(id, name)))
            return false;
        if (!waitFor([&] { return state()->catalog() == c; }))
            return false;
        // Made once and kept across later calls; it asks the state for the catalog each time, so
        // it follows a switch.
        if (!lock)
            lock = std::make_unique<ShellLock>([this] { return state()->catalog(); });
        return true;
    }

    // Call after openWith: before it there is no lock and the model gets null. The hooks are set
    // before start() so that they are in place for whatever it triggers.
    std::unique_ptr<TvHomeModel> model() {
        auto m = std::make_unique<TvHomeModel>();
        m->setServices(state(), lock ? &lock->lock : nullptr);
        m->hasDownloads = [] { return false; };
        m->notice = [this](QString text) { notices << text; };
        m->leaveApp = [this] { ++leaves; };
        m->start();
        return m;
    }

    QStringList notices;
    int leaves = 0;
};

inline QStringList keysOf(const ItemList &list) {
    QStringList out;
    for (const ItemPtr &i : list)
        out << i->key;
    return out;
}

}  // namespace vexo::test
