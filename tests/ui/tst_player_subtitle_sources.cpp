// What the player screen hands the automatic online search: the report built from the engine's
// tracks and the title's language hints, the decision waiting for the first audio track and
// taken once per opened address, and the title the search asks for.
#include "l10n/ui_language.h"
#include "player/fake_engine.h"
#include "ui/player/player_subtitle_sources.h"

#include <QtTest>

using namespace vexo;

namespace {

// Builds one track map with the keys the report is made from. An empty language or file name
// leaves its key out altogether, so a track without a language has no "lang" entry at all, not an
// empty one. The id is stored as text although callers pass a number.
QVariantMap track(const QString &type, int id, const QString &lang, const QString &file = {})
{
    QVariantMap m{{"type", type}, {"id", QString::number(id)}, {"codec", type == "sub" ? "subrip" : "aac"}};
    if (!lang.isEmpty())
        m["lang"] = lang;
    if (!file.isEmpty())
        m["external-filename"] = file;
    return m;
}

// Without hints langInfo stays unset, which differs from a LangInfo that is present but empty; the
// decision rows use the second form.
std::shared_ptr<Movie> movie(const QString &name, std::optional<LangInfo> hints = std::nullopt)
{
    auto m = std::make_shared<Movie>();
    m->key = "movie:7";
    m->streamId = 7;
    m->name = name;
    if (hints)
        m->langInfo = LangHint(*hints);
    return m;
}

// The hooks capture this, so a Screen has to stay where it was built. sources is declared after
// engine and session and is therefore destroyed before them, while the objects it was given still
// exist.
struct Screen {
    FakeEngine engine{EngineConfig{}};
    SubtitleSession session;
    std::optional<VodTarget> vod;
    QString url = "http://iptv.test/movie/u/p/7.mkv";
    std::unique_ptr<PlayerSubtitleSources> sources;
    QQuickItem view;

    Screen()
    {
        PlayerSubtitleSources::Hooks h;
        h.view = [this] { return QPointer<QQuickItem>(&view); };
        // Hands out the address of the optional itself, so a test can assign s.vod after
        // construction and the next call sees the new title.
        h.vod = [this] { return &vod; };
        // No title on demand means an empty address. That is how a test makes a live channel: it
        // leaves vod unset.
        h.vodUrl = [this] { return vod ? url : QString(); };
        h.player = [this] { return QPointer<EnginePlayer>(&engine); };
        h.screenTitle = [] { return QStringLiteral("Screen Title"); };
        sources = std::make_unique<PlayerSubtitleSources>(&session, std::move(h));
    }
};

}  // namespace

