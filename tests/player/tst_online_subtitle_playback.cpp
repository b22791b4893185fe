// A player's online subtitles: the query for the opened title, the once-per-title decision to
// search by itself, and a found subtitle loaded on a real engine and shown by the overlay.
#include "core/clock.h"
#include "features/subtitles/player_online_subtitles.h"
#include "features/subtitles/subtitle_services.h"
#include "features/subtitles/subtitle_stand_in.h"
#include "fixtures/provider_fixture.h"
#include "fixtures/tls_front.h"
#include "l10n/app_localizations.h"
#include "media_fixture.h"
#include "player/mpv_engine.h"
#include "player/player_slot.h"
#include "player/subtitle_session.h"
#include "support/test_support.h"
#include "ui/player/subtitle_overlay.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using nlohmann::json;
using test::Outcome;

namespace {

// The display title has no year while the name carries "(1999)", so a year in the resulting query
// can only have been read from the name. Year, season and episode are left for the caller to fill
// in.
OnlineSubtitleTitle movieTitle(QString url = "http://iptv.test/movie/1.mkv")
{
    OnlineSubtitleTitle t;
    t.url = url;
    t.displayTitle = "The Matrix";
    t.name = "The Matrix (1999) 1080p";
    return t;
}

// Builds a lookup that replies at once, without suspending. A coroutine lambda reads its captures
// through the closure object, so the lookup has to stay alive until its task has run; the callers
// await in the same expression that creates it.
ProviderInfoLookup answer(json reply)
{
    return [reply]() -> QCoro::Task<std::optional<json>> { co_return std::optional<json>(reply); };
}

}  // namespace

