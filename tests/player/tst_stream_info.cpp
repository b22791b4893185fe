// Stream details, chapters, the carried speed, the labels, the aspect cycle and the sleep
// timer's end, against a scripted engine and the manual clock.
#include "player/fake_engine.h"
#include "player/sleep_timer.h"
#include "player/stream_info.h"
#include "player_test_util.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;
using test::spin;
using test::start;

// The chapter rows below carry a QList of MediaChapter as a test column, and QTest passes column
// values through Qt's metatype system.
Q_DECLARE_METATYPE(vexo::MediaChapter)

class TestStreamInfo : public QObject {
    Q_OBJECT

    static StreamInfo read(FakeEngine &e) {
        // Runs the coroutine and lets the event loop turn once through spin. If no value has
        // arrived by then, the caller gets an empty StreamInfo, so a stalled read shows up as
        // failed comparisons and not as a crash.
        auto info = start(readMpvStreamInfo(&e));
        spin();
        return info->value.value_or(StreamInfo{});
    }

private Q_SLOTS:
    void readsTheEngine() {
        FakeEngine e{EngineConfig{}};
        // The values are chosen to need cleaning: spaces around the format, a profile after the
        // codec name, and a width of 1919.6 that has to round to 1920. A hwdec-current of "no"
        // must read as no hardware decoding.
        e.properties = {{"file-format", " matroska,webm "}, {"video-codec", "h264 (High)"}, {"video-params/w", "1919.6"},
                        {"video-params/h", "1080"}, {"estimated-vf-fps", "23.976"}, {"container-fps", "25"},
                        {"hwdec-current", "no"}, {"video-bitrate", "4500000"}, {"audio-codec-name", "eac3"},
                        {"audio-params/channel-count", "6"}, {"audio-params/samplerate", "48000"},
                        {"audio-bitrate", ""}, {"demuxer-cache-duration", "12.5"}, {"cache-speed", "x"}};
        StreamInfo s = read(e);
        QCOMPARE(s.player, QString("mpv"));
        QCOMPARE(s.format, std::optional<QString>("matroska,webm"));
        QCOMPARE(s.videoCodec, std::optional<QString>("h264"));
        QCOMPARE(codecLabel(*s.videoCodec), QString("H.264"));
        QCOMPARE(s.width, std::optional<int>(1920));
        QCOMPARE(s.height, std::optional<int>(1080));
        QCOMPARE(s.fps, std::optional<double>(23.976));
        QVERIFY(!s.hwdec);
        QCOMPARE(s.audioChannels, std::optional<int>(6));
        QVERIFY(!s.audioBitrate && !s.cacheSpeed);  // empty and not a number
        QCOMPARE(s.cacheSeconds, std::optional<double>(12.5));

        // The second read takes away the preferred sources, so the frame rate must come from
        // container-fps and the width from the plain width property.
        e.properties.insert("hwdec-current", "vaapi");
        e.properties.remove("estimated-vf-fps");
        e.properties.remove("video-params/w");
        e.properties.insert("width", "640");
        s = read(e);
        QCOMPARE(s.hwdec, std::optional<QString>("vaapi"));
        QCOMPARE(s.fps, std::optional<double>(25));  // the container's rate when none is estimated
        QCOMPARE(s.width, std::optional<int>(640));   // the player's own width before the parameters

        e.properties.insert("estimated-vf-fps", "0");
        QVERIFY(!read(e).fps);  // a zero estimate is no rate, the container's is not asked

        // The same properties on an engine that is not native: the player name is still given, but
        // format and width stay empty, so the properties are not used.
        FakeEngine other{EngineConfig{}};
        other.native = false;
        other.properties = e.properties;
        s = read(other);
        QCOMPARE(s.player, QString("mpv"));
        QVERIFY(!s.format && !s.width);
    }

