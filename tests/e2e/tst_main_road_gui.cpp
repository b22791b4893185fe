// The main road of a new user, on the real program: host, App library, the real secure store and
// real libmpv, driven only through the window with the mouse and the keys. Each start of the app
// is a process of its own over the run's data folder (this executable again, as the app); this
// process holds the provider fixture, the test media and a keyring of the test's own, which one
// run locks. Screenshots of every step land in $VEXO_SHOTS_DIR/road-<run>.
#include "data/catalog/catalog.h"
#include "data/stores/profile_store.h"
#include "fixtures/provider_fixture.h"
#include "player/media_fixture.h"
#include "player/mpv_engine.h"
#include "player/vod_road.h"
#include "state/app_state.h"
#include "support/private_keyring.h"
#include "support/test_support.h"
#include "ui/player/player_screen_model.h"
#include "ui/real_app.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStyleHints>
#include <QProcess>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

constexpr const char *kUser = "anna";
constexpr const char *kPass = "s3cret-pass";
constexpr const char *kPlaylist = "/lists/road.m3u";
constexpr const char *kGuide = "/guides/road.xml";

// The live channels: plain colour clips, so a frame on screen is told by its colour.
struct LiveClip {
    int id;
    const char *name, *guideId, *colour;
    QColor shown;
};
const LiveClip kChannels[] = {{101, "Red", "red.tv", "0xd02020", QColor(0xd0, 0x20, 0x20)},
                              {102, "Blue", "blue.tv", "0x2050d0", QColor(0x20, 0x50, 0xd0)},
                              {103, "Green", "green.tv", "0x20b040", QColor(0x20, 0xb0, 0x40)}};
// Long enough to be resumable after half a minute (a title within 90 s of its end counts as seen).
constexpr int kMovieSeconds = 150;
constexpr int kEpisodeSeconds = 40;
constexpr int kCreditsMs = 30000;
// Presses of the Right key that skip (5 s each) from the start to the credits.
constexpr int kSkips = 6;

bool near(const QColor &a, const QColor &b) {
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray xmltvTime(qint64 secs) {
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString("yyyyMMddHHmmss").toLatin1() + " +0000";
}

std::string b64(const char *text) { return QByteArray(text).toBase64().toStdString(); }

// Now and next of the first two channels around the real time of the run, for both kinds of
// account: the Xtream short guide and the XMLTV guide of the playlist.
struct Programme {
    int channel;
    const char *title;
    qint64 from, to;  // seconds from now
};
const Programme kProgrammes[] = {{101, "Morning News", -1800, 1800}, {101, "Weather", 1800, 2700},
                                 {102, "Blue Planet", -600, 3000},   {102, "Ocean Live", 3000, 6600}};

}  // namespace

// A step of the road in a helper: the test function ends with the helper's first failure.
#define ROAD_STEP(call)                    \
    do {                                   \
        call;                              \
        if (QTest::currentTestFailed())    \
            return;                        \
    } while (false)

// ---------------------------------------------------------------------------------------------
// One start of the app: the steps a user takes between starting it and quitting it.

class RoadApp : public QObject {
    Q_OBJECT
    const QString m_run = qEnvironmentVariable("VEXO_ROAD_RUN");
    const QString m_provider = qEnvironmentVariable("VEXO_ROAD_PROVIDER");
    test::RealApp m_app;
    int m_shotNo = 0;
    bool m_failed = false;

