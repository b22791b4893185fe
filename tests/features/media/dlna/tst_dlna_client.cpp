// The DLNA client on the wire: paged Browse and descriptions against fixture servers on
// 127.0.0.1, and SSDP discovery, descriptions, browsing and captions against real MiniDLNA and
// Gerbera servers. Everything that multicasts runs in a namespace pair made by the test: the
// client in side a, the servers in side b.
#include "core/clock.h"
#include "core/http_client.h"
#include "core/http_server.h"
#include "features/media/dlna/dlna_client.h"
#include "fixtures/flood_server.h"
#include "fixtures/hostile_server.h"
#include "fixtures/provider_fixture.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QUdpSocket>

#include <QtTest>

using namespace vexo;
using vexo::test::Outcome;

namespace {

// Deliberately ends inside BrowseResponse: browseAnswer adds the result, the counts and the
// closing tags, so the two have to be kept in step.
const QString kSoapHead = QStringLiteral(
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
    "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">");

// Id, title, size and address all carry the item's index, so a test can tell which item landed
// where: from 400, count 50 gives i400 to i449. A count of zero or less gives a DIDL-Lite document
// without items.
QString didlItems(qint64 from, qint64 count) {
    QString out = QStringLiteral("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">");
    for (qint64 i = from; i < from + count; ++i)
        out += QStringLiteral("<item id=\"i%1\"><dc:title>T%1</dc:title><res size=\"%1\">http://127.0.0.1:9/%1.mkv</res></item>").arg(i);
    return out + QStringLiteral("</DIDL-Lite>");
}

// A Browse answer; a count or total of none leaves that element out.
QByteArray browseAnswer(const QString &didl, std::optional<qint64> returned, std::optional<qint64> total) {
    // The DIDL travels as escaped text inside Result, not as child elements, so it has to go
    // through esc once here; a client unescapes it before it can parse the items.
    QString s = kSoapHead + QStringLiteral("<Result>") + DlnaClient::esc(didl) + QStringLiteral("</Result>");
    if (returned)
        s += QStringLiteral("<NumberReturned>%1</NumberReturned>").arg(*returned);
    if (total)
        s += QStringLiteral("<TotalMatches>%1</TotalMatches>").arg(*total);
    s += QStringLiteral("<UpdateID>1</UpdateID></u:BrowseResponse></s:Body></s:Envelope>");
    return s.toUtf8();
}

// Fixture servers build their page from this offset, and tests compare the offsets they saw. The
// pattern takes digits only, so -1 can only mean that the body had no such element.
qint64 startingIndex(const HttpRequest &r) {
    static const QRegularExpression re(QStringLiteral("<StartingIndex>(\\d+)</StartingIndex>"));
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(r.body));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Keeps order and duplicates, so comparing the list's length with that of a set made from it shows
// whether an id came twice.
QStringList ids(const QList<DlnaItem> &items) {
    QStringList out;
    for (const DlnaItem &i : items)
        out << i.id;
    return out;
}

// True only when the program ended within 30 seconds with exit code 0. Otherwise `why` gets the
// program's name and whatever it printed, which is nothing when it could not be started.
bool run(const QString &program, const QStringList &args, QString *why) {
    QProcess p;
    // readAll reads standard output only, and tools such as ffmpeg print their errors on standard
    // error; merging puts those into `why`.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        *why = program + QStringLiteral(": ") + QString::fromUtf8(p.readAll());
        // After a timeout the program is still running and would outlive the test; for one that
        // has already exited this does nothing.
        p.kill();
        return false;
    }
    return true;
}

// A served folder: Film.mkv with Film.srt beside it, and "Many" holding `folders` empty folders
// and `clips` short clips (MiniDLNA lists empty folders and probes each clip slowly; Gerbera
// skips empty folders).
const QByteArray kSubtitle = "1\r\n00:00:00,000 --> 00:00:01,000\r\nHello from the caption\r\n\r\n";

// Both callers fill the folder before they start the server, so the files are there for its first
// scan. Only the ffmpeg step writes to `why`; the other failures return false and leave it as it
// was.
bool makeMedia(const QString &root, int folders, int clips, QString *why) {
    const QString film = root + QStringLiteral("/Film.mkv");
    // One second of a 64x48 test picture at five frames a second: quick to make, and the source of
    // the 900 to 1200 ms duration that checkRealServer expects.
    if (!run(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "1",
                                        "-c:v", "mpeg4", film},
             why))
        return false;
    QFile srt(root + QStringLiteral("/Film.srt"));
    // A short write counts as a failure too, since the caption is later compared byte for byte
    // with kSubtitle.
    if (!srt.open(QIODevice::WriteOnly) || srt.write(kSubtitle) != kSubtitle.size())
        return false;
    // Flushes the text to disk before another process reads the file.
    srt.close();
    QDir(root).mkpath(QStringLiteral("Many"));
    // Numbers are padded to three digits, so 7 becomes d007. checkRealServer relies on the "d" and
    // "clip-" prefixes to tell the two kinds of entry apart.
    for (int i = 0; i < folders; ++i)
        QDir(root).mkpath(QStringLiteral("Many/d%1").arg(i, 3, 10, QLatin1Char('0')));
    // Each clip is a copy of the film, which spares an ffmpeg run per clip. QFile::copy does not
    // overwrite, so a clip that already exists makes this fail.
    for (int i = 0; i < clips; ++i)
        if (!QFile::copy(film, root + QStringLiteral("/Many/clip-%1.mkv").arg(i, 3, 10, QLatin1Char('0'))))
            return false;
    // The servers read as another user.
    QProcess::execute(QStringLiteral("chmod"), {"-R", "a+rwX", root});
    return true;
}

// Breadth-first through the containers (a few levels, a bounded number of requests) for the
// listing that holds a container titled `title`.
QCoro::Task<QList<DlnaItem>> listingHolding(DlnaClient &client, QString control, QString title) {
    // "0" is the id of the root container in ContentDirectory. Ids are taken from the front and
    // added at the back, which makes the walk breadth-first.
    QStringList queue{QStringLiteral("0")};
    // The bound counts listings asked for, so a tree that is very wide, or that leads back to
    // itself, still ends.
    for (int asked = 0; asked < 40 && !queue.isEmpty(); ++asked) {
        const QList<DlnaItem> children = co_await client.browse(control, queue.takeFirst());
        // The whole listing is searched before any child is queued. The answer is the listing and
        // not the container found, because the caller also needs the film that lies beside it.
        for (const DlnaItem &c : children)
            if (c.isContainer && c.title == title)
                co_return children;
        for (const DlnaItem &c : children)
            if (c.isContainer)
                queue << c.id;
    }
    // Empty means not found within the bound. A server that is still importing looks the same, so
    // checkRealServer asks again.
    co_return QList<DlnaItem>();
}

// Any status but 200 comes back as text such as "status 404", so the caller's comparison with the
// expected bytes fails and shows the status.
QCoro::Task<QByteArray> fetch(HttpClient &http, QString url) {
    const HttpResponse r = co_await http.get(QUrl(url), 10000);
    co_return r.status == 200 ? r.body : QByteArray("status ") + QByteArray::number(r.status);
}

}  // namespace

