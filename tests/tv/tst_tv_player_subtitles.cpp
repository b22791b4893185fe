// The TV player's subtitles over the scriptable engine on the manual clock: the automatic online
// subtitle against the loopback SubSource stand-in (when it runs, when it does not, what a new
// open does to a search under way), the search request of a catalog title, the wanted languages,
// the subtitle delay at every open, and the two ways the options panel adds a subtitle.
#include "tv_player_fixture.h"

#include "features/subtitles/subtitle_services.h"
#include "features/subtitles/subtitle_stand_in.h"
#include "fixtures/tls_front.h"
#include "l10n/ui_language.h"
#include "support/fake_tv_media_backend.h"
#include "tv/player/tv_player_open.h"
#include "tv/player/tv_player_options.h"
#include "tv/player/tv_player_subtitles.h"

#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

QVariantMap track(const QString &type, int id, const QString &lang) {
    return {{"type", type}, {"id", QString::number(id)}, {"codec", type == "sub" ? "subrip" : "aac"}, {"lang", lang}};
}

QStringList subAdds(FakeEngine *e) {
    QStringList out;
    for (const QString &c : e->commands)
        if (c.startsWith("sub-add "))
            out << c;
    return out;
}

QByteArray srt(const QByteArray &line) { return "1\n00:00:01,000 --> 00:00:03,000\n" + line + "\n"; }

// A source whose information calls answer `info`.
struct InfoSource : FakeIptvSource {
    Json info = Json::object();
    int calls = 0;
    InfoSource() : FakeIptvSource(std::make_shared<Script>()) {}
    QCoro::Task<Json> vodInfo(qint64) override {
        ++calls;
        co_return info;
    }
    QCoro::Task<Json> seriesInfo(qint64) override {
        ++calls;
        co_return info;
    }
};

std::shared_ptr<Series> show() {
    auto s = std::make_shared<Series>();
    s->key = "series:9";
    s->seriesId = 9;
    s->name = s->title = "Show";
    return s;
}

Episode episode(int n) {
    Episode e;
    e.id = "e" + QString::number(n);
    e.season = 1;
    e.episodeNum = n;
    e.containerExtension = "mp4";
    return e;
}

TvPlayerScreen episodeScreen(int at) {
    TvPlayerScreen s;
    s.item = show();
    for (int i = 1; i <= 3; ++i)
        s.playlist.push_back(episode(i));
    s.episode = s.playlist[size_t(at - 1)];
    return s;
}

TvPlayerScreen movieOf(std::optional<int> year) {
    TvPlayerScreen s = movieScreen();
    auto m = std::make_shared<Movie>(*std::static_pointer_cast<const Movie>(s.item));
    m->year = year;
    s.item = m;
    return s;
}

}  // namespace

class TestTvPlayerSubtitles : public QObject {
    Q_OBJECT
    SubtitleStandIn m_ss;
    std::unique_ptr<SubtitleServices> m_services;

    // SubSource finds one title and one Turkish subtitle for it; its download is `zip`.
    void serveTurkish(const QByteArray &name = "Film.7.tr.srt") {
        m_ss.json("/api/v1/movies/search", 200, R"({"data":[{"movieId":42,"type":"movie","releaseYear":2001,"subtitleCount":1}]})");
        m_ss.routes["/api/v1/subtitles"] = [](HttpExchange *ex) {
            if (ex->request().queryValue("language") == "turkish")
                ex->respond(200, R"({"data":[{"subtitleId":10,"language":"turkish","releaseInfo":["Film.7.2001"],"downloads":9}]})",
                            "application/json");
            else
                ex->respond(200, R"({"data":[]})", "application/json");
        };
        const QByteArray zip = zipOf({ZipEntry{name, srt("Merhaba")}});
        m_ss.routes["/api/v1/subtitles/10/download"] = [zip](HttpExchange *ex) { ex->respond(200, zip, "application/zip"); };
    }
    // A page that reaches the stand-in's services.
    std::unique_ptr<Page> page(TvPlayerScreen screen, const std::function<void(Page &)> &before = {}) {
        SubtitleServices *services = m_services.get();
        return std::make_unique<Page>(std::move(screen), [&](Page &p) {
            p.tweak = [services](TvPlayerServices &s) { s.subtitleServices = [services] { return services; }; };
            if (before)
                before(p);
        });
    }
    void wantSubtitles(Page &p, const QStringList &codes) {
        LangPrefs prefs;
        prefs.subsRequired = codes;
        p.settings->setLangPrefsJson(prefs.toJson());
    }
    int searches() const { return m_ss.to("/api/v1/subtitles").size(); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(TestCa::trustInProcess());
        QVERIFY(m_ss.start());
    }
    void init() {
        UiLanguage::instance()->setLocale(QLocale("en_US"));
        m_ss.routes.clear();
        m_ss.seen.clear();
        m_services = std::make_unique<SubtitleServices>(
            SubtitleServices::Setup{SecureStore(nullptr), QString(), std::nullopt, m_ss.base()});
        QVERIFY(test::await(m_services->accounts().save(std::nullopt, {}, {}, "sskey")));
        replaceTvMediaBackendForTest(nullptr);
    }
    void cleanup() { replaceTvMediaBackendForTest(nullptr); }