    QQuickWindow *window() const { return m_app.window(); }
    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    // The item of that name, also while it is hidden.
    static QQuickItem *findAny(QQuickItem *item, const QString &name) {
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *hit = findAny(child, name))
                return hit;
        return nullptr;
    }
    bool click(const QString &name) const { return m_app.click(name); }
    bool settledOn(const QString &name) const { return m_app.settledOn(name); }
    Navigator *nav() const { return m_app.nav(); }
    AppState *state() const { return AppState::instance(); }
    void shot(const QString &name) {
        test::settle(300);
        // Shots of the app's later start follow those of its first.
        const char *start = QByteArray(QTest::currentTestFunction()) == "firstStart" ? "1" : "2";
        m_app.shots().grab(QStringLiteral("%1-%2-%3").arg(start).arg(++m_shotNo, 2, 10, QLatin1Char('0')).arg(name));
    }
    PlayerScreenModel *player() const {
        QQuickItem *screen = find("playerScreen");
        return screen ? screen->property("model").value<PlayerScreenModel *>() : nullptr;
    }
    qint64 position() const {
        PlayerScreenModel *m = player();
        return m && m->enginePlayer() ? m->enginePlayer()->position() : -1;
    }
    bool showsColour(const QColor &c, int ms = 20000) const {
        // Above the player's centre buttons, which the chrome shows at the start.
        return test::waitFor([&] { return near(m_app.colourAt(0.5, 0.3), c); }, ms);
    }
    // The picture moves: two grabs a moment apart differ.
    bool pictureMoves() const {
        const QImage first = window()->grabWindow();
        return test::waitFor([&] { return window()->grabWindow() != first; }, 10000);
    }
    // The resume button's text for a position: "Resume (mm:ss)".
    static QString resumeText(qint64 ms) {
        const qint64 s = ms / 1000;
        return QString::fromUtf8("\u25B6  Resume (%1:%2)").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    void showChrome() {
        QTest::mouseMove(window(), QPoint(640, 300));
        QTest::mouseMove(window(), QPoint(660, 320));
        QVERIFY(test::waitFor([&] { return player()->controlsVisible(); }));
    }
    // Waits until Home is the only page and the catalog of the active account is on it.
    void onHomeWithCatalog(const QString &account) {
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1 && find("homeScreen") != nullptr; }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return find("homeDashboard") != nullptr && !find("catalogLoading"); }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return state()->phase() == LoadPhase::idle; }, vexo::test::kHangMs));
        QVERIFY(state()->active());
        QCOMPARE(state()->active()->name(), account);
        QCOMPARE(find("homeAccountLine")->property("text").toString().section(" • ", 0, 0), account);
    }
    // Only the shell's page is left and its transition ended (until then it takes no input).
    void backOnTheShell() {
        QVERIFY(test::waitFor([&] {
            return nav()->depth() == 1 && nav()->currentRoute()->status() == NavRoute::Status::completed;
        }, vexo::test::kHangMs));
    }
    void openAccounts() {
        ROAD_STEP(backOnTheShell());
        if (!find("homeScreen"))
            QVERIFY(click("shellRailTab0"));
        QVERIFY(test::waitFor([&] { return find("homeScreen") != nullptr; }, vexo::test::kHangMs));
        QVERIFY(click("homeMore"));
        QQuickItem *entry = nullptr;
        QVERIFY(test::waitFor([&] { return (entry = find("homeMenu_accounts")) != nullptr; }));
        QCOMPARE(entry->property("text").toString(), QString("IPTV Accounts"));
        test::settle(200);
        QVERIFY(click("homeMenu_accounts"));
        QVERIFY(settledOn("profilesScreen"));
    }
    void openEditor() {
        QVERIFY(click(find("profilesEmpty") ? "emptyStatePrimary" : "profilesAdd"));
        QVERIFY(settledOn("profileEditScreen"));
    }
    void saveAccount(const QString &name) {
        QVERIFY(click("accountSave"));
        QVERIFY2(test::waitFor([&] { return state()->active() && state()->active()->name() == name; }, vexo::test::kHangMs),
                 qPrintable(find("accountFormError") ? find("accountFormError")->property("text").toString() : ""));
        ROAD_STEP(onHomeWithCatalog(name));
    }
    void addXtreamAccount() {
        ROAD_STEP(openAccounts());
        shot("accounts");
        ROAD_STEP(openEditor());
        QVERIFY(m_app.typeInto("accountUrlInput", m_provider));
        QVERIFY(m_app.typeInto("accountUserInput", kUser));
        QVERIFY(m_app.typeInto("accountPassInput", kPass));
        QVERIFY(m_app.typeInto("accountNameInput", "Living room"));
        shot("xtream-typed");
        ROAD_STEP(saveAccount("Living room"));
        QCOMPARE(state()->active()->kind(), ProfileKind::xtream);
        shot("home-xtream");
    }
    void addPlaylistAccount() {
        ROAD_STEP(openAccounts());
        ROAD_STEP(openEditor());
        QVERIFY(click("accountKindM3u"));
        QVERIFY(m_app.typeInto("accountUrlInput", m_provider + kPlaylist));
        QVERIFY(m_app.typeInto("accountEpgInput", m_provider + kGuide));
        QVERIFY(m_app.typeInto("accountNameInput", "Playlist"));
        shot("m3u-typed");
        ROAD_STEP(saveAccount("Playlist"));
        QCOMPARE(state()->active()->kind(), ProfileKind::m3u);
        QCOMPARE(state()->catalog()->channels().size(), size_t(3));
        shot("home-m3u");
    }
    // The tab's browse screen (0 live, 1 movies, 2 series) from the rail, settled on its grid.
    void openTab(int tab) {
        QVERIFY(click("shellRailTab" + QString::number(tab + 1)));
        QQuickItem *screen = nullptr;
        QVERIFY(test::waitFor([&] { return (screen = find("browseScreen" + QString::number(tab))) != nullptr; }, vexo::test::kHangMs));
        auto filled = [&] {
            QQuickItem *grid = test::RealApp::findIn(screen, "browseGrid");
            return grid && grid->property("count").toInt() > 0;
        };
        // Movies and series open on their Top 20, empty where the provider rates nothing: the
        // user takes the empty list's way to All.
        if (tab > 0 && !test::waitFor(filled, 2000)) {
            shot("empty-top");
            QQuickItem *all = test::RealApp::findIn(screen, "emptyStatePrimary");
            QVERIFY(all);
            QCOMPARE(all->property("text").toString(), QString("All"));
            QTest::mouseClick(window(), Qt::LeftButton, {}, all->mapToScene(QPointF(all->width() / 2, all->height() / 2)).toPoint());
        }
        QVERIFY(test::waitFor(filled, vexo::test::kHangMs));
    }
    void clickTile(int tab, int index) {
        QQuickItem *screen = find("browseScreen" + QString::number(tab));
        QVERIFY(screen);
        QQuickItem *tile = nullptr;
        QVERIFY(test::waitFor([&] { return (tile = test::RealApp::findIn(screen, "browseTile" + QString::number(index))); }));
        const QPointF centre = tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
    }
    void leavePlayer() {
        QTest::keyClick(window(), Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !find("playerScreen"); }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));
    }

    // Live: the first channel plays (its colour on screen), the next one after a zap, now and
    // next of the guide in the chrome, the side list on the playing channel.
    void watchLive() {
        ROAD_STEP(openTab(0));
        shot("live");
        ROAD_STEP(clickTile(0, 0));
        QVERIFY(settledOn("playerScreen"));
        QVERIFY(test::waitFor([&] { return player() && player()->started(); }, vexo::test::kHangMs));
        QCOMPARE(player()->title(), QString("Red"));
        QVERIFY(showsColour(kChannels[0].shown));
        shot("live-red");

        QTest::keyClick(window(), Qt::Key_Down);
        QVERIFY(showsColour(kChannels[1].shown));
        QVERIFY(test::waitFor([&] { return player()->title() == "Blue" && !player()->road()->pendingChannel(); }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return player()->nowTitle() == "Blue Planet"; }, vexo::test::kHangMs));
        ROAD_STEP(showChrome());
        QVERIFY(test::waitFor([&] { return find("playerNowNext") != nullptr; }));
        // The desktop has no picture-in-picture button.
        QVERIFY(find("playerMultiview"));
        QVERIFY(!find("playerPip") && !find("playerPipButton"));
        QCOMPARE(find("playerNowNext")->property("text").toString(),
                 QString::fromUtf8("Now: Blue Planet  •  Next: Ocean Live"));
        shot("zapped-blue-now-next");

        QTest::keyClick(window(), Qt::Key_C);
        QVERIFY(test::waitFor([&] { return player()->listOpen() && find("playerSideList"); }));
        const QString blue = player()->currentKey();
        QVERIFY(test::waitFor([&] { return find("sideRow_" + blue) != nullptr; }));
        shot("side-list");
        QTest::keyClick(window(), Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !player()->listOpen(); }));

        // The chrome hidden, the pointer reaches the list button in one move and clicks: the
        // button takes the click, and the channel plays on.
        QVERIFY(test::waitFor([&] { return !player()->controlsVisible(); }, vexo::test::kHangMs));
        QQuickItem *listButton = findAny(window()->contentItem(), "playerList");
        QVERIFY(listButton);
        const QPoint at = listButton->mapToScene(QPointF(listButton->width() / 2, listButton->height() / 2)).toPoint();
        // (A first move of the test pointer after keys reaches no item: two moves, the last one
        // onto the button, then at once the click, before the chrome could draw a frame.)
        QTest::mouseMove(window(), at + QPoint(40, 30));
        QTest::mouseMove(window(), at);
        QTest::mouseClick(window(), Qt::LeftButton, {}, at);
        QVERIFY2(test::waitFor([&] { return player()->listOpen(); }), "the click went through the hidden chrome");
        // Past the double-click wait, when a click that fell through would have paused.
        test::settle(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 300);
        QVERIFY(player()->playing());
        shot("list-through-hidden-chrome");
        QTest::keyClick(window(), Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !player()->listOpen(); }));
        ROAD_STEP(leavePlayer());
    }

    // A movie from the Movies tab: its page, Play, a seek forward, then back out of the player.
    void watchMovie() {
        ROAD_STEP(openTab(1));
        ROAD_STEP(clickTile(1, 0));
        QVERIFY(settledOn("movieDetailScreen"));
        QVERIFY(test::waitFor([&] { return find("moviePlay") != nullptr; }, vexo::test::kHangMs));
        shot("movie-page");
        QVERIFY(click("moviePlay"));
        QVERIFY(settledOn("playerScreen"));
        QVERIFY(test::waitFor([&] { return player()->started() && position() > 500; }, vexo::test::kHangMs));
        QVERIFY(pictureMoves());
        for (int i = 0; i < kSkips; ++i)
            QTest::keyClick(window(), Qt::Key_Right);
        QVERIFY2(test::waitFor([&] { return position() >= 28000; }, vexo::test::kHangMs), qPrintable(QString::number(position())));
        QVERIFY(pictureMoves());
        shot("movie-seeked");
        const qint64 left = position();
        ROAD_STEP(leavePlayer());
        QVERIFY(settledOn("movieDetailScreen"));
        // The page offers at once to resume where the player stopped.
        QVERIFY(find("movieResume"));
        const QString offered = find("movieResume")->property("text").toString();
        QVERIFY2(offered == resumeText(left) || offered == resumeText(left + 1000), qPrintable(offered));
        shot("movie-page-resume");
    }

    // The continue row of Home after a new start: the movie resumes where it stopped.
    void resumeTheMovie() {
        QQuickItem *row = nullptr;
        QVERIFY(test::waitFor([&] { return (row = find("homeRow_recent")) != nullptr; }, vexo::test::kHangMs));
        QQuickItem *card = nullptr;
        QVERIFY(test::waitFor([&] { return (card = test::RealApp::findIn(row, "posterCard")) != nullptr; }));
        QVERIFY(test::RealApp::findIn(row, "posterProgress"));
        shot("home-continue");
        QTest::mouseClick(window(), Qt::LeftButton, {}, card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
        QVERIFY(settledOn("movieDetailScreen"));
        QVERIFY(test::waitFor([&] { return find("movieResume") != nullptr; }, vexo::test::kHangMs));
        shot("movie-page-after-restart");
        QVERIFY(click("movieResume"));
        QVERIFY(settledOn("playerScreen"));
        QVERIFY(test::waitFor([&] { return player()->started() && position() > 0; }, vexo::test::kHangMs));
        QVERIFY2(position() >= 28000 && position() < 40000, qPrintable(QString::number(position())));
        QVERIFY(pictureMoves());
        shot("movie-resumed");
        ROAD_STEP(leavePlayer());
        QVERIFY(click("movieBack"));
        ROAD_STEP(backOnTheShell());
    }

    // A series page, its first episode, a seek to the credits, and the up-next card there.
    void watchAnEpisode() {
        ROAD_STEP(openTab(2));
        ROAD_STEP(clickTile(2, 0));
        QVERIFY(settledOn("seriesScreen"));
        QVERIFY(test::waitFor([&] { return find("seriesPlay") != nullptr && find("episodeList"); }, vexo::test::kHangMs));
        shot("series-page");
        QVERIFY(click("seriesPlay"));
        QVERIFY(settledOn("playerScreen"));
        QVERIFY(test::waitFor([&] { return player()->started() && position() > 0; }, vexo::test::kHangMs));
        auto episodeNumber = [&] {
            const auto &vod = player()->vodRoad()->vod();
            return vod && vod->episode ? vod->episode->episodeNum : 0;
        };
        QCOMPARE(episodeNumber(), 1);
        for (int i = 0; i < kSkips; ++i)
            QTest::keyClick(window(), Qt::Key_Right);
        QVERIFY2(test::waitFor([&] { return player()->nextUpShown(); }, vexo::test::kHangMs), qPrintable(QString::number(position())));
        QVERIFY(player()->nextUpEarly());
        QVERIFY(position() >= kCreditsMs - 2000 && position() < kEpisodeSeconds * 1000 - 5000);
        QVERIFY(find("nextUpCard"));
        QVERIFY2(player()->nextUpSubtitle().startsWith("S1 E2 · "), qPrintable(player()->nextUpSubtitle()));
        if (m_run != "m3u")
            QCOMPARE(player()->nextUpSubtitle(), QString::fromUtf8("S1 E2 · The Second Visitor"));
        shot("up-next");
        QVERIFY(click("nextUpPlay"));
        QVERIFY(test::waitFor([&] { return episodeNumber() == 2; }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return !player()->nextUpShown() && player()->started() && position() > 0 && position() < 10000; }, vexo::test::kHangMs));
        QVERIFY(pictureMoves());
        shot("next-episode");
        ROAD_STEP(leavePlayer());
        QVERIFY(click("seriesBack"));
        ROAD_STEP(backOnTheShell());
    }

    // The window's quit: the app writes its files, then lets the window go.
    void quit() {
        window()->close();
        QVERIFY(test::waitFor([&] { return m_app.quits() == 1; }, vexo::test::kHangMs));
    }

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }
    void cleanup() {
        if (QTest::currentTestFailed() && window())
            shot("failed");
        m_failed = m_failed || QTest::currentTestFailed();
    }

    // A fresh data folder: the welcome's consent answer, then the first account typed in.
    void firstStart() {
        QString error;
        QVERIFY2(m_app.start("road-" + m_run, &error), qPrintable(error));
        QVERIFY(test::waitFor([&] { return find("homeWelcome") != nullptr; }, vexo::test::kHangMs));
        QVERIFY(state()->hasSettings() && !state()->settings().usageAnalytics());
        QVERIFY(state()->profiles().profiles().isEmpty());
        shot("welcome-home");
        if (m_run == "m3u")
            ROAD_STEP(addPlaylistAccount());
        else
            ROAD_STEP(addXtreamAccount());
        if (m_run != "locked") {
            ROAD_STEP(watchLive());
            ROAD_STEP(watchMovie());
        }
        ROAD_STEP(quit());
    }

    // The same data folder again: the movie resumes, the series road, and for the Xtream run a
    // playlist account with its guide.
    void startAgain() {
        QString error;
        QVERIFY2(m_app.start("road-" + m_run, &error, false), qPrintable(error));
        ROAD_STEP(onHomeWithCatalog(m_run == "m3u" ? "Playlist" : "Living room"));
        ROAD_STEP(resumeTheMovie());
        ROAD_STEP(watchAnEpisode());
        if (m_run == "xtream") {
            ROAD_STEP(addPlaylistAccount());
            ROAD_STEP(watchLive());
            QCOMPARE(state()->profiles().profiles().size(), 2);
        }
        ROAD_STEP(quit());
    }

    // The keyring is locked when the app starts: it says so, saves nothing over the accounts,
    // and opens the saved one once the keyring is open again.
    void lockedStart() {
        QVERIFY(test::waitFor([] { return !test::PrivateKeyring::defaultCollection().isEmpty(); }, vexo::test::kHangMs));
        QVERIFY(test::PrivateKeyring::setLocked(true));
        QString error;
        QVERIFY2(m_app.start("road-" + m_run, &error, false), qPrintable(error));
        QVERIFY(test::waitFor([&] { return find("keyringBanner") != nullptr; }, vexo::test::kHangMs));
        QCOMPARE(find("keyringText")->property("text").toString(), QString("Keyring locked"));
        QVERIFY(!state()->active());
        shot("locked-home");
        ROAD_STEP(openAccounts());
        QVERIFY(test::waitFor([&] { return find("profilesUnreadable") != nullptr; }, vexo::test::kHangMs));
        // The page's header stays in view under the banner.
        QQuickItem *back = find("profilesBack");
        QVERIFY(back);
        QVERIFY(back->mapToScene(QPointF(0, 0)).y() >= find("keyringBanner")->height());
        shot("locked-accounts");
        QVERIFY(click("profilesBack"));
        ROAD_STEP(backOnTheShell());

        // What the user does at the keyring's own prompt, then the banner's button.
        QVERIFY(test::PrivateKeyring::setLocked(false));
        QVERIFY(click("keyringUnlock"));
        QVERIFY(test::waitFor([&] { return !find("keyringBanner"); }, vexo::test::kHangMs));
        ROAD_STEP(onHomeWithCatalog("Living room"));
        QCOMPARE(state()->profiles().profiles().size(), 1);
        shot("unlocked-home");
        ROAD_STEP(quit());
    }

    // The keyring has no default collection (as a desktop that never made a login keyring):
    // the banner says accounts cannot be saved and what to do; once a default keyring is there
    // again, "Try again" finds it and the banner goes.
    void noKeyringStart() {
        const QString collection = test::PrivateKeyring::defaultCollection();
        QVERIFY(!collection.isEmpty());
        auto setDefault = [](const QString &path) {
            QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                            "org.freedesktop.Secret.Service", "SetAlias");
            m << QString("default") << QVariant::fromValue(QDBusObjectPath(path));
            return QDBusConnection::sessionBus().call(m, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
        };
        QVERIFY(setDefault("/"));
        auto restore = qScopeGuard([&] { setDefault(collection); });
        QVERIFY(test::PrivateKeyring::defaultCollection().isEmpty());
        QString error;
        QVERIFY2(m_app.start("road-" + m_run, &error, false), qPrintable(error));
        QVERIFY(test::waitFor([&] { return find("keyringBanner") != nullptr; }, vexo::test::kHangMs));
        QVERIFY(find("keyringText")->property("text").toString().startsWith("No keyring can keep your accounts"));
        QCOMPARE(find("keyringUnlock")->property("text").toString(), QString("Try again"));
        shot("no-keyring-home");
        QVERIFY(setDefault(collection));
        QVERIFY(click("keyringUnlock"));
        QVERIFY(test::waitFor([&] { return !find("keyringBanner"); }, vexo::test::kHangMs));
        shot("keyring-back-home");
        ROAD_STEP(quit());
    }

    void cleanupTestCase() {
        // The last start of a run, or a failed one, leaves the keyring as it found it.
        if ((m_failed || qEnvironmentVariableIsSet("VEXO_ROAD_LAST")) && state()->hasSettings()) {
            test::PrivateKeyring::setLocked(false);
            m_app.removeProfiles();
        }
    }
};

