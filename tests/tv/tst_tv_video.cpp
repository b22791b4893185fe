// The TV video object: its rules against the scriptable engine (delays and their text, volume,
// current track ids, aspect, silence after dispose), and real libmpv listing and switching the
// tracks of an MKV with two audio tracks and one subtitle track.
#include "../player/media_fixture.h"
#include "core/clock.h"
#include "player/fake_engine.h"
#include "player/mpv_engine.h"
#include "player/tv_video.h"
#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace vexo;

namespace {

QVariantMap track(const QString &type, int id, const QString &lang, bool selected = false) {
    return {{"type", type}, {"id", id}, {"lang", lang}, {"title", lang.toUpper()}, {"selected", selected}};
}

}  // namespace

class TestTvVideo : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void delayTexts_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("limit");
        QTest::addColumn<QString>("text");
        QTest::newRow("clamped up") << 75.0 << 60.0 << "60.0";
        QTest::newRow("clamped down") << -75.0 << 60.0 << "-60.0";
        QTest::newRow("small negative keeps its sign") << -0.04 << 60.0 << "-0.0";
        QTest::newRow("one decimal") << 1.46 << 60.0 << "1.5";
        QTest::newRow("zero") << 0.0 << 60.0 << "0.0";
        QTest::newRow("audio limit") << 12.34 << 10.0 << "10.0";
        QTest::newRow("audio negative") << -0.3 << 10.0 << "-0.3";
    }
    void delayTexts() {
        QFETCH(double, seconds);
        QFETCH(double, limit);
        QFETCH(QString, text);
        QCOMPARE(TvVideo::delayText(seconds, limit), text);
    }

    void engineRulesOnTheFake() {
        FakeEngineScope scope;
        MediaKitVideo v;
        FakeEngine *e = scope.last();
        QVERIFY(e);
        int notes = 0;
        connect(&v, &TvVideo::changed, this, [&] { ++notes; });

        QVERIFY(test::await(v.setSubtitleDelay(75)));
        QVERIFY(test::await(v.setAudioDelay(12.34)));
        QCOMPARE(e->value("sub-delay"), QString("60.0"));
        QCOMPARE(e->value("audio-delay"), QString("10.0"));
        QCOMPARE(notes, 2);

        QVERIFY(test::await(v.setVolume(1.5)));
        QCOMPARE(e->volume(), 100.0);
        QCOMPARE(v.volume(), 1.0);
        QVERIFY(test::await(v.setVolume(0.25)));
        QCOMPARE(e->volume(), 25.0);

        // Until the user picks, the engine's own choice counts.
        e->properties.insert("aid", "1");
        e->properties.insert("sid", "no");
        e->setTracks({track("audio", 1, "en", true), track("audio", 2, "tr"), track("sub", 1, "tr")});
        QVERIFY(test::waitFor([&] { return v.audioTrackId().has_value(); }));
        QCOMPARE(v.audioTrackId(), std::optional<QString>("1"));
        QCOMPARE(v.subtitleTrackId(), std::nullopt);
        e->properties.insert("sid", "1");
        e->setTracks({track("audio", 1, "en", true), track("audio", 2, "tr"), track("sub", 1, "tr", true)});
        QVERIFY(test::waitFor([&] { return v.subtitleTrackId().has_value(); }));
        QCOMPARE(v.subtitleTrackId(), std::optional<QString>("1"));
        QCOMPARE(v.audioTracks(), (QList<TvTrack>{{"1", "en", "EN"}, {"2", "tr", "TR"}}));

        QVERIFY(test::await(v.selectAudio("2")));
        QCOMPARE(e->value("aid"), QString("2"));
        QCOMPARE(v.audioTrackId(), std::optional<QString>("2"));
        // An unknown id does nothing.
        const int sets = e->propertySets.size();
        QVERIFY(test::await(v.selectAudio("7")));
        QVERIFY(test::await(v.selectSubtitle(QString("9"))));
        QCOMPARE(e->propertySets.size(), sets);
        QVERIFY(test::await(v.selectSubtitle(std::nullopt)));
        QCOMPARE(e->value("sid"), QString("no"));
        QCOMPARE(v.subtitleTrackId(), std::nullopt);

        v.setAspect(VideoAspect::ratio21x9);
        QVERIFY(test::waitFor([&] { return e->value("video-aspect-override") == "64:27"; }));
        v.setAspect(VideoAspect::fill);
        QVERIFY(test::waitFor([&] { return e->value("panscan") == "1.0"; }));
        v.setAspect(VideoAspect::stretch);
        QVERIFY(test::waitFor([&] { return e->value("keepaspect") == "no" && e->value("panscan") == "0.0"; }));
    }

    void offSubtitlesWithoutAnySubtitleTrack() {
        FakeEngineScope scope;
        MediaKitVideo v;
        QVERIFY(test::await(v.selectSubtitle(std::nullopt)));
        QCOMPARE(scope.last()->value("sid"), QString("no"));
    }

    void delaysNeedTheNativeEngine() {
        FakeEngineScope scope;
        scope.onCreate = [](FakeEngine *e) { e->native = false; };
        MediaKitVideo v;
        int notes = 0;
        connect(&v, &TvVideo::changed, this, [&] { ++notes; });
        QVERIFY(test::await(v.setSubtitleDelay(1)));
        QVERIFY(!scope.last()->properties.contains("sub-delay"));
        QCOMPARE(notes, 0);
    }

    void nothingNotifiesAfterDispose() {
        ManualClockScope clock;
        FakeEngineScope scope;
        MediaKitVideo v;
        FakeEngine *e = scope.last();
        e->callDelayMs = 100;
        e->properties.insert("aid", "1");
        e->properties.insert("sid", "1");
        int notes = 0;
        connect(&v, &TvVideo::changed, this, [&] { ++notes; });
        // A track read under way when the object goes.
        e->setTracks({track("audio", 1, "en", true)});
        v.dispose();
        clock.clock.advance(500);
        test::settle(20);
        QCOMPARE(notes, 0);
        QVERIFY(v.disposed());
        QCOMPARE(v.engineAid(), std::nullopt);
        v.setAspect(VideoAspect::fill);
        QVERIFY(test::await(v.setVolume(0.5)));
        QCOMPARE(notes, 0);
    }

    // A track picked while the engine still buffers waits for the start in slices of 100 ms. When
    // the start and the end of a slice come in one turn of the event loop (a busy machine), the
    // pick goes through, and the start's report that was still on its way reaches no wait that is
    // gone (it resumed a freed one and crashed the TV player under load).
    void aPickWaitsForTheStartThatCameAsItsSliceRanOut() {
        FakeEngineScope scope;
        MediaKitVideo v;
        FakeEngine *e = scope.last();
        e->properties.insert("aid", "1");
        e->setTracks({track("audio", 1, "en", true), track("audio", 2, "tr")});
        for (const QString id : {"2", "1", "2"}) {
            e->setPlayback(false, true, 0);
            QTimer started;  // due just before the wait's slice ends
            started.setTimerType(Qt::PreciseTimer);
            started.setSingleShot(true);
            connect(&started, &QTimer::timeout, e, [e] { e->setPlayback(true, false, 0); });
            started.start(90);
            QCoro::Task<> pick = v.selectAudio(id);
            // Both come due while the thread is busy, so they run in the same turn.
            QThread::msleep(150);
            QVERIFY(test::await(std::move(pick)));
            QCOMPARE(e->value("aid"), id);
            QCOMPARE(v.audioTrackId(), std::optional<QString>(id));
            // What the engine's report left queued.
            QCoreApplication::sendPostedEvents();
        }
    }

    void realEngineListsAndSwitchesTracks() {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        if (ffmpeg.isEmpty())
            QFAIL("ffmpeg is missing");
        const QString srt = m_dir.filePath("tr.srt");
        QFile f(srt);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A cue every second: one that began before the track was chosen may never be shown,
        // and on a loaded machine the choice can come late in the file.
        for (int i = 0; i < 10; ++i)
            f.write(QStringLiteral("%1\n00:00:%2,000 --> 00:00:%2,900\nMerhaba\n\n").arg(i + 1).arg(i, 2, 10, QChar('0')).toUtf8());
        f.close();
        const QString mkv = m_dir.filePath("two_audio.mkv");
        QProcess p;
        p.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y",
                         "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25",
                         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                         "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000",
                         "-i", srt, "-t", "10", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s",
                         "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-c:s", "srt",
                         "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=tur",
                         "-metadata:s:s:0", "language=tur", mkv});
        QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);

        // Looped: on a loaded machine the ten seconds can be over before the subtitle is chosen.
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}, {"loop-file", "inf"}});
        MediaKitVideo v;
        QVERIFY(test::await(v.open(mkv, false)));
        QVERIFY(test::waitFor([&] { return v.audioTracks().size() == 2 && v.subtitleTracks().size() == 1; }, vexo::test::kHangMs));
        QCOMPARE(v.audioTracks()[0].language, std::optional<QString>("eng"));
        QCOMPARE(v.audioTracks()[1].language, std::optional<QString>("tur"));
        QCOMPARE(v.subtitleTracks()[0].language, std::optional<QString>("tur"));
        QVERIFY(test::waitFor([&] { return v.audioTrackId() == std::optional<QString>("1"); }, vexo::test::kHangMs));

        QVERIFY(test::await(v.selectAudio("2")));
        QCOMPARE(*test::await(v.player()->getEngineProperty("aid")), std::optional<QString>("2"));
        QCOMPARE(v.audioTrackId(), std::optional<QString>("2"));
        QVERIFY(test::await(v.selectSubtitle(QString("1"))));
        QCOMPARE(*test::await(v.player()->getEngineProperty("sid")), std::optional<QString>("1"));
        QVERIFY(test::waitFor([&] { return v.player()->subtitleText() == "Merhaba"; }, vexo::test::kHangMs));
        QVERIFY(test::await(v.selectSubtitle(std::nullopt)));
        QCOMPARE(*test::await(v.player()->getEngineProperty("sid")), std::optional<QString>("no"));
        QCOMPARE(v.subtitleTrackId(), std::nullopt);
        QVERIFY(test::await(v.setSubtitleDelay(-0.04)));
        QVERIFY(qAbs(test::await(v.player()->getEngineProperty("sub-delay"))->value_or("9").toDouble()) < 0.01);
        v.dispose();
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));
    }
};

QTEST_MAIN(TestTvVideo)
#include "tst_tv_video.moc"