    // ---- The automatic online subtitle.

    // A file with nothing offered beside it: once its English audio is listed, one Turkish
    // subtitle is searched, added and noted with the service and the language.
    void aFileWithoutOfferedSubtitlesSearchesOnceItsAudioIsKnown() {
        serveTurkish();
        TvPlayerScreen screen = fileScreen("http://127.0.0.1:1/Film.7.2001.mkv");
        screen.fileTitle = "Film.7.2001.mkv";
        screen.subtitleLoader = [](QString) -> QCoro::Task<QList<TvSubtitleFile>> { co_return {}; };
        auto p = page(screen, [&](Page &p) { wantSubtitles(p, {"tr"}); });
        p->open();
        // No audio track yet: the polls go on and nothing is asked.
        p->advance(1500);
        QCOMPARE(searches(), 0);
        p->engine()->setTracks({track("audio", 1, "eng")});
        p->advance(500);
        QVERIFY(test::waitFor([&] { return subAdds(p->engine()).size() == 1; }));
        QVERIFY2(subAdds(p->engine())[0].contains("Film.7.tr.srt"), qPrintable(subAdds(p->engine())[0]));
        QVERIFY(test::waitFor([&] { return p->c->vod().note() == "Subtitle found: SubSource · Turkish"; }));
        QCOMPARE(m_ss.to("/api/v1/movies/search").value(0).queryValue("year"), QString("2001"));
        QCOMPARE(searches(), 1);
        // Once per open: more video changes ask nothing more.
        p->engine()->setTracks({track("audio", 1, "eng"), track("audio", 2, "ger")});
        p->advance(1000);
        QCOMPARE(searches(), 1);
    }

    // Nothing is searched when the viewer hears or reads a wanted language, when the setting
    // is off, or without a service; a file page waits 30 polls at most for its audio.
    void whenNothingIsSearched_data() {
        QTest::addColumn<QVariantList>("tracks");
        QTest::addColumn<bool>("autoOn");
        QTest::addColumn<bool>("account");
        QTest::addColumn<int>("searched");
        const QVariantList english{track("audio", 1, "eng")};
        QTest::newRow("Turkish audio") << QVariantList{track("audio", 1, "tur")} << true << true << 0;
        QTest::newRow("a Turkish subtitle track") << QVariantList{track("audio", 1, "eng"), track("sub", 2, "tr")} << true
                                                  << true << 0;
        QTest::newRow("the setting off") << english << false << true << 0;
        QTest::newRow("no service set up") << english << true << false << 0;
        QTest::newRow("English audio, a service, the setting on") << english << true << true << 1;
    }
    void whenNothingIsSearched() {
        QFETCH(QVariantList, tracks);
        QFETCH(bool, autoOn);
        QFETCH(bool, account);
        QFETCH(int, searched);
        serveTurkish();
        if (!account)
            QVERIFY(test::await(m_services->accounts().save(std::nullopt, {}, {}, {})));
        auto p = page(movieOf(2001), [&](Page &p) {
            wantSubtitles(p, {"tr"});
            p.settings->setAutoOnlineSubtitles(autoOn);
        });
        p->open();
        p->engine()->setTracks(tracks);
        p->advance(1000);
        if (searched)
            QVERIFY(test::waitFor([&] { return !subAdds(p->engine()).isEmpty(); }));
        for (int i = 0; i < 5; ++i)
            p->advance(1000);
        QCOMPARE(searches(), searched);
        QCOMPARE(subAdds(p->engine()).size(), searched);
    }

