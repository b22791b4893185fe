// The playback options sheet's rules: labels, aspect texts, the sleep timer on the manual
// clock, the chips' marks and actions, and the stream info rows and their reloads.
#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "player/sleep_timer.h"
#include "support/test_support.h"
#include "ui/sheets/player_options_sheet.h"

#include <QSignalSpy>
#include <QtTest>

#include <stdexcept>

using namespace vexo;

namespace {

// Passes chips through in their own order, so comparing the result checks order as well as
// content. With selectedOnly, a chip without a "selected" entry counts as unselected, because a
// missing map value converts to false.
QStringList keysOf(const QVariantList &chips, bool selectedOnly = false)
{
    QStringList out;
    for (const QVariant &c : chips)
        if (!selectedOnly || c.toMap().value("selected").toBool())
            out.append(c.toMap().value("key").toString());
    return out;
}

// Keeps chip order too, which lets the speed row be compared as one joined string.
QStringList labelsOf(const QVariantList &chips)
{
    QStringList out;
    for (const QVariant &c : chips)
        out.append(c.toMap().value("label").toString());
    return out;
}

}  // namespace

// The text tests call the formatting functions directly. The timed ones put a ManualClockScope in
// place first, then move time by hand and compare exact counts and texts. The chip tests also work
// on the one shared SleepTimer instance, so its state carries over from one model to the next
// inside a test, while sleepTimerCounts uses a timer of its own.
class TestPlayerOptions : public QObject {
    Q_OBJECT
    const AppLocalizations &en = AppLocalizationsEn::instance();
    const AppLocalizations &turkish = AppLocalizationsTr::instance();

private Q_SLOTS:
    // Qt Test calls this after each test function, even one that stopped at a failed check, so a
    // countdown left on the shared timer cannot leak into the next test.
    void cleanup() { SleepTimer::instance()->cancel(); }

