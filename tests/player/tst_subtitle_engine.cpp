// Subtitle text from the real engine, through our overlay's repair.
#include "media_fixture.h"
#include "player/mpv_engine.h"
#include "player/player_slot.h"
#include "support/test_support.h"
#include "ui/player/subtitle_overlay.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

class TestSubtitleEngine : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // Set before an engine is created, so the test needs neither a window nor a sound device.
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
        QVERIFY(test::makeMedia(m_dir.filePath("movie.mp4"), 4));
    }

    // A Windows-1254 file read by the engine as Latin-1 shows Turkish letters after repair.
    void codepageFileIsRepaired()
    {
        QFile srt(m_dir.filePath("movie.srt"));
        QVERIFY(srt.open(QIODevice::WriteOnly));
        // The literal is split after \xfe because the following "e" is a hex digit and would be
        // read as part of the escape.
        srt.write("1\r\n00:00:00,000 --> 00:00:04,000\r\n\xdeimdi ne yap\xfdyoruz Ay\xfe" "e?\r\n\r\n");
        srt.close();

        auto engine = createEngine(PlayerSlot::configFor(false));
        // Latin-1 gives each byte the character of the same value, so no byte is lost and the
        // overlay can decode the line again. It is set before the subtitle file is added, as the
        // file is decoded with it.
        QVERIFY(*test::await(engine->setEngineProperty("sub-codepage", "iso-8859-1")));
        SubtitleOverlayModel overlay;
        overlay.setPlayer(engine.get());
        overlay.setLanguage("tr");
        QVERIFY(test::await(engine->open(EngineMedia{m_dir.filePath("movie.mp4"), std::nullopt, std::nullopt})));
        // Playback has to be under way before the file is added; the cue covers 0 to 4 seconds.
        QVERIFY(test::waitFor([&] { return engine->position() > 0; }, vexo::test::kHangMs));
        QVERIFY(*test::await(engine->command({"sub-add", srt.fileName(), "select"})));
        QVERIFY(test::waitFor([&] { return !engine->subtitleText().isEmpty(); }, vexo::test::kHangMs));
        // The engine's own text is Latin-1 mojibake; ours is right.
        QCOMPARE(engine->subtitleText(), QString::fromLatin1("\xdeimdi ne yap\xfdyoruz Ay\xfe" "e?"));
        QCOMPARE(overlay.text(), QStringLiteral("Şimdi ne yapıyoruz Ayşe?"));
        QVERIFY(test::await(engine->dispose()));
    }
};

QTEST_GUILESS_MAIN(TestSubtitleEngine)
#include "tst_subtitle_engine.moc"
