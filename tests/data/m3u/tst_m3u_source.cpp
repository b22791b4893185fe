/*
 * Drives M3uSource from playlist link to answered lookups: a download turns the playlist into JSON
 * lists plus an index and a meta file in a folder, and later calls read stream links, details and
 * guide entries from there. The first tests need a real web server and skip themselves without
 * one; the others use a ProviderFixture created per test, which can serve files, inject faults and
 * record requests. Tests that depend on time swap in a manual clock. The same source may be asked
 * for links only after a download or loadIndex has filled its index, so the tests follow that
 * order.
 */
#include "core/clock.h"
#include "core/http_client.h"
#include "data/account_info.h"
#include "data/errors.h"
#include "data/m3u/m3u_source.h"
#include "data/stores/profile.h"
#include "data/xtream/xtream_api.h"
#include "fixtures/provider_fixture.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace vexo;
using test::Fault;
using test::Outcome;
using test::ProviderFixture;

namespace {

// A file that can't be opened reads as empty, so a missing file and an empty one look the same
// here. Tests that care about the difference check QFile::exists as well.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates missing parent folders first, so a test can name a nested path directly. A failed
// QVERIFY records the failure but returns from this helper alone; the calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Channels matched to the guide by tvg id ("a.tv") and by name ("Kanal Bir"), a movie and an
// episode; the second channel brings its own user agent.
QByteArray playlist(const QString &headerGuide = {}, const QString &extraName = {}) {
    // The base text holds four entries, the count the progress test expects. An empty headerGuide
    // leaves the url-tvg attribute out altogether instead of writing an empty one.
    QByteArray text = "#EXTM3U";
    if (!headerGuide.isEmpty())
        text += " url-tvg=\"" + headerGuide.toUtf8() + "\"";
    text += "\n"
            "#EXTINF:-1 tvg-id=\"a.tv\" group-title=\"News\",A TV\n"
            "http://streams.example.test/live/u/p/101.ts\n"
            "#EXTINF:-1 group-title=\"Turkish\",Kanal Bir\n"
            "#EXTVLCOPT:http-user-agent=PlaylistAgent/2\n"
            "http://cdn.other.test/kanal1.m3u8\n"
            "#EXTINF:-1 group-title=\"Movies\" tvg-logo=\"http://img.example.test/m.jpg\",Great Movie (2020)\n"
            "http://streams.example.test/movie/u/p/5001.mp4\n"
            "#EXTINF:-1 group-title=\"Shows\",My Show S01E02\n"
            "http://streams.example.test/series/u/p/9001.mp4\n";
    // The fifth entry goes at the end, so the first four stay the same while the size and content
    // of the file change.
    if (!extraName.isEmpty())
        text += "#EXTINF:-1 group-title=\"News\"," + extraName.toUtf8() + "\nhttp://streams.example.test/live/u/p/102.ts\n";
    return text;
}

// The permission bits as the file system holds them.
int modeOf(const QString &path) {
    // The mask drops the file type bits, leaving for example 0600. A failed stat gives -1, which
    // can't equal an expected mode, so a missing file fails the comparison too.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The time is converted to UTC before formatting; the fixed +0000 offset would otherwise be wrong
// on a machine in another time zone.
QString xmltvTime(const QDateTime &t) { return t.toUTC().toString("yyyyMMddHHmmss") + " +0000"; }

// Programmes running now on both guide channels.
QByteArray guideNow(qint64 nowMs) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC);
    QByteArray g = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
                   "<channel id=\"a.tv\"><display-name>A TV</display-name></channel>\n"
                   "<channel id=\"guide.one\"><display-name>Kanal Bir</display-name></channel>\n";
    // Offsets are minutes relative to nowMs. With now at 12:00, -30 to 30 becomes 11:30 to 12:30,
    // so a test has half an hour before the first "a.tv" programme ends.
    const auto programme = [&](const char *channel, int fromMin, int toMin, const char *title) {
        g += "<programme start=\"" + xmltvTime(now.addSecs(fromMin * 60)).toUtf8() + "\" stop=\"" +
             xmltvTime(now.addSecs(toMin * 60)).toUtf8() + "\" channel=\"" + channel + "\"><title>" + title +
             "</title></programme>\n";
    };
    // The two "a.tv" programmes meet at +30 without a gap, giving one current and one following
    // entry. "guide.one" has a single programme, and its id appears nowhere in the playlist, so it
    // can be matched by display name alone.
    programme("a.tv", -30, 30, "Morning News");
    programme("a.tv", 30, 90, "Noon News");
    programme("guide.one", -10, 50, "Ikindi Dizisi");
    g += "</tv>\n";
    return g;
}

