// The catalogue browser's state over a 5 000-movie catalog in a real app state: special
// categories, search narrowing, filters, the fallback to "__all", pending searches and
// categories, the back sequence, publishing by generation, and the grid geometry.
#include "ui/browse/browse_catalog.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "ui/shell_app_fixture.h"
#include "ui/shell_catalog_fixture.h"
#include "ui/shell_test_context.h"
#include "ui/browse/browse_model.h"
#include "ui/browse/grid_geometry.h"
#include "ui/home/home_search.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;
using namespace vexo::test;

// Runs BrowseModel without its screen against a real AppState whose catalog is the shared
// 5000-movie one. init() builds the app, lock, navigation and context anew for each test;
// browser() wires them into a model, starts it and waits for its first result. A test then changes
// the model, the user store or the navigation, waits with settled(), and compares grid keys, row
// counts and labels with fixed numbers or with reference(), a plain scan of the same catalog
// order. Models are locals of the tests, so they are gone before cleanup() takes the services
// down.
class TestBrowseModel : public QObject {
    Q_OBJECT
    std::unique_ptr<BrowseCatalog> m_cat;
    // The state, lock and navigation reach the models and the context as raw pointers, so they
    // have to outlive both.
    std::unique_ptr<ShellApp> m_app;
    std::unique_ptr<ShellLock> m_lock;
    std::unique_ptr<ShellNav> m_nav;
    std::shared_ptr<ShellTestContext> m_ctx;

    AppState *state() const { return m_app->state.get(); }
    UserStore *user() const { return state()->user(); }

    // Wires services, context, section and gate before start(), so the first result is already
    // computed with all of them in place. The caller owns the model, and several can live side by
    // side on the same navigation.
    std::unique_ptr<BrowseModel> browser(Section section) {
        auto m = std::make_unique<BrowseModel>();
        m->setServices(state(), &m_lock->lock, m_nav.get());
        m->setContext(m_ctx);
        m->setSection(section);
        // Answers in place of a PIN prompt. It reads m_gateAnswer when it runs, so a test can
        // change the answer after the model is made.
        m->categoryGate = [this](Section, QString) -> QCoro::Task<bool> { co_return m_gateAnswer; };
        m->start();
        settled(*m);
        return m;
    }
    // Being idle is not enough: the published generation must also have reached the last requested
    // one, or a comparison could read the result of an earlier request.
    static bool settled(BrowseModel &m) {
        return waitFor([&] { return !m.busy() && m.generation() == m.requested(); });
    }
    static QStringList keys(const BrowseModel &m) {
        QStringList out;
        for (const ItemPtr &i : *m.gridItems())
            out << i->key;
        return out;
    }
    static QStringList rowIds(const BrowseModel &m) {
        QStringList out;
        for (const BrowseRow &r : m.sideRows())
            out << r.id;
        return out;
    }
    // -1 means that the row is not listed, which the tests tell apart from a listed row with a
    // count of 0.
    static int countOf(const BrowseModel &m, const QString &id) {
        for (const BrowseRow &r : m.sideRows())
            if (r.id == id)
                return r.count;
        return -1;
    }
    // The plain reference: every shown movie whose search text holds the query, in the order.
    QStringList reference(SortMode sort, const QString &q, bool guarding) const {
        // An empty q is contained in each name and so gives the whole order. q must already be in
        // normalised form, since it is compared with the search names as it stands.
        QStringList out;
        for (const ItemPtr &i : m_cat->catalog->orderedItems(Section::movies, sort))
            if ((!guarding || !m_cat->catalog->isAdult(*i)) && itemSearchName(*i).contains(q))
                out << i->key;
        return out;
    }
    bool m_gateAnswer = true;

private Q_SLOTS:
    // One catalog serves all the tests; it is const, so they can share it while the app around it
    // is rebuilt.
    void initTestCase() { m_cat = std::make_unique<BrowseCatalog>(5000); }

