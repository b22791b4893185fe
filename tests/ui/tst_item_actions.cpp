/*
 * Drives the action sheet, the folder chooser, the text question and setItemWatched against a real
 * user store, with a test context standing in for the screen. A test opens a sheet through sheet()
 * or chooser(), activates a row by its id, then checks the store, the recorded toasts and what is
 * on top. App, store and context are made anew for each run, so a test starts without marks,
 * folders or toasts. Some answers arrive through coroutines, so those tests wait for a visible
 * effect before comparing, and use a fixed settle where the expected outcome is that nothing
 * happens.
 */
#include "data/stores/user_store.h"
#include "ui/cards/card_rules.h"
#include "ui/shell/item_actions.h"
#include "ui/shell_app_fixture.h"
#include "ui/shell_catalog_fixture.h"
#include "ui/shell_test_context.h"
#include "ui/widgets/watch_marking.h"

#include <QtTest>

using namespace vexo;

namespace {

using Toast = test::ShellTestContext::Toast;

// Keeps the sheet's order, so comparing the result checks the position of the rows as well as
// their presence.
QStringList rowIds(const SheetModel *m) {
    QStringList out;
    for (const SheetRow &r : m->rows())
        out << r.id;
    return out;
}

// Joins a row's text with its trailing part: a folder with two items reads "Kids [2]", while a row
// without a trailing part, such as "Favorites", stays bare.
QStringList rowTexts(const SheetModel *m) {
    QStringList out;
    for (const SheetRow &r : m->rows())
        out << r.text + (r.trailing.isEmpty() ? QString() : " [" + r.trailing + "]");
    return out;
}

// Builds a provider answer with one season, "1". For n = 3 the episode ids are "901", "902" and
// "903". The season starts as an explicit array, so n = 0 gives an empty list of episodes and not
// a null.
Json episodesInfo(int n) {
    Json season = Json::array();
    for (int i = 1; i <= n; ++i)
        season.push_back(Json{{"id", std::to_string(900 + i)}, {"episode_num", i}, {"info", {{"duration_secs", 1500}}}});
    return Json{{"episodes", {{"1", season}}}};
}

}  // namespace

// Qt Test calls init and cleanup around each data row, not only around each function, so rows
// can't see each other's store changes. The model pointers handed out by the helpers are borrowed
// and may end with their sheet.
class TestItemActions : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ShellApp> m_app;
    std::unique_ptr<test::ShellCatalog> m_cat;
    // Held by shared pointer because the functions under test take it that way. It points back at
    // the app state without owning it.
    std::shared_ptr<test::ShellTestContext> m_ctx;
    const Profile m_a = test::shellProfile("pa", "A");
    const Profile m_b = test::shellProfile("pb", "B");

    // Looks the store up at each call, so after a profile switch it means the new profile's store.
    // Needs an open profile, which init checks before a test runs.
    UserStore &store() { return *m_app->state->user(); }

    // Opens the sheet and waits until the context shows it.
    SheetModel *sheet(ItemPtr item, std::optional<QString> folder = {}, std::optional<ItemList> list = {}) {
        // Counted before the call because the sheet may appear during the call or only later.
        // Sheets shown earlier stay in the list, so growth is the sign of a new one and a
        // non-empty list is not.
        const size_t before = m_ctx->shown.size();
        // The returned task is not awaited: the test itself has to answer the sheet after this
        // helper returns.
        showItemActions(m_ctx, std::move(item), std::move(folder), std::move(list));
        // Gives null when no sheet appears within two seconds; callers that check the pointer then
        // fail cleanly at that spot.
        if (!test::waitFor([&] { return m_ctx->shown.size() > before; }, 2000))
            return nullptr;
        return m_ctx->shown.back().model;
    }
    // Works like sheet() for the folder chooser. Without moveFrom the keys are added; with "fav"
    // or a folder id they are moved out of that place.
    SheetModel *chooser(QStringList keys, std::optional<QString> moveFrom = {}) {
        const size_t before = m_ctx->shown.size();
        pickFolderAndAdd(m_ctx, std::move(keys), std::move(moveFrom));
        if (!test::waitFor([&] { return m_ctx->shown.size() > before; }, 2000))
            return nullptr;
        return m_ctx->shown.back().model;
    }