    void labels() {
        // Trailing zeros go, and so does the point when nothing follows it: 1.10 becomes 1.1 and 2
        // stays 2.
        QCOMPARE(speedLabel(1.0), QString::fromUtf8("1×"));
        QCOMPARE(speedLabel(2), QString::fromUtf8("2×"));
        QCOMPARE(speedLabel(1.25), QString::fromUtf8("1.25×"));
        QCOMPARE(speedLabel(0.5), QString::fromUtf8("0.5×"));
        QCOMPARE(speedLabel(1.10), QString::fromUtf8("1.1×"));
        QCOMPARE(speedLabel(10), QString::fromUtf8("10×"));  // zeros before the point stay
        // The unit is chosen before rounding. 999 999 is below a million, so it stays in kb/s and
        // rounds up to 1000, while 1 000 000 is the first value shown in Mb/s.
        QCOMPARE(bitrateLabel(999999), QString("1000 kb/s"));
        QCOMPARE(bitrateLabel(1000000), QString("1.0 Mb/s"));
        QCOMPARE(resolutionLabel(1280, 720), QString::fromUtf8("1280×720"));
        QCOMPARE(codecLabel("HEVC"), QString("HEVC (H.265)"));
        QCOMPARE(codecLabel("ac3"), QString("AC-3 (Dolby Digital)"));
        // An unknown codec name is passed through with its capitals kept.
        QCOMPARE(codecLabel("Prores"), QString("Prores"));
    }

    void chapterList_data() {
        QTest::addColumn<QString>("text");
        // Separates "no chapters" from "not a list". The parser returns an empty list for the
        // first and no value for the second, and the chapter reader needs that difference to know
        // when to go chapter by chapter.
        QTest::addColumn<bool>("isList");
        QTest::addColumn<QList<MediaChapter>>("chapters");
        QTest::newRow("empty text") << "  " << true << QList<MediaChapter>{};
        QTest::newRow("empty list") << "[]" << true << QList<MediaChapter>{};
        QTest::newRow("not json") << "Chapter 1" << false << QList<MediaChapter>{};
        QTest::newRow("an object") << "{\"time\": 1}" << false << QList<MediaChapter>{};
        // Times are in seconds and chapters in microseconds, so the text "12.5" becomes 12 500
        // 000. A title that is not text becomes empty, and the chapter is kept.
        QTest::newRow("text time, number title")
            << "[{\"time\": \"12.5\", \"title\": 3}]" << true << QList<MediaChapter>{{"", 12500000}};
        QTest::newRow("negative time") << "[{\"time\": -1, \"title\": \"x\"}]" << true << QList<MediaChapter>{};
        // Three entries are dropped: the bare 7, the one without a time and the one whose time is
        // no number. B at 90.25 s stays ahead of A at 1 s because the list is not sorted.
        QTest::newRow("order kept, bad ones skipped")
            << "[{\"time\": 90.25, \"title\": \"B\"}, 7, {\"title\": \"no time\"}, {\"time\": \"abc\"}, "
               "{\"time\": 1, \"title\": \"A\"}]"
            << true << QList<MediaChapter>{{"B", 90250000}, {"A", 1000000}};
    }
    void chapterList() {
        QFETCH(QString, text);
        QFETCH(bool, isList);
        QFETCH(QList<MediaChapter>, chapters);
        const auto parsed = parseMpvChapterList(text);
        QCOMPARE(parsed.has_value(), isList);
        if (parsed)
            QCOMPARE(*parsed, chapters);
    }

    // A chapter list that is not JSON: read chapter by chapter; a negative time is skipped; a
    // failed read gives nothing at all.
    void chaptersOneByOne() {
        FakeEngine e{EngineConfig{}};
        // The count may have spaces around it, but titles are kept as they are, so " Intro " comes
        // back with its spaces.
        e.properties = {{"chapter-list", "not json"}, {"chapter-list/count", " 3 "},
                        {"chapter-list/0/time", "0"}, {"chapter-list/0/title", " Intro "},
                        {"chapter-list/1/time", "-1"}, {"chapter-list/1/title", "Bad"},
                        {"chapter-list/2/time", "61.25"}, {"chapter-list/2/title", "Credits"}};
        auto c = start(readMpvChapters(&e));
        spin();
        QCOMPARE(*c->value, (QList<MediaChapter>{{" Intro ", 0}, {"Credits", 61250000}}));
        // Chapters 0 and 1 can still be read here, yet the result is empty: one failed property
        // drops the whole list instead of giving a part of it.
        e.properties.remove("chapter-list/2/title");
        c = start(readMpvChapters(&e));
        spin();
        QVERIFY(c->value->isEmpty());
        // The title is put back as well, so that the bad count is the one thing wrong in this last
        // read.
        e.properties.insert("chapter-list/count", "x");
        e.properties.insert("chapter-list/2/title", "Credits");
        c = start(readMpvChapters(&e));
        spin();
        QVERIFY(c->value->isEmpty());
    }