// ---------------------------------------------------------------------------------------------
// The runs: the provider, the media and the keyring, and the app started once per step.

class TestMainRoad : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    test::PrivateKeyring m_keyring;
    std::unique_ptr<test::ProviderFixture> m_fixture;

    bool makeClip(const QString &file, int seconds, const QString &colour = {}) {
        if (!test::makeMedia(m_media.filePath(file), seconds, colour))
            return false;
        m_fixture->setStreamBodyFor(file, readAll(m_media.filePath(file)));
        return true;
    }
    QString streamUrl(const char *kind, const QString &file) const {
        return m_fixture->baseUrl() + "/" + kind + "/" + kUser + "/" + kPass + "/" + file;
    }
    // One start of the app, as the user's road between starting and quitting it.
    bool runApp(const QString &run, const QString &step, bool last, QString *output) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(m_keyring.address()));
        env.insert("VEXO_ROAD_APP", "1");
        env.insert("VEXO_ROAD_RUN", run);
        env.insert("VEXO_ROAD_PROVIDER", m_fixture->baseUrl());
        if (last)
            env.insert("VEXO_ROAD_LAST", "1");
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer took;
        took.start();
        // The step in the real program's order runs in a program of its own (road_host_main.cpp).
        const QString program = step == QLatin1String("multiviewFromThePlayer")
                                    ? QCoreApplication::applicationDirPath() + "/vexo_road_host"
                                    : QCoreApplication::applicationFilePath();
        app.start(program, {step});
        // The fixture answers while the app runs.
        const bool ended = test::waitFor([&] { return app.state() == QProcess::NotRunning; }, 150000);
        if (!ended) {
            app.kill();
            app.waitForFinished(5000);
        }
        *output = QString::fromUtf8(app.readAll());
        qInfo().noquote() << run << step << "took" << took.elapsed() << "ms";
        return ended && app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0;
    }
    void road(const QString &run, const QStringList &steps) {
        test::DataDir data;
        for (int i = 0; i < steps.size(); ++i) {
            QString output;
            const bool ok = runApp(run, steps[i], i + 1 == steps.size(), &output);
            if (!ok)
                qWarning().noquote() << output;
            QVERIFY2(ok, qPrintable(run + ": " + steps[i] + " failed"));
        }
    }

