// The series page in the real app over an account of the provider fixture: it opens on the
// season the user last watched, with that episode's row near the top. Screenshots of the wide
// and the narrow layout and of the collapsed panel land in $VEXO_SHOTS_DIR/series.
#include "data/catalog/catalog.h"
#include "data/stores/profile_store.h"
#include "data/stores/user_store.h"
#include "fixtures/provider_fixture.h"
#include "state/app_state.h"
#include "support/test_support.h"
#include "ui/real_app.h"
#include "ui/accounts/account_env.h"
#include "l10n/ui_language.h"
#include "ui/series/series_detail_model.h"

#include <QQuickItem>
#include <QtTest>

using namespace vexo;
using test::ProviderFixture;

namespace {

// Three seasons of eight episodes, 24 in all, which is the count the follow test expects to find
// stored.
Json seriesInfo() {
    Json answer = Json::object();
    answer["info"] = Json::object();
    answer["info"]["plot"] = "Three friends open a repair shop in a small harbour town and find that every broken "
                             "thing brought to them carries a story.";
    answer["info"]["cast"] = "Ada Stone, Ben Marsh, Cem Aydın";
    answer["info"]["genre"] = "Drama";
    answer["info"]["rating"] = "7.84";
    answer["episodes"] = Json::object();
    for (int s = 1; s <= 3; ++s) {
        Json list = Json::array();
        for (int n = 1; n <= 8; ++n) {
            Json e = Json::object();
            // Ids encode season and number: season 2, episode 4 gives 9000 + 200 + 4 = 9204, the
            // episode that the first test resumes.
            e["id"] = std::to_string(9000 + s * 100 + n);
            e["episode_num"] = n;
            e["season"] = s;
            // Episode 5 has an empty title, so the list also contains a row whose source gives no
            // name.
            e["title"] = n == 5 ? "" : "The " + std::to_string(n) + (n == 1 ? "st" : n == 2 ? "nd" : "th") + " visitor";
            e["container_extension"] = "mkv";
            e["info"] = Json::object();
            // 2640 seconds are the 2640000 ms used as duration when the test writes progress.
            e["info"]["duration_secs"] = 2640;
            e["info"]["plot"] = "A stranger brings in a clock that runs backwards.";
            list.push_back(e);
        }
        answer["episodes"][std::to_string(s)] = list;
    }
    return answer;
}

}  // namespace

// One app, one account and one store serve both tests, which run in the order they are declared.
// Each therefore has to go back to the home page and undo what the next one would notice: window
// size, collapsed panel, language. Progress written by the first test stays.
class TestSeriesPage : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    std::unique_ptr<ProviderFixture> m_fixture;
    test::RealApp m_app;
    // Borrowed from m_app and set once the app has started; not owned here.
    test::UiShots *m_shots = nullptr;

    QQuickWindow *window() const { return m_app.window(); }
    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    Navigator *nav() const { return m_app.nav(); }
    bool settledOn(const QString &name) { return m_app.settledOn(name); }
    bool click(const QString &name) { return m_app.click(name); }
    // The state the running program uses, so what the tests write here is what the page reads.
    AppState *state() const { return AppState::instance(); }