    void init() {
        m_app = std::make_unique<ShellApp>();
        QVERIFY(m_app->start({shellProfile("p1", "One")}));
        state()->settings().setAutoRefreshOnOpen(false);
        writeLists(state()->catalogDir("p1"), {"x"}, {"y"});
        CatalogPtr c = m_cat->catalog;
        // Returns the prepared catalog whatever the arguments and the lists on disk say, so each
        // test browses the same known movies.
        state()->catalogBuilder = [c](const QString &, bool, bool) { return c; };
        QVERIFY(m_app->openAndIdle(shellProfile("p1", "One")));
        // Compares pointers, so the wait ends only when the state holds this very catalog and not
        // one that merely looks alike.
        QVERIFY(waitFor([&] { return state()->catalog() == c; }));
        // The lock fetches the catalog through the state whenever it asks, so the app has to exist
        // for as long as the lock is used.
        m_lock = std::make_unique<ShellLock>([this] { return state()->catalog(); });
        m_nav = std::make_unique<ShellNav>();
        m_ctx = std::make_shared<ShellTestContext>();
        m_ctx->appState = state();
        m_ctx->lock = &m_lock->lock;
        m_ctx->shellNav = m_nav.get();
        m_gateAnswer = true;
        // The session filters are shared by all models and outlive a test; a leftover "watched"
        // would empty the grid of the next one.
        WatchFilter::session().clear();
    }
    void cleanup() {
        // A failed check in init() returns before m_ctx is created, and cleanup() still runs then.
        if (m_ctx)
            m_ctx->finishAll();
        // Released in the reverse order of init(): the context points at the lock and the
        // navigation, and the lock reads the state inside m_app.
        m_ctx.reset();
        m_nav.reset();
        m_lock.reset();
        m_app.reset();
    }

    void specialRowsWithoutFiltering() {
        auto m = browser(Section::movies);
        // Movies start on Top 20; the lock guards the adult category, which is neither listed
        // among the items nor counted.
        QCOMPARE(m->category(), QString("__top"));
        const QStringList ids = rowIds(*m);
        QCOMPARE(ids.mid(0, 5), (QStringList{"__all", "__fav", "__top", "__new", "__cont"}));
        QVERIFY(m_lock->lock.guarding());
        // 5000 movies less the 1000 whose category is the guarded "19".
        QCOMPARE(countOf(*m, "__all"), 4000);
        QCOMPARE(countOf(*m, "__fav"), 0);  // present with no favourites
        QCOMPARE(countOf(*m, "__top"), 20);
        QCOMPARE(countOf(*m, "__new"), 100);
        QCOMPARE(countOf(*m, "__cont"), 0);
        QCOMPARE(countOf(*m, "10"), 1000 + 0);
        QVERIFY(ids.contains("14"));  // an empty category is listed without filtering
        QCOMPARE(m->gridItems()->size(), size_t(20));
        for (const ItemPtr &i : *m->gridItems()) {
            // Ratings are i % 11, so i = 0, 11, 22 and so on have 0; such unrated movies must not
            // reach the top list.
            QVERIFY(i->rating > 0);
            QVERIFY(!m_cat->catalog->isAdult(*i));
        }
        // The grid is the catalog's own order (no copy) on "__all" while nothing is guarded.
        m->selectCategory("__all");
        QVERIFY(settled(*m));
        QCOMPARE(int(m->gridItems()->size()), 4000);
        QCOMPARE(keys(*m), reference(SortMode::recent, "", true));
        // A category narrows the grid to its items.
        m->selectCategory("11");
        QVERIFY(settled(*m));
        QCOMPARE(int(m->gridItems()->size()), 1000);
        for (const ItemPtr &i : *m->gridItems())
            QVERIFY(i->catIds.contains("11"));
    }

    void typingNarrowsThePreviousResult() {
        auto m = browser(Section::movies);
        m->setQuery("a");
        QVERIFY(settled(*m));
        // No earlier query can be narrowed yet, so the scan covers the 4000 unguarded movies.
        QCOMPARE(m->lastScanned(), qsizetype(4000));
        const qsizetype afterA = qsizetype(m->gridItems()->size());
        QCOMPARE(keys(*m), reference(SortMode::recent, "a", true));
        m->setQuery("al");
        QVERIFY(settled(*m));
        // "al" extends "a", so whatever matches it is already among the matches of "a" and only
        // those are scanned.
        QCOMPARE(m->lastScanned(), afterA);
        QCOMPARE(keys(*m), reference(SortMode::recent, "al", true));
        // Deleting a letter no longer extends the previous query: the whole section again.
        m->setQuery("a");
        QVERIFY(settled(*m));
        QCOMPARE(m->lastScanned(), qsizetype(4000));
        // A changed sort forces a full scan under the same query.
        m->setQuery("al");
        QVERIFY(settled(*m));
        // The narrowed list is in the old order, so a new sort has to start again from the
        // section's order for that sort.
        m->chooseSort(int(SortMode::az));
        QVERIFY(settled(*m));
        QCOMPARE(m->lastScanned(), qsizetype(4000));
        QCOMPARE(keys(*m), reference(SortMode::az, "al", true));
        QCOMPARE(state()->settings().sortFor("movie"), int(SortMode::az));
        // Search text is normalised: case and the surrounding blanks do not matter.
        m->setQuery("  ALIEN 13 ");
        // i = 13 gives "|EN| Alien 13", so the query has at least one match and the comparison
        // cannot pass on two empty lists.
        QVERIFY(settled(*m));
        QCOMPARE(keys(*m), reference(SortMode::az, "alien 13", true));
        QVERIFY(!m->gridItems()->empty());
    }

