// The playback options, stream info and online subtitle sheets in a real window: chips, the
// sleep countdown, the closing rows, details read from a real engine, and a search against
// the loopback subtitle service.
#include "player/media_fixture.h"
#include "core/clock.h"
#include "features/subtitles/subtitle_services.h"
#include "features/subtitles/subtitle_stand_in.h"
#include "fixtures/tls_front.h"
#include "player/mpv_engine.h"
#include "player/player_slot.h"
#include "player/sleep_timer.h"
#include "support/test_support.h"
#include "ui/media/online_subtitles_screen.h"
#include "ui/sheets/player_options_sheet.h"
#include "ui/ui_harness.h"
#include "ui/ui_shots.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

// Drives the real sheets through one window that all tests share, finding items by object name.
// Each test starts a small coroutine that opens a sheet or screen and sets a local variable once
// it closes; the test clicks, waits for the screen to follow, then reads that variable. The engine
// made in streamInfoFromTheEngine stays in a member until cleanupTestCase disposes of it.
class TestPlayerOptionsGui : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<test::UiHarness> m_ui;
    std::shared_ptr<EnginePlayer> m_engine;

    // A missing item counts as unchecked, so a false result does not prove that the chip is on
    // screen.
    bool checked(const QString &name) const
    {
        QQuickItem *i = m_ui->find(name);
        return i && i->property("checked").toBool();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Global options have to be set before the first engine is created. The null outputs let
        // the file play without a video window or a sound device.
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
        QVERIFY(test::makeMedia(m_dir.filePath("movie.mp4"), 8));
        test::UiShots::prepare();
        m_ui = std::make_unique<test::UiHarness>("Item { objectName: \"home\" }", QSize(700, 900));
        QVERIFY(m_ui->host());
    }

    void cleanupTestCase()
    {
        // The engine exists only if streamInfoFromTheEngine ran, which is not the case when a
        // single other test is chosen. Its disposal is awaited before the window goes.
        if (m_engine)
            QVERIFY(test::await(m_engine->dispose()));
        m_ui.reset();
    }

    void chipsSleepAndRows()
    {
        ManualClockScope scope;
        QList<double> speeds;
        QList<int> aspects;
        int locks = 0;
        // Empty means the callback never ran, which a plain bool could not tell from a call with
        // false.
        std::optional<bool> portrait;
        PlayerOptionsHost host;
        host.context = m_ui->home();
        host.aspect = 0;
        host.speed = 1.0;
        host.onSpeed = [&](double s) { speeds.append(s); };
        host.onAspect = [&](int a) { aspects.append(a); };
        host.onLock = [&] { ++locks; };
        host.onPortrait = [&](bool on) { portrait = on; };
        host.portrait = false;

        bool closed = false;
        // The host is taken by value, so the coroutine frame keeps its own copy while the sheet is
        // open. The captures live in the lambda object instead, so run must stay alive until the
        // task has finished.
        auto run = [&](PlayerOptionsHost h) -> QCoro::Task<> {
            co_await showPlayerOptionsSheet(h);
            closed = true;
        };
        // The task runs up to its first wait straight away, which opens the sheet, and the test
        // then carries on beside it.
        auto first = run(host);
        QVERIFY(m_ui->waitShown("playerOptionsSheet"));
        QVERIFY(m_ui->waitSettled());
        QCOMPARE(m_ui->text("playerOptionsTitle"), QString("Playback options"));
        QVERIFY(checked("speed1.0"));
        QCOMPARE(m_ui->text("speed1.0"), QString::fromUtf8("1×"));
        QVERIFY(checked("aspectfit"));
        QVERIFY(checked("sleepOff"));
        QVERIFY(!m_ui->find("sleepNote"));
        m_ui->shoot("player_options_sheet");

        QVERIFY(m_ui->click("speed1.5"));
        QVERIFY(test::waitFor([&] { return checked("speed1.5") && !checked("speed1.0"); }));
        QVERIFY(m_ui->click("aspectfill"));
        QVERIFY(test::waitFor([&] { return checked("aspectfill"); }));
        QCOMPARE(speeds, QList<double>({1.5}));
        QCOMPARE(aspects, QList<int>({1}));

        QVERIFY(m_ui->click("sleep90"));
        // The manual clock has not moved since the click, so the note shows the full 90 minutes.
        // The clock drives the countdown, while waitFor gives the window time to draw the new
        // text.
        QVERIFY(test::waitFor([&] { return m_ui->text("sleepNote") == "Stops in 1:30:00"; }));
        QVERIFY(checked("sleep90") && !checked("sleepOff"));
        // The line is drawn again every second of the countdown.
        scope.clock.advance(1000);
        QVERIFY(test::waitFor([&] { return m_ui->text("sleepNote") == "Stops in 1:29:59"; }));
        scope.clock.advance(1000);
        QVERIFY(test::waitFor([&] { return m_ui->text("sleepNote") == "Stops in 1:29:58"; }));
        m_ui->shoot("player_options_sleep");
        QVERIFY(m_ui->click("sleepEnd"));
        QVERIFY(test::waitFor([&] { return m_ui->text("sleepNote") == "Stops when this ends"; }));

        // Lock is a closing row: one click ends the sheet and runs the callback. The count is read
        // after closed is set, so the sheet has finished by then.
        QVERIFY(m_ui->click("optLock"));
        QVERIFY(test::waitFor([&] { return closed; }, vexo::test::kHangMs));
        QCOMPARE(locks, 1);
        QVERIFY(m_ui->waitGone("playerOptionsSheet"));

        // A live view: no speeds, no end-of-title chip, but the running flag still shows.
        PlayerOptionsHost live = host;
        live.speed.reset();
        live.endOfTitle = false;
        live.onLock = nullptr;
        // Must be reset before the second sheet opens, or the wait for its closing would pass at
        // once.
        closed = false;
        auto second = run(live);
        QVERIFY(m_ui->waitShown("playerOptionsSheet"));
        QVERIFY(m_ui->waitSettled());
        QVERIFY(!m_ui->find("speed1.0"));
        QVERIFY(!m_ui->find("sleepEnd"));
        QVERIFY(!m_ui->find("optLock"));
        QVERIFY(!checked("sleepOff"));
        QCOMPARE(m_ui->text("sleepNote"), QString("Stops when this ends"));
        m_ui->shoot("player_options_live");
        QVERIFY(m_ui->click("optPortrait"));
        QVERIFY(test::waitFor([&] { return closed; }, vexo::test::kHangMs));
        // The row hands over the opposite of the current state: host.portrait was false, so the
        // callback gets true.
        QCOMPARE(portrait, std::optional<bool>(true));
        QVERIFY(m_ui->waitGone("playerOptionsSheet"));
        // The timer outlives the sheets and this class has no cleanup after each test, so it is
        // stopped by hand.
        SleepTimer::instance()->cancel();
    }

    void streamInfoFromTheEngine()
    {
        m_engine = createEngine(PlayerSlot::configFor(false));
        QVERIFY(test::await(m_engine->open(EngineMedia{m_dir.filePath("movie.mp4"), std::nullopt, std::nullopt})));
        // A position above zero shows that playback is under way, so the engine has real stream
        // details to report.
        QVERIFY(test::waitFor([&] { return m_engine->position() > 0; }, vexo::test::kHangMs));
        // The loader holds no share in the engine. The QPointer turns null if the engine is
        // destroyed, while m_engine remains the test's owner.
        QPointer<EnginePlayer> player(m_engine.get());
        PlayerOptionsHost host;
        host.context = m_ui->home();
        host.loadInfo = [player] { return readMpvStreamInfo(player); };
        bool closed = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await showPlayerOptionsSheet(host);
            closed = true;
        };
        auto t = run();
        QVERIFY(m_ui->waitShown("playerOptionsSheet"));
        QVERIFY(m_ui->waitSettled());
        QVERIFY(m_ui->click("optInfo"));
        QVERIFY(m_ui->waitShown("streamInfoSheet", 8000));
        QVERIFY(m_ui->waitSettled());
        // The sheet can be up before the first read has answered, so the wait is for its first row
        // and not just for the sheet.
        QVERIFY(test::waitFor([&] { return m_ui->find("streamInfoRow_0") != nullptr; }, vexo::test::kHangMs));
        QCOMPARE(m_ui->text("streamInfoValue_0"), QString("mpv"));
        QString resolution;
        // The row number of the resolution depends on which details the engine gave, so it is
        // found by its × sign. Fourteen is the length of the list with every detail present.
        for (int i = 0; i < 14; ++i)
            if (m_ui->text("streamInfoValue_" + QString::number(i)).contains(QString::fromUtf8("×")))
                resolution = m_ui->text("streamInfoValue_" + QString::number(i));
        QVERIFY2(!resolution.isEmpty(), "no resolution row");
        QVERIFY(!closed);  // the follow-up runs until the info sheet closes
        m_ui->shoot("stream_info_sheet");
        // The options call returns only after this second sheet closes, so closed turns true here
        // and not at the click on optInfo.
        QVERIFY(m_ui->click("sheetClose"));
        QVERIFY(test::waitFor([&] { return closed; }, vexo::test::kHangMs));
    }

    void onlineSearchPicks()
    {
        QVERIFY(test::TestCa::trustInProcess());
        test::SubtitleStandIn os;
        QVERIFY(os.start());
        // The entries are deliberately not in the expected order: the English one comes first and
        // has the most downloads, 5200 against 870, but the Turkish one with the hash match has to
        // win.
        os.json("/api/v1/subtitles", 200, "{\"data\":[\n"
"            {\"id\":\"1\",\"attributes\":{\"language\":\"en\",\"release\":\"The.Matrix.1999.1080p.BluRay\",\"download_count\":5200,\n"
"             \"files\":[{\"file_id\":11}]}},\n"
"            {\"id\":\"2\",\"attributes\":{\"language\":\"tr\",\"release\":\"The.Matrix.1999.720p.WEB-DL\",\"download_count\":870,\n"
"             \"moviehash_match\":true,\"files\":[{\"file_id\":22}]}},\n"
"            {\"id\":\"3\",\"attributes\":{\"language\":\"tr\",\"release\":\"Matrix.Reloaded\",\"machine_translated\":true,\n"
"             \"files\":[{\"file_id\":33}]}}]}");
        os.routes["/api/v1/download"] = [&os](HttpExchange *ex) {
            // The link points back to this same service, so the file is fetched from the route
            // below.
            ex->respond(200, QByteArray("{\"link\":\"") + os.base().toString().toUtf8() + "/files/22.srt\",\"file_name\":\"Matrix.tr.srt\"}");
        };
        os.routes["/files/22.srt"] = [](HttpExchange *ex) { ex->respond(200, "1\n00:00:00,000 --> 00:00:02,000\nMerhaba\n"); };
        QTemporaryDir cache;
        SubtitleServices services(SubtitleServices::Setup{SecureStore(nullptr), "testkey", OpenSubtitlesProvider::Endpoint{os.base(), "localhost"},
                                                          QUrl("https://127.0.0.1:1")});
        services.setCacheDir(cache.path());
        SubtitleQuery q;
        q.title = "The Matrix";
        q.year = 1999;
        q.languages = {"tr", "en"};

        // The outer optional is empty while the screen is open. Once it closes, the inner one is
        // empty if nothing was picked, so the checks below look at both levels.
        std::optional<std::optional<FetchedSubtitle>> picked;
        // Captures the query, the services and the result by reference, so all of them must
        // outlive the task.
        auto run = [&]() -> QCoro::Task<> { picked = co_await OnlineSubtitlesScreen::open(m_ui->home(), q, &services); };
        auto t = run();
        QVERIFY(m_ui->waitShown("onlineSubtitlesScreen"));
        QVERIFY(m_ui->waitSettled());
        // Results are numbered from 0, so the third being there means the whole list has arrived.
        QVERIFY(test::waitFor([&] { return m_ui->find("onlineResult2") != nullptr; }, vexo::test::kHangMs));
        m_ui->shoot("online_subtitles_screen");
        QVERIFY(m_ui->click("onlineResult0"));  // the Turkish hash match ranks first
        QVERIFY(test::waitFor([&] { return picked.has_value(); }, vexo::test::kHangMs));
        QVERIFY(*picked);
        // The name comes from file_name in the download answer, not from the release name in the
        // search result.
        QCOMPARE((*picked)->name, QString("Matrix.tr.srt"));
        // The cache entry may appear after the pick is reported, so it is polled. value_or turns a
        // read that gave no answer into "not there yet".
        QVERIFY(test::waitFor([&] { return test::await(services.readCache(q)).value_or(std::nullopt).has_value(); }));
    }
};

// Unlike the guiless test program, this one needs a full GUI application for its window.
QTEST_MAIN(TestPlayerOptionsGui)
#include "tst_player_options_gui.moc"