// Leaving epg out makes the guide link come from the playlist header; leaving ua out leaves the
// profile without a user agent of its own.
Profile m3uProfile(const QString &link, std::optional<QString> epg = std::nullopt,
                   std::optional<QString> ua = std::nullopt) {
    return Profile("m1", "My list", link, QString(), QString(), ProfileKind::m3u, std::move(epg), std::move(ua));
}

// Stream id of the channel of that name in the folder's live list.
qint64 liveIdOf(const QString &folder, const QString &name) {
    const QByteArray bytes = readFile(folder + "/get_live_streams.json");
    // The last argument turns parse exceptions off: broken or empty input gives a discarded value,
    // which is not an array and ends in -1 like an unknown name.
    const Json list = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!list.is_array())
        return -1;
    for (const Json &item : list)
        if (item.value("name", std::string()) == name.toStdString())
            return item.value("stream_id", qint64(-1));
    return -1;
}

// Titles in the listings are base64 of UTF-8 text, so they are decoded here before a test compares
// them with the plain titles of guideNow().
QStringList titlesOf(const Json &listings) {
    QStringList out;
    for (const Json &l : listings)
        out << QString::fromUtf8(QByteArray::fromBase64(QByteArray::fromStdString(l.value("title", std::string()))));
    return out;
}