    void manyKeystrokesPublishOnlyTheNewest() {
        auto m = browser(Section::movies);
        QSignalSpy published(m.get(), &BrowseModel::published);
        const int before = m->requested();
        // The six calls run back to back without returning to the event loop, so later requests
        // overtake the earlier ones before those can all be shown.
        for (const char *q : {"s", "st", "sto", "stor", "storm", "storm 1"})
            m->setQuery(q);
        QVERIFY(settled(*m));
        // Each keystroke counts as a request even when its result is dropped, so the number rises
        // by exactly 6.
        QCOMPARE(m->requested(), before + 6);
        QCOMPARE(m->generation(), m->requested());
        // Stale results are dropped; the newest is shown.
        QVERIFY(published.count() < 6);
        QCOMPARE(keys(*m), reference(SortMode::recent, "storm 1", true));
    }

    void searchLeavesAndRestoresTheCategory() {
        user()->toggleFavorite("movie:2");  // "|EN| Heat 1"
        user()->toggleFavorite("movie:3");  // "4K-NF - Night 2"
        auto m = browser(Section::movies);
        m->selectCategory("__fav");
        QVERIFY(settled(*m));
        QCOMPARE(keys(*m).size(), 2);
        m->setQuery("heat");
        QVERIFY(settled(*m));
        QCOMPARE(m->category(), QString("__all"));
        QCOMPARE(m_side(*m, "__all"), QString("All Results"));
        // movie:2 is "|EN| Heat 1": the favourites row shows since a match is a favourite.
        QCOMPARE(countOf(*m, "__fav"), 1);
        QVERIFY(!rowIds(*m).contains("__cont"));
        // A category picked during a search is not the one to return to: clearing the query below
        // brings back "__fav", which was selected before the search began.
        m->selectCategory("11");
        QVERIFY(settled(*m));
        m->setQuery("");
        QVERIFY(settled(*m));
        QCOMPARE(m->category(), QString("__fav"));
        QCOMPARE(m_side(*m, "__all"), QString("All"));
        // A query no favourite matches: no favourites row.
        m->setQuery("storm");
        QVERIFY(settled(*m));
        // Neither Heat 1 nor Night 2 contains "storm", so the row is absent rather than listed
        // with 0.
        QCOMPARE(countOf(*m, "__fav"), -1);
    }

    void aCategoryWhoseNameMatchesKeepsItsFullCount() {
        auto m = browser(Section::movies);
        m->setQuery("shelf");
        QVERIFY(settled(*m));
        // No movie name holds "shelf", so what keeps row "14" listed is its own name, with a count
        // of 0 instead of -1.
        QVERIFY(m->gridItems()->empty());
        QCOMPARE(countOf(*m, "14"), 0);  // "Empty Shelf" has no items but matches by name
        m->setQuery("kids");
        QVERIFY(settled(*m));
        // The count is the category's full 1000 and not its number of hits: no movie name contains
        // "kids", which is why the grid is empty once the row is selected.
        QCOMPARE(countOf(*m, "12"), 1000);
        m->selectCategory("12");
        QVERIFY(settled(*m));
        QVERIFY(m->gridItems()->empty());
        QCOMPARE(m->emptyMessage(), QString("No results found"));
        QCOMPARE(m->emptyAction(), QString("Clear"));
        QSignalSpy cleared(m.get(), &BrowseModel::clearField);
        m->emptyActionPressed();
        QVERIFY(settled(*m));
        // The model clears its own query, and the signal tells the search field to drop its text
        // too; it must come once.
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(m->query(), QString());
    }

