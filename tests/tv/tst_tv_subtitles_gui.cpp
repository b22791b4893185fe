// The TV's subtitle pages in the real TV window under Xvfb: a clip on a lighttpd WebDAV server
// plays in the TV player with real libmpv; the options panel's "Add from Home Network" opens the
// subtitle picker in the clip's folder, a sub-folder's file is picked with the remote's keys and
// the engine shows it, in the stored subtitle style the moment one is stored. From TV home,
// Settings › "Subtitle services" opens the services page with its key fields hidden; Back leaves it.
#include "../player/media_fixture.h"
#include "data/stores/settings_store.h"
#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/tv_media_adapter.h"
#include "features/media/tv_media_resume.h"
#include "features/subtitles/subtitle_services.h"
#include "host_app.h"
#include "player/engine_player.h"
#include "player/tv_video.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "tv/media/tv_server_screen.h"
#include "tv/player/tv_player_controller.h"
#include "tv/player/tv_player_overlay.h"
#include "tv/player/tv_player_vod.h"
#include "tv/settings/tv_subtitle_services.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QProcess>
#include <QtTest>

using namespace vexo;

// Both tests drive one running app with remote keys and share the WebDAV server, the stored
// connection and the subtitle services built in initTestCase(). The steps follow one pattern: put
// the focus on a named item, press a key, then wait until the expected item is there and the
// navigator has settled. cleanup() goes back to TV home after each test, which is where each test
// starts.
class TestTvSubtitlesApp : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // The lock is installed with a pointer to this store, so the store is declared first and
    // destroyed after it.
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::WebdavServer> m_dav;
    std::unique_ptr<MediaSourceService> m_svc;
    std::unique_ptr<SubtitleServices> m_subs;
    // Takes a function and not a window, because the app and its window do not exist until
    // initTestCase() has run.
    test::TvWindowDriver m_tv{[this] { return m_app->window(); }};
    std::unique_ptr<test::UiShots> m_shots;
    // Stays empty until the connection has been saved; cleanupTestCase() uses that to tell whether
    // there is one to remove.
    QString m_davId;

    QQuickItem *find(const QString &name) const { return m_tv.find(name); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    // True once the current route has finished its transition. The waits pair it with find(),
    // since an item can be found while its page is still coming in.
    bool settled() const { return nav()->currentRoute() && nav()->currentRoute()->status() == NavRoute::Status::completed; }
    // Looked up anew on each call and null while no player page is open, so a pointer to a closed
    // page is not kept.
    TvPlayerController *player() const {
        QQuickItem *p = find("tvPlayerScreen");
        return p ? p->property("controller").value<TvPlayerController *>() : nullptr;
    }
    // Gives the object name of a listed entry, which is built from the entry's id and not from its
    // file name. The result is empty while the listing has not arrived, and the waits use that.
    // The server screen must be open, as it is used without a null check.
    QString entryNode(const QString &name) const {
        auto *screen = find("tvServerScreen")->property("model").value<TvServerScreenModel *>();
        for (const TvServerEntry &e : screen->browser()->shownEntries())
            if (e.name == name)
                return "tvMediaEntry-" + e.id;
        return {};
    }
    // Takes one picture per look, with the variant's name at the end of the picture's name, and
    // goes back to black so that the next steps start from the same look.
    void shots(const QString &name) {
        for (auto v : {AppThemeVariant::black, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            m_shots->grab(name + "-" + appThemeVariantName(v));
        }
        m_shots->setLooks(AppThemeVariant::black);
    }

private Q_SLOTS:
    void initTestCase() {
        // A warning that matches the pattern fails the running test, so a broken binding shows up
        // even where no check looks at it.
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_dav = std::make_unique<test::WebdavServer>();
        QVERIFY2(m_dav->start(), qPrintable(m_dav->error()));
        // Creates Films along with Subs, so the clip and the files below have their folders.
        QVERIFY(QDir(m_dav->root()).mkpath("Films/Subs"));
        QVERIFY(test::makeMedia(m_dav->root() + "/Films/Clip.S01E02.mp4", 120, {}, "320x180"));
        // Each file has a text of its own, so what the engine shows tells which one was loaded.
        // The cues in Subs last from 0 to 2:00, so the text is still on screen through the later
        // steps. Notes.srt gives the picker a file to show in the clip's own folder.
        QVERIFY(test::writeTree(m_dav->root(), {{"Films/Notes.srt", "1\n00:00:00,000 --> 00:00:01,000\nNotes\n"},
                                                 {"Films/Subs/Clip.S01E01.srt", "1\n00:00:00,000 --> 00:02:00,000\nOne\n"},
                                                 {"Films/Subs/Clip.S01E02.en.srt",
                                                  "1\n00:00:00,000 --> 00:02:00,000\nPicked from the server\n"}}));
        // The server may run as another user. The capital X adds the right to enter folders
        // without making the plain files executable.
        QProcess::execute("chmod", {"-R", "a+rwX", m_dav->root()});

        m_lock = test::installTvTestLock(&m_pins);
        // No online service: the automatic search stays out of the way.
        m_subs = std::make_unique<SubtitleServices>(SubtitleServices::Setup{SecureStore(nullptr), QString(), std::nullopt, std::nullopt});
        // Set before the app starts, so that its pages work with this object, through which
        // theServicesPageFromTheSettings stores its accounts.
        SubtitleServices::setInstance(m_subs.get());
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        // Either page can come first, depending on whether the welcome question is still open;
        // Left and OK then answer it.
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") || find("tvHomeScreen"); }, test::kHangMs));
        if (find("tvAnalyticsWelcome")) {
            m_tv.key(Qt::Key_Left);
            m_tv.key(Qt::Key_Return);
        }
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }, test::kHangMs));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-subtitles"));
        m_shots->attach(m_app->window());
        // Without transitions settled() comes true sooner. The navigator can be reached only now
        // that the app is up.
        nav()->setPageTransitionMs(0);
        nav()->setPopupTransitionMs(0);

        m_svc = std::make_unique<MediaSourceService>();
        // The stored connections are loaded before the new one is added to them.
        QVERIFY(test::await(m_svc->store()->load()));
        MediaConnection::Fields d;
        d.id = MediaConnection::newId();
        d.name = "Attic";
        d.type = MediaSourceType::webdav;
        d.host = m_dav->host();
        d.port = m_dav->port();
        const auto saved = test::await(m_svc->store()->upsert(MediaConnection(std::move(d)), std::nullopt));
        QVERIFY(saved);
        m_davId = saved->id();
        // The adapter works on m_svc through a bare pointer, so the media pages see the connection
        // just saved. It has to be taken out again before m_svc goes.
        replaceTvMediaBackendForTest(std::make_unique<TvMediaAdapter>(m_svc.get()));
    }
    void cleanupTestCase() {
        // The adapter that points to m_svc goes first. The connection and its resume positions are
        // then removed so that no later run finds them. The app is destroyed before the shared
        // subtitle services are cleared, since its pages may use them until then.
        replaceTvMediaBackendForTest(nullptr);
        if (m_svc && !m_davId.isEmpty())
            test::await(m_svc->store()->remove(m_davId));
        TvMediaResume::homeMediaResume()->forgetConnection(m_davId);
        m_shots.reset();
        m_app.reset();
        SubtitleServices::setInstance(nullptr);
    }

    // Whatever a failed step left open goes, so the next one starts at TV home.
    void cleanup() {
        // Closing the page can delete the controller, hence the QPointer. popPage is a callback
        // and may be unset.
        QPointer<TvPlayerController> page(player());
        if (page && page->popPage)
            page->popPage();
        test::settle(100);
        // Route 0 is TV home: everything above it is closed and it stays.
        if (nav()->routeAt(0))
            nav()->popUntil(nav()->routeAt(0));
        // The result is not checked, because a failed step may have left the app in a state that
        // does not settle.
        test::waitFor([&] { return settled(); });
    }

    // Goes from TV home through the media page and the Films folder into the player, adds a
    // subtitle with the picker, changes the style while the clip plays and then leaves by the same
    // way.
    void aFileFromTheClipsServer() {
        QVERIFY(test::waitFor([&] { return find("menu.media") != nullptr; }, test::kHangMs));
        QVERIFY(m_tv.focusOn("menu.media"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvServerScreen") != nullptr && settled() && find("server-" + m_davId); }));
        QVERIFY(m_tv.focusOn("server-" + m_davId));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return m_tv.focused().startsWith("tvMediaEntry-") && !entryNode("Films").isEmpty(); },
                              test::kHangMs));
        QVERIFY(m_tv.focusOn(entryNode("Films")));
        m_tv.key(Qt::Key_Return);
        // The sub-folder comes first: on to the clip.
        QVERIFY(test::waitFor([&] { return !entryNode("Clip.S01E02.mp4").isEmpty() && m_tv.focused().startsWith("tvMediaEntry-"); },
                              test::kHangMs));
        QVERIFY(m_tv.focusOn(entryNode("Clip.S01E02.mp4")));
        m_tv.key(Qt::Key_Return);
        // A position past 500 ms shows that the clip really runs and has not just been opened.
        QVERIFY(test::waitFor([&] { return player() && player()->video() && player()->video()->playing() && player()->positionMs() > 500; },
                              test::kHangMs));

        // The options panel offers the home-server row; OK on it opens the picker in the folder.
        m_tv.key(Qt::Key_Menu);
        QVERIFY(test::waitFor([&] { return find("tvPlayerOptions") && settled() && find("tvPanel-netsub"); }, test::kHangMs));
        QVERIFY(m_tv.focusOn("tvPanel-netsub"));
        m_tv.key(Qt::Key_Return);
        // The focus starts on the first file even though the folder also has a sub-folder to
        // offer.
        QVERIFY(test::waitFor([&] { return find("tvSubtitlePicker") && settled() && m_tv.focused() == "tvSubFile0"; }, test::kHangMs));
        QCOMPARE(find("tvSubPickerTitle")->property("text").toString(), QString("Pick a Subtitle"));
        // The path starts with the connection's name and leaves out Films. The folder the picker
        // opens in is its top, so there is no row for going up either.
        QCOMPARE(find("tvSubPickerCrumbs")->property("text").toString(), QString("Attic"));
        QVERIFY(!find("tvSubUp"));
        shots("picker-folder");
        // Down to the sub-folder, in, and the episode's file first with its mark.
        QVERIFY(test::waitFor([&] {
            // The condition does the moving: each poll that does not find the focus on a folder
            // presses Down once. The number of rows above the folder therefore does not matter,
            // and no key is pressed once the focus is there.
            if (m_tv.focused().startsWith("tvSubDir"))
                return true;
            m_tv.key(Qt::Key_Down);
            return false;
        }, test::kHangMs));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] {
            return find("tvSubPickerCrumbs")->property("text").toString() == "Attic › Subs" && m_tv.focused() == "tvSubFile0";
        }, test::kHangMs));
        // One level down there is a way back up.
        QVERIFY(find("tvSubUp"));
        shots("picker-subs");
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !find("tvSubtitlePicker") && settled(); }, test::kHangMs));
        // OK was pressed on the first row without choosing. The note names S01E02 although S01E01
        // comes first by name, so the file that matches the clip's episode was put on top.
        QVERIFY(test::waitFor([&] { return player()->vod().note() == "Subtitle added: Clip.S01E02.en.srt"; }, test::kHangMs));
        // Null while there is no MediaKitVideo, so the waits can call it at any time while the
        // player page is open.
        const auto engine = [&]() -> EnginePlayer * {
            auto *v = qobject_cast<MediaKitVideo *>(player()->video());
            return v ? v->player() : nullptr;
        };
        // This text comes from the engine itself, so the file has been loaded and its cue is
        // showing, which the note alone would not prove.
        QVERIFY(test::waitFor([&] { return engine() && engine()->subtitleText().trimmed() == "Picked from the server"; }, test::kHangMs));
        QTest::qWait(0);
        m_shots->grab("subtitle-added");

        // A style stored meanwhile draws the engine's subtitle at once: larger, yellow, bold and
        // without the outline and box; then the stored one again.
        SettingsStore &st = AppState::instance()->settings();
        // Both test styles are made from this copy, and it is put back at the end so that the
        // settings are left as they were found.
        const SubtitleStyle stored = st.subtitleStyle();
        // A failed read and an unset property both give an empty string, so a wait simply polls
        // again.
        const auto engineValue = [&](const char *name) {
            return test::await(engine()->getEngineProperty(QString::fromLatin1(name))).value_or(std::nullopt).value_or(QString());
        };
        // Colours are written as alpha, red, green, blue: 0xFFF2C037 is opaque with red F2, green
        // C0 and blue 37, and the engine reports it in the same order as #FFF2C037. A background
        // of 0 has no alpha, so no box is drawn.
        st.setSubtitleStyle(stored.copyWith(
            {.scale = 1.6, .textColor = 0xFFF2C037u, .backgroundColor = 0x00000000u, .outline = false, .bold = true}));
        // Only the colour is waited for. Bold and scale are compared right after it, so they must
        // have reached the engine by the time the colour has.
        QVERIFY(test::waitFor([&] { return engineValue("sub-color").toUpper() == "#FFF2C037"; }, test::kHangMs));
        QCOMPARE(engineValue("sub-bold"), QString("yes"));
        QCOMPARE(engineValue("sub-scale").toDouble(), 1.6);
        // The subtitles sit above the shown controls, and drop when they go.
        QVERIFY(player()->overlayVisible());
        // The margin is counted from the bottom edge: 130 lifts the text over the controls, 36
        // puts it back near the edge.
        QVERIFY(test::waitFor([&] { return engineValue("sub-margin-y") == "130"; }, test::kHangMs));
        // Without the controls' scrim over it, the colour shows as stored.
        player()->overlay().hideControls();
        QVERIFY(test::waitFor([&] { return !player()->overlayVisible(); }));
        QVERIFY(test::waitFor([&] { return engineValue("sub-margin-y") == "36"; }, test::kHangMs));
        // Gives the video time to draw a frame with the new style and place before the picture is
        // taken.
        test::settle(400);
        m_shots->grab("subtitle-style-yellow-large-bold");
        // Built from the stored style and not from the yellow one, so bold, outline and background
        // are the stored ones again.
        st.setSubtitleStyle(stored.copyWith({.scale = 0.6, .textColor = 0xFFFF6E6Eu}));
        QVERIFY(test::waitFor([&] { return engineValue("sub-color").toUpper() == "#FFFF6E6E"; }, test::kHangMs));
        test::settle(400);
        m_shots->grab("subtitle-style-red-small-outlined");
        st.setSubtitleStyle(stored);
        // Both test styles changed the scale, so its return shows that the stored style is back in
        // the engine.
        QVERIFY(test::waitFor([&] { return engineValue("sub-scale").toDouble() == stored.scale(); }, test::kHangMs));

        // Again, and Back twice: up from the sub-folder, then out of the picker with nothing.
        m_tv.key(Qt::Key_Menu);
        QVERIFY(test::waitFor([&] { return find("tvPanel-netsub") && settled(); }, test::kHangMs));
        QVERIFY(m_tv.focusOn("tvPanel-netsub"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSubtitlePicker") && settled() && m_tv.focused() == "tvSubFile0"; }, test::kHangMs));
        // One Escape is enough to close the picker here, and the player page below it stays open.
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !find("tvSubtitlePicker") && settled(); }, test::kHangMs));
        QPointer<TvPlayerController> page(player());
        if (page && page->popPage)
            page->popPage();
        // The player must be gone before the rest is closed, so that the two ways of leaving do
        // not overlap.
        QVERIFY(test::waitFor([&] { return !find("tvPlayerScreen") && settled(); }));
        nav()->popUntil(nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return !find("tvServerScreen") && settled(); }));
    }

    void theServicesPageFromTheSettings() {
        // Saved before the page is opened, because the page fills its fields from the stored
        // accounts when it loads.
        QVERIFY(test::await(m_subs->accounts().save(QString("own-key-1234"), "neo", "pw-1234", "ss-key-5678")));
        QVERIFY(test::waitFor([&] { return find("menu.settings") != nullptr; }, test::kHangMs));
        QVERIFY(m_tv.focusOn("menu.settings"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSettingsScreen") != nullptr && settled(); }, test::kHangMs));
        // Asks the settings page to bring the row into view by its name; the wait below then finds
        // it and focuses it.
        QMetaObject::invokeMethod(find("tvSettingsScreen"), "reveal", Q_ARG(QVariant, QString("tvSubServices")));
        QVERIFY(test::waitFor([&] { return find("tvSubServices") && m_tv.focusOn("tvSubServices"); }, test::kHangMs));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSubtitleServicesScreen") && settled(); }, test::kHangMs));
        auto *model = find("tvSubtitleServicesScreen")->property("model").value<TvSubtitleServicesScreenModel *>();
        QVERIFY(model);
        // The last of the saved values is compared as well, so the wait ends only when the page
        // shows the accounts saved above.
        QVERIFY(test::waitFor([&] { return model->loaded() && model->ssKey() == "ss-key-5678"; }));
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvTextFieldTile"; }));
        QCOMPARE(find("tvSubSvcTitle")->property("text").toString(), QString("Subtitle services"));
        for (const char *field : {"tvSubSvcPass", "tvSubSvcOsKey", "tvSubSvcSsKey"})
            QVERIFY2(find(QString::fromLatin1(field))->property("obscure").toBool(), field);
        QTest::qWait(0);
        shots("services");
        // Down to the buttons: the automatic switch flips the setting.
        QVERIFY(m_tv.focusOn("tvSubSvcAuto"));
        // The setting may start either way. The first press is checked against this value and the
        // second one brings it back.
        const bool before = AppState::instance()->settings().autoOnlineSubtitles();
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return AppState::instance()->settings().autoOnlineSubtitles() != before; }));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return AppState::instance()->settings().autoOnlineSubtitles() == before; }));
        m_tv.key(Qt::Key_Escape);
        // Back leads to the settings page the services were opened from, not to TV home.
        QVERIFY(test::waitFor([&] { return !find("tvSubtitleServicesScreen") && find("tvSettingsScreen") && settled(); }));
        nav()->popUntil(nav()->routeAt(0));
    }
};

QTEST_MAIN(TestTvSubtitlesApp)
#include "tst_tv_subtitles_gui.moc"
