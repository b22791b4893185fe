/*
 * Checks poster name parsing, the poster search over HTTP, folder scanning and the JSON store
 * behind MediaPosters. Scan tests plug in two in-memory fakes: FakeService answers lookups and
 * Tree answers folder listings. Such a test fills both, sets marks if it needs them, awaits
 * scanFolder, then compares the stored posters with the queries FakeService recorded. Both fakes
 * hand out lambdas that hold their address, so a fake must outlive every scan that uses it. The
 * search itself runs against a loopback HttpServer, and the interrupted write is tested with a
 * separate process.
 */
#include "core/clock.h"
#include "core/http_client.h"
#include "core/http_server.h"
#include "features/media/posters/media_posters.h"
#include "features/media/posters/poster_lookup.h"
#include "features/subtitles/clean_title.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <map>

using namespace vexo;

namespace {

// The title is also built into the image address, so posters with different titles differ in both
// fields.
MediaPoster poster(const QString &title, std::optional<int> year = std::nullopt) {
    return MediaPoster{QStringLiteral("https://img.example/") + title + QStringLiteral(".jpg"), title, year};
}

// A poster service that answers from a table by title and counts what it was asked.
struct FakeService {
    // Looked up by the exact title handed to the lookup, after name parsing but before
    // normalising: "New.Film.mkv" needs the entry "New Film", not "new film".
    std::map<QString, MediaPoster> known;
    // Checked before the table of known posters, so a title listed in both throws.
    QSet<QString> failing;
    // One key per call, added before the outcome is decided, so misses and failures count too. An
    // answer taken from the MediaPosters cache leaves no entry. A key looks like
    // "series|show|2010", or "movie|flaky|" without a year.
    QStringList asked;

    MediaPosters::LookupFn fn() {
        // The arguments are taken by value so that they live in the coroutine frame. The captured
        // pointer does not: it stays in the lambda object, which must exist until the task has
        // ended.
        return [this](QString title, std::optional<int> year, PosterKind kind) -> QCoro::Task<std::optional<MediaPoster>> {
            asked << posterQueryKey(kind, title, year);
            if (failing.contains(title))
                throw HttpException(HttpException::Kind::timeout, QStringLiteral("features: no answer"));
            const auto it = known.find(title);
            if (it == known.end())
                co_return std::nullopt;
            // Without the explicit copy the table's own poster could be moved out, and a second
            // lookup of the same title would get an emptied one.
            co_return MediaPoster(it->second);  // co_return moves from lvalues here
        };
    }
};

// A server tree: folder id -> entries.
struct Tree {
    // The key is the full path, which also serves as the entry id, so an id taken from one listing
    // can be passed straight back to list that folder.
    std::map<QString, QList<PosterEntry>> folders;
    // Raised before the folder is searched for, so a listing that throws is counted as well.
    int listings = 0;

    void dir(const QString &parent, const QString &name) {
        folders[parent].push_back({parent + QLatin1Char('/') + name, name, true, false});
        // operator[] creates the child with an empty list. Without this line, listing a folder
        // that was given no entries would throw instead of returning nothing.
        folders[parent + QLatin1Char('/') + name];
    }
    // The parent needs no earlier dir() call, since operator[] creates it on first use. That is
    // how the root folder of a test tree comes into being.
    void video(const QString &parent, const QString &name) {
        folders[parent].push_back({parent + QLatin1Char('/') + name, name, false, true});
    }
    MediaPosters::ListFn fn() {
        return [this](QString id) -> QCoro::Task<QList<PosterEntry>> {
            ++listings;
            // find() rather than operator[], so an unknown id ends in the exception below and is
            // not quietly added as an empty folder.
            const auto it = folders.find(id);
            if (it == folders.end())
                throw std::runtime_error("no such folder");
            co_return QList<PosterEntry>(it->second);
        };
    }
};

// Chosen together with "srv10" in unmarkAndForget: one id is a prefix of the other, which shows up
// any matching by bare prefix.
const QString kConn = QStringLiteral("srv1");

}  // namespace

