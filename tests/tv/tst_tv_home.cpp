// The TV home's view-model over a real app state, the real adult lock and the manual clock: first
// focus, tab switching by a resting focus, moves between the columns, the back chain, refreshes
// over a shown list, the panels and banners per status, the cached section lists, profile
// switches and the menu entries; and how tvOpenItem routes what a list opens.
#include "tv/tv_home_fixture.h"

#include "core/clock.h"
#include "l10n/ui_language.h"
#include "state/focus/tv_focus_engine.h"
#include "tv/home/tv_home_open.h"

#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

const QString kLive = "menu.live";

struct FocusAsk {
    QString node;
    int mode;
};

QList<FocusAsk> asks(const QSignalSpy &spy) {
    QList<FocusAsk> out;
    for (const auto &args : spy)
        out << FocusAsk{args.at(0).toString(), args.at(1).toInt()};
    return out;
}

QStringList menuIds(const TvHomeModel &m) {
    QStringList ids;
    for (const QVariant &v : m.menu())
        ids << v.toMap().value("id").toString();
    return ids;
}

}  // namespace

class TestTvHome : public QObject {
    Q_OBJECT
    std::unique_ptr<HomeFixture> m_fx;

    AppState *state() const { return m_fx->state(); }

private Q_SLOTS:
    void init() {
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
        setPlatformTag(QStringLiteral("android-tv"));
        WatchFilter::session().clear();
        m_fx = std::make_unique<HomeFixture>();
    }
    void cleanup() {
        m_fx.reset();
        setPlatformTag(QStringLiteral("desktop"));
        WatchFilter::session().clear();
    }

    void firstFocusFollowsTheSettingAndThePanels() {
        // Without an account the welcome panel's first button takes the first focus.
        QVERIFY(m_fx->app.start({shellProfile("p1", "One")}));
        {
            auto m = m_fx->model();
            QCOMPARE(m->status(), CatalogStatus::noAccount);
            QCOMPARE(m->firstFocus(), QString("home.panel"));
        }
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        QCOMPARE(m->status(), CatalogStatus::ready);
        QCOMPARE(m->firstFocus(), QString("menu.search"));
        state()->settings().setFocusSearchOnOpen(false);
        QCOMPARE(m->firstFocus(), kLive);
    }

    void aTabShowsOnlyAfterTheFocusRestsOnIt() {
        ManualClockScope clock;
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        m->setMenuFocused(true);
        // Passing over Movies on the way to Series shows neither until the focus rests.
        m->menuFocus(TvHomeModel::Movies, true);
        clock.clock.advance(200);
        m->menuFocus(TvHomeModel::Movies, false);
        m->menuFocus(TvHomeModel::Series, true);
        clock.clock.advance(249);
        QCOMPARE(m->tab(), int(TvHomeModel::Live));
        QCOMPARE(m->pendingTab(), int(TvHomeModel::Series));
        clock.clock.advance(2);
        QCOMPARE(m->tab(), int(TvHomeModel::Series));
        QCOMPARE(m->pendingTab(), -1);
        // The focus on the shown tab's entry or an entry without a tab changes nothing.
        m->menuFocus(TvHomeModel::Series, true);
        m->menuFocus(-1, true);
        QCOMPARE(m->pendingTab(), -1);
        clock.clock.advance(1000);
        QCOMPARE(m->tab(), int(TvHomeModel::Series));
    }

    void okAndRightShowAPendingTabAtOnce() {
        ManualClockScope clock;
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        m->setMenuFocused(true);
        m->menuFocus(TvHomeModel::Movies, true);
        m->act("movies");
        QCOMPARE(m->tab(), int(TvHomeModel::Movies));
        QCOMPARE(m->pendingTab(), -1);

        // Right on a pending entry: the tab shows, the focus stays on the entry, and after the
        // frame it goes to the selected category's row.
        QSignalSpy spy(m.get(), &TvHomeModel::focusRequested);
        m->menuFocus(TvHomeModel::Series, true);
        QCOMPARE(m->menuRight(), QString("menu.series"));
        QCOMPARE(m->tab(), int(TvHomeModel::Series));
        QCOMPARE(asks(spy).size(), 1);
        QCOMPARE(asks(spy)[0].node, QString("cat.*"));
        QCOMPARE(asks(spy)[0].mode, int(TvHomeModel::AfterFrame));
        clock.clock.advance(300);
        QCOMPARE(m->tab(), int(TvHomeModel::Series));
        // Without a pending tab the right arrow goes straight to the target.
        QCOMPARE(m->menuRight(), QString("cat.*"));
        // Favorites and Watched have no category column: ordinary movement into the content.
        m->selectTab(TvHomeModel::Favorites);
        QCOMPARE(m->menuRight(), QString());
        QCOMPARE(m->contentLeft(), QString("menu.favorites"));
        QVERIFY(!m->showCategories());
    }

