// The TV player's right-edge panels: the guide's rows and its failed load, the stream details
// read every second on the manual clock (and never after closing), and the online subtitle
// search against loopback stand-ins of both services over the real secure store, with every
// way a search or a download can fail.
#include "core/clock.h"
#include "features/subtitles/subtitle_services.h"
#include "features/subtitles/subtitle_stand_in.h"
#include "fixtures/tls_front.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "player/fake_engine.h"
#include "player/tv_video.h"
#include "support/fake_iptv_source.h"
#include "support/secure_store_session.h"
#include "support/test_waits.h"
#include "tv/player/tv_player_panels.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace vexo;
using test::SubtitleStandIn;

namespace {

const QString kBuiltIn = QStringLiteral("builtin0000000000000000000000000");

// Turns (id, language, downloads) triples into one search reply. The id is used three times: as
// the entry's id, inside the release name and, through toInt(), as the file id. So "31" gives
// "Release.31" and file 31, and ids must be numeric text, because toInt() yields 0 for anything
// else.
QByteArray osReply(const QList<std::tuple<QString, QString, qint64>> &items) {
    nlohmann::json data = nlohmann::json::array();
    // nlohmann reads a brace list made only of string-and-value pairs as an object and other lists
    // as an array. The additional brace level around the file entry therefore makes "files" an
    // array holding one object.
    for (const auto &[id, lang, downloads] : items)
        data.push_back({{"id", id.toStdString()},
                        {"attributes",
                         {{"language", lang.toStdString()},
                          {"release", "Release." + id.toStdString()},
                          {"download_count", downloads},
                          {"files", {{{"file_id", id.toInt()}, {"file_name", "f.srt"}}}}}}});
    return QByteArray::fromStdString(nlohmann::json{{"data", data}}.dump());
}

// A video whose details the test scripts: each read takes the next answer (an error when
// none is left), and a read may be held until the test lets it go.
class InfoVideo : public MediaKitVideo {
public:
    // Taken from the front. A nullopt entry scripts one failed read between good ones, and an
    // exhausted list fails the same way.
    QList<std::optional<StreamInfo>> answers;
    // Raised before the gate is looked at, so a read that is still held already counts.
    int reads = 0;
    std::shared_ptr<test::Gate> gate = std::make_shared<test::Gate>();
    QCoro::Task<StreamInfo> streamInfo() override {
        ++reads;
        // The copy lives in the coroutine frame and keeps the gate alive while the read is
        // suspended. The read still touches `answers` after it resumes, so the video itself must
        // outlive a held read.
        std::shared_ptr<test::Gate> g = gate;
        if (g->closed)
            co_await qCoro(g.get(), &test::Gate::opened);
        // The answer is taken after the gate has opened, so a held read gets whatever is first in
        // the list at release, not at the call.
        const std::optional<StreamInfo> next = answers.isEmpty() ? std::nullopt : answers.takeFirst();
        if (!next)
            throw std::runtime_error("no details");
        co_return *next;
    }
};

StreamInfo codec(const QString &video) {
    StreamInfo i;
    i.videoCodec = video;
    return i;
}

// First row with this label wins. A missing row gives a null string, which compares equal to an
// empty value, so checks should expect real text. Labels are the English ones set in
// initTestCase().
QString valueOf(const QVariantList &rows, const QString &label) {
    for (const QVariant &r : rows)
        if (r.toMap()["label"].toString() == label)
            return r.toMap()["value"].toString();
    return {};
}

}  // namespace