// Qt Test calls each private slot as a test, except that nameParsing_data supplies the rows for
// nameParsing. Tests that need a MediaPosters build their own, so no marks or cached answers pass
// from one test to the next.
class TstMediaPosters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nameParsing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("year");  // 0: none
        QTest::addColumn<bool>("episode");
        QTest::addColumn<bool>("season");
        // Dots become spaces and the title ends at the year, so the resolution after it is
        // dropped.
        QTest::newRow("movie file") << "The.Matrix.1999.1080p.mkv" << false << "The Matrix" << 1999 << false << false;
        QTest::newRow("episode file") << "Show.Name.S02E05.720p.mkv" << false << "Show Name" << 0 << true << false;
        // The title is what stands before the episode marker. Nothing does here, so it is empty
        // and "Pilot" is not used in its place.
        QTest::newRow("marker first") << "1x02 - Pilot.avi" << false << "" << 0 << true << false;
        QTest::newRow("season folder") << "Season 2" << true << "Season 2" << 0 << false << true;
        QTest::newRow("short season folder") << "S03" << true << "S03" << 0 << false << true;
        QTest::newRow("turkish season") << "2. Sezon" << true << "2 Sezon" << 0 << false << true;
        // The same text as the folder row "S03", but a file: the season flag is for folders only.
        QTest::newRow("season-like file") << "S03.mkv" << false << "S03" << 0 << false << false;
        QTest::newRow("title that is a year") << "2012 (2009)" << true << "2012" << 2009 << false << false;
        // Taking the year out would leave no title, so the number stays as the title and no year
        // is reported. In the row above, "2012" can be the title because a second year follows.
        QTest::newRow("only a year") << "2012" << true << "2012" << 0 << false << false;
        // With the clock set to 2026, the latest year accepted is 2027, one ahead. In the next row
        // 2028 is past that limit and stays part of the title.
        QTest::newRow("year next year") << "Film 2027" << true << "Film" << 2027 << false << false;
        QTest::newRow("year too far ahead") << "Film 2028" << true << "Film 2028" << 0 << false << false;
        QTest::newRow("track number") << "01 - Heat (1995).mp4" << false << "Heat" << 1995 << false << false;
        // Only the 2017 at the end is taken out. 2049 stays in the title, and it would also be too
        // far ahead to count as a year.
        QTest::newRow("last year wins") << "Blade Runner 2049 (2017)" << true << "Blade Runner 2049" << 2017 << false << false;
        // Episode markers are looked for in file names only, so a folder keeps the text and is not
        // flagged as an episode.
        QTest::newRow("folder keeps marker words") << "Show S01E02" << true << "Show S01E02" << 0 << false << false;
    }
    void nameParsing() {
        QFETCH(QString, name);
        QFETCH(bool, isDir);
        QFETCH(QString, title);
        QFETCH(int, year);
        QFETCH(bool, episode);
        QFETCH(bool, season);
        // Fixes "today", since the newest accepted year depends on it; with the real clock the
        // 2027 and 2028 rows would change their result over time. A date in the middle of the year
        // gives 2026 in every time zone.
        ManualClockScope clock(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
        const PosterName p = posterNameOf(name, isDir);
        QCOMPARE(p.title, title);
        QCOMPARE(p.year.value_or(0), year);
        QCOMPARE(p.episode, episode);
        QCOMPARE(p.season, season);
    }

    void titleHelpers() {
        QCOMPARE(plainPosterTitle(QStringLiteral("Blade Runner (Director's Cut)")), QStringLiteral("Blade Runner"));
        // An empty result means there was nothing to strip. The search then has no shorter title
        // to try, which is why "Alien" without a year costs a single request further down.
        QCOMPARE(plainPosterTitle(QStringLiteral("Alien")), QString());
        QCOMPARE(plainPosterTitle(QStringLiteral("Rocky 1")), QStringLiteral("Rocky"));
        QCOMPARE(plainPosterTitle(QStringLiteral("Star Wars Episode IV [1977] Remastered")), QStringLiteral("Star Wars"));
        // The value fits edit distance over the longer length: "flaw" becomes "lawn" by dropping
        // the f and adding an n, so 1 - 2/4 = 0.5.
        QCOMPARE(posterSimilarity(QStringLiteral("flaw"), QStringLiteral("lawn")), 0.5);
        QCOMPARE(posterSimilarity(QString(), QStringLiteral("x")), 0.0);
        QCOMPARE(posterSimilarity(QStringLiteral("same"), QStringLiteral("same")), 1.0);
        // Turkish letters are folded to plain Latin ones, case is lowered and punctuation goes, so
        // differently typed spellings compare as equal.
        QCOMPARE(posterNorm(QStringLiteral("Çağrı: Şölen!")), QStringLiteral("cagri solen"));
        // One title yields several normalised forms: the ampersand is either left out or spelled
        // "and", and a further form stops before "Episode 2".
        const QStringList forms = posterForms(QStringLiteral("Tom & Jerry Episode 2"));
        QVERIFY(forms.contains(QStringLiteral("tom jerry episode 2")));
        QVERIFY(forms.contains(QStringLiteral("tom and jerry episode 2")));
        QVERIFY(forms.contains(QStringLiteral("tom jerry")));
        // The bracketed year is removed while the bare one stays, so the result still ends in
        // 2019. The language prefix and the quality words are dropped.
        QCOMPARE(cleanTitle(QStringLiteral("TR: The_Movie.2019 [2019] 1080p WEB-DL")), QStringLiteral("The Movie 2019"));
        QCOMPARE(cleanTitle(QStringLiteral("|EN| Film Altyazılı HD")), QStringLiteral("Film"));
    }

    void posterJson() {
        const MediaPoster p = poster(QStringLiteral("Heat"), 1995);
        // The stored form is an array of image address, title and year. The first two must be
        // strings; the year may be null, absent or of the wrong type, and then reads as no year
        // instead of spoiling the whole entry.
        QCOMPARE(MediaPoster::fromJson(p.toJson()), std::optional<MediaPoster>(p));
        QCOMPARE(MediaPoster::fromJson(Json::parse("[\"u\",\"t\",null]"))->year, std::nullopt);
        QCOMPARE(MediaPoster::fromJson(Json::parse("[\"u\",\"t\",\"1995\"]"))->year, std::nullopt);
        QVERIFY(MediaPoster::fromJson(Json::parse("[\"u\",\"t\"]")).has_value());
        QVERIFY(!MediaPoster::fromJson(Json::parse("[\"u\"]")));
        QVERIFY(!MediaPoster::fromJson(Json::parse("[1,\"t\"]")));
        QVERIFY(!MediaPoster::fromJson(Json::parse("{\"p\":1}")));
    }

    // The feature search against a loopback stand-in of the service.
    void lookupAgainstService() {
        HttpServer server;
        QVERIFY(server.listen());
        QList<HttpRequest> requests;
        // Counts the "Busy" requests. The post-increment in the handler lets only the first one
        // see 0, so that one gets the 429 and the next gets a poster.
        int tooMany = 0;
        // Handles every path, so a wrong path would still be recorded and then show up in the path
        // check below. Requests are stored before the answer is chosen, which makes refused and
        // failed ones count too.
        server.setFallback([&](HttpExchange *ex) {
            const HttpRequest &r = ex->request();
            requests << r;
            const QString q = r.queryValue(QStringLiteral("query"));
            // The default is a valid answer with no results, which the lookup must treat as a miss
            // and not as a failure.
            QByteArray body = "{\"data\":[]}";
            if (q == QLatin1String("Alien"))
                body = "{\"data\":[{\"attributes\":{\"title\":\"Alien: Covenant\",\"year\":2017,\"img_url\":\"https://img/cov.jpg\"}}]}";
            else if (q == QLatin1String("Solaris"))
                body = "{\"data\":["
                    "                    {\"attributes\":{\"title\":\"Solaris\",\"year\":\"2003\",\"img_url\":\"https://img/s2003.jpg\"}},"
                    "                    {\"attributes\":{\"title\":\"Solaris\",\"year\":2001,\"img_url\":\"https://img/no-poster.jpg\"}},"
                    "                    {\"attributes\":{\"title\":\"Solaris\",\"original_title\":\"Solyaris\",\"year\":2001,\"img_url\":\"https://img/s1972.jpg\"}}]}";
            else if (q == QLatin1String("Busy") && tooMany++ == 0) {
                // Answers here and returns, because falling through would send a second response
                // on the same exchange.
                ex->respond(429, "slow down");
                return;
            } else if (q == QLatin1String("Busy"))
                body = "{\"data\":[{\"attributes\":{\"title\":\"Busy\",\"img_url\":\"http://img/busy.jpg\"}}]}";
            else if (q == QLatin1String("Broken")) {
                ex->respond(500, "oops");
                return;
            } else if (q == QLatin1String("Garbage"))
                body = "not json";
            ex->respond(200, body, "application/json");
        });
        HttpClient client(HttpClient::Options{});
        PosterSearchOptions opt;
        // The options hold a plain pointer, so the client has to outlive every lookup made with
        // them.
        opt.client = &client;
        opt.apiKey = QStringLiteral("test-key");
        // The port is known only once listen() has succeeded, so the address is built after that.
        opt.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        // One millisecond for both waits keeps the four-query case and the 429 retry from slowing
        // the test.
        opt.spacingMs = 1;
        opt.retryAfterMs = 1;

        // Clears the recorded requests first, so the counts below refer to the latest call alone.
        // value_or folds an await without a result into "no poster", so a failure cannot be told
        // from a miss here; the failure cases below catch the exception themselves. The options
        // are captured by reference, so later changes to them take effect.
        auto run = [&](const QString &title, std::optional<int> year, PosterKind kind = PosterKind::movie) {
            requests.clear();
            return test::await(openSubtitlesPoster(title, year, kind, opt)).value_or(std::nullopt);
        };

        // The head of "Alien: Covenant" equals the wanted title when both years are known.
        const auto alien = run(QStringLiteral("Alien"), 2017);
        QVERIFY(alien);
        QCOMPARE(alien->imageUrl, QStringLiteral("https://img/cov.jpg"));
        QCOMPARE(alien->year, 2017);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, QStringLiteral("/api/v1/features"));
        QCOMPARE(requests[0].header("Api-Key"), QByteArray("test-key"));
        QCOMPARE(requests[0].header("User-Agent"), QByteArray("Vexo Player v1.0"));
        QCOMPARE(requests[0].queryValue(QStringLiteral("type")), QStringLiteral("movie"));
        QCOMPARE(requests[0].queryValue(QStringLiteral("year")), QStringLiteral("2017"));
        // Without a year only the plain similarity counts, which is too low.
        QVERIFY(!run(QStringLiteral("Alien"), std::nullopt));
        // With no year to drop and no shorter title to try, the query variants come down to one.
        QCOMPARE(requests.size(), 1);
        QVERIFY(!requests[0].hasQueryItem(QStringLiteral("year")));

        // Years more than one apart are skipped, "no-poster" images never count, the original
        // title names the poster.
        const auto solaris = run(QStringLiteral("Solaris"), 2000);
        // Wanted is 2000. The first result, with its year given as the text "2003", is three years
        // off; the second is one year off but carries a no-poster image; the third is also one
        // year off and is taken.
        QVERIFY(solaris);
        QCOMPARE(solaris->imageUrl, QStringLiteral("https://img/s1972.jpg"));
        QCOMPARE(solaris->title, QStringLiteral("Solyaris"));

        // Queries in order, without repeats, until one gives a poster.
        QVERIFY(!run(QStringLiteral("Nothing (Extended Edition)"), 1990, PosterKind::series));
        // Two titles, each with and without the year, make four: the full title with 1990, the
        // full title alone, "Nothing" with 1990, "Nothing" alone. The service has no answer to any
        // of them, so the list runs to its end.
        QCOMPARE(requests.size(), 4);
        QCOMPARE(requests[0].queryValue(QStringLiteral("type")), QStringLiteral("tvshow"));
        QCOMPARE(requests[1].queryValue(QStringLiteral("query")), QStringLiteral("Nothing (Extended Edition)"));
        QVERIFY(!requests[1].hasQueryItem(QStringLiteral("year")));
        QCOMPARE(requests[2].queryValue(QStringLiteral("query")), QStringLiteral("Nothing"));
        QCOMPARE(requests[2].queryValue(QStringLiteral("year")), QStringLiteral("1990"));
        QVERIFY(!requests[3].hasQueryItem(QStringLiteral("year")));

        // A 429 is retried once.
        QVERIFY(run(QStringLiteral("Busy"), std::nullopt));
        // The refused request and its repeat.
        QCOMPARE(requests.size(), 2);

        // Failures fail the lookup.
        for (const QString &title : {QStringLiteral("Broken"), QStringLiteral("Garbage")}) {
            bool threw = false;
            QString text;
            // Catches inside the coroutine, so the exception type and its text can be examined. It
            // refers to the loop's variables, so it has to finish within the same pass.
            auto task = [&]() -> QCoro::Task<> {
                try {
                    co_await openSubtitlesPoster(title, std::nullopt, PosterKind::movie, opt);
                } catch (const HttpException &e) {
                    threw = true;
                    text = e.message();
                }
            };
            // Confirms that the task ran to its end; otherwise an unset flag could just mean that
            // the lookup was still waiting.
            QVERIFY(test::await(task()));
            QVERIFY2(threw, qPrintable(title));
            // A 500 gives a fixed text with the status in it. "Garbage" arrives with status 200
            // and fails only when its body is parsed, so just the exception type is checked there.
            if (title == QLatin1String("Broken"))
                QCOMPARE(text, QStringLiteral("features 500"));
        }

        // No key, or no title: no request at all.
        opt.apiKey = QString();
        QVERIFY(!run(QStringLiteral("Alien"), 2017));
        QCOMPARE(requests.size(), 0);
        // The key is set again so that the blank title is the only possible reason for sending
        // nothing.
        opt.apiKey = QStringLiteral("k");
        QVERIFY(!run(QStringLiteral("  "), 2017));
        QCOMPARE(requests.size(), 0);
    }

    // A series folder: one lookup for the series, seasons and episodes inherit it.
    void seriesScanInherits() {
        test::DataDir dir;
        MediaPosters posters;
        posters.gap = 0;
        posters.setFilePath(dir.file(QStringLiteral("media_posters.json")));
        FakeService service;
        // The folder name "Show (2010)" parses to title "Show" and year 2010, so this entry
        // answers the lookup for the folder itself.
        service.known[QStringLiteral("Show")] = poster(QStringLiteral("Show"), 2010);
        posters.setLookup(service.fn());
        Tree tree;
        tree.dir(QStringLiteral("/tv"), QStringLiteral("Season 1"));
        tree.dir(QStringLiteral("/tv"), QStringLiteral("Season 2"));
        for (const char *s : {"/tv/Season 1", "/tv/Season 2"})
            for (const char *e : {"Show.S01E01.mkv", "Show.S01E02.mkv"})
                tree.video(QString::fromLatin1(s), QString::fromLatin1(e));
        posters.setMark(kConn, QStringLiteral("/tv"), PosterKind::series);
        // Has to be connected before the scan starts, or the early signals would be missed.
        QSignalSpy scanSpy(&posters, &MediaPosters::scanChanged);
        const auto stored = test::await(posters.scanFolder(kConn, QStringLiteral("/tv"), QStringLiteral("Show (2010)"),
                                                           PosterKind::series, tree.fn(), {}));
        // One series folder, two seasons and four episodes: 1 + 2 + 4 = 7 stored posters from a
        // single lookup.
        QCOMPARE(stored, std::optional<int>(7));
        QCOMPARE(service.asked, QStringList{QStringLiteral("series|show|2010")});
        QCOMPARE(posters.posterOf(kConn, QStringLiteral("/tv/Season 2/Show.S01E02.mkv"))->title, QStringLiteral("Show"));
        QVERIFY(scanSpy.count() >= 2);
        QVERIFY(!posters.scan());
    }

    // A movie folder whose own lookup finds nothing takes its one video's poster.
    void movieFolderTakesVideoPoster() {
        MediaPosters posters;
        posters.gap = 0;
        FakeService service;
        // This is the title parsed from the file name. The folder asks for "Heat", which is not in
        // the table, so its own lookup misses although the poster found through the video bears
        // that title.
        service.known[QStringLiteral("Heat Directors Copy")] = poster(QStringLiteral("Heat"), 1995);
        posters.setLookup(service.fn());
        Tree tree;
        tree.video(QStringLiteral("/m/heat"), QStringLiteral("Heat.Directors.Copy.1995.mkv"));
        // Added by hand, since Tree only has helpers for folders and videos. With both flags false
        // the entry is neither, and it must not get a poster or stop the video from counting as
        // the only one.
        tree.folders[QStringLiteral("/m/heat")].push_back({QStringLiteral("/m/heat/cover.jpg"), QStringLiteral("cover.jpg"), false, false});
        const auto stored = test::await(posters.scanFolder(kConn, QStringLiteral("/m/heat"), QStringLiteral("Heat (1995)"),
                                                           PosterKind::movie, tree.fn(), {}));
        // The video and the folder that takes over its poster; the image file is not counted.
        QCOMPARE(stored, std::optional<int>(2));
        QCOMPARE(posters.posterOf(kConn, QStringLiteral("/m/heat"))->title, QStringLiteral("Heat"));
        QVERIFY(!posters.posterOf(kConn, QStringLiteral("/m/heat/cover.jpg")));
    }

    void unmarkAndForget() {
        MediaPosters posters;
        posters.gap = 0;
        FakeService service;
        service.known[QStringLiteral("A")] = poster(QStringLiteral("A"));
        service.known[QStringLiteral("B")] = poster(QStringLiteral("B"));
        posters.setLookup(service.fn());
        Tree tree;
        tree.video(QStringLiteral("/a"), QStringLiteral("A.mkv"));
        tree.video(QStringLiteral("/b"), QStringLiteral("B.mkv"));
        for (const char *f : {"/a", "/b"}) {
            posters.setMark(kConn, QString::fromLatin1(f), PosterKind::movie);
            // The folder title "x" is unknown to the service, so the posters come from the videos.
            test::await(posters.scanFolder(kConn, QString::fromLatin1(f), QStringLiteral("x"), PosterKind::movie, tree.fn(), {}));
        }
        QVERIFY(posters.posterOf(kConn, QStringLiteral("/a/A.mkv")));
        // Passing no kind removes the mark, and with it the posters stored below that folder. "/b"
        // has its own mark and keeps its poster.
        posters.setMark(kConn, QStringLiteral("/a"), std::nullopt);
        QVERIFY(!posters.markOf(kConn, QStringLiteral("/a")));
        QVERIFY(!posters.posterOf(kConn, QStringLiteral("/a/A.mkv")));
        QVERIFY(posters.posterOf(kConn, QStringLiteral("/b/B.mkv")));
        // Marking again removes nothing.
        posters.setMark(kConn, QStringLiteral("/b"), PosterKind::series);
        QVERIFY(posters.posterOf(kConn, QStringLiteral("/b/B.mkv")));

        // Another server with a path that starts the same stays; the answers stay too.
        posters.setMark(QStringLiteral("srv10"), QStringLiteral("/b"), PosterKind::movie);
        // Emptied here so that the last check sees only queries sent after the connection was
        // forgotten.
        service.asked.clear();
        posters.forgetConnection(kConn);
        QVERIFY(!posters.markOf(kConn, QStringLiteral("/b")));
        QVERIFY(!posters.posterOf(kConn, QStringLiteral("/b/B.mkv")));
        QVERIFY(posters.markOf(QStringLiteral("srv10"), QStringLiteral("/b")));
        // Posters are stored by connection and path, while answers are cached by query. Forgetting
        // the connection drops the first and keeps the second, so this scan restores the poster
        // without asking the service.
        test::await(posters.scanFolder(kConn, QStringLiteral("/b"), QStringLiteral("x"), PosterKind::movie, tree.fn(), {}));
        QVERIFY(posters.posterOf(kConn, QStringLiteral("/b/B.mkv")));
        QVERIFY(service.asked.isEmpty());  // both answers came from the cache
    }

    // Misses are kept for 7 days, failures not at all; retrying misses asks again.
    void missesAndFailures() {
        test::DataDir dir;
        const QString path = dir.file(QStringLiteral("media_posters.json"));
        const qint64 now = Clock::nowMs();
        MediaPosters::Store file = MediaPosters::Store::object();
        // One second past the lifetime of a miss, so it must be asked again; the entry below is
        // one second old and must still hold. The keys have the form FakeService records, with
        // nothing after the last bar because the file names carry no year.
        file["q"]["movie|old miss|"] = MediaPosters::Store{{"p", nullptr}, {"t", now - MediaPosters::kMissTtlMs - 1000}};
        file["q"]["movie|fresh miss|"] = MediaPosters::Store{{"p", nullptr}, {"t", now - 1000}};
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(file.dump()));
        f.close();

        MediaPosters posters;
        posters.gap = 0;
        // The file has to be complete by now, as the prepared misses are to be found in it.
        posters.setFilePath(path);
        FakeService service;
        service.failing << QStringLiteral("Flaky");
        posters.setLookup(service.fn());
        Tree tree;
        for (const char *n : {"Old Miss.mkv", "Fresh Miss.mkv", "Flaky.mkv"})
            tree.video(QStringLiteral("/m"), QString::fromLatin1(n));
        auto scan = [&](bool retry) {
            service.asked.clear();
            MediaPosters::ScanOptions o;
            // Leaves out the lookup for the folder itself, so the recorded queries belong to the
            // three videos alone.
            o.lookupSelf = false;
            o.retryMisses = retry;
            test::await(posters.scanFolder(kConn, QStringLiteral("/m"), QStringLiteral("m"), PosterKind::movie, tree.fn(), o));
        };
        scan(false);
        // "Fresh Miss" is answered from the file. The other two are asked in the order they were
        // added to the folder.
        QCOMPARE(service.asked, (QStringList{QStringLiteral("movie|old miss|"), QStringLiteral("movie|flaky|")}));
        scan(false);
        // The first scan stored a new miss for "Old Miss", so it is no longer asked. The failure
        // of "Flaky" left nothing behind and is tried again.
        QCOMPARE(service.asked, QStringList{QStringLiteral("movie|flaky|")});
        scan(true);
        QCOMPARE(service.asked.size(), 3);
    }

    void scanLimits() {
        MediaPosters posters;
        posters.gap = 0;
        FakeService service;
        posters.setLookup(service.fn());
        Tree tree;
        // Each name is different, so no query can be answered from the cache and the count shows
        // the limit itself. The service knows none of them.
        for (int i = 0; i < 5000; ++i)
            tree.video(QStringLiteral("/big"), QStringLiteral("Film %1.mkv").arg(i));
        QString deep = QStringLiteral("/deep");
        for (int d = 1; d <= 7; ++d) {
            tree.dir(deep, QStringLiteral("Level %1").arg(d));
            deep += QStringLiteral("/Level %1").arg(d);
        }
        test::await(posters.scanFolder(kConn, QStringLiteral("/big"), QStringLiteral("Big"), PosterKind::movie, tree.fn(), {}), 60000);
        // One lookup for the folder and 3000 for its videos; the remaining 2000 of the 5000 are
        // not asked for.
        QCOMPARE(service.asked.size(), 1 + 3000);

        service.asked.clear();
        tree.listings = 0;
        test::await(posters.scanFolder(kConn, QStringLiteral("/deep"), QStringLiteral("Deep"), PosterKind::movie, tree.fn(), {}));
        // Folders down to six levels below get their own lookup; only levels 0..5 are listed.
        QCOMPARE(service.asked.size(), 7);
        QCOMPARE(tree.listings, 6);
    }

    void automaticFill() {
        MediaPosters posters;
        posters.gap = 0;
        FakeService service;
        service.known[QStringLiteral("New Film")] = poster(QStringLiteral("New Film"));
        posters.setLookup(service.fn());
        // The entries are passed in directly, so filling a folder needs no Tree and no listing.
        const QList<PosterEntry> entries{{QStringLiteral("/m/sub/New.Film.mkv"), QStringLiteral("New.Film.mkv"), false, true},
                                         {QStringLiteral("/m/sub/notes.txt"), QStringLiteral("notes.txt"), false, false},
                                         {QStringLiteral("/m/sub/Extras"), QStringLiteral("Extras"), true, false}};
        // Runs from the root down to the open folder. The mark is put on "/m", one level above, so
        // it has to be found through this list.
        const QStringList path{QStringLiteral("/"), QStringLiteral("/m"), QStringLiteral("/m/sub")};

        test::await(posters.fillFolder(kConn, entries, QStringLiteral("sub"), path));
        QVERIFY(service.asked.isEmpty());  // nothing marked

        posters.setMark(kConn, QStringLiteral("/m"), PosterKind::movie);
        bool allowed = false;
        // Captured by reference, so changing the variable later switches the filling on without
        // setting the callback again.
        posters.setAutoAllowed([&] { return allowed; });
        test::await(posters.fillFolder(kConn, entries, QStringLiteral("sub"), path));
        QVERIFY(service.asked.isEmpty());  // switched off

        allowed = true;
        test::await(posters.fillFolder(kConn, entries, QStringLiteral("sub"), path));
        QCOMPARE(service.asked, QStringList{QStringLiteral("movie|new film|")});  // the subfolder is not looked up
        QCOMPARE(posters.posterOf(kConn, QStringLiteral("/m/sub/New.Film.mkv"))->title, QStringLiteral("New Film"));
        // Found under the mark: unmarking removes it.
        posters.setMark(kConn, QStringLiteral("/m"), std::nullopt);
        QVERIFY(!posters.posterOf(kConn, QStringLiteral("/m/sub/New.Film.mkv")));
    }

    // The file: debounced writes, round trip, damaged files kept aside, never wiped.
    void fileStore() {
        test::DataDir dir;
        const QString path = dir.file(QStringLiteral("media_posters.json"));
        {
            // Time moves only through advance(), which lets the debounce be checked to the
            // millisecond.
            ManualClockScope clock;
            MediaPosters posters;
            posters.setFilePath(path);
            posters.setMark(kConn, QStringLiteral("/a"), PosterKind::movie);
            QVERIFY(!QFile::exists(path));
            // One millisecond short of the delay there must be no file yet; the next single
            // millisecond brings the write.
            clock.clock.advance(MediaPosters::kSaveDebounceMs - 1);
            QVERIFY(!QFile::exists(path));
            clock.clock.advance(1);
            QVERIFY(QFile::exists(path));
        }
        {
            // A second object on the same path, so the mark can only have come from the file.
            MediaPosters posters;
            posters.setFilePath(path);
            QCOMPARE(posters.markOf(kConn, QStringLiteral("/a")), std::optional<PosterKind>(PosterKind::movie));
        }
        // Damaged: kept aside under another name, the store starts empty and writes a new file.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Cut off in the middle of a string, so it cannot be parsed as JSON.
        f.write("{\"m\": {\"x\": \"mov");
        f.close();
        {
            MediaPosters posters;
            posters.setFilePath(path);
            QVERIFY(!posters.markOf(kConn, QStringLiteral("/a")));
            posters.setMark(kConn, QStringLiteral("/b"), PosterKind::series);
            // Writes at once instead of waiting for the debounce, as no manual clock is running
            // here.
            posters.flush();
        }
        // The ending of the name varies, hence the pattern. Exactly one match shows that the later
        // write of the new store did not set a second file aside.
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("media_posters.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QFile kept(dir.file(aside[0]));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{\"m\": {\"x\": \"mov"));
        // Members of the wrong type read as empty ones.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // This is valid JSON, unlike the case above; only the types inside are wrong, and reading
        // marks and posters must simply find nothing.
        f.write("{\"m\": [1], \"p\": 3, \"q\": null}");
        f.close();
        MediaPosters posters;
        posters.setFilePath(path);
        QVERIFY(!posters.markOf(kConn, QStringLiteral("/a")));
        QVERIFY(!posters.posterOf(kConn, QStringLiteral("/a")));
    }

    // A writer killed in the middle of its write leaves the old file whole.
    void killedWriteKeepsOldFile() {
        test::DataDir dir;
        const QString path = dir.file(QStringLiteral("media_posters.json"));
        {
            MediaPosters posters;
            posters.setFilePath(path);
            posters.setMark(kConn, QStringLiteral("/old"), PosterKind::movie);
            // Puts the first version on disk before its bytes are read as the reference for the
            // later comparison.
            posters.flush();
        }
        QFile oldFile(path);
        QVERIFY(oldFile.open(QIODevice::ReadOnly));
        const QByteArray old = oldFile.readAll();
        oldFile.close();

        // A helper program that must sit next to the test binary; if it is absent, the check below
        // prints the path that was expected.
        const QString writer = QCoreApplication::applicationDirPath() + QStringLiteral("/posters_writer");
        QVERIFY2(QFile::exists(writer), qPrintable(writer));
        // The old file must stay whole whether the writer dies before, during or after its
        // write; the run counts only when the kill landed before the writer ended.
        bool killedMidway = false;
        // The writer may finish before the signal reaches it, so up to five attempts are made to
        // hit it in time.
        for (int attempt = 0; attempt < 5 && !killedMidway; ++attempt) {
            QProcess child;
            child.start(writer, {path, QStringLiteral("1000000")});
            QVERIFY(child.waitForStarted(10000));
            QDeadlineTimer deadline(120000);
            // Waits until the writer prints "writing", so the kill is aimed at the write and not
            // at the start-up. The loop also ends if the writer exits or the deadline passes.
            while (!deadline.hasExpired() && !child.readAllStandardOutput().contains("writing") &&
                   child.state() == QProcess::Running)
                child.waitForReadyRead(100);
            ::kill(pid_t(child.processId()), SIGKILL);
            // The exit status is settled only once the process has been waited for, so this comes
            // before it is read.
            QVERIFY(child.waitForFinished(10000));
            // Death by SIGKILL is reported as CrashExit. A normal exit means that the signal came
            // too late and the attempt proves nothing.
            killedMidway = child.exitStatus() == QProcess::CrashExit;
            // Opened anew by path on each attempt, so that it shows the file now in place even if
            // the old one was replaced under the same name.
            QFile now(path);
            QVERIFY(now.open(QIODevice::ReadOnly));
            if (killedMidway)
                QCOMPARE(now.readAll(), old);
        }
        // Without this the test would pass even if no attempt had caught the writer alive.
        QVERIFY(killedMidway);
    }
};

// Provides a QCoreApplication without a GUI, which applicationDirPath() and the event-driven parts
// need. The moc file is included afterwards because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TstMediaPosters)
#include "tst_media_posters.moc"