// Finds the temporary playlist file and the staging folder a download works in. The Hidden flag is
// needed because the staging name starts with a dot and would otherwise be left out of the result.
QStringList leftovers(const QString &folder) {
    return QDir(folder).entryList({"playlist.*", ".m3u_staging_*"},
                                  QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The names are built from the API's own action list, so an action added there is expected on disk
// without a change here.
QStringList listFiles() {
    QStringList names;
    for (const auto &a : XtreamApi::listActions())
        names << QString::fromLatin1(a.action) + ".json";
    return names;
}

QStringList filesOfADownload() { return listFiles() + QStringList{"m3u_index.json", "m3u_meta.json"}; }

// The folder is taken by value because a coroutine can outlive the caller's temporary string. The
// source and the progress list are not copied and must live until the task ends. The cancel
// callback says no throughout, so tests about cancelling call downloadLists themselves.
QCoro::Task<qint64> download(M3uSource &source, QString folder, QStringList *progress = nullptr) {
    co_return co_await source.downloadLists(folder, [] { return false; }, [progress](const QString &t) {
        if (progress)
            *progress << t;
    });
}

}  // namespace

// Private slots are the tests, and a slot ending in _data fills the rows for the one it is named
// after. The web helpers stand outside the slots section so that Qt Test doesn't run them as
// tests.
class TestM3uSource : public QObject {
    Q_OBJECT

    // A folder of this test under the real web server's root, or empty when none runs.
    QString webFolder(const QString &name) {
        // Both variables are needed: the root to write files and the URL to fetch them. With
        // either one unset the result is empty, which callers turn into a skip.
        const QString root = qEnvironmentVariable("VEXO_WEB_ROOT");
        if (root.isEmpty() || qEnvironmentVariable("VEXO_WEB_URL").isEmpty())
            return {};
        // The process id keeps parallel runs apart, for example "m3u-source-4242/unchanged". The
        // path stays relative because webPath() and webUrl() each put their own base in front of
        // it.
        const QString rel = QStringLiteral("m3u-source-%1/%2").arg(QCoreApplication::applicationPid()).arg(name);
        QDir(root).mkpath(rel);
        return rel;
    }
    QString webPath(const QString &rel) { return qEnvironmentVariable("VEXO_WEB_ROOT") + "/" + rel; }
    QString webUrl(const QString &rel) { return qEnvironmentVariable("VEXO_WEB_URL") + "/" + rel; }

private Q_SLOTS:
    // Runs once after the last test and removes the whole folder of this process, including the
    // subfolders of tests that failed halfway.
    void cleanupTestCase() {
        const QString root = qEnvironmentVariable("VEXO_WEB_ROOT");
        if (!root.isEmpty())
            QDir(root + QStringLiteral("/m3u-source-%1").arg(QCoreApplication::applicationPid())).removeRecursively();
    }

    // --- against the real web server ------------------------------------------------------

    void unchangedPlaylistIsNotDownloadedAgain() {
        const QString rel = webFolder("unchanged");
        if (rel.isEmpty())
            QSKIP("no test web server (run through scripts/test)");
        writeFile(webPath(rel + "/list.m3u"), playlist());
        QTemporaryDir dir;
        // Neither "catalog" nor "m1" exists yet, so the download has to create the nested path as
        // well as the files.
        const QString folder = dir.filePath("catalog/m1");
        const Profile profile = m3uProfile(webUrl(rel + "/list.m3u"));
        {
            M3uSource source(profile);
            QStringList progress;
            const auto bytes = test::await(download(source, folder, &progress));
            QVERIFY(bytes);
            QCOMPARE(*bytes, qint64(playlist().size()));
            // The first message comes before an entry has been counted, and the last count matches
            // the four entries of playlist().
            QVERIFY2(progress.contains("Reading the list (0 entries)"), qPrintable(progress.join("|")));
            QVERIFY(progress.contains("Reading the list (4 entries)"));
            for (const QString &name : filesOfADownload())
                QVERIFY2(QFile::exists(folder + "/" + name), qPrintable(name));
            QVERIFY(leftovers(folder).isEmpty());
            // The lookup works straight after the download, without a loadIndex call, so the
            // download must also leave the new index in memory.
            QVERIFY(!source.liveUrl(liveIdOf(folder, "A TV")).isEmpty());
        }
        // The folder and its files are the account's own: they hold its stream links.
        QCOMPARE(modeOf(folder), 0700);
        for (const QString &name : filesOfADownload())
            QCOMPARE(modeOf(folder + "/" + name), 0600);
        const QByteArray metaBytes = readFile(folder + "/m3u_meta.json");
        const Json meta = Json::parse(metaBytes.constData(), metaBytes.constData() + metaBytes.size());
        // The meta file identifies the link by its digest. The next check makes sure that the
        // readable link, which can carry the account's credentials, isn't written beside it.
        QCOMPARE(QString::fromStdString(meta.value("url", std::string())), M3uSource::linkDigest(profile.url()));
        QVERIFY(!metaBytes.contains("list.m3u"));
        QCOMPARE(meta.value("v", 0), 1);
        QVERIFY(meta.contains("etag"));
        QVERIFY(meta.contains("modified"));

        // Contents alone wouldn't show a rewrite with identical bytes, so modification times are
        // kept too.
        QMap<QString, QByteArray> before;
        QMap<QString, QDateTime> stamps;
        for (const QString &name : filesOfADownload()) {
            before[name] = readFile(folder + "/" + name);
            stamps[name] = QFileInfo(folder + "/" + name).lastModified();
        }
        // A second source (the next start): validators, 304, nothing written, the index loaded.
        M3uSource again(profile);
        const auto bytes = test::await(download(again, folder));
        QVERIFY(bytes);
        // Zero bytes is a success that means "unchanged", as opposed to an empty optional for a
        // failed task. The first download returned the full playlist size.
        QCOMPARE(*bytes, qint64(0));
        for (const QString &name : before.keys()) {
            QCOMPARE(readFile(folder + "/" + name), before[name]);
            QCOMPARE(QFileInfo(folder + "/" + name).lastModified(), stamps[name]);
        }
        QVERIFY(!again.liveUrl(liveIdOf(folder, "A TV")).isEmpty());
        // Loading the same folder again keeps the index it has.
        QCOMPARE(test::await(again.loadIndex(folder)), std::optional<bool>(false));
    }

    // The first four rows spoil something on the local side, where a "not modified" answer would
    // leave the folder unusable or belonging to another link. The last row changes the file on the
    // server instead.
    void conditionsOfAnUnconditionalDownload_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("edited link") << "link";
        QTest::newRow("no index") << "index";
        QTest::newRow("no live list") << "live";
        QTest::newRow("unreadable meta") << "meta";
        QTest::newRow("changed file") << "file";
    }
    void conditionsOfAnUnconditionalDownload() {
        QFETCH(QString, change);
        const QString rel = webFolder("uncond-" + change);
        if (rel.isEmpty())
            QSKIP("no test web server (run through scripts/test)");
        writeFile(webPath(rel + "/list.m3u"), playlist());
        QTemporaryDir dir;
        const QString folder = dir.filePath("m1");
        {
            M3uSource first(m3uProfile(webUrl(rel + "/list.m3u")));
            // Asking for more than zero bytes rejects both a failed task and an "unchanged"
            // answer, so the folder is known to be complete before one part of it is spoiled.
            QVERIFY(test::await(download(first, folder)).value_or(0) > 0);
        }
        QString link = webUrl(rel + "/list.m3u");
        // The query makes this a different link although the same file lies behind it, so the
        // lists must be fetched again even with unchanged content.
        if (change == "link")
            link += "?fresh=1";
        else if (change == "index")
            QFile::remove(folder + "/m3u_index.json");
        else if (change == "live")
            QFile::remove(folder + "/get_live_streams.json");
        else if (change == "meta")
            writeFile(folder + "/m3u_meta.json", "{not json");
        else
            writeFile(webPath(rel + "/list.m3u"), playlist({}, "Extra Channel"));
        M3uSource second(m3uProfile(link));
        const auto bytes = test::await(download(second, folder));
        QVERIFY(bytes);
        QVERIFY(*bytes > 0);
        QVERIFY(QFile::exists(folder + "/m3u_index.json"));
        // In the other rows liveIdOf() gives -1, so the left side is false and must equal false.
        // Only the "file" row may contain the extra channel.
        QCOMPARE(liveIdOf(folder, "Extra Channel") > 0, change == "file");
    }

    void guideArrivesInEveryPacking_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("packed");
        QTest::newRow("plain xml") << "guide.xml" << false;
        QTest::newRow("xml.gz") << "guide.xml.gz" << true;
        // This row passes only if packed data is recognised without help from the file suffix,
        // since the name ends in plain ".xml".
        QTest::newRow("gzip behind a plain name") << "guide-packed.xml" << true;
    }
    void guideArrivesInEveryPacking() {
        QFETCH(QString, name);
        QFETCH(bool, packed);
        // The hash of the file name gives each row its own folder, so no row can pick up a
        // playlist or guide left by another.
        const QString rel = webFolder("guide-" + QString::number(qHash(name)));
        if (rel.isEmpty())
            QSKIP("no test web server (run through scripts/test)");
        const QByteArray guide = guideNow(Clock::nowMs());
        writeFile(webPath(rel + "/" + name), packed ? test::gzip(guide) : guide);
        writeFile(webPath(rel + "/list.m3u"), playlist(webUrl(rel + "/" + name)));
        QTemporaryDir dir;
        const QString folder = dir.filePath("m1");
        M3uSource source(m3uProfile(webUrl(rel + "/list.m3u")));
        QVERIFY(test::await(download(source, folder)).value_or(0) > 0);
        // The profile carries no guide link here, so the one from the playlist's url-tvg attribute
        // must be in use.
        QCOMPARE(source.guideUrl(), webUrl(rel + "/" + name));
        // The download returns while the guide may still be loading. Waiting for the worker to
        // stop as well as for the guide makes sure that epg_index.json is complete before its mode
        // is read.
        QVERIFY(test::waitFor([&] { return source.hasGuide() && !source.guideRunning(); }, vexo::test::kHangMs));
        QCOMPARE(modeOf(folder + "/epg_index.json"), 0600);
        // By tvg id, and by name for the channel without one.
        const auto byId = test::await(source.shortEpg(liveIdOf(folder, "A TV"), 2));
        QVERIFY(byId);
        // The limit of 2 admits the programme on air (-30 to 30) and the one after it (30 to 90);
        // the limit of 1 further down leaves just the first.
        QCOMPARE(titlesOf(*byId), (QStringList{"Morning News", "Noon News"}));
        const auto byName = test::await(source.shortEpg(liveIdOf(folder, "Kanal Bir")));
        QVERIFY(byName);
        QCOMPARE(titlesOf(*byName), QStringList{"Ikindi Dizisi"});
        // A new source of the same folder reads the guide index from disk.
        M3uSource next(m3uProfile(webUrl(rel + "/list.m3u")));
        QCOMPARE(test::await(next.loadIndex(folder)), std::optional<bool>(true));
        QVERIFY(next.hasGuide());
        QVERIFY(!next.guideRunning());  // young enough: no new download
        QCOMPARE(titlesOf(test::await(next.shortEpg(liveIdOf(folder, "A TV"), 1)).value()), QStringList{"Morning News"});
    }

    // --- against the provider fixture -------------------------------------------------------

    void loginProbesThePlaylist_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("playlist") << playlist() << 200 << QString();
        QTest::newRow("web page") << QByteArray("<html><body>Login</body></html>") << 200
                                  << "This link doesn't give an M3U playlist. Check the link.";
        QTest::newRow("401") << QByteArray() << 401
                             << "The server refused this link (401). It may have expired, or the provider may not "
                                "allow this app.";
        QTest::newRow("403") << QByteArray() << 403
                             << "The server refused this link (403). It may have expired, or the provider may not "
                                "allow this app.";
        QTest::newRow("500") << QByteArray() << 500 << "HTTP 500";
    }
    // Runs each row through login() and then through downloadLists(), because a refused link must
    // give the same message on both paths.
    void loginProbesThePlaylist() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        ProviderFixture fx;
        fx.setFile("/get.php", body, "audio/x-mpegurl");
        if (status != 200)
            fx.setFault("/get.php", Fault::status_(status));
        for (const bool download : {false, true}) {
            M3uSource source(m3uProfile(fx.baseUrl() + "/get.php?type=m3u"));
            QTemporaryDir dir;
            QString got;
            if (download) {
                // The valid playlist is left out of the download pass, as this pass looks at
                // failures and other tests cover the successful download.
                if (status == 200 && error.isEmpty())
                    continue;
                // Empty callbacks are passed on purpose: a download has to work without a cancel
                // check or a progress listener.
                Outcome<qint64> r(source.downloadLists(dir.path(), {}, {}));
                QVERIFY(r.wait());
                // The message of an XtreamException is what the table holds; for another error
                // type the general error text is compared instead.
                got = r.errorAs<XtreamException>() ? r.errorAs<XtreamException>()->message() : r.errorText();
                if (status == 200)
                    continue;  // a web page downloads; the conversion finds nothing in it
            } else {
                Outcome<AccountInfo> r(source.login());
                QVERIFY(r.wait());
                if (r.ok()) {
                    // A playlist link brings no account details, so a successful login returns a
                    // default AccountInfo.
                    QCOMPARE(r.value(), AccountInfo{});
                    continue;
                }
                got = r.errorAs<XtreamException>() ? r.errorAs<XtreamException>()->message() : r.errorText();
            }
            QCOMPARE(got, error);
            QVERIFY(leftovers(dir.path()).isEmpty());
        }
    }

    void theSizeCapCountsEveryByte_data() {
        // Slack is added to the body size to get the cap. For a body of 700 bytes the rows set
        // caps of 700, which must pass, and 699, which must fail.
        QTest::addColumn<qint64>("slack");
        QTest::newRow("exactly the cap") << qint64(0);
        QTest::newRow("one byte over") << qint64(-1);
    }
    void theSizeCapCountsEveryByte() {
        QFETCH(qint64, slack);
        ProviderFixture fx;
        const QByteArray body = playlist();
        fx.setFile("/list.m3u", body);
        M3uSource source(m3uProfile(fx.baseUrl() + "/list.m3u"));
        source.setMaxPlaylistBytes(body.size() + slack);
        QTemporaryDir dir;
        Outcome<qint64> r(source.downloadLists(dir.path(), {}, {}));
        QVERIFY(r.wait());
        if (slack == 0) {
            QVERIFY2(r.ok(), qPrintable(r.errorText()));
            QCOMPARE(r.value(), qint64(body.size()));
        } else {
            QVERIFY(r.errorAs<XtreamException>());
            QVERIFY2(r.errorAs<XtreamException>()->message().startsWith("This playlist is too large"),
                     qPrintable(r.errorAs<XtreamException>()->message()));
            // The cap must strike before lists are put in place, so an oversized playlist leaves
            // no partial result in the folder.
            QVERIFY(!QFile::exists(dir.filePath("get_live_streams.json")));
        }
        QVERIFY(leftovers(dir.path()).isEmpty());
    }

    void aStalledBodyEndsAtItsGapTimeout() {
        ManualClockScope scope;
        ProviderFixture fx;
        fx.setFile("/list.m3u", playlist());
        fx.setFault("/list.m3u", Fault::stallBody(40));
        M3uSource source(m3uProfile(fx.baseUrl() + "/list.m3u"));
        QTemporaryDir dir;
        Outcome<qint64> r(source.downloadLists(dir.path(), {}, {}));
        // The temporary file shows that the transfer has begun. The pause after it lets data
        // already on its way arrive before the clock moves, since the timeout measures the gap
        // between pieces of the body.
        QVERIFY(test::waitFor([&] { return !leftovers(dir.path()).isEmpty(); }));
        test::settle(100);
        // One millisecond short of 60000 the task must still be waiting. The short settle gives a
        // timeout that fires too early the chance to show, and the final millisecond then has to
        // end it.
        scope.clock.advance(59999);
        test::settle(20);
        QVERIFY(!r.done());
        scope.clock.advance(1);
        QVERIFY(r.wait());
        QVERIFY2(r.errorAs<HttpException>(), qPrintable(r.errorText()));
        // The kind is checked as well as the type, because other network failures would also
        // arrive as an HttpException.
        QCOMPARE(r.errorAs<HttpException>()->kind(), HttpException::Kind::timeout);
        QVERIFY(leftovers(dir.path()).isEmpty());
    }

    void cancellingDuringTheConversionKeepsTheOldLists() {
        ProviderFixture fx;
        fx.setFile("/list.m3u", playlist(), "audio/x-mpegurl", "\"v1\"");
        QTemporaryDir dir;
        const Profile profile = m3uProfile(fx.baseUrl() + "/list.m3u");
        {
            M3uSource first(profile);
            QVERIFY(test::await(download(first, dir.path())).value_or(0) > 0);
        }
        QMap<QString, QByteArray> before;
        for (const QString &name : filesOfADownload())
            before[name] = readFile(dir.filePath(name));
        // New content comes with a new tag, so the server's answer is a full body and the source
        // gets as far as converting it.
        fx.setFile("/list.m3u", playlist({}, "Extra Channel"), "audio/x-mpegurl", "\"v2\"");
        M3uSource source(profile);
        bool cancelled = false;
        QStringList progress;
        // Cancelling from inside the progress callback hits the conversion itself, after the whole
        // body has been received, without depending on timing.
        Outcome<qint64> r(source.downloadLists(dir.path(), [&] { return cancelled; }, [&](const QString &t) {
            progress << t;
            if (t.startsWith("Reading the list"))
                cancelled = true;  // the user left while the list is converted
        }));
        QVERIFY(r.wait());
        // Cancelling ends the task normally rather than with an error, unlike close(), which makes
        // a running download fail.
        QVERIFY2(r.ok(), qPrintable(r.errorText()));
        QCOMPARE(progress, QStringList{"Reading the list (0 entries)"});  // later counts are silenced
        // The old tag must have been sent, which shows that the request was built from the meta
        // file of the first download.
        QCOMPARE(fx.last("").value_or(ProviderFixture::Seen{}).header("if-none-match"), QByteArray("\"v1\""));
        // The meta file is among those compared. If it already held "v2" beside the old lists, the
        // next request would be answered as unchanged and the extra channel would stay missing.
        for (const QString &name : before.keys())
            QCOMPARE(readFile(dir.filePath(name)), before[name]);
        QVERIFY(leftovers(dir.path()).isEmpty());
    }

    void leftoversOfAnEarlierRunAreRemoved() {
        ProviderFixture fx;
        fx.setFile("/list.m3u", playlist());
        QTemporaryDir dir;
        // Both names carry a number from some other run, so the cleanup has to go by pattern. The
        // staging folder isn't empty, which means it must be removed with its contents, while
        // notes.txt matches no pattern and has to survive.
        writeFile(dir.filePath("playlist.777.m3u.tmp"), "half a playlist");
        writeFile(dir.filePath(".m3u_staging_777/get_live_streams.json"), "[]");
        writeFile(dir.filePath("notes.txt"), "kept");
        M3uSource source(m3uProfile(fx.baseUrl() + "/list.m3u"));
        QVERIFY(test::await(download(source, dir.path())));
        QVERIFY(leftovers(dir.path()).isEmpty());
        QVERIFY(QFile::exists(dir.filePath("notes.txt")));
    }

    void closingStopsADownloadWithoutTouchingTheLists() {
        ProviderFixture fx;
        fx.setFile("/list.m3u", playlist());
        fx.setFault("/list.m3u", Fault::stallBody(40));
        QTemporaryDir dir;
        writeFile(dir.filePath("get_live_streams.json"), "previous");
        M3uSource source(m3uProfile(fx.baseUrl() + "/list.m3u"));
        Outcome<qint64> r(source.downloadLists(dir.path(), {}, {}));
        // Closing before the temporary file exists would test a download that hasn't started;
        // waiting for it makes close() interrupt a running one.
        QVERIFY(test::waitFor([&] { return !leftovers(dir.path()).isEmpty(); }));
        source.close();
        QVERIFY(r.wait());
        QVERIFY(!r.ok());
        QCOMPARE(readFile(dir.filePath("get_live_streams.json")), QByteArray("previous"));
        QVERIFY(leftovers(dir.path()).isEmpty());
        // The source is closed and the folder holds no index, so there is nothing to load and the
        // task ends with false instead of an error.
        QCOMPARE(test::await(source.loadIndex(dir.path())), std::optional<bool>(false));
    }

    void itemsComeFromTheIndex() {
        ProviderFixture fx;
        fx.setFile("/list.m3u", playlist());
        QTemporaryDir dir;
        M3uSource source(m3uProfile(fx.baseUrl() + "/list.m3u"));
        QVERIFY(test::await(download(source, dir.path())));
        // The request count is taken after the download; comparing it at the end shows that the
        // lookups in between were answered locally.
        const int before = fx.requests().size();
        QCOMPARE(source.liveUrl(liveIdOf(dir.path(), "A TV")), QString("http://streams.example.test/live/u/p/101.ts"));
        QCOMPARE(source.liveUrl(424242), QString());

        const QByteArray vod = readFile(dir.filePath("get_vod_streams.json"));
        const Json movies = Json::parse(vod.constData(), vod.constData() + vod.size());
        QCOMPARE(int(movies.size()), 1);
        const qint64 movieId = movies[0].value("stream_id", qint64(0));
        // The "mkv" suffix has no effect on the result: the link comes back exactly as the
        // playlist gave it, ending in ".mp4". The episode lookup below follows the same rule.
        QCOMPARE(source.movieUrl(movieId, "mkv"), QString("http://streams.example.test/movie/u/p/5001.mp4"));
        const Json info = test::await(source.vodInfo(movieId)).value();
        QCOMPARE(QString::fromStdString(info["info"].value("movie_image", std::string())),
                 QString("http://img.example.test/m.jpg"));
        QVERIFY(info["info"].contains("name"));
        // An unknown id yields an empty object, not a failed task, so callers can read fields with
        // defaults. seriesInfo() behaves the same way.
        QCOMPARE(test::await(source.vodInfo(1)).value(), Json::object());

        const QByteArray ser = readFile(dir.filePath("get_series.json"));
        const Json series = Json::parse(ser.constData(), ser.constData() + ser.size());
        QCOMPARE(int(series.size()), 1);
        const Json sInfo = test::await(source.seriesInfo(series[0].value("series_id", qint64(0)))).value();
        QVERIFY(sInfo.contains("episodes"));
        // Episodes are grouped by season, and the first group is taken whatever its key. This is a
        // reference into sInfo, which therefore has to stay alive while it is used.
        const Json &season = sInfo["episodes"].begin().value();
        // Episode ids are strings, unlike the numeric stream and series ids.
        const QString epId = QString::fromStdString(season[0].value("id", std::string()));
        QCOMPARE(source.episodeUrl(epId, "mp4"), QString("http://streams.example.test/series/u/p/9001.mp4"));
        QCOMPARE(test::await(source.seriesInfo(7)).value(), Json::object());
        QCOMPARE(fx.requests().size(), before);  // none of these asks the server
    }

    // The rows pin down an order: headers given with a playlist entry win, then the profile's user
    // agent applies to known stream hosts and the playlist's own host, and other hosts get
    // nothing.
    void headersForAnswersOnlyStreamHosts_data() {
        QTest::addColumn<QString>("ua");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");  // "-" for none, else "Name=value;..."
        const QString own = "http://streams.example.test/live/u/p/101.ts";
        const QString withHeaders = "http://cdn.other.test/kanal1.m3u8";
        const QString foreign = "http://elsewhere.test/a.ts";
        QTest::newRow("no ua, plain link") << "" << own << "-";
        QTest::newRow("no ua, playlist headers") << "" << withHeaders << "User-Agent=PlaylistAgent/2";
        QTest::newRow("no ua, other host") << "" << foreign << "-";
        QTest::newRow("ua, stream host") << "Mine/1" << own << "User-Agent=Mine/1";
        QTest::newRow("ua, playlist host") << "Mine/1" << "PLAYLIST/other.ts" << "User-Agent=Mine/1";
        QTest::newRow("ua, playlist headers win") << "Mine/1" << withHeaders << "User-Agent=PlaylistAgent/2";
        QTest::newRow("ua, other host") << "Mine/1" << foreign << "-";
        QTest::newRow("ua, not an address") << "Mine/1" << "::" << "-";
    }
    void headersForAnswersOnlyStreamHosts() {
        QFETCH(QString, ua);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        ProviderFixture fx;
        fx.setFile("/list.m3u", playlist());
        QTemporaryDir dir;
        M3uSource source(m3uProfile(fx.baseUrl() + "/list.m3u", std::nullopt,
                                    ua.isEmpty() ? std::nullopt : std::optional<QString>(ua)));
        QVERIFY(test::await(download(source, dir.path())));
        // The fixture's address is known only at run time, so the row holds the word PLAYLIST and
        // it is filled in here.
        url.replace("PLAYLIST", fx.baseUrl());
        const auto headers = source.headersFor(url);
        // The dash stands for "no headers at all". An empty but present set would give an empty
        // string and fail the comparison.
        QString got = "-";
        if (headers) {
            QStringList parts;
            for (auto it = headers->begin(); it != headers->end(); ++it)
                parts << it.key() + "=" + it.value();
            got = parts.join(";");
        }
        QCOMPARE(got, expected);
        QVERIFY(source.isStreamHost("streams.example.test"));
        // This is the host the fixture serves the playlist from; no entry in the playlist points
        // to it, yet it counts as a stream host.
        QVERIFY(source.isStreamHost("127.0.0.1"));
        QVERIFY(!source.isStreamHost(""));
        QVERIFY(!source.isStreamHost("elsewhere.test"));
    }

    void theGuideIsFetchedAtMostEveryHalfHour() {
        // The manual clock starts at the real time and then moves only through advance(), so hours
        // pass without waiting.
        ManualClockScope scope(QDateTime::currentMSecsSinceEpoch());
        ProviderFixture fx;
        fx.setFile("/list.m3u", playlist(fx.baseUrl() + "/header-guide.xml"));
        fx.setFile("/guide.xml", guideNow(scope.clock.nowMs()));
        fx.setFile("/header-guide.xml", guideNow(scope.clock.nowMs()));
        fx.setFault("/guide.xml", Fault::status_(500));
        QTemporaryDir dir;
        // The profile's guide link wins over the playlist header's.
        M3uSource source(m3uProfile(fx.baseUrl() + "/list.m3u", fx.baseUrl() + "/guide.xml"));
        QVERIFY(test::await(download(source, dir.path())));
        QCOMPARE(source.guideUrl(), fx.baseUrl() + "/guide.xml");
        // Counts every guide request since the fixture began, so the expected numbers are running
        // totals: 1 for the failed try, 2 after the retry and 3 after the guide has aged.
        const auto guideRequests = [&] {
            int n = 0;
            for (const auto &s : fx.requests())
                n += s.path == "/guide.xml";
            return n;
        };
        // The 10000 ms limit bounds the wait for the worker, which still needs actual time for its
        // transfer although the source's clock stands still.
        const auto settleGuide = [&] { return test::waitFor([&] { return !source.guideRunning(); }, 10000); };
        QVERIFY(settleGuide());
        QCOMPARE(guideRequests(), 1);
        QVERIFY(!source.hasGuide());
        const qint64 id = liveIdOf(dir.path(), "A TV");
        // A failed guide is tried again no sooner than 30 minutes after its start.
        for (int i = 0; i < 3; ++i)
            QVERIFY(test::await(source.shortEpg(id)).value().empty());
        scope.clock.advance(29 * 60 * 1000);
        QVERIFY(test::await(source.shortEpg(id)));
        QVERIFY(settleGuide());
        QCOMPARE(guideRequests(), 1);
        fx.clearFaults();
        // Together with the 29 minutes before, this reaches 1,800,000 ms, exactly half an hour.
        // The fault is cleared first so that this second try can succeed.
        scope.clock.advance(60 * 1000);
        QVERIFY(test::await(source.shortEpg(id)));
        QVERIFY(settleGuide());
        QCOMPARE(guideRequests(), 2);
        QVERIFY(source.hasGuide());
        // A guide from this link younger than 12 hours is not fetched again.
        scope.clock.advance(11 * 3600 * 1000);
        QVERIFY(test::await(source.shortEpg(id)));
        QVERIFY(settleGuide());
        QCOMPARE(guideRequests(), 2);
        // Eleven hours plus 3,601 seconds makes 43,201,000 ms, one second past twelve hours. The
        // programmes themselves ended long before, so request counts are checked here rather than
        // titles.
        scope.clock.advance(3600 * 1000 + 1000);
        QVERIFY(test::await(source.shortEpg(id)));
        QVERIFY(settleGuide());
        QCOMPARE(guideRequests(), 3);
        for (const auto &s : fx.requests())
            QVERIFY(s.path != "/header-guide.xml");
    }

    void closingStopsTheGuideWorker() {
        ProviderFixture fx;
        fx.setFile("/list.m3u", playlist(fx.baseUrl() + "/guide.xml"));
        fx.setFile("/guide.xml", guideNow(Clock::nowMs()));
        fx.setFault("/guide.xml", Fault::stallBody(30));
        QTemporaryDir dir;
        M3uSource source(m3uProfile(fx.baseUrl() + "/list.m3u"));
        QVERIFY(test::await(download(source, dir.path())));
        // The guide worker is already marked as running when the download returns, so a caller can
        // test guideRunning() without a race.
        QVERIFY(source.guideRunning());
        // Waits until the server has seen the guide request, so that close() meets a transfer in
        // progress and not a worker that hasn't asked yet.
        QVERIFY(test::waitFor([&] {
            for (const auto &s : fx.requests())
                if (s.path == "/guide.xml")
                    return true;
            return false;
        }));
        source.close();
        // The worker may need a moment to wind down after close() returns. Once it has stopped,
        // neither memory nor disk may hold a guide made from the partial body.
        QVERIFY(test::waitFor([&] { return !source.guideRunning(); }));
        QVERIFY(!source.hasGuide());
        QVERIFY(!QFile::exists(dir.filePath("epg_index.json")));
    }
};

// Runs the tests with a core application and no GUI, which is enough for the event loop the
// transfers need. The moc file is included below because a Q_OBJECT class defined in a .cpp file
// needs its generated code in the same unit.
QTEST_GUILESS_MAIN(TestM3uSource)
#include "tst_m3u_source.moc"