class TestTvPlayerPanels : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SecureStoreSession> m_secure;
    // m_os answers as OpenSubtitles and m_ss as SubSource. Their `routes` script the replies and
    // `seen` records the requests, which lets a case prove that nothing was sent.
    SubtitleStandIn m_os;
    SubtitleStandIn m_ss;

    std::unique_ptr<SubtitleServices> services(QString builtIn = kBuiltIn) {
        return std::make_unique<SubtitleServices>(SubtitleServices::Setup{
            SecureStore(&m_secure->messenger()), builtIn, OpenSubtitlesProvider::Endpoint{m_os.base(), "localhost"},
            m_ss.base()});
    }
    // Removal goes by name: a case that stores under another key must add it here, or the value
    // leaks into the next case. Each removal is awaited, so the store is empty before the case
    // begins.
    void clearStore() {
        for (const char *key : {"subsvc.osKey", "subsvc.osUser", "subsvc.osPass", "subsvc.subsourceKey"})
            test::await(SecureStore(&m_secure->messenger()).remove(QString::fromLatin1(key)));
    }
    // Fills every field that the edit cases look at, so they can tell which parts of a query
    // survive a change of year or title.
    static SubtitleQuery matrix() {
        SubtitleQuery q;
        q.title = QStringLiteral("The Matrix");
        q.nativeTitle = QStringLiteral("The Matrix (1999)");
        q.fileHash = QStringLiteral("8e245d9679d31e12");
        q.year = 1999;
        q.languages = {"tr", "en"};
        return q;
    }
    // The coroutine reads `q` through the lambda object, not from a copy in its own frame. That
    // works because QCoro tasks start at once and nothing suspends before the co_return; an added
    // co_await in front of it would need its own copy.
    static TvQueryOf answer(std::optional<SubtitleQuery> q) {
        return [q]() -> QCoro::Task<std::optional<SubtitleQuery>> { co_return q; };
    }
    // A panel that has loaded its accounts and finished its first search.
    static bool settled(const TvOnlinePanel &p) { return p.noAccounts() || !p.loading(); }

