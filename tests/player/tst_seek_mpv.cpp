// Seeking, previews, stream details and chapters on real libmpv ("vo" and "ao" null) with
// local clips made by ffmpeg.
#include "media_fixture.h"
#include "player/mpv_engine.h"
#include "player/player_slot.h"
#include "player/seek.h"
#include "player/seek_thumbnailer.h"
#include "player/stream_info.h"
#include "player_test_util.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using test::start;

namespace {

// Arguments are added after the shared flags, and "-y" lets ffmpeg replace an existing output
// instead of asking. The result is false when ffmpeg is not found or cannot start, runs longer
// than 60 s, crashes or exits with a code other than 0.
bool ffmpeg(const QStringList &args) {
    QProcess p;
    p.start(QStandardPaths::findExecutable("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Waits with the event loop running, up to `ms` of real time.
template <typename F>
bool waitFor(F done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    // Asked once more after the loop, so a condition that came true during the last wait still
    // counts. `done` is therefore called repeatedly and must not change anything.
    return done();
}

}  // namespace

// The clips are made once in initTestCase and only read afterwards. Each test that plays one opens
// its own slot and disposes of it, so no player state passes from one test to the next.
class TestSeekMpv : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_clip, m_colours, m_chapters;

    // A player on the clip, playing, then paused at its first frames.
    std::shared_ptr<PlayerSlot> openPaused(const QString &path) {
        auto slot = start(PlayerSlot::create(path, false, false, true));
        if (!waitFor([&] { return slot->done; }) || !slot->value)
            return nullptr;
        std::shared_ptr<PlayerSlot> s = *slot->value;
        // The task of open() is not waited for itself; the wait below looks at what the player
        // reports instead.
        start(s->player->open(PlayerSlot::media(path, std::nullopt)));
        // A position over 200 ms shows that playback really advanced, not only that the file was
        // opened.
        if (!waitFor([&] { return s->player->playing() && s->player->duration() > 0 && s->player->position() > 200; }))
            return nullptr;
        // Paused so that the position holds still: timePos() is read some time after a seek has
        // ended, and a running clip would have moved on by then.
        start(s->player->pause());
        waitFor([&] { return !s->player->playing(); });
        return s;
    }

    // Gives the position in seconds. Nothing is returned when the read does not finish, ends
    // without a result, or finishes while the engine has no such value.
    static std::optional<double> timePos(EnginePlayer *p) {
        auto read = start(p->getEngineProperty("time-pos"));
        if (!waitFor([&] { return read->done; }) || !read->value || !*read->value)
            return std::nullopt;
        return (*read->value)->toDouble();
    }

private Q_SLOTS:
    void initTestCase() {
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
        m_clip = m_dir.filePath("clip.mp4");
        // Later tests rely on these numbers: the seek targets must lie within the 10 s, and
        // streamInfoOfTheClip expects 320 by 180.
        QVERIFY2(test::makeMedia(m_clip, 10, QString(), "320x180"), "ffmpeg could not make the clip");
        // Two seconds each of red, green and blue.
        m_colours = m_dir.filePath("colours.mp4");
        // "lime" is full green (0, 255, 0); ffmpeg's "green" is only half as bright and would miss
        // the limit of 180 in the grab test. At 25 fps, "-g 25" puts keyframes at most one second
        // apart.
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=320x180:rate=25:duration=2", "-f", "lavfi", "-i",
                        "color=c=lime:size=320x180:rate=25:duration=2", "-f", "lavfi", "-i",
                        "color=c=blue:size=320x180:rate=25:duration=2", "-filter_complex",
                        "[0:v][1:v][2:v]concat=n=3:v=1:a=0,format=yuv420p[v]", "-map", "[v]", "-c:v", "libx264",
                        "-preset", "ultrafast", "-g", "25", m_colours}));
        const QString meta = m_dir.filePath("chapters.txt");
        QFile f(meta);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // With a time base of 1/1000 the starts are in milliseconds, so START=4000 is 4 s and
        // comes back as 4000000 microseconds in chaptersOfAnMkv.
        f.write(";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=4000\ntitle=Opening\n"
                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=7500\ntitle=Middle part\n"
                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=7500\nEND=10000\ntitle=End Credits\n");
        // Closing writes out the buffered text, which must be on disk before ffmpeg reads it.
        f.close();
        m_chapters = m_dir.filePath("chapters.mkv");
        // Streams come from input 0, the clip, and chapters from input 1, the text file. "-c copy"
        // keeps the encoded streams as they are.
        QVERIFY(ffmpeg({"-i", m_clip, "-i", meta, "-map", "0", "-map_metadata", "1", "-map_chapters", "1", "-c",
                        "copy", m_chapters}));
    }