    void theColumnsTargetsPerStatus() {
        QVERIFY(m_fx->app.start({shellProfile("p1", "One")}));
        {
            auto m = m_fx->model();
            QCOMPARE(m->rightTarget(), QString("home.panel"));
            QCOMPARE(m->contentLeft(), kLive);
            QVERIFY(!m->showCategories());
        }
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        QVERIFY(m->showCategories());
        QCOMPARE(m->rightTarget(), QString("cat.*"));
        QCOMPARE(m->contentLeft(), QString("cat.*"));
        m->selectCategory("1");
        QCOMPARE(m->rightTarget(), QString("cat.1"));
        QCOMPARE(m->contentLeft(), QString("cat.1"));
    }

    void theBackChain() {
        ManualClockScope clock;
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        bool miniVideo = false, miniFocus = false;
        int unfocus = 0, choices = 0, confirms = 0;
        bool confirmAnswer = false;
        m->mini.holdsVideo = [&] { return miniVideo; };
        m->mini.holdsFocus = [&] { return miniFocus; };
        m->mini.unfocus = [&] { ++unfocus; };
        m->mini.showChoices = [&] { ++choices; };
        m->confirmExit = [&]() -> QCoro::Task<bool> {
            ++confirms;
            co_return confirmAnswer;
        };
        QSignalSpy spy(m.get(), &TvHomeModel::focusRequested);

        // Digits typed: only cleared, even in the menu on Live.
        m->setMenuFocused(true);
        QVERIFY(m->pageKey(Qt::Key_4, 0, false));
        QVERIFY(!m->backLeaves());
        m->backKey();
        QCOMPARE(m->digits(), QString());
        QCOMPARE(m_fx->leaves, 0);
        QVERIFY(spy.isEmpty());

        // The small window holds the focus and a video: it lets go of the focus.
        miniVideo = miniFocus = true;
        m->backKey();
        QCOMPARE(unfocus, 1);
        miniFocus = false;

        // Focus in the list: to the current tab's entry, or the pending one's.
        m->setMenuFocused(false);
        m->selectTab(TvHomeModel::Movies);
        m->backKey();
        QCOMPARE(asks(spy).last().node, QString("menu.movies"));
        m->menuFocus(TvHomeModel::Series, true);
        m->backKey();
        QCOMPARE(asks(spy).last().node, QString("menu.series"));
        QCOMPARE(asks(spy).last().mode, int(TvHomeModel::Now));
        m->menuFocus(TvHomeModel::Series, false);

        // In the menu on another tab: Live, with the focus on its entry.
        m->setMenuFocused(true);
        m->backKey();
        QCOMPARE(m->tab(), int(TvHomeModel::Live));
        QCOMPARE(asks(spy).last().node, kLive);

        // On Live in the menu with a video in the small window: its choices, never leaving.
        QVERIFY(!m->backLeaves());
        m->backKey();
        QCOMPARE(choices, 1);
        QCOMPARE(m_fx->leaves, 0);
        miniVideo = false;

        // A pending tab at the last step: nothing.
        m->menuFocus(TvHomeModel::Movies, true);
        QVERIFY(!m->backLeaves());
        const int before = int(spy.size());
        m->backKey();
        QCOMPARE(int(spy.size()), before);
        QCOMPARE(m_fx->leaves, 0);
        m->menuFocus(TvHomeModel::Movies, false);

        // "tizen" asks first; Cancel stays, Exit leaves.
        setPlatformTag(QStringLiteral("tizen"));
        QVERIFY(!m->backLeaves());
        m->backKey();
        QCOMPARE(confirms, 1);
        QCOMPARE(m_fx->leaves, 0);
        confirmAnswer = true;
        m->backKey();
        QCOMPARE(confirms, 2);
        QCOMPARE(m_fx->leaves, 1);

        // Elsewhere the back key leaves without asking.
        setPlatformTag(QStringLiteral("android-tv"));
        QVERIFY(m->backLeaves());
        m->backKey();
        QCOMPARE(m_fx->leaves, 2);
        QCOMPARE(confirms, 2);
    }

