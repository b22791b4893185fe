// Online subtitle search: queries, ranking, the two services against loopback HTTPS stand-ins,
// ZIP reading, the movie hash, the automatic pick and the cache, and the accounts in the real
// secure store.
#include "features/subtitles/online_subtitle.h"
#include "features/subtitles/opensubtitles_provider.h"
#include "features/subtitles/subsource_provider.h"
#include "features/subtitles/subtitle_accounts.h"
#include "features/subtitles/subtitle_services.h"
#include "features/subtitles/subtitle_zip.h"
#include "player/subtitle_session.h"
#include "fixtures/hostile_server.h"
#include "fixtures/provider_fixture.h"
#include "fixtures/tls_front.h"
#include "subtitle_stand_in.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace vexo;
using test::Outcome;
using test::SubtitleStandIn;
using test::ZipEntry;

namespace {

const QString kFakeKey = QStringLiteral("testkey0000000000000000000000000");
const QByteArray kSrt = "1\n00:00:00,000 --> 00:00:05,000\nMerhaba\n\n";

// Title and year together make the query well identified, which the automatic pick and the cache
// both look at. Season and episode stay unset, so the services are asked for a movie.
SubtitleQuery movieQuery(QStringList languages = {"tr", "en"})
{
    SubtitleQuery q;
    q.title = QStringLiteral("The Matrix");
    q.year = 1999;
    q.languages = languages;
    return q;
}

// The id doubles as the download reference, so a test that names an id also knows which file the
// provider will ask for. The release text is never empty here; ranking tests that want language
// points alone must clear it.
OnlineSubtitle result(QString provider, QString id, QString language, bool hash = false)
{
    OnlineSubtitle r;
    r.provider = provider;
    r.id = id;
    r.downloadRef = id;
    r.language = language;
    r.release = QStringLiteral("release ") + id;
    r.hashMatch = hash;
    return r;
}

// A body that is not a JSON object gives an empty object, so the comparisons that follow fail on
// missing values.
QJsonObject bodyOf(const HttpRequest &r) { return QJsonDocument::fromJson(r.body).object(); }

// Builds a search answer from id, language and hash flag. The number is used as the entry's id and
// as its file_id, so the downloads a test sees can be matched to the results it offered.
QByteArray osSearchReply(const QList<std::tuple<int, QString, bool>> &items)
{
    // Starts as an array, so that an empty list of items is sent as [] and not as null.
    nlohmann::json data = nlohmann::json::array();
    // The extra pair of braces around the file fields makes "files" an array holding one object,
    // the shape the parser reads.
    for (const auto &[id, lang, hash] : items)
        data.push_back({{"id", std::to_string(id)},
                        {"attributes",
                         {{"language", lang.toStdString()},
                          {"release", "Release." + std::to_string(id)},
                          {"download_count", 10},
                          {"moviehash_match", hash},
                          {"files", {{{"file_id", id}, {"file_name", "f.srt"}}}}}}});
    return QByteArray::fromStdString(nlohmann::json{{"data", data}}.dump());
}

// Accounts with an OpenSubtitles key and, when asked, a user, a password and a SubSource key.
void configure(SubtitleAccounts &accounts, QString user = {}, QString password = {}, QString subsource = {})
{
    // The values are usable after this even on SecureStore(nullptr), which has no store behind it,
    // so most tests need no secure store session. Each call replaces the whole set: leaving out
    // the password or the SubSource key clears it.
    QVERIFY(test::await(accounts.save(kFakeKey, user, password, subsource)));
}

}  // namespace

class TestOnlineSubtitles : public QObject {
    Q_OBJECT

    SubtitleStandIn m_os;
    SubtitleStandIn m_ss;

