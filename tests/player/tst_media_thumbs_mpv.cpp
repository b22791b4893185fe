// Video thumbnails from real libmpv ("vo" and "ao" null): clips whose luma grows with time (4
// levels a second) show from the picture where in the video the frame was taken.
#include "features/media_thumbs.h"
#include "player/mpv_engine.h"
#include "support/test_support.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// `seconds` of picture whose luma is 4 × the time in seconds.
bool makeRamp(const QString &path, int seconds) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return false;
    QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     "nullsrc=size=320x240:rate=10,geq=lum='4*T':cb=128:cr=128",
                     "-t", QString::number(seconds), "-c:v", "libx264", "-preset", "ultrafast",
                     "-pix_fmt", "yuv420p", "-g", "10"};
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
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, 10000));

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
};

QTEST_MAIN(TestMediaThumbsMpv)
#include "tst_media_thumbs_mpv.moc"