private Q_SLOTS:
    void init() {
        m_app = std::make_unique<test::ShellApp>();
        // Both profiles exist from the start but only the first is opened; the tests about
        // switching open the second one themselves.
        QVERIFY(m_app->start({m_a, m_b}));
        QVERIFY(m_app->openAndIdle(m_a));
        QVERIFY(m_app->state->user());
        m_cat = std::make_unique<test::ShellCatalog>();
        m_ctx = std::make_shared<test::ShellTestContext>();
        // A raw pointer, valid only as long as m_app lives. cleanup therefore lets go of the
        // context before the app.
        m_ctx->appState = m_app->state.get();
    }
    void cleanup() {
        // Order matters here: open sheets are finished first, the pause lets the work waiting on
        // them run out, and only then do the context and the app state it points at go away.
        m_ctx->finishAll();
        test::settle(20);
        m_ctx.reset();
        m_app.reset();
    }

    // The state column has its own small code. Movies and channels use "watched", "listed" or
    // "unlisted"; series use watched/total, such as "1/3", or "unknown" when no episode list was
    // remembered.
    void rowsPerKind_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("inFolder");
        QTest::addColumn<QStringList>("rows");
        const QStringList fav{"favorite", "addToList"};
        const QStringList folder{"favorite", "addToList", "move", "removeFromFolder"};
        QTest::newRow("channel") << "channel" << "" << false << fav;
        // A watched mark in the store adds no row to a channel: channels get neither the marking
        // rows nor "forget".
        QTest::newRow("watched channel in a folder") << "channel" << "watched" << true << folder;
        QTest::newRow("movie") << "movie" << "" << false << (fav + QStringList{"markWatched", "forget"});
        QTest::newRow("watched movie in a folder")
            << "movie" << "watched" << true << (folder + QStringList{"markUnwatched", "forget"});
        // "markUpTo" depends on the list handed to the sheet: it appears when the item itself is
        // in that list. The next row passes a list without the item and expects the row to be
        // absent.
        QTest::newRow("movie in the list") << "movie" << "listed" << false
                                           << (fav + QStringList{"markWatched", "markUpTo", "forget"});
        QTest::newRow("movie not in the list") << "movie" << "unlisted" << false
                                               << (fav + QStringList{"markWatched", "forget"});
        QTest::newRow("series, nothing watched") << "series" << "0/3" << false
                                                 << (fav + QStringList{"markAllWatched", "forget"});
        QTest::newRow("series, all watched") << "series" << "3/3" << false
                                             << (fav + QStringList{"markAllUnwatched", "forget"});
        QTest::newRow("series, partly watched") << "series" << "1/3" << false
                                                << (fav + QStringList{"markAllWatched", "markAllUnwatched", "forget"});
        // One episode is marked but the total is not known, so the sheet can't tell partly from
        // fully watched and offers both directions.
        QTest::newRow("series, episodes never listed") << "series" << "unknown" << false
                                                       << (fav + QStringList{"markAllWatched", "markAllUnwatched", "forget"});
    }
    void rowsPerKind() {
        QFETCH(QString, kind);
        QFETCH(QString, state);
        QFETCH(bool, inFolder);
        QFETCH(QStringList, rows);
        // The casts give both branches of each conditional one type; the catalog's channel, movie
        // and series pointers differ.
        ItemPtr item = kind == "channel" ? ItemPtr(m_cat->news) : kind == "movie" ? ItemPtr(m_cat->alien) : ItemPtr(m_cat->lost);
        std::optional<ItemList> list;
        if (state == "watched")
            store().markWatched(item->key);
        // The movie stands third here, after another movie and a series.
        if (state == "listed")
            list = ItemList{m_cat->heat, m_cat->lost, m_cat->alien, m_cat->up};
        if (state == "unlisted")
            list = ItemList{m_cat->heat, m_cat->up};
        if (kind == "series") {
            // Remembering the three ids is what makes the total known. The "unknown" row skips
            // this and keeps only the marks below.
            if (state != "unknown")
                store().rememberSeriesEpisodes(7, {"1", "2", "3"});
            // The first digit is the watched count: "1/3" gives 1 and "0/3" gives 0. For "0/3" the
            // loop adds nothing and the store is handed an empty list.
            const int watched = state == "unknown" ? 1 : state.left(1).toInt();
            std::vector<std::pair<QString, qint64>> eps;
            for (int i = 1; i <= watched; ++i)
                eps.push_back({QString::number(i), 0});
            store().markEpisodesWatched("series:7", eps);
        }
        std::optional<QString> folder;
        if (inFolder) {
            // The folder must really hold the item, and its id exists only once the store has made
            // it, so it can't be part of the data row.
            folder = store().createFolder("Kids");
            store().addToFolder(*folder, {item->key});
        }
        SheetModel *s = sheet(item, folder, list);
        QVERIFY(s);
        QCOMPARE(s->title(), item->name);
        QCOMPARE(rowIds(s), rows);
        // Where "forget" exists it is the last row. Channel sheets end with a different row, hence
        // the condition.
        const SheetRow &forget = s->rows().back();
        if (forget.id == "forget") {
            QCOMPARE(forget.subtitle, QStringLiteral("As if never watched"));
            QCOMPARE(forget.tone, QStringLiteral("danger"));
        }
        // Only "markUpTo" carries a key; every other row must leave it empty.
        for (const SheetRow &r : s->rows())
            QCOMPARE(r.key, r.id == "markUpTo" ? QStringLiteral("markUpTo") : QString());
    }

    // The sheet names a title as its tile and page do: the provider's name carries the year.
    void theTitleReadsAsOnTheTile() {
        // A copy, so that the new name and title don't alter the catalog's own movie.
        auto movie = std::make_shared<Movie>(*m_cat->alien);
        movie->name = "Movie 345 (2010)";
        movie->title = "Movie 345";  // as the catalog builder splits it
        SheetModel *s = sheet(movie);
        QVERIFY(s);
        QCOMPARE(s->title(), QString("Movie 345"));
        // Compares with the function behind the tile as well as with the literal, so the two
        // places can't drift apart.
        QCOMPARE(s->title(), cardtext::posterTitle(*movie));
    }

    void noSheetWithoutProfile() {
        // An app state in which no profile was opened, so there is no user store to act on.
        AppState bare;
        m_ctx->appState = &bare;
        // Both calls must end by themselves, since nothing is shown that a test could answer.
        QVERIFY(test::await(showItemActions(m_ctx, m_cat->heat)));
        QVERIFY(test::await(pickFolderAndAdd(m_ctx, {m_cat->heat->key})));
        QVERIFY(m_ctx->shown.empty());
    }

    void favouritesToggle() {
        SheetModel *s = sheet(m_cat->heat);
        QCOMPARE(s->rows().front().text, QStringLiteral("Add to Favorites"));
        s->activate("favorite");
        // Checked without waiting: the store changes within activate. Only the closing of the
        // sheet is waited for.
        QVERIFY(store().isFavorite(m_cat->heat->key));
        QVERIFY(test::waitFor([&] { return !m_ctx->top(); }));
        QCOMPARE(m_ctx->toasts, (std::vector<Toast>{{"Added to Favorites", false}}));
        // A second sheet is needed to see the new wording, because the first one has closed.
        s = sheet(m_cat->heat);
        QCOMPARE(s->rows().front().text, QStringLiteral("Remove from Favorites"));
        QCOMPARE(s->rows().front().icon, QStringLiteral("heart"));
        s->activate("favorite");
        QVERIFY(!store().isFavorite(m_cat->heat->key));
        QCOMPARE(m_ctx->toasts.back(), (Toast{"Removed from Favorites", false}));
    }

    void markUpToHere_data() {
        QTest::addColumn<QString>("movie");
        QTest::addColumn<QStringList>("marked");
        QTest::newRow("first movie") << "Heat" << QStringList{"movie:1"};
        // The list below runs movie:1, series:7, movie:2, movie:4 and one more movie. Marking up
        // to "Up" takes the three movies up to and including it, passes over the series and leaves
        // the last movie alone.
        QTest::newRow("third movie, series skipped") << "Up" << QStringList{"movie:1", "movie:2", "movie:4"};
    }
    void markUpToHere() {
        QFETCH(QString, movie);
        QFETCH(QStringList, marked);
        // One movie follows "Up" on purpose: marking too far would show as an extra key.
        const ItemList list{m_cat->heat, m_cat->lost, m_cat->alien, m_cat->up, m_cat->night};
        ItemPtr item = movie == "Heat" ? ItemPtr(m_cat->heat) : ItemPtr(m_cat->up);
        SheetModel *s = sheet(item, {}, list);
        s->activate("markUpTo");
        QVERIFY(!s->isOpen());
        QStringList watched;
        // Walks the whole catalog and not just the list, so a stray mark elsewhere is caught too.
        // The keys come out in catalog order, which is the order the expected values use.
        for (const ItemPtr &i : m_cat->all())
            if (store().isWatched(i->key))
                watched << i->key;
        QCOMPARE(watched, marked);
        QCOMPARE(m_ctx->toasts, (std::vector<Toast>{{"Marked as watched", false}}));
    }

    void folderRowsAndHistory() {
        const QString folder = store().createFolder("Kids");
        store().addToFolder(folder, {m_cat->heat->key});
        // Gives the history something to lose, so that the missing progress after "forget" proves
        // a deletion.
        store().saveProgress(m_cat->heat->key, 60000, 6000000);
        SheetModel *s = sheet(m_cat->heat, folder);
        s->activate("removeFromFolder");
        QVERIFY(store().folderItems(folder).isEmpty());
        // Removing from a folder is silent, unlike the other actions here. The empty list also
        // lets the later comparison expect exactly one toast.
        QVERIFY(m_ctx->toasts.empty());
        s = sheet(m_cat->heat);
        s->activate("forget");
        QVERIFY(!store().progress(m_cat->heat->key));
        QCOMPARE(m_ctx->toasts, (std::vector<Toast>{{"Watch history deleted", false}}));
        // A closed sheet ignores further taps (the sheet may already be gone).
        QPointer<SheetModel> closed = s;
        if (closed)
            closed->activate("favorite");
        // One tap comes before the event loop turns and one after it. The model may be deleted in
        // between, so the guarded pointer is tested again.
        test::settle(20);
        if (closed)
            closed->activate("favorite");
        QVERIFY(!store().isFavorite(m_cat->heat->key));
    }

    void markMovie() {
        SheetModel *s = sheet(m_cat->heat);
        s->activate("markWatched");
        // The toast is the signal that the marking has run to its end; the store is read only
        // after it.
        QVERIFY(test::waitFor([&] { return !m_ctx->toasts.empty(); }));
        QVERIFY(store().isWatched(m_cat->heat->key));
        QCOMPARE(m_ctx->toasts.back(), (Toast{"Marked as watched", false}));
        s = sheet(m_cat->heat);
        // Index 2 is the first row after "favorite" and "addToList", the place where the marking
        // row stands for a movie opened without a folder.
        QCOMPARE(rowIds(s).at(2), QStringLiteral("markUnwatched"));
        s->activate("markUnwatched");
        QVERIFY(test::waitFor([&] { return m_ctx->toasts.size() == 2; }));
        QVERIFY(!store().isWatched(m_cat->heat->key));
        QCOMPARE(m_ctx->toasts.back(), (Toast{"Marked as unwatched", false}));
    }

    void markSeries_data() {
        QTest::addColumn<int>("episodes");  // -1: the provider is unreachable
        QTest::addColumn<bool>("leaves");   // the caller leaves while the episodes load
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("error");
        QTest::addColumn<int>("watched");
        QTest::newRow("episodes load") << 3 << false << "Marked as watched" << false << 3;
        QTest::newRow("provider unreachable") << -1 << false << "Couldn't load the episodes. Try again." << true << 0;
        QTest::newRow("no episodes") << 0 << false << "Couldn't load the episodes. Try again." << true << 0;
        // The marks are still made when the caller has left; only the toast is dropped.
        QTest::newRow("caller left") << 3 << true << "" << false << 3;
    }
    void markSeries() {
        QFETCH(int, episodes);
        QFETCH(bool, leaves);
        QFETCH(QString, toast);
        QFETCH(bool, error);
        QFETCH(int, watched);
        auto &src = *m_app->sources.value("pa");
        // The source either throws on each request or answers with a built episode list. An answer
        // with no episodes shows the same error toast as a failure.
        if (episodes < 0)
            src.fail = [] { return std::make_exception_ptr(XtreamException("Could not reach the server.")); };
        else
            src.info = [episodes](qint64) { return episodesInfo(episodes); };
        // The closed gate holds the provider's answer back, so the caller can leave while the load
        // is surely still under way.
        src.gate->closed = true;
        SheetModel *s = sheet(m_cat->lost);
        s->activate("markAllWatched");
        // Waits until the request has reached the source. Clearing isMounted earlier would test a
        // caller that left before the load began.
        QVERIFY(test::waitFor([&] { return src.asks == 1; }));
        if (leaves)
            m_ctx->isMounted = false;
        src.gate->open();
        // A caller that left gets no toast to wait for, so that row watches the store instead.
        QVERIFY(test::waitFor([&] { return leaves ? store().watchedEpisodeCount("series:7") == watched : !m_ctx->toasts.empty(); }));
        // Extra time in which an unwanted or second toast would still turn up.
        test::settle(30);
        QCOMPARE(store().watchedEpisodeCount("series:7"), watched);
        if (toast.isEmpty())
            QVERIFY(m_ctx->toasts.empty());
        else
            QCOMPARE(m_ctx->toasts, (std::vector<Toast>{{toast, error}}));
        // The loaded list is remembered, an empty one too; a failed load stores nothing.
        QCOMPARE(store().knownEpisodes(7).has_value(), episodes >= 0);
        if (watched > 0) {
            s = sheet(m_cat->lost);
            // All three loaded episodes are marked and the list is remembered, so the sheet now
            // knows the series is fully watched and leaves out "markAllWatched".
            QCOMPARE(rowIds(s).mid(2), (QStringList{"markAllUnwatched", "forget"}));
            s->activate("markAllUnwatched");
            // Waits on the store because a toast from the first action may already be in the list
            // and would end the wait at once.
            QVERIFY(test::waitFor([&] { return store().watchedEpisodeCount("series:7") == 0; }));
        }
    }

    // The episodes arrive after another profile was opened: nothing is marked anywhere.
    void seriesLoadAcrossAProfileSwitch() {
        auto &src = *m_app->sources.value("pa");
        src.info = [](qint64) { return episodesInfo(2); };
        src.gate->closed = true;
        // Kept only to compare addresses; it is not read through after the switch.
        UserStore *first = m_app->state->user();
        std::optional<bool> result;
        // The lambda reaches result through its captures, which live in the closure and not in the
        // coroutine. run therefore has to stay a named variable until the coroutine has finished.
        auto run = [&]() -> QCoro::Task<> { result = co_await setItemWatched(m_app->state.get(), m_cat->lost, true); };
        auto t = run();
        QVERIFY(test::waitFor([&] { return src.asks == 1; }));
        // The switch happens while the gate still holds the answer, so the load began under one
        // profile and ends under the other.
        QVERIFY(m_app->open(m_b));
        QVERIFY(m_app->state->user() != first);
        src.gate->open();
        QVERIFY(test::waitFor([&] { return result.has_value(); }));
        QCOMPARE(*result, false);
        QCOMPARE(m_app->state->user()->watchedEpisodeCount("series:7"), 0);
        // The loaded list must not be remembered for the new profile either.
        QVERIFY(!m_app->state->user()->knownEpisodes(7));
    }

    void setItemWatchedRefusals() {
        // False means refused: a channel can't be marked, and neither can a movie without an open
        // profile.
        QCOMPARE(test::await(setItemWatched(m_app->state.get(), m_cat->news, true)), std::optional<bool>(false));
        AppState bare;
        QCOMPARE(test::await(setItemWatched(&bare, m_cat->heat, true)), std::optional<bool>(false));
        // Marking a watched movie again still ran.
        store().markWatched(m_cat->heat->key);
        // True tells that the marking ran, not that anything changed.
        QCOMPARE(test::await(setItemWatched(m_app->state.get(), m_cat->heat, true)), std::optional<bool>(true));
    }

    // The number in the title counts the places to choose from without the "New folder…" row:
    // Favorites, Kids and Films make 3. A move leaves out the place the item comes from, which
    // makes 2.
    void chooserRows_data() {
        QTest::addColumn<QString>("moveFrom");  // "-": none, "A": the first folder
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("add") << "-" << "Choose Folder (3)"
                             << QStringList{"Favorites", "Kids [2]", "Films [0]", QString::fromUtf8("New folder…")};
        QTest::newRow("move from favourites") << "fav" << "Choose Folder (2)"
                                              << QStringList{"Kids [2]", "Films [0]", QString::fromUtf8("New folder…")};
        QTest::newRow("move from a folder") << "A" << "Choose Folder (2)"
                                            << QStringList{"Favorites", "Films [0]", QString::fromUtf8("New folder…")};
    }
    void chooserRows() {
        QFETCH(QString, moveFrom);
        QFETCH(QString, title);
        QFETCH(QStringList, rows);
        const QString kids = store().createFolder("Kids");
        // The spaces are there on purpose: the row must read "Films [0]", so the name is trimmed
        // on the way.
        store().createFolder(" Films ");
        store().addToFolder(kids, {"movie:1", "movie:2"});
        std::optional<QString> from;
        // "A" is swapped for the real id, known only after the folder was made. "fav" is passed on
        // as it is.
        if (moveFrom == "A")
            from = kids;
        else if (moveFrom != "-")
            from = moveFrom;
        SheetModel *c = chooser({"movie:3"}, from);
        QVERIFY(c);
        QCOMPARE(c->kind(), QStringLiteral("folders"));
        QCOMPARE(c->title(), title);
        QCOMPARE(rowTexts(c), rows);
    }

    // Kids first receives movies 3 and 4. Movie 3 then moves to Films and movie 4 to the
    // favorites, which leaves Kids empty. Toasts pile up in one list, so the expected size grows
    // from 1 to 3 and then has to stay there.
    void chooseAddsOrMoves() {
        const QString kids = store().createFolder("Kids");
        const QString films = store().createFolder("Films");
        SheetModel *c = chooser({"movie:3", "movie:4"});
        // A folder's row id is "folder:" followed by its store id; the favorites row is plain
        // "fav".
        c->activate("folder:" + kids);
        QVERIFY(test::waitFor([&] { return !m_ctx->toasts.empty(); }));
        QCOMPARE(store().folderItems(kids), (QStringList{"movie:3", "movie:4"}));
        QCOMPARE(m_ctx->toasts.back(), (Toast{"Added to list", false}));
        c = chooser({"movie:3"}, kids);
        c->activate("folder:" + films);
        QVERIFY(test::waitFor([&] { return m_ctx->toasts.size() == 2; }));
        QCOMPARE(store().folderItems(kids), QStringList{"movie:4"});
        QCOMPARE(store().folderItems(films), QStringList{"movie:3"});
        QCOMPARE(m_ctx->toasts.back(), (Toast{"Moved", false}));
        c = chooser({"movie:4"}, kids);
        c->activate("fav");
        QVERIFY(test::waitFor([&] { return m_ctx->toasts.size() == 3; }));
        QVERIFY(store().isFavorite("movie:4"));
        QVERIFY(store().folderItems(kids).isEmpty());
        // Dismissing changes nothing and says nothing.
        c = chooser({"movie:9"});
        m_ctx->dismissTop();
        test::settle(20);
        QCOMPARE(m_ctx->toasts.size(), size_t(3));
        QVERIFY(!store().isFavorite("movie:9"));
        // A caller that left gets no toast; the choice still counts.
        c = chooser({"movie:8"});
        m_ctx->isMounted = false;
        c->activate("fav");
        // With no toast to expect, the store is the only sign that the choice went through.
        QVERIFY(test::waitFor([&] { return store().isFavorite("movie:8"); }));
        test::settle(20);
        QCOMPARE(m_ctx->toasts.size(), size_t(3));
    }

    void newFolder() {
        SheetModel *c = chooser({"movie:3"});
        const int before = int(store().folders().size());
        // A name of spaces only: nothing is made and the chooser stays open.
        c->activate("new");
        // The question lies on top of the chooser, so a top that is no longer c means it has
        // opened. When c is on top again the question has been answered.
        QVERIFY(test::waitFor([&] { return m_ctx->top() && m_ctx->top() != c; }));
        auto *q = qobject_cast<TextQuestion *>(m_ctx->top());
        QVERIFY(q);
        QCOMPARE(q->title(), QStringLiteral("New folder"));
        QCOMPARE(q->fieldLabel(), QStringLiteral("Folder name"));
        q->submit("   ");
        QVERIFY(test::waitFor([&] { return m_ctx->top() == c; }));
        QCOMPARE(int(store().folders().size()), before);
        QVERIFY(c->isOpen());
        // Cancelled: the same.
        c->activate("new");
        QVERIFY(test::waitFor([&] { return m_ctx->top() != c; }));
        qobject_cast<TextQuestion *>(m_ctx->top())->cancel();
        QVERIFY(test::waitFor([&] { return m_ctx->top() == c; }));
        QCOMPARE(int(store().folders().size()), before);
        // A real name: the folder is made (trimmed by the store) and picked.
        c->activate("new");
        QVERIFY(test::waitFor([&] { return m_ctx->top() != c; }));
        qobject_cast<TextQuestion *>(m_ctx->top())->submit("  Kids ");
        QVERIFY(test::waitFor([&] { return !m_ctx->toasts.empty(); }));
        QCOMPARE(int(store().folders().size()), before + 1);
        // A new folder is appended, so the last one is the one just made.
        const MyFolder made = store().folders().back();
        QCOMPARE(made.name, QStringLiteral("Kids"));
        QCOMPARE(made.items, QStringList{"movie:3"});
        QCOMPARE(m_ctx->toasts.back(), (Toast{"Added to list", false}));
    }

    // The chooser was opened under one profile and answered under another: the choice is dropped.
    void choiceAfterAProfileSwitch() {
        SheetModel *c = chooser({"movie:3"});
        UserStore *first = m_app->state->user();
        QVERIFY(m_app->open(m_b));
        QVERIFY(m_app->state->user() != first);
        c->activate("fav");
        // Nothing should happen, so there is no effect to wait for; the pause gives a wrong write
        // or toast time to appear.
        test::settle(30);
        QVERIFY(!m_app->state->user()->isFavorite("movie:3"));
        QVERIFY(m_ctx->toasts.empty());
    }

    void askTextAnswers_data() {
        QTest::addColumn<QString>("how");  // "save:<text>", "cancel", "dismiss"
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("none");
        // askText hands the text back untrimmed; trimming a folder name is left to the store.
        QTest::newRow("kept as typed") << "save:  Kids  " << "  Kids  " << false;
        // Saving an empty text is an answer, an empty string, and differs from cancelling, which
        // gives no value.
        QTest::newRow("empty save") << "save:" << "" << false;
        QTest::newRow("cancel") << "cancel" << "" << true;
        QTest::newRow("dismissed") << "dismiss" << "" << true;
    }
    void askTextAnswers() {
        QFETCH(QString, how);
        QFETCH(QString, answer);
        QFETCH(bool, none);
        // Two layers: the outer one is set when the coroutine has finished, the inner one is empty
        // when the question was cancelled or dismissed.
        std::optional<std::optional<QString>> result;
        auto run = [&]() -> QCoro::Task<> { result = co_await askText(m_ctx, "Rename", "Folder name", "Old"); };
        auto t = run();
        QVERIFY(test::waitFor([&] { return m_ctx->top(); }));
        auto *q = qobject_cast<TextQuestion *>(m_ctx->top());
        QVERIFY(m_ctx->shown.back().dialog);
        QCOMPARE(q->initial(), QStringLiteral("Old"));
        QCOMPARE(q->saveText(), QStringLiteral("Save"));
        QCOMPARE(q->cancelText(), QStringLiteral("Cancel"));
        // mid(5) cuts off "save:", so "save:" alone submits an empty string.
        if (how.startsWith("save:"))
            q->submit(how.mid(5));
        else if (how == "cancel")
            q->cancel();
        else
            m_ctx->dismissTop();
        QVERIFY(test::waitFor([&] { return result.has_value(); }));
        QCOMPARE(!result->has_value(), none);
        if (!none)
            QCOMPARE(**result, answer);
    }

    void addToMyListOpensTheChooser() {
        SheetModel *s = sheet(m_cat->news);
        s->activate("addToList");
        QVERIFY(test::waitFor([&] { return m_ctx->top() && m_ctx->top()->kind() == "folders"; }));
        // The action sheet closes when the chooser takes over, so the two don't stack.
        QVERIFY(!s->isOpen());
        m_ctx->top()->activate("fav");
        // The favorite shows that the chooser received this item's key from the sheet.
        QVERIFY(test::waitFor([&] { return store().isFavorite(m_cat->news->key); }));
    }
};

// The sheets are checked as models only, so a core application without a window system is enough.
QTEST_GUILESS_MAIN(TestItemActions)
#include "tst_item_actions.moc"
