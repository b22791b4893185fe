// The home-network subtitle picker in the real app window: from the player's subtitle sheet of
// a movie through a saved WebDAV server's folders to a picked file that shows over the film,
// and the DLNA view of a MiniDLNA server (in a namespace pair) with its caption, its twin and
// the page's further sources.
#include "picker_test_files.h"
#include "fixtures/provider_fixture.h"
#include "player/media_fixture.h"
#include "ui/real_app.h"
#include "features/media/media_source_service.h"
#include "player/mpv_engine.h"
#include "support/server_harness.h"
#include "ui/media/network_subtitle_picker.h"
#include "ui/player/player_screen_model.h"
#include "ui/shell/page_routes.h"
#include "ui/widgets/feedback.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// Drives the running app by clicks on named items and checks both the picker's state and what
// reaches the screen. A local provider serves one movie, a plain blue film; the first test plays
// it, goes from the subtitle sheet through a saved server to a file, and waits for its line over
// the picture. The second needs no player: it awaits the picker page directly, with a DLNA start
// folder and sources of its own. Both use the same app, account and global server list, so each
// sets the servers it needs and leaves its pages again.
QByteArray srt(const QByteArray &line) { return "1\r\n00:00:00,000 --> 00:05:00,000\r\n" + line + "\r\n\r\n"; }

}  // namespace