    // A title taken back from the small window keeps what its first open chose: its page
    // searches nothing however its video changes.
    void aTitleTakenBackSearchesNothing() {
        serveTurkish();
        auto first = page(movieOf(2001), [&](Page &p) { wantSubtitles(p, {"tr"}); });
        first->open();
        first->engine()->setTracks({track("audio", 1, "eng")});
        first->advance(1000);
        QVERIFY(test::waitFor([&] { return subAdds(first->engine()).size() == 1; }));
        FakeEngine *engine = first->engine();
        auto taken = page(tvAdopting(first->c->screen(), first->s().video), [&](Page &p) { wantSubtitles(p, {"tr"}); });
        taken->open();
        engine->setTracks({track("audio", 1, "eng"), track("audio", 2, "ger")});
        taken->advance(1000);
        // A title opened after it searches: had the adopting page asked, its search would have
        // reached the service first.
        auto later = page(movieOf(2001), [&](Page &p) { wantSubtitles(p, {"tr"}); });
        later->open();
        later->engine()->setTracks({track("audio", 1, "eng")});
        later->advance(1000);
        QVERIFY(test::waitFor([&] { return subAdds(later->engine()).size() == 1; }));
        QCOMPARE(searches(), 2);
        QCOMPARE(subAdds(engine).size(), 1);
    }

    void aFileWhoseAudioNeverShowsSearchesAfterThirtyPolls() {
        serveTurkish();
        TvPlayerScreen screen = fileScreen("http://127.0.0.1:1/Film.7.2001.mkv");
        screen.fileTitle = "Film.7.2001.mkv";
        auto p = page(screen, [&](Page &p) { wantSubtitles(p, {"tr"}); });
        p->open();
        for (int i = 0; i < 29; ++i)
            p->advance(TvPlayerSubtitles::kPollMs);
        QCOMPARE(m_ss.seen.size(), 0);
        p->advance(TvPlayerSubtitles::kPollMs);
        QVERIFY(test::waitFor([&] { return searches() == 1; }));
    }

    // The next episode opens while the download for the previous one is under way: nothing is
    // added to the new one, and it gets a search of its own.
    void aSearchOfTheLastEpisodeAddsNothingToTheNext() {
        serveTurkish("Show.S01E01.srt");
        QList<HttpExchange *> held;
        const auto answer = m_ss.routes["/api/v1/subtitles/10/download"];
        m_ss.routes["/api/v1/subtitles/10/download"] = [&](HttpExchange *ex) { held << ex; };
        auto p = page(episodeScreen(1), [&](Page &p) { wantSubtitles(p, {"tr"}); });
        p->open();
        p->engine()->setTracks({track("audio", 1, "eng")});
        p->advance(100);
        QVERIFY(test::waitFor([&] { return held.size() == 1; }));
        p->c->vod().skipNext();
        p->advance(100);
        QCOMPARE(p->s().episode->id, QString("e2"));
        p->engine()->setTracks({track("audio", 1, "eng")});
        answer(held.takeFirst());
        QVERIFY(test::waitFor([&] { return searches() == 2; }));  // the new open asks afresh
        p->advance(1000);
        QVERIFY(subAdds(p->engine()).isEmpty());
        QVERIFY(p->c->vod().note().isEmpty());
        for (HttpExchange *ex : held)
            answer(ex);
    }

    // ---- The search request and the wanted languages.

    void theRequestOfACatalogTitle_data() {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<int>("tmdb");  // 0: none
        QTest::addColumn<QString>("native");
        QTest::newRow("tmdb without tmdb_id") << QByteArray(R"({"info":{"tmdb":1399,"o_name":" Taht Oyunları "}})") << 1399
                                              << "Taht Oyunları";
        QTest::newRow("tmdb_id 0 is left out") << QByteArray(R"({"info":{"tmdb_id":"0","tmdb":"5"}})") << 0 << "";
        QTest::newRow("no info") << QByteArray(R"({"other":1})") << 0 << "";
    }
    void theRequestOfACatalogTitle() {
        QFETCH(QByteArray, info);
        QFETCH(int, tmdb);
        QFETCH(QString, native);
        auto source = std::make_shared<InfoSource>();
        source->info = Json::parse(info.toStdString());
        auto p = page(episodeScreen(3), [&](Page &p) {
            p.source = source;
            wantSubtitles(p, {"de", "tr"});
        });
        p->open();
        const auto query = test::await(p->c->subtitles().subtitleQuery());
        QVERIFY(query && *query);
        const SubtitleQuery &q = **query;
        QCOMPARE(q.title, QString("Show"));
        QCOMPARE(q.season, 1);
        QCOMPARE(q.episode, 3);
        QCOMPARE(q.tmdbId, tmdb ? std::optional<int>(tmdb) : std::nullopt);
        QCOMPARE(q.nativeTitle, native.isEmpty() ? std::nullopt : std::optional<QString>(native));
        QCOMPARE(q.languages, (QStringList{"tr", "de"}));
        // One request per open: the panel's second ask reuses it.
        QVERIFY(test::await(p->c->subtitles().subtitleQuery()));
        QCOMPARE(source->calls, 1);
    }

