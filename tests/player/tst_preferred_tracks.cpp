/*
 * Checks which audio and subtitle track preferredTracks() picks for given language wishes, and how
 * PlayerTracks reads the engine's own track list. The audio cases are table rows: tracksOf() turns
 * short strings into tracks, the wishes go into a LangPrefs, and the id of the chosen track is
 * compared. The subtitle and track list cases build their input directly. No engine or window is
 * needed.
 */
#include "player/preferred_tracks.h"

#include <QTest>

using namespace vexo;

namespace {

// "id:lang" items; "-" for a track without a language tag.
QList<PlayerTrack> tracksOf(const QStringList &items)
{
    QList<PlayerTrack> out;
    for (const QString &item : items) {
        // Every item needs its colon, as the second part is read without a check. With "-" the
        // language stays unset, which differs from an empty string.
        const QStringList parts = item.split(u':');
        PlayerTrack t{parts.at(0), QString(), std::nullopt};
        if (parts.at(1) != QLatin1String("-"))
            t.language = parts.at(1);
        out << t;
    }
    return out;
}

}  // namespace

class TestPreferredTracks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void audio_data()
    {
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("avoided");
        QTest::addColumn<QStringList>("tracks");
        QTest::addColumn<QString>("expected");  // id, or "" for none
        QTest::newRow("first wanted") << QStringList{"tr"} << QStringList{} << QStringList{"1:en", "2:tr", "3:tr"} << "2";
        // Track 2 is not avoided and would do as a fallback, yet nothing is chosen, because a wish
        // was given and no track meets it.
        QTest::newRow("wish never falls back")
            << QStringList{"de"} << QStringList{"en"} << QStringList{"1:en", "2:fr"} << "";
        // Track 1 is avoided and track 2 has no language, so track 3 is the first that qualifies.
        QTest::newRow("first not avoided")
            << QStringList{} << QStringList{"en"} << QStringList{"1:en", "2:-", "3:fr", "4:es"} << "3";
        // The tag "und" is passed over just like a missing one.
        QTest::newRow("no wishes takes first with language")
            << QStringList{} << QStringList{} << QStringList{"1:-", "2:und", "3:ja"} << "3";
        QTest::newRow("no tags gives none") << QStringList{} << QStringList{} << QStringList{"1:-", "2:-"} << "";
        QTest::newRow("three letters") << QStringList{"en"} << QStringList{} << QStringList{"1:tur", "2:eng"} << "2";
        QTest::newRow("region after hyphen") << QStringList{"pt"} << QStringList{} << QStringList{"1:es", "2:pt-BR"} << "2";
        // The ids "auto" and "no" are not real tracks, so they lose even with a matching language.
        QTest::newRow("pseudo tracks skipped")
            << QStringList{"en"} << QStringList{} << QStringList{"auto:en", "no:en", "5:en"} << "5";
        QTest::newRow("a later wanted track beats an early fallback")
            << QStringList{"tr"} << QStringList{} << QStringList{"1:en", "2:de", "3:tr"} << "3";
    }

    void audio()
    {
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, avoided);
        QFETCH(QStringList, tracks);
        QFETCH(QString, expected);
        LangPrefs prefs;
        prefs.audioWanted = wanted;
        prefs.audioBlocked = avoided;
        const TrackChoice choice = preferredTracks({tracksOf(tracks), {}}, prefs);
        QCOMPARE(choice.first ? choice.first->id : QString(), expected);
        QVERIFY(!choice.second);
    }

    void subtitles()
    {
        LangPrefs prefs;
        const PlayerTracks tracks{tracksOf({"1:en"}), tracksOf({"no:tr", "1:-", "2:english", "3:tr"})};
        QVERIFY(!preferredTracks(tracks, prefs).second);
        prefs.subsRequired = {"tr", "en"};
        // Track 2 wins although "tr" comes first in the wishes: the order of the tracks decides.
        // The entry "no:tr" is skipped, and "english" matches "en".
        QCOMPARE(preferredTracks(tracks, prefs).second->id, QString("2"));
        prefs.subsRequired = {"de"};
        QVERIFY(!preferredTracks(tracks, prefs).second);
    }

    void fromEngineTrackList()
    {
        const QVariantList list{
            QVariantMap{{"type", "video"}, {"id", 1}},
            QVariantMap{{"type", "audio"}, {"id", 1}, {"lang", "eng"}, {"title", "Stereo"}, {"selected", true}},
            QVariantMap{{"type", "audio"}, {"id", 2}},
            QVariantMap{{"type", "sub"}, {"id", 1}, {"lang", "tur"}, {"external-filename", "memory://1\n00:00"}},
        };
        // Entries are sorted by type and the video entry is dropped. Numeric ids become strings,
        // and audio 1 and subtitle 1 do not clash, as they go into separate lists.
        const PlayerTracks tracks = PlayerTracks::fromTrackList(list);
        QCOMPARE(tracks.audio.size(), 2);
        QCOMPARE(tracks.audio.at(0), (PlayerTrack{"1", "Stereo", QString("eng"), true, false}));
        QVERIFY(!tracks.audio.at(1).selected);
        QVERIFY(tracks.subtitles.at(0).inMemory);
        QCOMPARE(tracks.audio.at(1).language, std::nullopt);
        QCOMPARE(tracks.subtitles.size(), 1);
        LangPrefs prefs;
        prefs.subsRequired = {"tr"};
        QCOMPARE(preferredTracks(tracks, prefs).second->id, QString("1"));
    }
};

QTEST_GUILESS_MAIN(TestPreferredTracks)
#include "tst_preferred_tracks.moc"