private Q_SLOTS:
    void initTestCase() {
        // A broken binding or a missing resource would only print a warning and leave the page
        // half working. This turns a matching message into a failure.
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_fixture = std::make_unique<ProviderFixture>("anna", "s3cret-pass");
        // The lists are generated before the detailed answer for series 3001 is attached, and both
        // are ready before the account opens and loads from the fixture.
        m_fixture->generateLists(4, 4, 3);
        m_fixture->setSeriesInfo(3001, seriesInfo());
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("series"), &error), qPrintable(error));
        m_shots = &m_app.shots();
        window()->resize(1280, 800);
        QVERIFY(test::waitFor([&] { return find("homePage") != nullptr; }, vexo::test::kHangMs));

        const Profile profile("p1700000000001", "Living room", m_fixture->baseUrl(), "anna", "s3cret-pass",
                              ProfileKind::xtream);
        QVERIFY(m_app.openAccount(profile));
        // Both tests push this catalog item as the page's series, so a fixture without it should
        // fail here and not later with an empty page.
        QVERIFY(state()->catalog()->item("series:3001"));
    }

    void cleanupTestCase() { m_app.removeProfiles(); }

    void opensOnTheSeasonLastWatched() {
        UserStore *store = state()->user();
        QVERIFY(store);
        // Season 1 is watched completely and season 2 up to its third episode. Together with the
        // half-seen 9204 below, this makes the fourth episode of season 2 the one to resume.
        for (int n = 1; n <= 8; ++n)
            store->markWatched(QStringLiteral("ep:%1").arg(9100 + n), 2640000);
        for (int n = 1; n <= 3; ++n)
            store->markWatched(QStringLiteral("ep:%1").arg(9200 + n), 2640000);
        store->saveEpisodeProgress("series:3001", "9204", 1210000, 2640000);
        store->setSeriesPointer(3001, "9204", 2, 4);

        QQuickItem *home = find("homePage");
        QVERIFY(home);
        // Pushed through the account environment of the home page, as the page needs the open
        // account around it.
        windowAccountEnv(home)->push(PageRoute{"series", state()->catalog()->item("series:3001"), {}, std::nullopt, false});
        QVERIFY(settledOn("seriesScreen"));
        // The page exposes its model as a property, so the test can wait on the model's state and
        // check the visible items separately.
        auto *model = nav()->currentItem()->property("seriesModel").value<SeriesDetailModel *>();
        QVERIFY(model);
        QVERIFY(test::waitFor([&] { return !model->loading(); }, vexo::test::kHangMs));
        QVERIFY(!model->failed());
        QCOMPARE(model->selectedSeason(), 2);
        QVERIFY(test::waitFor([&] { return find("episode9204") != nullptr; }));
        QCOMPARE(model->actions().value("primary").toString(), QString::fromUtf8("Resume · S2 E4"));
        // The secondary actions are outlined buttons.
        for (const char *name : {"seriesFromStart", "seriesDownload", "seriesDeleteHistory"}) {
            QQuickItem *button = find(name);
            QVERIFY2(button, name);
            // An outlined button is recognised by being neither flat nor highlighted.
            QVERIFY2(!button->property("flat").toBool() && !button->property("highlighted").toBool(), name);
        }
        // The list opens scrolled to the pointer's row (less where the list ends first), and the
        // row is in view.
        QQuickItem *row = find("episode9204");
        QQuickItem *list = find("episodeList");
        QVERIFY(list);
        // The farthest the list can scroll. In a tall window the wanted offset may lie beyond it,
        // so the smaller of the two is expected.
        const double most = list->property("contentHeight").toDouble() - list->height();
        // Episode 4 is row 3, which gives 2.7 row heights unless the end of the list comes first.
        QCOMPARE(list->property("contentY").toDouble(), std::min((3 - 0.3) * kEpisodeRowHeight, most));
        const double top = row->mapToItem(list, QPointF(0, 0)).y();
        // Both edges of the row must lie inside the list; a row cut off at the bottom would not
        // do.
        QVERIFY2(top >= 0 && top + row->height() <= list->height(), qPrintable(QString::number(top)));
        m_shots->grab("01-series-wide");

        // Season 1 from its chip: every episode watched.
        QVERIFY(click("season1"));
        QVERIFY(test::waitFor([&] { return model->selectedSeason() == 1; }));
        QVERIFY(test::waitFor([&] { return find("episode9101") != nullptr; }));
        m_shots->grab("02-series-season1");

        QVERIFY(click("seriesCollapse"));
        QVERIFY(test::waitFor([&] { return model->collapsed(); }));
        // The model changes at once, but the panel needs a moment to reach its final layout before
        // the picture is taken.
        test::settle(300);
        m_shots->grab("03-series-collapsed");
        // Expanded again, since the collapsed state is kept per series and the next test opens the
        // same one.
        QVERIFY(click("seriesCollapse"));

        window()->resize(640, 900);
        test::settle(400);
        m_shots->grab("04-series-narrow");
        // Back to the wide size, which the next test's screenshots rely on.
        window()->resize(1280, 800);
        test::settle(200);

        QVERIFY(click("seriesBack"));
        // Depth 1 means that only the home page is left, where the next test starts.
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
    }

    // The bell stores a follow that My List's follows read, and shows it in both languages.
    void theBellFollowsAndUnfollows() {
        UserStore *store = state()->user();
        // Checked first, because a follow left in the store would make the first click unfollow.
        QVERIFY(store && !store->isFollowingSeries(3001));
        QQuickItem *home = find("homePage");
        windowAccountEnv(home)->push(PageRoute{"series", state()->catalog()->item("series:3001"), {}, std::nullopt, false});
        QVERIFY(settledOn("seriesScreen"));
        auto *model = nav()->currentItem()->property("seriesModel").value<SeriesDetailModel *>();
        QVERIFY(test::waitFor([&] { return !model->loading(); }, vexo::test::kHangMs));
        // Looks the button up again on every call, so a wait never holds on to an item the page
        // has replaced.
        auto bellTip = [&] { return find("seriesBell")->property("tip").toString(); };
        QCOMPARE(bellTip(), QString("Follow (new episode alerts)"));

        QVERIFY(click("seriesBell"));
        QVERIFY(test::waitFor([&] { return store->isFollowingSeries(3001); }, vexo::test::kHangMs));
        // The count is that of the whole series, 3 × 8. The -1 is there so that an entry without a
        // count cannot pass.
        QCOMPARE(store->followedSeries().value("3001", Json()).value("c", qint64(-1)), qint64(24));
        QVERIFY(test::waitFor([&] { return bellTip() == QLatin1String("Unfollow"); }));
        QVERIFY(find("seriesBell")->property("highlighted").toBool());
        m_shots->grab("05-series-followed");
        // The language changes while the page is open, so the tip has to follow without the page
        // being opened again.
        UiLanguage::instance()->setLocale(QLocale("tr_TR"));
        QVERIFY(test::waitFor([&] { return bellTip() == QString::fromUtf8("Takibi bırak"); }));
        m_shots->grab("06-series-followed-tr");

        QVERIFY(click("seriesBell"));
        QVERIFY(test::waitFor([&] { return !store->isFollowingSeries(3001); }));
        QVERIFY(test::waitFor([&] { return bellTip() == QString::fromUtf8("Takip et (yeni bölüm bildirimi)"); }));
        // The highlight is the visible mark of a follow and must go together with the stored
        // entry.
        QVERIFY(!find("seriesBell")->property("highlighted").toBool());
        m_shots->grab("07-series-unfollowed-tr");
        // English again at the end, so that the Turkish texts do not outlast this test.
        UiLanguage::instance()->setLocale(QLocale("en_US"));
        QVERIFY(test::waitFor([&] { return bellTip() == QLatin1String("Follow (new episode alerts)"); }));
        m_shots->grab("08-series-unfollowed");

        QVERIFY(click("seriesBack"));
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
    }
};

QTEST_MAIN(TestSeriesPage)
#include "tst_series_page_gui.moc"