    void goneOrGuardedCategoriesFallBackToAll() {
        auto m = browser(Section::movies);
        m_gateAnswer = false;
        // The adult category asks the PIN; a refused PIN keeps the selection.
        m->selectCategory("19");
        QVERIFY(settled(*m));
        // A refusal leaves the model on the category it had, here the starting "__top", and not on
        // "__all".
        QCOMPARE(m->category(), QString("__top"));
        m_gateAnswer = true;
        m->selectCategory("19");
        QVERIFY(settled(*m));
        // Granted, but still guarded by the lock (the test gate opens no session): back to All.
        QCOMPARE(m->category(), QString("__all"));
        // An id that the catalog does not have is treated like a guarded one and ends on "__all".
        m->selectCategory("nope");
        QVERIFY(settled(*m));
        QCOMPARE(m->category(), QString("__all"));
    }

    void continueWatchingTakesOnlyResumableMovies() {
        // Exactly 15 seconds in is not enough to resume, one millisecond more is: movie:1 stays
        // out and movie:2 gets in. movie:3 is at 3,500,000 of 3,600,000 ms, about 97 percent, and
        // counts as finished.
        user()->saveProgress("movie:1", 15000, 3'600'000);
        user()->saveProgress("movie:2", 15001, 3'600'000);
        user()->saveProgress("movie:3", 3'500'000, 3'600'000);  // finished
        // All three are put among the recent entries, so progress alone decides which of them is
        // listed.
        for (const char *k : {"movie:1", "movie:2", "movie:3"})
            user()->addRecent(RecentEntry{k, 100, std::nullopt, std::nullopt});
        auto m = browser(Section::movies);
        QCOMPARE(countOf(*m, "__cont"), 1);
        m->selectCategory("__cont");
        QVERIFY(settled(*m));
        QCOMPARE(keys(*m), QStringList{"movie:2"});
        // Filtering keeps a selected "__cont" but lists no row for it.
        m->setQuery("heat");
        QVERIFY(settled(*m));
        QCOMPARE(m->category(), QString("__all"));
    }

    void watchFilterAndItsEmptyState() {
        user()->markWatched("movie:2", 1000);
        auto m = browser(Section::movies);
        m->selectCategory("__all");
        // Follows the category change without a wait between them; settled() then waits for the
        // newer request, which has both changes applied.
        m->chooseWatch(WatchFilter::watched);
        QVERIFY(settled(*m));
        QCOMPARE(keys(*m), QStringList{"movie:2"});
        m->chooseWatch(WatchFilter::unwatched);
        QVERIFY(settled(*m));
        // The 4000 unguarded movies less the one marked as watched.
        QCOMPARE(int(m->gridItems()->size()), 3999);
        // The filter is remembered for the run only.
        QCOMPARE(WatchFilter::of("movie"), WatchFilter(WatchFilter::unwatched));
        // A history change under the watched filter counts: the new mark shows at once.
        m->chooseWatch(WatchFilter::watched);
        QVERIFY(settled(*m));
        user()->markWatched("movie:6", 1000);
        // Nothing is selected or typed here, so the second movie can only come from the model
        // reacting to the changed history.
        QVERIFY(waitFor([&] { return keys(*m).size() == 2; }));
        // movie:2 is in "11" and movie:6 in "10", so "12" has no watched movie and the empty state
        // has to blame the filter.
        m->selectCategory("12");
        QVERIFY(settled(*m));
        QVERIFY(m->gridItems()->empty());
        QCOMPARE(m->emptyMessage(), QString::fromUtf8("Nothing here is “Watched”."));
        QCOMPARE(m->emptyAction(), QString("Show all"));
        m->emptyActionPressed();
        QVERIFY(settled(*m));
        QCOMPARE(m->watch(), WatchFilter(WatchFilter::all));
        // Only the filter is reset; the selection stays on "12" and shows its 1000 movies.
        QCOMPARE(int(m->gridItems()->size()), 1000);
    }

    void emptyFavouritesAndEmptyAll() {
        auto m = browser(Section::movies);
        m->selectCategory("__fav");
        QVERIFY(settled(*m));
        QVERIFY(m->emptyMessage().startsWith("No favorites yet.\n"));
        QCOMPARE(m->emptyAction(), QString("All"));
        // With no search or watch filter to undo, the action leads to "__all", where the grid has
        // items and the message disappears.
        m->emptyActionPressed();
        QVERIFY(settled(*m));
        QCOMPARE(m->category(), QString("__all"));
        QVERIFY(m->emptyMessage().isEmpty());
    }

