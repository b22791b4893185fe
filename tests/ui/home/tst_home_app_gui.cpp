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
#include "support/test_support.h"
#include "ui/real_app.h"
#include "ui/accounts/account_env.h"

#include <QQuickItem>
#include <QtTest>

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
        m_fixture = std::make_unique<ProviderFixture>("anna", "s3cret-pass");
        m_fixture->generateLists(6, 5, 4);
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("home"), &error), qPrintable(error));
        m_shots = &m_app.shots();
        QVERIFY(test::waitFor([&] { return find("homeScreen") != nullptr; }, 15000));
        // The welcome view while there is no account.
        QVERIFY(find("homeWelcome"));
        m_shots->grab("00-home-welcome");

        const Profile profile("pfix", "Living room", m_fixture->baseUrl(), "anna", "s3cret-pass", ProfileKind::xtream);
        QVERIFY(m_app.openAccount(profile));
        QVERIFY(user());
    }

    void cleanupTestCase() { m_app.removeProfiles(); }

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

    void historyListsAndRemoves() {
        const ItemPtr channel = state()->catalog()->channels().front();
        user()->addRecent(RecentEntry{channel->key, Clock::nowMs(), std::nullopt, std::nullopt});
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
};

QTEST_MAIN(TestHomeApp)
#include "tst_home_app_gui.moc"