    void wantedLanguages_data() {
        QTest::addColumn<QStringList>("wishes");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("wanted");
        QTest::newRow("none, in English") << QStringList{} << "en_US" << QStringList{"en"};
        QTest::newRow("none, in Turkish") << QStringList{} << "tr_TR" << QStringList{"tr"};
        QTest::newRow("Turkish first, no repeats") << QStringList{"de", "tr", "de"} << "en_US" << QStringList{"tr", "de"};
    }
    void wantedLanguages() {
        QFETCH(QStringList, wishes);
        QFETCH(QString, locale);
        QFETCH(QStringList, wanted);
        UiLanguage::instance()->setLocale(QLocale(locale));
        auto p = page(movieOf(2001), [&](Page &p) { wantSubtitles(p, wishes); });
        QCOMPARE(p->c->subtitles().wantedLangs(), wanted);
    }

    // ---- The delay and the options panel.

    void everyOpenStartsWithoutASubtitleDelay() {
        auto p = page(episodeScreen(1));
        p->open();
        p->s().subDelay = 1.5;
        QVERIFY(test::await(p->video()->setSubtitleDelay(1.5)));
        QCOMPARE(p->engine()->value("sub-delay"), QString("1.5"));
        p->c->vod().skipNext();
        p->advance(100);
        QCOMPARE(p->s().subDelay, 0.0);
        QCOMPARE(p->engine()->value("sub-delay"), QString("0.0"));
    }

    // On a catalog episode with the home-media backend set up: the panel offers the row, the
    // picker opens without a folder for "Show S01E03", and what it gives is added and noted.
    void theHomeServerRowOpensThePickerForTheEpisode() {
        auto p = page(episodeScreen(3));
        QVERIFY(!p->c->tracksInputs(false).showNetSub);  // no backend
        replaceTvMediaBackendForTest(std::make_unique<FakeTvMediaBackend>());
        QVERIFY(p->c->tracksInputs(false).showNetSub);
        p->open();
        std::optional<std::optional<TvFolderRef>> folder;
        QString name;
        p->c->subtitles().networkPicker = [&](QQuickItem *, TvMediaBackend *, std::optional<TvFolderRef> f,
                                              QString n) -> QCoro::Task<std::optional<TvSubtitleFile>> {
            folder = f;
            name = n;
            co_return TvSubtitleFile{"Show.S01E03.de.srt", srt("Hallo")};
        };
        QVERIFY(test::await(p->c->subtitles().pickNetworkSubtitle()));
        QCOMPARE(name, QString("Show S01E03"));
        QVERIFY(folder && !*folder);
        QVERIFY(test::waitFor([&] { return subAdds(p->engine()).size() == 1; }));
        QVERIFY(subAdds(p->engine())[0].endsWith("Show.S01E03.de.srt de"));
        QCOMPARE(p->c->vod().note(), QString("Subtitle added: Show.S01E03.de.srt"));
        QVERIFY(!p->s().panelOpen);
    }

    // With the automatic search off, the panel still searches with the page's request; the
    // options panel's row opens it (the page comes with the TV's own panel).
    void thePanelSearchesWithTheAutomaticSearchOff() {
        auto p = page(movieOf(2001), [&](Page &p) {
            wantSubtitles(p, {"tr"});
            p.settings->setAutoOnlineSubtitles(false);
        });
        p->open();
        p->engine()->setTracks({track("audio", 1, "eng")});
        p->advance(1000);
        std::optional<SubtitleQuery> asked;
        QVERIFY(p->c->subtitles().onlinePanel);
        p->c->subtitles().onlinePanel = [&](QQuickItem *, TvPlayerSubtitles::QuerySource query)
            -> QCoro::Task<std::optional<FetchedSubtitle>> {
            asked = co_await query();
            co_return FetchedSubtitle{"Film.7.tr.srt", srt("Merhaba"), "tr", "opensubtitles"};
        };
        p->c->tracksPanel = [](TvPlayerOptions *) -> QCoro::Task<std::optional<QString>> { co_return QString("online"); };
        p->c->openTracks();
        QVERIFY(test::waitFor([&] { return asked.has_value(); }));
        QCOMPARE(asked->year, 2001);
        QCOMPARE(asked->languages, QStringList{"tr"});
        QVERIFY(test::waitFor([&] { return subAdds(p->engine()).size() == 1; }));
        QCOMPARE(p->c->vod().note(), QString("Subtitle added: Film.7.tr.srt"));
        QCOMPARE(searches(), 0);
    }
};

QTEST_MAIN(TestTvPlayerSubtitles)
#include "tst_tv_player_subtitles.moc"