    // With the app clock stopped, only the engine's own "seeking" report can end the wait;
    // the picture then sits within one frame (40 ms at 25 fps) of the target.
    void exactSeekLandsOnItsFrame() {
        ManualClockScope frozen;
        auto slot = openPaused(m_clip);
        QVERIFY(slot);
        // None of the targets is on a whole second, so stopping at a keyframe would fail: for 4520
        // that would be 4.0 s, which is 0.52 s off. The last target also tests a seek backwards.
        for (const qint64 target : {4520, 7080, 1240}) {
            auto seek = start(mpvSeek(slot->player.get(), target, SeekMode::exact));
            QVERIFY2(waitFor([&] { return seek->done; }), "the seek's wait did not end on \"seeking\"");
            const std::optional<double> pos = timePos(slot->player.get());
            QVERIFY(pos);
            QVERIFY2(std::abs(*pos - target / 1000.0) < 0.04, qPrintable(QString::number(*pos)));
        }
        // A keyframe seek lands on the keyframe at or before the target (one a second here).
        auto fast = start(mpvSeek(slot->player.get(), 3500, SeekMode::fastAhead));
        QVERIFY(waitFor([&] { return fast->done; }));
        const std::optional<double> pos = timePos(slot->player.get());
        // The last exact seek went to 1.24 s, so a later position shows that this seek moved the
        // player. The upper limit leaves room for a keyframe at 4 s as well as at 3 s. A missing
        // position is printed as -1.
        QVERIFY2(pos && *pos > 1.24 && *pos < 4.1, qPrintable(QString::number(pos.value_or(-1))));
        PlayerSlot::dispose(slot);
    }

    void hiddenEngineGrabsTheSecond() {
        MpvThumbnailEngine hidden;
        auto opened = start(hidden.open(m_colours));
        QVERIFY(waitFor([&] { return opened->done; }));
        QVERIFY(*opened->value);
        // Each pair is a time and the index in `rgb` that must be bright. The times are the
        // middles of the two-second colours, so a grab slightly off still meets the right one:
        // 3000 lies in green, which runs from 2 to 4 s.
        for (const auto &[ms, channel] : QList<QPair<qint64, int>>{{3000, 1}, {5000, 2}, {1000, 0}}) {
            auto grab = start(hidden.grab(ms));
            QVERIFY(waitFor([&] { return grab->done; }));
            const QByteArray jpeg = *grab->value;
            // FF D8 are the first bytes of a JPEG, so an empty grab fails here, before decoding.
            QVERIFY(jpeg.startsWith("\xFF\xD8"));
            QImage image;
            QVERIFY(image.loadFromData(jpeg, "JPEG"));
            const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
            const int rgb[] = {c.red(), c.green(), c.blue()};
            // Video and JPEG compression both shift colours a little, hence wide limits instead of
            // exactly 255 and 0.
            for (int i = 0; i < 3; ++i) {
                if (i == channel)
                    QVERIFY2(rgb[i] > 180, qPrintable(c.name()));
                else
                    QVERIFY2(rgb[i] < 80, qPrintable(c.name()));
            }
        }
        hidden.dispose();
        // A grab after dispose() must still finish, with empty bytes, so that a caller waiting on
        // it is not left hanging.
        auto none = start(hidden.grab(1000));
        QVERIFY(waitFor([&] { return none->done; }) && none->value->isEmpty());
    }

    void streamInfoOfTheClip() {
        auto slot = openPaused(m_clip);
        QVERIFY(slot);
        auto info = start(readMpvStreamInfo(slot->player.get()));
        QVERIFY(waitFor([&] { return info->done; }));
        const StreamInfo &s = *info->value;
        QCOMPARE(s.player, QString("mpv"));
        // Only a part is compared, because FFmpeg names this container with a list of related
        // formats.
        QVERIFY2(s.format && s.format->contains("mp4"), qPrintable(s.format.value_or("none")));
        QCOMPARE(s.videoCodec, std::optional<QString>("h264"));
        QCOMPARE(s.width, std::optional<int>(320));
        QCOMPARE(s.height, std::optional<int>(180));
        QVERIFY(s.fps && std::abs(*s.fps - 25) < 0.5);
        QVERIFY(!s.hwdec);  // software decoding
        QCOMPARE(s.audioCodec, std::optional<QString>("aac"));
        QCOMPARE(s.audioChannels, std::optional<int>(1));
        QCOMPARE(s.sampleRate, std::optional<int>(48000));
        // Only its presence is checked; the amount buffered differs from run to run.
        QVERIFY(s.cacheSeconds);
        PlayerSlot::dispose(slot);
    }

    void chaptersOfAnMkv() {
        auto slot = openPaused(m_chapters);
        QVERIFY(slot);
        auto chapters = start(readMpvChapters(slot->player.get()));
        QVERIFY(waitFor([&] { return chapters->done; }));
        QCOMPARE(*chapters->value, (QList<MediaChapter>{{"Opening", 0}, {"Middle part", 4000000}, {"End Credits", 7500000}}));
        PlayerSlot::dispose(slot);
        // A clip without chapters has none.
        auto plain = openPaused(m_clip);
        QVERIFY(plain);
        auto none = start(readMpvChapters(plain->player.get()));
        QVERIFY(waitFor([&] { return none->done; }));
        QVERIFY(none->value->isEmpty());
        PlayerSlot::dispose(plain);
    }
};

// No GUI application is needed: waitFor() only needs an event loop, and QImage works without a
// window system.
QTEST_GUILESS_MAIN(TestSeekMpv)
#include "tst_seek_mpv.moc"