class TestOnlineSubtitlePlayback : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Shared by the whole class and started once in initTestCase. The routes it serves are added
    // by the test that needs them.
    test::SubtitleStandIn m_os;

    SubtitleServices::Setup setup()
    {
        return {SecureStore(nullptr), "testkey", OpenSubtitlesProvider::Endpoint{m_os.base(), "localhost"},
                QUrl("https://127.0.0.1:1")};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Null video and audio outputs let mpv play without a window or sound device. The options
        // are global, so they are set before the first engine is created.
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
        QVERIFY(test::makeMedia(m_dir.filePath("movie.mp4"), 10));
        QVERIFY(test::TestCa::trustInProcess());
        QVERIFY(m_os.start());
    }

    void languagesAndTexts()
    {
        // A non-empty list wins, so the app language "de" is not added. "TR" is lowered, the
        // second "en" is dropped, and tr comes out ahead of en although it was given later.
        QCOMPARE(wantedSubtitleLanguages({"en", "TR", "en"}, "de"), QStringList({"tr", "en"}));
        // With no list the app language is used: the region is cut off and the old code iw becomes
        // he. The next line does the same for in, which becomes id.
        QCOMPARE(wantedSubtitleLanguages({}, "iw_IL"), QStringList({"he"}));
        QCOMPARE(wantedSubtitleLanguages({}, "in"), QStringList({"id"}));
        QCOMPARE(wantedSubtitleLanguages({}, "tr-TR"), QStringList({"tr"}));
        OnlineSubtitleTitle ep = movieTitle();
        ep.displayTitle = "Show";
        ep.season = 1;
        ep.episode = 5;
        QCOMPARE(networkSubtitleTitle(ep), QString("Show S01E05"));
        QCOMPARE(networkSubtitleTitle(movieTitle()), QString("The Matrix"));
        // Both the provider id and the language code are turned into display names, the language
        // name in the language of the texts passed in.
        QCOMPARE(subtitleFoundToast(AppLocalizationsEn::instance(), FetchedSubtitle{"a.srt", {}, "tr", "subsource"}),
                 QString::fromUtf8("Subtitle found: SubSource · Turkish"));
        QCOMPARE(subtitleFoundToast(AppLocalizationsTr::instance(), FetchedSubtitle{"a.srt", {}, "en", "opensubtitles"}),
                 QString::fromUtf8("Altyazı bulundu: OpenSubtitles · İngilizce"));
    }

    void queryFromTitleAndProvider()
    {
        PlayerOnlineSubtitles subs(nullptr);
        // There are two layers here: the star removes the wrapper of the await, and the negation
        // checks the query itself. Without an opened title there is no query.
        QVERIFY(!*test::await(subs.subtitleQuery(std::nullopt, {"tr"}, nullptr)));

        int lookups = 0;
        // Counts its calls so that the test can tell a stored query from a new lookup. The id is a
        // string with spaces under "tmdb" and the name is padded too: " 603 " has to become 603
        // and "  Matrix " has to become "Matrix".
        ProviderInfoLookup lookup = [&lookups]() -> QCoro::Task<std::optional<json>> {
            ++lookups;
            co_return json{{"info", {{"o_name", "  Matrix "}, {"tmdb", " 603 "}}}};
        };
        const auto q = *test::await(subs.subtitleQuery(movieTitle(), {"tr", "en"}, lookup));
        QVERIFY(q);
        QCOMPARE(q->title, QString("The Matrix"));
        QCOMPARE(q->nativeTitle, std::optional<QString>("Matrix"));
        QCOMPARE(q->tmdbId, std::optional<int>(603));
        QCOMPARE(q->year, std::optional<int>(1999));  // from the name
        QCOMPARE(q->languages, QStringList({"tr", "en"}));
        // The same address: the same query, no second lookup.
        QCOMPARE(*test::await(subs.subtitleQuery(movieTitle(), {"de"}, lookup)), q);
        // The second call asked for "de" but got the first query back, still with tr and en. A
        // later language list therefore does not change the query kept for an address.
        QCOMPARE(lookups, 1);

        // Bad ids and a reply without "info" still give the catalogue title.
        for (const json &reply : {json{{"info", {{"tmdb_id", "abc"}, {"o_name", ""}}}}, json{{"info", {{"tmdb_id", 0}}}},
                                  json{{"info", "text"}}, json::array()}) {
            // A new object for each reply is needed because the address is the same each time.
            // With a shared one, the second reply onwards would never be looked up.
            PlayerOnlineSubtitles fresh(nullptr);
            const auto plain = *test::await(fresh.subtitleQuery(movieTitle(), {"tr"}, answer(reply)));
            QVERIFY(plain);
            // "abc", 0 and an empty name all count as absent, and an "info" that is text or a
            // reply that is an array must not throw.
            QVERIFY(!plain->tmdbId && !plain->nativeTitle);
            QCOMPARE(plain->year, std::optional<int>(1999));
        }
        OnlineSubtitleTitle episode = movieTitle("http://iptv.test/series/9.mkv");
        episode.displayTitle = "Show";
        episode.year = 2011;
        episode.season = 2;
        episode.episode = 3;
        PlayerOnlineSubtitles series(nullptr);
        // Here the id is a number under "tmdb_id", whereas the film above had a string under
        // "tmdb"; both forms are read.
        const auto eq = *test::await(series.subtitleQuery(episode, {"tr"}, answer(json{{"info", {{"tmdb_id", 1399}}}})));
        QCOMPARE(eq->season, std::optional<int>(2));
        QCOMPARE(eq->episode, std::optional<int>(3));
        // The name inherited from movieTitle still says 1999, so 2011 shows that an explicit year
        // beats the one in the name.
        QCOMPARE(eq->year, std::optional<int>(2011));
        QCOMPARE(eq->tmdbId, std::optional<int>(1399));
    }

    void slowProviderTimesOut()
    {
        // Installed before the query starts, so that the query's time limit and the lookup's delay
        // both run on a clock that the test moves by hand.
        ManualClockScope scope;
        PlayerOnlineSubtitles subs(nullptr);
        ProviderInfoLookup never = []() -> QCoro::Task<std::optional<json>> {
            co_await Clock::delay(60000);
            co_return json{{"info", {{"tmdb_id", 5}}}};
        };
        // Holds the running query instead of awaiting it, because it can only finish after the
        // clock is advanced further down.
        Outcome<std::optional<SubtitleQuery>> q(subs.subtitleQuery(movieTitle(), {"tr"}, never));
        test::settle(20);
        QVERIFY(!q.done());
        scope.clock.advance(PlayerOnlineSubtitles::kInfoTimeoutMs);
        QVERIFY(q.wait(vexo::test::kHangMs));
        QVERIFY(q.value());
        QVERIFY(!q.value()->tmdbId);
        QCOMPARE(q.value()->title, QString("The Matrix"));
        scope.clock.advance(60000);  // the late answer changes nothing
        test::settle(20);
        // Asking again without a lookup shows what is kept for the address: the id 5 from the late
        // reply has not been written into it.
        QVERIFY(!test::await(subs.subtitleQuery(movieTitle(), {"tr"}, nullptr)).value()->tmdbId);
    }

    void autoSearchDecisions_data()
    {
        QTest::addColumn<bool>("onDemand");
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("external");
        QTest::addColumn<QStringList>("audio");
        QTest::addColumn<QStringList>("subtitles");
        QTest::addColumn<QStringList>("hintAudio");
        QTest::addColumn<bool>("native");
        QTest::addColumn<bool>("search");
        const QStringList eng{"eng"};
        // The one row that expects a search. Each row after it brings in a single reason not to
        // search.
        QTest::newRow("english film, no turkish subtitles") << true << true << false << eng << QStringList{"eng"} << QStringList{} << false << true;
        // Tracks carry three-letter codes such as "tur" while the wanted list holds "tr", so the
        // two forms have to be matched as the same language.
        QTest::newRow("turkish subtitle track") << true << true << false << eng << QStringList{"tur"} << QStringList{} << false << false;
        QTest::newRow("turkish audio track") << true << true << false << QStringList{"eng", "tur"} << QStringList{} << QStringList{} << false << false;
        QTest::newRow("native production") << true << true << false << eng << QStringList{} << QStringList{} << true << false;
        QTest::newRow("hinted turkish dub") << true << true << false << eng << QStringList{} << QStringList{"tr"} << false << false;
        QTest::newRow("setting off") << true << false << false << eng << QStringList{} << QStringList{} << false << false;
        QTest::newRow("own subtitle loaded") << true << true << true << eng << QStringList{} << QStringList{} << false << false;
        QTest::newRow("live channel") << false << true << false << eng << QStringList{} << QStringList{} << false << false;
    }
    void autoSearchDecisions()
    {
        QFETCH(bool, onDemand);
        QFETCH(bool, setting);
        QFETCH(bool, external);
        QFETCH(QStringList, audio);
        QFETCH(QStringList, subtitles);
        QFETCH(QStringList, hintAudio);
        QFETCH(bool, native);
        QFETCH(bool, search);
        PlayerOnlineSubtitles subs(nullptr);
        PlayerOnlineSubtitles::TrackReport r;
        r.onDemand = onDemand;
        r.url = QString("http://iptv.test/movie/1.mkv");
        r.autoOnlineSubs = setting;
        r.hasExternal = external;
        r.wanted = {"tr"};
        r.audioLanguages = audio;
        r.subtitleLanguages = subtitles;
        r.hintAudioLanguages = hintAudio;
        r.nativeProduction = native;
        QCOMPARE(subs.maybeFindOnline(r), search);
        // Decided once per address: a second report, or the setting turned on later, never searches.
        r.autoOnlineSubs = true;
        // Cleared as well, so that in the row with an own subtitle the refusal below can only come
        // from the address having been decided already.
        r.hasExternal = false;
        QVERIFY(!subs.maybeFindOnline(r));
        // The next title may search again.
        r.url = QString("http://iptv.test/movie/2.mkv");
        r.audioLanguages = QStringList{"eng"};
        r.subtitleLanguages.clear();
        r.hintAudioLanguages.clear();
        r.nativeProduction = false;
        // All other reasons are cleared by now, but onDemand keeps the row's value, so the live
        // channel is still refused while the on-demand rows search.
        QCOMPARE(subs.maybeFindOnline(r), onDemand);
    }

    void foundSubtitleShowsInTheOverlay()
    {
        // First of three chained replies: the search gives file id 9, the download call gives a
        // link, and the link gives the subtitle bytes.
        m_os.json("/api/v1/subtitles", 200, "{\"data\":[{\"id\":\"9\",\"attributes\":{\"language\":\"tr\",\"release\":\"The.Matrix.1999\",\n"
"            \"files\":[{\"file_id\":9}]}}]}");
        m_os.routes["/api/v1/download"] = [this](HttpExchange *ex) {
            ex->respond(200, QByteArray("{\"link\":\"") + m_os.base().toString().toUtf8() + "/files/9.srt\",\"file_name\":\"The.Matrix.tr.srt\"}");
        };
        m_os.routes["/files/9.srt"] = [](HttpExchange *ex) {
            // The bytes de and fe are Ş and ş in cp1254. The literal is split after the second one
            // because the following "e" is a hex digit and would be taken into the escape. The cue
            // lasts from 0 to 30 s, so the exact playback position does not matter.
            ex->respond(200, "1\r\n00:00:00,000 --> 00:00:30,000\r\n\xdeimdi Ay\xfe" "e geliyor\r\n\r\n");  // cp1254 bytes
        };

        auto engine = createEngine(PlayerSlot::configFor(false));
        // Becomes null if the engine is destroyed, so the copy held by the screen callback cannot
        // dangle.
        QPointer<EnginePlayer> player(engine.get());
        QVERIFY(test::await(engine->open(EngineMedia{m_dir.filePath("movie.mp4"), std::nullopt, std::nullopt})));
        // Waits until playback is really moving before a subtitle is loaded into it.
        QVERIFY(test::waitFor([&] { return engine->position() > 0; }, vexo::test::kHangMs));
        SubtitleOverlayModel overlay;
        overlay.setPlayer(engine.get());
        overlay.setLanguage("tr");

        QTemporaryDir cache;
        SubtitleServices services(setup());
        services.setCacheDir(cache.path());
        PlayerOnlineSubtitles subs(&services);
        SubtitleSession session;
        QString opened = movieTitle().url;
        std::optional<FetchedSubtitle> toasted;
        PlayerOnlineSubtitles::Screen screen;
        // Reads the captured variable on each call, which lets the test switch the opened title
        // between searches.
        screen.title = [&]() -> std::optional<OnlineSubtitleTitle> { return movieTitle(opened); };
        screen.player = [player] { return player; };
        screen.session = &session;
        screen.appLanguage = QString("tr");
        screen.languages = {"tr", "en"};
        screen.onFound = [&](const FetchedSubtitle &f) { toasted = f; };

        // Another title opened meanwhile: the answer is dropped.
        opened = "http://iptv.test/movie/other.mkv";
        QVERIFY(!*test::await(subs.findOnline(movieTitle().url, screen)));
        QVERIFY(!session.external() && !toasted);

        opened = movieTitle().url;
        const auto found = test::await(subs.findOnline(opened, screen));
        // The first check is for the await itself, the second for a subtitle inside its result.
        QVERIFY(found && *found);
        QCOMPARE((*found)->name, QString("The.Matrix.tr.srt"));
        QVERIFY(toasted);
        QVERIFY(session.external());
        QCOMPARE(session.external()->name, QString("The.Matrix.tr.srt"));
        // Polled because the text reaches the overlay through the engine some time after loading.
        // It also proves that the cp1254 bytes were decoded properly.
        QVERIFY(test::waitFor([&] { return overlay.text() == QString::fromUtf8("Şimdi Ayşe geliyor"); }, vexo::test::kHangMs));

        // A subtitle already loaded is never replaced.
        toasted.reset();
        QVERIFY(!*test::await(subs.findOnline(opened, screen)));
        QVERIFY(!toasted);
        QVERIFY(test::await(engine->dispose()));
    }
};

// Runs without a GUI application, which suffices because mpv uses null outputs and only the
// overlay's model is tested.
QTEST_GUILESS_MAIN(TestOnlineSubtitlePlayback)
#include "tst_online_subtitle_playback.moc"