private Q_SLOTS:
    // The cases compare literal English texts, so the language is fixed first, whatever the
    // machine uses. If a check fails here, Qt Test runs none of the cases.
    void initTestCase() {
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("tvpanels"));
        QVERIFY(test::TestCa::trustInProcess());
        QVERIFY(m_os.start());
        QVERIFY(m_ss.start());
    }

    // Qt Test calls this before each test function and again before each data row, so rows do not
    // see each other's requests or keys.
    void init() {
        for (SubtitleStandIn *s : {&m_os, &m_ss}) {
            s->routes.clear();
            s->seen.clear();
            s->prefixRoute = {};
        }
        // Must follow the clearing above, which would drop it. A SubSource search finds nothing by
        // default; a case that wants something else overwrites this route.
        m_ss.json("/api/v1/movies/search", 200, "{\"data\":[]}");
        clearStore();
    }

    // ----- guide -----

    void guideRowsMarkTheRunningProgramme() {
        // Time stands still under the manual clock, so the programme times below and the panel's
        // idea of now cannot drift apart during the test.
        ManualClockScope clock;
        const QDateTime now = Clock::now();
        // News began 600 s ago and has 1200 s left, so it is the running one. Flash has no length.
        // Film lasts 5400 s.
        std::vector<EpgProgram> list{{"News", now.addSecs(-600), now.addSecs(1200)},
                                     {"Flash", now.addSecs(1200), now.addSecs(1200)},
                                     {"Film", now.addSecs(1200), now.addSecs(1200 + 5400)}};
        int loads = 0;
        // The loader captures `loads` and `list` by reference. Both are declared before the panel,
        // so they are destroyed after it.
        TvGuidePanel panel("Kanal 1", [&]() -> QCoro::Task<std::vector<EpgProgram>> {
            ++loads;
            co_return list;
        });
        // The panel counts as loading from its construction, before start() has asked for
        // anything.
        QVERIFY(panel.loading());
        QVERIFY(test::await(panel.start()));
        QCOMPARE(loads, 1);
        QCOMPARE(panel.title(), QString("Kanal 1 · Schedule"));
        const QVariantList rows = panel.rows();
        QCOMPARE(rows.size(), 3);
        // Expected times go through the app's own formatters, so the test pins which moment is
        // shown and not how a time is written.
        const AppLocalizations &l = UiLanguage::instance()->l10n();
        const QString end = formatTime(l, now.addSecs(1200));
        QCOMPARE(rows[0].toMap()["time"].toString(), QString("Now"));
        QVERIFY(rows[0].toMap()["running"].toBool());
        // Only the end of the text is checked; what stands before the separator for a running
        // programme is left open here.
        QVERIFY(rows[0].toMap()["detail"].toString().endsWith(" · Ends " + end));
        // A programme that ends where it starts has the end alone.
        QCOMPARE(rows[1].toMap()["detail"].toString(), "Ends " + end);
        QCOMPARE(rows[1].toMap()["time"].toString(), formatTime(l, now.addSecs(1200)));
        QVERIFY(!rows[1].toMap()["running"].toBool());
        // 5400 s are 90 minutes, and the end lies 1200 + 5400 = 6600 s from now.
        QCOMPARE(rows[2].toMap()["detail"].toString(),
                 formatRuntime(l, std::chrono::minutes(90)) + " · Ends " + formatTime(l, now.addSecs(6600)));
    }

    void aFailedGuideLoadShowsTheEmptyCard() {
        // The co_return is never reached but makes the lambda a coroutine. Without it the
        // exception would leave the call itself instead of being stored in the task and thrown
        // when the task is awaited.
        TvGuidePanel panel("Kanal 1", []() -> QCoro::Task<std::vector<EpgProgram>> {
            throw std::runtime_error("HTTP 500");
            co_return {};
        });
        // start() must complete normally although the load threw: the panel absorbs the error and
        // ends up with no rows.
        QVERIFY(test::await(panel.start()));
        QVERIFY(!panel.loading());
        QVERIFY(panel.rows().isEmpty());
        QCOMPARE(panel.emptyText(), QString("No upcoming program info for this channel."));
        QSignalSpy finished(&panel, &TvSidePanel::finished);
        panel.cancel();  // OK on the card
        QCOMPARE(finished.count(), 1);
    }

    // ----- stream info -----

    void streamInfoReadsEverySecondUntilClosed() {
        // The refresh interval passes only when the test advances this clock, which makes the read
        // counts exact.
        ManualClockScope clock;
        FakeEngineScope engines;
        InfoVideo video;
        video.answers = {codec("h264"), std::nullopt, codec("hevc")};
        // Closed before start(), so the first read hangs and the "Loading" state can be observed.
        video.gate->closed = true;
        TvStreamInfoPanel panel(&video);
        panel.start();
        // The first read happens inside start() and does not wait for the first interval.
        QCOMPARE(video.reads, 1);
        QCOMPARE(panel.status(), QString("Loading"));
        video.gate->open();
        QVERIFY(test::waitFor([&] { return panel.info().has_value(); }));
        QCOMPARE(valueOf(panel.rows(), "Video"), QString("H.264"));
        QCOMPARE(panel.status(), QString());
        // A failed read keeps the last details; the next second reads again.
        clock.clock.advance(TvStreamInfoPanel::kRefreshMs);
        QVERIFY(test::waitFor([&] { return video.reads == 2; }));
        // The count rises before the read throws, so seeing 2 does not yet mean the panel has
        // handled the failure. Settling gives it time to do so before the rows are checked.
        test::settle();
        QCOMPARE(valueOf(panel.rows(), "Video"), QString("H.264"));
        clock.clock.advance(TvStreamInfoPanel::kRefreshMs);
        QVERIFY(test::waitFor([&] { return valueOf(panel.rows(), "Video") == "HEVC (H.265)"; }));
        QCOMPARE(video.reads, 3);
        panel.cancel();
        QVERIFY(!panel.refreshing());
        // Ten intervals pass after closing. A surviving refresh would raise the count even though
        // no answers are left, because counting comes first.
        clock.clock.advance(10 * TvStreamInfoPanel::kRefreshMs);
        test::settle();
        QCOMPARE(video.reads, 3);
    }

    void streamInfoWithoutDetailsSaysSo() {
        FakeEngineScope engines;
        InfoVideo video;
        video.answers = {StreamInfo{.player = QString()}};
        TvStreamInfoPanel panel(&video);
        panel.start();
        // The read succeeds, so info() has a value, unlike after an error; the status then reports
        // that there is nothing to show.
        QVERIFY(test::waitFor([&] { return panel.info().has_value(); }));
        QCOMPARE(panel.status(), QString("No details yet."));
        panel.markClosed();
    }

    // ----- online subtitles -----

    void withoutAKeyOnlyTheKeyCard() {
        auto s = services(QString());
        TvOnlinePanel panel(answer(matrix()), s.get());
        panel.start();
        // settled() accepts noAccounts() on its own, so the wait ends here without any search
        // having run.
        QVERIFY(test::waitFor([&] { return settled(panel); }));
        QVERIFY(panel.noAccounts());
        QCOMPARE(panel.noHitsCard(), QString("Enter a subtitle service key first: it takes a minute and is free."));
        // hits() may be unset when no search took place; value_or() lets unset and empty both
        // pass.
        QVERIFY(panel.hits().value_or(QList<OnlineSubtitle>()).isEmpty());
        QVERIFY(panel.lines().isEmpty());
        QVERIFY(!panel.hasQuery());
        QVERIFY(m_os.seen.isEmpty());
    }

    // Both rows expect the same outcome: a query that throws is treated like a title with nothing
    // to search for.
    void nothingToSearchForIsTheCard_data() {
        QTest::addColumn<bool>("throws");
        QTest::newRow("no query") << false;
        QTest::newRow("the query fails") << true;
    }
    void nothingToSearchForIsTheCard() {
        QFETCH(bool, throws);
        auto s = services();
        TvQueryOf queryOf = throws ? TvQueryOf([]() -> QCoro::Task<std::optional<SubtitleQuery>> {
            throw std::runtime_error("no details");
            co_return std::nullopt;
        })
                                   : answer(std::nullopt);
        TvOnlinePanel panel(queryOf, s.get());
        panel.start();
        QVERIFY(test::waitFor([&] { return settled(panel); }));
        QVERIFY(!panel.noAccounts());
        QCOMPARE(panel.noHitsCard(), QString("No subtitles found in these languages."));
        QCOMPARE(panel.noHitsLine(), QString());
        // The account is there, but without a query no search request goes out.
        QVERIFY(m_os.to("/api/v1/subtitles").isEmpty());
    }

    void resultsInOtherLanguagesOnlyOpenTheForm() {
        auto s = services();
        // The query asks for "tr" and "en", so both hits are dropped. hits() is then set but
        // empty, which is what opens the form.
        m_os.json("/api/v1/subtitles", 200, osReply({{"1", "fr", 10}, {"2", "de", 3}}));
        TvOnlinePanel panel(answer(matrix()), s.get());
        panel.start();
        QVERIFY(test::waitFor([&] { return settled(panel); }));
        QVERIFY(panel.hits()->isEmpty());
        QVERIFY(panel.editing());
        QCOMPARE(panel.noHitsLine(),
                 QString("No subtitles in these languages. Change the title or the year and search again."));
        // Card and line exclude each other: with a query to edit, the message is a line beside the
        // form; without one it is the card.
        QCOMPARE(panel.noHitsCard(), QString());
        // The form starts from the cleaned original title and the query's numbers.
        QCOMPARE(panel.titleText(), QString("The Matrix"));
        QCOMPARE(panel.yearText(), QString("1999"));
        QCOMPARE(panel.queryLine(), QString("The Matrix · 1999"));
    }

    void aNewYearKeepsTheRestOfTheQuery() {
        auto s = services();
        m_os.json("/api/v1/subtitles", 200, osReply({{"1", "tr", 10}}));
        TvOnlinePanel panel(answer(matrix()), s.get());
        panel.start();
        QVERIFY(test::waitFor([&] { return settled(panel); }));
        QCOMPARE(panel.hits()->size(), 1);
        QVERIFY(!panel.editing());
        panel.edit();
        QVERIFY(panel.editing());
        panel.setYearText(" 2003 ");
        // Awaiting the task guarantees that the search is over and searchQuery() holds the typed
        // values. The spaces around 2003 are dropped on the way.
        QVERIFY(test::await(panel.searchTypedTask()));
        SubtitleQuery q = *panel.searchQuery();
        QCOMPARE(q.year, std::optional<int>(2003));
        QCOMPARE(q.title, QString("The Matrix"));
        QCOMPARE(q.nativeTitle, matrix().nativeTitle);
        QCOMPARE(q.fileHash, matrix().fileHash);
        // last() is needed because the automatic first search, still with 1999, is recorded too.
        QCOMPARE(m_os.to("/api/v1/subtitles").last().queryValue("year"), QString("2003"));
        // An emptied year keeps the last one; a typed title drops the original name and the hash.
        panel.setYearText("");
        panel.setTitleText("Matrix Reloaded");
        QVERIFY(test::await(panel.searchTypedTask()));
        q = *panel.searchQuery();
        // 2003 comes from the search just before, not from the 1999 of the opening query.
        QCOMPARE(q.year, std::optional<int>(2003));
        QCOMPARE(q.title, QString("Matrix Reloaded"));
        QVERIFY(!q.nativeTitle && !q.fileHash);
        QVERIFY(panel.editing());  // once on, the form stays
    }

    void aFailedServiceIsALineBesideTheOthersResults() {
        // Has to be stored before start(), when the panel loads its accounts. This key brings
        // SubSource into the search; init() leaves the other cases without it.
        test::await(SecureStore(&m_secure->messenger()).write("subsvc.subsourceKey", "sskey"));
        auto s = services();
        m_os.json("/api/v1/subtitles", 200, osReply({{"1", "tr", 10}}));
        m_ss.json("/api/v1/movies/search", 500, "{}");
        TvOnlinePanel panel(answer(matrix()), s.get());
        panel.start();
        QVERIFY(test::waitFor([&] { return settled(panel); }));
        QCOMPARE(panel.hits()->size(), 1);
        // One line only: the service that answered adds none.
        QCOMPARE(panel.lines(), QStringList{"SubSource: couldn't reach the service."});
        const QVariantMap row = panel.hitRows().value(0).toMap();
        QCOMPARE(row["lang"].toString(), QString("tr"));
        QCOMPARE(row["title"].toString(), QString("Release.1"));
        QCOMPARE(row["detail"].toString(), QString("OpenSubtitles · 10 downloads"));
    }

    void aSearchThatBreaksEndsOnItsLine() {
        auto s = services();
        // The status is 200, so the failure comes from parsing the body and not from the HTTP
        // reply. Loading must end on this path as well.
        m_os.json("/api/v1/subtitles", 200, "{\"data\": [ not json");
        TvOnlinePanel panel(answer(matrix()), s.get());
        panel.start();
        QVERIFY(test::waitFor([&] { return settled(panel); }));
        QVERIFY(!panel.loading());
        QVERIFY(!panel.lines().isEmpty());
        QVERIFY(panel.editing());
        // The panel is still usable: a search that works replaces the line.
        m_os.json("/api/v1/subtitles", 200, osReply({{"1", "tr", 10}}));
        // Nothing was typed, so this repeats the same query against the repaired route.
        QVERIFY(test::await(panel.searchTypedTask()));
        QCOMPARE(panel.hits()->size(), 1);
        QVERIFY(panel.lines().isEmpty());
    }

    void aSpentQuotaIsALineAndOneDownloadRunsAtATime() {
        auto s = services();
        m_os.json("/api/v1/subtitles", 200, osReply({{"31", "tr", 3}, {"32", "en", 2}}));
        int downloads = 0;
        // The reply is held for 300 ms so the second pick falls into a running download. `ex` is
        // the timer's context object, so the callback is dropped if the exchange is destroyed
        // first.
        m_os.routes["/api/v1/download"] = [&](HttpExchange *ex) {
            ++downloads;
            QTimer::singleShot(300, ex, [ex] { ex->respond(406, "{\"message\":\"quota\"}", "application/json"); });
        };
        TvOnlinePanel panel(answer(matrix()), s.get());
        panel.start();
        QVERIFY(test::waitFor([&] { return settled(panel) && panel.hits()->size() == 2; }));
        panel.pick(0);
        // pick() marks the hit before it returns, so the row is busy at once and a second pick can
        // be refused without waiting for the network.
        QCOMPARE(panel.downloading(), std::optional<QString>("31"));
        QVERIFY(panel.hitRows()[0].toMap()["busy"].toBool());
        panel.pick(1);  // ignored while one downloads
        QVERIFY(test::waitFor([&] { return !panel.downloading(); }));
        QCOMPARE(downloads, 1);
        QCOMPARE(panel.lines(), QStringList{"OpenSubtitles: today's downloads are used up."});
        QVERIFY(!panel.closed());
    }

    void aDownloadThatBreaksClearsTheSpinner() {
        auto s = services();
        m_os.json("/api/v1/subtitles", 200, osReply({{"41", "tr", 3}}));
        m_os.json("/api/v1/download", 200, "{\"link\": [ not json");
        TvOnlinePanel panel(answer(matrix()), s.get());
        panel.start();
        QVERIFY(test::waitFor([&] { return settled(panel) && panel.hits()->size() == 1; }));
        // The task finishes normally although the reply cannot be parsed; the error ends up as a
        // line.
        QVERIFY(test::await(panel.pickTask(0)));
        QVERIFY(!panel.downloading());
        QCOMPARE(panel.lines().size(), 1);
        QVERIFY(!panel.closed());
        // Another pick starts.
        m_os.json("/api/v1/download", 406, "{}");
        QVERIFY(test::await(panel.pickTask(0)));
        // Two requests prove that the second pick was let through. Had the busy mark stayed set,
        // it would have been ignored and the count would be 1.
        QCOMPARE(m_os.to("/api/v1/download").size(), 2);
    }

    void aPickClosesWithTheSubtitleAndIsCached() {
        // Declared before the services so that the folder is removed only after they are gone.
        QTemporaryDir cache;
        auto s = services();
        s->setCacheDir(cache.path());
        m_os.json("/api/v1/subtitles", 200, osReply({{"41", "tr", 3}}));
        m_os.routes["/api/v1/download"] = [this](HttpExchange *ex) {
            ex->respond(200, "{\"link\":\"" + m_os.base().toString().toUtf8() + "/f/41.srt\",\"file_name\":\"Matrix.tr.srt\"}",
                        "application/json");
        };
        m_os.routes["/f/41.srt"] = [](HttpExchange *ex) { ex->respond(200, "1\n00:00:00,000 --> 00:00:02,000\nMerhaba\n"); };
        TvOnlinePanel panel(answer(matrix()), s.get());
        QSignalSpy finished(&panel, &TvSidePanel::finished);
        panel.start();
        QVERIFY(test::waitFor([&] { return settled(panel) && panel.hits()->size() == 1; }));
        panel.pick(0);
        // pick() returns while the download still runs; `finished` is the sign that result() is
        // ready.
        QVERIFY(finished.wait(vexo::test::kHangMs));
        QVERIFY(panel.result());
        QCOMPARE(panel.result()->name, QString("Matrix.tr.srt"));
        const auto cached = test::await(s->readCache(*panel.searchQuery()));
        // The first test covers the await, the second whether the cache holds an entry for this
        // query.
        QVERIFY(cached && *cached);
        QCOMPARE((*cached)->name, QString("Matrix.tr.srt"));
    }
};

QTEST_MAIN(TestTvPlayerPanels)
#include "tst_tv_player_panels.moc"