class TestNetworkSubtitlePickerGui : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    // The data folder and the provider are declared before the app, so they are destroyed after it
    // and stay available while it shuts down.
    test::DataDir m_data;
    std::unique_ptr<test::ProviderFixture> m_provider;
    test::RealApp m_app;
    std::optional<Profile> m_profile;
    // The toasts shown since the last clear(). A toast goes away by itself, so a look at the
    // current one alone could come too late.
    QStringList m_toasts;

    // Asked for anew on each call, since the model belongs to a player screen that comes and goes.
    // It is null without one, so engine() and the waits test it first.
    PlayerScreenModel *model() const { return m_app.playerModel(); }
    EnginePlayer *engine() const { return model() ? model()->enginePlayer() : nullptr; }
    QString overlayText() const { return m_app.subtitleText(); }
    // Near-white pixels in the lowest fifth of the window: the subtitle's letters over the blue film.
    bool brightTextInBottomBand() const
    {
        const QImage shot = m_app.window()->grabWindow();
        // Counts every second pixel of each row in the band; in a window 720 high, those are rows
        // 576 to 719. The film's colour 0x2050d0 is red 32, green 80, blue 208, so only its blue
        // passes 200 and the film itself does not count.
        int bright = 0;
        for (int y = shot.height() * 4 / 5; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); x += 2) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
                    ++bright;
            }
        // A few stray bright pixels are not taken for a line of text.
        return bright > 40;
    }
    // Null while the page is not there. Each opened page brings its own picker, so the pointer
    // should be fetched again and not kept.
    NetworkSubtitlePicker *picker() const
    {
        QQuickItem *page = m_app.find("networkSubtitlePicker");
        return page ? page->property("picker").value<NetworkSubtitlePicker *>() : nullptr;
    }
    // The page may not exist yet after a click, so the wait covers its creation as well as the
    // load. Only then must the app come to rest on it, so that the next click finds its row in
    // place.
    bool pickerSettled() const
    {
        return test::waitFor([&] { return picker() && !picker()->loading(); }, 30000) && m_app.settledOn("networkSubtitlePicker");
    }
    // Also fine with no player open, as the loop then has nothing to pop. The engine may end later
    // than its page, so the wait keeps a player from reaching into the next step.
    void leavePlayer()
    {
        while (m_app.nav()->depth() > 1)
            m_app.nav()->popWith();
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A warning that mentions a .qml file, QML or a qrc: path fails the test. It is set before
        // the app starts, so building the window is covered too.
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // The signal may also come when a toast goes away, so the text is noted only while one is
        // shown.
        connect(Feedback::instance(), &Feedback::toastChanged, this, [this] {
            if (Feedback::instance()->toastShown())
                m_toasts << Feedback::instance()->toastText();
        });
        // The plain blue matters: brightTextInBottomBand() tells the subtitle's white letters from
        // it.
        QVERIFY(test::makeMedia(m_media.filePath("film.mp4"), 40, "0x2050d0", "640x360"));
        m_provider = std::make_unique<test::ProviderFixture>();
        // Live channels and series get empty lists, so the movie below is all that the account
        // offers.
        m_provider->setActionJson("get_live_categories", Json::array());
        m_provider->setActionJson("get_live_streams", Json::array());
        m_provider->setActionJson("get_vod_categories", Json::array({{{"category_id", "5"}, {"category_name", "Films"}, {"parent_id", 0}}}));
        // The stream id 701 returns as the catalog's "movie:701" and, with the extension mp4, as
        // "701.mp4", the name under which the film's bytes are served.
        m_provider->setActionJson("get_vod_streams",
                                  Json::array({Json{{"num", 1}, {"name", "Harbour Lights"}, {"stream_type", "movie"},
                                                    {"stream_id", 701}, {"stream_icon", ""}, {"rating", "7"},
                                                    {"added", "1767225600"}, {"category_id", "5"}, {"container_extension", "mp4"}}}));
        m_provider->setActionJson("get_series_categories", Json::array());
        m_provider->setActionJson("get_series", Json::array());
        QFile film(m_media.filePath("film.mp4"));
        QVERIFY(film.open(QIODevice::ReadOnly));
        m_provider->setStreamBodyFor("701.mp4", film.readAll());

        QString error;
        QVERIFY2(m_app.start(QStringLiteral("network-subtitle-picker"), &error), qPrintable(error));
        m_profile = Profile("netsub", "Fixture", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                            ProfileKind::xtream);
        QVERIFY(m_app.openAccount(*m_profile));
        // Nothing found online by itself gets in the way of the picked file.
        AppState::instance()->settings().setAutoOnlineSubtitles(false);
    }

    void cleanupTestCase()
    {
        // nav() can be null here if the app did not start.
        if (m_app.nav())
            leavePlayer();
        // From here on the shared state is put back: no saved servers, the online search on again,
        // and the profiles of this run removed.
        MediaSourceService::instance()->store()->setServersForTest({});
        AppState::instance()->settings().setAutoOnlineSubtitles(true);
        m_app.removeProfiles();
    }

    void aMovieTakesAFileFromASavedServer()
    {
        test::WebdavServer dav;
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        // Other Film.srt is there to rank below the film's own file, and the .idx to be shown
        // without being selectable.
        QVERIFY(test::writeTree(dav.root(), {{"Films/Harbour Lights/Harbour Lights.mp4", "video"},
                               {"Films/Harbour Lights/Harbour Lights.tr.srt", srt("Limanda ışıklar")},
                               {"Films/Harbour Lights/Other Film.srt", srt("Wrong film")},
                               {"Films/Harbour Lights/Other Film.idx", "index"},
                               {"Films/Harbour Lights/Extras/", ""},
                               {"Films/Shorts/", ""}}));
        const MediaConnection attic = test::savedServer(MediaSourceType::webdav, "Attic", "127.0.0.1", dav.port());
        // A free port with nobody behind it stands for a server that is switched off.
        const MediaConnection gone = test::savedServer(MediaSourceType::webdav, "Gone", "127.0.0.1", test::freeTcpPort());
        MediaSourceService::instance()->store()->setServersForTest({attic, gone});

        const ItemPtr film = AppState::instance()->catalog()->item("movie:701");
        QVERIFY(film);
        QVERIFY(m_app.openTitle(film));
        // A position above 0 shows that the film is really running and not merely opened, which
        // the subtitle needs later on.
        QVERIFY(test::waitFor([&] { return model() && model()->started() && engine() && engine()->position() > 0; }, vexo::test::kHangMs));

        model()->openSubtitles();
        QVERIFY(test::waitFor([&] { return m_app.find("subtitleSheet") != nullptr; }, vexo::test::kHangMs));
        // The sheet is found as soon as it exists; the pause lets it finish opening, so that the
        // click hits the button.
        QTest::qWait(350);
        QVERIFY(m_app.click("subtitleFromNetwork"));
        QVERIFY(pickerSettled());
        // The title comes from the catalog and has no file extension; the files are ranked against
        // it.
        QCOMPARE(picker()->videoTitle(), QString("Harbour Lights"));
        QVERIFY(m_app.find("subServer" + attic.id()));
        m_app.shots().grab("servers");

        // A server that does not answer: the reason and Retry; back leads to the list again.
        QVERIFY(m_app.click("subServer" + gone.id()));
        QVERIFY(pickerSettled());
        QVERIFY(m_app.find("subPickerError"));
        QCOMPARE(m_app.find("emptyStateMessage")->property("text").toString(), QString("The server didn't answer. Try again."));
        m_app.shots().grab("unreachable");
        QVERIFY(m_app.click("subPickerBack"));
        QVERIFY(pickerSettled());

        QVERIFY(m_app.click("subServer" + attic.id()));
        QVERIFY(pickerSettled());
        QVERIFY(m_app.click("subFolderFilms"));
        QVERIFY(pickerSettled());
        QVERIFY(m_app.click("subFolderHarbour Lights"));
        QVERIFY(pickerSettled());
        // Entered one by one from the server's root, each folder gets its crumb, so back can climb
        // them singly.
        QCOMPARE(picker()->crumbNames(), QStringList({"Attic", "Films", "Harbour Lights"}));
        QVERIFY(m_app.find("subFileHarbour Lights.tr.srt"));
        QVERIFY(m_app.find("subFileOther Film.idx"));
        // The .idx row is shown but disabled, so a picture subtitle is visible without being
        // pickable.
        QVERIFY(!m_app.find("subFileOther Film.idx")->isEnabled());
        // The Turkish file comes first and is the best match. With no rows at all, value(0) would
        // give false here, so the test would fail without crashing.
        QCOMPARE(picker()->items().value(0).toMap().value("best").toBool(), true);
        QTest::qWait(200);
        m_app.shots().grab("folder");
        m_app.shots().grabAllLooks("folder-looks");
        // Sets one look again after the series, so the later pictures are all taken in black.
        m_app.shots().setLooks(AppThemeVariant::black);

        // The window's back climbs one folder, not out of the page.
        QVERIFY(m_app.nav()->handleBack());
        QVERIFY(pickerSettled());
        QCOMPARE(picker()->crumbNames(), QStringList({"Attic", "Films"}));
        QVERIFY(m_app.click("subFolderHarbour Lights"));
        QVERIFY(pickerSettled());

        // Makes sure that the toast awaited below comes from this pick.
        m_toasts.clear();
        QVERIFY(m_app.click("subFileHarbour Lights.tr.srt"));
        // The line has letters outside ASCII, so it matches only if the file's bytes were decoded
        // as UTF-8 on their way to the player.
        QVERIFY(test::waitFor([&] { return overlayText() == QString::fromUtf8("Limanda ışıklar"); }, vexo::test::kHangMs));
        QVERIFY(m_app.settledOn("playerScreen"));
        QVERIFY2(test::waitFor([&] { return m_toasts.contains("Subtitle added: Harbour Lights.tr.srt"); }, vexo::test::kHangMs),
                 qPrintable(m_toasts.join(" | ")));
        QTest::qWait(200);
        m_app.shots().grab("picked-on-the-film");
        // The toast covers the subtitle's line; once it went, the line is drawn in the text colour.
        QVERIFY(test::waitFor([] { return !Feedback::instance()->toastShown(); }, vexo::test::kHangMs));
        // The text in the overlay is not enough: this looks at the window's pixels to see that the
        // line is drawn.
        QVERIFY2(test::waitFor([&] { return brightTextInBottomBand(); }, vexo::test::kHangMs), "no subtitle line drawn");
        m_app.shots().grab("picked-on-the-film-line");
        // Leaves the app on its first page, over which the next test opens the picker.
        leavePlayer();
    }

    // The DLNA view as the network player opens it: the caption, the twin, and the two sources.
    void theDlnaViewOfTheStartFolder()
    {
        QString why;
        auto pair = test::NetnsPair::create(&why);
        if (!pair)
            QSKIP(qPrintable(why));
        test::DlnaServer dlna({.friendlyName = "Shelf", .notifyInterval = 900, .place = {.ns = &pair->b(), .address = pair->addressB()}});
        QVERIFY(QProcess::execute("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "1",
                                             "-c:v", "mpeg4", dlna.root() + "/Film.mkv"}) == 0);
        QVERIFY(test::writeTree(dlna.root(), {{"Film.srt", srt("From the caption")}}));
        QVERIFY2(dlna.start(), qPrintable(dlna.error()));
        // Left empty, as this test does not open the twin; its saved address is enough for the
        // button.
        test::WebdavServer dav({.place = {.ns = &pair->b(), .address = pair->addressB()}});
        QVERIFY2(dav.start(), qPrintable(dav.error()));

        test::NetnsScope in(pair->a());
        QVERIFY(in.ok());
        MediaSourceService &svc = *MediaSourceService::instance();
        // Takes the fields out of a finished connection so that the description address can be
        // added, then builds the connection from them; the id stays the one savedServer gave.
        MediaConnection::Fields f = test::savedServer(MediaSourceType::dlna, "Shelf", pair->addressB(), dlna.port()).fields();
        f.descUrl = dlna.descriptionUrl();
        const MediaConnection shelf(f);
        const MediaConnection nas = test::savedServer(MediaSourceType::webdav, "NAS", pair->addressB(), dav.port());
        svc.store()->setServersForTest({shelf, nas});
        SubtitleFolder start;
        start.connection = shelf;
        QString video;  // the film's name as the server lists it
        // Repeated while the server is still filling its library. Each attempt starts at the root,
        // whose id is nullopt, lists at most 30 folders level by level, and ends at the first
        // listing that fails.
        QVERIFY(test::waitFor([&] {
            QList<std::pair<std::optional<QString>, QString>> queue{{std::nullopt, QString()}};
            for (int asked = 0; asked < 30 && !queue.isEmpty(); ++asked) {
                const auto [id, name] = queue.takeFirst();
                const std::optional<QList<MediaEntry>> listed = test::await(svc.browse(shelf, id), 20000);
                if (!listed)
                    return false;
                for (const MediaEntry &e : *listed) {
                    if (e.isDir)
                        queue.append({e.id, e.name});
                    else if (e.name.startsWith("Film") && e.isVideo()) {
                        video = e.name;
                        // If the film lies in the root itself, the id stays nullopt and the title
                        // empty.
                        start.folderId = id;
                        start.folderTitle = name;
                        start.entries = std::make_shared<const QList<MediaEntry>>(*listed);
                        return true;
                    }
                }
            }
            return false;
        }, vexo::test::kHangMs));

        int deviceAsked = 0;
        std::optional<ExternalSubtitle> result;
        bool done = false;
        NetworkSubtitlePicker::Options options;
        options.start = start;
        // Not clicked in this test; it is given so that the page shows its online button.
        options.fromOnline = [](QPointer<QQuickItem>) -> QCoro::Task<std::optional<ExternalSubtitle>> { co_return std::nullopt; };
        options.fromDevice = [&](QPointer<QQuickItem>) -> QCoro::Task<std::optional<ExternalSubtitle>> {
            ++deviceAsked;
            co_return std::nullopt;
        };
        // The captures live in this lambda and not in the coroutine's frame, so it is a named
        // local that lasts until both runs have ended. An empty result is a valid end, so `done`
        // tells a closed page from an open one.
        auto run = [&]() -> QCoro::Task<> {
            result = co_await NetworkSubtitlePicker::open(m_app.nav()->currentItem(), video, options);
            done = true;
        };
        // The task runs up to its first suspension here and goes on while the waits below process
        // events, so it is kept in a variable and not awaited.
        auto running = run();
        QVERIFY(pickerSettled());
        QCOMPARE(picker()->mode(), QString("dlna"));
        QVERIFY(m_app.find("subCaptionFilm.srt"));
        QVERIFY(m_app.find("subTwin" + nas.id()));
        QVERIFY(m_app.find("subPickOnline"));
        QVERIFY(!m_app.find("subDlnaHint"));
        QTest::qWait(200);
        m_app.shots().grab("dlna-view");
        // A further source that answers nothing leaves the page open.
        QVERIFY(m_app.click("subPickDevice"));
        QVERIFY(test::waitFor([&] { return deviceAsked == 1; }));
        // Gives the page time to close, had it taken the empty answer for an end.
        QTest::qWait(100);
        QVERIFY(!done);
        QVERIFY(m_app.click("subCaptionFilm.srt"));
        QVERIFY(test::waitFor([&] { return done; }, vexo::test::kHangMs));
        QVERIFY(result);
        QCOMPARE(result->name, QString("Film.srt"));
        QCOMPARE(result->bytes, srt("From the caption"));

        // Without the twin the hint explains what DLNA cannot do.
        svc.store()->setServersForTest({shelf});
        // `result` still holds the caption of the first run. That it is empty at the end shows
        // that the second run finished and overwrote it with nothing.
        done = false;
        auto again = run();
        QVERIFY(pickerSettled());
        QVERIFY(m_app.find("subDlnaHint"));
        QTest::qWait(200);
        m_app.shots().grab("dlna-hint");
        // Back from the DLNA view shows the saved servers; back again leaves with nothing.
        QVERIFY(m_app.click("subPickerBack"));
        QVERIFY(pickerSettled());
        QVERIFY(m_app.find("subServer" + shelf.id()));
        QVERIFY(m_app.click("subPickerBack"));
        QVERIFY(test::waitFor([&] { return done; }, vexo::test::kHangMs));
        QVERIFY(!result);
        // There is no cleanup() slot in this class, so the test clears its own servers.
        svc.store()->setServersForTest({});
    }
};

// The class needs an application object for its window; this macro supplies it along with main(),
// and the .moc include gives the class its meta-object code.
QTEST_MAIN(TestNetworkSubtitlePickerGui)
#include "tst_network_subtitle_picker_gui.moc"
