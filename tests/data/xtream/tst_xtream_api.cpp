/*
 * Drives XtreamApi over real local HTTP against ProviderFixture, and checks both what the caller
 * gets back and what the provider was asked. A typical test sets up the fixture's answers or
 * faults, builds an api on its base address, starts a call and waits for its Outcome. Deadline
 * tests put a manual clock in place first and move it only after the request has arrived, so no
 * test sits out a real timeout. Message texts depend on the default locale, which is pinned to
 * English for the run and switched per test. Log lines and Qt messages are gathered across all
 * tests and searched for the password at the end.
 */
#include "core/clock.h"
#include "core/http_client.h"
#include "core/log.h"
#include "data/account_info.h"
#include "data/iptv_source.h"
#include "data/stores/profile.h"
#include "data/xtream/xtream_api.h"
#include "fixtures/provider_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using vexo::test::Fault;
using vexo::test::Outcome;
using vexo::test::ProviderFixture;

// Lets AccountInfo be a column type, so that parseAccount_data can store expected accounts and
// QFETCH can read them back.
Q_DECLARE_METATYPE(vexo::AccountInfo)

namespace {

// The password of every fixture account here; no log line may ever show it.
const QString kUser = QStringLiteral("fixture-user");
// The "+", "&" and "/" each have a meaning in a query or a path, so an encoding slip changes the
// password the provider sees.
const QString kPass = QStringLiteral("Fx9+pa&ss/word");

// Defaults to the account the fixtures accept, so a test names only what it wants to differ, such
// as the wrong password in wrongCredentialsAreRefused.
Profile profileFor(const QString &base, QString user = kUser, QString pass = kPass) {
    return Profile(QStringLiteral("p1"), QStringLiteral("Test"), base, std::move(user), std::move(pass),
                   ProfileKind::xtream);
}

// Global because a Qt message handler is a plain function and can't carry state of its own. It
// grows through the whole run and is read in cleanupTestCase.
QStringList g_messages;
QtMessageHandler g_previous = nullptr;
// Stores the message, then passes it on so that normal test output still appears. The null check
// covers a message that arrives after the handler is installed but before initTestCase has stored
// the previous one.
void captureMessage(QtMsgType type, const QMessageLogContext &ctx, const QString &msg) {
    g_messages << msg;
    if (g_previous)
        g_previous(type, ctx, msg);
}

// A file that can't be opened gives a marker instead of empty bytes, so a missing file can't pass
// for an empty one. The marker isn't valid JSON either, so the parse checks fail on it too.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Returns void because QVERIFY leaves the enclosing function with a bare return.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Switches the default locale to Turkish for one scope. A failed QCOMPARE returns early from a
// test, and the destructor still restores the locale then, so the next data row doesn't inherit
// it.
struct TurkishDevice {
    // The old default is taken in the initialiser, before the body replaces it. With on false the
    // locale stays as it is and the destructor merely sets the same one again.
    explicit TurkishDevice(bool on) : previous(QLocale()) {
        if (on)
            QLocale::setDefault(QLocale(QStringLiteral("tr_TR")));
    }
    ~TurkishDevice() { QLocale::setDefault(previous); }
    QLocale previous;
};

}  // namespace

