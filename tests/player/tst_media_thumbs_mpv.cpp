// Video thumbnails from real libmpv ("vo" and "ao" null): clips whose luma grows with time (4
// levels a second) show from the picture where in the video the frame was taken.
// A clip without a duration: libmpv reports the end of what it has read so far as the duration
// of such a file, so a live source is stood in for by an engine that passes on everything but
// the duration; the frame still comes from libmpv decoding and seeking the real clip.
#include "core/clock.h"
#include "features/media/media_thumbs.h"
#include "player/mpv_engine.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// `seconds` of picture whose luma is 4 × the time in seconds; `live` writes Matroska as a live
// stream does: no duration and no index.
bool makeRamp(const QString &path, int seconds, bool live = false) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return false;
    QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     "nullsrc=size=320x240:rate=10,geq=lum='4*T':cb=128:cr=128",
                     "-t", QString::number(seconds), "-c:v", "libx264", "-preset", "ultrafast",
                     "-pix_fmt", "yuv420p", "-g", "10"};
    if (live)
        args << "-live" << "1" << "-f" << "matroska" << path;
    else
        args << "-movflags" << "+faststart" << path;
    QProcess p;
    p.start(ffmpeg, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The luma the clip has at `seconds`, as the full-range grey of the decoded picture.
double greyAt(double seconds) { return std::max(0.0, (4 * seconds - 16) * 255 / 219); }

// The mean grey of the picture's middle.
double brightness(const QImage &image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    int n = 0;
    for (int y = grey.height() / 4; y < grey.height() * 3 / 4; ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = grey.width() / 4; x < grey.width() * 3 / 4; ++x, ++n)
            sum += line[x];
    }
    return n ? sum / n : -1;
}

// libmpv behind an engine that never learns the duration, as with a live source.
class NoDurationEngine : public EnginePlayer {
public:
    explicit NoDurationEngine(std::shared_ptr<EnginePlayer> inner) : m_inner(std::move(inner)) {
        EnginePlayer *in = m_inner.get();
        connect(in, &EnginePlayer::positionChanged, this, [this](qint64 ms) { updatePosition(ms); });
        connect(in, &EnginePlayer::frameRendered, this, &EnginePlayer::frameRendered);
        connect(in, &EnginePlayer::enginePropertyChanged, this, &EnginePlayer::enginePropertyChanged);
        connect(in, &EnginePlayer::disposing, this, [this] { markDisposed(); });
    }
    bool opened = false;
    // libmpv has the file open and reads it: it reports the end of what it has read as the
    // duration (kept from the grab).
    bool loaded() const { return m_inner->duration() > 0; }

    QCoro::Task<bool> setEngineProperty(QString name, QString value) override {
        return m_inner->setEngineProperty(std::move(name), std::move(value));
    }
    QCoro::Task<std::optional<QString>> getEngineProperty(QString name) override {
        return m_inner->getEngineProperty(std::move(name));
    }
    QCoro::Task<bool> command(QStringList args) override { return m_inner->command(std::move(args)); }
    bool observeEngineProperty(const QString &name) override { return m_inner->observeEngineProperty(name); }
    QCoro::Task<> open(EngineMedia media, bool play) override {
        co_await m_inner->open(std::move(media), play);
        opened = true;
    }
    QCoro::Task<QByteArray> screenshotJpeg() override { return m_inner->screenshotJpeg(); }
    QCoro::Task<> dispose() override { return m_inner->dispose(); }
    QImage videoFrame() const override { return m_inner->videoFrame(); }
    void setFrameSize(QSize pixels) override { m_inner->setFrameSize(pixels); }

private:
    std::shared_ptr<EnginePlayer> m_inner;
};

}  // namespace

class TestMediaThumbsMpv : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_clip60;
    QPointer<EnginePlayer> m_engine;

