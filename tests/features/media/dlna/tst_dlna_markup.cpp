// The DLNA client's messages and reply scanners: SSDP, device descriptions, DIDL-Lite and the
// markup helpers under them. Also built under the sanitizers (tests/sanitize/dlna.cmake).
#include "features/media/dlna/dlna_client.h"
#include "features/media/dlna/dlna_markup.h"

#include <QtTest>

using namespace vexo;

namespace {

using Opt = std::optional<QString>;

// The attrs argument replaces the defaults as a whole, so a caller that passes its own has to
// supply the id as well if the test reads it.
QString item(const QString &inner, const QString &attrs = QStringLiteral("id=\"7\" parentID=\"2\"")) {
    return QStringLiteral("<item ") + attrs + QStringLiteral(">") + inner + QStringLiteral("</item>");
}

QString res(const QString &url, const QString &attrs = QStringLiteral("protocolInfo=\"http-get:*:video/x-matroska:*\"")) {
    return QStringLiteral("<res ") + attrs + QStringLiteral(">") + url + QStringLiteral("</res>");
}

QString didl(const QString &body) {
    return QStringLiteral("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">") +
           body + QStringLiteral("</DIDL-Lite>");
}

// Runs the fragment through the real parseDidl rather than a private entry point. When the count
// is not exactly one it returns a placeholder instead of calling first() on what may be an empty
// list, so a comparison with an expected title or url fails rather than crashes.
DlnaItem onlyItem(const QString &inner) {
    const QList<DlnaItem> all = DlnaClient::parseDidl(didl(item(inner)));
    return all.size() == 1 ? all.first() : DlnaItem{QStringLiteral("<none or many>"), {}, {}, {}, {}, {}, {}, {}, {}};
}

}  // namespace

// addColumn and QFETCH store values by metatype, so both optional types have to be declared, at
// global scope and before the first use. Opt is an alias of the same type and needs no declaration
// of its own.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestDlnaMarkup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Compares the whole message byte for byte, including the CRLF line ends and the blank line
    // that closes the header. The first call pins the defaults, the multicast group and MX 2; the
    // second shows that host and wait can both be replaced, as for asking one machine directly.
    void mSearchIsTheSsdpDiscoverForm() {
        QCOMPARE(DlnaClient::mSearch("urn:schemas-upnp-org:service:ContentDirectory:1"),
                 QByteArray("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
                            "ST: urn:schemas-upnp-org:service:ContentDirectory:1\r\nUSER-AGENT: Vexo Player/1.0 UPnP/1.0\r\n\r\n"));
        QCOMPARE(DlnaClient::mSearch("urn:schemas-upnp-org:device:MediaServer:1", "192.168.1.20:1900", 1),
                 QByteArray("M-SEARCH * HTTP/1.1\r\nHOST: 192.168.1.20:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
                            "ST: urn:schemas-upnp-org:device:MediaServer:1\r\nUSER-AGENT: Vexo Player/1.0 UPnP/1.0\r\n\r\n"));
    }