namespace {

// The names of a request's headers, lower-cased, in the order they came.
QStringList headerNames(const HttpRequest &r) {
    // Nothing is filtered out or sorted: the tests compare the full list, so one additional header
    // or a changed order fails them.
    QStringList names;
    for (const auto &h : r.headers)
        names << QString::fromLatin1(h.first).toLower();
    return names;
}

}  // namespace

// Most tests run the client against a server fixture on loopback. Tests that use SSDP multicast
// take a namespace pair instead and are skipped when none can be made. Each test gets its client
// from freshClient, so no connection or setting carries over from the one before.
class TestDlnaClient : public QObject {
    Q_OBJECT

private:
    // Declared before m_client, so it is destroyed after it: the client is handed a bare pointer
    // to this object.
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<DlnaClient> m_client;

    // Replaces both objects, so a reference from an earlier call is dead afterwards. Callers keep
    // the result only until they ask for the next one.
    DlnaClient &freshClient() {
        // The old client has to go first; replacing m_http while it lives would leave it with a
        // pointer to a destroyed HttpClient.
        m_client.reset();
        m_http = std::make_unique<HttpClient>(HttpClient::Options{});
        m_client = std::make_unique<DlnaClient>(m_http.get());
        return *m_client;
    }

    // Discovery, description, paged browsing and captions against one real server in side b.
    struct RealServer {
        // Picks the server out of the discovery answers, so it has to equal the LOCATION it sends,
        // character for character.
        QString descriptionUrl;
        QString udn;
        QString name;
        // Clips inside "Many". Together with the empty folders listed there they have to make 210:
        // 3 clips and 207 folders for MiniDLNA, 210 clips and no folders for Gerbera.
        int clips;
    };
    // Each step feeds the next: the location found leads to the description, its control address
    // to the listings, and those to the captions. A failed QVERIFY leaves only this function, so
    // the callers do nothing after it. The flag selects which of the two ways of listing captions
    // is expected.
    void checkRealServer(test::NetnsPair &pair, const RealServer &server, bool miniDlnaCaptions) {
        // On Linux a socket belongs to the network namespace its thread is in when it is created,
        // so this scope has to be entered before the client opens one and has to last to the end
        // of the checks.
        test::NetnsScope in(pair.a());
        QVERIFY(in.ok());
        DlnaClient &client = freshClient();

        const std::optional<QList<SsdpDevice>> found = test::await(client.discover(3000), 15000);
        QVERIFY(found);
        const auto it = std::find_if(found->begin(), found->end(), [&](const SsdpDevice &d) { return d.location == server.descriptionUrl; });
        QVERIFY2(it != found->end(), qPrintable(QStringLiteral("heard %1 devices").arg(found->size())));
        QCOMPARE(it->udn(), std::optional<QString>(server.udn));
        QVERIFY(it->server && !it->server->isEmpty());

        // Two layers: the outer optional comes from await, the inner one is describe's own answer
        // for a description it could not use. Both have to be filled before the value is read.
        const std::optional<std::optional<DlnaServer>> described = test::await(client.describe(it->location), 15000);
        QVERIFY(described && *described);
        const DlnaServer &s = **described;
        QCOMPARE(s.name, server.name);
        QCOMPARE(s.udn, server.udn);
        // The control address has to be absolute and on side b, with a port, because browse is
        // given it just as it stands.
        QVERIFY2(s.controlUrl.startsWith("http://" + pair.addressB() + ":"), qPrintable(s.controlUrl));

        // The folder that holds "Many" and the film; the server may still be importing.
        QList<DlnaItem> siblings;
        // Every attempt walks again from the root, since containers can appear while the server
        // imports. An attempt without an answer counts as empty and is repeated.
        QVERIFY(test::waitFor([&] {
            siblings = test::await(listingHolding(client, s.controlUrl, "Many"), 20000).value_or(QList<DlnaItem>());
            return !siblings.isEmpty();
        }, vexo::test::kHangMs));
        const auto many = std::find_if(siblings.begin(), siblings.end(), [](const DlnaItem &i) { return i.isContainer && i.title == "Many"; });
        QVERIFY(many != siblings.end());
        // More entries than one page holds: the listing takes a second Browse page.
        QList<DlnaItem> clips;
        // Waits for at least 210 and not for exactly 210: a listing with too many entries then
        // ends the wait at once and fails the comparison below, instead of running into the time
        // limit.
        QVERIFY(test::waitFor([&] {
            clips = test::await(client.browse(s.controlUrl, many->id), 20000).value_or(QList<DlnaItem>());
            return clips.size() >= 210;
        }, vexo::test::kHangMs));
        QCOMPARE(clips.size(), 210);
        const QStringList clipIds = ids(clips);
        // The size alone would not notice overlapping pages: an entry listed twice and another one
        // missed still make 210.
        QCOMPARE(QSet<QString>(clipIds.begin(), clipIds.end()).size(), 210);
        int clipCount = 0;
        for (const DlnaItem &c : clips) {
            if (c.isContainer) {
                QVERIFY(c.title.startsWith("d"));
                QVERIFY(!c.url);
                continue;
            }
            ++clipCount;
            QVERIFY(c.url && c.url->startsWith("http://" + pair.addressB()));
            QVERIFY(c.title.startsWith("clip-"));
            QVERIFY(c.size && *c.size > 0);
        }
        // Shows that the entries which are not containers are the clips, so 210 was not reached
        // with the wrong mix of folders and files.
        QCOMPARE(clipCount, server.clips);

        // The film beside "Many", and its caption.
        const auto film = std::find_if(siblings.begin(), siblings.end(),
                                       [](const DlnaItem &i) { return !i.isContainer && i.title.startsWith("Film") && i.url; });
        QVERIFY(film != siblings.end());
        QVERIFY(film->url);
        // The film is one second long; the range leaves room for how a server measures or rounds
        // it.
        QVERIFY(film->durationMs && *film->durationMs >= 900 && *film->durationMs <= 1200);
        QVERIFY(film->upnpClass && film->upnpClass->contains("videoItem"));
        QStringList captions = film->captionUrls;
        if (miniDlnaCaptions) {
            // Listed as a caption resource of the film, at the address derived from the film's.
            const std::optional<QString> derived = DlnaClient::miniDlnaCaptionUrl(*film->url);
            QVERIFY2(derived, qPrintable(*film->url));
            // Compares the whole list, so a second caption or a repeated one fails as well.
            QCOMPARE(captions, QStringList{*derived});
        } else {
            // This server lists the caption file as an entry of its own whose only resource is the caption.
            const auto srt = std::find_if(siblings.begin(), siblings.end(), [](const DlnaItem &i) { return i.title == "Film.srt"; });
            QVERIFY(srt != siblings.end());
            QVERIFY(!srt->url);
            captions << srt->captionUrls;
        }
        // Without this the loop below would pass on an empty list and no caption would have been
        // fetched.
        QVERIFY(!captions.isEmpty());
        for (const QString &url : captions) {
            const std::optional<QByteArray> bytes = test::await(fetch(*m_http, url), 15000);
            QVERIFY(bytes);
            QCOMPARE(*bytes, kSubtitle);
        }
        // Closing the client has to close the HttpClient it was given too, although the test owns
        // that object. It comes last because fetch above still uses m_http.
        client.close();
        QVERIFY(m_http->isClosed());
    }

private Q_SLOTS:
    // 450 entries in pages of at most 200 make pages of 200, 200 and 50. The third brings the
    // listing to the total, so a fourth request would be a mistake and would show up in `starts`.
    void pagesUntilTheTotalIsReached() {
        HttpServer server;
        QVERIFY(server.listen());
        QList<HttpRequest> seen;
        server.setFallback([&](HttpExchange *ex) {
            seen << ex->request();
            const qint64 start = startingIndex(ex->request());
            // The last page is cut to what is left: at 400 this gives 50.
            const qint64 n = qMin<qint64>(200, 450 - start);
            ex->respond(200, browseAnswer(didlItems(start, n), n, 450), "text/xml; charset=\"utf-8\"");
        });
        DlnaClient &client = freshClient();
        // The "&" in the object id has to be escaped in the request; the check of the body at the
        // end looks for "&amp;".
        Outcome<QList<DlnaItem>> listed(client.browse(server.baseUrl() + "/ctl/ContentDir", "64$3&x"));
        QVERIFY(listed.wait(vexo::test::kHangMs));
        QVERIFY2(listed.ok(), qPrintable(listed.errorText()));
        QCOMPARE(listed.value().size(), 450);
        QCOMPARE(listed.value()[449].id, QString("i449"));
        QCOMPARE(listed.value()[449].url, std::optional<QString>("http://127.0.0.1:9/449.mkv"));
        QList<qint64> starts;
        for (const HttpRequest &r : seen)
            starts << startingIndex(r);
        // Each offset is the sum of the counts before it, which shows that the client moves on by
        // what it received.
        QCOMPARE(starts, (QList<qint64>{0, 200, 400}));
        const HttpRequest &r = seen.first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QString("/ctl/ContentDir"));
        QCOMPARE(r.header("Content-Type"), QByteArray("text/xml; charset=\"utf-8\""));
        QCOMPARE(r.header("SOAPACTION"), QByteArray("\"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\""));
        QCOMPARE(r.body, DlnaClient::browseBody("64$3&x", 0));
        // The complete list in order: any header added to Browse requests has to be added here as
        // well.
        QCOMPARE(headerNames(r), (QStringList{"host", "content-type", "soapaction", "accept-encoding", "content-length"}));
        QVERIFY(r.body.contains("<ObjectID>64$3&amp;x</ObjectID>"));
    }

    // A device serves its own files: resource, caption and album art addresses on any other
    // host (another machine, an outside address, a link-local one, a name for loopback) are
    // dropped, the items stay.
    void addressesOnOtherHostsAreDropped() {
        HttpServer server;
        QVERIFY(server.listen());
        const QString own = server.baseUrl();
        // The fourth address leads to this very server, port included, but by another name: the
        // same machine is not enough, the host has to match as written. The last one is not an
        // HTTP address at all.
        const QStringList strangers{"http://10.0.0.5/f.mkv", "http://203.0.113.9/f.mkv", "http://169.254.1.1/f.mkv",
                                    "http://localhost:" + QString::number(server.port()) + "/f.mkv", "file:///etc/passwd"};
        QString didl = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">";
        // This item mixes one foreign caption with addresses of the server's own, so it shows that
        // addresses are dropped one by one and not together with their item.
        didl += "<item id=\"own\"><dc:title>Own</dc:title><upnp:albumArtURI>" + own + "/art.jpg</upnp:albumArtURI>"
                "<res size=\"5\" duration=\"0:00:01\">" + own + "/MediaItems/1.mkv</res>"
                "<sec:CaptionInfoEx sec:type=\"srt\">" + own + "/Captions/1.srt</sec:CaptionInfoEx>"
                "<sec:CaptionInfoEx sec:type=\"srt\">http://10.0.0.5/Captions/1.srt</sec:CaptionInfoEx></item>";
        // Each foreign address is used three times in its item, as album art, resource and
        // caption, so each of the three fields is tested with each kind of address.
        for (int i = 0; i < strangers.size(); ++i)
            didl += QStringLiteral("<item id=\"s%1\"><dc:title>S%1</dc:title><upnp:albumArtURI>%2</upnp:albumArtURI>"
                                   "<res size=\"5\" duration=\"0:00:01\">%2</res>"
                                   "<sec:CaptionInfoEx sec:type=\"srt\">%2</sec:CaptionInfoEx></item>")
                        .arg(i)
                        .arg(strangers[i]);
        didl += "</DIDL-Lite>";
        server.setFallback([&](HttpExchange *ex) {
            ex->respond(200, browseAnswer(didl, strangers.size() + 1, strangers.size() + 1), "text/xml; charset=\"utf-8\"");
        });
        DlnaClient &client = freshClient();
        Outcome<QList<DlnaItem>> listed(client.browse(own + "/ctl/ContentDir", "0"));
        QVERIFY(listed.wait(vexo::test::kHangMs));
        QVERIFY2(listed.ok(), qPrintable(listed.errorText()));
        const QList<DlnaItem> &items = listed.value();
        QCOMPARE(items.size(), strangers.size() + 1);
        QCOMPARE(items[0].url, std::optional<QString>(own + "/MediaItems/1.mkv"));
        QCOMPARE(items[0].size, std::optional<qint64>(5));
        QCOMPARE(items[0].albumArtUri, std::optional<QString>(own + "/art.jpg"));
        QCOMPARE(items[0].captionUrls, QStringList{own + "/Captions/1.srt"});
        // Item 0 is the server's own, so item i belongs to strangers[i - 1].
        for (int i = 1; i < items.size(); ++i) {
            QCOMPARE(items[i].title, QStringLiteral("S%1").arg(i - 1));
            // Size and duration describe the resource, so they have to go when its address is
            // dropped.
            QVERIFY2(!items[i].url && !items[i].size && !items[i].durationMs, qPrintable(strangers[i - 1]));
            QVERIFY2(!items[i].albumArtUri, qPrintable(strangers[i - 1]));
            QVERIFY2(items[i].captionUrls.isEmpty(), qPrintable(strangers[i - 1]));
        }
    }

    // `starts` lists the offsets the server should be asked for, in order, and `count` the entries
    // the caller should get. The `server` text selects a branch in pagingEnds.
    void pagingEnds_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QList<qint64>>("starts");
        QTest::addColumn<int>("count");
        // Pages of 200, 200 and 100, then an empty one at 500. Without a total the short third
        // page does not end the listing; only the empty page does.
        QTest::newRow("no total: an empty page") << "500 then none" << QList<qint64>{0, 200, 400, 500} << 500;
        // Ten pages of 200 reach 2000, and there is no eleventh request although the server would
        // go on.
        QTest::newRow("no total: 2000 entries") << "endless" << QList<qint64>{0, 200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800} << 2000;
        // Seven pages of 300 make 2100, of which 2000 are kept. The offsets grow by the 300
        // received, not by a fixed page size.
        QTest::newRow("cut at 2000") << "300 a page" << QList<qint64>{0, 300, 600, 900, 1200, 1500, 1800} << 2000;
        QTest::newRow("no count: the parsed entries") << "no count" << QList<qint64>{0, 200, 400} << 450;
        // The 200 entries of that page are kept, but a count of -1 gives no next offset to use, so
        // no second request follows although the total says 1000.
        QTest::newRow("negative count") << "negative" << QList<qint64>{0} << 200;
        // The second page claims 200 entries and holds none. Going by the claim alone, the client
        // would keep asking up to the total of 1000.
        QTest::newRow("a page that adds nothing") << "claims" << QList<qint64>{0, 200} << 200;
        QTest::newRow("a failed page keeps the earlier") << "fails second" << QList<qint64>{0, 200} << 200;
        // A first page that fails gives an empty listing and not an error: pagingEnds expects
        // success for every row.
        QTest::newRow("first page fails") << "fails" << QList<qint64>{0} << 0;
        QTest::newRow("no Result") << "no result" << QList<qint64>{0} << 0;
        // Treated like a missing count: the offsets follow the number of entries parsed, as in the
        // "no count" row.
        QTest::newRow("not a number") << "junk count" << QList<qint64>{0, 200, 400} << 450;
    }

    void pagingEnds() {
        QFETCH(QString, server);
        HttpServer http;
        QVERIFY(http.listen());
        QList<qint64> seenStarts;
        http.setFallback([&](HttpExchange *ex) {
            const qint64 start = startingIndex(ex->request());
            seenStarts << start;
            const QByteArray xml = "text/xml; charset=\"utf-8\"";
            if (server == "500 then none") {
                const qint64 n = qMax<qint64>(0, qMin<qint64>(200, 500 - start));
                ex->respond(200, browseAnswer(didlItems(start, n), n, std::nullopt), xml);
            } else if (server == "endless") {
                ex->respond(200, browseAnswer(didlItems(start, 200), 200, std::nullopt), xml);
            } else if (server == "300 a page") {
                ex->respond(200, browseAnswer(didlItems(start, 300), 300, 100000), xml);
            } else if (server == "no count") {
                const qint64 n = qMin<qint64>(200, 450 - start);
                ex->respond(200, browseAnswer(didlItems(start, n), std::nullopt, 450), xml);
            } else if (server == "junk count") {
                const qint64 n = qMin<qint64>(200, 450 - start);
                // The 7 only holds the place for the word put in below. The replacement includes
                // the element's name, so a 7 in an item's id or address is left alone.
                QByteArray body = browseAnswer(didlItems(start, n), 7, 450);
                body.replace("<NumberReturned>7<", "<NumberReturned>seven<");
                ex->respond(200, body, xml);
            } else if (server == "negative") {
                ex->respond(200, browseAnswer(didlItems(start, 200), -1, 1000), xml);
            } else if (server == "claims") {
                // Says it sent 200 but the page holds nothing (second page on).
                ex->respond(200, browseAnswer(didlItems(start, start == 0 ? 200 : 0), 200, 1000), xml);
            } else if (server == "fails second") {
                if (start == 0)
                    ex->respond(200, browseAnswer(didlItems(0, 200), 200, 1000), xml);
                else
                    ex->respond(500, "<s:Fault/>", xml);
            } else if (server == "fails") {
                ex->respond(500, "<s:Fault/>", xml);
            } else {
                ex->respond(200, (kSoapHead + "<NumberReturned>1</NumberReturned></u:BrowseResponse>").toUtf8(), xml);
            }
        });
        DlnaClient &client = freshClient();
        Outcome<QList<DlnaItem>> listed(client.browse(http.baseUrl() + "/cd", "0"));
        QVERIFY(listed.wait(vexo::test::kHangMs));
        QVERIFY2(listed.ok(), qPrintable(listed.errorText()));
        QTEST(seenStarts, "starts");
        QTEST(int(listed.value().size()), "count");
        // The list is cut at its end: whatever the limit, the first entry stays the first one
        // served.
        if (!listed.value().isEmpty())
            QCOMPARE(listed.value().first().id, QString("i0"));
    }

    void repliesAreDecodedByTheirCharset() {
        HttpServer http;
        QVERIFY(http.listen());
        // The handler holds these two by reference, so one server serves every case; they have to
        // be set before each request.
        QByteArray type;
        QByteArray body;
        http.setFallback([&](HttpExchange *ex) { ex->respond(200, body, type); });
        const QString didl = QString::fromUtf8("<DIDL-Lite><item id=\"1\"><dc:title>Caf\xc3\xa9</dc:title></item></DIDL-Lite>");
        // Without a charset the reply is read as Latin-1, where the accented letter is the single
        // byte E9. With one it is read as UTF-8, where it is C3 A9. The charset may be quoted or
        // not, in either case, and followed by another parameter.
        for (const auto &[contentType, bytes] : QList<QPair<QByteArray, QByteArray>>{
                 {"text/xml", QString::fromUtf8(browseAnswer(didl, 1, 1)).toLatin1()},
                 {"text/xml; charset=\"utf-8\"", browseAnswer(didl, 1, 1)},
                 {"text/xml;charset=UTF-8; x=y", browseAnswer(didl, 1, 1)}}) {
            type = contentType;
            body = bytes;
            DlnaClient &client = freshClient();
            Outcome<QList<DlnaItem>> listed(client.browse(http.baseUrl() + "/cd", "0"));
            QVERIFY(listed.wait(vexo::test::kHangMs));
            QVERIFY2(listed.ok(), qPrintable(listed.errorText()));
            QCOMPARE(listed.value().size(), 1);
            QCOMPARE(listed.value().first().title, QString::fromUtf8("Caf\xc3\xa9"));
        }
        // A reference that names no character fails the listing; the caller reports it.
        body = browseAnswer("<DIDL-Lite><item id=\"1\"><dc:title>&#0;</dc:title></item></DIDL-Lite>", 1, 1);
        type = "text/xml";
        DlnaClient &client = freshClient();
        Outcome<QList<DlnaItem>> listed(client.browse(http.baseUrl() + "/cd", "0"));
        QVERIFY(listed.wait(vexo::test::kHangMs));
        const std::optional<DlnaException> e = listed.errorAs<DlnaException>();
        QVERIFY(e);
        QCOMPARE(e->code(), QString("format"));
    }

    void browseOfAnAddressThatIsNoneSendsNothing() {
        DlnaClient &client = freshClient();
        // One text is no address, another is well formed but has a scheme other than HTTP. Such
        // input gives an empty listing and no error.
        for (const QString &url : {QString("not a url"), QString("ftp://127.0.0.1/cd"), QString()}) {
            Outcome<QList<DlnaItem>> listed(client.browse(url, "0"));
            QVERIFY(listed.wait(vexo::test::kHangMs));
            QVERIFY(listed.ok() && listed.value().isEmpty());
        }
    }

    void describe_data() {
        QTest::addColumn<int>("status");
        // 0 sends the document as it is, -1 fills it with spaces to exactly kDescriptionBytes, and
        // -2 adds one byte more. The cap itself is still accepted.
        QTest::addColumn<int>("padding");
        QTest::addColumn<bool>("found");
        QTest::newRow("ok") << 200 << 0 << true;
        QTest::newRow("at the cap") << 200 << -1 << true;
        QTest::newRow("over the cap") << 200 << -2 << false;
        QTest::newRow("not found") << 404 << 0 << false;
        // The server is given the same usable description here, so it is the status that makes the
        // answer empty: a success code other than 200 is not enough.
        QTest::newRow("no content") << 204 << 0 << false;
    }

    void describe() {
        QFETCH(int, status);
        QFETCH(int, padding);
        HttpServer http;
        QVERIFY(http.listen());
        QList<HttpRequest> seen;
        QByteArray desc = "<root><device><friendlyName>Shelf</friendlyName><UDN>uuid:9</UDN><serviceList><service>"
                          "<serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
                          "<controlURL>/ctl/ContentDir</controlURL></service></serviceList></device></root>";
        // Padding of white space after the document: to exactly 256 KiB, or one byte past it.
        if (padding < 0)
            desc += QByteArray(DlnaClient::kDescriptionBytes - desc.size() + (padding == -2 ? 1 : 0), ' ');
        http.setFallback([&](HttpExchange *ex) {
            seen << ex->request();
            ex->respond(status, desc, "text/xml");
        });
        DlnaClient &client = freshClient();
        Outcome<std::optional<DlnaServer>> described(client.describe(http.baseUrl() + "/rootDesc.xml"));
        QVERIFY(described.wait(vexo::test::kHangMs));
        QVERIFY(described.ok());
        QFETCH(bool, found);
        QCOMPARE(described.value().has_value(), found);
        if (found) {
            QCOMPARE(described.value()->name, QString("Shelf"));
            QCOMPARE(described.value()->controlUrl, http.baseUrl() + "/ctl/ContentDir");
        }
        // One request in every row: a refused or oversized description is not asked for again.
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().method, QByteArray("GET"));
        // Nothing of the client's own beyond what HTTP needs: no user agent above all.
        QCOMPARE(headerNames(seen.first()), (QStringList{"host", "accept-encoding"}));
    }

    // A description or Browse answer without end stops at its cap as it is read: a description
    // answers nothing found, a Browse fails as too large (not an empty folder); memory stays near
    // the cap, and the server is hung up on at once instead of being read on behind the answer.
    void floodsEndAtTheCap_data() {
        // The shape travels as an int and is cast back to FloodServer::Shape in the test.
        QTest::addColumn<int>("shape");
        QTest::addColumn<bool>("browse");
        for (bool browse : {false, true}) {
            const char *what = browse ? "browse" : "describe";
            QTest::newRow(qPrintable(QStringLiteral("%1, one 8 GiB chunk").arg(what))) << int(test::FloodServer::Shape::oneHugeChunk) << browse;
            QTest::newRow(qPrintable(QStringLiteral("%1, many chunks").arg(what))) << int(test::FloodServer::Shape::manyChunks) << browse;
            QTest::newRow(qPrintable(QStringLiteral("%1, no length").arg(what))) << int(test::FloodServer::Shape::noLength) << browse;
        }
    }
    void floodsEndAtTheCap() {
        QFETCH(int, shape);
        QFETCH(bool, browse);
        test::FloodServer flood{test::FloodServer::Shape(shape)};
        DlnaClient &client = freshClient();
        // The peak covers the whole process, so it is reset first; otherwise memory used by
        // earlier tests could count against this one.
        test::resetPeakResident();
        const qint64 before = test::residentBytes();
        qint64 sentAtAnswer = 0;
        if (browse) {
            Outcome<QList<DlnaItem>> listed(client.browse(flood.baseUrl() + "/ctl/ContentDir", "0"));
            QVERIFY(listed.wait(60000));
            // Has to be read right after the wait: what the server sends from here on is what the
            // client still let through after it had answered.
            sentAtAnswer = flood.bytesSent();
            QVERIFY(!listed.ok());
            QVERIFY2(listed.errorText().contains("large", Qt::CaseInsensitive), qPrintable(listed.errorText()));
        } else {
            Outcome<std::optional<DlnaServer>> described(client.describe(flood.baseUrl() + "/rootDesc.xml"));
            QVERIFY(described.wait(60000));
            sentAtAnswer = flood.bytesSent();
            QVERIFY(described.ok());
            QVERIFY(!described.value());
        }
        // The amounts below are final only when every connection has been hung up; until then the
        // server may still be sending.
        QVERIFY(test::waitFor([&] { return flood.hangUps() == flood.connections(); }, vexo::test::kHangMs));
        // Not zero, because data may already be under way in socket buffers when the client hangs
        // up. A client that went on reading would pass 16 MiB quickly.
        QVERIFY2(flood.bytesSent() - sentAtAnswer < 16 * 1024 * 1024, qPrintable(QString::number(flood.bytesSent() - sentAtAnswer)));
        const qint64 grown = test::peakResidentBytes() - before;
        // The same limit serves both kinds of request: one capped Browse page plus 96 MiB for
        // copies and decoding.
        QVERIFY2(grown < DlnaClient::kBrowsePageBytes + 96 * 1024 * 1024, qPrintable(QStringLiteral("peak grew by %1 bytes").arg(grown)));
    }

    void describeNeverFails() {
        // Installed before the client and its request, so that the timeout runs on the clock this
        // test moves by hand.
        ManualClockScope scope;
        HttpServer silent;
        QVERIFY(silent.listen());
        silent.setFallback([](HttpExchange *) {});  // never answers
        DlnaClient &client = freshClient();
        Outcome<std::optional<DlnaServer>> waiting(client.describe(silent.baseUrl() + "/d.xml", 5000));
        // Real time passes here but the manual clock stands still, so the request has to be
        // waiting still.
        test::settle(200);
        QVERIFY(!waiting.done());
        // 5100 ms goes just past the 5000 ms limit given to describe. The timeout then ends as an
        // empty answer and not as an error.
        scope.clock.advance(5100);
        QVERIFY(waiting.wait(vexo::test::kHangMs));
        QVERIFY(waiting.ok() && !waiting.value());

        // Nothing listens on this port, so the connection is refused; the other two locations fail
        // before there is anything to connect to.
        const quint16 closed = test::freeTcpPort();
        for (const QString &location : {QString("http://127.0.0.1:%1/d.xml").arg(closed), QString("::not a url"), QString("file:///etc/passwd")}) {
            Outcome<std::optional<DlnaServer>> described(client.describe(location));
            QVERIFY(described.wait(vexo::test::kHangMs));
            QVERIFY(described.ok() && !described.value());
        }
    }

    void discoverWithoutASocketAnswersNothing() {
        DlnaClient &client = freshClient();
        // Has to be set before discover is called. The empty pointer stands for a socket that
        // could not be opened, and the result is an empty list, not an error.
        client.bindSearchSocket = [] { return std::unique_ptr<QUdpSocket>(); };
        Outcome<QList<SsdpDevice>> found(client.discover(10000));
        QVERIFY(found.wait(vexo::test::kHangMs));
        QVERIFY(found.ok() && found.value().isEmpty());
    }

    void discoverCollectsRepliesPerLocation() {
        QString why;
        auto pair = test::NetnsPair::create(&why);
        if (!pair)
            QSKIP(qPrintable(why));
        // A responder in side b on the SSDP group: per search two replies for one location, one
        // for another, and a datagram that is not SSDP.
        QUdpSocket responder;
        QList<QByteArray> searches;
        {
            // The responder is bound inside this block and stays in side b after it ends, because
            // a socket keeps the namespace it was created in. The thread can then move to side a
            // for the client.
            test::NetnsScope in(pair->b());
            QVERIFY(in.ok());
            QVERIFY(responder.bind(QHostAddress::AnyIPv4, 1900, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
            QVERIFY(responder.joinMulticastGroup(QHostAddress("239.255.255.250")));
        }
        int round = 0;
        connect(&responder, &QUdpSocket::readyRead, &responder, [&] {
            // Reads until nothing is left: readyRead does not come again for datagrams that were
            // already waiting.
            while (responder.hasPendingDatagrams()) {
                const QNetworkDatagram d = responder.receiveDatagram();
                searches << d.data();
                ++round;
                // Answers go straight to the address and port the search came from, not to the
                // group.
                auto reply = [&](const QByteArray &text) { responder.writeDatagram(text, d.senderAddress(), d.senderPort()); };
                reply("HTTP/1.1 200 OK\r\nLOCATION: http://10.77.0.2:8200/rootDesc.xml\r\nUSN: uuid:one::first\r\nSERVER: first\r\n\r\n");
                reply("\xff\xfe not ssdp at all");
                reply("HTTP/1.1 200 OK\r\nLOCATION: http://10.77.0.2:49152/description.xml\r\nUSN: uuid:two\r\n\r\n");
                // Same location as the first reply, but with lower-case header names and a USN
                // that counts the searches, so the test can tell which reply was kept.
                reply("HTTP/1.1 200 OK\r\nlocation: http://10.77.0.2:8200/rootDesc.xml\r\nusn: uuid:one::round" +
                      QByteArray::number(round) + "\r\nserver: later\r\n\r\n");
            }
        });
        test::NetnsScope in(pair->a());
        QVERIFY(in.ok());
        DlnaClient &client = freshClient();
        Outcome<QList<SsdpDevice>> found(client.discover(500));
        QVERIFY(found.wait(vexo::test::kHangMs));
        QVERIFY(found.ok());
        // One discovery sends its search three times, as a datagram may be lost; the round number
        // in the last USN therefore ends at 3.
        QCOMPARE(searches.size(), 3);
        for (const QByteArray &s : searches)
            QCOMPARE(s, DlnaClient::mSearch(DlnaClient::kContentDirectory));
        const QList<SsdpDevice> &d = found.value();
        // Three searches with three valid replies each come down to two devices, one per location.
        QCOMPARE(d.size(), 2);
        QCOMPARE(d[0].location, QString("http://10.77.0.2:8200/rootDesc.xml"));
        // The latest reply for a location replaces the earlier ones, yet the device keeps the
        // place of its first reply. Its UDN is the part of the USN before "::", so it is the same
        // in every round.
        QCOMPARE(d[0].usn, std::optional<QString>("uuid:one::round3"));
        QCOMPARE(d[0].server, std::optional<QString>("later"));
        QCOMPARE(d[0].udn(), std::optional<QString>("uuid:one"));
        QCOMPARE(d[1].location, QString("http://10.77.0.2:49152/description.xml"));
    }

    void miniDlnaIsDiscoveredDescribedAndBrowsed() {
        QString why;
        auto pair = test::NetnsPair::create(&why);
        if (!pair)
            QSKIP(qPrintable(why));
        test::DlnaServer server({.friendlyName = "Shelf", .notifyInterval = 900, .place = {.ns = &pair->b(), .address = pair->addressB()}});
        // 207 folders and 3 clips make the 210 entries that need a second page, with only a few
        // files for the server to probe.
        QVERIFY2(makeMedia(server.root(), 207, 3, &why), qPrintable(why));
        QVERIFY2(server.start(), qPrintable(server.error()));
        checkRealServer(*pair, {server.descriptionUrl(), "uuid:" + server.options().uuid, "Shelf", 3}, true);
    }

    void gerberaIsDiscoveredDescribedAndBrowsed() {
        QString why;
        auto pair = test::NetnsPair::create(&why);
        if (!pair)
            QSKIP(qPrintable(why));
        test::GerberaServer server({.friendlyName = "Attic", .place = {.ns = &pair->b(), .address = pair->addressB()}});
        // All 210 entries have to be clips here, because empty folders would not be listed and the
        // count would fall short.
        QVERIFY2(makeMedia(server.root(), 0, 210, &why), qPrintable(why));
        QVERIFY2(server.start(), qPrintable(server.error()));
        checkRealServer(*pair, {server.descriptionUrl(), "uuid:" + server.options().uuid, "Attic", 210}, false);
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc file has to be included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDlnaClient)
#include "tst_dlna_client.moc"
