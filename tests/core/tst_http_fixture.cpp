/*
 * Drives an HTTP client against a provider fixture and checks what it answers: files with ranges
 * and validators, stream paths that carry credentials, and injected faults. Each test builds its
 * own fixture and client, sends its requests one after another through a blocking helper, and then
 * compares statuses, bodies or the fixture's request counts.
 */
#include "core/http_client.h"
#include "fixtures/provider_fixture.h"
#include "support/test_support.h"

#include <QtTest>

using namespace vexo;
using vexo::test::Fault;
using vexo::test::Outcome;
using vexo::test::ProviderFixture;

// The provider fixture's own contract, which later tests (playlists, guides, streams) rely on.
class TestHttpFixture : public QObject {
    Q_OBJECT
private:
    static HttpResponse fetch(HttpClient &client, const QString &url, HttpHeaders headers = {}) {
        HttpRequestSpec reqSpec;
        reqSpec.url = QUrl(url);
        reqSpec.headers = std::move(headers);
        Outcome<HttpResponse> r(client.send(reqSpec));
        // A 404 or 503 arrives as a value; a timeout or client error becomes an empty response, so
        // it surfaces as a failed comparison in the caller.
        if (!r.wait() || !r.ok())
            return {};
        return r.value();
    }

private Q_SLOTS:
    void filesAnswerRangesAndConditionalRequests() {
        ProviderFixture fx;
        fx.setFile("/get.php", "#EXTM3U\n#EXTINF:-1,One\nhttp://x/1.ts\n", "audio/x-mpegurl", "\"v1\"",
                   "Wed, 01 Jan 2026 00:00:00 GMT");
        HttpClient client({});
        const QString url = fx.baseUrl() + "/get.php";
        const HttpResponse whole = fetch(client, url);
        QCOMPARE(whole.status, 200);
        QVERIFY(whole.body.startsWith("#EXTM3U"));
        QCOMPARE(whole.header("ETag"), QByteArray("\"v1\""));
        // Both ends are inclusive, so 0-6 is seven bytes.
        QCOMPARE(fetch(client, url, {{"Range", "bytes=0-6"}}).body, QByteArray("#EXTM3U"));
        QCOMPARE(fetch(client, url, {{"If-None-Match", "\"v1\""}}).status, 304);
        QCOMPARE(fetch(client, url, {{"If-None-Match", "\"v0\""}}).status, 200);
        QCOMPARE(fetch(client, url, {{"If-Modified-Since", "Wed, 01 Jan 2026 00:00:00 GMT"}}).status, 304);
        QCOMPARE(fetch(client, fx.baseUrl() + "/nothing.xml").status, 404);
        fx.setFault("/get.php", Fault::status_(503));
        QCOMPARE(fetch(client, url).status, 503);
        // The log counts answers of every kind: the 404 and the faulted 503 are among the seven.
        QCOMPARE(fx.requests().size(), 7);
    }

    void streamPathsCheckCredentials_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        // %2B stands for a plus and %2F for a slash, so the segments decode to u+x and p/w, the
        // fixture's credentials.
        QTest::newRow("live") << "/live/u%2Bx/p%2Fw/1.ts" << 200;
        QTest::newRow("movie") << "/movie/u%2Bx/p%2Fw/2.mkv" << 200;
        QTest::newRow("series") << "/series/u%2Bx/p%2Fw/3.mp4" << 200;
        QTest::newRow("wrong password") << "/live/u%2Bx/pw/1.ts" << 401;
        // The bare slash splits the password into two segments, so the path no longer has the
        // stream shape and gives 404, not 401.
        QTest::newRow("unescaped slash") << "/live/u+x/p/w/1.ts" << 404;
    }
    void streamPathsCheckCredentials() {
        QFETCH(QString, path);
        QFETCH(int, status);
        ProviderFixture fx("u+x", "p/w");
        fx.setStreamBody("0123456789");
        HttpClient client({});
        const HttpResponse r = fetch(client, fx.baseUrl() + path);
        QCOMPARE(r.status, status);
        if (status == 200)
            QCOMPARE(r.body, QByteArray("0123456789"));
    }

    void faultsPickTheMostSpecificKey() {
        ProviderFixture fx;
        fx.setFault("*", Fault::status_(500));
        fx.setFault("get_series", Fault::raw("[1]"));
        HttpClient client({});
        const auto api = [&](const QString &action) {
            QList<QPair<QString, QString>> q{{"username", fx.username()}, {"password", fx.password()}};
            if (!action.isEmpty())
                q.append({"action", action});
            return HttpClient::withQuery(QUrl(fx.baseUrl() + "/player_api.php"), q).toString(QUrl::FullyEncoded);
        };
        QCOMPARE(fetch(client, api("get_series")).body, QByteArray("[1]"));
        QCOMPARE(fetch(client, api("get_vod_streams")).status, 500);
        QCOMPARE(fetch(client, api({})).status, 500);
        fx.clearFaults();
        QCOMPARE(fetch(client, api("get_vod_streams")).status, 200);
        // Faulted calls are counted too: the call without an action is the login, asked once and
        // given 500; the VOD list was asked once with 500 and once after the faults were cleared.
        QCOMPARE(fx.count(ProviderFixture::kLogin), 1);
        QCOMPARE(fx.count("get_vod_streams"), 2);
    }
};

QTEST_GUILESS_MAIN(TestHttpFixture)
#include "tst_http_fixture.moc"
