/*
 * Checks the functions that pair subtitle files with a video by file name alone: scoring one pair,
 * telling a subtitle file and its language, picking the best match, making a short list and
 * ranking a folder. Names go in as plain strings. The score table feeds score() row by row, and
 * the later slots build on the same scores, adding language preference, name length and list order
 * as tie-breakers.
 */
#include "features/subtitles/subtitle_matching.h"

#include <QTest>

using namespace vexo;

class TestSubtitleMatching : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Four results occur: 100 when the stems agree after cleaning, 80 when only season and episode
    // agree, 60 when the subtitle's stem begins the video's, and 0 for no match.
    void score_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<int>("score");
        QTest::newRow("same") << "Movie.2010.mkv" << "Movie.2010.srt" << 100;
        QTest::newRow("language dropped") << "Movie.2010.mkv" << "Movie.2010.tr.srt" << 100;
        QTest::newRow("tag dropped") << "Movie.2010.mkv" << "Movie.2010.forced.srt" << 100;
        QTest::newRow("language and tags dropped") << "dir/Movie.2010.mkv" << "Movie.2010.english.sdh.srt" << 100;
        // The video keeps "720p", so the stems differ even after "en" is dropped, and the shared
        // S01E02 gives 80 instead of 100.
        QTest::newRow("same episode") << "Show.S01E02.720p.mkv" << "Show.S01E02.en.srt" << 80;
        QTest::newRow("other episode") << "Show.S01E02.mkv" << "Show.S01E03.srt" << 0;
        QTest::newRow("1x02 form") << "Show.S01E02.mkv" << "show 1x02.srt" << 80;
        QTest::newRow("s1 e2 form") << "Show s1 e2.mkv" << "Show.S01E02.srt" << 80;
        QTest::newRow("prefix") << "Movie.Name.2010.1080p.mkv" << "Movie.Name.srt" << 60;
        // "Up" begins "Up 2009" but two characters are too few to count, while the five of "movie"
        // in the next row are enough.
        QTest::newRow("prefix too short") << "Up.2009.mkv" << "Up.srt" << 0;
        QTest::newRow("prefix on characters") << "movies 2010.mkv" << "movie.srt" << 60;
        QTest::newRow("first word is kept") << "tr.mkv" << "tr.en.srt" << 100;
        // "Up" is dropped from the subtitle as if it were a language but stays in the video, so
        // "movie" is only a prefix of "movie up": 60, not 100.
        QTest::newRow("two letters count as language") << "Movie.Up.mkv" << "Movie.Up.srt" << 60;
        QTest::newRow("punctuation runs") << "Café -- Noir!.mkv" << "café_noir.srt" << 100;
        // An empty string is a prefix of every string, so an empty stem has to be refused
        // explicitly.
        QTest::newRow("empty stem") << ".mkv" << "Movie.srt" << 0;
        QTest::newRow("unrelated") << "Alpha.mkv" << "Beta.srt" << 0;
    }

    void score()
    {
        QFETCH(QString, video);
        QFETCH(QString, subtitle);
        QFETCH(int, score);
        QCOMPARE(subtitleMatchScore(video, subtitle), score);
    }

    void fileTestsAndLanguage()
    {
        QVERIFY(isSubtitleFile("Movie.SRT"));
        QVERIFY(isSubtitleFile("a.b.vtt"));
        QVERIFY(!isSubtitleFile(".srt"));
        QVERIFY(!isSubtitleFile("notes.TXT"));
        QVERIFY(isSubtitleFile("notes.TXT", true));
        QVERIFY(!isSubtitleFile("Movie.mkv"));

        QCOMPARE(subtitleFileLang("tr.srt"), std::nullopt);
        QCOMPARE(subtitleFileLang("Film.tr.srt"), QString("tr"));
        QCOMPARE(subtitleFileLang("Film.english.srt"), QString("en"));
        QCOMPARE(subtitleFileLang("Film.Türkçe.srt"), QString("tr"));
        QCOMPARE(subtitleFileLang("Film.tur.srt"), QString("tr"));
        QCOMPARE(subtitleFileLang("Film.xyz.srt"), std::nullopt);
        // Two letters pass as a code without being a known language, whereas the three-letter
        // "xyz" above is rejected.
        QCOMPARE(subtitleFileLang("Movie.Up.srt"), QString("up"));
        QCOMPARE(subtitleFileLang("Film.2.srt"), std::nullopt);
    }

    void best()
    {
        // Language preference breaks a tie, then the shorter name, then folder order.
        QCOMPARE(bestSubtitleFor("Film.mkv", {"Film.en.srt", "Film.tr.srt"}, {"tr", "en"}), QString("Film.tr.srt"));
        QCOMPARE(bestSubtitleFor("Film.mkv", {"Film.de.srt", "Film.srt"}, {"tr"}), QString("Film.srt"));
        QCOMPARE(bestSubtitleFor("Film.mkv", {"Film.de.srt", "Film.fr.srt"}, {"tr"}), QString("Film.de.srt"));
        // A higher score wins over a preferred language.
        QCOMPARE(bestSubtitleFor("Movie.Name.2010.mkv", {"Movie.Name.tr.srt", "Movie.Name.2010.en.srt"}, {"tr"}),
                 QString("Movie.Name.2010.en.srt"));
        // txt files are never candidates.
        QCOMPARE(bestSubtitleFor("Film.mkv", {"Film.txt"}, {}), std::nullopt);

        // A lone subtitle beside the lone video.
        QCOMPARE(bestSubtitleFor("Film.mkv", {"Film.mkv", "subs.srt"}, {}), QString("subs.srt"));
        // The 2 appears in the subtitle but not in the video, so even a lone pair is refused; the
        // next case has it in both.
        QCOMPARE(bestSubtitleFor("Film.mkv", {"Film.mkv", "subs 2.srt"}, {}), std::nullopt);
        QCOMPARE(bestSubtitleFor("Film 2.mkv", {"Film 2.mkv", "subs 2.srt"}, {}), QString("subs 2.srt"));
        QCOMPARE(bestSubtitleFor("Film.mkv", {"Film.mkv", "Other.avi", "subs.srt"}, {}), std::nullopt);
        QCOMPARE(bestSubtitleFor("Film.mkv", {"Film.mkv", "subs.srt", "more.ass"}, {}), std::nullopt);
        // The one video in the folder is not the video asked about, so the lone-pair rule does not
        // apply.
        QCOMPARE(bestSubtitleFor("Film.mkv", {"Other.mkv", "subs.srt"}, {}), std::nullopt);
        // A number too long for 64 bits is no number.
        QCOMPARE(bestSubtitleFor("Film.mkv", {"Film.mkv", "subs 123456789012345678901234.srt"}, {}),
                 QString("subs 123456789012345678901234.srt"));
    }

    void shortList()
    {
        const QString video = "Show.S01E02.mkv";
        QStringList entries{"Show.S01E02.de.srt", "Show.S01E02.srt"};
        for (int i = 0; i < 8; ++i)
            entries << QStringLiteral("Show.S01E02.v%1.srt").arg(i);
        entries << "Show.S01E03.srt" << "Show.S01E02.txt";
        const QStringList list = subtitlesFor(video, entries, {"tr"});
        // Ten entries fit the episode, and the list is cut to five.
        QCOMPARE(list.size(), 5);
        QCOMPARE(list.first(), QString("Show.S01E02.srt"));
        QCOMPARE(list.count("Show.S01E02.srt"), 1);
        // The German file comes first in the input but second here: neither name has the preferred
        // language, so the shorter one leads.
        QCOMPARE(list.at(1), QString("Show.S01E02.de.srt"));
        QVERIFY(!list.contains("Show.S01E03.srt"));
        QCOMPARE(subtitlesFor(video, {"Other.srt"}, {}), QStringList());
    }

    void rank()
    {
        // Unlike subtitlesFor, ranking keeps files that do not match: scores 100, 60, 0 and 0,
        // with x before y as given.
        QCOMPARE(rankSubtitles("Movie.2010.mkv", {"x.srt", "Movie.srt", "Movie.2010.srt", "y.srt"}),
                 QStringList({"Movie.2010.srt", "Movie.srt", "x.srt", "y.srt"}));
    }
};

QTEST_GUILESS_MAIN(TestSubtitleMatching)
#include "tst_subtitle_matching.moc"
