// Both IPTV sources against a provider that lies: deep JSON, oversized and compressed-bomb
// answers, validators that are not text, playlists behind redirects.
#include "core/http_client.h"
#include "data/errors.h"
#include "data/m3u/m3u_source.h"
#include "data/stores/profile.h"
#include "data/xtream/xtream_api.h"
#include "fixtures/hostile_server.h"
#include "fixtures/provider_fixture.h"
#include "l10n/app_localizations.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace vexo;
using vexo::test::HostileServer;
using vexo::test::Outcome;

namespace {

// The user name and password must match those given to ProviderFixture in the tests below.
Profile xtreamProfile(const QString &base) {
    return Profile(QStringLiteral("x1"), QStringLiteral("Hostile"), base, QStringLiteral("bob"),
                   QStringLiteral("s3cr3t"), ProfileKind::xtream);
}

// For a playlist the link takes the place of the server address, and the user name and password
// stay empty.
Profile m3uProfile(const QString &link) {
    return Profile(QStringLiteral("m1"), QStringLiteral("Hostile list"), link, QString(), QString(), ProfileKind::m3u);
}

// A file that can't be opened reads as empty bytes, the same as an empty file.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `outcome` to its end while a timer on the UI thread ticks; gives the longest time the
// event loop went without a tick.
template <typename T>
qint64 longestStall(Outcome<T> &outcome, int waitMs) {
    // The timer shares the thread with the work, so it only ticks while the event loop turns.
    // Ticks at 5, 10 and 700 ms give a longest gap of 690. `last` starts at 0, so a block before
    // the first tick counts too.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(5);
    // The lambda holds references to locals. `tick` is declared after them and so destroyed first,
    // which ends the connection while they still exist.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    outcome.wait(waitMs);
    // Adds the gap since the last tick, or a block right before the end of the wait would go
    // unseen.
    return std::max(longest, clock.elapsed() - last);
}

// The coroutine keeps only references to `source` and `folder`, so both must outlive the task. The
// callers await it in the same statement.
QCoro::Task<qint64> download(M3uSource &source, const QString &folder) {
    co_return co_await source.downloadLists(folder, {}, {});
}

}  // namespace

