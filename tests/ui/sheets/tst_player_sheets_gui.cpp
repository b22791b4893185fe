// The subtitle and audio sheets over a real engine, in a real window.
#include "data/stores/settings_store.h"
#include "player/media_fixture.h"
#include "player/mpv_engine.h"
#include "player/player_slot.h"
#include "support/test_support.h"
#include "ui/sheets/player_sheets.h"
#include "ui/ui_harness.h"
#include "ui/ui_shots.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// Six seconds of picture, two tones tagged eng and tur, and an English subtitle stream.
bool makeTwoAudioMovie(const QString &dir, const QString &out)
{
    // The subtitles go to a file of their own because ffmpeg takes them as a fourth input beside
    // its three generated ones.
    QFile srt(dir + "/embedded.srt");
    if (!srt.open(QIODevice::WriteOnly))
        return false;
    srt.write("1\n00:00:00,000 --> 00:00:06,000\nHello\n\n");
    // Closing writes out what QFile still buffers; ffmpeg opens the file by name in another
    // process and could otherwise read an empty one.
    srt.close();
    QProcess p;
    // Inputs count from 0: the picture, the 440 Hz tone, the 880 Hz tone, the subtitles. The order
    // of the -map options fixes the order of the streams, so s:a:0 is the 440 Hz tone tagged eng
    // and s:a:1 the 880 Hz one tagged tur. The generated sources have no end of their own; -t 6
    // cuts them.
    p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                       "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-f", "lavfi", "-i",
                       "sine=frequency=880:sample_rate=48000", "-i", srt.fileName(), "-t", "6", "-map", "0:v", "-map",
                       "1:a", "-map", "2:a", "-map", "3:s", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                       "yuv420p", "-c:a", "aac", "-c:s", "srt", "-metadata:s:a:0", "language=eng",
                       "-metadata:s:a:1", "language=tur", "-metadata:s:s:0", "language=eng", out});
    // waitForFinished() is false when ffmpeg could not be started or runs past 60 seconds, so the
    // exit code is read just for a process that has ended.
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// Stands in for the user's choice in a file dialog: a task that yields the given path without
// waiting. The path is taken by value, so the coroutine frame has its own copy.
QCoro::Task<std::optional<QString>> pathTask(QString path) { co_return path; }

}  // namespace

