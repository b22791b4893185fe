// The TV detail pages in the real TV program under Xvfb, against the provider fixture and a
// loopback OMDb stand-in, with real libmpv. Movie: a Movies tile of the home opens the page with
// the provider's info and the IMDb rating, Resume first focused; the own stars are rated with the
// remote; Resume plays the clip from the stored position, and back shows the new resume time,
// then back again returns to the tile. Series: a Series tile opens on the pointer's season with
// "Resume · S2 E3"; an episode of season 1 plays, and when the pointer moved on meanwhile the
// page comes back on season 2 with its chip focused. Screenshots in the three theme variants.
#include "../player/media_fixture.h"
#include "core/http_server.h"
#include "core/pbkdf2.h"
#include "data/stores/app_theme_variant.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "features/imdb_lookup.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "player/tv_video.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/player/tv_player_controller.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QQuickItem>
#include <QtTest>

using namespace vexo;

namespace {

// OMDb's answer for one title, only with the key "k-123".
struct OmdbStandIn {
    HttpServer server;
    int requests = 0;
    OmdbStandIn() {
        server.listen();
        server.setFallback([this](HttpExchange *ex) {
            ++requests;
            const HttpRequest &r = ex->request();
            QByteArray body = R"({"Response":"False","Error":"Movie not found!"})";
            if (r.queryValue("apikey") == "k-123")
                body = R"({"Response":"True","imdbRating":"7.4","imdbVotes":"1,234"})";
            ex->respond(200, body, "application/json");
        });
    }
    QUrl base() const { return QUrl(server.baseUrl() + "/"); }
};

}  // namespace

class TestTvMovieGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    QTemporaryDir m_media;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<test::ProviderFixture> m_provider;
    std::unique_ptr<OmdbStandIn> m_omdb;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::TvWindowDriver> m_tv;

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv->find(name); }
    QString focused() const { return m_tv->focused(); }
    bool focusedIs(const QString &name) const {
        return test::waitFor([&] { return focused() == name; });
    }
    void key(int k) { m_tv->key(k); }
    // Presses `k` until `reached` holds, at most `presses` times; the focus moves as the remote
    // moves it, never by name.
    bool pressUntil(int k, const std::function<bool()> &reached, int presses = 12) {
        for (int i = 0; i < presses && !reached(); ++i) {
            key(k);
            test::waitFor(reached, 400);
        }
        return reached();
    }
    bool pressTo(int k, const QString &name, int presses = 12) {
        return pressUntil(k, [&] { return focused() == name; }, presses);
    }
    // Walks to `name` along the given keys in turn, each pressed until the focus stops moving.
    bool reach(const QString &name, std::initializer_list<int> keys) {
        for (int k : keys) {
            for (int i = 0; i < 8 && focused() != name; ++i) {
                const QString before = focused();
                key(k);
                if (!test::waitFor([&] { return focused() != before; }, 400))
                    break;  // the edge in this direction
            }
            if (focused() == name)
                return true;
        }
        return false;
    }
    // The home menu's entry `name`, from anywhere on the home: left into the menu, then along it.
    bool menuTo(const QString &name) {
        if (!pressUntil(Qt::Key_Left, [&] { return focused().startsWith("menu."); }, 8))
            return false;
        return pressTo(Qt::Key_Down, name, 10) || pressTo(Qt::Key_Up, name, 20);
    }
    QString textOf(const QString &name) const {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    TvPlayerController *player() const {
        QQuickItem *page = find("tvPlayerScreen");
        return page ? qobject_cast<TvPlayerController *>(page->property("controller").value<QObject *>()) : nullptr;
    }
    void shootAll(const QString &name) {
        const struct {
            AppThemeVariant variant;
            const char *suffix;
        } looks[] = {{AppThemeVariant::black, "black"}, {AppThemeVariant::dark, "graphite"}, {AppThemeVariant::light, "light"}};
        for (const auto &look : looks) {
            m_shots->setLooks(look.variant);
            QVERIFY(!m_shots->grab(name + "-" + look.suffix).isEmpty());
        }
        m_shots->setLooks(AppThemeVariant::black);
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        QVERIFY(test::makeMedia(m_media.filePath("clip.mp4"), 150, {}, "160x90"));
        QFile clip(m_media.filePath("clip.mp4"));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(6, 6, 2);
        m_provider->setStreamBody(clip.readAll());
        for (int i = 1; i <= 6; ++i)
            m_provider->setVodInfo(2000 + i, {{"info",
                                               {{"plot", "A keeper of lighthouses finds a map in the fog."},
                                                {"director", "Ann Lee"},
                                                {"cast", "Bo Ray, Cy Dee"},
                                                {"genre", "Drama"},
                                                {"duration_secs", 150},
                                                {"imdb_id", "tt0133093"}}}});
        for (int i = 1; i <= 2; ++i)
            m_provider->setSeriesInfo(3000 + i, {{"info", {{"plot", "Two brothers run a ferry across a cold strait."},
                                                          {"genre", "Drama"}}},
                                                 {"episodes",
                                                  {{"1", {{{"id", "101"}, {"episode_num", 1}, {"title", "The Crossing"}},
                                                          {{"id", "102"}, {"episode_num", 2}, {"title", "Fog"}}}},
                                                   {"2", {{{"id", "201"}, {"episode_num", 1}, {"title", "Thaw"}},
                                                          {{"id", "202"}, {"episode_num", 2}, {"title", "Ice"}},
                                                          {{"id", "203"}, {"episode_num", 3}, {"title", ""}}}}}}});
        m_omdb = std::make_unique<OmdbStandIn>();
        ImdbLookup::install(std::make_shared<OmdbLookup>(m_omdb->base()));

        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        // Leaving a player here disposes its video; the small window has tests of its own.
        AppState::instance()->settings().setTvMiniPlayer(false);
        m_tv = std::make_unique<test::TvWindowDriver>([this] { return window(); });
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-movie"));
        m_shots->attach(window());
        QVERIFY(test::waitFor([&] { return focused() == "tvAnalyticsConsentAllow"; }, test::kHangMs));
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        AppState *state = AppState::instance();
        const Profile p("movies", "Living room", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                        ProfileKind::xtream);
        const auto written = test::await(state->profiles().upsert(p));
        QVERIFY(written && !written->has_value());
        state->openProfile(p);
        QVERIFY(test::waitFor([&] { return find("tvHomeReady") != nullptr; }, test::kHangMs));
        state->settings().setOmdbKey("k-123");
    }

    void aTileOpensThePageThatPlaysAndComesBack() {
        // The menu's Movies entry (the panel's focus repair may still be on its way).
        QVERIFY2(test::waitFor([&] { return focused().startsWith("menu."); }), qPrintable(focused()));
        QVERIFY2(menuTo("menu.movies"), qPrintable(focused()));
        QVERIFY(test::waitFor([&] { return find("tvHomePosters") != nullptr; }));
        key(Qt::Key_Right);
        QVERIFY(focusedIs("cat.*"));
        key(Qt::Key_Right);
        QVERIFY2(test::waitFor([&] { return focused().startsWith("tvPoster."); }), qPrintable(focused()));
        const QString tile = focused();
        const QString itemKey = tile.mid(QStringLiteral("tvPoster.").size());
        UserStore *user = AppState::instance()->user();
        user->saveProgress(itemKey, 20'000, 150'000);
        QVERIFY(focusedIs(tile));

        // The page: texts from the catalog, the info and OMDb; Resume has the first focus.
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvMovieScreen") != nullptr; }));
        QCOMPARE(nav()->depth(), 2);
        const MoviePtr movie = std::dynamic_pointer_cast<const Movie>(AppState::instance()->catalog()->item(itemKey));
        QVERIFY(movie);
        QCOMPARE(textOf("tvDetailTitle"), movie->title);
        QVERIFY(test::waitFor([&] { return textOf("tvDetailMeta") == "2024 • 3 min • Drama • ★ 7.1/10 • IMDb 7.4"; }));
        QCOMPARE(m_omdb->requests, 1);
        QCOMPARE(textOf("tvDetailPlot"), QString("A keeper of lighthouses finds a map in the fog."));
        QVERIFY(find("tvDetailFact"));
        QVERIFY(focusedIs("primary"));
        QCOMPARE(textOf("primary"), QString("Resume (00:20)"));
        QCOMPARE(textOf("start"), QString("Play from start"));
        QCOMPARE(textOf("fav"), QString("Add to Favorites"));
        QCOMPARE(textOf("watched"), QString("Mark as watched"));
        QVERIFY(!find("tvWatched"));

        // Down to the stars (past the second row of buttons when the Download button wraps them);
        // right to star 4 and OK rates 4; the Clear tile comes.
        for (int i = 0; i < 3 && !focused().startsWith("tvRatingStar"); ++i) {
            key(Qt::Key_Down);
            test::waitFor([&] { return focused().startsWith("tvRatingStar"); }, 500);
        }
        QVERIFY2(focused().startsWith("tvRatingStar"), qPrintable(focused()));
        const int from = focused().right(1).toInt();
        for (int i = from; i < 4; ++i)
            key(Qt::Key_Right);
        for (int i = from; i > 4; --i)
            key(Qt::Key_Left);
        QVERIFY(focusedIs("tvRatingStar4"));
        QCOMPARE(textOf("tvRatingStatus"), QString("Rate 4 stars"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return user->myRating(itemKey, QString("tt0133093")) == 4; }));
        QVERIFY(find("tvRatingClear"));
        QCOMPARE(textOf("tvRatingStatus"), QString("Clear rating"));
        // Left on star 1 stays in the row.
        for (int i = 0; i < 5; ++i)
            key(Qt::Key_Left);
        QVERIFY(focusedIs("tvRatingStar1"));
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        QVERIFY(focusedIs("tvRatingStar4"));
        shootAll("header-stars");

        // Resume plays at the stored position on real libmpv.
        key(Qt::Key_Up);
        QVERIFY2(test::waitFor([&] { return focused() == "primary" || focused() == "start" || focused() == "fav"; }),
                 qPrintable(focused()));
        QVERIFY2(reach("primary", {Qt::Key_Left, Qt::Key_Up, Qt::Key_Left}), qPrintable(focused()));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return player() != nullptr; }));
        QPointer<TvPlayerController> page(player());
        QVERIFY(test::waitFor([&] { return page && page->video() && page->video()->playing() && page->positionMs() > 21'000; },
                              test::kHangMs));
        QVERIFY(!page->failed());
        QVERIFY(page->positionMs() < 30'000);
        test::settle(1500);
        const qint64 reached = page->positionMs();
        // Back (twice when the overlay took the first) leaves the player for the page; the
        // player saves where it was as it closes.
        for (int i = 0; i < 4 && find("tvPlayerScreen"); ++i) {
            key(Qt::Key_Escape);
            test::waitFor([&] { return !find("tvPlayerScreen"); }, 1500);
        }
        QVERIFY(test::waitFor([&] { return !find("tvPlayerScreen") && find("tvMovieScreen"); }));
        const std::optional<Progress> saved = user->progress(itemKey);
        QVERIFY(saved);
        QVERIFY2(saved->position >= reached && saved->position < 60'000, qPrintable(QString::number(saved->position)));
        const QString expected = "Resume (" + tvClockText(saved->position) + ")";
        QVERIFY2(test::waitFor([&] { return textOf("primary") == expected; }), qPrintable(textOf("primary")));
        QVERIFY(expected != "Resume (00:20)");
        QVERIFY(focusedIs("primary"));
        QCOMPARE(textOf("watched"), QString("Mark as watched"));
        shootAll("after-play");
        // The watched button in the watch row marks it; the mark shows beside it.
        QVERIFY2(reach("watched", {Qt::Key_Up, Qt::Key_Right, Qt::Key_Left}), qPrintable(focused()));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return textOf("watched") == "Mark as unwatched" && find("tvWatched"); }));
        QVERIFY(user->isWatched(itemKey));
        QCOMPARE(textOf("tvWatchedLabel"), QString("Watched"));
        // Watched to the end: no Resume, and Play is the primary action again.
        QCOMPARE(textOf("primary"), QString("Play"));
        QVERIFY(!find("start"));
        m_shots->grab("watched-black");

        // Back pops the page; the home has its tile focused again.
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1 && !find("tvMovieScreen"); }));
        QVERIFY(focusedIs(tile));
    }

    void aSeriesTileOpensItsPageOnThePointersSeason() {
        // From wherever the movie test left the home: the menu's Series entry.
        QVERIFY2(test::waitFor([&] { return !focused().isEmpty(); }), qPrintable(focused()));
        QVERIFY2(menuTo("menu.series"), qPrintable(focused()));
        QVERIFY(test::waitFor([&] { return find("tvHomePosters") != nullptr && focused() == "menu.series"; }));
        key(Qt::Key_Right);
        QVERIFY(focusedIs("cat.*"));
        key(Qt::Key_Right);
        QVERIFY2(test::waitFor([&] { return focused().startsWith("tvPoster.series:"); }), qPrintable(focused()));
        const QString tile = focused();
        const QString itemKey = tile.mid(QStringLiteral("tvPoster.").size());
        const qint64 seriesId = itemKey.mid(QStringLiteral("series:").size()).toLongLong();
        UserStore *user = AppState::instance()->user();
        user->markEpisodesWatched(itemKey, {{"101", 150'000}});
        user->saveEpisodeProgress(itemKey, "203", 20'000, 150'000);
        user->setSeriesPointer(seriesId, "203", 2, 3);
        QVERIFY(focusedIs(tile));

        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSeriesScreen") != nullptr; }));
        QVERIFY(test::waitFor([&] { return find("primary") && textOf("primary") == "Resume · S2 E3"; }));
        QVERIFY(focusedIs("primary"));
        QCOMPARE(textOf("start"), QString("Play episode from start"));
        QCOMPARE(textOf("tvDetailMeta"), QString("Drama • ★ 8.0/10"));
        QCOMPARE(textOf("tvDetailPlot"), QString("Two brothers run a ferry across a cold strait."));
        QCOMPARE(textOf("tvWatchedLabel"), QString("1/5 watched"));
        QVERIFY(find("tvSeasonChip1") && find("tvSeasonChip2"));
        QVERIFY(find("tvSeasonChip2")->property("selected").toBool());
        QVERIFY(find("tvEpisode.203") && !find("tvEpisode.101"));
        QVERIFY(find("tvEpisode.203")->property("pointer").toBool());
        QCOMPARE(find("tvEpisode.203")->findChild<QQuickItem *>("tvEpisodeTitle")->property("text").toString(),
                 QString("Episode 3"));
        shootAll("series");

        // Holding OK on the pointer's episode opens its options; "Mark as watched" marks it and
        // says so, and the same options then offer the way back.
        QVERIFY2(pressUntil(Qt::Key_Down, [&] { return focused().startsWith("tvEpisode."); }, 4), qPrintable(focused()));
        QVERIFY2(pressTo(Qt::Key_Down, "tvEpisode.203", 4), qPrintable(focused()));
        m_tv->hold(Qt::Key_Return, 6);
        QVERIFY(test::waitFor([&] { return find("tvOptionsDialog") != nullptr; }));
        QCOMPARE(textOf("tvOptionsTitle"), QString("S2 E3 · Episode 3"));
        QVERIFY(find("tvOption.epOn") && find("tvOption.upToOn") && !find("tvOption.epOff"));
        QVERIFY2(focusedIs("tvOption.epOn"), qPrintable(focused()));
        shootAll("series-options");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !find("tvOptionsDialog"); }));
        QVERIFY(test::waitFor([&] { return find("tvNoticeText") && textOf("tvNoticeText") == "Marked as watched"; }));
        QVERIFY(test::waitFor([&] { return find("tvEpisode.203")->property("watched").toBool(); }));
        QVERIFY(test::waitFor([&] { return textOf("tvWatchedLabel") == "2/5 watched"; }));
        QVERIFY2(test::waitFor([&] { return focusedIs("tvEpisode.203"); }), qPrintable(focused()));
        m_tv->hold(Qt::Key_Return, 6);
        QVERIFY(test::waitFor([&] { return find("tvOption.epOff") != nullptr; }));
        QVERIFY2(test::waitFor([&] { return focused().startsWith("tvOption."); }), qPrintable(focused()));
        QVERIFY2(pressTo(Qt::Key_Down, "tvOption.epOff", 6) || pressTo(Qt::Key_Up, "tvOption.epOff", 12), qPrintable(focused()));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !find("tvOptionsDialog") && !find("tvEpisode.203")->property("watched").toBool(); }));
        QVERIFY(test::waitFor([&] { return textOf("tvWatchedLabel") == "1/5 watched"; }));
        user->saveEpisodeProgress(itemKey, "203", 20'000, 150'000);
        user->setSeriesPointer(seriesId, "203", 2, 3);

        // Season 1 by its chip, then its first episode plays in the real player.
        // Up the list; the season row (its chips, then the watched count) sits between the page's
        // buttons and the episodes.
        const auto onRow = [&] { return focused().startsWith("tvSeasonChip") || focused() == "tvSeriesWatched"; };
        QVERIFY2(pressUntil(Qt::Key_Up, [&] { return onRow() || focused() == "primary"; }, 8), qPrintable(focused()));
        if (!onRow())
            QVERIFY2(pressUntil(Qt::Key_Down, onRow, 2), qPrintable(focused()));
        QVERIFY2(pressTo(Qt::Key_Left, "tvSeasonChip1", 4), qPrintable(focused()));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvEpisode.101") != nullptr; }));
        key(Qt::Key_Down);
        QVERIFY2(focusedIs("tvEpisode.101"), qPrintable(focused()));
        m_shots->grab("series-season1-black");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return player() != nullptr; }));
        QPointer<TvPlayerController> page(player());
        QVERIFY(test::waitFor([&] { return page && page->video() && page->video()->playing() && page->positionMs() > 500; },
                              test::kHangMs));
        QVERIFY(page->positionMs() < 15'000);
        // The player went on into season 2 meanwhile (as its next-episode step would).
        user->setSeriesPointer(seriesId, "201", 2, 1);
        for (int i = 0; i < 4 && find("tvPlayerScreen"); ++i) {
            key(Qt::Key_Escape);
            test::waitFor([&] { return !find("tvPlayerScreen"); }, 1500);
        }
        QVERIFY(test::waitFor([&] { return !find("tvPlayerScreen") && find("tvSeriesScreen"); }));
        QVERIFY(test::waitFor([&] { return find("tvSeasonChip2") && find("tvSeasonChip2")->property("selected").toBool(); }));
        QVERIFY2(focusedIs("tvSeasonChip2"), qPrintable(focused()));
        QVERIFY(find("tvEpisode.201"));
        m_shots->grab("series-after-play-black");

        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1 && !find("tvSeriesScreen"); }));
        QVERIFY(focusedIs(tile));
    }

    void cleanupTestCase() {
        if (AppState::instance()->hasSettings())
            AppState::instance()->settings().setTvMiniPlayer(true);
        test::TvWindowDriver::removeSavedProfiles();
        ImdbLookup::install(nullptr);
        m_shots.reset();
        AdultLock::setInstance(nullptr);
        m_app.reset();
    }
};

QTEST_MAIN(TestTvMovieGui)
#include "tst_tv_movie_gui.moc"