    void aRefreshOverAShownListKeepsTheListAndItsFocus() {
        auto script = m_fx->app.script("p1");
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        QCOMPARE(m->listKind(), QString("channels"));
        const int resets = m->channels()->resets();
        QSignalSpy spy(m.get(), &TvHomeModel::focusRequested);

        script->downloadGate->closed = true;
        m_fx->catalog = homeCatalog();  // the rebuilt catalog holds the same channels
        auto done = state()->refresh();
        QVERIFY(waitFor([&] { return state()->phase() == LoadPhase::refreshing; }));
        QCOMPARE(state()->catalogStatus(), CatalogStatus::loading);
        QCOMPARE(m->status(), CatalogStatus::ready);
        QVERIFY(m->loadingHeader());
        QCOMPARE(m->listKind(), QString("channels"));
        // Number entry keeps working meanwhile.
        QVERIFY(m->pageKey(Qt::Key_7, 0, false));
        m->jumpToDigits();
        QCOMPARE(m->jumpKey(), QString("live:n2"));

        script->downloadGate->open();
        QVERIFY(waitFor([&] { return done.isFinished(); }));
        QVERIFY(waitFor([&] { return state()->catalog() == m_fx->catalog; }));
        QVERIFY(!m->loadingHeader());
        QCOMPARE(m->channels()->resets(), resets);
        QCOMPARE(m->channels()->count(), 4);
        // No status change reached the page, so no focus was moved.
        for (const FocusAsk &a : asks(spy))
            QCOMPARE(a.node, QString("home.jump"));
    }

    void aFailedFirstLoadFocusesTryAgain() {
        auto script = m_fx->app.script("p1");
        QVERIFY(m_fx->app.start({shellProfile("p1", "One")}));
        script->downloadGate->closed = true;
        script->downloadFailure = [] { return std::make_exception_ptr(std::runtime_error("boom")); };
        QFuture<void> opened = state()->openProfile(shellProfile("p1", "One"));
        QVERIFY(waitFor([&] { return state()->catalogStatus() == CatalogStatus::loading; }));
        auto m = m_fx->model();
        QCOMPARE(m->status(), CatalogStatus::loading);
        QCOMPARE(m->panel().value("kind").toString(), QString("loading"));
        QSignalSpy spy(m.get(), &TvHomeModel::focusRequested);
        script->downloadGate->open();
        QVERIFY(waitFor([&] { return state()->catalogStatus() == CatalogStatus::error; }));
        QCOMPARE(m->status(), CatalogStatus::error);
        QVERIFY(!spy.isEmpty());
        QCOMPARE(asks(spy).last().node, QString("home.panel"));
        QCOMPARE(asks(spy).last().mode, int(TvHomeModel::AfterFrameRoute));
        const QVariantList buttons = m->panel().value("buttons").toList();
        QCOMPARE(buttons.first().toMap().value("label").toString(), QString("Try again"));
        QCOMPARE(m->rightTarget(), QString("home.panel"));
        // Digits do nothing on a panel.
        QVERIFY(!m->pageKey(Qt::Key_5, 0, false));
        QCOMPARE(m->digits(), QString());
    }