    void labels_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("label");
        QTest::newRow("half") << 0.5 << QString::fromUtf8("0.5×");
        QTest::newRow("three quarters") << 0.75 << QString::fromUtf8("0.75×");
        QTest::newRow("one") << 1.0 << QString::fromUtf8("1×");
        QTest::newRow("two") << 2.0 << QString::fromUtf8("2×");
        // Two decimals at most, rounded: 1.256 becomes 1.26. The rows above show that trailing
        // zeros go, with 0.5 rather than 0.50 and 1 rather than 1.0.
        QTest::newRow("rounded") << 1.256 << QString::fromUtf8("1.26×");
    }
    void labels()
    {
        QFETCH(double, speed);
        QFETCH(QString, label);
        QCOMPARE(speedLabel(speed), label);
    }

    void aspectTexts()
    {
        // The mode numbers follow the order of the aspect chips: 0 fit, 1 fill, 2 stretch, 3 is
        // 16:9, 4 is 4:3 and 5 is 21:9. Changing that order shifts every number used here.
        QCOMPARE(aspectModeName(3), QString("ratio16x9"));
        QCOMPARE(aspectNote(en, 1), std::optional<QString>("Fill: the screen is filled, the edges are cut off"));
        // A fixed ratio has no note of its own, so callers must handle an empty optional. For such
        // a mode aspectNow gives the note of fit, as the next check shows with mode 5.
        QCOMPARE(aspectNote(en, 4), std::optional<QString>());
        QCOMPARE(aspectNow(en, 5), *aspectNote(en, 0));
        // The tooltip names the mode that comes next, not the current one: 0 leads to 1, 1 to 2,
        // and 2 back to 0.
        QCOMPARE(aspectNextTooltip(en, 0), QString("Fill screen"));
        QCOMPARE(aspectNextTooltip(en, 1), QString("Stretch to screen"));
        QCOMPARE(aspectNextTooltip(en, 2), QString("Fit"));
        QCOMPARE(aspectNextTooltip(en, 3), QString("Fit"));  // a fixed ratio goes back to fit
        QCOMPARE(aspectNextTooltip(turkish, 3), QString::fromUtf8("Sığdır"));
        QCOMPARE(aspectChipLabel(turkish, 2), QString("Ekrana uzat"));
    }

    void sleepTimerCounts()
    {
        // Comes before the timer so that the countdown is started, and later moved, on the manual
        // clock.
        ManualClockScope scope;
        SleepTimer timer;
        QSignalSpy changed(&timer, &SleepTimer::changed);
        QSignalSpy fired(&timer, &SleepTimer::fired);
        timer.cancel();  // nothing runs: nothing to say
        QCOMPARE(changed.size(), 0);

        // minutes() reports the length that was picked, while remaining() is what shrinks.
        timer.start(90 * 60000);
        QCOMPARE(timer.minutes(), std::optional<int>(90));
        // 5,400,000 - 400 leaves 5,399,600 ms, which is 1:29:59.6. The text cuts the fraction off
        // instead of rounding, so it reads 1:29:59.
        scope.clock.advance(400);
        QCOMPARE(sleepLeftText(*timer.remaining()), QString("1:29:59"));
        // Taken after start(), so the signals that starting sends are left out of the count.
        const int before = changed.size();
        scope.clock.advance(3000);
        QCOMPARE(changed.size(), before + 3);  // once a second
        QCOMPARE(sleepLeftText(*timer.remaining()), QString("1:29:56"));

        timer.start(15 * 60000);  // again from its full length
        // 840,000 + 59,500 is 899,500 of 900,000 ms. The 500 ms left already read as 00:00, yet
        // the timer may not fire before its deadline; the last 500 ms below bring it there.
        scope.clock.advance(14 * 60000 + 59500);
        QCOMPARE(sleepLeftText(*timer.remaining()), QString("00:00"));
        QCOMPARE(fired.size(), 0);
        scope.clock.advance(500);
        QCOMPARE(fired.size(), 1);
        QVERIFY(!timer.running());

        // End of title is a running state without a deadline, so code that shows time left must
        // not assume that running() means there is a countdown.
        timer.startEndOfTitle();
        QVERIFY(timer.endOfTitle() && !timer.deadline());
        timer.cancel();
        QVERIFY(!timer.running());
        // A deadline already passed shows as zero, never as a negative time.
        QCOMPARE(sleepLeftText(-5), QString("00:00"));
        // 61,999 ms is cut to 61 whole seconds, giving 01:01. The hour part appears only from one
        // hour up.
        QCOMPARE(sleepLeftText(61 * 1000 + 999), QString("01:01"));
    }

    void chipsAndActions()
    {
        ManualClockScope scope;
        QList<double> speeds;
        QList<int> aspects;
        PlayerOptionsHost host;
        host.aspect = 0;
        host.speed = 1.0;
        // These callbacks only record the value and leave the host as it is, so the marks checked
        // below must come from what the model itself keeps after a pick.
        host.onSpeed = [&](double s) { speeds.append(s); };
        host.onAspect = [&](int a) { aspects.append(a); };
        PlayerOptionsSheetModel model(host);
        QCOMPARE(labelsOf(model.speedChips()).join(' '), QString::fromUtf8("0.5× 0.75× 1× 1.25× 1.5× 1.75× 2×"));
        // Keys and labels are formatted differently: the chip labelled 1× has the key speed1.0.
        // Code that looks up chips needs the key form.
        QCOMPARE(keysOf(model.speedChips()).first(), QString("speed0.5"));
        QCOMPARE(keysOf(model.speedChips(), true), QStringList({"speed1.0"}));
        QCOMPARE(keysOf(model.aspectChips()),
                 QStringList({"aspectfit", "aspectfill", "aspectstretch", "aspectratio16x9", "aspectratio4x3", "aspectratio21x9"}));
        QCOMPARE(keysOf(model.sleepChips()),
                 QStringList({"sleepOff", "sleep15", "sleep30", "sleep45", "sleep60", "sleep90", "sleep120", "sleepEnd"}));
        QCOMPARE(keysOf(model.sleepChips(), true), QStringList({"sleepOff"}));
        QCOMPARE(model.sleepNote(), QString());

        model.pick("speed1.25");
        model.pick("speed1.25");  // the selected chip runs its action again
        QCOMPARE(speeds, QList<double>({1.25, 1.25}));
        QCOMPARE(keysOf(model.speedChips(), true), QStringList({"speed1.25"}));
        model.pick("aspectratio16x9");
        model.pick("aspectratio16x9");
        // The host gets the mode number, 3 for 16:9, and not the chip key.
        QCOMPARE(aspects, QList<int>({3, 3}));
        QCOMPARE(keysOf(model.aspectChips(), true), QStringList({"aspectratio16x9"}));

        // Attached only now, so the speed and aspect picks above do not count towards the redraws.
        QSignalSpy rebuilt(&model, &PlayerOptionsSheetModel::rebuilt);
        model.pick("sleep30");
        QCOMPARE(keysOf(model.sleepChips(), true), QStringList({"sleep30"}));
        // 30 minutes less one second is 29:59. One redraw may come from the pick itself, and the
        // second needs the tick.
        scope.clock.advance(1000);
        QCOMPARE(model.sleepNote(), QString("Stops in 29:59"));
        QVERIFY(rebuilt.size() >= 2);  // the countdown redraws the sheet
        model.pick("sleepEnd");
        QCOMPARE(keysOf(model.sleepChips(), true), QStringList({"sleepEnd"}));
        QCOMPARE(model.sleepNote(), QString("Stops when this ends"));

        // A live view: no speed, no end-of-title chip, yet the running flag still shows.
        PlayerOptionsHost live;
        // speed stays unset in this host, which is what removes the speed chips. The end-of-title
        // state set through the first model is still on, since both models use the shared timer.
        live.endOfTitle = false;
        PlayerOptionsSheetModel liveModel(live);
        QVERIFY(!liveModel.hasSpeed() && liveModel.speedChips().isEmpty());
        QVERIFY(!keysOf(liveModel.sleepChips()).contains("sleepEnd"));
        // The timer is running, so "Off" would be untrue, and the chip that matches the state is
        // not offered here. No chip is marked and the note alone tells the user.
        QVERIFY(keysOf(liveModel.sleepChips(), true).isEmpty());  // "Off" is not marked
        QCOMPARE(liveModel.sleepNote(), QString("Stops when this ends"));
        // An unknown key must leave the timer as it was, neither stopping it nor starting seven
        // minutes.
        liveModel.pick("sleep7");  // no such chip
        QVERIFY(SleepTimer::instance()->endOfTitle());
        liveModel.pick("sleepOff");
        QVERIFY(!SleepTimer::instance()->running());
    }

    void streamInfo()
    {
        StreamInfo info;
        info.player = QString();
        QVERIFY(streamInfoRows(en, info).isEmpty());
        info.player = "mpv";
        QStringList lines;
        for (const auto &[label, value] : streamInfoRows(en, info))
            lines.append(label + "=" + value);
        // Decoding reads Software when no hardware decoder is named, but that row needs no further
        // detail than the player name to appear.
        QCOMPARE(lines, QStringList({"Player=mpv", "Decoding=Software"}));  // only the player name

        info.format = "mp4";
        info.videoCodec = "h264";
        info.width = 1920;
        info.height = 1080;
        info.fps = 23.976;
        info.videoBitrate = 4500000;
        info.audioCodec = "aac";
        info.audioChannels = 2;
        info.sampleRate = 48000;
        info.audioBitrate = 128400;
        info.cacheSeconds = 12.34;
        // This field is in bytes per second, while the row shows bits: 250,000 × 8 is 2,000,000,
        // so 2.0 Mb/s.
        info.cacheSpeed = 250000;
        lines.clear();
        // The third argument is the duration in milliseconds: 3,725,000 is 3,725 s, or 1:02:05.
        // Leaving it out drops the Duration row.
        for (const auto &[label, value] : streamInfoRows(en, info, 3725000))
            lines.append(label + "=" + value);
        QCOMPARE(lines, QStringList({"Player=mpv", "Format=mp4", "Duration=1:02:05", "Video=H.264",
                                     QString::fromUtf8("Resolution=1920×1080"), "Frame rate=23.98 fps",
                                     "Decoding=Software", "Video bit rate=4.5 Mb/s", "Audio=AAC", "Audio channels=2",
                                     "Sample rate=48.0 kHz", "Audio bit rate=128 kb/s", "Buffered ahead=12.3 s",
                                     "Download speed=2.0 Mb/s"}));
        info.hwdec = "vaapi";
        info.fps = 25;
        info.width = 0;
        info.videoCodec = "prores";
        // Zero differs from unset here: an unset value gives no row, a zero buffer gives one, and
        // a zero width drops the resolution.
        info.cacheSeconds = 0;
        const auto rows = streamInfoRows(turkish, info);
        // Row numbers shift with the rows left out. Without Duration and Resolution the video
        // codec is at 2, the frame rate at 3, decoding at 4 and the buffer at 10.
        QCOMPARE(rows[2].second, QString("prores"));  // no duration, no resolution of width 0, unknown id kept
        QCOMPARE(rows[3], (QPair<QString, QString>(QString::fromUtf8("Kare hızı"), "25 fps")));
        QCOMPARE(rows[4].second, QString::fromUtf8("Donanım (vaapi)"));
        QCOMPARE(rows[10], (QPair<QString, QString>(QString::fromUtf8("Önden yüklenen"), "0.0 sn")));  // nothing buffered still shows
    }

    void streamInfoValues_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("fps whole") << "fps" << 25.0 << "25 fps";
        QTest::newRow("fps ntsc") << "fps" << 29.97 << "29.97 fps";
        QTest::newRow("fps film") << "fps" << 23.976 << "23.98 fps";
        QTest::newRow("rate 44.1") << "rate" << 44100.0 << "44.1 kHz";
        QTest::newRow("rate 48") << "rate" << 48000.0 << "48.0 kHz";
        QTest::newRow("bits 4.5M") << "bits" << 4500000.0 << "4.5 Mb/s";
        QTest::newRow("bits 850k") << "bits" << 850000.0 << "850 kb/s";
        // The unit is chosen from the raw value before rounding. 999,999 is below a million, so it
        // stays in kb/s, and 999.999 then rounds to 1000.
        QTest::newRow("bits below a million") << "bits" << 999999.0 << "1000 kb/s";
        QTest::newRow("bits a million") << "bits" << 1000000.0 << "1.0 Mb/s";
        QTest::newRow("download 250 kB/s") << "speed" << 250000.0 << "2.0 Mb/s";
    }
    void streamInfoValues()
    {
        QFETCH(QString, field);
        QFETCH(double, value);
        QFETCH(QString, text);
        StreamInfo info;
        QString label;
        if (field == "fps") {
            info.fps = value;
            label = "Frame rate";
        } else if (field == "rate") {
            info.sampleRate = int(value);
            label = "Sample rate";
        } else if (field == "bits") {
            info.videoBitrate = value;
            label = "Video bit rate";
        } else {
            // Takes the "speed" rows, and would take any misspelt field name as well.
            info.cacheSpeed = value;
            label = "Download speed";
        }
        // Stays empty when the row is missing, which fails the comparison because each data row
        // expects some text.
        QString found;
        for (const auto &[l, v] : streamInfoRows(en, info))
            if (l == label)
                found = v;
        QCOMPARE(found, text);
    }

    void streamInfoReloads()
    {
        ManualClockScope scope;
        int calls = 0;
        bool failing = false;
        // calls and failing are captured by reference, so they are declared before the model and
        // outlive it. An exception thrown in the coroutine is kept in its task and reaches the
        // model when it awaits the result.
        StreamInfoModel model([&]() -> QCoro::Task<StreamInfo> {
            ++calls;
            if (failing)
                throw std::runtime_error("engine gone");
            StreamInfo info;
            info.player = QString();
            // The call number in the format shows which read the rows came from. With no player
            // name set, Format is row 0.
            info.format = QString("mkv%1").arg(calls);
            co_return info;
        });
        QVERIFY(!model.loaded());
        QVERIFY(model.rows().isEmpty());
        // Reads at once instead of waiting for the first tick. This loader never suspends, so the
        // rows are there when start() returns.
        model.start();
        QCOMPARE(calls, 1);
        QVERIFY(model.loaded());
        QCOMPARE(model.rows().value(0).toMap().value("value").toString(), QString("mkv1"));
        // Two refreshes, one a second, on top of the first read make three calls.
        scope.clock.advance(2000);
        QCOMPARE(calls, 3);
        QCOMPARE(model.rows().value(0).toMap().value("value").toString(), QString("mkv3"));
        failing = true;
        scope.clock.advance(1000);
        QCOMPARE(calls, 4);
        QCOMPARE(model.rows().value(0).toMap().value("value").toString(), QString("mkv3"));  // the last details stay
        model.stop();
        scope.clock.advance(5000);
        QCOMPARE(calls, 4);

        StreamInfoModel empty([]() -> QCoro::Task<StreamInfo> {
            StreamInfo none;
            none.player = QString();
            co_return none;
        });
        empty.start();
        // An answer without details still counts as loaded, which lets the sheet tell "nothing
        // known" from "still reading".
        QVERIFY(empty.loaded() && empty.rows().isEmpty());
        QCOMPARE(empty.emptyText(), QString("No details yet."));
        empty.stop();
    }

    // A read slower than the refresh period: the ticks meanwhile are skipped, so an older
    // answer never lands after a newer one.
    void streamInfoSlowRead()
    {
        ManualClockScope scope;
        int calls = 0;
        StreamInfoModel model([&]() -> QCoro::Task<StreamInfo> {
            // Copied before the wait, because calls could have moved on by the time the coroutine
            // resumes.
            const int n = ++calls;
            co_await Clock::delay(n == 1 ? 1500 : 100);
            StreamInfo info;
            info.format = QString("read%1").arg(n);
            co_return info;
        });
        model.start();
        // The player name is left at its default here, so it takes row 0 and Format moves to row
        // 1.
        auto format = [&] { return model.rows().value(1).toMap().value("value").toString(); };
        // Fourteen steps reach 1.4 s: past the tick at 1 s, but 100 ms short of the first answer.
        for (int t = 0; t < 14; ++t)
            scope.clock.advance(100);
        QCOMPARE(calls, 1);  // the tick at 1 s found the first read still running
        scope.clock.advance(200);
        QCOMPARE(format(), QString("read1"));
        // From 1.6 s to 2.2 s, which crosses the tick at 2 s. The second read takes 100 ms, so it
        // is over by 2.4 s, even if counted from 2.2 s.
        scope.clock.advance(600);  // 2 s: the next tick reads again
        QCOMPARE(calls, 2);
        scope.clock.advance(200);
        QCOMPARE(format(), QString("read2"));
        model.stop();
    }
};

// Starts only a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestPlayerOptions)
#include "tst_player_options.moc"