class TestXtreamApi : public QObject {
    Q_OBJECT
private:
    // Held by pointer so that capturing starts in initTestCase and ends in cleanupTestCase, after
    // the lines have been read.
    std::unique_ptr<test::LogCapture> m_log;

private Q_SLOTS:
    // Runs once before all tests. The fixed locale makes the English texts below independent of
    // the machine, and both captures start here so that the password check covers every test.
    void initTestCase() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        m_log = std::make_unique<test::LogCapture>();
        g_previous = qInstallMessageHandler(captureMessage);
    }

    void cleanupTestCase() {
        // Restored before the checks, because a failing QVERIFY2 returns at once and would leave
        // our handler installed.
        qInstallMessageHandler(g_previous);
        // Neither our log nor anything Qt printed may carry the password, raw or encoded.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(kPass));
        for (const QString &line : m_log->lines() + g_messages) {
            QVERIFY2(!line.contains(kPass) && !line.contains(encoded), qPrintable(line));
            // Catches a password that was changed only in part: "Fx9 pa&ss/word" matches neither
            // the raw nor the fully encoded form, but it still holds this middle piece.
            QVERIFY2(!line.contains(QStringLiteral("pa&ss")), qPrintable(line));
        }
        m_log.reset();
    }

    void loginReadsTheAccount() {
        ProviderFixture fx(kUser, kPass);
        // Users may paste the full address of the endpoint. Its path and query must be cut off, or
        // the request would not start with the target checked at the end of this test.
        XtreamApi api(profileFor(fx.baseUrl() + QStringLiteral("/player_api.php?x=1")));
        Outcome<AccountInfo> r(api.login());
        QVERIFY(r.wait());
        QVERIFY2(r.ok(), qPrintable(r.errorText()));
        const AccountInfo &a = r.value();
        QCOMPARE(a.status, QStringLiteral("Active"));
        QCOMPARE(a.expiry, QDateTime::fromSecsSinceEpoch(1798761600));
        QCOMPARE(a.maxConnections, 2);
        QCOMPARE(a.activeConnections, 0);
        QCOMPARE(a.trial, false);
        QCOMPARE(a.formats, (QStringList{"m3u8", "ts"}));
        // The password with "+", "&" and "/" arrived intact, and the request said who we are.
        const auto seen = fx.last(ProviderFixture::kLogin);
        QVERIFY(seen);
        QCOMPARE(seen->queryValue("password"), kPass);
        QCOMPARE(seen->header("User-Agent"), QByteArray("Vexo Streamer/1.0"));
        QVERIFY(seen->target.startsWith("/player_api.php?username=fixture-user&password="));
        // A login is the bare player_api.php call with no action parameter, while the list and
        // info calls each name one.
        QVERIFY(!seen->target.contains("action"));
    }

    // A zero refuses the login whether it comes as a number or as text. An answer without the
    // field counts as accepted, so only an explicit refusal locks the user out.
    void authDecidesTheLogin_data() {
        QTest::addColumn<QByteArray>("userInfo");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("number 0") << QByteArray(R"({"auth":0,"status":"Active"})") << false;
        QTest::newRow("text 0") << QByteArray(R"({"auth":"0"})") << false;
        QTest::newRow("missing") << QByteArray(R"({"status":"Active"})") << true;
        QTest::newRow("number 1") << QByteArray(R"({"auth":1})") << true;
        QTest::newRow("text 1") << QByteArray(R"({"auth":"1"})") << true;
    }
    void authDecidesTheLogin() {
        QFETCH(QByteArray, userInfo);
        QFETCH(bool, accepted);
        ProviderFixture fx(kUser, kPass);
        // The credentials are right in every row, so the auth value alone decides the result.
        fx.setUserInfo(Json::parse(userInfo.toStdString()));
        XtreamApi api(profileFor(fx.baseUrl()));
        Outcome<AccountInfo> r(api.login());
        QVERIFY(r.wait());
        if (accepted) {
            QVERIFY2(r.ok(), qPrintable(r.errorText()));
        } else {
            const auto e = r.errorAs<XtreamException>();
            QVERIFY(e);
            // This text has no number in brackets, unlike the 401 and 403 texts, because the
            // refusal is read from the answer's body.
            QCOMPARE(e->message(), QStringLiteral("Wrong username or password."));
        }
    }

    void wrongCredentialsAreRefused() {
        ProviderFixture fx(kUser, kPass);
        // The fixture expects kPass while the api sends another password, so the provider's own
        // check refuses it, with no fault set.
        XtreamApi api(profileFor(fx.baseUrl(), kUser, QStringLiteral("nope")));
        Outcome<AccountInfo> r(api.login());
        QVERIFY(r.wait());
        QCOMPARE(r.errorAs<XtreamException>().value().message(), QStringLiteral("Wrong username or password."));
    }

    // 401 and 403 speak of credentials and keep the status in brackets; the other statuses give
    // the server error text. A page that isn't JSON adds the hint to check the URL, while valid
    // JSON of the wrong shape (a list, no user_info, or user_info as text) gets the shorter text.
    void failuresGiveTheirTexts_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("turkish");
        QTest::addColumn<QString>("text");
        QTest::newRow("401") << "401" << false << "Wrong username or password (401).";
        QTest::newRow("403") << "403" << false << "Wrong username or password (403).";
        QTest::newRow("401 tr") << "401" << true << "Kullanıcı adı veya şifre hatalı (401).";
        QTest::newRow("403 tr") << "403" << true << "Kullanıcı adı veya şifre hatalı (403).";
        QTest::newRow("500") << "500" << false << "Server error: HTTP 500";
        QTest::newRow("503 tr") << "503" << true << "Sunucu hatası: HTTP 503";
        QTest::newRow("html") << "html" << false << "The server didn't return a valid Xtream response. Check the URL.";
        QTest::newRow("html tr") << "html" << true << "Sunucu geçerli bir Xtream yanıtı vermedi. URL'yi kontrol edin.";
        QTest::newRow("list") << "list" << false << "The server didn't return a valid Xtream response.";
        QTest::newRow("no user_info") << "object" << false << "The server didn't return a valid Xtream response.";
        QTest::newRow("user_info text tr") << "text" << true << "Sunucu geçerli bir Xtream yanıtı vermedi.";
        QTest::newRow("auth 0 tr") << "auth0" << true << "Kullanıcı adı veya şifre hatalı.";
    }
    void failuresGiveTheirTexts() {
        QFETCH(QString, fault);
        QFETCH(bool, turkish);
        QFETCH(QString, text);
        // Must stand before the login, since the message is expected in the locale that is the
        // default during the call.
        TurkishDevice device(turkish);
        ProviderFixture fx(kUser, kPass);
        // The names choose a prepared body; whatever is left is read as a status, so "503" becomes
        // 503. A new named row needs its own branch, because toInt turns other words into 0.
        if (fault == "html")
            fx.setFault(ProviderFixture::kLogin, Fault::html());
        else if (fault == "list")
            fx.setFault(ProviderFixture::kLogin, Fault::raw(R"([{"user_info":{}}])"));
        else if (fault == "object")
            fx.setFault(ProviderFixture::kLogin, Fault::raw(R"({"server_info":{}})"));
        else if (fault == "text")
            fx.setFault(ProviderFixture::kLogin, Fault::raw(R"({"user_info":"x"})"));
        else if (fault == "auth0")
            fx.setUserInfo(Json{{"auth", 0}});
        else
            fx.setFault(ProviderFixture::kLogin, Fault::status_(fault.toInt()));
        XtreamApi api(profileFor(fx.baseUrl()));
        Outcome<AccountInfo> r(api.login());
        QVERIFY(r.wait());
        const auto e = r.errorAs<XtreamException>();
        QVERIFY2(e, qPrintable(r.errorText()));
        QCOMPARE(e->message(), text);
    }

    // The server may send no head, stop inside the body or deliver it slowly. All three must end
    // at the same deadline.
    void stalledLoginEndsAtItsDeadline_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("no head") << "head";
        QTest::newRow("stalled body") << "body";
        QTest::newRow("slow body") << "slow";
    }
    void stalledLoginEndsAtItsDeadline() {
        QFETCH(QString, how);
        // Comes before the api so that the call's deadline runs on this clock, which stands still
        // until the test advances it.
        ManualClockScope scope;
        ProviderFixture fx(kUser, kPass);
        fx.setFault(ProviderFixture::kLogin, how == "head"   ? Fault::stallHead()
                                             : how == "body" ? Fault::stallBody(10)
                                                             : Fault::slow(1, 40));
        XtreamApi api(profileFor(fx.baseUrl()));
        Outcome<AccountInfo> r(api.login());
        // The clock may move only once the request has reached the provider; otherwise the advance
        // could come before the deadline was set.
        QVERIFY(test::waitFor([&] { return fx.count(ProviderFixture::kLogin) == 1; }));
        test::settle(150);
        // Pins the exact limit: at 19999 the call must still be running, and one more step, to
        // 20000, must end it.
        scope.clock.advance(19999);
        test::settle(20);
        QVERIFY(!r.done());
        scope.clock.advance(1);
        QVERIFY(r.wait());
        // A timeout arrives as the HTTP layer's own exception, not turned into an XtreamException.
        const auto e = r.errorAs<HttpException>();
        QVERIFY2(e, qPrintable(r.errorText()));
        QCOMPARE(e->kind(), HttpException::Kind::timeout);
    }

    void connectionFailuresAreNotWrapped() {
        // Listening lets the system choose a free port, and closing leaves it with no listener, so
        // connecting there is refused. The port number has to be read before close.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        XtreamApi api(profileFor(base));
        Outcome<AccountInfo> r(api.login());
        QVERIFY(r.wait());
        QCOMPARE(r.errorAs<HttpException>().value().kind(), HttpException::Kind::connection);
    }

    void sixListsLandInTheFolder() {
        ProviderFixture fx(kUser, kPass);
        // The first count is the number of live streams, which is checked against the file on disk
        // below.
        fx.generateLists(5, 4, 3);
        // Non-ASCII text survives; a malformed byte becomes U+FFFD.
        fx.setAction("get_live_categories", QByteArray(R"([{"category_id":"1","category_name":"Ulusal Şç"}])"));
        fx.setAction("get_series_categories", QByteArray("[{\"category_name\":\"bad \xff byte\"}]"));
        QTemporaryDir dir;
        XtreamApi api(profileFor(fx.baseUrl()));
        QStringList progress;
        Outcome<qint64> r(api.downloadLists(dir.path(), [] { return false; },
                                            [&](const QString &t) { progress << t; }));
        QVERIFY(r.wait());
        QVERIFY2(r.ok(), qPrintable(r.errorText()));
        // Adds up decoded characters, not bytes, to compare with the result of downloadLists. "Ş"
        // is two bytes on disk but counts as one, and the replaced bad byte is three bytes and
        // also counts as one.
        qint64 chars = 0;
        for (const auto &a : XtreamApi::listActions()) {
            const QString name = QString::fromLatin1(a.action);
            const QByteArray onDisk = readFile(dir.filePath(name + ".json"));
            chars += QString::fromUtf8(onDisk).size();
            if (name == "get_series_categories")
                QCOMPARE(onDisk, QByteArray("[{\"category_name\":\"bad \xef\xbf\xbd byte\"}]"));
            else
                QVERIFY(!Json::parse(onDisk.toStdString(), nullptr, false).is_discarded());
            // Each list is fetched exactly once, with no retry or repeated request.
            QCOMPARE(fx.count(name), 1);
            QCOMPARE(fx.last(name)->header("User-Agent"), QByteArray("Vexo Streamer/1.0"));
        }
        QCOMPARE(readFile(dir.filePath("get_live_categories.json")),
                 QByteArray(R"([{"category_id":"1","category_name":"Ulusal Şç"}])"));
        QCOMPARE(Json::parse(readFile(dir.filePath("get_live_streams.json")).toStdString()).size(), 5u);
        QCOMPARE(r.value(), chars);
        QCOMPARE(progress, (QStringList{"Downloading list (1/6)", "Downloading list (2/6)", "Downloading list (3/6)",
                                        "Downloading list (4/6)", "Downloading list (5/6)", "Downloading list (6/6)"}));
        // No temporary file may be left once the finished lists carry their final names.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter(".tmp"), QStringList());
    }

    void progressIsTurkishAndSilencedWhenCancelled() {
        TurkishDevice device(true);
        ProviderFixture fx(kUser, kPass);
        QTemporaryDir dir;
        // An older list stands in the folder, so that a replacement would show.
        writeFile(dir.filePath("get_live_categories.json"), "old");
        XtreamApi api(profileFor(fx.baseUrl()));
        QStringList progress;
        bool cancelled = false;
        Outcome<qint64> r(api.downloadLists(dir.path(), [&] { return cancelled; }, [&](const QString &t) {
            progress << t;
            cancelled = true;  // the caller loses interest after the first report
        }));
        QVERIFY(r.wait());
        // Cancelling is not an error: the call ends ok, with the characters it had received. The
        // result alone therefore doesn't tell a caller that the folder was left unchanged; its own
        // cancel flag does.
        QVERIFY(r.ok());
        QCOMPARE(progress, QStringList{"Liste indiriliyor (1/6)"});
        // Cancelled before the first rename: nothing replaced, nothing left behind.
        QCOMPARE(readFile(dir.filePath("get_live_categories.json")), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"get_live_categories.json"});
        QVERIFY(r.value() > 0);
    }

    // One list out of six fails, by deadline, status or a broken connection. The download is all
    // or nothing, so the lists that did arrive must not replace their old files.
    void aFailingListLeavesTheFolderAlone_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("time-out") << "timeout";
        QTest::newRow("server error") << "500";
        QTest::newRow("refused") << "401";
        QTest::newRow("cut") << "drop";
    }
    void aFailingListLeavesTheFolderAlone() {
        QFETCH(QString, how);
        ManualClockScope scope;
        ProviderFixture fx(kUser, kPass);
        if (how == "timeout")
            fx.setFault("get_vod_streams", Fault::stallBody(20));
        else if (how == "drop")
            fx.setFault("get_vod_streams", Fault::drop());
        else
            fx.setFault("get_vod_streams", Fault::status_(how.toInt()));
        QTemporaryDir dir;
        // Every target file exists beforehand with text built from its own key, so any overwritten
        // or removed file is noticed.
        for (const auto &a : XtreamApi::listActions())
            writeFile(dir.filePath(QString::fromLatin1(a.action) + ".json"), QByteArray("previous ") + a.key);
        XtreamApi api(profileFor(fx.baseUrl()));
        QStringList progress;
        Outcome<qint64> r(api.downloadLists(dir.path(), [] { return false; }, [&](const QString &t) { progress << t; }));
        // Waiting for the fifth report means that at least four lists were fetched before the
        // fault strikes, which is the case where a partial replacement could happen.
        QVERIFY(test::waitFor([&] { return progress.size() == 5; }));
        if (how == "timeout") {
            test::settle(150);
            QVERIFY(!r.done());
            // Lists get far longer than a login: this step is 120000, where the login test needs
            // 20000.
            scope.clock.advance(120000);
        }
        QVERIFY(r.wait());
        QVERIFY(!r.ok());
        // Statuses become XtreamException with a readable text, while timeouts and cut connections
        // stay HttpException.
        if (how == "timeout")
            QCOMPARE(r.errorAs<HttpException>().value().kind(), HttpException::Kind::timeout);
        else if (how == "500")
            QCOMPARE(r.errorAs<XtreamException>().value().message(), QStringLiteral("Server error: HTTP 500"));
        else if (how == "401")
            QCOMPARE(r.errorAs<XtreamException>().value().message(), QStringLiteral("Wrong username or password (401)."));
        else
            QVERIFY(r.errorAs<HttpException>());
        for (const auto &a : XtreamApi::listActions())
            QCOMPARE(readFile(dir.filePath(QString::fromLatin1(a.action) + ".json")), QByteArray("previous ") + a.key);
        // Exactly the six old files remain, so the failed download left no temporary files either.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 6);
    }

    void streamAddressesCarryEncodedCredentials() {
        ProviderFixture fx(QStringLiteral("us@er"), kPass);
        const QString base = fx.baseUrl();
        // The doubled slash at the end of the base must vanish, since the expected addresses have
        // a single one before "live", "movie" and "series".
        XtreamApi api(profileFor(base + "//", QStringLiteral("us@er"), kPass));
        // The "/" inside the password has to become %2F, or it would split the path into one
        // segment too many and the provider would read the wrong credentials.
        const QString cred = QStringLiteral("us%40er/Fx9%2Bpa%26ss%2Fword");
        QCOMPARE(api.liveUrl(1001), base + "/live/" + cred + "/1001.ts");
        QCOMPARE(api.movieUrl(2001, "mkv"), base + "/movie/" + cred + "/2001.mkv");
        // An empty extension falls back to mp4, for movies and episodes alike.
        QCOMPARE(api.movieUrl(2002, ""), base + "/movie/" + cred + "/2002.mp4");
        QCOMPARE(api.episodeUrl("ep-77", ""), base + "/series/" + cred + "/ep-77.mp4");
        // The provider reads the same credentials back out of each address.
        HttpClient client({});
        for (const QString &url : {api.liveUrl(1001), api.movieUrl(2001, "mkv"), api.episodeUrl("5", "mp4")}) {
            HttpRequestSpec reqSpec;
            // Strict parsing plus the comparison after it shows that QUrl takes the address as it
            // stands and doesn't encode it a second time, which would turn %40 into %2540.
            reqSpec.url = QUrl(url, QUrl::StrictMode);
            QCOMPARE(reqSpec.url.toString(QUrl::FullyEncoded), url);
            Outcome<HttpResponse> r(client.send(reqSpec));
            QVERIFY(r.wait() && r.ok());
            QCOMPARE(r.value().status, 200);
        }
        Outcome<AccountInfo> login(api.login());
        QVERIFY(login.wait() && login.ok());
    }

    void infoCalls() {
        ProviderFixture fx(kUser, kPass);
        fx.setVodInfo(2001, Json{{"info", {{"name", "Movie 1"}}}, {"movie_data", {{"stream_id", 2001}}}});
        fx.setSeriesInfo(3001, Json{{"info", {{"name", "Series 1"}}}, {"episodes", Json::object()}});
        XtreamApi api(profileFor(fx.baseUrl()));
        // The three calls run side by side on one api, and each must get its own answer.
        Outcome<Json> vod(api.vodInfo(2001));
        Outcome<Json> series(api.seriesInfo(3001));
        Outcome<Json> unknown(api.vodInfo(9));  // the provider answers []
        QVERIFY(vod.wait() && series.wait() && unknown.wait());
        QCOMPARE(vod.value()["info"]["name"], Json("Movie 1"));
        QStringList vodIds;
        for (const auto &seen : fx.requests())
            if (seen.action == "get_vod_info")
                vodIds << seen.queryValue("vod_id");
        QCOMPARE(vodIds, (QStringList{"2001", "9"}));
        QCOMPARE(series.value()["info"]["name"], Json("Series 1"));
        QCOMPARE(fx.last("get_series_info")->queryValue("series_id"), QStringLiteral("3001"));
        QVERIFY(unknown.ok());
        // The provider's empty list is turned into an empty object, so callers can look up fields
        // without checking the type first.
        QCOMPARE(unknown.value(), Json::object());

        fx.setFault("get_vod_info", Fault::html());
        Outcome<Json> html(api.vodInfo(2001));
        QVERIFY(html.wait());
        // Unlike at login, the text has no hint to check the URL.
        QCOMPARE(html.errorAs<XtreamException>().value().message(),
                 QStringLiteral("The server didn't return a valid Xtream response."));
        fx.setFault("get_series_info", Fault::status_(403));
        Outcome<Json> denied(api.seriesInfo(3001));
        QVERIFY(denied.wait());
        QCOMPARE(denied.errorAs<XtreamException>().value().message(), QStringLiteral("Wrong username or password (403)."));
    }

    void shortEpgAnswersListings() {
        ProviderFixture fx(kUser, kPass);
        // The bare number is a broken entry between good ones. With limit 2 the provider sends the
        // first entry and the number, which leaves one; with 24 it sends all four, which leaves
        // three.
        fx.setShortEpg(1001, Json::array({Json{{"title", "QQ=="}, {"start_timestamp", "1"}}, Json(5),
                                          Json{{"title", "Qg=="}, {"start_timestamp", "2"}},
                                          Json{{"title", "Qw=="}}}));
        XtreamApi api(profileFor(fx.baseUrl()));
        Outcome<Json> two(api.shortEpg(1001));
        Outcome<Json> many(api.shortEpg(1001, 24));
        QVERIFY(two.wait() && many.wait());
        QCOMPARE(fx.requests().size(), 2);
        // Two is the limit sent when the caller gives none.
        QCOMPARE(fx.requests()[0].queryValue("limit"), QStringLiteral("2"));
        QCOMPARE(fx.requests()[0].queryValue("stream_id"), QStringLiteral("1001"));
        QCOMPARE(two.value().size(), 1u);  // the fixture's two listings hold a number, which is dropped
        QCOMPARE(many.value().size(), 3u);
        // The entry after the dropped number moves up to index 1, and its title is handed on just
        // as the provider sent it.
        QCOMPARE(many.value()[1]["title"], Json("Qg=="));
    }

    // Programme data is optional for the caller, so every failure here, even a closed api, must
    // come back as a successful empty list and never as an error.
    void shortEpgIsEmptyOnEveryFailure_data() {
        QTest::addColumn<QString>("how");
        for (const char *h : {"500", "401", "html", "list", "no listings", "listings not a list", "timeout", "refused", "drop", "closed"})
            QTest::newRow(h) << QString::fromLatin1(h);
    }
    void shortEpgIsEmptyOnEveryFailure() {
        QFETCH(QString, how);
        ManualClockScope scope;
        ProviderFixture fx(kUser, kPass);
        // A good listing is in place first, so a fault that didn't take effect would show up as
        // one entry instead of none.
        fx.setShortEpg(1001, Json::array({Json{{"title", "QQ=="}}}));
        const QString key = "get_short_epg";
        QString base = fx.baseUrl();
        if (how == "500" || how == "401")
            fx.setFault(key, Fault::status_(how.toInt()));
        else if (how == "html")
            fx.setFault(key, Fault::html());
        else if (how == "list")
            fx.setFault(key, Fault::raw("[]"));
        else if (how == "no listings")
            fx.setFault(key, Fault::raw(R"({"other":[]})"));
        else if (how == "listings not a list")
            fx.setFault(key, Fault::raw(R"({"epg_listings":{"a":{}}})"));
        else if (how == "timeout")
            fx.setFault(key, Fault::stallHead());
        else if (how == "drop")
            fx.setFault(key, Fault::drop());
        else if (how == "refused")
            base = QStringLiteral("http://127.0.0.1:1");
        XtreamApi api(profileFor(base));
        // Closing comes before the call, so the refusal itself has to turn into an empty list,
        // whereas vodInfo reports it as an error in closeAbortsAndRefuses.
        if (how == "closed")
            api.close();
        Outcome<Json> r(api.shortEpg(1001));
        if (how == "timeout") {
            QVERIFY(test::waitFor([&] { return fx.count(key) == 1; }));
            test::settle(150);
            // The guide has its own short deadline, well under the 20000 of a login.
            scope.clock.advance(8000);
        }
        QVERIFY(r.wait());
        QVERIFY2(r.ok(), qPrintable(r.errorText()));
        QCOMPARE(r.value(), Json::array());
    }

    // A call under way when close comes ends with the kind closed, and a later call gets the same
    // error without a request being sent, as the zero count shows.
    void closeAbortsAndRefuses() {
        ProviderFixture fx(kUser, kPass);
        fx.setFault(ProviderFixture::kLogin, Fault::stallHead());
        XtreamApi api(profileFor(fx.baseUrl()));
        Outcome<AccountInfo> running(api.login());
        QVERIFY(test::waitFor([&] { return fx.count(ProviderFixture::kLogin) == 1; }));
        api.close();
        QVERIFY(running.wait());
        QCOMPARE(running.errorAs<HttpException>().value().kind(), HttpException::Kind::closed);
        Outcome<Json> later(api.vodInfo(1));
        QVERIFY(later.wait());
        QCOMPARE(later.errorAs<HttpException>().value().kind(), HttpException::Kind::closed);
        QCOMPARE(fx.count("get_vod_info"), 0);
    }

    // The api is destroyed while its login hangs. The Outcome must still finish, with an
    // HttpException, so the pending call may not depend on the object being alive. Which kind it
    // carries is left open.
    void droppingTheSourceMidCallIsSafe() {
        ProviderFixture fx(kUser, kPass);
        fx.setFault(ProviderFixture::kLogin, Fault::stallHead());
        auto api = std::make_unique<XtreamApi>(profileFor(fx.baseUrl()));
        Outcome<AccountInfo> running(api->login());
        QVERIFY(test::waitFor([&] { return fx.count(ProviderFixture::kLogin) == 1; }));
        api.reset();
        QVERIFY(running.wait());
        QVERIFY(running.errorAs<HttpException>());
    }

    // Keeps two results apart: no value for a type that can't hold formats, and an empty list for
    // empty text. Entries are trimmed and lower-cased, so "m3u8, TS" gives m3u8 and ts; blanks and
    // nulls are dropped, but duplicates and order stay.
    void parseOutputFormats_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("none");
        QTest::addColumn<QStringList>("formats");
        QTest::newRow("text with blank") << QByteArray(R"("m3u8, TS")") << false << QStringList{"m3u8", "ts"};
        QTest::newRow("list with blank and null") << QByteArray(R"(["ts", " ", null, "RTMP"])") << false
                                                   << QStringList{"ts", "rtmp"};
        QTest::newRow("duplicates kept") << QByteArray(R"(["ts","ts"])") << false << QStringList{"ts", "ts"};
        QTest::newRow("number items") << QByteArray(R"([1, "x"])") << false << QStringList{"1", "x"};
        QTest::newRow("empty text") << QByteArray(R"("")") << false << QStringList{};
        QTest::newRow("number") << QByteArray("5") << true << QStringList{};
        QTest::newRow("null") << QByteArray("null") << true << QStringList{};
        QTest::newRow("object") << QByteArray("{}") << true << QStringList{};
    }
    void parseOutputFormats() {
        QFETCH(QByteArray, json);
        QFETCH(bool, none);
        QFETCH(QStringList, formats);
        const auto r = XtreamApi::parseOutputFormats(Json::parse(json.toStdString()));
        QCOMPARE(!r.has_value(), none);
        if (r)
            QCOMPARE(*r, formats);
    }

    void parseAccount_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<AccountInfo>("expected");
        AccountInfo empty;
        QTest::newRow("nothing") << QByteArray("{}") << empty;
        AccountInfo nulls;
        // Values that can't be read leave the field at its default instead of failing the whole
        // account. The text "true" doesn't count as a trial, while 1 and "1" do.
        QTest::newRow("null and empty values")
            << QByteArray(R"({"exp_date":null,"max_connections":"","active_cons":"x","is_trial":"true","status":null})")
            << nulls;
        AccountInfo numbers;
        numbers.status = "Active";
        numbers.expiry = QDateTime::fromSecsSinceEpoch(1700000000);
        numbers.maxConnections = 3;
        numbers.activeConnections = 1;
        numbers.trial = true;
        numbers.formats = QStringList{"ts"};
        QTest::newRow("numbers as numbers")
            << QByteArray(R"({"status":"Active","exp_date":1700000000,"max_connections":3,"active_cons":1,"is_trial":1,"allowed_output_formats":"ts"})")
            << numbers;
        // Providers send numbers either way, so both forms must give the same account.
        QTest::newRow("numbers as text")
            << QByteArray(R"({"status":"Active","exp_date":"1700000000","max_connections":"3","active_cons":"1","is_trial":"1","allowed_output_formats":["ts"]})")
            << numbers;
    }
    void parseAccount() {
        QFETCH(QByteArray, json);
        QFETCH(AccountInfo, expected);
        QCOMPARE(XtreamApi::parseAccount(Json::parse(json.toStdString())), expected);
    }

    void hostsHeadersAndIndex() {
        // The spaces, path and query are dropped. Host matching ignores case, while the stream
        // addresses keep the host as it was typed.
        XtreamApi api(profileFor(QStringLiteral(" HTTP://Provider.example:8080/player_api.php?u=1 ")));
        QVERIFY(!api.isStreamHost(QString()));
        QVERIFY(api.isStreamHost(QStringLiteral("provider.example")));
        QVERIFY(!api.isStreamHost(QStringLiteral("cdn.example")));
        // No extra headers are given, not even for the api's own stream address.
        QVERIFY(!api.headersFor(api.liveUrl(1)));
        QVERIFY(!api.headersFor(QStringLiteral("http://provider.example/x.m3u8")));
        QVERIFY(api.liveUrl(7).startsWith(QStringLiteral("http://Provider.example:8080/live/")));
        // The fallback is true, so a load that yields no value fails the check as well; only a
        // real false passes.
        QVERIFY(!test::await(api.loadIndex(QStringLiteral("/tmp"))).value_or(true));
        // The bracket is never closed, so the address has no usable host. Construction must still
        // work, and no host may match.
        XtreamApi broken(profileFor(QStringLiteral("http://[::1")));
        QVERIFY(!broken.isStreamHost(QStringLiteral("::1")));
    }

    // Only the path's ending counts, in any case, after the query or fragment is cut at whichever
    // comes first. For "a.m3u8#x?y" that is the "#", which leaves a.m3u8.
    void isHlsUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("hls");
        QTest::newRow("m3u8 upper with query") << "http://h/a/Index.M3U8?token=1" << true;
        QTest::newRow("m3u with fragment") << "http://h/list.m3u#top" << true;
        QTest::newRow("ts with m3u8 in query") << "http://h/1.ts?x=.m3u8" << false;
        QTest::newRow("fragment before query") << "http://h/a.m3u8#x?y" << true;
        QTest::newRow("plain") << "http://h/movie.mp4" << false;
    }
    void isHlsUrl() {
        QFETCH(QString, url);
        QFETCH(bool, hls);
        // The namespace is needed because this slot has the same name and hides the free function.
        QCOMPARE(vexo::isHlsUrl(url), hls);
    }

    void sourceForPicksTheKind() {
        const auto xtream = sourceFor(profileFor(QStringLiteral("http://h")));
        QVERIFY(dynamic_cast<XtreamApi *>(xtream.get()));
        // The address looks like an Xtream endpoint on purpose: the profile's kind picks the
        // source, not its URL.
        const Profile m3u(QStringLiteral("p2"), QStringLiteral("M3U"), QStringLiteral("http://h/player_api.php"), {}, {},
                          ProfileKind::m3u);
        QVERIFY(!dynamic_cast<XtreamApi *>(sourceFor(m3u).get()));
    }
};

// Runs on a QCoreApplication, which supplies the event loop for the network calls and needs no
// display.
QTEST_GUILESS_MAIN(TestXtreamApi)
#include "tst_xtream_api.moc"
