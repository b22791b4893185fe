// The Movies tab on the real app with a fresh data folder and an Xtream account at our provider
// fixture: the grid shows, a category narrows it, a search finds a title, a tile opens the movie
// page. Screenshots of every step land in $VEXO_SHOTS_DIR/browse.
#include "data/catalog/catalog.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "fixtures/provider_fixture.h"
#include "state/app_state.h"
#include "support/test_support.h"
#include "l10n/ui_language.h"
#include "ui/browse/browse_model.h"
#include "state/theme/app_palette.h"
#include "ui/shell/shell_nav.h"
#include "ui/real_app.h"
#include "ui/ui_shots.h"

#include <QQuickItem>
#include <QtTest>

using namespace vexo;
using test::ProviderFixture;

// Drives one running app through its browse tabs by object name: a test clicks or types, polls
// until the window or the BrowseModel shows the outcome, then compares properties and grabs
// screenshots. initTestCase() loads the fixture with 36 made-up movies and opens the account once,
// so the slots share one app and depend on their declared order. The search typed in
// aSearchFindsATitle() is still active in the keyboard test and in the movie page test, which also
// checks that going back keeps it. The slots after those select their tab themselves.
class TestBrowseApp : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // Created in initTestCase() before the profile, whose address comes from baseUrl().
    std::unique_ptr<ProviderFixture> m_fixture;
    test::RealApp m_app;

    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    bool click(const QString &name) const { return m_app.click(name); }
    QQuickWindow *window() const { return m_app.window(); }
    // Reads the model from the screen's "browse" property on each call instead of keeping a
    // pointer. It gives null while the screen does not exist, so a test waits for a non-null
    // result before using it.
    BrowseModel *movies() const {
        QQuickItem *screen = find("browseScreen1");
        return screen ? screen->property("browse").value<BrowseModel *>() : nullptr;
    }
    // A missing grid and an empty one both count as 0, so a wait for a positive number also covers
    // the time before the grid exists.
    int gridCount() const {
        QQuickItem *grid = find("browseGrid");
        return grid ? grid->property("count").toInt() : 0;
    }
    // requested() moves ahead when a new result is asked for, and generation() catches up when
    // that result is published. Equal numbers on an idle model mean the grid belongs to the latest
    // request.
    bool settledBrowser() {
        return test::waitFor([&] {
            BrowseModel *m = movies();
            return m && !m->busy() && m->generation() == m->requested();
        }, 8000);
    }

    // Twelve titles in three rounds make 36 movies with stream ids 5001 to 5036. Each title
    // therefore has two near-copies, which gives a search more than one hit.
    static Json movieList() {
        const char *names[] = {"The Silent River (2019)", "Golden Storm (2021)", "Night Falcon (2018)",
                               "Blue City (2020)",        "Dark Harbor (2017)",  "Star Garden (2022)",
                               "Silent Echo (2016)",      "River Run (2015)",    "Kids Summit (2023)",
                               "Golden Lantern (2014)",   "Orbit Mirror (2013)", "Storm Night (2012)"};
        Json v = Json::array();
        int i = 0;
        for (int round = 0; round < 3; ++round)
            for (const char *name : names) {
                ++i;
                std::string n = name;
                // Each title ends in a seven-character year part such as " (2021)", so the later
                // rounds can put a number before it: "Golden Storm (2021)" becomes "TR: Golden
                // Storm 2 (2021)" in the second round.
                if (round)
                    n = "TR: " + n.substr(0, n.size() - 7) + " " + std::to_string(round + 1) + n.substr(n.size() - 7);
                // i runs from 1 to 36, so 1 + i % 3 puts 12 movies in each category. The added
                // time grows by an hour per movie, which makes the last one the newest.
                v.push_back({{"num", i},
                             {"name", n},
                             {"stream_type", "movie"},
                             {"stream_id", 5000 + i},
                             {"stream_icon", ""},
                             {"rating", std::to_string(3 + i % 7) + ".5"},
                             {"added", std::to_string(1767225600 + i * 3600)},
                             {"category_id", std::to_string(1 + i % 3)},
                             {"container_extension", "mkv"}});
            }
        return v;
    }