    void speedFollowsThePlayer() {
        FakeEngine a{EngineConfig{}}, b{EngineConfig{}}, c{EngineConfig{}};
        MpvSpeed speed;
        speed.follow(&a);
        QVERIFY(a.propertySets.isEmpty());  // rate 1: nothing to set
        start(speed.set(&a, 1.5));
        spin();
        QCOMPARE(a.value("speed"), QString("1.50"));
        // One write is the expected total: it came from set above, and following the same engine
        // again adds none.
        speed.follow(&a);
        QCOMPARE(a.propertySets.size(), 1);  // the same player: nothing again
        speed.follow(&b);
        spin();
        QCOMPARE(b.value("speed"), QString("1.50"));
        // Following no player keeps the last one, so the speed can still be set on b afterwards.
        speed.follow(nullptr);
        QCOMPARE(speed.player(), &b);
        start(speed.set(&b, 1.0));
        // There is no spin between set and follow, so the rate of 1.0 must already count when c is
        // taken over. If the old 1.5 were still carried, c would get a property write.
        speed.follow(&c);
        spin();
        QVERIFY(c.propertySets.isEmpty());
    }

    void aspectCycle() {
        QCOMPARE(cycledAspect(VideoAspect::fit), VideoAspect::fill);
        QCOMPARE(cycledAspect(VideoAspect::fill), VideoAspect::stretch);
        QCOMPARE(cycledAspect(VideoAspect::stretch), VideoAspect::fit);
        // A fixed ratio is not a step of the three-way cycle, so cycling from it leads back to
        // fit.
        QCOMPARE(cycledAspect(VideoAspect::ratio4x3), VideoAspect::fit);
        // The 21:9 choice is 64:27, about 2.370, and not the literal 21/9, about 2.333.
        QCOMPARE(aspectRatioOf(VideoAspect::ratio21x9), std::optional<double>(64.0 / 27.0));
        QVERIFY(!aspectRatioOf(VideoAspect::fill));
    }

    void sleepTimerEnds() {
        // Declared before the timer, so it is also destroyed after it and the manual clock is in
        // place for the timer's whole life.
        ManualClockScope clock;
        SleepTimer timer;
        QStringList heard;
        connect(&timer, &SleepTimer::fired, this, [&] { heard << "fired"; });
        connect(&timer, &SleepTimer::changed, this, [&] { heard << "changed"; });
        QVERIFY(!timer.titleEnded());  // no end-of-title setting: nothing happens
        timer.fire();
        QCOMPARE(heard, QStringList{"changed"});  // nothing was set: no fired
        heard.clear();

        timer.start(90000);
        // 90 000 ms is a minute and a half, and the whole minutes are rounded down to 1.
        QCOMPARE(timer.minutes(), std::optional<int>(1));
        heard.clear();
        clock.clock.advance(90000);
        // Only the last two signals are compared, since changed may also have been sent while the
        // time ran down.
        QCOMPARE(heard.mid(heard.size() - 2), (QStringList{"fired", "changed"}));  // the players stop first
        QVERIFY(!timer.running() && !timer.remaining());

        timer.startEndOfTitle();
        heard.clear();
        // The end-of-title setting works once: this call reports true, fires and clears the
        // setting, so the second call below reports false.
        QVERIFY(timer.titleEnded());
        QCOMPARE(heard, (QStringList{"fired", "changed"}));
        QVERIFY(!timer.endOfTitle());
        QVERIFY(!timer.titleEnded());
    }
};

QTEST_GUILESS_MAIN(TestStreamInfo)
#include "tst_stream_info.moc"