// HostileServer gives the deep, huge, compressed and redirected answers, while ProviderFixture
// plays a provider whose single answers can be set or broken. Outcome holds the result or the
// error of one asynchronous call, so a test can wait for it and then inspect either.
class TestHostileSources : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the tests, so that texts or formats depending on the default locale don't
    // vary with the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    // A valid but absurdly nested login answer, and one far over the cap: both end quickly,
    // and the UI thread keeps turning meanwhile.
    void deepOrHugeLoginAnswersFailFast_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("nested 200 000 deep, under the cap") << 200000 << false;
        QTest::newRow("nested 65 deep") << 65 << false;
        // Two brackets a level make 30 Mi levels 60 MiB, whereas the 200 000 levels above come to
        // only about 400 kB. The first must fail on size and the second on depth.
        QTest::newRow("60 MiB of brackets") << 30 * 1024 * 1024 << true;
    }
    void deepOrHugeLoginAnswersFailFast() {
        QFETCH(int, depth);
        QFETCH(bool, tooLarge);
        HostileServer hostile;
        hostile.setJsonDepth(depth);
        XtreamApi api(xtreamProfile(hostile.baseUrl()));
        Outcome<AccountInfo> login(api.login());
        const qint64 stall = longestStall(login, 20000);
        // longestStall() drops the result of its wait, so a login that never ended within the 20
        // seconds has to be caught here.
        QVERIFY(login.done());
        // An answer over the cap is stopped by the HTTP client and never judged as JSON, hence the
        // HttpException. One under the cap arrives whole and is turned down as a bad Xtream
        // answer.
        if (tooLarge) {
            const auto e = login.errorAs<HttpException>();
            QVERIFY2(e, qPrintable(login.errorText()));
            QCOMPARE(e->kind(), HttpException::Kind::tooLarge);
            QCOMPARE(friendlyError(login.error(), AppLocalizationsEn::instance()),
                     QStringLiteral("The server's answer was too large to load."));
        } else {
            const auto e = login.errorAs<XtreamException>();
            QVERIFY2(e, qPrintable(login.errorText()));
            QCOMPARE(e->message(), QStringLiteral("The server didn't return a valid Xtream response. Check the URL."));
        }
        QVERIFY2(stall < 2000, qPrintable(QStringLiteral("the UI thread stood still for %1 ms").arg(stall)));
    }

    // A movie's or series' info nested too deep, or not JSON at all, is the provider's bad
    // answer: it says so, and not that the address looks wrong.
    void deepOrBrokenInfoAnswersAreBadAnswers() {
        test::ProviderFixture fx(QStringLiteral("bob"), QStringLiteral("s3cr3t"));
        // One empty array wrapped 70 times makes 71 levels, before the objects around it are
        // counted.
        Json deep = Json::array();
        for (int i = 0; i < 70; ++i)
            deep = Json::array({deep});
        Json info = Json::object();
        info["info"] = Json::object({{"name", "Film"}, {"nested", deep}});
        fx.setVodInfo(7, info);
        // The depth sits under "episodes" here and inside "info" for the movie, so the refusal
        // can't hang on one particular field.
        fx.setSeriesInfo(5, Json::object({{"info", Json::object({{"name", "Show"}})}, {"episodes", deep}}));
        // The control case: a movie from the same provider without the nesting must load, which
        // leaves the depth as the reason for the other failures.
        Json shallow = Json::object();
        shallow["info"] = Json::object({{"name", "Film"}});
        fx.setVodInfo(8, shallow);
        XtreamApi api(xtreamProfile(fx.baseUrl()));
        Outcome<Json> tooDeep(api.vodInfo(7));
        Outcome<Json> deepSeries(api.seriesInfo(5));
        Outcome<Json> fine(api.vodInfo(8));
        QVERIFY(tooDeep.wait() && deepSeries.wait() && fine.wait());
        QVERIFY2(fine.ok(), qPrintable(fine.errorText()));
        QCOMPARE(fine.value()["info"]["name"], Json("Film"));

        // The faults are set only after the first three calls have ended, so they touch just the
        // calls below. Movie 8 loaded a moment ago and now fails for its HTML answer alone.
        fx.setFault("get_vod_info", test::Fault::html());
        fx.setFault("get_series_info", test::Fault::html());
        Outcome<Json> brokenVod(api.vodInfo(8));
        Outcome<Json> brokenSeries(api.seriesInfo(5));
        QVERIFY(brokenVod.wait() && brokenSeries.wait());
        // Too deep and not JSON must end in the same type and text. Unlike the login's message,
        // this one doesn't tell the user to check the URL.
        for (Outcome<Json> *bad : {&tooDeep, &deepSeries, &brokenVod, &brokenSeries}) {
            QVERIFY2(bad->errorAs<XtreamException>(), qPrintable(bad->errorText()));
            QCOMPARE(friendlyError(bad->error(), AppLocalizationsEn::instance()),
                     QStringLiteral("The server didn't return a valid Xtream response."));
        }
    }

    void infoAnswersHaveCaps() {
        test::ProviderFixture fx(QStringLiteral("bob"), QStringLiteral("s3cr3t"));
        // The cap for a series' info must lie between the two sizes used here: 9 MiB is refused as
        // too large and 4 MiB still loads.
        const std::string plot(9 * 1024 * 1024, 'p');
        fx.setSeriesInfo(3, Json::object({{"info", Json::object({{"plot", plot}})}, {"episodes", Json::object()}}));
        fx.setSeriesInfo(4, Json::object({{"info", Json::object({{"plot", std::string(4 * 1024 * 1024, 'p')}})},
                                          {"episodes", Json::object()}}));
        XtreamApi api(xtreamProfile(fx.baseUrl()));
        Outcome<Json> huge(api.seriesInfo(3));
        Outcome<Json> big(api.seriesInfo(4));
        QVERIFY(huge.wait(vexo::test::kHangMs) && big.wait(20000));
        QCOMPARE(huge.errorAs<HttpException>().value().kind(), HttpException::Kind::tooLarge);
        QVERIFY2(big.ok(), qPrintable(big.errorText()));
    }

    // The ETag and Last-Modified are bytes that are not text: they are kept and sent back
    // exactly, so the second refresh is a 304 that changes nothing.
    void validatorsThatAreNotTextRoundTrip() {
        HostileServer hostile;
        QTemporaryDir dir;
        const QString folder = dir.filePath("catalog/m1");
        const Profile profile = m3uProfile(hostile.baseUrl() + "/etag.m3u");
        {
            // This source is gone before the second refresh, so the validators sent then can only
            // come from the files in `folder`.
            M3uSource source(profile);
            const auto first = test::await(download(source, folder));
            QVERIFY(first);
            QCOMPARE(*first, qint64(hostile.playlist().size()));
        }
        const QByteArray metaBytes = readFile(folder + "/m3u_meta.json");
        // With exceptions turned off, a failed parse gives a discarded value and is_object() is
        // false. The meta file must stay valid JSON even though the validators it keeps aren't
        // text.
        const Json meta = Json::parse(metaBytes.constData(), metaBytes.constData() + metaBytes.size(), nullptr, false);
        QVERIFY2(meta.is_object(), metaBytes.constData());
        const QByteArray index = readFile(folder + "/m3u_index.json");
        M3uSource again(profile);
        const auto second = test::await(download(again, folder));
        QVERIFY(second);
        // Zero bytes stands for "nothing new", where the first download gave the playlist's full
        // size.
        QCOMPARE(*second, qint64(0));
        const QList<HttpRequest> asked = hostile.requestsTo("/etag.m3u");
        QCOMPARE(asked.size(), 2);
        // The second request must carry the bytes of the first answer unchanged; any conversion
        // through text would alter them.
        QCOMPARE(asked[1].header("If-None-Match"), HostileServer::etag());
        QCOMPARE(asked[1].header("If-Modified-Since"), HostileServer::lastModified());
        QCOMPARE(readFile(folder + "/m3u_index.json"), index);
    }

    void redirectingPlaylistsLoad_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("three hops on the same host") << "/hop/3";
        QTest::newRow("to another host") << "/away";
    }
    void redirectingPlaylistsLoad() {
        QFETCH(QString, path);
        HostileServer hostile;
        QTemporaryDir dir;
        const QString folder = dir.filePath("catalog/m1");
        M3uSource source(m3uProfile(hostile.baseUrl() + path));
        // The login probes the link and the download fetches it again, so both must follow the
        // redirects.
        Outcome<AccountInfo> login(source.login());
        QVERIFY(login.wait());
        QVERIFY2(login.ok(), qPrintable(login.errorText()));
        const auto bytes = test::await(download(source, folder));
        QVERIFY(bytes);
        // The count is that of the final playlist; the bodies of the redirects don't add to it.
        QCOMPARE(*bytes, qint64(hostile.playlist().size()));
        QVERIFY(QFile::exists(folder + "/get_live_streams.json"));
        QVERIFY(QFile::exists(folder + "/m3u_index.json"));
        // The profile's user agent is the client's own: it goes along to the other host too.
        for (const HttpRequest &r : hostile.requestsTo("/etag.m3u"))
            QCOMPARE(r.header("User-Agent"), QByteArray(M3uSource::kDefaultUserAgent));
    }

    void compressedBombPlaylistsStopAtTheCap() {
        HostileServer hostile;
        QTemporaryDir dir;
        const QString folder = dir.filePath("catalog/m1");
        M3uSource source(m3uProfile(hostile.baseUrl() + "/bomb/gzip"));
        // Set before the download starts. The small cap keeps the test quick and the memory bound
        // below tight.
        source.setMaxPlaylistBytes(4 * 1024 * 1024);
        // The peak is reset before the baseline is taken, so memory used by earlier tests doesn't
        // count.
        test::resetPeakResident();
        const qint64 before = test::residentBytes();
        // The probe reads its first 64 KiB of zeros and says it is no playlist.
        Outcome<AccountInfo> login(source.login());
        QVERIFY(login.wait(vexo::test::kHangMs));
        QCOMPARE(login.errorAs<XtreamException>().value().message(),
                 QStringLiteral("This link doesn't give an M3U playlist. Check the link."));
        // The download doesn't need a successful login: it runs on the same source and must hit
        // the cap by itself.
        Outcome<qint64> lists(source.downloadLists(folder, {}, {}));
        QVERIFY(lists.wait(60000));
        const auto e = lists.errorAs<XtreamException>();
        QVERIFY2(e, qPrintable(lists.errorText()));
        QVERIFY2(e->message().contains("too large"), qPrintable(e->message()));
        // 96 MiB leaves ample room above the 4 MiB cap for buffers, but not for unpacking without
        // end.
        QVERIFY(test::peakResidentBytes() - before < 96 * 1024 * 1024);
        // A failed download may leave nothing behind, not even hidden files or subfolders. A
        // folder that was never made lists as empty too.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestHostileSources)
#include "tst_hostile_sources.moc"