    OpenSubtitlesProvider::Endpoint osEndpoint(QString domain = QStringLiteral("localhost"))
    {
        return {m_os.base(), domain};
    }
    SubtitleServices::Setup setup()
    {
        return SubtitleServices::Setup{SecureStore(nullptr), QString(), osEndpoint(), m_ss.base()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(test::TestCa::trustInProcess());
        QVERIFY(m_os.start());
        QVERIFY(m_ss.start());
    }

    // Many tests count requests or take the first one for a path, so leftovers from the previous
    // row would change what they see. The servers keep running and their ports stay the same.
    void init()
    {
        m_os.routes.clear();
        m_os.seen.clear();
        m_ss.routes.clear();
        m_ss.seen.clear();
        m_os.prefixRoute = {};
        m_ss.prefixRoute = {};
    }

    // ----- queries -----

    void fromFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("season");
        QTest::addColumn<int>("episode");
        // In these rows -1 means that the field is unset. The words after the year, such as
        // resolution and source, do not become part of the title.
        QTest::newRow("movie") << "The.Matrix.1999.1080p.BluRay.mkv" << "The Matrix" << 1999 << -1 << -1;
        QTest::newRow("episode") << "Show.Name.S02E05.720p.mkv" << "Show Name" << -1 << 2 << 5;
        QTest::newRow("cross form") << "show.name.2x05.mkv" << "show name" << -1 << 2 << 5;
        // The tag in front is dropped, the year is found inside brackets, and the letter outside
        // ASCII is kept.
        QTest::newRow("tag and bracket year") << "[TR] Film Adı (2019).mp4" << "Film Adı" << 2019 << -1 << -1;
        // Cutting the name at the year would leave no title to search for, so the number serves as
        // title and as year.
        QTest::newRow("only a year") << "2019.mkv" << "2019" << 2019 << -1 << -1;
        QTest::newRow("no year") << "Some_Film.avi" << "Some Film" << -1 << -1 << -1;
    }
    void fromFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(int, year);
        QFETCH(int, season);
        QFETCH(int, episode);
        // The languages and the hash are passed in, not read from the name. The query keeps the
        // full file name as well, because ranking later compares its words with the release names.
        const SubtitleQuery q = queryFromFileName(name, {"tr", "en"}, QString("abc"));
        QCOMPARE(q.title, title);
        QCOMPARE(q.year.value_or(-1), year);
        QCOMPARE(q.season.value_or(-1), season);
        QCOMPARE(q.episode.value_or(-1), episode);
        QCOMPARE(q.fileName, std::optional<QString>(name));
        QCOMPARE(q.fileHash, std::optional<QString>("abc"));
        // A file name gives neither a TMDB id nor a native title, so both must stay unset.
        QVERIFY(!q.tmdbId && !q.nativeTitle);
    }

    void keysAndCopies()
    {
        // The key is the title in lower case, the year, two fields that stay empty for a movie,
        // and the languages. Cache files are named after it, so a change of format makes existing
        // entries unreachable.
        QCOMPARE(queryFromFileName("The.Matrix.1999.1080p.BluRay.mkv", {"tr", "en"}).cacheKey(),
                 QString("the matrix|1999|||tr,en"));
        SubtitleQuery q = movieQuery({"en", "tr"});
        QCOMPARE(q.cacheKey(), QString("the matrix|1999|||en,tr"));  // the order of languages counts
        q.nativeTitle = QStringLiteral("Matrix");
        q.tmdbId = 603;
        q.fileHash = QStringLiteral("8e245d9679d31e12");
        q.fileName = QStringLiteral("m.mkv");
        // The native title takes the place of the title. The TMDB id, the hash and the file name
        // do not enter the key, so two files of the same film share one cached pick.
        QCOMPARE(q.cacheKey(), QString("matrix|1999|||en,tr"));
        // A new title means another film, so the hash, the TMDB id and the native title of the old
        // one must go. File name and year are kept.
        const SubtitleQuery retitled = q.copyWith({.title = QString("Other")});
        QVERIFY(!retitled.fileHash && !retitled.tmdbId && !retitled.nativeTitle);
        QCOMPARE(retitled.fileName, q.fileName);
        QCOMPARE(retitled.year, q.year);
        // Setting only season and episode does not count as another title, so the hash survives.
        const SubtitleQuery episode = q.copyWith({.season = 1, .episode = 2});
        QCOMPARE(episode.fileHash, q.fileHash);
        QCOMPARE(episode.season, std::optional<int>(1));

        QCOMPARE(yearIn("Film (2019)"), std::optional<int>(2019));
        QCOMPARE(yearIn("Film.2019.1080p"), std::optional<int>(2019));
        // The digits must stand apart from letters: a year glued to a word is not one, while a dot
        // or a bracket in front is enough.
        QCOMPARE(yearIn("Film2019"), std::optional<int>());
        QCOMPARE(yearIn("1080p"), std::optional<int>());
        QCOMPARE(subtitleSourceFromWire("subsource"), SubtitleSource::subsource);
        QCOMPARE(subtitleSourceFromWire("openSubtitles"), SubtitleSource::openSubtitles);
        // An unknown name falls back to searching all sources and raises no error.
        QCOMPARE(subtitleSourceFromWire("bogus"), SubtitleSource::all);
        QCOMPARE(SubtitleServiceException(SubtitleServiceFailure::quota, "opensubtitles").text(),
                 QString("SubtitleServiceException(opensubtitles, quota)"));
    }

    void safeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "Film.tr.srt" << "Film.tr.srt";
        // Keeping the part after the last slash leaves ".bashrc", and the leading dot is then
        // removed so that the file is not a hidden one.
        QTest::newRow("parent path") << "../../.bashrc" << "bashrc";
        // Backslashes separate folders too, whatever system the test runs on.
        QTest::newRow("windows path") << "C:\\x\\y.srt" << "y.srt";
        QTest::newRow("control") << QString("a\nb\x01.srt") << "ab.srt";
        // Once the dots are gone nothing is left, so the fixed fallback name is used, as it is for
        // an empty name.
        QTest::newRow("only dots") << ".." << "subtitle.srt";
        QTest::newRow("empty") << "" << "subtitle.srt";
    }
    void safeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(safeSubtitleName(name), safe);
    }

    void ranking()
    {
        SubtitleQuery q = movieQuery({"tr", "en"});
        // With no release text and no file name in the query, the language alone decides the
        // score.
        const auto plain = [&](QString lang) {
            OnlineSubtitle r = result("subsource", "1", lang);
            r.release = QString();
            return SubtitleServices::score(q, r);
        };
        // The place in the query's list counts: 800 for the first language and 400 for the second.
        // A language that was not asked for is pushed below zero, so it sorts after the wanted
        // ones.
        QCOMPARE(plain("tr"), 800.0);
        QCOMPARE(plain("en"), 400.0);
        QCOMPARE(plain("de"), -500.0);

        q.fileName = QStringLiteral("The.Matrix.1999.1080p.BluRay.x264.mkv");  // words: matrix 1999 1080p bluray x264
        // The release shares three of the five words of the file name, which brings 150 * 3 / 5 =
        // 90 points. The two flags set below cost points, and the hash match adds more than the
        // first language does.
        OnlineSubtitle r = result("opensubtitles", "2", "tr", true);
        r.release = QStringLiteral("Matrix 1999 BluRay");
        r.downloads = 999;
        r.machineTranslated = true;
        r.hearingImpaired = true;
        // The terms are written out so that a changed weight can be found by eye. Together they
        // make 800 + 1000 + 90 + 24 - 120 - 20 + 5 = 1779.
        QCOMPARE(SubtitleServices::score(q, r), 800 + 1000 + 150.0 * 3 / 5 + 3 * 8 - 120 - 20 + 5);

        // The input is in the reverse of the wanted order, so a ranking that left the list as it
        // was would fail.
        const QList<OnlineSubtitle> ranked = SubtitleServices::rank(
            q, {result("subsource", "de", "de"), result("subsource", "en", "en"), result("subsource", "tr", "tr")});
        QCOMPARE(ranked[0].id, QString("tr"));
        QCOMPARE(ranked[1].id, QString("en"));
        QCOMPARE(ranked[2].id, QString("de"));
        // "The", "and", the single letter and the extension carry no information about the release
        // and are dropped. Lower case must also work for the Turkish letters.
        QCOMPARE(subtitleRankWords("The.Movie.and.Çağrı.x.srt"), QStringList({"movie", "çağrı"}));
    }

    // ----- OpenSubtitles -----

    void osSearchParameters_data()
    {
        QTest::addColumn<bool>("episode");
        QTest::newRow("episode with tmdb id") << true;
        QTest::newRow("movie by title") << false;
    }
    void osSearchParameters()
    {
        QFETCH(bool, episode);
        SubtitleAccounts accounts(SecureStore(nullptr));
        configure(accounts);
        OpenSubtitlesProvider os(&accounts, osEndpoint());
        // The service answers with the language in capitals. The provider has to lower it, or it
        // would match none of the codes in the query.
        m_os.json("/api/v1/subtitles", 200, osSearchReply({{7, "TR", true}}));
        SubtitleQuery q = movieQuery({"tr", "en"});
        if (episode) {
            q.tmdbId = 1399;
            q.season = 2;
            q.episode = 5;
        }
        const auto got = test::await(os.search(q));
        QVERIFY(got);
        QCOMPARE(got->size(), 1);
        QCOMPARE(got->first().language, QString("tr"));
        QVERIFY(got->first().hashMatch);
        QCOMPARE(got->first().downloadRef, QString("7"));
        // value(0) gives an empty request when none arrived, so the comparisons below fail instead
        // of reading past the end of the list.
        const HttpRequest r = m_os.to("/api/v1/subtitles").value(0);
        // The codes are sent in alphabetical order although the query says tr first. The
        // preference between them is applied later, by the ranking.
        QCOMPARE(r.queryValue("languages"), QString("en,tr"));
        QCOMPARE(r.header("Api-Key"), kFakeKey.toUtf8());
        QCOMPARE(r.header("User-Agent"), QByteArray("Vexo Player v1.0"));
        // No user is configured, so the key is the whole identification and no sign-in takes
        // place.
        QVERIFY(!r.hasHeader("Authorization"));
        if (episode) {
            // For an episode the TMDB id is sent as the parent, meaning the show, together with
            // season and episode.
            QCOMPARE(r.queryValue("parent_tmdb_id"), QString("1399"));
            QCOMPARE(r.queryValue("season_number"), QString("2"));
            QCOMPARE(r.queryValue("episode_number"), QString("5"));
            QCOMPARE(r.queryValue("type"), QString("episode"));
            // Once the id names the show, the text query and the year are left out.
            QVERIFY(!r.hasQueryItem("query") && !r.hasQueryItem("year") && !r.hasQueryItem("tmdb_id"));
        } else {
            // Without an id the title is sent as text, in lower case, with the year beside it.
            QCOMPARE(r.queryValue("query"), QString("the matrix"));
            QCOMPARE(r.queryValue("year"), QString("1999"));
            QCOMPARE(r.queryValue("type"), QString("movie"));
        }
    }

    void osParse()
    {
        // The first entry has no file and so nothing to download. The second has a numeric id and
        // a fractional download count. The third has no language and a file_id that is a string.
        const QByteArray body = "{\"data\":[\n"
"            {\"id\":\"1\",\"attributes\":{\"language\":\"EN\",\"files\":[]}},\n"
"            {\"id\":2,\"attributes\":{\"language\":\"tr\",\"download_count\":12.9,\"ai_translated\":true,\"hearing_impaired\":true,\n"
"              \"files\":[{\"file_id\":555,\"file_name\":\"From.File.srt\"}]}},\n"
"            {\"id\":\"3\",\"attributes\":{\"release\":\"Rel\",\"machine_translated\":false,\"files\":[{\"file_id\":\"x9\"}]}}]}";
        const QList<OnlineSubtitle> got = parseOpenSubtitles(body);
        // Only the entry without files is dropped; a missing language is no reason to lose a
        // result.
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].id, QString("2"));
        QCOMPARE(got[0].release, QString("From.File.srt"));  // no release: the first file's name
        QCOMPARE(got[0].downloads, 12);
        // The entry carries only ai_translated, so that flag also counts as machine translated.
        QVERIFY(got[0].machineTranslated && got[0].hearingImpaired && !got[0].hashMatch);
        QCOMPARE(got[0].downloadRef, QString("555"));
        QCOMPARE(got[1].downloadRef, QString("x9"));
        QCOMPARE(got[1].language, QString());
        // The parser itself answers bad JSON with an empty list. The provider's search reports the
        // same input as a failure, as a later test shows.
        QVERIFY(parseOpenSubtitles("not json").isEmpty());
    }

    void osSignInMovesHost_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QByteArray>("host");
        QTest::newRow("under the domain") << "https://localhost/api/v1" << QByteArray("localhost");
        // The host in base_url lies outside the configured domain, so the answer must not move
        // later requests, which carry the key and the token.
        QTest::newRow("another domain") << "https://evil.example/api/v1" << QByteArray("127.0.0.1");
        // The name ends in "localhost" but is no subdomain of it. A plain comparison of endings
        // would accept it.
        QTest::newRow("domain as a suffix only") << "https://notlocalhost" << QByteArray("127.0.0.1");
    }
    void osSignInMovesHost()
    {
        QFETCH(QString, baseUrl);
        QFETCH(QByteArray, host);
        SubtitleAccounts accounts(SecureStore(nullptr));
        // Blanks around the user name are trimmed, while those in the password belong to it and
        // must reach the login unchanged.
        configure(accounts, "  neo ", " pw ");
        OpenSubtitlesProvider os(&accounts, osEndpoint());
        m_os.json("/api/v1/login", 200,
                  QByteArray::fromStdString(nlohmann::json{{"token", "tok"}, {"base_url", baseUrl.toStdString()}}.dump()));
        m_os.json("/api/v1/download", 200,
                  QByteArray::fromStdString(
                      nlohmann::json{{"link", m_os.base().toString().toStdString() + "/files/a.srt"}, {"file_name", "../Film.tr.srt"}}
                          .dump()));
        m_os.routes["/files/a.srt"] = [](HttpExchange *ex) { ex->respond(200, kSrt, "application/x-subrip"); };
        m_os.json("/api/v1/subtitles", 200, "{\"data\":[]}");
        m_os.json("/api/v1/infos/formats", 200, "{}");

        // One download makes three requests in turn: the login, the request for a link, and the
        // file itself.
        const auto fetched = test::await(os.download(result("opensubtitles", "12345", "tr")));
        QVERIFY(fetched);
        QCOMPARE(fetched->bytes, kSrt);
        QCOMPARE(fetched->name, QString("Film.tr.srt"));
        QCOMPARE(fetched->lang, QString("tr"));
        const HttpRequest login = m_os.to("/api/v1/login").value(0);
        // The login goes to the configured address, since the other host is not known before its
        // answer.
        QCOMPARE(login.header("Host"), QByteArray("127.0.0.1:") + QByteArray::number(m_os.port()));
        QCOMPARE(bodyOf(login).value("username").toString(), QString("neo"));
        QCOMPARE(bodyOf(login).value("password").toString(), QString(" pw "));
        const HttpRequest dl = m_os.to("/api/v1/download").value(0);
        QCOMPARE(dl.header("Host"), host + ':' + QByteArray::number(m_os.port()));
        QCOMPARE(dl.header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(dl.header("Content-Type"), QByteArray("application/json"));
        // A reference made of digits is sent as a JSON number. One such as "abc", used further
        // down, goes out as a string.
        QVERIFY(bodyOf(dl).value("file_id").isDouble());
        QCOMPARE(bodyOf(dl).value("file_id").toInt(), 12345);
        const HttpRequest file = m_os.to("/files/a.srt").value(0);
        // The link may lead to any server, so neither the key nor the token goes along with the
        // request for the file.
        QVERIFY(!file.hasHeader("Api-Key") && !file.hasHeader("Authorization"));

        // Later searches and checks go to the same host; the token is reused until a check.
        QVERIFY(test::await(os.search(movieQuery())));
        QCOMPARE(m_os.to("/api/v1/subtitles").value(0).header("Host"), host + ':' + QByteArray::number(m_os.port()));
        QVERIFY(test::await(os.download(result("opensubtitles", "abc", "tr"))));
        // Two downloads and a search later there is still one login: the token is kept between
        // calls.
        QCOMPARE(m_os.to("/api/v1/login").size(), 1);
        QCOMPARE(bodyOf(m_os.to("/api/v1/download").value(1)).value("file_id").toString(), QString("abc"));
        // An empty optional means that no failure was found. The check signs in again even though
        // a token is held, because only a new login proves that the saved password still works;
        // hence the second login below.
        QCOMPARE(*test::await(os.check()), std::optional<SubtitleServiceFailure>());
        QCOMPARE(m_os.to("/api/v1/login").size(), 2);
        QCOMPARE(m_os.to("/api/v1/infos/formats").value(0).header("Host"), host + ':' + QByteArray::number(m_os.port()));
    }

    void osNoPasswordNoAuthorization()
    {
        SubtitleAccounts accounts(SecureStore(nullptr));
        configure(accounts, "neo", "pw");
        OpenSubtitlesProvider os(&accounts, osEndpoint());
        m_os.json("/api/v1/login", 200, "{\"token\":\"tok\"}");
        m_os.json("/api/v1/download", 200, "{}");
        // The answer has no link, so the download fails, but by then the request has gone out with
        // the token, and that is what the next lines check.
        Outcome<FetchedSubtitle> first(os.download(result("opensubtitles", "1", "tr")));  // no link: fails
        QVERIFY(first.wait(vexo::test::kHangMs) && first.error());
        QCOMPARE(m_os.to("/api/v1/download").value(0).header("Authorization"), QByteArray("Bearer tok"));

        // Saving the account without a password has to end the earlier sign-in. The same provider
        // object is used on purpose, because it still holds the token.
        configure(accounts, "neo", "");
        m_os.json("/api/v1/subtitles", 200, "{\"data\":[]}");
        QVERIFY(test::await(os.search(movieQuery())));
        QVERIFY(!m_os.to("/api/v1/subtitles").value(0).hasHeader("Authorization"));
        Outcome<FetchedSubtitle> again(os.download(result("opensubtitles", "1", "tr")));
        QVERIFY(again.wait(vexo::test::kHangMs));
        // Two downloads were made, but only the first had a password to sign in with.
        QCOMPARE(m_os.to("/api/v1/login").size(), 1);  // no new sign-in without a password
        QVERIFY(!m_os.to("/api/v1/download").value(1).hasHeader("Authorization"));
        // The token itself is gone, and not merely left out of the requests.
        QVERIFY(!os.token());
    }

    void osFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("failure");
        QTest::newRow("download 406") << "/api/v1/download" << 406 << QByteArray("{}") << int(SubtitleServiceFailure::quota);
        QTest::newRow("download 429") << "/api/v1/download" << 429 << QByteArray("{}") << int(SubtitleServiceFailure::quota);
        // A successful status without a link is read as a used-up allowance, the same as 406 and
        // 429.
        QTest::newRow("no link") << "/api/v1/download" << 200 << QByteArray("{\"remaining\":0}")
                                 << int(SubtitleServiceFailure::quota);
        // At this step a 401 concerns the account, so it maps to auth, while a 500 says nothing
        // about the account and maps to unreachable.
        QTest::newRow("download 401") << "/api/v1/download" << 401 << QByteArray("{}") << int(SubtitleServiceFailure::auth);
        QTest::newRow("download 500") << "/api/v1/download" << 500 << QByteArray("{}")
                                      << int(SubtitleServiceFailure::unreachable);
        QTest::newRow("login 401") << "/api/v1/login" << 401 << QByteArray("{}") << int(SubtitleServiceFailure::auth);
        QTest::newRow("login 502") << "/api/v1/login" << 502 << QByteArray("{}") << int(SubtitleServiceFailure::unreachable);
        // Login and link both succeed here and only the last of the three requests fails.
        QTest::newRow("file 404") << "/files/gone.srt" << 404 << QByteArray() << int(SubtitleServiceFailure::unreachable);
    }
    void osFailures()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, failure);
        SubtitleAccounts accounts(SecureStore(nullptr));
        configure(accounts, "neo", "pw");
        OpenSubtitlesProvider os(&accounts, osEndpoint());
        // The login and the link work by default. The row then replaces a single route, so the
        // failure comes from the step it names.
        m_os.json("/api/v1/login", 200, "{\"token\":\"tok\"}");
        m_os.json("/api/v1/download", 200,
                  QByteArray::fromStdString(nlohmann::json{{"link", m_os.base().toString().toStdString() + "/files/gone.srt"}}.dump()));
        m_os.json(path, status, body);
        Outcome<FetchedSubtitle> got(os.download(result("opensubtitles", "1", "tr")));
        QVERIFY(got.wait(vexo::test::kHangMs));
        // Gives nothing when the error has another type, so the check below also proves that no
        // raw network or JSON error gets through to the caller.
        const auto e = got.errorAs<SubtitleServiceException>();
        QVERIFY(e);
        QCOMPARE(int(e->failure()), failure);
        QCOMPARE(e->provider(), QString("opensubtitles"));
    }

    void osSearchAndCheckFailures()
    {
        SubtitleAccounts accounts(SecureStore(nullptr));
        // Without a key the check says notConfigured, while a search gives an empty list and no
        // error.
        OpenSubtitlesProvider none(&accounts, osEndpoint());
        QCOMPARE(*test::await(none.check()), std::optional(SubtitleServiceFailure::notConfigured));
        QVERIFY(test::await(none.search(movieQuery()))->isEmpty());
        QVERIFY(m_os.seen.isEmpty());  // nothing is sent without a key

        configure(accounts);
        OpenSubtitlesProvider os(&accounts, osEndpoint());
        // The last two answers have a good status but a wrong shape: a JSON array where an object
        // is expected, and text that is no JSON. Both count as unreachable, not as an empty
        // result.
        for (const auto &[status, body, failure] :
             QList<std::tuple<int, QByteArray, SubtitleServiceFailure>>{{403, "{}", SubtitleServiceFailure::auth},
                                                                        {503, "{}", SubtitleServiceFailure::unreachable},
                                                                        {200, "[1,2]", SubtitleServiceFailure::unreachable},
                                                                        {200, "not json", SubtitleServiceFailure::unreachable}}) {
            m_os.json("/api/v1/subtitles", status, body);
            Outcome<QList<OnlineSubtitle>> got(os.search(movieQuery()));
            QVERIFY(got.wait(vexo::test::kHangMs));
            QVERIFY2(got.errorAs<SubtitleServiceException>(), body.constData());
            QCOMPARE(got.errorAs<SubtitleServiceException>()->failure(), failure);
        }
        m_os.json("/api/v1/infos/formats", 401, "{}");
        QCOMPARE(*test::await(os.check()), std::optional(SubtitleServiceFailure::auth));
        // A closed port: unreachable, never an escaped network error.
        QTcpServer probe;
        // The system picks a free port, which is closed again so that the connection below is
        // refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closed = probe.serverPort();
        probe.close();
        OpenSubtitlesProvider gone(&accounts, OpenSubtitlesProvider::Endpoint{QUrl(QStringLiteral("https://127.0.0.1:%1").arg(closed)), "localhost"});
        QCOMPARE(*test::await(gone.check()), std::optional(SubtitleServiceFailure::unreachable));
        Outcome<QList<OnlineSubtitle>> down(gone.search(movieQuery()));
        QVERIFY(down.wait(vexo::test::kHangMs));
        QCOMPARE(down.errorAs<SubtitleServiceException>()->failure(), SubtitleServiceFailure::unreachable);
    }

    // Brackets nested past any sense (a small gzip answer that grows to 64 MiB, the client's
    // own cap) from both services: a failure found long before the client's cap, with the UI
    // thread turning.
    void nestedAnswersFailFastInBoundedMemory()
    {
        SubtitleAccounts accounts(SecureStore(nullptr));
        configure(accounts, {}, {}, "sskey");
        OpenSubtitlesProvider os(&accounts, osEndpoint());
        SubSourceProvider ss(&accounts, m_ss.base());
        const auto nested = [](HttpExchange *ex) { test::streamBrackets(ex, "{\"data\":", 64 * 1024 * 1024, true); };
        m_os.routes["/api/v1/subtitles"] = nested;
        m_ss.routes["/api/v1/movies/search"] = nested;
        // Resetting the peak keeps memory used by earlier tests out of the figure. The current
        // size is read right after, and the growth is counted from there.
        test::resetPeakResident();
        const qint64 before = test::residentBytes();
        // Both searches run at the same time, so the memory and stall limits below have to hold
        // for the two together.
        Outcome<QList<OnlineSubtitle>> fromOs(os.search(movieQuery()));
        Outcome<QList<OnlineSubtitle>> fromSs(ss.search(movieQuery()));
        // Turns the event loop until both are done or a minute has passed, and returns the longest
        // time in which it did not get to run.
        const qint64 stall = test::longestStallUntil([&] { return fromOs.done() && fromSs.done(); }, 60000);
        QVERIFY(fromOs.done() && fromSs.done());
        for (Outcome<QList<OnlineSubtitle>> *got : {&fromOs, &fromSs}) {
            QVERIFY2(got->errorAs<SubtitleServiceException>(), qPrintable(got->errorText()));
            QCOMPARE(got->errorAs<SubtitleServiceException>()->failure(), SubtitleServiceFailure::unreachable);
        }
        const qint64 grown = test::peakResidentBytes() - before;
        // Eight times the cap on one answer leaves room for buffers and for two answers at once,
        // yet rules out keeping or building the whole nested text.
        QVERIFY2(grown < 8 * kMaxServiceAnswerBytes, qPrintable(QStringLiteral("peak grew by %1 bytes").arg(grown)));
        QVERIFY2(stall < test::kStallLimitMs, qPrintable(QStringLiteral("the UI thread stood still for %1 ms").arg(stall)));
    }

    // A file from either service is held to the cap of a subtitle file picked on this device.
    void onlineFilesHaveTheCapOfLocalOnes()
    {
        SubtitleAccounts accounts(SecureStore(nullptr));
        configure(accounts, "neo", "pw", "sskey");
        OpenSubtitlesProvider os(&accounts, osEndpoint());
        m_os.json("/api/v1/login", 200, "{\"token\":\"tok\"}");
        m_os.json("/api/v1/download", 200,
                  QByteArray::fromStdString(nlohmann::json{{"link", m_os.base().toString().toStdString() + "/files/big.srt"}}.dump()));
        // Begins like a real subtitle and then runs on for 40 MiB, so the size is the only thing
        // that can stop it.
        m_os.routes["/files/big.srt"] = [](HttpExchange *ex) { test::streamBrackets(ex, kSrt, 40 * 1024 * 1024); };
        test::resetPeakResident();
        const qint64 before = test::residentBytes();
        Outcome<FetchedSubtitle> huge(os.download(result("opensubtitles", "1", "tr")));
        QVERIFY(huge.wait(vexo::test::kHangMs));
        QVERIFY2(huge.errorAs<SubtitleServiceException>(), qPrintable(huge.errorText()));
        QCOMPARE(huge.errorAs<SubtitleServiceException>()->failure(), SubtitleServiceFailure::unreachable);
        const qint64 grown = test::peakResidentBytes() - before;
        // The limit lies below the 40 MiB on offer, so a download that stored the body first and
        // measured it afterwards would fail here.
        QVERIFY2(grown < 32 * 1024 * 1024, qPrintable(QStringLiteral("peak grew by %1 bytes").arg(grown)));
        // Exactly the cap is still accepted; together with the case of one byte more below, this
        // fixes the limit to the byte.
        const QByteArray atCap(kMaxSubtitleFileBytes, 'a');
        m_os.routes["/files/big.srt"] = [atCap](HttpExchange *ex) { ex->respond(200, atCap, "application/x-subrip"); };
        const auto fits = test::await(os.download(result("opensubtitles", "1", "tr")), 30000);
        QVERIFY(fits);
        QCOMPARE(fits->bytes.size(), kMaxSubtitleFileBytes);

        SubSourceProvider ss(&accounts, m_ss.base());
        const QByteArray over(kMaxSubtitleFileBytes + 1, 'a');
        // A run of one letter shrinks to very little, so the second archive is small on the wire
        // and is caught only by its inflated size. The third goes through the same steps at
        // exactly the cap and must pass.
        for (const auto &[archive, ok] : QList<std::pair<QByteArray, bool>>{
                 {test::zipOf({{"big.srt", over, ZipEntry::stored}}), false},  // the archive is past the cap
                 {test::zipOf({{"big.srt", over, ZipEntry::deflated}}), false},  // its file inflates past it
                 {test::zipOf({{"big.srt", atCap, ZipEntry::deflated}}), true}}) {
            // The archive is copied into the handler, which stays in the routes after this round
            // of the loop has ended.
            m_ss.routes["/api/v1/subtitles/5/download"] = [a = archive](HttpExchange *ex) { ex->respond(200, a, "application/zip"); };
            Outcome<FetchedSubtitle> got(ss.download(result("subsource", "5", "tr"), std::nullopt));
            QVERIFY(got.wait(vexo::test::kHangMs));
            QCOMPARE(got.ok(), ok);
            if (ok)
                QCOMPARE(got.value().bytes.size(), kMaxSubtitleFileBytes);
            else
                QCOMPARE(got.errorAs<SubtitleServiceException>()->failure(), SubtitleServiceFailure::unreachable);
        }
    }

    // ----- the movie hash -----

    void hashOfLocalFiles()
    {
        QTemporaryDir dir;
        // The file is closed when the helper returns, so its bytes are on disk before the hash is
        // taken.
        auto write = [&](const QString &name, qint64 size) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            QByteArray bytes(size, '\0');
            for (qint64 i = 0; i < size; ++i)
                bytes[i] = char((i * 7) & 0xff);
            f.write(bytes);
            return f.fileName();
        };
        // The hash uses the first and the last 64 KiB. At 131071 bytes, one short of twice that,
        // there is no hash, and this is an empty answer, not an error.
        QCOMPARE(*test::await(openSubtitlesHashOf(write("short.bin", 131071))), std::optional<QString>());
        const std::optional<QString> h = *test::await(openSubtitlesHashOf(write("exact.bin", 131072)));
        QVERIFY(h);
        QCOMPARE(h->size(), 16);
        // The same sum by hand: the size plus every 64-bit little-endian word of both halves.
        QFile f(dir.filePath("exact.bin"));
        f.open(QIODevice::ReadOnly);
        const QByteArray all = f.readAll();
        // At exactly 131072 bytes the two blocks meet without overlapping, so adding the 16384
        // words of the whole file gives the same sum. The sum starts from the file size, and
        // unsigned arithmetic wraps on overflow as the hash needs.
        quint64 sum = 131072;
        for (int i = 0; i < all.size(); i += 8)
            sum += qFromLittleEndian<quint64>(all.constData() + i);
        // Padded with zeros to 16 digits, since a small sum would otherwise give a shorter text
        // that matches nothing.
        QCOMPARE(*h, QStringLiteral("%1").arg(sum, 16, 16, QLatin1Char('0')));

        Outcome<std::optional<QString>> missing(openSubtitlesHashOf(dir.filePath("nope.mkv")));
        QVERIFY(missing.wait());
        QVERIFY(missing.error());  // a missing local file is the caller's error
        // An address that is neither a local file nor HTTP gives no hash, and the caller sees no
        // error.
        QCOMPARE(*test::await(openSubtitlesHashOf("ftp://host/file.mkv")), std::optional<QString>());
    }

    void hashOverHttp()
    {
        // Larger than both blocks together, so head and tail are separate ranges with a gap
        // between them that must not count.
        QByteArray bytes(200000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 13) & 0xff);
        QTemporaryDir dir;
        QFile f(dir.filePath("v.bin"));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        const std::optional<QString> local = *test::await(openSubtitlesHashOf(f.fileName()));
        QVERIFY(local);
        // This route honours byte ranges, while the next sends the whole body with status 200.
        // Bytes from such an answer would not be the asked-for block, so no hash is given instead
        // of a wrong one.
        m_os.routes["/ranged.mkv"] = [bytes](HttpExchange *ex) { ex->respondBytes(bytes, "video/x-matroska"); };
        m_os.routes["/whole.mkv"] = [bytes](HttpExchange *ex) { ex->respond(200, bytes, "video/x-matroska"); };
        const QString base = m_os.base().toString();
        QCOMPARE(*test::await(openSubtitlesHashOf(base + "/ranged.mkv")), local);
        QCOMPARE(*test::await(openSubtitlesHashOf(base + "/whole.mkv")), std::optional<QString>());
        QCOMPARE(*test::await(openSubtitlesHashOf(base + "/missing.mkv")), std::optional<QString>());
    }

    // ----- SubSource -----

    void ssLanguageFanOut()
    {
        SubtitleAccounts accounts(SecureStore(nullptr));
        configure(accounts, {}, {}, "sskey");
        SubSourceProvider ss(&accounts, m_ss.base());
        // Two films come back and only the second has the year of the query, so the subtitle lists
        // must be asked for movie 42.
        m_ss.json("/api/v1/movies/search", 200,
                  "{\"data\":[{\"movieId\":1,\"type\":\"movie\",\"releaseYear\":1998},{\"movieId\":42,\"type\":\"movie\",\"releaseYear\":1999,\"subtitleCount\":3}]}");
        // SubSource is asked once per language, and the handler answers according to the language
        // in the request.
        m_ss.routes["/api/v1/subtitles"] = [](HttpExchange *ex) {
            const QString lang = ex->request().queryValue("language");
            // The Turkish answer comes last, yet its results come first.
            QTimer::singleShot(lang == "turkish" ? 200 : 0, ex, [ex, lang] {
                ex->respond(200, QStringLiteral("{\"data\":[{\"subtitleId\":%1,\"language\":\"%2\",\"releaseInfo\":[\"A\",\"B\"],\"downloads\":3.7}]}")
                                     .arg(lang == "turkish" ? 10 : 20)
                                     .arg(lang)
                                     .toUtf8(),
                            "application/json");
            });
        };
        // "xx" has no SubSource name and the second "tr" repeats the first, so four entries lead
        // to two requests.
        SubtitleQuery q = movieQuery({"tr", "xx", "en", "tr"});
        const auto got = test::await(ss.search(q));
        QVERIFY(got);
        QCOMPARE(got->size(), 2);
        QCOMPARE(got->at(0).language, QString("tr"));
        QCOMPARE(got->at(0).downloadRef, QString("10"));
        // releaseInfo arrives as an array here, and its parts are joined with a blank.
        QCOMPARE(got->at(0).release, QString("A B"));
        // The fraction is cut off, not rounded: 3.7 becomes 3.
        QCOMPARE(got->at(0).downloads, 3);
        QCOMPARE(got->at(1).language, QString("en"));
        const auto titles = m_ss.to("/api/v1/movies/search");
        QCOMPARE(titles.value(0).queryValue("q"), QString("The Matrix"));
        QCOMPARE(titles.value(0).queryValue("year"), QString("1999"));
        QCOMPARE(titles.value(0).queryValue("type"), QString("movie"));
        QCOMPARE(titles.value(0).header("X-API-Key"), QByteArray("sskey"));
        const auto lists = m_ss.to("/api/v1/subtitles");
        QCOMPARE(lists.size(), 2);
        for (const HttpRequest &r : lists) {
            QCOMPARE(r.queryValue("movieId"), QString("42"));
            QCOMPARE(r.queryValue("sort"), QString("popular"));
        }

        m_ss.seen.clear();
        // None of the languages is known to SubSource, so no subtitle list is requested and the
        // result is empty.
        QVERIFY(test::await(ss.search(movieQuery({"xx", "yy"})))->isEmpty());
        QVERIFY(m_ss.to("/api/v1/subtitles").isEmpty());

        // From here on each answer replaces the one before. The title search still succeeds, so
        // the 429 comes from the list request.
        m_ss.json("/api/v1/subtitles", 429, "{}");
        Outcome<QList<OnlineSubtitle>> limited(ss.search(movieQuery({"en"})));
        QVERIFY(limited.wait(vexo::test::kHangMs));
        QCOMPARE(limited.errorAs<SubtitleServiceException>()->failure(), SubtitleServiceFailure::quota);
        // Bytes that are no valid UTF-8 must end as a service failure and not as an exception from
        // the JSON library.
        m_ss.json("/api/v1/movies/search", 200, "\xff\xfe not utf-8");
        Outcome<QList<OnlineSubtitle>> garbled(ss.search(movieQuery({"en"})));
        QVERIFY(garbled.wait(vexo::test::kHangMs));
        QCOMPARE(garbled.errorAs<SubtitleServiceException>()->failure(), SubtitleServiceFailure::unreachable);
        // A search takes 404 as "no such title" and gives an empty list. The check treats the same
        // status as a failure, as tested further down.
        m_ss.json("/api/v1/movies/search", 404, "{}");
        QVERIFY(test::await(ss.search(movieQuery({"en"})))->isEmpty());

        SubtitleAccounts noKey(SecureStore(nullptr));
        // With no key the provider sends nothing: the search is empty and the check says why.
        SubSourceProvider idle(&noKey, m_ss.base());
        m_ss.seen.clear();
        QVERIFY(test::await(idle.search(movieQuery()))->isEmpty());
        QCOMPARE(*test::await(idle.check()), std::optional(SubtitleServiceFailure::notConfigured));
        QVERIFY(m_ss.seen.isEmpty());
    }

    void ssTitleScores()
    {
        SubtitleQuery q;
        q.title = "Show";
        q.season = 1;
        const auto pick = [&](const char *data) { return subsourcePickTitle(nlohmann::json::parse(data), q); };
        // The query has a season, so the series of that season wins over the film that comes
        // before it.
        QCOMPARE(pick("{\"data\":[{\"movieId\":1,\"type\":\"movie\",\"subtitleCount\":5},{\"movieId\":2,\"type\":\"tv series\",\"season\":1,\"subtitleCount\":12}]}"),
                 std::optional<qint64>(2));
        // The first entry has no numeric id and is passed over. Both spellings of the series type
        // score the same.
        QCOMPARE(pick("{\"data\":[{\"movieId\":\"x\"},{\"movieId\":7,\"type\":\"tvseries\",\"season\":1},{\"movieId\":8,\"type\":\"series\",\"season\":1}]}"),
                 std::optional<qint64>(7));  // equal scores: the earlier one
        QCOMPARE(pick("{\"data\":[]}"), std::optional<qint64>());
        // An entry must carry movieId; a plain id does not do.
        QCOMPARE(pick("{\"data\":[{\"id\":3}]}"), std::optional<qint64>());
        QCOMPARE(pick("[1]"), std::optional<qint64>());
        q.season.reset();
        q.year = 2010;
        // Both entries have the right year, so the type decides: with no season in the query the
        // film wins. The year may also be written as 2010.0.
        QCOMPARE(pick("{\"data\":[{\"movieId\":1,\"type\":\"series\",\"releaseYear\":2010},{\"movieId\":2,\"type\":\"movie\",\"releaseYear\":2010.0}]}"),
                 std::optional<qint64>(2));

        QCOMPARE(subsourceIso("Turkish"), QString("tr"));
        // In a name of two parts the language counts, not the country. A country code such as "br"
        // would match none of the codes a query uses.
        QCOMPARE(subsourceIso("Brazilian_Portuguese"), QString("pt"));
        // The result is the first two letters of the name, which is what a query must contain to
        // match it.
        QCOMPARE(subsourceIso("chinese"), QString("ch"));
        QCOMPARE(subsourceIso(""), QString(""));
        QCOMPARE(subsourceIso("Farsi_Persian"), QString("fa"));
    }

    void ssEpisodeFilter()
    {
        SubtitleQuery q;
        q.title = "Show";
        q.season = 1;
        q.episode = 5;
        // Entry 2 names another episode and 5 names episode 15, which must not match 5. Entry 3
        // covers the season without naming an episode and stays, 4 uses the cross form spread over
        // an array, and the last has no id.
        const auto reply = nlohmann::json::parse("{\"data\":[\n"
"            {\"subtitleId\":1,\"releaseInfo\":\"Show.S01E05.720p\",\"language\":\"english\"},\n"
"            {\"subtitleId\":2,\"releaseInfo\":\"Show.S01E04\",\"language\":\"english\"},\n"
"            {\"subtitleId\":3,\"releaseInfo\":\"Show Season 1 Complete\",\"language\":\"english\",\"hearingImpaired\":true},\n"
"            {\"subtitleId\":4,\"releaseInfo\":[\"Show\",\"1x05\"],\"language\":\"english\"},\n"
"            {\"subtitleId\":5,\"releaseInfo\":\"Show.S01E15\",\"language\":\"english\"},\n"
"            {\"noId\":6}]}");
        QStringList ids;
        for (const OnlineSubtitle &s : subsourceParseSubtitles(reply, q))
            ids.append(s.id);
        QCOMPARE(ids, QStringList({"1", "3", "4"}));
        QVERIFY(subsourceParseSubtitles(reply, q)[1].hearingImpaired);
        // Without an episode there is nothing to filter by, so the five entries that have an id
        // remain.
        q.episode.reset();
        QCOMPARE(subsourceParseSubtitles(reply, q).size(), 5);
    }

    void zipReading()
    {
        const QByteArray big(40000, 'a');
        const QByteArray bigger(60000, 'b');
        // Mixes entries to keep with ones to skip: a text file, a broken stream and the extra file
        // macOS adds. The broken one stands in the middle, so the reader must find its way to the
        // entries after it.
        const QByteArray archive = test::zipOf({
            {"movie.srt", big, ZipEntry::deflated},
            {"notes.txt", "not a subtitle", ZipEntry::stored},
            {"Stored.ASS", "stored bytes", ZipEntry::stored},
            {"broken.srt", "x", ZipEntry::damaged},
            {"desc/after.vtt", "WEBVTT\n\nwith a descriptor", ZipEntry::deflatedWithDescriptor},
            {"__MACOSX/._movie.srt", "junk", ZipEntry::stored},
            {"movie.forced.srt", bigger, ZipEntry::deflated},
        });
        const auto entries = unzipSubtitles(archive);
        QStringList names;
        for (const auto &e : entries)
            names.append(e.first);
        // Names keep the order and the folder they have in the archive, and the extension is
        // matched in capitals too.
        QCOMPARE(names, QStringList({"movie.srt", "Stored.ASS", "desc/after.vtt", "movie.forced.srt"}));
        QCOMPARE(entries[0].second, big);
        QCOMPARE(entries[1].second, QByteArray("stored bytes"));
        QCOMPARE(entries[2].second, QByteArray("WEBVTT\n\nwith a descriptor"));
        QCOMPARE(entries[3].second, bigger);

        // An inflate bomb is stopped at the entry cap; the rest of the archive is still read.
        const QByteArray bomb = test::zipOf({{"bomb.srt", QByteArray(11 * 1024 * 1024, '0'), ZipEntry::deflated},
                                             {"ok.srt", "fine", ZipEntry::deflated}});
        // Confirms that the archive itself is tiny, so what stops it is the inflated size and not
        // the size of the download.
        QVERIFY(bomb.size() < 100 * 1024);
        const auto survived = unzipSubtitles(bomb);
        QCOMPARE(survived.size(), 1);
        QCOMPARE(survived[0].first, QString("ok.srt"));
        // Together the entries stop at the archive cap.
        const auto capped = unzipSubtitles(test::zipOf({{"1.srt", QByteArray(600, '1')}, {"2.srt", QByteArray(600, '2')},
                                                        {"3.srt", QByteArray(10, '3')}}),
                                           SubtitleZipLimits{1000, 1000});
        // The first file fits, and the second would bring the total to 1200 of 1000 bytes. The
        // reading stops there: the third, with 10 bytes, would still fit but is not returned.
        QCOMPARE(capped.size(), 1);
        // Starts with the right signature but ends inside the header, so the reader must check the
        // length before it reads the fields.
        QVERIFY(unzipSubtitles("PK\x03\x04 short").isEmpty());
        QVERIFY(unzipSubtitles(QByteArray()).isEmpty());
    }

    void ssDownloadPicks_data()
    {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<int>("episode");
        QTest::addColumn<QString>("name");
        // The unwanted files are the larger ones, so a choice by size alone would pick the wrong
        // file.
        const QByteArray mac = test::zipOf({{"Film/movie.srt", QByteArray(40000, 'm')},
                                            {"movie.forced.srt", QByteArray(60000, 'f')},
                                            {"__MACOSX/._movie.srt", QByteArray(70000, 'x'), ZipEntry::stored}});
        // The wanted episode is by far the smallest, at 100 bytes against 50000 and 90000. The
        // match on the episode has to come before the size.
        const QByteArray pack = test::zipOf({{"Show.S01E04.srt", QByteArray(50000, '4')},
                                             {"Show.S01E05.srt", QByteArray(100, '5')},
                                             {"Show.S01E06.srt", QByteArray(90000, '6')}});
        const QByteArray onlyForced = test::zipOf({{"a.forced.srt", "aa"}, {"b.FORCED.srt", "bbb"}});
        QTest::newRow("forced and macosx") << mac << -1 << "movie.srt";
        QTest::newRow("season pack episode") << pack << 5 << "Show.S01E05.srt";
        // With no episode asked for, the largest file wins.
        QTest::newRow("season pack whole") << pack << -1 << "Show.S01E06.srt";
        // When there are only forced subtitles one of them is better than none, and again the
        // larger is taken. The mark is recognised in capitals too.
        QTest::newRow("only forced") << onlyForced << -1 << "b.FORCED.srt";
    }
    void ssDownloadPicks()
    {
        QFETCH(QByteArray, zip);
        QFETCH(int, episode);
        QFETCH(QString, name);
        SubtitleAccounts accounts(SecureStore(nullptr));
        configure(accounts, {}, {}, "sskey");
        SubSourceProvider ss(&accounts, m_ss.base());
        m_ss.routes["/api/v1/subtitles/77/download"] = [zip](HttpExchange *ex) { ex->respond(200, zip, "application/zip"); };
        SubtitleQuery q;
        q.title = "Show";
        // -1 means a query without season and episode.
        if (episode > 0) {
            q.season = 1;
            q.episode = episode;
        }
        OnlineSubtitle r = result("subsource", "77", "tr");
        const auto got = test::await(ss.download(r, q));
        QVERIFY(got);
        // For the first row this also shows that the folder "Film/" is gone from the name.
        QCOMPARE(got->name, name);
        QCOMPARE(got->lang, QString("tr"));
        QCOMPARE(got->provider, QString("subsource"));
    }

    void ssDownloadFailures()
    {
        SubtitleAccounts accounts(SecureStore(nullptr));
        configure(accounts, {}, {}, "sskey");
        SubSourceProvider ss(&accounts, m_ss.base());
        // Answers whatever path the odd reference turns into, so the request is recorded and its
        // target can be inspected.
        m_ss.prefixRoute = {"/api/v1/subtitles/", [](HttpExchange *ex) { ex->respond(404, "{}"); }};
        // A reference is one path segment, however it is spelled.
        Outcome<FetchedSubtitle> odd(ss.download(result("subsource", "../../x?y", "tr"), std::nullopt));
        QVERIFY(odd.wait(vexo::test::kHangMs));
        QCOMPARE(odd.errorAs<SubtitleServiceException>()->failure(), SubtitleServiceFailure::unreachable);
        // The raw target is compared because decoding would hide the difference: slashes and the
        // question mark are escaped, so the reference stays one segment and starts no query.
        QCOMPARE(m_ss.seen.value(0).target, QByteArray("/api/v1/subtitles/..%2F..%2Fx%3Fy/download"));
        m_ss.seen.clear();
        // Escaping does not help with these. "." and ".." would be resolved away as path steps and
        // an empty text leaves no segment, so they are turned down before a request is made.
        for (const QString ref : {"..", ".", ""}) {
            Outcome<FetchedSubtitle> dots(ss.download(result("subsource", ref, "tr"), std::nullopt));
            QVERIFY(dots.wait(vexo::test::kHangMs));
            QCOMPARE(dots.errorAs<SubtitleServiceException>()->failure(), SubtitleServiceFailure::unreachable);
        }
        QVERIFY(m_ss.seen.isEmpty());

        // The last two answers have status 200 but hold no subtitle: an archive with only a text
        // file, and bytes that are no archive. Both count as unreachable.
        for (const auto &[status, body, failure] :
             QList<std::tuple<int, QByteArray, SubtitleServiceFailure>>{
                 {401, "", SubtitleServiceFailure::auth},
                 {429, "", SubtitleServiceFailure::quota},
                 {200, test::zipOf({{"readme.txt", "no subtitles"}}), SubtitleServiceFailure::unreachable},
                 {200, "not a zip", SubtitleServiceFailure::unreachable}}) {
            m_ss.routes["/api/v1/subtitles/5/download"] = [s = status, b = body](HttpExchange *ex) { ex->respond(s, b); };
            Outcome<FetchedSubtitle> got(ss.download(result("subsource", "5", "tr"), std::nullopt));
            QVERIFY(got.wait(vexo::test::kHangMs));
            QCOMPARE(got.errorAs<SubtitleServiceException>()->failure(), failure);
        }
        // Unlike a search, the check expects its fixed title query to be answered, so a 404 means
        // that the service is not working.
        m_ss.json("/api/v1/movies/search", 404, "{}");
        QCOMPARE(*test::await(ss.check()), std::optional(SubtitleServiceFailure::unreachable));
        m_ss.json("/api/v1/movies/search", 403, "{}");
        QCOMPARE(*test::await(ss.check()), std::optional(SubtitleServiceFailure::auth));
        // An empty list is enough for the check: the key was accepted, and what was found does not
        // matter.
        m_ss.json("/api/v1/movies/search", 200, "{\"data\":[]}");
        QCOMPARE(*test::await(ss.check()), std::optional<SubtitleServiceFailure>());
        QCOMPARE(m_ss.to("/api/v1/movies/search").last().queryValue("q"), QString("inception"));
    }

    // ----- the services together -----

    void searchSources()
    {
        SubtitleServices services(setup());
        configure(services.accounts());
        // English comes first in the answer, so Turkish in front shows that the services rank what
        // the provider returns.
        m_os.json("/api/v1/subtitles", 200, osSearchReply({{1, "en", false}, {2, "tr", false}}));
        const auto os = test::await(services.search(movieQuery(), SubtitleSource::openSubtitles));
        QVERIFY(os);
        QVERIFY(os->failures.isEmpty());
        QCOMPARE(os->results.size(), 2);
        QCOMPARE(os->results[0].language, QString("tr"));  // ranked
        QVERIFY(m_ss.seen.isEmpty());

        // SubSource has no key. Asked for by name, it is reported as notConfigured among the
        // failures; the search as a whole still succeeds.
        const auto ss = test::await(services.search(movieQuery(), SubtitleSource::subsource));
        QVERIFY(ss);
        QCOMPARE(ss->failures.size(), 1);
        QCOMPARE(ss->failures[0].provider(), QString("subsource"));
        QCOMPARE(ss->failures[0].failure(), SubtitleServiceFailure::notConfigured);
        QVERIFY(ss->results.isEmpty());
        QVERIFY(m_ss.seen.isEmpty());
        QVERIFY(!services.canSearch(SubtitleSource::subsource));
        // For all sources, one usable service is enough.
        QVERIFY(services.canSearch(SubtitleSource::all));

        // With both: one failing service still leaves the other's results.
        configure(services.accounts(), {}, {}, "sskey");
        // OpenSubtitles still answers as set above, so its two results must come through beside
        // the failure of SubSource.
        m_ss.json("/api/v1/movies/search", 401, "{}");
        const auto both = test::await(services.search(movieQuery()));
        QCOMPARE(both->results.size(), 2);
        QCOMPARE(both->failures.size(), 1);
        QCOMPARE(both->failures[0].failure(), SubtitleServiceFailure::auth);

        // The build's own key alone makes OpenSubtitles usable.
        SubtitleServices builtIn(SubtitleServices::Setup{SecureStore(nullptr), kFakeKey, osEndpoint(), m_ss.base()});
        QVERIFY(test::await(builtIn.accounts().load()));
        QVERIFY(builtIn.accounts().hasOpenSubtitles() && builtIn.accounts().any());
        QVERIFY(builtIn.canSearch(SubtitleSource::openSubtitles));
        QVERIFY(!builtIn.canSearch(SubtitleSource::subsource));
        // With neither a built-in nor a saved key no source can be searched, even when all are
        // allowed.
        SubtitleServices bare(setup());
        QVERIFY(test::await(bare.accounts().load()));
        QVERIFY(!bare.canSearch(SubtitleSource::all));
    }

    void autoFindDecisions_data()
    {
        QTest::addColumn<bool>("wellNamed");
        QTest::addColumn<QString>("results");  // id:lang[:hash] ...
        QTest::addColumn<QString>("failing");  // ids whose download fails
        QTest::addColumn<QString>("tried");
        QTest::addColumn<QString>("picked");
        QTest::newRow("first wanted") << true << "1:en 2:tr" << "" << "2" << "2";
        // A hash match adds points, but German is not among the wanted languages, so result 1 is
        // not even tried.
        QTest::newRow("other language never, even by hash") << true << "1:de:h 2:en" << "" << "2" << "2";
        // A title alone may belong to another film. Result 1 has the first language and is still
        // passed over, because only the hash of result 2 ties it to this file.
        QTest::newRow("title only takes hash matches") << false << "1:tr 2:en:h" << "" << "2" << "2";
        QTest::newRow("title only without hash: none") << false << "1:tr 2:en" << "" << "" << "";
        QTest::newRow("failure moves on") << true << "1:tr 2:tr 3:en" << "1" << "1 2" << "2";
        // The fourth result would have worked, but after three failed downloads the search gives
        // up.
        QTest::newRow("at most three tries") << true << "1:tr 2:tr 3:tr 4:tr" << "1 2 3" << "1 2 3" << "";
        QTest::newRow("nothing found") << true << "" << "" << "" << "";
    }
    void autoFindDecisions()
    {
        QFETCH(bool, wellNamed);
        QFETCH(QString, results);
        QFETCH(QString, failing);
        QFETCH(QString, tried);
        QFETCH(QString, picked);
        QList<std::tuple<int, QString, bool>> items;
        for (const QString &r : results.split(' ', Qt::SkipEmptyParts)) {
            const QStringList p = r.split(':');
            // A third part marks a hash match: "2:en:h" becomes 2, "en", true.
            items.append({p[0].toInt(), p[1], p.size() > 2});
        }
        m_os.json("/api/v1/subtitles", 200, osSearchReply(items));
        const QStringList failIds = failing.split(' ', Qt::SkipEmptyParts);
        QStringList triedIds;
        m_os.routes["/api/v1/download"] = [&, failIds](HttpExchange *ex) {
            const QString id = QString::number(QJsonDocument::fromJson(ex->request().body).object().value("file_id").toInt());
            // Noted before the answer is chosen, so failed tries are listed too, in the order in
            // which they were made.
            triedIds.append(id);
            // The 406 is a quota failure, and even so the next result is tried.
            if (failIds.contains(id))
                ex->respond(406, "{}");
            else
                ex->respond(200, QStringLiteral("{\"link\":\"%1/files/%2.srt\",\"file_name\":\"%2.srt\"}")
                                     .arg(m_os.base().toString(), id)
                                     .toUtf8());
        };
        m_os.prefixRoute = {"/files/", [](HttpExchange *ex) { ex->respond(200, "sub " + ex->request().path.toUtf8()); }};

        QTemporaryDir cache;
        SubtitleServices services(setup());
        services.setCacheDir(cache.path());
        configure(services.accounts());
        SubtitleQuery q = movieQuery({"tr", "en"});
        // Taking the year away leaves a bare title, which is what these rows mean by not well
        // named.
        if (!wellNamed)
            q.year.reset();
        const auto found = test::await(services.autoFind(q));
        QVERIFY(found);
        QCOMPARE(triedIds.join(' '), tried);
        if (picked.isEmpty()) {
            QVERIFY(!*found);
            // A search without a pick leaves nothing in the cache folder, so a later run will
            // search again.
            QVERIFY(QDir(cache.path()).isEmpty());
            return;
        }
        QVERIFY(*found);
        QCOMPARE((*found)->name, picked + ".srt");
        QCOMPARE((*found)->provider, QString("opensubtitles"));

        // The second run is a cache hit: nothing is searched or downloaded.
        m_os.seen.clear();
        const auto again = test::await(services.autoFind(q));
        QVERIFY(again && *again);
        // The fetched subtitle from the cache must equal the first in all its fields, not only by
        // name.
        QCOMPARE(**again, **found);
        QVERIFY(m_os.seen.isEmpty());
    }

    // The services go away while the automatic find's download is under way (the player that
    // started it closed): the find ends without trying the next result on the gone services or
    // writing to their cache.
    void servicesGoneDuringAFind()
    {
        // Two results are offered, so that there is a next one to move on to if the find were to
        // carry on.
        m_os.json("/api/v1/subtitles", 200, osSearchReply({{7, "tr", false}, {8, "tr", false}}));
        QStringList asked;
        m_os.routes["/api/v1/download"] = [&](HttpExchange *ex) {
            const QString id = QString::number(QJsonDocument::fromJson(ex->request().body).object().value("file_id").toInt());
            asked << id;
            ex->respond(200, QStringLiteral("{\"link\":\"%1/files/%2.srt\",\"file_name\":\"%2.srt\"}")
                                 .arg(m_os.base().toString(), id)
                                 .toUtf8());
        };
        // The file request is kept without an answer. QPointer becomes null if the server deletes
        // the exchange when the client disconnects, so the test does not touch a dead object.
        QList<QPointer<HttpExchange>> held;
        m_os.prefixRoute = {"/files/", [&](HttpExchange *ex) { held << ex; }};

        QTemporaryDir cache;
        auto services = std::make_unique<SubtitleServices>(setup());
        services->setCacheDir(cache.path());
        configure(services->accounts());
        // The task is kept, not awaited, because the services have to be destroyed while it is
        // still running.
        QCoro::Task<std::optional<FetchedSubtitle>> find = services->autoFind(movieQuery({"tr"}));
        // One held request means that the search and the link are done and the file download is
        // under way, the moment this test is about.
        QVERIFY(test::waitFor([&] { return held.size() == 1; }));
        // Destroys the accounts and the providers as well, so whatever the suspended find does
        // next must not touch them.
        services.reset();
        if (held[0])
            held[0]->respond(200, "sub 7");
        // The find still has to finish; a task that stayed suspended for good would fail here.
        QVERIFY(test::waitFor([&] { return find.isReady(); }));
        // Time for a late second request or a late cache write to show itself before the two
        // checks.
        test::settle(100);
        QCOMPARE(asked, QStringList{"7"});
        // Hidden files are listed too, so a half-written temporary file would also be noticed.
        QVERIFY(QDir(cache.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    void cacheRoundTrip()
    {
        QTemporaryDir dir;
        SubtitleServices services(setup());
        const SubtitleQuery q = movieQuery();
        // Without a folder the cache is off: there is no file name, and a write succeeds without
        // doing anything.
        QCOMPARE(services.cacheFile(q), std::optional<QString>());
        QVERIFY(test::await(services.writeCache(q, FetchedSubtitle{"a.srt", kSrt, "tr", "subsource"})));  // no folder: nothing
        // Neither folder exists yet, so the first write has to create both.
        services.setCacheDir(dir.filePath("deep/online_subtitles"));
        QVERIFY(test::await(services.writeCache(q, FetchedSubtitle{"a.srt", kSrt, "tr", "subsource"})));
        // The file name is the SHA-1 of the cache key in hex, which keeps letters and slashes from
        // titles out of it. The hash is taken again here, so a changed key shows up as a changed
        // path.
        const QString digest = QCryptographicHash::hash("the matrix|1999|||tr,en", QCryptographicHash::Sha1).toHex();
        QCOMPARE(*services.cacheFile(q), dir.filePath("deep/online_subtitles/" + digest + ".json"));
        QFile meta(*services.cacheFile(q));
        QVERIFY(meta.open(QIODevice::ReadOnly));
        // "sure" is true because the query has a year. The text is compared exactly, so the order
        // of the fields counts as well.
        QCOMPARE(meta.readAll(), QByteArray("{\"name\":\"a.srt\",\"lang\":\"tr\",\"provider\":\"subsource\",\"sure\":true}"));
        meta.close();
        QCOMPARE(**test::await(services.readCache(q)), (FetchedSubtitle{"a.srt", kSrt, "tr", "subsource"}));

        // A new pick replaces the old one.
        QVERIFY(test::await(services.writeCache(q, FetchedSubtitle{"b.srt", "other", "en", "opensubtitles"})));
        QCOMPARE((*test::await(services.readCache(q)))->name, QString("b.srt"));

        // "sure" false: only for a well-identified query.
        QVERIFY(meta.open(QIODevice::WriteOnly));
        meta.write("{\"name\":\"b.srt\",\"lang\":\"en\",\"provider\":\"opensubtitles\",\"sure\":false}");
        meta.close();
        // The query has title and year, so even a pick marked as not sure is used.
        QVERIFY(*test::await(services.readCache(q)));
        SubtitleQuery loose = q;
        loose.year.reset();
        // Without the year the key is a different one, so this entry does not overwrite the one
        // above. Its description is then rewritten by hand with "sure" set to false.
        QVERIFY(test::await(services.writeCache(loose, FetchedSubtitle{"c.srt", "c", "tr", "subsource"})));
        QFile looseMeta(*services.cacheFile(loose));
        QVERIFY(looseMeta.open(QIODevice::WriteOnly));
        looseMeta.write("{\"name\":\"c.srt\",\"sure\":false}");
        looseMeta.close();
        // A bare title together with a pick that is not sure is too weak, so the entry is ignored
        // and a search can find something better.
        QVERIFY(!*test::await(services.readCache(loose)));

        // Broken entries read as none.
        QVERIFY(meta.open(QIODevice::WriteOnly));
        meta.write("{broken");
        meta.close();
        QVERIFY(!*test::await(services.readCache(q)));
        QVERIFY(test::await(services.writeCache(q, FetchedSubtitle{"a.srt", kSrt, "tr", "subsource"})));
        // Removes the subtitle text and leaves its description. An entry needs both files, and one
        // alone reads as no entry.
        QVERIFY(QFile::remove(*services.cacheFile(q, "sub")));
        QVERIFY(!*test::await(services.readCache(q)));
        // A name in the cache file is a plain name when it comes back.
        QVERIFY(test::await(services.writeCache(q, FetchedSubtitle{"a.srt", kSrt, "tr", "subsource"})));
        QVERIFY(meta.open(QIODevice::WriteOnly));
        meta.write("{\"name\":\"../../evil.srt\",\"lang\":\"tr\",\"provider\":\"subsource\",\"sure\":true}");
        meta.close();
        // The name is cleaned on reading as well as on download, since the file on disk may have
        // been changed in between.
        QCOMPARE((*test::await(services.readCache(q)))->name, QString("evil.srt"));
    }

    void cacheIsBounded()
    {
        QTemporaryDir dir;
        SubtitleServices services(setup());
        services.setCacheDir(dir.path());
        // At most three entries and one MiB. These small files stay far below the byte limit, so
        // the count alone decides here.
        services.setCacheLimits({3, 1024 * 1024});
        QList<SubtitleQuery> queries;
        for (int i = 0; i < 5; ++i) {
            SubtitleQuery q = movieQuery();
            q.title = QStringLiteral("Film %1").arg(i);
            queries.append(q);
            // Each write also trims the cache, and it runs before the time of the new entry is set
            // back, so the new one is the youngest at that moment.
            QVERIFY(test::await(services.writeCache(q, FetchedSubtitle{"x.srt", kSrt, "tr", "subsource"})));
            // Modification times must differ for the order to be the writing order (the file
            // must be open for its time to be set).
            QFile meta(*services.cacheFile(q));
            QVERIFY(meta.open(QIODevice::ReadWrite));
            // The entries are dated 10 to 6 seconds back in the order of writing, so the oldest is
            // the one to go.
            QVERIFY(meta.setFileTime(QDateTime::currentDateTime().addSecs(i - 10), QFileDevice::FileModificationTime));
        }
        QCOMPARE(QDir(dir.path()).entryList({"*.json"}, QDir::Files).size(), 3);
        // An entry is two files, and both have to go together, or the folder would fill with
        // subtitle texts that no description points to.
        QCOMPARE(QDir(dir.path()).entryList({"*.sub"}, QDir::Files).size(), 3);
        // After five writes with room for three, the films 2, 3 and 4 are left.
        QVERIFY(!*test::await(services.readCache(queries[0])));
        QVERIFY(!*test::await(services.readCache(queries[1])));
        QVERIFY(*test::await(services.readCache(queries[4])));

        // The byte bound: one big pick pushes the older ones out, never itself.
        services.setCacheLimits({100, 5000});
        SubtitleQuery big = movieQuery();
        big.title = "Big";
        // At 6000 bytes the entry is over the 5000 limit by itself. The others are removed and it
        // stays, so a pick just made can be read back.
        QVERIFY(test::await(services.writeCache(big, FetchedSubtitle{"big.srt", QByteArray(6000, 'b'), "tr", "subsource"})));
        QCOMPARE(QDir(dir.path()).entryList({"*.json"}, QDir::Files).size(), 1);
        QVERIFY(*test::await(services.readCache(big)));
    }

    // ----- accounts in the real secure store -----

    void accountsInSecureStore()
    {
        test::SecureStoreSession session(QStringLiteral("subaccounts"));
        {
            // This object lives in its own block, so the reads after it get their values from the
            // store and not from its memory.
            SubtitleAccounts accounts(SecureStore(&session.messenger()));
            QSignalSpy changed(&accounts, &SubtitleAccounts::changed);
            QVERIFY(test::await(accounts.load()));
            QVERIFY(accounts.loaded());
            QCOMPARE(changed.size(), 1);
            QVERIFY(!accounts.any());
            // The keys and the user name are trimmed, because a pasted blank would break them.
            QVERIFY(test::await(accounts.save(QString("  mykey "), " neo ", " pass ", " sskey ")));
            QCOMPARE(accounts.openSubtitlesKey(), std::optional<QString>("mykey"));
            QCOMPARE(accounts.openSubtitlesUser(), std::optional<QString>("neo"));
            QCOMPARE(accounts.openSubtitlesPassword(), std::optional<QString>(" pass "));
            // One signal came from the load and one from the save. The second load below does
            // nothing and must not signal again.
            QCOMPARE(changed.size(), 2);
            QVERIFY(test::await(accounts.load()));  // once per instance
            QCOMPARE(changed.size(), 2);
        }
        SecureStore store(&session.messenger());
        QCOMPARE(test::await(store.read("subsvc.osKey"))->value, std::optional<QString>("mykey"));
        // The password is stored as typed: blanks in it must survive a restart.
        QCOMPARE(test::await(store.read("subsvc.osPass"))->value, std::optional<QString>(" pass "));
        QCOMPARE(test::await(store.read("subsvc.osUser"))->value, std::optional<QString>("neo"));
        QCOMPARE(test::await(store.read("subsvc.subsourceKey"))->value, std::optional<QString>("sskey"));
        {
            // The second argument is the built-in key. A key the user saved takes precedence over
            // it.
            SubtitleAccounts accounts(SecureStore(&session.messenger()), "builtin");
            QVERIFY(test::await(accounts.load()));
            QCOMPARE(accounts.effectiveOpenSubtitlesKey(), QString("mykey"));
            QCOMPARE(accounts.subsourceKey(), std::optional<QString>("sskey"));
            QCOMPARE(accounts.openSubtitlesPassword(), std::optional<QString>(" pass "));
            // Empty values delete their entries; the built-in key takes over.
            QVERIFY(test::await(accounts.save(std::nullopt, "", "", "")));
            QCOMPARE(accounts.effectiveOpenSubtitlesKey(), QString("builtin"));
            QVERIFY(!accounts.hasSubSource());
        }
        for (const char *key : {"subsvc.osKey", "subsvc.osUser", "subsvc.osPass", "subsvc.subsourceKey"}) {
            const auto read = test::await(store.read(key));
            // A read that succeeds without a value means that the entry is gone, while a failed
            // read would also have no value and prove nothing.
            QVERIFY(read && read->ok());
            QVERIFY2(!read->value, key);
        }
        // A store that cannot be read is no failure: nothing is known, and it is asked again
        // at the next load.
        SubtitleAccounts unreachable(SecureStore(nullptr));
        QVERIFY(test::await(unreachable.load()));
        // loaded() stays false although load() completed, and that is what lets a later load ask
        // the store again.
        QVERIFY(!unreachable.loaded() && !unreachable.any());
    }
};

QTEST_GUILESS_MAIN(TestOnlineSubtitles)
#include "tst_online_subtitles.moc"