    void liveStartCategoryAndPendingValues() {
        // The last live category wins; else favourites when a channel is one; else All.
        {
            // This model is destroyed at the end of the block, so the next one can learn about "2"
            // only from the user store.
            auto m = browser(Section::live);
            QCOMPARE(m->category(), QString("__all"));
            QVERIFY(!rowIds(*m).contains("__top"));
            m->selectCategory("2");
            QVERIFY(settled(*m));
            QCOMPARE(user()->lastCategory("live"), std::optional<QString>("2"));
            m->selectCategory("__fav");  // special ids are not remembered
            QVERIFY(settled(*m));
            QCOMPARE(user()->lastCategory("live"), std::optional<QString>("2"));
        }
        auto live = browser(Section::live);
        QCOMPARE(live->category(), QString("2"));
        // Both models now listen to the same navigation, which lets the checks below prove that a
        // pending value reaches only its own section.
        auto movies = browser(Section::movies);
        // A pending search of the Movies tab never touches Live.
        m_nav->setPendingQuery(PendingPair{Section::movies, "Storm"});
        QVERIFY(settled(*movies) && settled(*live));
        // "Storm" arrives as "storm", so a pending search is normalised like a typed one, and it
        // is taken from the navigation once used.
        QCOMPARE(movies->query(), QString("storm"));
        QCOMPARE(live->query(), QString());
        QVERIFY(!m_nav->pendingQuery());
        // A pending live category clears a live search first.
        live->setQuery("news");
        QVERIFY(settled(*live));
        QSignalSpy cleared(live.get(), &BrowseModel::clearField);
        m_nav->setPendingCategory(PendingPair{Section::live, "1"});
        // Waits for the category itself, since the model counts as settled before it has taken up
        // the pending value.
        QVERIFY(waitFor([&] { return live->category() == "1" && !live->busy(); }));
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(live->query(), QString());
        // The 30 channels alternate between the two live categories, which leaves 15 in each. All
        // of them show only if the "news" search is really gone.
        QCOMPARE(int(live->gridItems()->size()), 15);
        // A stored match mode and watch filter mean nothing on Live.
        WatchFilter::session()["live"] = WatchFilter::watched;
        auto live2 = browser(Section::live);
        // Either live category holds 15 channels and none was marked as watched, so an applied
        // filter would leave fewer.
        QCOMPARE(int(live2->gridItems()->size()), 15);
    }

    void backClosesTheOverlayThenClearsTheSearch() {
        auto m = browser(Section::movies);
        // Back needs the Movies tab to be current: the browser takes the first two presses, and
        // the third has a tab to leave.
        m_nav->setTab(ShellNav::movies);
        // 599 is the last narrow width, where the sidebar opens as an overlay on top of the grid;
        // 600 is already wide.
        m->setWindowWidth(599);
        QVERIFY(!m->wide());
        m->toggleSidebar();
        QVERIFY(m->sidebarOverlay() && m->sidebarVisible());
        m->setQuery("heat");
        QVERIFY(settled(*m));
        QVERIFY(m_nav->handleBack());
        // One press undoes one thing: the overlay closes first while the search stays, and the
        // second press clears the search.
        QVERIFY(!m->sidebarOverlay());
        QVERIFY(m_nav->handleBack());
        QVERIFY(settled(*m));
        QCOMPARE(m->query(), QString());
        // Nothing left: the shell goes Home.
        QCOMPARE(m_nav->tab(), int(ShellNav::movies));
        QVERIFY(m_nav->handleBack());
        QCOMPARE(m_nav->tab(), int(ShellNav::home));
    }

    void sidebarLayoutByWidth() {
        auto m = browser(Section::movies);
        // The width grows with the window, 210 at 600 and 260 at 1000, and falls to 0 when the
        // list is hidden.
        m->setWindowWidth(600);
        QVERIFY(m->wide());
        QCOMPARE(m->sidebarWidth(), 210.0);
        m->setWindowWidth(1000);
        QCOMPARE(m->sidebarWidth(), 260.0);
        QCOMPARE(m->sidebarTip(), QString("Hide list"));
        m->toggleSidebar();
        // In a wide window the toggle writes to the settings and not to the overlay, so the choice
        // lasts beyond this model.
        QVERIFY(!state()->settings().sidebarOpen());
        QCOMPARE(m->sidebarWidth(), 0.0);
        QCOMPARE(m->sidebarTip(), QString("Show list"));
    }