    // Qt Test pairs this slot with ssdpReplies by its name plus "_data" and runs that test once
    // per row, so the two must be renamed together. An empty location in a row means the whole
    // reply has to be refused.
    void ssdpReplies_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<Opt>("location");
        QTest::addColumn<Opt>("usn");
        QTest::addColumn<Opt>("server");
        QTest::addColumn<Opt>("udn");
        const QString loc = "http://10.0.0.5:8200/rootDesc.xml";
        // The udn is the USN up to the double colon: "uuid:4d696e69-444c::urn:..." gives
        // "uuid:4d696e69-444c".
        QTest::newRow("minidlna") << "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1810\r\nDATE: x\r\nST: urn:schemas-upnp-org:service:ContentDirectory:1\r\n"
                                     "USN: uuid:4d696e69-444c::urn:schemas-upnp-org:service:ContentDirectory:1\r\nEXT:\r\n"
                                     "SERVER: Debian DLNADOC/1.50 UPnP/1.0 MiniDLNA/1.3.0\r\nLOCATION: http://10.0.0.5:8200/rootDesc.xml\r\n\r\n"
                                  << Opt(loc) << Opt("uuid:4d696e69-444c::urn:schemas-upnp-org:service:ContentDirectory:1")
                                  << Opt("Debian DLNADOC/1.50 UPnP/1.0 MiniDLNA/1.3.0") << Opt("uuid:4d696e69-444c");
        // Header names match in any case, blanks around name and value are dropped, and a bare LF
        // ends a line. A USN without a double colon is the udn as it stands.
        QTest::newRow("lower case, LF, blanks") << "HTTP/1.1 200 OK\nlocation :  http://10.0.0.5:8200/rootDesc.xml  \nusn: uuid:abc\n"
                                                << Opt(loc) << Opt("uuid:abc") << Opt() << Opt("uuid:abc");
        QTest::newRow("CR only, later wins") << "NOTIFY * HTTP/1.1\rLocation: http://a/1.xml\rServer: one\rLOCATION: http://10.0.0.5:8200/rootDesc.xml\rSERVER: two\r"
                                             << Opt(loc) << Opt() << Opt("two") << Opt();
        // A line that starts with a colon has no header name. It must neither supply the location
        // nor stop the scan before the real header on the next line.
        QTest::newRow("colon first is skipped") << ":LOCATION: http://x/\r\nLOCATION: http://10.0.0.5:8200/rootDesc.xml\r\n"
                                                << Opt(loc) << Opt() << Opt() << Opt();
        // A USN alone is not enough, because without a location there is no description to fetch.
        // The remaining columns are fillers: the test returns before reading them.
        QTest::newRow("no location") << "HTTP/1.1 200 OK\r\nUSN: uuid:abc\r\n\r\n" << Opt() << Opt() << Opt() << Opt();
        QTest::newRow("empty location") << "HTTP/1.1 200 OK\r\nLOCATION:   \r\nUSN: uuid:abc\r\n" << Opt() << Opt() << Opt() << Opt();
        // The explicit length carries the text past the NUL byte, where a plain C string would
        // end.
        QTest::newRow("not ssdp") << QString::fromUtf8("\xef\xbf\xbd\x00garbage", 10) << Opt() << Opt() << Opt() << Opt();
    }

    void ssdpReplies() {
        QFETCH(QString, reply);
        QFETCH(Opt, location);
        const std::optional<SsdpDevice> d = DlnaClient::parseSsdp(reply);
        // Presence is settled before anything is dereferenced. Rows that expect a refusal end at
        // the return below.
        QCOMPARE(d.has_value(), location.has_value());
        if (!d)
            return;
        QCOMPARE(d->location, *location);
        // QTEST looks the column up under the type of the actual value, so the member's type and
        // the type given to addColumn must stay the same.
        QTEST(d->usn, "usn");
        QTEST(d->server, "server");
        QTEST(d->udn(), "udn");
        // Equality rests on the location alone: a device with another USN and no server still
        // compares equal. Two replies that differ only in their USN therefore count as one device.
        QVERIFY((SsdpDevice{d->location, QString("other"), std::nullopt}) == *d);
    }

    void deviceDescriptions_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("location");
        QTest::addColumn<Opt>("controlUrl");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("udn");
        // A decoy with a control URL of its own. In the first row it stands ahead of the wanted
        // service, so taking the first controlURL in the document would give /ctl/ConnectionMgr
        // and fail.
        const QString cm = "<service><serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>"
                           "<controlURL>/ctl/ConnectionMgr</controlURL></service>";
        const QString cds = "<service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
                            "<controlURL>%1</controlURL></service>";
        // The head text lands before the device element, which is where URLBase belongs. The
        // blanks and the entity in the name and the blanks around the UDN make every row that
        // succeeds through this builder check trimming and unescaping too.
        auto doc = [](const QString &head, const QString &services) {
            return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">" + head +
                   "<device><friendlyName> Shelf &amp; Co </friendlyName><modelName>M</modelName><UDN> uuid:1234 </UDN>"
                   "<serviceList>" + services + "</serviceList></device></root>";
        };
        const QString loc = "http://10.0.0.5:8200/rootDesc.xml";
        QTest::newRow("relative to location") << doc("", cm + cds.arg("/ctl/ContentDir")) << loc
                                              << Opt("http://10.0.0.5:8200/ctl/ContentDir") << "Shelf & Co" << "uuid:1234";
        // A URLBase of blanks counts as absent, so the location is the base. The trimmed
        // "ctl/ContentDir" replaces the last path segment, rootDesc.xml, and ends up at the same
        // address as in the row above.
        QTest::newRow("blank URLBase") << doc("<URLBase>  </URLBase>", cds.arg(" ctl/ContentDir ")) << loc
                                       << Opt("http://10.0.0.5:8200/ctl/ContentDir") << "Shelf & Co" << "uuid:1234";
        QTest::newRow("URLBase wins") << doc("<URLBase>http://10.0.0.9:49152/</URLBase>", cds.arg("upnp/control/cds")) << loc
                                      << Opt("http://10.0.0.9:49152/upnp/control/cds") << "Shelf & Co" << "uuid:1234";
        QTest::newRow("absolute control URL") << doc("", cds.arg("http://10.0.0.7/cd")) << loc << Opt("http://10.0.0.7/cd")
                                              << "Shelf & Co" << "uuid:1234";
        // Without a usable ContentDirectory control URL there is no server at all, not one with an
        // empty address. The same goes for the next two rows, whose name and udn columns are not
        // read.
        QTest::newRow("only a connection manager") << doc("", cm) << loc << Opt() << "" << "";
        QTest::newRow("blank control URL") << doc("", cds.arg("   ")) << loc << Opt() << "" << "";
        QTest::newRow("no control URL") << doc("", "<service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType></service>")
                                        << loc << Opt() << "" << "";
        // Element names match in any case, and the bare word ContentDirectory is enough as a
        // service type. A missing name falls back to "DLNA", while a missing UDN stays empty.
        QTest::newRow("no name, no udn, loose case") << "<ROOT><Device><SERVICELIST><SERVICE><SERVICETYPE>ContentDirectory</SERVICETYPE>"
                                                        "<CONTROLURL>/cd</CONTROLURL></SERVICE></SERVICELIST></Device></ROOT>"
                                                     << loc << Opt("http://10.0.0.5:8200/cd") << "DLNA" << "";
    }

    void deviceDescriptions() {
        QFETCH(QString, description);
        QFETCH(QString, location);
        QFETCH(Opt, controlUrl);
        const std::optional<DlnaServer> s = DlnaClient::parseDeviceDescription(description, location);
        // Folding the result into an optional string lets one comparison cover both a wrong
        // address and a server that should not, or should, have been found.
        QCOMPARE(s ? std::optional<QString>(s->controlUrl) : std::nullopt, controlUrl);
        if (!s)
            return;
        QTEST(s->name, "name");
        QTEST(s->udn, "udn");
    }

    void escapingAndEntities() {
        // Quotes pass through unescaped, so the output suits element text but not an attribute
        // value.
        QCOMPARE(DlnaClient::esc("a&b<c>\"d'"), QString("a&amp;b&lt;c&gt;\"d'"));
        // Covers hex and decimal references, leading zeros, and a code point above U+FFFF, which
        // takes two QChars: &#x1F600; must become a surrogate pair. Anything that is not a
        // well-formed known reference stays in the text as written.
        const QList<QPair<QString, QString>> cases{
            {"plain", "plain"},
            {"&lt;b&gt; &quot;x&quot; &apos;y&apos;", "<b> \"x\" 'y'"},
            {"&#x41;&#66;&#x1F600;", QString::fromUtf8("AB\xF0\x9F\x98\x80")},
            {"&amp;lt;", "&lt;"},  // "&amp;" goes last: one level only
            {"&unknown; & &#;", "&unknown; & &#;"},
            {"&#0065;", "A"},
        };
        for (const auto &[in, out] : cases)
            QCOMPARE(dlna_markup::unescape(in), out);
        // Numeric references that name no usable character throw, unlike unknown names, which are
        // kept. The four are zero, a lone surrogate, one past the last code point U+10FFFF, and a
        // number too large for 32 bits.
        for (const QString &bad : {"&#0;", "&#xD800;", "&#x110000;", "&#99999999999;"}) {
            bool threw = false;
            try {
                dlna_markup::unescape(bad);
            } catch (const DlnaException &e) {
                // An exception with another code leaves the flag false, so the code is part of
                // what is checked. The verdict comes after the try block, where its message can
                // name the failing input.
                threw = e.code() == "format";
            }
            QVERIFY2(threw, qPrintable(bad));
        }
    }

    void attributes() {
        // Blanks around the equals sign, both kinds of quote, and names with a colon, dash or dot
        // are all accepted. A repeated name keeps its last value, so size is 20, whichever quotes
        // the two used. The value that is never closed is dropped along with its name.
        const auto a = dlna_markup::attrs(QString("<res size = \"10\" protocolInfo='http-get:*:a:*' size=\"20\" dlna:x-y.z=\"&amp;1\" "
                                                  "mixed='single' mixed=\"double\" bad=\"open>"));
        QCOMPARE(a.value("size"), QString("20"));
        QCOMPARE(a.value("protocolInfo"), QString("http-get:*:a:*"));
        QCOMPARE(a.value("dlna:x-y.z"), QString("&1"));
        QCOMPARE(a.value("mixed"), QString("double"));
        QVERIFY(!a.contains("bad"));
        // The closing quote alone separates attributes; no blank is needed. Text without a
        // surrounding tag is accepted as well.
        QCOMPARE(dlna_markup::attrs(QString("id=\"1\"x=\"2\"")).value("x"), QString("2"));
        QVERIFY(dlna_markup::attrs(QString("= \"v\" =\"w\"")).isEmpty());
    }

    void blocksAndTags() {
        // The self-closed inner item must not hold the first block open until the stray closing
        // tag after the x. The itemX element is a different name, the Item in mixed case is a
        // match, and the last one is left out because it is never closed.
        const QString m = "<item id=\"1\"><item id=\"1.1\"/></item>x</ITEM><itemX/><Item id=\"2\"/><item id=\"3\">open";
        QCOMPARE(dlna_markup::blocks(m, "item"), (QStringList{"<item id=\"1\"><item id=\"1.1\"/></item>", "<Item id=\"2\"/>"}));
        QCOMPARE(dlna_markup::blocks("<a><b></a>", "item"), QStringList());
        // A closing tag inside a quoted attribute value is plain data and does not end the block.
        QCOMPARE(dlna_markup::blocks("<item x=\"</item>\">in</item>", "item"), (QStringList{"<item x=\"</item>\">in</item>"}));

        // The text keeps its outer blanks, so callers that want a clean value trim it themselves.
        // Entities are decoded by one level: "&amp;amp;" becomes "&amp;".
        QCOMPARE(dlna_markup::tagText(QString("<dc:title> A &amp;amp; B </DC:TITLE>"), "dc:title"), Opt(" A &amp; B "));
        // The prefix is part of the name, so asking for title does not find dc:title. The fallback
        // from one to the other in itemTitles depends on that difference.
        QCOMPARE(dlna_markup::tagText(QString("<dc:title>x</dc:title>"), "title"), Opt());
        QCOMPARE(dlna_markup::tagText(QString("<titles>no</titles><title a=\"1\">yes</title>"), "title"), Opt("yes"));
        QCOMPARE(dlna_markup::tagText(QString("<title>never closed"), "title"), Opt());
    }

    void durations_data() {
        QTest::addColumn<Opt>("text");
        QTest::addColumn<std::optional<qint64>>("ms");
        QTest::newRow("seconds") << Opt("0:00:07") << std::optional<qint64>(7000);
        QTest::newRow("fraction") << Opt("0:45:12.500") << std::optional<qint64>((45 * 60 + 12) * 1000 + 500);
        // A comma works as the decimal mark: 3600 + 120 + 3 seconds plus 0.25 gives 3723250 ms.
        QTest::newRow("comma") << Opt("1:02:03,25") << std::optional<qint64>(3723250);
        // Exactly three parts are required, so 45:12 is not taken as minutes and seconds.
        QTest::newRow("two parts") << Opt("45:12") << std::optional<qint64>();
        QTest::newRow("four parts") << Opt("1:2:3:4") << std::optional<qint64>();
        // A part that is not a number counts as zero without spoiling the others: 0 hours, 1
        // minute and 0 seconds make 60000 ms.
        QTest::newRow("junk parts read as 0") << Opt("x:1:y") << std::optional<qint64>(60000);
        QTest::newRow("empty") << Opt("") << std::optional<qint64>();
        QTest::newRow("absent") << Opt() << std::optional<qint64>();
        // "nan" can parse as a floating-point number, and converting that to an integer is
        // undefined, so it has to become zero first.
        QTest::newRow("not finite") << Opt("0:0:nan") << std::optional<qint64>(0);
        // That many hours is about 3.6e20 ms, past the 9.2e18 limit of qint64. The result is no
        // duration rather than a wrapped number.
        QTest::newRow("past any sense") << Opt("99999999999999:0:0") << std::optional<qint64>();
    }

    void durations() {
        QFETCH(Opt, text);
        QTEST(dlna_markup::parseDuration(text), "ms");
    }

    void resourceChoice() {
        const QString big = res("http://h/big.mkv", "protocolInfo=\"http-get:*:video/x-matroska:*\" size=\"1400000000\" duration=\"1:30:00\"");
        const QString small = res("http://h/small.mkv", "protocolInfo=\"http-get:*:video/x-matroska:*\" size=\"700000000\"");
        // The larger file is listed second, so position cannot explain the choice. Size and
        // duration come from the chosen resource: 1:30:00 is 5400 seconds, hence 5400000 ms.
        DlnaItem i = onlyItem("<dc:title>Film</dc:title>" + small + big);
        QCOMPARE(i.url, Opt("http://h/big.mkv"));
        QCOMPARE(i.size, std::optional<qint64>(1400000000));
        QCOMPARE(i.durationMs, std::optional<qint64>(5400000));
        // Equal (or unknown) sizes: the first one stays.
        QCOMPARE(onlyItem(res("http://h/a") + res("http://h/b")).url, Opt("http://h/a"));
        // An unreadable size and a size of 0 rank the same, so this is a tie as well.
        QCOMPARE(onlyItem(res("http://h/a", "size=\"x\"") + res("http://h/b", "size=\"0\"")).url, Opt("http://h/a"));
        // Not http, empty, or a caption: never the video.
        i = onlyItem("<dc:title>Cam</dc:title>" + res("rtsp://h/live"));
        // The entry itself survives without a playable address, and the size stays empty along
        // with the url.
        QVERIFY(!i.url);
        QVERIFY(!i.size);
        QVERIFY(!onlyItem(res("   ")).url);
        // The caption claims by far the largest size, so it would win if type were not checked
        // before size. It ends up in captionUrls instead, and the video's address comes out
        // trimmed and with its entity decoded.
        const QString srt = res("http://h/Captions/9.srt", "protocolInfo=\"http-get:*:text/srt:*\" size=\"99999999999\"");
        i = onlyItem("<dc:title>F</dc:title>" + srt + res(" http://h/v.mkv?a=1&amp;b=2 "));
        QCOMPARE(i.url, Opt("http://h/v.mkv?a=1&b=2"));
        QCOMPARE(i.captionUrls, QStringList{"http://h/Captions/9.srt"});
    }

    void aVideosPictureResourceIsItsArt() {
        // MiniDLNA lists a video's cover as a second resource, a JPEG thumbnail.
        const QString video = res("http://h/MediaItems/7.mkv", "protocolInfo=\"http-get:*:video/x-matroska:*\" size=\"900\"");
        const QString thumb = res("http://h/AlbumArt/3-7.jpg", "protocolInfo=\"http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN\"");
        // The thumbnail comes first and has no size, so neither order nor a missing size may turn
        // it into the video.
        DlnaItem i = onlyItem("<dc:title>Film</dc:title>" + thumb + video);
        QCOMPARE(i.url, Opt("http://h/MediaItems/7.mkv"));
        QCOMPARE(i.albumArtUri, Opt("http://h/AlbumArt/3-7.jpg"));
        // An albumArtURI of its own wins; a picture alone is the item itself, not its art.
        i = onlyItem("<dc:title>Film</dc:title><upnp:albumArtURI>http://h/own.jpg</upnp:albumArtURI>" + video + thumb);
        QCOMPARE(i.albumArtUri, Opt("http://h/own.jpg"));
        // With no video beside it, an image is not reused as its own cover.
        i = onlyItem("<dc:title>Photo</dc:title>" + res("http://h/MediaItems/8.jpg", "protocolInfo=\"http-get:*:image/jpeg:*\" size=\"50\""));
        QVERIFY(!i.albumArtUri);
        QVERIFY(!onlyItem("<dc:title>Film</dc:title>" + video).albumArtUri);
    }

    void captionSources() {
        // The third field of protocolInfo decides, in any letter case, which is why a bare
        // "text/srt" without the other fields is passed over.
        const QString m = res("http://h/1.srt", "protocolInfo=\"http-get:*:text/srt:*\"") +
                          res("http://h/2.vtt", "protocolInfo=\"http-get:*:text/VTT:*\"") +
                          res("http://h/3.ass", "protocolInfo=\"http-get:*:text/x-ass:*\"") +
                          res("http://h/not-a-caption.mp4", "protocolInfo=\"http-get:*:video/mp4:*\"") +
                          res("http://h/short", "protocolInfo=\"text/srt\"") +
                          "<sec:CaptionInfoEx sec:type=\"srt\"> http://h/4.srt </sec:CaptionInfoEx>"
                          "<sec:CaptionInfo sec:type=\"srt\">http://h/1.srt</sec:CaptionInfo>"
                          "<pv:subtitleFileUri>http://h/5.smi?x=1&amp;y=2</pv:subtitleFileUri>"
                          "<pv:subtitleFileUri>file:///local.srt</pv:subtitleFileUri>"
                          "<sec:CaptionInfoEx>never closed";
        // Resources come first, then the caption elements. The second mention of 1.srt is dropped
        // as a duplicate, and so are the file: address and the element that is never closed.
        QCOMPARE(DlnaClient::captionUrlsOf(m),
                 (QStringList{"http://h/1.srt", "http://h/2.vtt", "http://h/3.ass", "http://h/4.srt", "http://h/5.smi?x=1&y=2"}));
        QCOMPARE(DlnaClient::captionUrlsOf(res("http://h/v.mkv")), QStringList());
    }

    void itemTitles_data() {
        QTest::addColumn<QString>("inner");
        QTest::addColumn<QString>("title");
        // The rows walk down the fallback chain: dc:title, title, file name, date, number, and
        // finally the bare word. A blank value counts as missing and passes on to the next step.
        QTest::newRow("dc:title") << "<dc:title> Film </dc:title><title>Other</title>" + res("http://h/x.mkv") << "Film";
        QTest::newRow("plain title") << "<dc:title> </dc:title><title>Other</title>" << "Other";
        // Percent escapes are decoded and just the last extension is cut, so the dot inside
        // "Buck.Bunny" stays.
        QTest::newRow("file name") << res("http://h/media/Big%20Buck.Bunny.mkv") << "Big Buck.Bunny";
        // A name of digits says nothing to a viewer, so the date takes its place, shown to the
        // minute. The bytes c2 b7 are the middle dot in UTF-8.
        QTest::newRow("digits and date") << "<dc:date>2023-07-09T18:05:00</dc:date>" + res("http://h/MediaItems/1234.mkv")
                                         << QString::fromUtf8("Video \xc2\xb7 2023-07-09 18:05");
        // Underscores and dashes between digits still count as a digits-only name. A date without
        // a time is shown as midnight.
        QTest::newRow("digits, date only") << "<dc:date>2023-07-09</dc:date>" + res("http://h/2023_07-09.mp4")
                                           << QString::fromUtf8("Video \xc2\xb7 2023-07-09 00:00");
        // A date that cannot be parsed is ignored, and the number is kept so that such entries can
        // still be told apart.
        QTest::newRow("digits, no date") << "<dc:date>yesterday</dc:date>" + res("http://h/MediaItems/1234.mkv") << "Video 1234";
        QTest::newRow("nothing") << QString() << "Video";
        // A leading dot does not start an extension; cutting there would leave an empty title.
        QTest::newRow("dot first") << res("http://h/.hidden") << ".hidden";
    }

    void itemTitles() {
        QFETCH(QString, inner);
        QTEST(onlyItem(inner).title, "title");
    }

    void didlEntries() {
        // The item is written first and contains a desc element with an id of its own. The second
        // container uses upper case, single quotes and a plain title.
        const QString text = didl(
            item("<dc:title>Clip</dc:title><upnp:class>object.item.videoItem</upnp:class><upnp:albumArtURI dlna:profileID=\"JPEG_TN\"> "
                 "http://h/art/1.jpg </upnp:albumArtURI>" + res("http://h/MediaItems/22.mkv", "size=\"10\" duration=\"0:00:07\"") +
                 "<desc id=\"cdudn\" nameSpace=\"urn:x\">uuid:1</desc>", "id=\"64$0\" parentID=\"64\"") +
            "<container id=\"64$1\" parentID=\"64\" childCount=\"3\"><dc:title>Films</dc:title><upnp:class>object.container.storageFolder</upnp:class></container>"
            "<CONTAINER ID='64$2'><title>Shows</title></CONTAINER>");
        const QList<DlnaItem> all = DlnaClient::parseDidl(text);
        QCOMPARE(all.size(), 3);
        // Containers come ahead of items in the result whatever their order in the text, and keep
        // their own order among themselves.
        QCOMPARE(all[0].id, QString("64$1"));
        QVERIFY(all[0].isContainer);
        QCOMPARE(all[0].title, QString("Films"));
        QCOMPARE(all[0].upnpClass, Opt("object.container.storageFolder"));
        QVERIFY(!all[0].url);
        QCOMPARE(all[1].title, QString("Shows"));
        QCOMPARE(all[1].id, QString());  // the attribute is "ID"
        const DlnaItem &clip = all[2];
        QVERIFY(!clip.isContainer);
        // The item's own id, not that of the desc element inside it.
        QCOMPARE(clip.id, QString("64$0"));
        QCOMPARE(clip.title, QString("Clip"));
        QCOMPARE(clip.url, Opt("http://h/MediaItems/22.mkv"));
        QCOMPARE(clip.size, std::optional<qint64>(10));
        QCOMPARE(clip.durationMs, std::optional<qint64>(7000));
        QCOMPARE(clip.albumArtUri, Opt("http://h/art/1.jpg"));
        QCOMPARE(clip.upnpClass, Opt("object.item.videoItem"));
        QVERIFY(clip.captionUrls.isEmpty());
        QVERIFY(DlnaClient::parseDidl(QString()).isEmpty());
        // An item cut off before its closing tag is dropped rather than returned half filled.
        QVERIFY(DlnaClient::parseDidl("<DIDL-Lite><item id=\"1\"><dc:title>cut").isEmpty());
    }

    void miniDlnaCaptions_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<Opt>("caption");
        // The address is derived, not read from markup: /MediaItems/22.mkv becomes
        // /Captions/22.srt under the same scheme, host and port.
        QTest::newRow("port 8200") << "http://192.168.1.5:8200/MediaItems/22.mkv" << Opt("http://192.168.1.5:8200/Captions/22.srt");
        QTest::newRow("no port, query dropped") << "https://nas/MediaItems/7.mp4?x=1" << Opt("https://nas/Captions/7.srt");
        // The pattern is strict: scheme and host, then /MediaItems/ directly at the root, digits,
        // and an extension. Missing any one of these gives no address instead of a guess.
        QTest::newRow("no extension") << "http://h:8200/MediaItems/22" << Opt();
        QTest::newRow("not digits") << "http://h:8200/MediaItems/a2.mkv" << Opt();
        QTest::newRow("deeper path") << "http://h:8200/x/MediaItems/22.mkv" << Opt();
        QTest::newRow("no scheme") << "/MediaItems/22.mkv" << Opt();
    }

    void miniDlnaCaptions() {
        QFETCH(QString, url);
        QTEST(DlnaClient::miniDlnaCaptionUrl(url), "caption");
    }

    void browseRequestBody() {
        // The object id is escaped because it comes from the server and could otherwise break the
        // envelope. With a fixed count of 200, a start of 400 asks for the third page.
        QCOMPARE(DlnaClient::browseBody("64$1&<x>", 400),
                 QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                            "<u:Browse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><ObjectID>64$1&amp;&lt;x&gt;</ObjectID>"
                            "<BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter><StartingIndex>400</StartingIndex>"
                            "<RequestedCount>200</RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>"));
    }

    // Shapes that make naive scanners go quadratic: each must come back at once (a slow scan
    // shows as a hung test). Sizes are those of a page at its cap.
    void hostileMarkupIsScannedInLinearTime_data() {
        QTest::addColumn<QString>("text");
        // The first row alone is 2 million characters. Searching from each of its 400000 openings
        // to the end would take about 4e11 steps, which is what makes a quadratic scan visible as
        // a hang.
        const int n = 400000;
        QTest::newRow("openings without closings") << "<item>" + QString("<res ").repeated(n);
        QTest::newRow("res without closing") << "<item>" + QString("<res a=\"1\">x").repeated(n) + "</item>";
        // Neither name is followed by a closing bracket until the very end, so the search for the
        // end of a tag is stressed for two caption elements at once.
        QTest::newRow("caption openings") << "<item>" + QString("<pv:subtitleFileUri <sec:CaptionInfo ").repeated(n / 4) + "></item>";
        QTest::newRow("one long name") << "<item " + QString("a").repeated(2 * n) + "></item>";
        QTest::newRow("equals without values") << "<item " + QString("a =").repeated(n) + "></item>";
        // The quote is never closed, so every bracket after it, including those of the closing
        // tags, lies inside the attribute value.
        QTest::newRow("open quote") << "<item>" + res("http://h/", "a=\"" + QString("x").repeated(n)) + "</item>";
        QTest::newRow("nested deep") << QString("<item>").repeated(n) + QString("</item>").repeated(n);
        QTest::newRow("tags without end") << QString("<container").repeated(n);
    }

    void hostileMarkupIsScannedInLinearTime() {
        QFETCH(QString, text);
        const QList<DlnaItem> all = DlnaClient::parseDidl(text);
        // The rows differ in whether anything well formed remains, hence an upper bound and not an
        // exact count. Every scanner gets every text, including those meant for another one; no
        // row holds a ContentDirectory service or a location header, so the last two must find
        // nothing.
        QVERIFY(all.size() <= 1);
        QVERIFY(DlnaClient::captionUrlsOf(text).size() <= 1);
        QVERIFY(!DlnaClient::parseDeviceDescription(text, "http://h/"));
        QVERIFY(!DlnaClient::parseSsdp(text));
    }
};

// Builds a main around QCoreApplication, so the test runs without a display. The moc include after
// it is needed because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestDlnaMarkup)
#include "tst_dlna_markup.moc"