private Q_SLOTS:
    // Qt Test drops the failOnWarning patterns after each test function, so they are set again
    // before each one.
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }

    void initTestCase() {
        // init() does not run ahead of initTestCase(), so the start of the app needs its own call
        // to fail on QML warnings.
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_fixture = std::make_unique<ProviderFixture>("anna", "s3cret-pass");
        m_fixture->generateLists(6, 1, 2);
        m_fixture->setActionJson("get_vod_categories",
                                 Json::array({{{"category_id", "1"}, {"category_name", "Action"}, {"parent_id", 0}},
                                              {{"category_id", "2"}, {"category_name", "Drama"}, {"parent_id", 0}},
                                              {{"category_id", "3"}, {"category_name", "Kids & Family"}, {"parent_id", 0}}}));
        m_fixture->setActionJson("get_vod_streams", movieList());
        // 5026 is i = 26, the third round's "TR: Golden Storm 3 (2021)". It is the newest of the
        // three movies that "golden st" finds, so it leads a newest-first grid and its page has a
        // plot and a cast to show.
        m_fixture->setVodInfo(5026, {{"info",
                                      {{"plot", "A storm of gold sweeps a quiet harbour town, and two sisters have one "
                                                "night to decide what they will keep."},
                                       {"director", "Ada Stone"},
                                       {"cast", "Mira Vale, Jon Arden, Lee Park, Sam Holt"},
                                       {"genre", "Drama, Adventure"},
                                       {"duration_secs", 6420},
                                       {"rating", "7.9"}}}});
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("browse"), &error), qPrintable(error));
        window()->resize(1280, 800);
        QVERIFY(test::waitFor([&] { return find("homePage") != nullptr; }, vexo::test::kHangMs));
        const Profile p("pb", "Living room", m_fixture->baseUrl(), "anna", "s3cret-pass", ProfileKind::xtream);
        QVERIFY(m_app.openAccount(p));
        // The slots count on the full list of 36 movies, so none may start before the catalog
        // holds it.
        QVERIFY(test::waitFor([&] { return m_app.state()->catalog()->movies().size() == 36; }, vexo::test::kHangMs));
    }

    void cleanupTestCase() { m_app.removeProfiles(); }

    void moviesShowTheGridAndACategoryNarrowsIt() {
        ShellNav::instance()->setTab(ShellNav::movies);
        QVERIFY(test::waitFor([&] { return movies() != nullptr; }, vexo::test::kHangMs));
        QVERIFY(settledBrowser());
        // Movies open on Top 20.
        QVERIFY(test::waitFor([&] { return gridCount() == 20; }));
        QCOMPARE(movies()->category(), QString("__top"));
        QVERIFY(find("sideRow___top"));
        m_app.shots().settle();
        m_app.shots().grab("01-movies-top");

        // The grid goes from the 20 of the top list to all 36 movies, then to the 12 whose i
        // leaves a remainder of 2 when divided by 3.
        QVERIFY(click("sideRow___all"));
        QVERIFY(test::waitFor([&] { return gridCount() == 36; }));
        QVERIFY(click("sideRow_3"));
        QVERIFY(test::waitFor([&] { return gridCount() == 12; }));
        QCOMPARE(movies()->category(), QString("3"));
        m_app.shots().settle();
        m_app.shots().grab("02-movies-category");
    }

    void aSearchFindsATitle() {
        QVERIFY(click("browseSearch"));
        QQuickItem *field = find("browseSearch");
        // Keys sent to the window go to the item that has focus, so letters typed before the field
        // has it would be lost.
        QVERIFY(test::waitFor([&] { return field->hasActiveFocus(); }));
        for (const QChar c : QString("golden st"))
            QTest::keyClick(window(), c.toLatin1());
        QVERIFY(test::waitFor([&] { return movies()->query() == "golden st"; }));
        QVERIFY(settledBrowser());
        // Golden Storm occurs once in each round, which makes 3, while "Golden Lantern" fails at
        // its second word. All 3 show only because the search also leaves category "3", chosen by
        // the slot before, for "__all".
        QVERIFY(test::waitFor([&] { return gridCount() == 3; }));
        QCOMPARE(movies()->category(), QString("__all"));
        QCOMPARE((*movies()->gridItems())[0]->name.contains("Golden Storm"), true);
        m_app.shots().settle();
        m_app.shots().grab("03-movies-search");
    }

    // The keyboard's tile in the grid has a focus ring; its title stays, no selection mark.
    void keyboardFocusInTheGridDrawsARing() {
        QQuickItem *grid = find("browseGrid");
        QVERIFY(grid);
        // Tab from where the focus is until the grid has it, as a keyboard user reaches it.
        for (int i = 0; i < 60 && !grid->hasActiveFocus(); ++i) {
            QTest::keyClick(window(), Qt::Key_Tab);
            // A timeout here only means that another Tab is needed; the check after the loop
            // decides whether the grid was reached within 60 presses.
            test::waitFor([&] { return grid->hasActiveFocus(); }, 100);
        }
        QVERIFY(test::waitFor([&] { return grid->hasActiveFocus(); }));
        // Right moves the current tile from 0 to 1, so the ring has to appear on tile 1 and must
        // not be on tile 0.
        QTest::keyClick(window(), Qt::Key_Right);
        QVERIFY(test::waitFor([&] { return grid->property("currentIndex").toInt() == 1; }));
        QQuickItem *tile = find("browseTile1");
        QVERIFY(test::waitFor([&] { return test::RealApp::findIn(tile, "cardFocusRing") != nullptr; }));
        QVERIFY(!test::RealApp::findIn(tile, "posterSelected"));
        QVERIFY(!test::RealApp::findIn(find("browseTile0"), "cardFocusRing"));
        m_app.shots().settle();
        m_app.shots().grab("03b-movies-keyboard-focus");
    }

    void aTileOpensTheMoviePage() {
        // Taken before the page opens, because its key is needed later to store progress; the
        // shared pointer keeps the item alive meanwhile.
        const ItemPtr first = (*movies()->gridItems())[0];
        QVERIFY(click("browseTile0"));
        QVERIFY(m_app.settledOn("movieDetailScreen"));
        QVERIFY(test::waitFor([&] { return find("movieOverview") != nullptr; }, vexo::test::kHangMs));
        QVERIFY(find("moviePlay"));
        QVERIFY(find("movieCast"));
        QVERIFY(find("markWatched"));
        QVERIFY(!find("markWatched")->property("flat").toBool() && !find("markWatched")->property("highlighted").toBool());
        // The favourite heart, filled, takes the light accent.
        QVERIFY(click("movieFavorite"));
        QVERIFY(test::waitFor([&] {
            QQuickItem *g = find("movieFavoriteGlyph");
            return g && g->property("text").toString() == QString::fromUtf8("\u2665");
        }));
        // The expected colours come from the palette of the theme variant in use, so the check
        // does not depend on which theme is set.
        const AppPalette &palette = AppPalette::forVariant(int(m_app.state()->settings().themeVariant()));
        QCOMPARE(find("movieFavoriteGlyph")->property("color").value<QColor>(), palette.accentText());
        // The second click takes the favourite back: the glyph returns to the plain text colour.
        QVERIFY(click("movieFavorite"));
        QVERIFY(test::waitFor([&] {
            QQuickItem *g = find("movieFavoriteGlyph");
            return g && g->property("color").value<QColor>() == palette.text();
        }));
        m_app.shots().settle();
        m_app.shots().grab("04-movie-page");
        // Watched for a while meanwhile: the grid shown again reads the new progress.
        m_app.state()->user()->saveProgress(first->key, 30 * 60'000, 100 * 60'000);
        // Back to the grid, which kept its search.
        QVERIFY(click("movieBack"));
        // Depth 1 means that the detail page has left the navigation stack, not just that the grid
        // exists underneath it.
        QVERIFY(test::waitFor([&] { return find("browseScreen1") != nullptr && m_app.nav()->depth() == 1; }, vexo::test::kHangMs));
        QCOMPARE(movies()->query(), QString("golden st"));
        // 30 of 100 minutes is 0.3, read from the bar's parent with a small tolerance for floating
        // point. Polling gives the tile time to pick up the stored progress.
        QVERIFY(test::waitFor([&] {
            QQuickItem *bar = test::RealApp::findIn(find("browseTile0"), "posterProgress");
            return bar && qAbs(bar->parentItem()->property("progress").toDouble() - 0.3) < 1e-6;
        }));
    }

    // The sort menu shows its five labels whole in both languages, the current one checked.
    void theSortMenuShowsWholeLabels() {
        ShellNav::instance()->setTab(ShellNav::movies);
        QVERIFY(test::waitFor([&] { return movies() != nullptr; }, vexo::test::kHangMs));
        for (const char *locale : {"en_US", "tr_TR"}) {
            UiLanguage::instance()->setLocale(QLocale(locale));
            for (const int checked : {3, 4}) {
                movies()->chooseSort(checked);
                QVERIFY(click("browseSort"));
                // The last entry serves as the sign for the whole menu: it exists while the menu
                // is open, and waiting for it to vanish after Escape keeps the next round from
                // clicking into a closing menu.
                QVERIFY(test::waitFor([&] { return find("sortMode4") != nullptr; }));
                for (int i = 0; i < 5; ++i) {
                    QQuickItem *label = test::RealApp::findIn(find(QStringLiteral("sortMode%1").arg(i)), "menuLabel");
                    QVERIFY(label);
                    QVERIFY2(!label->property("truncated").toBool(), qPrintable(label->property("text").toString()));
                }
                m_app.shots().settle();
                m_app.shots().grab(QStringLiteral("07-sort-menu-%1-%2").arg(locale).arg(checked));
                QTest::keyClick(window(), Qt::Key_Escape);
                QVERIFY(test::waitFor([&] { return find("sortMode4") == nullptr; }));
            }
        }
        // The slots that follow use the same app, so the language and the sort are set back to
        // fixed values.
        UiLanguage::instance()->setLocale(QLocale("en_US"));
        movies()->chooseSort(0);
    }

    // The watched filter's button shows a glyph of its own for each of its three values.
    void theWatchedFilterShowsItsValue() {
        ShellNav::instance()->setTab(ShellNav::movies);
        QVERIFY(test::waitFor([&] { return find("browseWatch") != nullptr; }, vexo::test::kHangMs));
        QStringList glyphs;
        for (int filter = 0; filter < 3; ++filter) {
            movies()->chooseWatch(filter);
            // The glyph is read only after the button's own filter property has followed the
            // model; read earlier, it could still be the previous value's glyph.
            QVERIFY(test::waitFor([&] { return find("browseWatch")->property("filter").toInt() == filter; }));
            QQuickItem *glyph = find("browseWatch")->property("contentItem").value<QQuickItem *>();
            QVERIFY(glyph);
            const QString text = glyph->property("text").toString();
            // The list holds the glyphs of the earlier values, so a repeated one fails here just
            // as an empty one does.
            QVERIFY2(!text.isEmpty() && !glyphs.contains(text), qPrintable(text));
            glyphs << text;
        }
        movies()->chooseWatch(0);
    }

    // A painted backdrop shows through the empty part of the three browse tabs.
    void theBackdropShowsBehindTheBrowseTabs() {
        const QPointF empty(0.8, 0.85);
        // Screen names count one lower than the tabs, hence tab - 1 below; the Movies tab's screen
        // is browseScreen1.
        for (const int tab : {int(ShellNav::movies), int(ShellNav::live), int(ShellNav::series)}) {
            SettingsStore &settings = m_app.state()->settings();
            // Each round starts from plain, since the round before leaves another backdrop set,
            // and the plain colour must be sampled before the glow is switched on.
            settings.setBackdrop(AppBackdrop::plain);
            ShellNav::instance()->setTab(tab);
            QVERIFY(test::waitFor([&] { return find(QStringLiteral("browseScreen%1").arg(tab - 1)) != nullptr; }, vexo::test::kHangMs));
            m_app.shots().settle();
            const QColor plain = m_app.colourAt(empty.x(), empty.y());
            settings.setBackdrop(AppBackdrop::glow);
            // Samples the same spot until its colour differs from the plain one. An opaque layer
            // of the tab over that spot would keep the colour unchanged and run into the timeout.
            QVERIFY2(test::waitFor([&] { return m_app.colourAt(empty.x(), empty.y()) != plain; }),
                     qPrintable(QString("tab %1 still %2").arg(tab).arg(plain.name())));
            if (tab == int(ShellNav::movies)) {
                m_app.shots().settle();
                m_app.shots().grab("05-movies-glow-backdrop");
                settings.setBackdrop(AppBackdrop::grain);
                m_app.shots().settle();
                m_app.shots().grab("06-movies-grain-backdrop");
            }
        }
        m_app.state()->settings().setBackdrop(AppBackdrop::plain);
        ShellNav::instance()->setTab(ShellNav::movies);
    }
};

QTEST_MAIN(TestBrowseApp)
#include "tst_browse_app_gui.moc"
