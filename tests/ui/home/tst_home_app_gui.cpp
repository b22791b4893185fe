// Home, History and Follows on the real app with a fresh data folder and an Xtream account at
// the provider fixture: a watched movie shows in Home's continue row, the search finds it, the
// history lists it, and the follows page lists and drops a followed series. Screenshots land in
// $VEXO_SHOTS_DIR/home.
#include "core/clock.h"
#include "data/catalog/catalog.h"
#include "data/stores/profile_store.h"
#include "data/stores/user_store.h"
#include "fixtures/provider_fixture.h"
#include "state/app_state.h"
#include "state/theme/app_look.h"
#include "support/test_support.h"
#include "l10n/ui_language.h"
#include "data/stores/settings_store.h"
#include "ui/browse/grid_geometry.h"
#include "ui/real_app.h"
#include "ui/accounts/account_env.h"
#include "ui/cards/item_card.h"
#include "ui/home/home_search_model.h"

#include <QProcess>
#include <QScopeGuard>
#include <QPointer>
#include <QQuickItem>
#include <QtTest>

#include <functional>

using namespace vexo;
using test::ProviderFixture;

class TestHomeApp : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    std::unique_ptr<ProviderFixture> m_fixture;
    test::RealApp m_app;
    test::UiShots *m_shots = nullptr;

    QQuickWindow *window() const { return m_app.window(); }
    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    Navigator *nav() const { return m_app.nav(); }
    bool settledOn(const QString &name) { return m_app.settledOn(name); }
    bool click(const QString &name) { return m_app.click(name); }
    AppState *state() const { return AppState::instance(); }
    UserStore *user() const { return state()->user(); }
    void push(const char *route, bool flag = false) {
        QQuickItem *home = find("homePage");
        QVERIFY(home);
        windowAccountEnv(home)->push(PageRoute{route, {}, {}, std::nullopt, flag});
    }
    void backHome() {
        nav()->popUntil(nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        QVERIFY(test::waitFor([&] { return find("homeScreen") != nullptr; }));
    }

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }

    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // The second start of a restart runs in a process of its own: nothing of the first here.
        if (restartChild())
            return;
        m_fixture = std::make_unique<ProviderFixture>("anna", "s3cret-pass");
        m_fixture->generateLists(6, 5, 4);
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("home"), &error), qPrintable(error));
        m_shots = &m_app.shots();
        QVERIFY(test::waitFor([&] { return find("homeScreen") != nullptr; }, vexo::test::kHangMs));
        // The welcome view while there is no account.
        QVERIFY(find("homeWelcome"));
        m_shots->grab("00-home-welcome");

        const Profile profile("pfix", "Living room", m_fixture->baseUrl(), "anna", "s3cret-pass", ProfileKind::xtream);
        QVERIFY(m_app.openAccount(profile));
        QVERIFY(user());
        // The search field takes the focus by itself once the first catalog is there.
        QVERIFY(test::waitFor([&] { return find("homeSearchField")->hasActiveFocus(); }));
    }

    void cleanupTestCase() {
        if (!restartChild())
            m_app.removeProfiles();
    }

    void aWatchedMovieShowsInTheContinueRow() {
        QVERIFY(find("homeDashboard"));
        QVERIFY(!find("homeRow_recent"));
        m_shots->grab("01-home-catalog");
        // What the player writes when a movie was watched for a while.
        const ItemPtr movie = state()->catalog()->movies().front();
        user()->saveProgress(movie->key, 40 * 60'000, 100 * 60'000);
        user()->addRecent(RecentEntry{movie->key, Clock::nowMs(), std::nullopt, std::nullopt});
        QVERIFY(test::waitFor([&] { return find("homeRow_recent") != nullptr; }));
        QQuickItem *progress = nullptr;
        QVERIFY(test::waitFor([&] { return (progress = test::RealApp::findIn(find("homeRow_recent"), "posterProgress")) != nullptr; }));
        m_shots->grab("02-home-continue-row");
        // A later save raises no counter; Home shown again reads the new progress.
        const auto shownProgress = [&] {
            QQuickItem *bar = test::RealApp::findIn(find("homeRow_recent"), "posterProgress");
            return bar ? bar->parentItem()->property("progress").toDouble() : -1.0;
        };
        QCOMPARE(shownProgress(), 0.4);
        user()->saveProgress(movie->key, 80 * 60'000, 100 * 60'000);
        push("follows");
        QVERIFY(settledOn("followsScreen"));
        backHome();
        QVERIFY(test::waitFor([&] { return qAbs(shownProgress() - 0.8) < 1e-6; }));
        // Clearing the row asks in the error colours; No keeps it.
        QVERIFY(click("recent_clear"));
        QVERIFY(test::waitFor([&] { return find("confirmYes") != nullptr; }));
        QVERIFY(find("confirmYes")->property("danger").toBool());
        QVERIFY(click("confirmNo"));
        QVERIFY(test::waitFor([&] { return find("confirmYes") == nullptr; }));
        QCOMPARE(user()->recent().size(), 1);
    }

    // A new theme recolours the cards Home shows without making them again; a setting the rows
    // are made of (history kept or not) makes them again.
    void aThemeKeepsTheCardsASettingOfTheRowsRemakesThem() {
        QQuickItem *row = nullptr;
        test::settle(500);  // what the test before left on its way
        QVERIFY(test::waitFor([&] { return (row = find("homeRow_recent")) != nullptr; }));
        const QPointer<QQuickItem> kept(row);
        AppLook *look = AppLook::instance();
        QSignalSpy remade(find("homeScreen")->property("homeModel").value<QObject *>(), SIGNAL(rowsChanged()));
        state()->settings().setThemeVariant(AppThemeVariant::light);
        QVERIFY(test::waitFor([&] { return look->variant() == AppThemeVariant::light && !look->animating(); }));
        test::settle(100);
        m_shots->grab("06-home-light-after-switch");
        // The window shows the new palette whole, not a step of the blend: an empty spot of the
        // page beside the one recent card.
        QCOMPARE(m_shots->window()->grabWindow().pixelColor(700, 400), AppPalette::light().bg());
        QCOMPARE(remade.size(), 0);
        QVERIFY(kept);
        QCOMPARE(find("homeRow_recent"), kept.data());
        state()->settings().setThemeVariant(AppThemeVariant::black);
        QVERIFY(test::waitFor([&] { return look->variant() == AppThemeVariant::black && !look->animating(); }));
        state()->settings().setRecordHistory(false);
        QVERIFY(test::waitFor([&] { return find("homeRow_recent") == nullptr; }));
        state()->settings().setRecordHistory(true);
        QVERIFY(test::waitFor([&] { return find("homeRow_recent") != nullptr; }));
    }

    // A refresh of the list makes the home's rows once, when the new catalog comes: not also for
    // the phase and status changes around it, each of which made every card again.
    void aRefreshMakesTheRowsOnceWhenItsCatalogComes() {
        test::settle(300);
        QVERIFY(find("homeDashboard"));
        QSignalSpy remade(find("homeScreen")->property("homeModel").value<QObject *>(), SIGNAL(rowsChanged()));
        QSignalSpy published(state(), &AppState::catalogChanged);
        QVERIFY(click("homeMore"));
        QVERIFY(test::waitFor([&] { return find("homeMenu_refresh") != nullptr; }));
        test::settle(300);
        QVERIFY(click("homeMenu_refresh"));
        QVERIFY(test::waitFor([&] { return find("confirmYes") != nullptr; }));
        QVERIFY(click("confirmYes"));
        QVERIFY(test::waitFor([&] { return !published.isEmpty() && state()->phase() == LoadPhase::idle; }, vexo::test::kHangMs));
        test::settle(300);
        QCOMPARE(published.size(), 1);
        QCOMPARE(remade.size(), 1);
        QVERIFY(find("homeDashboard"));
        QVERIFY(!find("catalogLoading"));
    }

    // A hovered row shows its chevrons only where it has more to scroll to.
    void rowChevronsShowOnlyWhereTheRowScrolls() {
        const auto hover = [&](const char *row) {
            QQuickItem *r = find(row);
            if (!r)
                return false;
            const QPointF centre = r->mapToScene(QPointF(r->width() / 2, r->height() - 40));
            QTest::mouseMove(window(), centre.toPoint());
            test::settle(100);
            return true;
        };
        const auto shown = [&](const char *name) { return test::RealApp::findIn(find("homeRow_recent"), name) != nullptr; };
        window()->resize(1280, 800);
        QVERIFY(test::waitFor([&] { return find("homeRow_recent") != nullptr; }));
        QVERIFY(hover("homeRow_recent"));
        QVERIFY(!shown("rowChevronRight"));
        QVERIFY(!shown("rowChevronLeft"));

        QSet<QString> added;
        const auto &movies = state()->catalog()->movies();
        for (size_t i = 1; i < movies.size(); ++i) {
            user()->addRecent(RecentEntry{movies[i]->key, Clock::nowMs() - 1000 * qint64(i), std::nullopt, std::nullopt});
            added << movies[i]->key;
        }
        window()->resize(420, 800);
        test::settle(300);
        QVERIFY(hover("homeRow_recent"));
        QVERIFY(test::waitFor([&] { return shown("rowChevronRight"); }));
        QVERIFY(!shown("rowChevronLeft"));
        m_shots->grab("02b-home-row-chevron");
        user()->removeRecent(added);
        window()->resize(1280, 800);
        QVERIFY(test::waitFor([&] { return user()->recent().size() == 1; }));
    }

    void theSearchFindsAndClears() {
        QVERIFY(click("homeSearchField"));
        for (const char c : QByteArray("movie"))
            QTest::keyClick(window(), c);
        QVERIFY(test::waitFor([&] { return find("homeResults") != nullptr; }));
        QVERIFY(!find("homeDashboard"));
        m_shots->grab("03-home-search");
        QVERIFY(click("searchClear"));
        QVERIFY(test::waitFor([&] { return find("homeDashboard") != nullptr; }));
    }

    // The result rows fill in and end as the search found them; the dashboard hidden behind them
    // makes no rows meanwhile (they would all be made at once); a row that stays for the next
    // letter keeps its place and shows the new matches.
    void theResultRowsFillWhileTheHiddenDashboardWaits() {
        window()->resize(1280, 430);
        QVERIFY(test::waitFor([&] { return window()->height() == 430; }));
        QPointer<QQuickItem> dashboard = find("homeDashboard");
        QVERIFY(dashboard);
        test::settle(300);
        const auto madeRows = [](QQuickItem *list) {
            int n = 0;
            for (QQuickItem *child : list->property("contentItem").value<QQuickItem *>()->childItems())
                n += child->objectName().startsWith("homeRow") ? 1 : 0;
            return n;
        };
        const int made = madeRows(dashboard);
        const int all = find("homeScreen")->property("homeModel").value<QObject *>()->property("rows").toList().size();
        QVERIFY2(made < all, qPrintable(QString("%1 of %2 rows made: the window shows them all").arg(made).arg(all)));

        auto *search = find("homeScreen")->property("searchModel").value<HomeSearchModel *>();
        QVERIFY(search);
        // A failed step leaves no search open and no small window to the functions after it.
        const auto restore = qScopeGuard([&] {
            search->clearSearch();
            window()->resize(1280, 800);
        });
        // The cards a row shows, left to right, against the search's own matches of its section.
        const auto cardsOf = [](QQuickItem *row) {
            QList<QPair<double, QString>> cards;
            const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                if (item->property("info").canConvert<ItemCardInfo>() && item->isVisible()) {
                    cards << qMakePair(item->mapToScene(QPointF()).x(), item->property("info").value<ItemCardInfo>().key);
                    return;
                }
                for (QQuickItem *child : item->childItems())
                    walk(child);
            };
            walk(row);
            std::sort(cards.begin(), cards.end());
            QStringList keys;
            for (const auto &c : cards)
                keys << c.second;
            return keys;
        };
        const auto matches = [&](Section section) {
            QStringList keys;
            for (const HomeSearchRow &row : search->results().rows)
                if (row.section == section)
                    for (const ItemPtr &i : row.items)
                        keys << i->key;
            return keys;
        };
        const auto rowShowsItsMatches = [&](const QString &query) {
            return test::waitFor([&] {
                QQuickItem *row = find("homeRow_searchmovie");
                return row && search->query() == query && !search->busy() && !matches(Section::movies).isEmpty() &&
                       cardsOf(row) == matches(Section::movies);
            });
        };

        QVERIFY(click("homeSearchField"));
        for (const char c : QByteArray("movie"))
            QTest::keyClick(window(), c);
        QVERIFY(rowShowsItsMatches("movie"));
        QCOMPARE(matches(Section::movies).size(), 5);
        QCOMPARE(madeRows(dashboard), made);
        m_shots->grab("03b-home-search-rows");

        QPointer<QQuickItem> row = find("homeRow_searchmovie");
        QTest::keyClick(window(), ' ');
        QTest::keyClick(window(), '3');
        QVERIFY(rowShowsItsMatches("movie 3"));
        QCOMPARE(matches(Section::movies).size(), 1);
        QCOMPARE(find("homeRow_searchmovie"), row.data());
        QCOMPARE(madeRows(dashboard), made);

        QVERIFY(click("searchClear"));
        QVERIFY(test::waitFor([&] { return find("homeDashboard") != nullptr; }));
    }

    void historyListsAndRemoves() {
        const ItemPtr channel = state()->catalog()->channels().front();
        user()->addRecent(RecentEntry{channel->key, Clock::nowMs(), std::nullopt, std::nullopt});
        // Two sections: the chips, the selected one without a check mark in its text.
        QVERIFY(test::waitFor([&] { return find("homeRecent.all") != nullptr; }));
        QVERIFY(find("homeRecent.all")->property("checked").toBool());
        QCOMPARE(find("homeRecent.all")->property("contentItem").value<QQuickItem *>()->property("text").toString(),
                 QString("All"));
        QVERIFY(click("recent_edit"));
        QVERIFY(settledOn("historyScreen"));
        QVERIFY(test::waitFor([&] { return find("historyGrid") != nullptr; }));
        m_shots->grab("04-history");
        QVERIFY(click("historySelect"));
        QVERIFY(click("historySelectAll"));
        QVERIFY(test::waitFor([&] { return find("historyTitle")->property("text").toString() == "2 selected"; }));
        m_shots->grab("05-history-selected");
        QVERIFY(click("historyRemove"));
        QVERIFY(test::waitFor([&] { return find("historyEmpty") != nullptr; }));
        QVERIFY(user()->recent().isEmpty());
        backHome();
    }

    // Escape, the mouse back button and the bar's back arrow end select mode and keep the page.
    void backEndsSelectModeFirst() {
        const ItemPtr channel = state()->catalog()->channels().front();
        const ItemPtr movie = state()->catalog()->movies().front();
        user()->addRecent(RecentEntry{movie->key, Clock::nowMs() - 1000, std::nullopt, std::nullopt});
        user()->addRecent(RecentEntry{channel->key, Clock::nowMs(), std::nullopt, std::nullopt});
        push("history");
        QVERIFY(settledOn("historyScreen"));
        auto *model = nav()->currentItem()->property("historyModel").value<QObject *>();
        QVERIFY(model);
        const auto selecting = [&] { return model->property("selecting").toBool(); };
        const auto title = [&] { return find("historyTitle")->property("text").toString(); };
        const int depth = nav()->depth();

        // The tiles follow the shared grid rule and "gridCols".
        window()->resize(1280, 800);
        const auto tilesFollow = [&](int setting) {
            QQuickItem *grid = find("historyGrid");
            QQuickItem *first = find("historyTile0");
            QQuickItem *second = find("historyTile1");
            if (!grid || !first || !second)
                return false;
            const GridGeometry g = GridGeometry::of(QSizeF(grid->width(), grid->height()), setting, false);
            const double step = second->mapToItem(grid, QPointF()).x() - first->mapToItem(grid, QPointF()).x();
            return qAbs(first->width() - g.tileWidth) < 0.5 && qAbs(step - (g.tileWidth + g.spacing)) < 0.5 &&
                   qAbs(first->mapToItem(grid, QPointF()).x() - g.left) < 0.5;
        };
        QVERIFY(test::waitFor([&] { return tilesFollow(0); }));
        state()->settings().setGridColumns(3);
        QVERIFY(test::waitFor([&] { return tilesFollow(3); }));
        state()->settings().setGridColumns(0);
        QVERIFY(test::waitFor([&] { return tilesFollow(0); }));

        struct Gesture {
            const char *name;
            std::function<void()> run;
        };
        const QList<Gesture> gestures = {
            {"Escape", [&] { QTest::keyClick(window(), Qt::Key_Escape); }},
            {"mouse back", [&] { QTest::mouseClick(window(), Qt::BackButton, {}, QPoint(640, 400)); }},
            {"back arrow", [&] { QVERIFY(click("historyBack")); }},
        };
        for (const Gesture &g : gestures) {
            QVERIFY(click("historySelect"));
            QVERIFY(test::waitFor(selecting));
            QVERIFY(click("historySelectAll"));
            QVERIFY(test::waitFor([&] { return title() == "2 selected"; }));
            g.run();
            QVERIFY2(test::waitFor([&] { return !selecting(); }), g.name);
            test::settle(100);
            QVERIFY2(nav()->depth() == depth && nav()->currentItem()->objectName() == "historyScreen", g.name);
            QCOMPARE(title(), QString("Recently Watched"));
            QCOMPARE(user()->recent().size(), 2);
            QVERIFY(find("historyTabs"));
        }
        m_shots->grab("08-history-select-escaped");
        UiLanguage::instance()->setLocale(QLocale("tr_TR"));
        // The model's texts follow the language at its next build.
        QMetaObject::invokeMethod(model, "rebuild");
        QVERIFY(test::waitFor([&] { return title() == QString::fromUtf8("Son İzlenenler"); }));
        m_shots->grab("09-history-select-escaped-tr");

        // Clear all asks with its confirm button in the error colours.
        QVERIFY(click("historyClearAll"));
        QVERIFY(test::waitFor([&] { return find("confirmYes") != nullptr; }));
        QQuickItem *yes = find("confirmYes");
        QVERIFY(yes->property("danger").toBool());
        QCOMPARE(yes->property("text").toString(), QString("Temizle"));
        test::settle(300);
        m_shots->grab("10-history-clear-confirm-tr");
        QVERIFY(click("confirmNo"));
        QVERIFY(test::waitFor([&] { return find("confirmYes") == nullptr; }));
        UiLanguage::instance()->setLocale(QLocale("en_US"));
        QMetaObject::invokeMethod(model, "rebuild");
        QVERIFY(click("historyClearAll"));
        QVERIFY(test::waitFor([&] { return find("confirmYes") != nullptr; }));
        QVERIFY(find("confirmYes")->property("danger").toBool());
        test::settle(300);
        m_shots->grab("11-history-clear-confirm");
        QVERIFY(click("confirmNo"));
        QVERIFY(test::waitFor([&] { return find("confirmYes") == nullptr; }));
        QCOMPARE(user()->recent().size(), 2);
        // Outside select mode Escape closes the page.
        QTest::keyClick(window(), Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == depth - 1; }));
        backHome();
    }

    void followsListAndUnfollow() {
        const auto series = std::dynamic_pointer_cast<const Series>(state()->catalog()->item("series:3001"));
        QVERIFY(series);
        user()->followSeries(series->seriesId, series->title, 12, series->added);
        const ItemPtr channel = state()->catalog()->channels().front();
        const qint64 start = Clock::nowMs() + 3 * 3'600'000;
        user()->addReminder(Json{{"id", 4711}, {"ch", channel->key.toStdString()}, {"cn", channel->name.toStdString()},
                                 {"t", "Late Night News"}, {"s", start}});
        push("follows");
        QVERIFY(settledOn("followsScreen"));
        QVERIFY(test::waitFor([&] { return find("followSeries_3001") != nullptr; }));
        QVERIFY(find("followReminder_4711"));
        m_shots->grab("06-follows");
        QVERIFY(click("followSeries_3001_action"));
        QVERIFY(test::waitFor([&] { return !find("followSeries_3001"); }));
        QVERIFY(!user()->isFollowingSeries(3001));
        QVERIFY(click("followReminder_4711_action"));
        QVERIFY(test::waitFor([&] { return find("followsEmpty") != nullptr; }));
        m_shots->grab("07-follows-empty");
        backHome();
    }

    // After a restart the account line still shows the whole expiry part. The restart is a new
    // process over the same data folder and keyring, as a user's is: the app's state lives in
    // process-wide objects that a second start in one process would find already made.
    void theAccountLineKeepsItsExpiryAfterARestart() {
        // "Posters in a Row" stored before the restart (the child counts the Movies grid's row).
        state()->settings().setGridColumns(4);
        window()->close();
        QVERIFY(test::waitFor([&] { return m_app.quits() == 1; }, vexo::test::kHangMs));
        QVERIFY(test::await(state()->flushAll()));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VEXO_RESTART_DATA", m_data.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"theAccountLineAfterTheRestart"});
        // The provider stand-in answers on this thread while the second start runs.
        QVERIFY(test::waitFor([&] { return child.state() == QProcess::NotRunning; }, 3 * vexo::test::kHangMs));
        const QByteArray out = child.readAll();
        QVERIFY2(child.exitCode() == 0 && out.contains("PASS   : TestHomeApp::theAccountLineAfterTheRestart()"),
                 out.constData());
    }

    // The second start (skipped unless run by the row above).
    void theAccountLineAfterTheRestart() {
        if (!restartChild())
            QSKIP("run by theAccountLineKeepsItsExpiryAfterARestart in a process of its own");
        qputenv("VEXO_DATA_DIR", qgetenv("VEXO_RESTART_DATA"));
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("home"), &error, false), qPrintable(error));
        m_shots = &m_app.shots();
        window()->resize(1280, 800);
        QQuickItem *line = nullptr;
        QVERIFY(test::waitFor([&] {
            line = find("homeAccountLine");
            return line && line->property("text").toString().contains("Expires: ");
        }, vexo::test::kHangMs));
        const auto whole = [&] {
            return line->width() >= line->implicitWidth() && !line->property("truncated").toBool();
        };
        QVERIFY2(test::waitFor(whole), qPrintable(line->property("text").toString()));
        QVERIFY(test::waitFor([&] { return find("homeDashboard") != nullptr; }));
        m_shots->settle();
        m_shots->grab("12-home-account-line-restarted");
        // Not black: the restarted window draws its page.
        const QImage shot = window()->grabWindow();
        QVERIFY(!shot.isNull());
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 16)
            for (int x = 0; x < shot.width(); x += 16)
                colours.insert(shot.pixel(x, y));
        QVERIFY2(colours.size() > 8, qPrintable(QString::number(colours.size())));
        // The stored "Posters in a Row" (4) holds for the first grid built after the start.
        QVERIFY(m_app.click("shellRailTab2"));
        QVERIFY(test::waitFor([&] { return find("browseScreen1") != nullptr; }, vexo::test::kHangMs));
        QVERIFY2(test::waitFor([&] { return postersInFirstRow(find("browseScreen1")) == 4; }, vexo::test::kHangMs),
                 qPrintable(QString::number(postersInFirstRow(find("browseScreen1")))));
        m_shots->grab("13-movies-four-in-a-row-restarted");
    }

private:
    // The poster cards shown in the grid's top row.
    static int postersInFirstRow(QQuickItem *screen) {
        QList<QQuickItem *> cards;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item || !item->isVisible())
                return;
            if (item->objectName() == QLatin1String("posterCard"))
                cards << item;
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(screen);
        double top = 1e9;
        for (QQuickItem *c : cards)
            top = std::min(top, c->mapToScene(QPointF()).y());
        int n = 0;
        for (QQuickItem *c : cards)
            n += qAbs(c->mapToScene(QPointF()).y() - top) < 1 ? 1 : 0;
        return n;
    }
    static bool restartChild() { return qEnvironmentVariableIsSet("VEXO_RESTART_DATA"); }
};

QTEST_MAIN(TestHomeApp)
#include "tst_home_app_gui.moc"