    void openingPassesTheGridList() {
        auto live = browser(Section::live);
        live->selectCategory("1");
        QVERIFY(settled(*live));
        live->open(2);
        // The page is pushed some time after open() returns, so the route is read only once it has
        // arrived.
        QVERIFY(waitFor([&] { return !m_ctx->pushed.empty(); }));
        const PageRoute &r = m_ctx->pushed.back().route;
        QCOMPARE(r.name, QString("player"));
        QCOMPARE(r.item->key, (*live->gridItems())[2]->key);
        QCOMPARE(r.list.size(), size_t(15));  // only the channels of this grid, in grid order
        QCOMPARE(r.list.front()->key, (*live->gridItems())[0]->key);

        auto m = browser(Section::movies);
        m->open(0);
        // The context keeps the player route from before, so the movie page is the second one
        // pushed.
        QVERIFY(waitFor([&] { return m_ctx->pushed.size() == 2; }));
        QCOMPARE(m_ctx->pushed.back().route.name, QString("movie"));
        QCOMPARE(m_ctx->pushed.back().route.list.size(), size_t(20));
    }

    void gridGeometry_data() {
        QTest::addColumn<QSizeF>("space");
        QTest::addColumn<int>("setting");
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("cols");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        // The margins take 20 from the width and a gap of 8 lies between tiles: (1200 - 20 - 4 *
        // 8) / 5 = 229.6, and a movie tile is 1.5 times as high, 344.4.
        QTest::newRow("movies auto 1200x800") << QSizeF(1200, 800) << 0 << false << 5 << 229.6 << 344.4;
        QTest::newRow("live auto 1200x800") << QSizeF(1200, 800) << 0 << true << 5 << 229.6 << 218.12;
        QTest::newRow("movies auto 1000x480") << QSizeF(1000, 480) << 0 << false << 7 << 133.14 << 199.71;
        QTest::newRow("fixed 3") << QSizeF(1200, 800) << 3 << false << 3 << 388.0 << 582.0;
        // Settings above 10 are cut to 10 columns: (1180 - 9 * 8) / 10 = 110.8.
        QTest::newRow("above 10") << QSizeF(1200, 800) << 14 << false << 10 << 110.8 << 166.2;
        QTest::newRow("negative is auto") << QSizeF(1200, 800) << -2 << false << 5 << 229.6 << 344.4;
        // 30 less the margins and four gaps is below zero, so the lower limit of 8 applies, and
        // the height still follows it at 1.5 times.
        QTest::newRow("tiny never below 8") << QSizeF(30, 30) << 0 << false << 5 << 8.0 << 12.0;
        // A height of NaN must not spread into the result: the width is the same as at 800, and
        // the live tile gets 0.62 of it instead of 0.95.
        QTest::newRow("height not a number") << QSizeF(1200, qQNaN()) << 0 << true << 5 << 229.6 << 142.35;
    }
    void gridGeometry() {
        QFETCH(QSizeF, space);
        QFETCH(int, setting);
        QFETCH(bool, live);
        QFETCH(int, cols);
        QFETCH(double, width);
        QFETCH(double, height);
        const GridGeometry g = GridGeometry::of(space, setting, live);
        QCOMPARE(g.columns, cols);
        // The expected values are rounded to two decimals, such as 133.14 for 932 / 7, so an exact
        // comparison would fail.
        QVERIFY2(qAbs(g.tileWidth - width) < 0.01, qPrintable(QString::number(g.tileWidth)));
        QVERIFY2(qAbs(g.tileHeight - height) < 0.01, qPrintable(QString::number(g.tileHeight)));
        QCOMPARE(g.left + g.right, 20.0);
        QCOMPARE(g.top + g.bottom, 22.0);
    }

private:
    // Gives the label the sidebar would show for a row, which depends on whether a search is
    // active: "All Results" during one and "All" otherwise. A row that is not listed gives an
    // empty string.
    static QString m_side(const BrowseModel &m, const QString &id) {
        for (const BrowseRow &r : m.sideRows())
            if (r.id == id)
                return BrowseSideModel::labelOf(r, m.section(), !m.query().isEmpty());
        return {};
    }
};

QTEST_MAIN(TestBrowseModel)
#include "tst_browse_model.moc"
