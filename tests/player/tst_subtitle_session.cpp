// Outside subtitle files on a real engine: decoding, replacing, re-decoding and delays.
#include "l10n/app_localizations.h"
#include "media_fixture.h"
#include "player/mpv_engine.h"
#include "player/player_slot.h"
#include "player/subtitle_session.h"
#include "fixtures/hostile_server.h"
#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace vexo;

namespace {

// In cp1254 0xDE is Ş and 0xFE is ş, while Latin-1 reads them as Þ and þ, so the text shows which
// decoding was used. The literal is split so that the "e" is not read as part of the hex escape.
const QByteArray kCp1254Srt = "1\r\n00:00:00,000 --> 00:00:09,000\r\n\xdeimdi Ay\xfe" "e\r\n\r\n";

QList<PlayerTrack> subtitleTracks(const EnginePlayer &engine)
{
    return PlayerTracks::fromTrackList(engine.tracks()).subtitles;
}

}  // namespace

class TestSubtitleSession : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    const AppLocalizations &en = AppLocalizationsEn::instance();

    // Gives an empty path if the file can't be opened or fully written. The QFile closes on
    // return, which flushes the bytes, so the caller can read the file at once.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(m_dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return f.fileName();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // No window and no sound device are needed with these outputs. They are set here, before
        // any test creates an engine.
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
        QVERIFY(test::makeMedia(m_dir.filePath("movie.mp4"), 10));
    }

    void readFile()
    {
        const QString unreadable = "This subtitle file couldn't be read.";
        const QString tooBig = "This file is too big for a subtitle.";
        // The limit itself is still allowed, and the extension is matched whatever its case, while
        // the name keeps its own spelling.
        const PickedSubtitle exact = readSubtitleFile(en, writeFile("exact.SRT", QByteArray(kMaxSubtitleFileBytes, 'a')));
        QVERIFY(exact.subtitle);
        QCOMPARE(exact.subtitle->bytes.size(), kMaxSubtitleFileBytes);
        QCOMPARE(exact.subtitle->name, QString("exact.SRT"));
        QCOMPARE(exact.subtitle->codepage, QString("utf-8"));
        QCOMPARE(readSubtitleFile(en, writeFile("big.srt", QByteArray(kMaxSubtitleFileBytes + 1, 'a'))).error, tooBig);
        // A missing extension, a foreign one and a missing file all end in the same message. The
        // content is not what decides: the same "1" is accepted below under a .txt name.
        QCOMPARE(readSubtitleFile(en, writeFile("notes", "1")).error, unreadable);
        QCOMPARE(readSubtitleFile(en, writeFile("clip.mkv", "1")).error, unreadable);
        QCOMPARE(readSubtitleFile(en, m_dir.filePath("missing.srt")).error, unreadable);
        QCOMPARE(readSubtitleFile(AppLocalizationsTr::instance(), m_dir.filePath("missing.srt")).error,
                 QString("Bu altyazı dosyası okunamadı."));
        QVERIFY(readSubtitleFile(en, writeFile("notes.txt", "1")).subtitle);
    }

    // A file that reports no length but keeps coming is cut off one byte past the limit.
    void growingFileIsRefused()
    {
        // A named pipe has no size to check beforehand, so the limit has to hold while reading.
        // Its .srt name gets it past the extension check.
        const QString fifo = m_dir.filePath("growing.srt");
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QProcess writer;
        // The writer has to run beside the reader, because opening a pipe blocks until both ends
        // are there. It offers three times the limit, more than the reader may take.
        writer.start("sh", {"-c", QStringLiteral("head -c %1 /dev/zero > '%2'").arg(3 * kMaxSubtitleFileBytes).arg(fifo)});
        QVERIFY(writer.waitForStarted());
        const PickedSubtitle picked = readSubtitleFile(en, fifo);
        QCOMPARE(picked.error, QString("This file is too big for a subtitle."));
        // The writer can only end early once the reader has closed its end, so this also checks
        // that the pipe was not left open.
        QVERIFY(writer.waitForFinished(10000));
    }

    void labelsAndNames()
    {
        const AppLocalizations &tr = AppLocalizationsTr::instance();
        // The id "no" wins over any title or language that comes with it.
        QCOMPARE(trackDisplayName(en, "no", "x", QString("en")), QString("Off"));
        QCOMPARE(trackDisplayName(tr, "no", "", std::nullopt), QString("Kapalı"));
        QCOMPARE(trackDisplayName(en, "2", "Director", QString("eng")), QString("English · Director"));
        // Fallbacks in order: the language's name, its bare code when it has no name, then the
        // track's number. An empty language counts as none.
        QCOMPARE(trackDisplayName(en, "3", "", QString("qaa")), QString("qaa"));
        QCOMPARE(trackDisplayName(en, "4", "", std::nullopt), QString("Track 4"));
        QCOMPARE(trackDisplayName(tr, "4", "", QString("")), QString("İz 4"));
        QCOMPARE(pickableTrackCount({"auto", "no", "1", "2"}), 2);

        QCOMPARE(subtitleNameLanguage("film.tr.srt"), QString("tr"));
        QCOMPARE(subtitleNameLanguage("Film.ENG.srt"), QString("en"));
        QCOMPARE(subtitleNameLanguage("film.srt"), std::nullopt);
        // The language is the part between the name and the extension. Here "tr" is the name
        // itself, so nothing is left to read a language from.
        QCOMPARE(subtitleNameLanguage("tr.srt"), std::nullopt);
        QCOMPARE(subtitleNameLanguage("film.xyz.srt"), std::nullopt);
    }

    void delaySteps()
    {
        // The second argument is the limit on both sides: 60.5 is held to 60 and -60.5 to -60.
        QCOMPARE(roundedDelay(59.5 + 1, 60), 60.0);
        QCOMPARE(roundedDelay(60 + 0.1, 60), 60.0);
        QCOMPARE(roundedDelay(-60.5, 60), -60.0);
        QCOMPARE(roundedDelay(9.5 + 1, 10), 10.0);
        QCOMPARE(roundedDelay(-10 - 0.1, 10), -10.0);
        // Adding 0.1 three times in plain doubles gives 0.30000000000000004. Rounding to one
        // decimal after each step keeps such errors from building up as the user presses on.
        double d = 0;
        for (int i = 0; i < 3; ++i)
            d = roundedDelay(d + 0.1, 10);
        QCOMPARE(d, 0.3);
        QCOMPARE(delayText(d), QString("0.3"));
        QCOMPARE(delayText(0), QString("0.0"));
        QCOMPARE(delayText(-1), QString("-1.0"));
    }

    // Cues of 10 000 and 1 000 000 characters reach the overlay cut to what it draws at once,
    // and neither the 8 MiB file's decoding nor the cue holds the UI thread.
    void hugeCuesAreCut_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("10 000 characters") << 10000;
        QTest::newRow("1 000 000 characters") << 1000000;
    }
    void hugeCuesAreCut()
    {
        QFETCH(int, length);
        auto engine = createEngine(PlayerSlot::configFor(false));
        // The session takes a guarded pointer, which turns null if the engine is destroyed while
        // its work is still under way.
        QPointer<EnginePlayer> player(engine.get());
        QVERIFY(test::await(engine->open(EngineMedia{m_dir.filePath("movie.mp4"), std::nullopt, std::nullopt})));
        QVERIFY(test::waitFor([&] { return engine->position() > 0; }, vexo::test::kHangMs));
        // Held at the start: the cue stays on however long the machine takes.
        QVERIFY(*test::await(engine->setEngineProperty("pause", "yes")));
        QByteArray words;
        // Each word is four bytes, and cp1254 has one byte per letter, so the byte count is also
        // the cue's length in characters.
        while (words.size() < length)
            words += "s\xf6z ";  // cp1254, so the file is decoded by a guess
        words.truncate(length);
        // The huge cue, after filler cues that make the file as large as a file may be.
        QByteArray file = "1\n00:00:00,000 --> 00:59:00,000\n" + words + "\n\n";
        // Six bytes repeated 800 times, 4800 in all. The cues holding it start at one hour, far
        // from the paused position, so they add decoding work but are not shown.
        const QByteArray filler = QByteArray("d\xfc\xfe\xfcn ").repeated(800);
        // Stops 9600 bytes short of the limit. A cue adds 4800 bytes plus a short header, so the
        // last one still fits and the file is not refused for its size.
        for (int n = 2; file.size() < kMaxSubtitleFileBytes - 2 * filler.size(); ++n)
            file += QByteArray::number(n) + "\n01:00:00,000 --> 01:00:01,000\n" + filler + "\n\n";
        SubtitleSession session;
        // Started but not awaited, so that the next line can measure how long the event loop
        // stands still while the file is decoded and loaded.
        auto task = session.useExternal(player, ExternalSubtitle{"film.tr.srt", file, "utf-8"}, "auto", QString("tr"));
        const qint64 stall = test::longestStallUntil([&] { return !engine->subtitleText().isEmpty(); }, 30000);
        // Asked again because the measurement also has a time limit and may end without a cue.
        QVERIFY(!engine->subtitleText().isEmpty());
        QVERIFY(engine->subtitleText().size() <= EnginePlayer::kMaxCueChars);
        QVERIFY(engine->subtitleText().startsWith(QStringLiteral("söz söz")));
        QVERIFY2(stall < test::kStallLimitMs, qPrintable(QStringLiteral("the UI thread stood still for %1 ms").arg(stall)));
        QVERIFY(test::await(engine->dispose()));
    }

    void onTheEngine()
    {
        auto engine = createEngine(PlayerSlot::configFor(false));
        QPointer<EnginePlayer> player(engine.get());
        QVERIFY(test::await(engine->open(EngineMedia{m_dir.filePath("movie.mp4"), std::nullopt, std::nullopt})));
        QVERIFY(test::waitFor([&] { return engine->position() > 0; }, vexo::test::kHangMs));

        SubtitleSession session;
        QVERIFY(!session.extTrack(*engine));
        QVERIFY(!session.extSelected(*engine));
        QVERIFY(test::await(session.useExternal(player, ExternalSubtitle{"film.tr.srt", kCp1254Srt, "utf-8"}, "auto",
                                                QString("tr"))));
        // The file came in labelled utf-8, but "auto" with Turkish as the language settles on
        // cp1254.
        QCOMPARE(session.external()->codepage, QString("cp1254"));
        QVERIFY(test::waitFor([&] { return engine->subtitleText() == QStringLiteral("Şimdi Ayşe"); }, vexo::test::kHangMs));
        std::optional<PlayerTrack> ext = session.extTrack(*engine);
        QVERIFY(ext);
        QCOMPARE(ext->language, QString("tr"));
        QVERIFY(ext->inMemory);
        QVERIFY(session.extSelected(*engine));

        // Another encoding replaces the track: still one of it, selected, in the new letters.
        QVERIFY(test::await(session.applyEncoding(player, "iso-8859-1", QString("tr"))));
        QCOMPARE(session.external()->codepage, QString("iso-8859-1"));
        QVERIFY(test::waitFor([&] { return engine->subtitleText() == QString::fromLatin1("\xdeimdi Ay\xfe" "e"); }, vexo::test::kHangMs));
        const QList<PlayerTrack> tracks = subtitleTracks(*engine);
        // Counted by title: a re-decoded file that was added without removing the old track would
        // give 2 here.
        QCOMPARE(std::count_if(tracks.begin(), tracks.end(), [](const PlayerTrack &t) { return t.title == "film.tr.srt"; }),
                 1);
        QVERIFY(session.extSelected(*engine));

        // With subtitles off, a new encoding keeps them off.
        QVERIFY(*test::await(engine->setEngineProperty("sid", "no")));
        QVERIFY(test::waitFor([&] { return !session.extSelected(*engine); }, vexo::test::kHangMs));
        QVERIFY(test::await(session.applyEncoding(player, "cp1254", QString("tr"))));
        // The property is asked for again on each round, since the engine applies the change in
        // its own time.
        QVERIFY(test::waitFor([&] { return test::await(engine->getEngineProperty("sid"))->value_or("") == "no"; }, vexo::test::kHangMs));
        // The engine reports its new track list a moment after the command that changed it.
        QVERIFY(test::waitFor([&] { return session.extTrack(*engine).has_value(); }, vexo::test::kHangMs));
        QVERIFY(!session.extSelected(*engine));
        QCOMPARE(*test::await(mpvTrackId(player, "sid")), std::optional<QString>("no"));

        // A second file is added beside it; the session's own stays what it was.
        QVERIFY(test::await(session.addTrack(player, ExternalSubtitle{"extra.en.srt", "1\n00:00:00,000 --> 00:00:09,000\nHi\n"},
                                             "auto", QString("tr"))));
        QVERIFY(test::waitFor([&] { return engine->subtitleText() == "Hi"; }, vexo::test::kHangMs));
        // The added file is now the one showing, yet a later change of encoding must still act on
        // the session's own file.
        QCOMPARE(session.external()->name, QString("film.tr.srt"));

        QVERIFY(test::await(session.setDelay(player, 61)));
        // 61 is held to 60 before it is stored and sent, so the session and the engine agree on
        // the value.
        QCOMPARE(session.delay(), 60.0);
        QCOMPARE(test::await(engine->getEngineProperty("sub-delay"))->value_or("").toDouble(), 60.0);

        AudioDelay audio;
        QVERIFY(test::await(audio.set(player, 0.25)));
        QCOMPARE(audio.seconds(), 0.3);  // one decimal
        QCOMPARE(test::await(engine->getEngineProperty("audio-delay"))->value_or("").toDouble(), 0.3);

        session.reset();
        QVERIFY(!session.external());
        QCOMPARE(session.delay(), 0.0);
        QVERIFY(test::await(engine->dispose()));
        // A gone player is no failure.
        QVERIFY(test::await(session.setDelay(QPointer<EnginePlayer>(), 1)));
        // The value is kept even with no player to send it to.
        QCOMPARE(session.delay(), 1.0);
    }
};

// No GUI application is created, which fits the null video output set in initTestCase.
QTEST_GUILESS_MAIN(TestSubtitleSession)
#include "tst_subtitle_session.moc"