private Q_SLOTS:
    void initTestCase() {
        QString error;
        QVERIFY2(m_keyring.start(&error), qPrintable(error));
        m_fixture = std::make_unique<test::ProviderFixture>(kUser, kPass);
        const qint64 now = QDateTime::currentSecsSinceEpoch();

        Json live = Json::array();
        QByteArray playlist = "#EXTM3U\n";
        int num = 0;
        for (const LiveClip &c : kChannels) {
            QVERIFY(makeClip(QString::number(c.id) + ".ts", 30, c.colour));
            live.push_back({{"num", ++num}, {"name", c.name}, {"stream_type", "live"}, {"stream_id", c.id},
                            {"stream_icon", ""}, {"epg_channel_id", c.guideId}, {"added", "1767225600"},
                            {"category_id", "1"}, {"tv_archive", 0}});
            playlist += QByteArray("#EXTINF:-1 tvg-id=\"") + c.guideId + "\" group-title=\"News\"," + c.name + "\n" +
                        streamUrl("live", QString::number(c.id) + ".ts").toUtf8() + "\n";
        }
        m_fixture->setActionJson("get_live_categories", Json::array({{{"category_id", "1"}, {"category_name", "News"}, {"parent_id", 0}}}));
        m_fixture->setActionJson("get_live_streams", live);

        QVERIFY(makeClip("501.mp4", kMovieSeconds));
        m_fixture->setActionJson("get_vod_categories", Json::array({{{"category_id", "5"}, {"category_name", "Films"}, {"parent_id", 0}}}));
        m_fixture->setActionJson("get_vod_streams",
                                 Json::array({{{"num", 1}, {"name", "Harbour Lights"}, {"stream_type", "movie"},
                                               {"stream_id", 501}, {"stream_icon", ""}, {"rating", "7.1"},
                                               {"added", "1767225600"}, {"category_id", "5"},
                                               {"container_extension", "mp4"}}}));
        m_fixture->setVodInfo(501, {{"info", {{"plot", "Two sisters keep a lighthouse through one long winter."},
                                              {"duration_secs", kMovieSeconds}}}});
        playlist += "#EXTINF:-1 group-title=\"Movies\",Harbour Lights\n" + streamUrl("movie", "501.mp4").toUtf8() + "\n";

        // Two episodes whose chapters name the credits.
        QVERIFY(test::makeMedia(m_media.filePath("episode.mp4"), kEpisodeSeconds));
        for (const char *id : {"701", "702"}) {
            const QString file = QString::fromLatin1(id) + ".mkv";
            QVERIFY(test::withChapters(m_media.filePath("episode.mp4"), m_media.filePath(file),
                                 {{0, "Opening"}, {5000, "Story"}, {kCreditsMs, "Credits"}}, kEpisodeSeconds * 1000));
            m_fixture->setStreamBodyFor(file, readAll(m_media.filePath(file)));
        }
        m_fixture->setActionJson("get_series_categories", Json::array({{{"category_id", "7"}, {"category_name", "Drama"}, {"parent_id", 0}}}));
        m_fixture->setActionJson("get_series", Json::array({{{"num", 1}, {"name", "Harbour Tales"}, {"series_id", 3001},
                                                             {"cover", ""}, {"rating", "8.0"},
                                                             {"last_modified", "1767225600"}, {"category_id", "7"}}}));
        Json episodes = Json::array();
        const char *titles[] = {"The First Visitor", "The Second Visitor"};
        for (int n = 1; n <= 2; ++n)
            episodes.push_back({{"id", std::to_string(700 + n)}, {"episode_num", n}, {"season", 1},
                                {"title", titles[n - 1]}, {"container_extension", "mkv"},
                                {"info", {{"duration_secs", kEpisodeSeconds}}}});
        m_fixture->setSeriesInfo(3001, {{"info", {{"plot", "A repair shop in a harbour town."}}},
                                        {"episodes", {{"1", episodes}}}});
        for (int n = 1; n <= 2; ++n)
            playlist += "#EXTINF:-1 group-title=\"Series\",Harbour Tales S01 E0" + QByteArray::number(n) + "\n" +
                        streamUrl("series", QString::number(700 + n) + ".mkv").toUtf8() + "\n";
        m_fixture->setFile(kPlaylist, playlist, "audio/x-mpegurl");

        QByteArray guide = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
        for (const LiveClip &c : kChannels)
            guide += QByteArray("<channel id=\"") + c.guideId + "\"><display-name>" + c.name + "</display-name></channel>\n";
        std::map<int, Json> shortGuide;
        for (const Programme &p : kProgrammes) {
            const char *guideId = p.channel == 101 ? "red.tv" : "blue.tv";
            guide += "<programme start=\"" + xmltvTime(now + p.from) + "\" stop=\"" + xmltvTime(now + p.to) +
                     "\" channel=\"" + guideId + "\"><title>" + p.title + "</title></programme>\n";
            shortGuide[p.channel].push_back({{"title", b64(p.title)},
                                             {"start_timestamp", std::to_string(now + p.from)},
                                             {"stop_timestamp", std::to_string(now + p.to)}});
        }
        guide += "</tv>\n";
        m_fixture->setFile(kGuide, guide, "application/xml");
        for (auto &[channel, listings] : shortGuide)
            m_fixture->setShortEpg(channel, listings);
    }

    // The whole road over one kind of first account; the Xtream run adds a playlist account
    // after the restart.
    void theMainRoad_data() {
        QTest::addColumn<QString>("run");
        QTest::newRow("xtream then playlist") << "xtream";
        QTest::newRow("playlist only") << "m3u";
    }
    void theMainRoad() {
        QFETCH(QString, run);
        // Between the starts, the Xtream run's account opens the multiview from the player.
        if (run == "xtream")
            road(run, {"firstStart", "multiviewFromThePlayer", "startAgain"});
        else
            road(run, {"firstStart", "startAgain"});
    }

    void aLockedKeyringIsSaidAndLosesNoAccount() { road("locked", {"firstStart", "lockedStart"}); }
    void noKeyringToStoreInIsSaid() { road("nokeyring", {"noKeyringStart"}); }
};

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (qEnvironmentVariableIsSet("VEXO_ROAD_APP")) {
        RoadApp road;
        return QTest::qExec(&road, argc, argv);
    }
    TestMainRoad test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_main_road_gui.moc"