private Q_SLOTS:
    void initTestCase() {
        m_clip60 = m_dir.filePath("ramp60.mp4");
        if (!makeRamp(m_clip60, 60))
            QSKIP("ffmpeg is needed to make the clips");
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
        setEngineFactory([this](const EngineConfig &config) -> std::shared_ptr<EnginePlayer> {
            auto engine = makeEngineShared(new MpvEngine(config));
            m_engine = engine.get();
            return engine;
        });
    }
    void cleanupTestCase() {
        setEngineFactory({});
        MpvEngine::setGlobalOptions({});
        MediaThumbs::grabFrame = &MediaThumbs::grabWithMpv;
        test::waitFor([] { return MpvEngine::liveInstances() == 0; }, 10000);
    }

    void aSixtySecondClipIsTakenAtNineSecondsAndComesFromDiskAfterARestart() {
        QTemporaryDir root;
        const QString folder = root.path();
        ThumbBytes first;
        {
            MediaThumbs thumbs([folder] { return folder; });
            first = test::await(thumbs.frame("clip60", m_clip60, std::nullopt), 30000).value_or(std::nullopt);
            QVERIFY(first.has_value());
            thumbs.waitForDisk();
        }
        const QImage picture = QImage::fromData(*first, "JPEG");
        QCOMPARE(picture.width(), 480);
        QCOMPARE(picture.height(), 360);
        // 9 s × 4, within a second either way.
        QVERIFY2(std::abs(brightness(picture) - greyAt(9)) <= 5, qPrintable(QString::number(brightness(picture))));
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));
        {
            // The listing's duration: the seek goes out right after the open, before libmpv has
            // loaded the file.
            MediaThumbs thumbs([] { return QString(); });
            const ThumbBytes listed = test::await(thumbs.frame("clip60-listed", m_clip60, 60000), 30000).value_or(std::nullopt);
            QVERIFY(listed.has_value());
            const double grey = brightness(QImage::fromData(*listed, "JPEG"));
            QVERIFY2(std::abs(grey - greyAt(9)) <= 5, qPrintable(QString::number(grey)));
        }
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));

        int grabs = 0;
        MediaThumbs::grabFrame = [&grabs](QString, std::optional<qint64>) -> QCoro::Task<ThumbBytes> {
            ++grabs;
            return MediaThumbs::grabWithMpv(QString(), std::nullopt);
        };
        MediaThumbs restarted([folder] { return folder; });
        QCOMPARE(test::await(restarted.frame("clip60", m_clip60, std::nullopt)).value_or(std::nullopt), first);
        QCOMPARE(grabs, 0);
        MediaThumbs::grabFrame = &MediaThumbs::grabWithMpv;
    }

    void aClipWithoutADurationIsTakenAtTwentySeconds() {
        const QString clip = m_dir.filePath("ramp-live.mkv");
        QVERIFY(makeRamp(clip, 30, true));
        QPointer<NoDurationEngine> engine;
        setEngineFactory([&engine](const EngineConfig &config) -> std::shared_ptr<EnginePlayer> {
            auto wrapped = makeEngineShared(new NoDurationEngine(makeEngineShared(new MpvEngine(config))));
            engine = wrapped.get();
            return wrapped;
        });
        ThumbBytes shot;
        {
            ManualClockScope time;
            MediaThumbs thumbs([] { return QString(); });
            bool done = false;
            auto run = [&]() -> QCoro::Task<> {
                shot = co_await thumbs.frame("live", clip, std::nullopt);
                done = true;
            };
            auto task = run();
            // The clock stands until libmpv has the clip open and the wait for a duration has
            // begun; then its 8 s pass at once, and from there the clock keeps pace with the engine.
            QVERIFY(test::waitFor([&] { return done || (engine && engine->opened && engine->loaded()); }, vexo::test::kHangMs));
            QVERIFY(!done);
            QVERIFY(test::waitFor([&] { return time.clock.activeTimers() >= 2; }));
            time.clock.advance(7999);
            QVERIFY(!done);
            time.clock.advance(1);
            QDeadlineTimer deadline(30000);
            while (!done && !deadline.hasExpired()) {
                QTest::qWait(5);
                time.clock.advance(5);
            }
            QVERIFY(done);
        }
        setEngineFactory([this](const EngineConfig &config) -> std::shared_ptr<EnginePlayer> {
            auto e = makeEngineShared(new MpvEngine(config));
            m_engine = e.get();
            return e;
        });
        QVERIFY(shot.has_value());
        const QImage picture = QImage::fromData(*shot, "JPEG");
        QCOMPARE(picture.width(), 480);
        // 20 s × 4, within a second either way.
        QVERIFY2(std::abs(brightness(picture) - greyAt(20)) <= 5, qPrintable(QString::number(brightness(picture))));
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));
    }
};

QTEST_MAIN(TestMediaThumbsMpv)
#include "tst_media_thumbs_mpv.moc"