class TestPlayerSubtitleSources : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The wanted language comes from the app language. Without a fixed locale the rows below would
    // depend on the machine that runs them.
    void initTestCase() { UiLanguage::instance()->setLocale(QLocale(QLocale::English)); }

    // The app language (English) is the wanted one without subtitle wishes.
    void decision_data()
    {
        QTest::addColumn<QVariantList>("tracks");
        QTest::addColumn<QStringList>("hintAudio");
        QTest::addColumn<bool>("native");
        QTest::addColumn<bool>("search");
        QTest::newRow("turkish audio only") << QVariantList{track("audio", 1, "tur")} << QStringList() << false << true;
        QTest::newRow("english audio") << QVariantList{track("audio", 1, "eng")} << QStringList() << false << false;
        // Unknown audio is not taken for English, so the search goes on.
        QTest::newRow("audio without a language") << QVariantList{track("audio", 1, "")} << QStringList() << false << true;
        QTest::newRow("an english stream subtitle")
            << QVariantList{track("audio", 1, "tur"), track("sub", 1, "en")} << QStringList() << false << false;
        // A subtitle we loaded ourselves is not one of the stream's.
        QTest::newRow("an english subtitle of ours")
            << QVariantList{track("audio", 1, "tur"), track("sub", 2, "en", "memory://1\n00:00")} << QStringList()
            << false << true;
        // Same track as in "audio without a language", opposite result: the hint "en" fills in for
        // the language the track does not name.
        QTest::newRow("hints say english audio") << QVariantList{track("audio", 1, "")} << QStringList{"en"} << false << false;
        // native on its own does not stop the search; the audio hint stays empty here.
        QTest::newRow("a turkish production") << QVariantList{track("audio", 1, "")} << QStringList() << true << true;
    }
    void decision()
    {
        QFETCH(QVariantList, tracks);
        QFETCH(QStringList, hintAudio);
        QFETCH(bool, native);
        QFETCH(bool, search);
        Screen s;
        LangInfo hints;
        hints.audio = hintAudio;
        hints.native = native;
        s.vod = VodTarget{movie("Film (2001)", hints), std::nullopt, {}, 0, std::nullopt};
        s.engine.setTracks(tracks);
        // Built directly instead of through tracksReported(), so the report's fields can be
        // checked before the same report goes into the decision.
        const PlayerOnlineSubtitles::TrackReport r = s.sources->report(s.engine);
        QVERIFY(r.onDemand);
        QCOMPARE(r.url, std::optional<QString>(s.url));
        QCOMPARE(r.wanted, QStringList({"en"}));
        QCOMPARE(s.sources->online().maybeFindOnline(r), search);
    }

    void decidedOnceTheAudioIsListedAndOncePerAddress()
    {
        Screen s;
        s.vod = VodTarget{movie("Film"), std::nullopt, {}, 0, std::nullopt};
        // Only subtitle tracks so far: the stream is not listed yet, nothing is decided.
        s.engine.setTracks({track("sub", 1, "en")});
        // The subtitle is English and would settle the question, yet without an audio track the
        // call must leave the address undecided.
        s.sources->tracksReported();
        QVERIFY(!s.sources->online().autoSearchedUrl());
        s.engine.setTracks({track("audio", 1, "eng")});
        s.sources->tracksReported();
        // English audio needs no search, as the "english audio" row shows, and still the address
        // is recorded. The value marks that a decision was taken, not that a search ran.
        QVERIFY(s.sources->online().autoSearchedUrl());
        QCOMPARE(*s.sources->online().autoSearchedUrl(), s.url);
        // A live channel (no title on demand) never decides.
        Screen live;
        live.engine.setTracks({track("audio", 1, "tur")});
        // With a title on demand, Turkish audio would start a search. Here vod is unset and
        // nothing may be recorded.
        live.sources->tracksReported();
        QVERIFY(!live.sources->online().autoSearchedUrl());
    }

    void titleOfAMovieAndAnEpisode()
    {
        Screen s;
        QVERIFY(!s.sources->title());
        auto show = std::make_shared<Series>();
        show->key = "series:3";
        show->seriesId = 3;
        // name carries the year in brackets while title and year hold the two apart; the search
        // must get "Show" and 2011 as separate values.
        show->name = "Show (2011)";
        show->title = "Show";
        show->year = 2011;
        const Episode ep{"31", 2, 5, "Five", "mkv", {}, {}, 0};
        s.vod = VodTarget{show, ep, {ep}, 0, std::nullopt};
        const std::optional<OnlineSubtitleTitle> t = s.sources->title();
        QVERIFY(t);
        QCOMPARE(t->url, s.url);
        QCOMPARE(t->displayTitle, QString("Show"));
        QCOMPARE(t->year, std::optional<int>(2011));
        QCOMPARE(t->season, std::optional<int>(2));
        QCOMPARE(t->episode, std::optional<int>(5));
        // Season and episode are padded to two digits: 2 and 5 become S02E05.
        QCOMPARE(networkSubtitleTitle(*t), QString("Show S02E05"));
    }

    // What the home-network picker looks for: also before an address is opened.
    void networkTitleOfAnEpisodeAMovieAndNothing()
    {
        Screen s;
        // With no title on demand the name falls back to the screenTitle hook.
        QCOMPARE(s.sources->networkTitle(), QString("Screen Title"));
        auto show = std::make_shared<Series>();
        show->name = "Show (2011)";
        show->title = "Show";
        const Episode ep{"31", 1, 12, "Twelve", "mkv", {}, {}, 0};
        s.vod = VodTarget{show, ep, {ep}, 0, std::nullopt};
        // The vodUrl hook now returns an empty string although a title is set, and the picker's
        // name must not depend on it.
        s.url.clear();
        QCOMPARE(s.sources->networkTitle(), QString("Show S01E12"));
        auto film = movie("Film (2001)");
        film->title = "Film";
        s.vod = VodTarget{film, std::nullopt, {}, 0, std::nullopt};
        // A movie has no episode, so nothing follows the title, and the year in the name does not
        // show up.
        QCOMPARE(s.sources->networkTitle(), QString("Film"));
    }
};

QTEST_MAIN(TestPlayerSubtitleSources)
#include "tst_player_subtitle_sources.moc"
