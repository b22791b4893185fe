// What settings change, seen in the real app: with real libmpv the time the player controls stay
// up, the subtitle size of a file subtitle made with ffmpeg and the Right key's skip; the language
// badges and the columns of the Movies grid; Home's search field left alone on opening.
// Screenshots land in $VEXO_SHOTS_DIR/settings-effects.
#include "../../player/media_fixture.h"
#include "data/stores/player_shortcuts.h"
#include "data/stores/settings_store.h"
#include "fixtures/provider_fixture.h"
#include "l10n/ui_language.h"
#include "player/mpv_engine.h"
#include "state/app_state.h"
#include "support/test_support.h"
#include "ui/player/player_screen_model.h"
#include "ui/real_app.h"
#include "ui/settings/settings_screen.h"
#include "ui/shell/shell_nav.h"
#include "ui/sheets/subtitle_file_picker.h"

#include <QElapsedTimer>

#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace vexo;

namespace {

// An unreadable file gives an empty array and not an error, so a failure here would show up later,
// when openFilm() waits for playback to advance.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True means that ffmpeg started, ended by itself within 60 seconds and returned 0; a missing
// program gives false as well. The "-y" lets it overwrite an output left from before instead of
// stopping to ask.
bool ffmpeg(const QStringList &args) {
    QProcess p;
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One row of the provider's film list. The id ties several places together: 501 becomes the
// catalog key "movie:501" that openFilm() looks up and, with the "mp4" extension, the stream name
// "501.mp4" that initTestCase() gives a body. The category "5" must match the one served there.
Json film(int id, const char *name) {
    return Json{{"num", id}, {"name", name}, {"stream_type", "movie"}, {"stream_id", id}, {"stream_icon", ""},
                {"rating", "7"}, {"added", "1767225600"}, {"category_id", "5"}, {"container_extension", "mp4"}};
}

// Counts over the visual tree, `item` itself included. A hidden item ends its branch, since
// isVisible() in Qt Quick already takes the parents into account and nothing below it can be on
// screen. `item` must not be null, so callers wait for the screen first.
int countVisible(QQuickItem *item, const QString &name) {
    int n = item->isVisible() && item->objectName() == name ? 1 : 0;
    if (!item->isVisible())
        return 0;
    for (QQuickItem *child : item->childItems())
        n += countVisible(child, name);
    return n;
}

}  // namespace

// The test functions share one running app and run in the order they are declared. The first
// depends on the search focus having been switched off before the account opened, and the last
// switches it on again, so their places matter. The ones between open and leave the player or
// change tabs and hand the app back on its first route.
class TestSettingsEffectsGui : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    // Members are destroyed in reverse order: the app goes first, then the provider it talks to,
    // then the data folder and last the media folder.
    test::DataDir m_data;
    std::unique_ptr<test::ProviderFixture> m_provider;
    test::RealApp m_app;

    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    SettingsStore &settings() const { return AppState::instance()->settings(); }
    PlayerScreenModel *model() const { return m_app.playerModel(); }
    // Null while no player screen is open, so it can be polled from the moment a title is opened.
    EnginePlayer *engine() const { return model() ? model()->enginePlayer() : nullptr; }
    SettingsScreen *settingsPage() const {
        QQuickItem *screen = find("settingsScreen");
        return screen ? screen->property("screenModel").value<SettingsScreen *>() : nullptr;
    }
    // Returns once playback really runs: a position past 500 ms shows that frames are being
    // played, which a loaded but stalled film would not reach.
    void openFilm() {
        const ItemPtr item = AppState::instance()->catalog()->item("movie:501");
        QVERIFY(item);
        QVERIFY(m_app.openTitle(item));
        QVERIFY(test::waitFor([&] { return model() && model()->started() && engine() && engine()->position() > 500; },
                              test::kHangMs));
    }
    // Pops back to the first route, then waits until no mpv engine is alive, so that the next test
    // cannot meet the previous film's engine. At depth 1 already, just the wait remains.
    void leavePlayer() {
        while (m_app.nav()->depth() > 1)
            m_app.nav()->popWith();
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, test::kHangMs));
    }
    // The overlay's text item while it shows `text`.
    QQuickItem *subtitleLabel(const QString &text) const {
        QQuickItem *overlay = find("playerSubtitleOverlay");
        if (!overlay)
            return nullptr;
        // QQuickText is a private Qt class, so the item is recognised by class name and read
        // through its properties. The text has to match exactly.
        for (QQuickItem *item : overlay->findChildren<QQuickItem *>())
            if (item->inherits("QQuickText") && item->property("text").toString() == text && item->isVisible())
                return item;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // Set before the app starts, so the texts do not depend on the machine's locale.
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        QVERIFY(test::makeMedia(m_media.filePath("film.mp4"), 40, "0x2050d0", "640x360"));
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->setActionJson("get_live_categories", Json::array());
        m_provider->setActionJson("get_live_streams", Json::array());
        m_provider->setActionJson("get_vod_categories", Json::array({{{"category_id", "5"}, {"category_name", "Films"}, {"parent_id", 0}}}));
        // Twelve films, because fiveColumnsOnTheMoviesGrid() needs more than five posters in the
        // first row at the automatic width; with five columns they fall into rows of 5, 5 and 2.
        // Some names carry a language tag and some carry none.
        m_provider->setActionJson("get_vod_streams", Json::array({film(501, "Blue Coast (2019) [EN]"), film(502, "Kara Deniz (2020) TR Dublaj"),
                                                                  film(503, "Die Berge (2018) [DE]"), film(504, "Quiet Fields (2021)"),
                                                                  film(505, "North Road (2017)"), film(506, "Paper Boats (2016)"),
                                                                  film(507, "Silver Lake (2015)"), film(508, "Tall Grass (2014)"),
                                                                  film(509, "Winter Port (2013)"), film(510, "Yellow Door (2012)"),
                                                                  film(511, "Late Spring (2011)"), film(512, "Open Sea (2010)")}));
        m_provider->setActionJson("get_series_categories", Json::array());
        m_provider->setActionJson("get_series", Json::array());
        // Film 501 is the one given a playable body here; the other films are there for the grid.
        m_provider->setStreamBodyFor("501.mp4", readAll(m_media.filePath("film.mp4")));
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("settings-effects"), &error), qPrintable(error));
        m_app.window()->resize(1280, 800);
        // With the online search off, the subtitle measured later is the one picked from the file.
        settings().setAutoOnlineSubtitles(false);
        // Has to be stored before openAccount() below, because the focus is decided when Home
        // opens on the account.
        settings().setFocusSearchOnOpen(false);
        const Profile profile("pplayback", "Fixture", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                              ProfileKind::xtream);
        QVERIFY(m_app.openAccount(profile));
    }

    // Qt Test runs this even when initTestCase() failed, hence the check that there is a navigator
    // before leaving the player. The settings and the static file picker are put back here too,
    // for a test that stopped before its own last lines.
    void cleanupTestCase() {
        if (m_app.nav())
            leavePlayer();
        settings().setPlayerShortcuts(PlayerShortcuts::defaults());
        settings().setSubtitleScale(1.0);
        SubtitleFilePicker::pick = &SubtitleFilePicker::portalPick;
        m_app.removeProfiles();
    }

    // "focusSearch" off: Home opened on the account leaves its search field alone.
    void homeLeavesItsSearchFieldAloneWhenAskedTo() {
        QVERIFY(test::waitFor([&] { return find("homeSearchField") != nullptr; }));
        // A focus that does not come cannot be waited for, so the field gets half a second in
        // which a late request would still be noticed.
        test::settle(500);
        QVERIFY(!find("homeSearchField")->hasActiveFocus());
    }

    // Eight seconds chosen on the settings page: the controls are still up after six seconds
    // without a move and gone after eight.
    void theControlsStayUpForTheChosenTime() {
        QVERIFY(m_app.click("shellRailSettings"));
        QVERIFY(test::waitFor([&] { return settingsPage() != nullptr; }));
        settingsPage()->choose("controlsHide", 8);
        // Checks the store before a film is opened, which separates a choice that was not saved
        // from a player that ignores it.
        QCOMPARE(settings().playerShortcuts().controlsHideSeconds(), 8);
        ShellNav::instance()->setTab(ShellNav::home);
        QVERIFY(test::waitFor([&] { return find("homePage") != nullptr; }));
        openFilm();
        QTest::mouseMove(m_app.window(), QPoint(640, 300));
        // Two different points, so at least one of the moves changes the pointer's position
        // wherever it stood before.
        QTest::mouseMove(m_app.window(), QPoint(660, 320));
        QVERIFY(test::waitFor([&] { return model()->controlsVisible(); }));
        // The clock starts when the controls are seen, slightly after their own countdown began,
        // so the lower limit below is 7900 ms and not 8000. After the fixed six seconds the
        // controls get up to six more, which fails a time of twelve seconds or longer.
        QElapsedTimer since;
        since.start();
        QTest::qWait(6000);
        QVERIFY2(model()->controlsVisible(), "hidden before the chosen time");
        QVERIFY(test::waitFor([&] { return !model()->controlsVisible(); }, 6000));
        QVERIFY2(since.elapsed() >= 7900, qPrintable(QString::number(since.elapsed())));
        leavePlayer();
    }

    // A Skip Amount of 10: Right moves the film ten seconds on.
    void rightSkipsTheStoredAmount() {
        PlayerShortcuts::Changes c;
        c.singleSkipSeconds = 10;
        // copyWith() replaces the members filled in `c`, so the controls time chosen in the test
        // before stays at eight seconds.
        settings().setPlayerShortcuts(settings().playerShortcuts().copyWith(c));
        openFilm();
        QVERIFY(test::waitFor([&] { return engine()->position() > 1500; }, test::kHangMs));
        const qint64 before = engine()->position();
        QTest::keyClick(m_app.window(), Qt::Key_Right);
        QVERIFY(test::waitFor([&] { return engine()->position() >= before + 9000; }, test::kHangMs));
        // Positions are in milliseconds. From 1600 the skip must land at 10600 or later and below
        // 14100: the room above ten seconds is for the film playing on while the test polls, and a
        // skip of 15 seconds, to 16600, would still be refused.
        QVERIFY2(engine()->position() < before + 12500, qPrintable(QString("%1 -> %2").arg(before).arg(engine()->position())));
        leavePlayer();
    }

    // The same subtitle line drawn at 100 % and at 60 %: the smaller one is about six tenths as high.
    void aSmallerSubtitleIsDrawnSmaller() {
        {
            // The inner scope closes the file, and so writes it out, before ffmpeg reads it.
            QFile vtt(m_media.filePath("film.vtt"));
            QVERIFY(vtt.open(QIODevice::WriteOnly));
            // One cue lasting five minutes keeps the line on screen through both measurements.
            vtt.write("WEBVTT\n\n00:00:00.000 --> 00:05:00.000\nA line to measure\n");
        }
        QVERIFY(ffmpeg({"-i", m_media.filePath("film.vtt"), m_media.filePath("Film.en.srt")}));
        const QString path = m_media.filePath("Film.en.srt");
        // Replaces the desktop's file dialog with a fixed answer. The path is captured by value
        // because `pick` is static and holds the lambda after this function's locals are gone.
        SubtitleFilePicker::pick = [path]() -> QCoro::Task<std::optional<QString>> { co_return path; };
        settings().setSubtitleScale(1.0);
        openFilm();
        model()->openSubtitles();
        QVERIFY(test::waitFor([&] { return find("subtitleSheet") != nullptr; }, 10000));
        // The sheet exists before it has finished appearing; the pause lets its rows come to rest
        // before one is clicked.
        QTest::qWait(350);
        QVERIFY(m_app.click("subtitleFromFile"));
        const QString line = QStringLiteral("A line to measure");
        QVERIFY(test::waitFor([&] { return subtitleLabel(line) != nullptr; }, test::kHangMs));
        QTest::mouseMove(m_app.window(), QPoint(640, 300));
        // The controls may still have the eight seconds set by an earlier test, so the limit of 15
        // seconds leaves room for them to go. Both sizes are then measured without the controls
        // over the film.
        QVERIFY(test::waitFor([&] { return !model()->controlsVisible(); }, 15000));
        const double full = subtitleLabel(line)->property("paintedHeight").toDouble();
        QVERIFY(full > 0);
        m_app.shots().grab("subtitle-100");
        settings().setSubtitleScale(0.6);
        // The new size arrives some time after the setting, so this first waits for a clear drop
        // and leaves the exact size to the check below. With a full height of 50 it waits for less
        // than 40, then accepts 22.5 to 37.5, around the expected 30. The label is looked up anew
        // on each poll, since the overlay may have replaced it.
        QVERIFY(test::waitFor([&] {
            QQuickItem *l = subtitleLabel(line);
            return l && l->property("paintedHeight").toDouble() < full * 0.8;
        }));
        const double small = subtitleLabel(line)->property("paintedHeight").toDouble();
        QVERIFY2(small > full * 0.45 && small < full * 0.75, qPrintable(QString("%1 / %2").arg(small).arg(full)));
        test::settle(200);
        m_app.shots().grab("subtitle-60");
        leavePlayer();
        settings().setSubtitleScale(1.0);
        SubtitleFilePicker::pick = &SubtitleFilePicker::portalPick;
    }

    // No language chosen: no badge on the Movies grid; English chosen as a wanted audio language:
    // every film carries one at once.
    void wantedLanguagesBadgeTheMovies() {
        settings().setLangPrefsJson(Json::object());
        ShellNav::instance()->setTab(ShellNav::movies);
        QVERIFY(test::waitFor([&] { return find("browseScreen1") != nullptr; }));
        // Posters must be there first, or a count of zero badges would prove nothing.
        QVERIFY(test::waitFor([&] { return countVisible(find("browseScreen1"), "posterCard") >= 4; }));
        test::settle(300);
        QCOMPARE(countVisible(find("browseScreen1"), "posterLang"), 0);
        LangPrefs prefs;
        prefs.audioWanted = {QStringLiteral("en")};
        settings().setLangPrefsJson(prefs.toJson());
        // The badges must appear on the grid already open, with no change of tab and no new load
        // of the list.
        QVERIFY(test::waitFor([&] { return countVisible(find("browseScreen1"), "posterLang") >= 4; }));
        test::settle(200);
        m_app.shots().grab("movies-with-badges");
        settings().setLangPrefsJson(Json::object());
        QVERIFY(test::waitFor([&] { return countVisible(find("browseScreen1"), "posterLang") == 0; }));
        ShellNav::instance()->setTab(ShellNav::home);
    }

    // Five posters in a row of the Movies grid once "gridCols" is 5, whatever the window's width
    // would give on its own.
    void fiveColumnsOnTheMoviesGrid() {
        ShellNav::instance()->setTab(ShellNav::movies);
        QVERIFY(test::waitFor([&] { return find("browseScreen1") != nullptr; }));
        // Counts the posters in the top row: it collects the visible cards, takes the smallest
        // scene y and counts those within one pixel of it. Cards at 120, 120, 120 and 380 give 3;
        // no cards give 0. The std::function is what lets the inner lambda call itself.
        const auto firstRow = [&] {
            QList<QQuickItem *> cards;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                if (!item->isVisible())
                    return;
                if (item->objectName() == QLatin1String("posterCard"))
                    cards << item;
                for (QQuickItem *child : item->childItems())
                    walk(child);
            };
            walk(find("browseScreen1"));
            double top = 1e9;
            for (QQuickItem *c : cards)
                top = std::min(top, c->mapToScene(QPointF()).y());
            int n = 0;
            for (QQuickItem *c : cards)
                n += qAbs(c->mapToScene(QPointF()).y() - top) < 1 ? 1 : 0;
            return n;
        };
        settings().setGridColumns(0);
        // Zero means automatic. More than five here is a precondition: if the window gave five by
        // itself, the next check would pass without the setting doing anything.
        QVERIFY(test::waitFor([&] { return firstRow() > 5; }));
        const int automatic = firstRow();
        settings().setGridColumns(5);
        QVERIFY2(test::waitFor([&] { return firstRow() == 5; }), qPrintable(QString::number(firstRow())));
        test::settle(200);
        m_app.shots().grab("movies-five-columns");
        settings().setGridColumns(0);
        QVERIFY(test::waitFor([&] { return firstRow() == automatic; }));
        ShellNav::instance()->setTab(ShellNav::home);
    }

    // With "focusSearch" on again, the next account opened puts the focus there: what kept it out
    // before was the setting.
    void withTheSettingOnTheFieldTakesTheFocus() {
        settings().setFocusSearchOnOpen(true);
        ShellNav::instance()->setTab(ShellNav::home);
        // A different profile id makes this a second account on the same provider, so Home opens
        // afresh with the setting now on.
        const Profile other("pother", "Second", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                            ProfileKind::xtream);
        QVERIFY(m_app.openAccount(other));
        QVERIFY(test::waitFor([&] { return find("homeSearchField") && find("homeSearchField")->hasActiveFocus(); }));
    }
};

QTEST_MAIN(TestSettingsEffectsGui)
#include "tst_settings_effects_gui.moc"