    void panelAndBannerTexts_data() {
        QTest::addColumn<QString>("road");  // how the state gets there
        QTest::addColumn<bool>("issue");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");  // "@error" stands for the last error, "@issue" for the issue's title ". " body
        QTest::addColumn<QStringList>("banners");

        QTest::newRow("no account") << "none" << false << "welcome" << "Welcome to Vexo Player"
                                    << "Add your IPTV account to watch live TV, movies and series. You can also play "
                                       "videos from your home network."
                                    << QStringList{};
        QTest::newRow("loading") << "loading" << false << "loading" << "Loading list" << "@status" << QStringList{};
        QTest::newRow("error") << "error" << false << "error" << "Couldn't load the list" << "@error" << QStringList{};
        QTest::newRow("error with issue") << "error" << true << "error" << "Couldn't load the list" << "@error\n\n@issue"
                                          << QStringList{};
        QTest::newRow("empty") << "empty" << false << "empty" << "This list is empty"
                               << "Your provider sent no channels, movies or series for this account. Try again later "
                                  "or check the account details."
                               << QStringList{};
        QTest::newRow("empty with issue") << "empty" << true << "empty" << "@issueTitle" << "@issueBody" << QStringList{};
        QTest::newRow("ready") << "ready" << false << "" << "" << "" << QStringList{};
        QTest::newRow("ready, stale") << "stale" << false << "" << "" << "" << QStringList{"stale"};
        QTest::newRow("ready, issue and stale") << "stale" << true << "" << "" << "" << QStringList{"account", "stale"};
    }
    void panelAndBannerTexts() {
        QFETCH(QString, road);
        QFETCH(bool, issue);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QStringList, banners);
        auto script = m_fx->app.script("p1");
        if (issue)
            script->account.status = "Expired";
        script->downloadFailure = road == "error" || road == "stale"
                                      ? std::function<std::exception_ptr()>([] {
                                            return std::make_exception_ptr(std::runtime_error("down"));
                                        })
                                      : nullptr;
        QVERIFY(m_fx->app.start({shellProfile("p1", "One")}));
        if (road == "loading") {
            script->loginGate->closed = true;
            state()->openProfile(shellProfile("p1", "One"));
            QVERIFY(waitFor([&] { return state()->catalogStatus() == CatalogStatus::loading; }));
        } else if (road == "error" || road == "empty") {
            state()->catalogBuilder = [](const QString &, bool, bool) { return Catalog::empty(); };
            QVERIFY(m_fx->app.openAndIdle(shellProfile("p1", "One")));
        } else if (road == "ready" || road == "stale") {
            QVERIFY(m_fx->openWith(homeCatalog()));
            if (road == "stale")
                QVERIFY(m_fx->app.refresh().has_value());
        }
        auto m = m_fx->model();
        const QVariantMap panel = m->panel();
        QCOMPARE(panel.value("kind").toString(), kind);
        const AppLocalizations &l10n = UiLanguage::instance()->l10n();
        const auto accountIssue = state()->accountIssue();
        QCOMPARE(accountIssue.has_value(), issue);
        const QString issueTitle = issue ? AccountIssueL10n::title(*accountIssue, l10n) : QString();
        const QString issueBody = issue ? AccountIssueL10n::body(*accountIssue, l10n) : QString();
        title.replace("@issueTitle", issueTitle);
        body.replace("@issueBody", issueBody)
            .replace("@issue", issueTitle + ". " + issueBody)
            .replace("@error", state()->lastError().value_or("?"))
            .replace("@status", state()->statusLine());
        QCOMPARE(panel.value("title").toString(), title);
        QCOMPARE(panel.value("body").toString(), body);
        QStringList ids;
        for (const QVariant &b : m->banners())
            ids << b.toMap().value("id").toString();
        QCOMPARE(ids, banners);
        if (banners.contains("stale")) {
            const QVariantMap stale = m->banners().last().toMap();
            QCOMPARE(stale.value("text").toString(),
                     "Showing the saved list. Couldn't update: " + state()->staleListReason().value_or("?"));
            QCOMPARE(stale.value("button").toString(), QString("Try again"));
        }
        if (kind == "welcome") {
            QStringList keys;
            for (const QVariant &b : panel.value("buttons").toList())
                keys << b.toMap().value("key").toString();
            QCOMPARE(keys, (QStringList{"tvHomeSetupWithPhone", "tvHomeAddAccount", "tvHomeMedia"}));
        }
        // The held open ends before the state goes.
        script->loginGate->open();
        QVERIFY(waitFor([&] { return state()->phase() != LoadPhase::refreshing && state()->phase() != LoadPhase::loadingCache; }));
    }

    void theCountFollowsTheWatchFilter() {
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        m->selectTab(TvHomeModel::Movies);
        // The lock guards: the adult movie is not listed under All.
        QCOMPARE(m->count(), 3);
        m_fx->user()->markWatched("movie:1", 60000);
        m->setWatchFilter(WatchFilter::unwatched);
        QCOMPARE(keysOf(m->items()), (QStringList{"movie:2", "movie:4"}));
        QCOMPARE(m->count(), 2);
        m->setWatchFilter(WatchFilter::watched);
        QCOMPARE(m->count(), 1);
        QCOMPARE(m->emptyList(), QVariantMap());
        m_fx->user()->markUnwatched({"movie:1"});
        QCOMPARE(m->count(), 0);
        QCOMPARE(m->listKind(), QString("empty"));
        QCOMPARE(m->emptyList().value("title").toString(), QString("Nothing here is “Watched”."));
        // Live is never filtered; an empty category there finds no results.
        m->selectTab(TvHomeModel::Live);
        QCOMPARE(m->watchFilter(), WatchFilter(WatchFilter::all));
        QVERIFY(!m->showFilterChips());
    }

    void sectionListsAreBuiltOncePerKey() {
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        const int start = m->itemsBuilds();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(int(m->items().size()), 4);  // Live without the adult channel
        m_fx->user()->toggleFavorite("live:n1");  // a rebuild of the page
        QCOMPARE(m->itemsBuilds(), start);
        // Without guarding, All is the catalog's own list, shared rather than copied.
        QVERIFY(await(m_fx->lock->lock.check("1234", true)) == PinCheck::ok);
        QVERIFY(!m_fx->lock->lock.guarding());
        QCOMPARE(m->itemsBuilds(), start + 1);
        QCOMPARE(m->sectionList().get(), &state()->catalog()->sectionItems(Section::live));
        m->selectCategory("9");
        QCOMPARE(keysOf(m->items()), QStringList{"live:x1"});
        QCOMPARE(m->itemsBuilds(), start + 2);
        m->selectTab(TvHomeModel::Movies);
        m->setWatchFilter(WatchFilter::unwatched);
        m->setWatchFilter(WatchFilter::all);
        QCOMPARE(m->itemsBuilds(), start + 3);
        m->items();
        QCOMPARE(m->itemsBuilds(), start + 3);
        // A new catalog object is a new key.
        QVERIFY(m_fx->openWith(homeCatalog()));
        QCOMPARE(m->itemsBuilds(), start + 4);
    }

    void aProfileSwitchClearsItsChoicesAndKeepsTheTab() {
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        m->selectTab(TvHomeModel::Movies);
        m->selectCategory("10");
        m->selectTab(TvHomeModel::Live);
        m->selectCategory("1");
        QVERIFY(m->pageKey(Qt::Key_5, 0, false));
        m->jumpToDigits();
        QCOMPARE(m->jumpKey(), QString("live:n1"));
        QVERIFY(m->pageKey(Qt::Key_2, 0, false));
        QCOMPARE(m->digits(), QString("2"));
        // Another catalog with the same categories: the choices stay on the same profile.
        QVERIFY(m_fx->openWith(homeCatalog()));
        QCOMPARE(m->categoryOf(TvHomeModel::Live), std::optional<QString>("1"));
        QVERIFY(m_fx->openWith(homeCatalog(), "p2", "Two"));
        QCOMPARE(m->tab(), int(TvHomeModel::Live));
        QCOMPARE(m->categoryOf(TvHomeModel::Live), std::nullopt);
        QCOMPARE(m->categoryOf(TvHomeModel::Movies), std::nullopt);
        QCOMPARE(m->digits(), QString());
        QCOMPARE(m->jumpKey(), QString());
        QCOMPARE(m->profileName(), QString("Two"));
    }

    void menuEntriesFollowThePlatformAndTheAdapter() {
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        QCOMPARE(menuIds(*m), (QStringList{"search", "live", "multiview", "movies", "series", "favorites", "watched",
                                            "media", "settings"}));
        m->hasDownloads = [] { return true; };
        QVERIFY(menuIds(*m).contains("downloads"));
        QCOMPARE(menuIds(*m).indexOf("downloads"), menuIds(*m).indexOf("media") + 1);
        setPlatformTag(QStringLiteral("tizen"));
        QVERIFY(!menuIds(*m).contains("multiview"));
        // The small window's entries come first while it holds a video.
        m->mini.holdsVideo = [] { return true; };
        m->mini.title = [] { return QString("News One"); };
        QCOMPARE(menuIds(*m).mid(0, 3), (QStringList{"miniBack", "miniClose", "search"}));
        QVERIFY(m->menu().first().toMap().value("label").toString().contains("News One"));
        // A tab switch or a typed digit leaves the menu's entries (and the focus on them) alone.
        m->selectTab(TvHomeModel::Movies);
        QSignalSpy menuSpy(m.get(), &TvHomeModel::menuChanged);
        QSignalSpy panelSpy(m.get(), &TvHomeModel::panelChanged);
        m->selectTab(TvHomeModel::Series);
        m->selectTab(TvHomeModel::Live);
        QVERIFY(m->pageKey(Qt::Key_1, 0, false));
        m_fx->user()->toggleFavorite("live:n1");
        QCOMPARE(menuSpy.size(), 0);
        QCOMPARE(panelSpy.size(), 0);
    }

    void pageKeysOutsideTheMenu() {
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        QList<int> jumps;
        m->jumpFocus = [&](int d) { jumps << d; };
        m->setMenuFocused(true);
        QVERIFY(!m->pageKey(Qt::Key_PageDown, 0, false));
        m->setMenuFocused(false);
        QVERIFY(m->pageKey(Qt::Key_PageDown, 0, false));
        QVERIFY(m->pageKey(Qt::Key_ChannelUp, 0, false));
        QVERIFY(!m->pageKey(Qt::Key_PageDown, 0, true));  // repeats pass
        QCOMPARE(jumps, (QList<int>{TvFocusEngine::Down, TvFocusEngine::Up}));
        QVERIFY(!m->pageKey(Qt::Key_A, 0, false));
    }

    void tvOpenItemRoutes() {
        QVERIFY(m_fx->openWith(homeCatalog()));
        const CatalogPtr c = state()->catalog();
        AdultLock &lock = m_fx->lock->lock;
        QStringList opened;
        ItemList given;
        int gates = 0;
        bool answer = true, mounted = true;
        TvOpenRoutes routes;
        routes.gate = [&](ItemPtr) -> QCoro::Task<bool> {
            ++gates;
            co_return answer;
        };
        routes.mounted = [&] { return mounted; };
        routes.player = [&](ChannelPtr ch, ItemList list) -> QCoro::Task<> {
            opened << "player:" + ch->key;
            given = list;
            co_return;
        };
        routes.movie = [&](MoviePtr mv, ItemList list) -> QCoro::Task<> {
            opened << "movie:" + mv->key;
            given = list;
            co_return;
        };
        routes.series = [&](SeriesPtr s) -> QCoro::Task<> {
            opened << "series:" + s->key;
            given.clear();
            co_return;
        };
        const auto item = [&](const QString &key) { return c->item(key); };
        // A favourite channel zaps through the list's channels only.
        const ItemList favorites{item("live:n2"), item("movie:1"), item("live:s1"), item("series:7")};
        QVERIFY(await(tvOpenItemWith(routes, &lock, item("live:n2"), favorites)));
        QCOMPARE(opened.last(), QString("player:live:n2"));
        QCOMPARE(keysOf(given), (QStringList{"live:n2", "live:s1"}));
        QCOMPARE(gates, 0);
        // A mixed list stays whole for a movie (series included).
        QVERIFY(await(tvOpenItemWith(routes, &lock, item("movie:1"), favorites)));
        QCOMPARE(keysOf(given), keysOf(favorites));
        // A guarded movie asks the PIN; its page gets the list without what the lock still hides.
        const ItemList adultMix{item("movie:3"), item("movie:2"), item("series:8")};
        QVERIFY(await(tvOpenItemWith(routes, &lock, item("movie:3"), adultMix)));
        QCOMPARE(gates, 1);
        QCOMPARE(opened.last(), QString("movie:movie:3"));
        QCOMPARE(keysOf(given), QStringList{"movie:2"});
        // A series gets no list.
        QVERIFY(await(tvOpenItemWith(routes, &lock, item("series:7"), favorites)));
        QCOMPARE(opened.last(), QString("series:series:7"));
        // A refused PIN, or a page gone while it was asked, opens nothing.
        const int count = int(opened.size());
        answer = false;
        QVERIFY(await(tvOpenItemWith(routes, &lock, item("live:x1"), {item("live:x1")})));
        answer = true;
        mounted = false;
        QVERIFY(await(tvOpenItemWith(routes, &lock, item("series:8"), {})));
        QCOMPARE(int(opened.size()), count);
        QCOMPARE(gates, 3);
    }
};

QTEST_MAIN(TestTvHome)
#include "tst_tv_home.moc"
