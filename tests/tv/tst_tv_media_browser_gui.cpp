// The TV folder browser in the real TV window under Xvfb, reached from TV home → Home Media → a
// server as a user would, over a fake backend: 6 columns at 1280, Back out of the folder at
// position 700 of 800 with the focus on that tile, the view switch that leaves the focus on
// the button, Back at the top to the server's row; shots of the list and the grid (posters,
// watched, resume, a dimmed file, "Connected from outside") and of the resume question of a file
// watched for 40 s, in the three theme variants.
#include "data/stores/app_theme_variant.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/media/posters/media_posters.h"
#include "features/media/tv_media_resume.h"
#include "fixtures/image_fixture.h"
#include "host_app.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/media/tv_server_screen.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_browser_fixture.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QtTest>

using namespace vexo;
using test::FakeTvMediaBackend;
using test::FolderBackend;

// One app instance, one fake backend and one settings store serve the whole run. Each test
// therefore fills the backend itself, walks in from TV home and ends with leaveScreen(), because
// the next openServer() starts by looking for the home menu.
class TestTvMediaBrowserApp : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // Declared before m_lock, which is given its address: members are destroyed in reverse order,
    // so the store outlives the lock that was built on it.
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::ImageFixture> m_images;
    // The lambda looks the window up on every use. m_app is still null when this member is
    // constructed and is set only in initTestCase().
    test::TvWindowDriver m_tv{[this] { return m_app->window(); }};
    // Not owned. The backend is handed over in initTestCase() and this pointer is kept so the
    // tests can change the servers and folders it serves.
    FolderBackend *m_backend = nullptr;

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv.find(name); }
    // True only when there is a current route and its transition has completed. Waits combine it
    // with find(), since an item can already exist, or still exist, while its page is moving.
    bool settled() const { return nav()->currentRoute() && nav()->currentRoute()->status() == NavRoute::Status::completed; }
    TvServerScreenModel *screen() const {
        QQuickItem *p = find("tvServerScreen");
        return p ? p->property("model").value<TvServerScreenModel *>() : nullptr;
    }
    // Null while the server screen is not up, so it can be polled inside waitFor() without a
    // separate check.
    TvMediaBrowser *browser() const { return screen() ? screen()->browser() : nullptr; }
    // Grabs one picture per theme variant, named like "grid-" plus the variant's name, then
    // returns to black so that whatever follows starts from the same look.
    void shots(const QString &name) {
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            m_shots->grab(name + "-" + appThemeVariantName(v));
        }
        m_shots->setLooks(AppThemeVariant::black);
    }
    // Home → Home Media → the server's row → OK.
    void openServer(const QString &id) {
        QVERIFY(test::waitFor([&] { return find("menu.media") != nullptr; }, test::kHangMs));
        QVERIFY(m_tv.focusOn("menu.media"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvServerScreen") != nullptr && settled(); }));
        // The screen must have put its own focus on this server's row before OK is pressed.
        // Otherwise the key would go to whatever held the focus.
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "server-" + id; }));
        m_tv.key(Qt::Key_Return);
        // Any phase other than "busy" ends the wait, a failed listing included, so callers still
        // check which entry has the focus.
        QVERIFY(test::waitFor([&] { return find("tvServerBrowser") && browser() && browser()->phase() != "busy"; }));
    }
    void leaveScreen() {
        nav()->popUntil(nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return !find("tvServerScreen") && settled(); }));
    }
    // The tile's box in the listing's viewport.
    QRectF boxInView(const QString &tile, const QString &view) const {
        QQuickItem *t = find(tile);
        QQuickItem *v = find(view);
        // A missing tile or view gives an empty rectangle at 0,0. That would pass a plain "inside
        // the viewport" check, so callers need a second condition on the position, as the folder
        // test has.
        return t && v ? t->mapRectToItem(v, QRectF(0, 0, t->width(), t->height())) : QRectF();
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // The lock is put in place before the app starts, so startup already runs against the
        // in-memory PIN store.
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        // Startup may end on the analytics welcome or directly on home, so either one ends the
        // wait. The welcome is then answered with Left and OK, after which home has to appear.
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") || find("tvHomeScreen"); }, test::kHangMs));
        if (find("tvAnalyticsWelcome")) {
            m_tv.key(Qt::Key_Left);
            m_tv.key(Qt::Key_Return);
        }
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }, test::kHangMs));
        auto backend = std::make_unique<FolderBackend>();
        // The pointer is taken before the move below, which leaves the local unique_ptr empty.
        m_backend = backend.get();
        replaceTvMediaBackendForTest(std::move(backend));
        m_images = std::make_unique<test::ImageFixture>();
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-media-browser"));
        m_shots->attach(window());
        // With both transition times at zero, the settled() waits are not spent on page and popup
        // animations.
        nav()->setPageTransitionMs(0);
        nav()->setPopupTransitionMs(0);
    }
    void cleanupTestCase() {
        // The check matters when startup failed before the settings existed, as cleanup runs then
        // too. Grid is the view the tests start from.
        if (AppState::instance()->hasSettings())
            AppState::instance()->settings().setHomeMediaGrid(true);
    }

    // The folder is entered through the model while the focus is still on F000. Landing on F700
    // after Back thus shows that the focus follows the folder that was left, not the tile focused
    // last in the grid.
    void comingUpOutOfAFolderDeepInABigGrid() {
        TvServerConnection nas = FakeTvMediaBackend::server("nas", TvServerKind::smb, "192.168.1.30");
        nas.name = "NAS";
        m_backend->saved = {nas};
        QList<TvServerEntry> top;
        for (int i = 0; i < 800; ++i)
            top << test::folderEntry(QString("F%1").arg(i, 3, 10, QChar('0')), QString("Folder %1").arg(i, 3, 10, QChar('0')));
        m_backend->folders.clear();
        m_backend->folders[""] = top;
        m_backend->folders["F700"] = {test::fileEntry("F700/a.mkv", "a.mkv")};
        AppState::instance()->settings().setHomeMediaGrid(true);
        // The test writes the backend's fields directly, which notifies nobody; this signal is
        // what announces the new server list.
        Q_EMIT m_backend->connectionsChanged();
        openServer("nas");
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvMediaEntry-F000"; }));
        QQuickItem *grid = find("tvMediaGrid");
        QVERIFY(grid);
        QCOMPARE(grid->property("columns").toInt(), 6);
        // Only what shows and half a screen beyond it is built.
        const int built = int(grid->property("contentItem").value<QQuickItem *>()->childItems().size());
        // At 6 columns, 60 items are ten rows. Building a tile for each of the 800 entries would
        // fail here at once.
        QVERIFY2(built < 60, qPrintable(QString::number(built)));

        // Into the folder at position 700 (as the focus engine would get there), then Back.
        QVERIFY(test::await(browser()->enterFolder(top[700])));
        // Position 700 is row 116, column 4, both counted from 0 (116 × 6 + 4), far outside the
        // rows built when the grid opened.
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvMediaEntry-F700/a.mkv"; }));
        QCOMPARE(find("tvMediaPath")->property("text").toString(), QString::fromUtf8("NAS  \u203A  Folder 700"));
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvMediaEntry-F700"; }));
        // Let the reveal settle: the tile lies wholly inside the viewport, in its upper part.
        test::settle(400);
        const QRectF box = boxInView("tvMediaEntry-F700", "tvMediaGrid");
        const double h = find("tvMediaGrid")->height();
        qInfo().noquote() << "tile 700 at" << box.top() << "to" << box.bottom() << "of" << h;
        // The message carries the measured edges, so a failure in a log shows how far the tile was
        // off.
        QVERIFY2(box.top() >= 0 && box.bottom() <= h, qPrintable(QString("%1..%2 of %3").arg(box.top()).arg(box.bottom()).arg(h)));
        // The centre must lie between a fifth and three fifths of the height: for a 500 px
        // viewport, between 100 and 300. This also rejects the empty box of a tile that was not
        // found, whose centre is at 0.
        QVERIFY(box.center().y() > h / 5 && box.center().y() < h * 0.6);

        // Back at the top: the server list with the focus on that server's row.
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !find("tvServerBrowser") && m_tv.focused() == "server-nas"; }));
        leaveScreen();
    }

    // Three entries fit in one row of the grid, so Up from the first tile has no tile above it and
    // leaves for the button.
    void theViewSwitchKeepsTheFocusOnTheButton() {
        TvServerConnection nas = FakeTvMediaBackend::server("nas", TvServerKind::smb, "192.168.1.30");
        nas.name = "NAS";
        m_backend->saved = {nas};
        m_backend->folders.clear();
        m_backend->folders[""] = {test::folderEntry("A", "A"), test::folderEntry("B", "B"), test::fileEntry("c.mkv", "c.mkv")};
        m_backend->folders["A"] = {test::fileEntry("A/x.mkv", "x.mkv")};
        AppState::instance()->settings().setHomeMediaGrid(true);
        Q_EMIT m_backend->connectionsChanged();
        openServer("nas");
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvMediaEntry-A"; }));
        // Up from the first tile reaches the view button.
        m_tv.key(Qt::Key_Up);
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvMediaView"; }));
        // The button names the view it would switch to, not the current one: "List view" while the
        // grid shows.
        QCOMPARE(find("tvMediaView")->property("text").toString(), "List view");
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvMediaList") != nullptr && !find("tvMediaGrid"); }));
        // The press must also have changed the stored setting, not just the view on screen.
        QVERIFY(!AppState::instance()->settings().homeMediaGrid());
        // The pause gives the new list time to take the focus wrongly. A waitFor() would pass at
        // once, as the button has the focus already.
        test::settle(100);
        QCOMPARE(m_tv.focused(), "tvMediaView");
        QCOMPARE(find("tvMediaView")->property("text").toString(), "Grid view");
        // The next folder focuses its first entry.
        m_tv.key(Qt::Key_Down);
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvMediaEntry-A"; }));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvMediaEntry-A/x.mkv"; }));
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvMediaEntry-A"; }));
        leaveScreen();
        AppState::instance()->settings().setHomeMediaGrid(true);
    }

    void theListAndTheGridInShots() {
        TvServerConnection dav = FakeTvMediaBackend::server("dav", TvServerKind::webdav, "192.168.1.40");
        dav.name = "Router disk";
        dav.reach = TvServerReach::both;
        dav.outsideLabel = "disk.example.org/webdav/";
        m_backend->saved = {dav};
        m_backend->outsideOf["dav"] = true;
        // Adds a plain 200 × 300 picture in the given colour to the image fixture and returns its
        // URL, so no poster comes from a real service.
        const auto poster = [&](const QString &name, QColor c) {
            m_images->add(name, test::ImageFixture::picture(QSize(200, 300), c));
            return m_images->url("/img/" + name);
        };
        const QString base = "https://disk.example.org/webdav/Films/";
        QList<TvServerEntry> films;
        films << test::folderEntry("Films/Series", "Series");
        TvServerEntry alien = test::fileEntry("Films/Alien (1979).mkv", "Alien (1979).mkv", base + "Alien%20(1979).mkv");
        alien.durationMs = 7020000;
        alien.size = 4509715660;
        TvServerEntry heat = test::fileEntry("Films/Heat (1995).mkv", "Heat (1995).mkv", base + "Heat%20(1995).mkv");
        heat.durationMs = 10200000;
        heat.size = 7301444403;
        TvServerEntry blocked = test::fileEntry("Films/Old share.avi", "Old share.avi", QString("smb://192.168.1.40/films/Old%20share.avi"));
        blocked.size = 734003200;
        TvServerEntry clip = test::fileEntry("Films/Clip.mp4", "Clip.mp4", base + "Clip.mp4");
        clip.durationMs = 95000;
        clip.size = 48234496;
        TvServerEntry notes = test::fileEntry("Films/notes.txt", "notes.txt", base + "notes.txt");
        notes.size = 1536;
        films << alien << heat << blocked << clip << notes;
        m_backend->folders.clear();
        m_backend->folders[""] = {test::folderEntry("Films", "Films")};
        m_backend->folders["Films"] = films;
        // Posters of two films, one watched, one with a resume point.
        MediaPosters &posters = homeMediaPosters();
        posters.gap = 0;
        // Keyed by bare title: "Alien (1979).mkv" has to reach the lookup as "Alien", with the
        // year passed separately, or no poster is found.
        QHash<QString, QString> art{{"Alien", poster("alien.png", QColor(40, 90, 160))},
                                    {"Heat", poster("heat.png", QColor(170, 70, 40))},
                                    {"Series", poster("series.png", QColor(60, 140, 80))}};
        // The map is captured by copy because the lookup stays installed after this function
        // returns. The title is taken by value so that the coroutine keeps its own.
        posters.setLookup([art](QString title, std::optional<int> year, PosterKind) -> QCoro::Task<std::optional<MediaPoster>> {
            if (!art.contains(title))
                co_return std::nullopt;
            co_return MediaPoster{art.value(title), title, year};
        });
        posters.setMark("dav", "Films", PosterKind::movie);
        TvMediaResume *resume = TvMediaResume::homeMediaResume();
        // 20 seconds before the end of 1:57:00, which must count as watched and not as a resume
        // point.
        resume->save(TvMediaResume::keyFor("dav", alien.id), 7000000, 7020000);
        resume->save(TvMediaResume::keyFor("dav", heat.id), 2535000, 10200000);
        // One minute of ten would normally give a progress bar. It is saved to show that a file
        // that can't be played gets none.
        resume->save(TvMediaResume::keyFor("dav", blocked.id), 60000, 600000);
        AppState::instance()->settings().setHomeMediaGrid(true);
        Q_EMIT m_backend->connectionsChanged();

        openServer("dav");
        QVERIFY(test::waitFor([&] { return find("tvRemoteActiveOutside") != nullptr; }));
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvMediaEntry-Films"; }));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvPosterTile-Films/Alien (1979).mkv") && find("tvPosterTile-Films/Heat (1995).mkv"); }));
        // Waits for the poster scan to end, so the shots don't catch it halfway.
        QVERIFY(test::waitFor([&] { return !posters.scan(); }));
        QVERIFY(find("tvBlockedIcon-Films/Old share.avi") && find("tvEntryDim"));
        QVERIFY(!find("tvPosterTile-Films/Old share.avi") && !find("tvEntryProgress-Films/Old share.avi"));
        QVERIFY(find("tvEntryProgress-Films/Heat (1995).mkv"));
        // 2535000 ms is 2535 s, hence 42:15.
        QCOMPARE(find("tvTileCaption-Films/Heat (1995).mkv")->property("text").toString(), "Resume (42:15)");
        QCOMPARE(find("tvTileCaption-Films/Old share.avi")->property("text").toString(), "This file can't be played on this TV.");
        QVERIFY(find("tvWatchedMark"));
        QCOMPARE(find("tvMediaEntry-Films/Alien (1979).mkv")->property("text").toString(), "Alien (1979).mkv, Watched");
        QVERIFY(m_tv.focusOn("tvMediaEntry-Films/Heat (1995).mkv"));
        shots("grid");

        QVERIFY(m_tv.focusOn("tvMediaView"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvMediaList") != nullptr; }));
        QVERIFY(test::waitFor([&] { return find("tvPosterRow-Films/Heat (1995).mkv") != nullptr; }));
        // 10200000 ms is 2:50:00 and 7301444403 bytes is 6.8 GB in units of 1024. The parts
        // without a value are left out: notes.txt has only its size, 1536 bytes, rounded up to 2
        // KB.
        QCOMPARE(find("tvEntryCaption-Films/Heat (1995).mkv")->property("text").toString(), "2:50:00 · 6.8 GB · Resume (42:15)");
        QCOMPARE(find("tvEntryCaption-Films/notes.txt")->property("text").toString(), "2 KB");
        // The saved minute of this file must not show here either. The reason it can't be played
        // is an item of its own in the list, while the grid puts it in the caption.
        QCOMPARE(find("tvEntryCaption-Films/Old share.avi")->property("text").toString(), "700 MB");
        QVERIFY(find("tvEntryReason-Films/Old share.avi"));
        QVERIFY(m_tv.focusOn("tvMediaEntry-Films/Clip.mp4"));
        shots("list");

        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvMediaEntry-Films"; }));
        leaveScreen();
        AppState::instance()->settings().setHomeMediaGrid(true);
        // Resume points live in a shared store, so they are removed here to keep them out of the
        // next test.
        resume->clear();
        posters.forgetConnection("dav");
    }

    void theResumeQuestionOfAFileWatchedBefore() {
        TvServerConnection dl = FakeTvMediaBackend::server("shelf", TvServerKind::dlna, "192.168.1.50");
        dl.name = "Shelf";
        m_backend->saved = {dl};
        TvServerEntry film = test::fileEntry("64$1", "The Long Voyage Home (1940).mkv", QString("http://127.0.0.1:9/MediaItems/1.mkv"));
        film.durationMs = 6300000;
        m_backend->folders.clear();
        m_backend->folders[""] = {film};
        TvMediaResume *resume = TvMediaResume::homeMediaResume();
        // 40 s of 1:45:00 is under one percent, yet it must still be offered as a place to resume
        // from.
        resume->save(TvMediaResume::keyFor("shelf", film.id), 40000, 6300000);
        Q_EMIT m_backend->connectionsChanged();
        openServer("shelf");
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvMediaEntry-64$1"; }));
        QCOMPARE(find("tvTileCaption-64$1")->property("text").toString(), "Resume (00:40)");
        m_tv.key(Qt::Key_Return);
        // OK on a file with a resume point must open the question instead of the player, with the
        // focus on the resume button.
        QVERIFY(test::waitFor([&] { return find("tvServerResume") && settled() && m_tv.focused() == "tvServerResumeAt"; }));
        QCOMPARE(find("tvServerResumeAt")->property("text").toString(), "Resume (00:40)");
        QCOMPARE(find("tvServerResumeStart")->property("text").toString(), "Play from start");
        QVERIFY(find("tvServerResume")->width() <= 620);
        shots("resume");
        // Back closes the question and nothing plays.
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !find("tvServerResume") && settled(); }));
        // Checked only once the question is gone and the route has settled, so a player opened by
        // the closing would be seen.
        QVERIFY(!find("tvPlayerScreen"));
        QVERIFY(test::waitFor([&] { return find("tvServerBrowser") != nullptr; }));
        leaveScreen();
        resume->clear();
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in this .cpp and not in a
// header.
QTEST_MAIN(TestTvMediaBrowserApp)
#include "tst_tv_media_browser_gui.moc"