// The slots run in the order they are declared and share one engine, window and settings store, so
// what one leaves behind reaches the next: the subtitle file loaded in the first test is still in
// the engine when the audio sheet opens. The sheets are coroutines that stay suspended while the
// test clicks in them, and a local flag tells when they have returned.
class TestPlayerSheetsGui : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Members go in reverse order, so the engine and the settings end before the window, and the
    // folder holding their files goes last.
    std::unique_ptr<test::UiHarness> m_ui;
    std::unique_ptr<SettingsStore> m_settings;
    std::shared_ptr<EnginePlayer> m_engine;

    // Turns the visible rows whose object name starts with the prefix into one string, "*" after a
    // marked one, as in "Off | English* | film.tr.srt (file)". A single comparison thus checks
    // texts, marks and order. The order is that of the item tree, depth first, not the position on
    // screen.
    QString rowsOf(const QString &prefix)
    {
        QStringList out;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            // Returning here leaves out the children too, which matches Qt Quick, where a hidden
            // parent hides them.
            if (!item->isVisible())
                return;
            if (item->objectName().startsWith(prefix))
                out << item->property("text").toString() + (item->property("marked").toBool() ? "*" : "");
            for (QQuickItem *c : item->childItems())
                walk(c);
        };
        walk(m_ui->window()->contentItem());
        return out.join(" | ");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Null outputs let playback advance without a video or sound device. They are set before
        // createEngine() below makes the engine.
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
        QVERIFY(makeTwoAudioMovie(m_dir.path(), m_dir.filePath("movie.mkv")));
        QFile srt(m_dir.filePath("film.tr.srt"));
        QVERIFY(srt.open(QIODevice::WriteOnly));
        // The bytes DE and FE are Ş and ş in Windows-1254 and do not form valid UTF-8 here, so the
        // expected "Şimdi Ayşe" appears just when the encoding is recognised. The literal is split
        // after \xfe because a hex escape takes in every hex digit that follows, and the "e" is
        // one.
        srt.write("1\r\n00:00:00,000 --> 00:00:06,000\r\n\xdeimdi Ay\xfe" "e\r\n\r\n");
        srt.close();
        m_settings = std::make_unique<SettingsStore>(m_dir.filePath("settings.json"));
        QVERIFY(test::await(m_settings->load()));
        test::UiShots::prepare();
        m_ui = std::make_unique<test::UiHarness>("Item { objectName: \"home\" }", QSize(700, 900));
        QVERIFY(m_ui->host());
        m_engine = createEngine(PlayerSlot::configFor(false));
        QVERIFY(test::await(m_engine->open(EngineMedia{m_dir.filePath("movie.mkv"), std::nullopt, std::nullopt})));
        // The movie has one picture, two audio and one subtitle stream, four in all. Waiting for
        // them and for a moving position means the tests start on a file that is really playing.
        QVERIFY(test::waitFor([&] { return m_engine->position() > 0 && m_engine->tracks().size() >= 4; }, vexo::test::kHangMs));
    }

    void cleanupTestCase()
    {
        // QtTest runs this slot even when initTestCase() failed, and then there may be no engine
        // yet.
        if (m_engine)
            QVERIFY(test::await(m_engine->dispose()));
        m_ui.reset();
    }

    void subtitleSheetLoadsAFileAndSteps()
    {
        SubtitleSession session;
        int changes = 0;
        SubtitleSheetHost host;
        host.context = m_ui->home();
        host.player = m_engine.get();
        host.session = &session;
        host.settings = m_settings.get();
        host.allowFile = true;
        host.onChanged = [&] { ++changes; };
        host.pickFile = [this] { return pathTask(m_dir.filePath("film.tr.srt")); };

        bool closed = false;
        // The coroutine reaches its captures through the lambda object, also after it was
        // suspended. The lambda therefore needs a name that lives until the sheet has closed; a
        // temporary would leave the references dangling.
        auto run = [&]() -> QCoro::Task<> {
            co_await showSubtitleSheet(host);
            closed = true;
        };
        auto first = run();
        QVERIFY(m_ui->waitShown("subtitleSheet"));
        QVERIFY(m_ui->waitSettled());
        QCOMPARE(m_ui->text("subtitleSheetTitle"), QString("Subtitles (1)"));
        // The host above sets up just the file route, so no network row may be offered.
        QVERIFY(!m_ui->find("subtitleFromNetwork"));
        m_ui->shoot("subtitle_sheet_stream");
        QVERIFY(m_ui->click("subtitleFromFile"));
        // Choosing a file ends the sheet by itself; nothing clicks its close button here.
        QVERIFY(test::waitFor([&] { return closed; }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return m_engine->subtitleText() == QStringLiteral("Şimdi Ayşe"); }, vexo::test::kHangMs));
        QCOMPARE(changes, 1);
        QVERIFY(m_ui->waitGone("subtitleSheet"));

        // Cleared before the second run; left at true, the wait for the sheet's end further down
        // would pass at once.
        closed = false;
        auto second = run();
        QVERIFY(m_ui->waitShown("subtitleSheet"));
        QVERIFY(m_ui->waitSettled());
        QVERIFY(test::waitFor([&] { return m_ui->text("subtitleSheetTitle") == "Subtitles (2)"; }));
        // The title's 2 counts the stream's track and the file, not the "Off" row. The mark shows
        // that the file picked in the first run is still the chosen one.
        QCOMPARE(rowsOf("subtitleRow_"), QString("Off | English | film.tr.srt (file)*"));
        // The steps add up: 0 + 1.0 + 0.1 gives the 1.1 s expected below.
        QVERIFY(m_ui->click("subtitleDelay1.0"));
        QVERIFY(m_ui->click("subtitleDelay0.1"));
        QVERIFY(test::waitFor([&] { return m_ui->text("subtitleDelayValue") == "1.1 s"; }));
        // Reading the property back proves that the delay reached the engine and not just the
        // label. QCOMPARE allows doubles a small rounding difference.
        QCOMPARE(test::await(m_engine->getEngineProperty("sub-delay"))->value_or("").toDouble(), 1.1);
        QVERIFY(m_ui->click("subtitleLarger"));
        QCOMPARE(m_ui->text("subtitleScaleValue"), QString("110%"));
        QCOMPARE(m_settings->subtitleScale(), 1.1);
        m_ui->shoot("subtitle_sheet_file");

        // The stream's own track: the file row loses its mark.
        QVERIFY(m_ui->click("subtitleRow_track_1"));
        // Polled, as the mark moves after the click returns; the check on the text below then
        // shows that the engine draws the other track.
        QVERIFY(test::waitFor([&] { return rowsOf("subtitleRow_") == "Off | English* | film.tr.srt (file)"; }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return m_engine->subtitleText() == "Hello"; }, vexo::test::kHangMs));
        QVERIFY(m_ui->click("sheetClose"));
        QVERIFY(test::waitFor([&] { return closed; }, vexo::test::kHangMs));
        // The delay lives in the session, so it outlasts both the change of track and the sheet.
        QCOMPARE(session.delay(), 1.1);
    }

    void encodingPickerMarksAndChooses()
    {
        // The outer level stays empty until the picker's answer is stored, which is what the wait
        // below looks at; the inner level is the encoding itself.
        std::optional<std::optional<QString>> picked;
        auto run = [&]() -> QCoro::Task<> { picked = co_await pickSubtitleEncoding(m_ui->home(), "cp1254"); };
        auto t = run();
        QVERIFY(m_ui->waitShown("subtitleEncodingSheet"));
        QVERIFY(m_ui->waitSettled());
        QVERIFY(m_ui->find("encoding_cp1254")->property("marked").toBool());
        QCOMPARE(m_ui->find("encoding_auto")->property("text").toString(), QString("Automatic"));
        m_ui->shoot("subtitle_encoding_picker");
        QVERIFY(m_ui->click("encoding_utf-8"));
        QVERIFY(test::waitFor([&] { return picked.has_value(); }));
        QCOMPARE(*picked, std::optional<QString>("utf-8"));
    }

    void styleSheetStoresEachTap()
    {
        // The alpha byte is dropped and leading zeros are kept: AA1A237E gives 1A237E, and
        // FF000000 gives six zeros, not one.
        QCOMPARE(swatchHex(0xAA1A237E), QString("1A237E"));
        QCOMPARE(swatchHex(0xFF000000), QString("000000"));
        bool closed = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await showSubtitleStyleSheet(m_ui->home(), m_settings.get());
            closed = true;
        };
        auto t = run();
        QVERIFY(m_ui->waitShown("subtitleStyleSheet"));
        QVERIFY(m_ui->waitSettled());
        // Default: white text, black box.
        QVERIFY(m_ui->find("textSwatch_Color FFFFFF")->property("checked").toBool());
        QVERIFY(m_ui->click("textSwatch_Color F2C037"));
        // The swatch names six digits, and the stored colour gets a full alpha byte in front:
        // F2C037 becomes FFF2C037.
        QCOMPARE(m_settings->subtitleStyle().textColor(), 0xFFF2C037u);
        QVERIFY(m_ui->click("backgroundSwatch_None"));
        // "None" is stored as 0, whose alpha is zero too, so no box is drawn rather than a black
        // one.
        QCOMPARE(m_settings->subtitleStyle().backgroundColor(), 0u);
        QVERIFY(m_ui->find("backgroundSwatch_None")->property("checked").toBool());
        QVERIFY(m_ui->click("styleBold"));
        QVERIFY(m_settings->subtitleStyle().bold());
        m_ui->shoot("subtitle_style_sheet");
        QVERIFY(m_ui->click("styleReset"));
        QCOMPARE(m_settings->subtitleStyle(), SubtitleStyle::defaults());

        // Plain 0.1 steps: four down show 60 % and may still go down; the fifth lands on 0.6.
        SubtitleStyleSheetModel model(m_settings.get());
        for (int i = 0; i < 4; ++i)
            model.stepScale(-0.1);
        QCOMPARE(model.scaleValue(), QString("60%"));
        // In doubles, 1.0 less four times 0.1 runs 0.9, 0.8, 0.7000000000000001,
        // 0.6000000000000001. That shows as 60% yet lies just above the limit, so one more step is
        // allowed and ends on 0.6.
        QVERIFY(model.canShrink());
        model.stepScale(-0.1);
        QCOMPARE(m_settings->subtitleStyle().scale(), 0.6);
        QVERIFY(!model.canShrink());
        // Back to 1.0, from where ten steps of 0.1 reach the upper limit of 2.0.
        model.reset();
        for (int i = 0; i < 10; ++i)
            model.stepScale(0.1);
        QCOMPARE(m_settings->subtitleStyle().scale(), 2.0);
        QVERIFY(!model.canGrow());
        // The model writes to the shared store, so this also puts the default style back for what
        // runs later.
        model.reset();
        QVERIFY(m_ui->click("sheetClose"));
        QVERIFY(test::waitFor([&] { return closed; }, vexo::test::kHangMs));
    }

    void audioSheetSwitchesTracks()
    {
        // Owned by the test and handed over by pointer, so it must outlive the sheet; the wait for
        // closed below sees to that.
        AudioDelay delay;
        bool closed = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await showAudioSheet(m_ui->home(), m_engine.get(), &delay);
            closed = true;
        };
        auto t = run();
        QVERIFY(m_ui->waitShown("audioSheet"));
        QVERIFY(m_ui->waitSettled());
        // The track list is sent again after the subtitle file of the test before; the sheet follows it.
        QVERIFY(test::waitFor([&] { return m_ui->text("audioSheetTitle") == "Audio (2)"; }, vexo::test::kHangMs));
        // The names come from the eng and tur tags of the streams. Here "Off" is the last row,
        // while the subtitle sheet has it first.
        QCOMPARE(rowsOf("audioRow_"), QString("English* | Turkish | Off"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(m_ui->click("audioDelay0.1"));
        QVERIFY(test::waitFor([&] { return m_ui->text("audioDelayValue") == "0.3 s"; }));
        QCOMPARE(delay.seconds(), 0.3);
        m_ui->shoot("audio_sheet");
        QVERIFY(m_ui->click("audioRow_2"));
        // Tapping an audio row closes the sheet, unlike the subtitle track row above, which left
        // it open.
        QVERIFY(test::waitFor([&] { return closed; }, vexo::test::kHangMs));
        // Track 2 is the second audio stream, the 880 Hz tone tagged tur. The property is polled
        // because the engine may switch after the sheet has gone.
        QVERIFY(test::waitFor([&] { return test::await(m_engine->getEngineProperty("aid"))->value_or("") == "2"; }, vexo::test::kHangMs));
    }
};

QTEST_MAIN(TestPlayerSheetsGui)
#include "tst_player_sheets_gui.moc"
