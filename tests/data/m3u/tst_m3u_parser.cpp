// Extended-M3U playlists: tags, attributes, headers, unsafe links and bad input.
#include "data/m3u/m3u_parser.h"
#include "support/test_support.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <memory>
#include <cstring>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace vexo;

namespace {

// Lines are cut at LF alone, so a CR in the text would reach the parser as part of its line, and a
// text ending in LF gives one more, empty line. Reading bytes, BOMs and other line ends is left to
// the tests that go through readM3uFile.
M3uPlaylist parseText(const QString &text, M3uOrigin origin = M3uOrigin::network) {
    M3uParser parser(origin);
    for (const QString &line : text.split(QLatin1Char('\n')))
        parser.addLine(line);
    return parser.finish();
}


// Every field of two entries alike.
bool sameEntry(const M3uEntry &a, const M3uEntry &b) {
    // NaN never equals itself, so two entries that both carry a NaN duration would otherwise count
    // as different and fail comparisons on random input.
    const bool sameDuration = a.duration == b.duration || (std::isnan(a.duration) && std::isnan(b.duration));
    return a.name == b.name && a.url == b.url && sameDuration && a.tvgId == b.tvgId && a.tvgName == b.tvgName &&
           a.logo == b.logo && a.group == b.group && a.channelNumber == b.channelNumber && a.type == b.type &&
           a.catchup == b.catchup && a.headers == b.headers;
}

// Parts read one after the other against the file read whole: the first entry that differs,
// or an empty text.
QString partsDiffer(const std::vector<M3uPlaylist> &parts, const M3uPlaylist &whole) {
    // Guide links are merged without repeats, in order of first appearance, because separate parts
    // may each name the same link while the whole playlist lists it once. The comparison below is
    // on ordered lists, so a changed order fails as well.
    QStringList guides;
    int drm = 0;
    // Runs on across the parts and is never reset, so entry 0 of the second part is held against
    // the entry that follows the last one of the first part.
    qsizetype at = 0;
    for (const M3uPlaylist &p : parts) {
        for (const M3uEntry &e : p.entries) {
            // Has to come before the indexing below: parts with a surplus entry would otherwise
            // read past the end of the whole list.
            if (at >= whole.entries.size())
                return QStringLiteral("more entries than the whole file");
            // The two names go into one arg() call, which fills both places in a single pass.
            // Chained calls would let a name that holds text such as "%3" be taken for a place to
            // fill, which random input can produce.
            if (!sameEntry(e, whole.entries[at]))
                return QStringLiteral("entry %1 (%2 / %3)").arg(at).arg(e.name.left(40), whole.entries[at].name.left(40));
            ++at;
        }
        for (const QString &g : p.guideUrls)
            if (!guides.contains(g))
                guides.append(g);
        // An entry skipped for DRM leaves no trace in the entry list, so the sum over the parts is
        // the one sign that a mark was lost or counted twice at a cut.
        drm += p.drmSkipped;
    }
    // The loop above notices extra or changed entries; parts that simply stop too early are
    // noticed here.
    if (at != whole.entries.size())
        return QStringLiteral("%1 entries, not %2").arg(at).arg(whole.entries.size());
    if (guides != whole.guideUrls)
        return QStringLiteral("guide links ") + guides.join(u' ');
    if (drm != whole.drmSkipped)
        return QStringLiteral("DRM count %1").arg(drm);
    return {};
}

// `count` random fragments: two times in three one of `pieces`, else a run of fewer than
// `longestRun` random bytes from `lowest` up.
template <size_t N>
QByteArray fragments(QRandomGenerator &rng, const QByteArray (&pieces)[N], int count, int longestRun, int lowest = 0) {
    // Both run lengths and picks come from the caller's generator, so a fixed seed gives the same
    // bytes on each run. longestRun must be above zero, and a run may come out empty, which adds
    // nothing for that fragment.
    QByteArray bytes;
    for (int i = count; i > 0; --i) {
        // bounded(3) gives 0, 1 or 2, and the two non-zero results choose a piece. The upper bound
        // is excluded in the other calls too: a random byte is at most 255, and a lowest of 1
        // keeps NUL out.
        if (rng.bounded(3))
            bytes += pieces[rng.bounded(int(N))];
        else
            for (int k = int(rng.bounded(longestRun)); k > 0; --k)
                bytes += char(rng.bounded(lowest, 256));
    }
    return bytes;
}

// `count` entries with every field, option and pipe headers, DRM marks and guide links, texts
// repeated near and far as in providers' lists; each title is `padding` letters longer, and
// each entry is followed by `bare` entries of a link line alone.
QByteArray richPlaylist(int count, int padding = 0, int bare = 0) {
    const QByteArray pad(padding, 'x');
    QByteArray bytes = "#EXTM3U url-tvg=\"http://g/a.xml\"\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The option line comes before the EXTINF line it belongs to, so a reader that cuts the
        // file between the two would lose the header. Entry 63, divisible by 7 and by 9, gets both
        // this option and a User-Agent after the pipe.
        if (i % 7 == 0)
            bytes += "#EXTVLCOPT:http-referrer=http://r/" + n + "\n";
        // The link number cycles through 0 to 2, so guide links repeat far apart in the file:
        // entries 0, 5000, 10000 and 15000 name 0.xml, 2.xml, 1.xml and 0.xml again.
        if (i % 5000 == 0)
            bytes += "#EXTM3U x-tvg-url=\"http://g/" + QByteArray::number(i % 3) + ".xml\"\n";
        // Marks entries 0, 997, 1994 and so on as DRM, which leaves them out of the result. A
        // playlist of 30000 entries has 31 of them, as 30 * 997 = 29910 is the last.
        if (i % 997 == 0)
            bytes += "#KODIPROP:inputstream.adaptive.license_type=x\n";
        // The divisors decide how far apart equal texts lie: an id is shared by three neighbours,
        // a logo by four, and a group comes back after 40 entries. The number and the tvg-name are
        // new for each entry.
        bytes += "#EXTINF:" + QByteArray(i % 3 ? "-1" : "30.5") + " tvg-id=\"c" + QByteArray::number(i / 3) +
                 "\" tvg-name=\"N " + n + "\" tvg-logo=\"http://h/l/" + QByteArray::number(i / 4) +
                 ".png\" group-title=\"G" + QByteArray::number(i % 40) + "\" tvg-chno=\"" + n + "\"" +
                 (i % 4 ? "" : " catchup=\"default\" catchup-days=\"3\"") + ",Name " + pad + n + "\nhttp://h/" + n +
                 ".ts" + (i % 9 ? "" : "|User-Agent=UA" + n) + "\n";
        // These links have no EXTINF before them, so their names have to be made from the link,
        // and no header or group of the rich entry above may carry over to them.
        for (int k = 0; k < bare; ++k)
            bytes += "http://b/" + n + "_" + QByteArray::number(k) + "\n";
    }
    return bytes;
}

}  // namespace

// Qt Test runs the private slots as test cases, and a slot named like another with "_data" added
// fills the table that QFETCH reads row by row. The temporary directory is shared by the cases and
// is removed with the object.
class TstM3uParser : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Opening for writing truncates, so a test may write the same name again and again, as the
    // fuzz rounds do. Without the Text flag the bytes reach the disk unchanged, which the line-end
    // tests rely on. The file is closed, and so flushed, by the time the caller has the path.
    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        // QVERIFY would not do here: on failure it returns without a value, which a function
        // giving back a QString cannot do.
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write fixture");
        f.write(bytes);
        return path;
    }

private Q_SLOTS:
    // The entry's optional maps hold "none" in the map itself: an empty map given to them must
    // still read as present, also after copies and moves.
    void optionalMapsTellEmptyFromNone() {
        const M3uMap none;
        // Built from a map with no items, not from nothing: this is the case that a test of the
        // map's size alone would mistake for "none".
        const M3uMap empty = M3uHeaders();
        const M3uMap filled = M3uHeaders({{"User-Agent", "UA"}});
        QVERIFY(!none);
        QVERIFY(empty);
        QVERIFY(empty->isEmpty());
        QVERIFY(filled);
        QCOMPARE(filled->value("User-Agent"), QStringLiteral("UA"));
        M3uMap copy = empty;
        // The move starts from a copy, so the present-but-empty state has to pass through both
        // steps before it is checked on the next line.
        M3uMap moved = std::move(copy);
        QVERIFY(moved);
        QVERIFY(moved == std::optional<M3uHeaders>(M3uHeaders()));
        // An absent map and a present empty one must differ in comparisons too, or two entries
        // that differ in just this would count as equal.
        QVERIFY(!(none == std::optional<M3uHeaders>(M3uHeaders())));
        QVERIFY(none == std::nullopt);
        // The conversion from an empty optional has to give "none", and the line after checks the
        // way back with a filled map.
        QVERIFY(M3uMap(std::optional<M3uHeaders>()) == none);
        QCOMPARE(std::optional<M3uHeaders>(filled), std::optional<M3uHeaders>(M3uHeaders({{"User-Agent", "UA"}})));
        moved.reset();
        QVERIFY(!moved);
    }

    // One value holds two links parted by a comma and a space, and the second attribute repeats
    // the first link, so four mentions give three links. The last one stands in a header line
    // after an entry and in single quotes, and is still collected.
    void bomAndGuideLinks() {
        const QByteArray bytes = "\xEF\xBB\xBF#EXTM3U url-tvg=\"http://a/g.xml, http://b/g.xml\" x-tvg-url=\"http://a/g.xml\"\n"
                                 "#EXTINF:-1,One\nhttp://h/1\n#EXTM3U tvg-url='http://c/g.xml'\n";
        const M3uPlaylist p = readM3uFile(writeFile("bom.m3u", bytes));
        QCOMPARE(p.guideUrls, QStringList({"http://a/g.xml", "http://b/g.xml", "http://c/g.xml"}));
        QCOMPARE(p.entries.size(), 1);
        QCOMPARE(p.entries[0].name, QStringLiteral("One"));
    }

    // The title starts at the first comma outside quotes. The one in "News, Local" is inside, so
    // it stays in the group and the name is "Channel One", not "Local" with the rest of the head.
    void quotedCommaInGroup() {
        const M3uPlaylist p = parseText("#EXTINF:-1 tvg-id=\"x.tr\" group-title=\"News, Local\",Channel One\nhttp://h/live/1.ts");
        QCOMPARE(p.entries.size(), 1);
        const M3uEntry &e = p.entries[0];
        QCOMPARE(e.name, QStringLiteral("Channel One"));
        QCOMPARE(e.duration, -1.0);
        QCOMPARE(e.tvgId, std::optional<QString>("x.tr"));
        QCOMPARE(e.group, std::optional<QString>("News, Local"));
        QCOMPARE(e.url, QStringLiteral("http://h/live/1.ts"));
        QVERIFY(!e.headers);
        QVERIFY(!e.catchup);
    }

    // The rows follow the fallbacks for a name: the title after the comma, then tvg-name, then the
    // last part of the link's path, decoded and without its extension, and at the end the host.
    void names_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("from link file") << "#EXTINF:0,\nhttp://h/live/Channel%201.ts" << "Channel 1";
        QTest::newRow("tvg-name") << "#EXTINF:0 tvg-name=\"TVG\",\nhttp://h/a.ts" << "TVG";
        QTest::newRow("no extinf") << "http://h/movies/Film.mkv" << "Film";
        // The dot is the first character, so taking ".hidden" for an extension would leave an
        // empty name.
        QTest::newRow("hidden file keeps dot") << "http://h/x/.hidden" << ".hidden";
        QTest::newRow("host when no path") << "http://host.example/" << "host.example";
        // The two bytes before the title are a no-break space in UTF-8. It has to be trimmed like
        // the ordinary spaces and the tab.
        QTest::newRow("title trimmed") << "#EXTINF:-1,\xC2\xA0 Title \t\nhttp://h/1" << "Title";
        // The quote never closes, so the comma after A is hidden and there is no title. The
        // unfinished tvg-name is not used either, which leaves "c" from the link c.ts.
        QTest::newRow("unbalanced quote") << "#EXTINF:-1 tvg-name=\"A,B\nhttp://h/c.ts" << "c";
    }
    void names() {
        QFETCH(QString, text);
        QFETCH(QString, name);
        const M3uPlaylist p = parseText(text);
        QCOMPARE(p.entries.size(), 1);
        QCOMPARE(p.entries[0].name, name);
    }

    void attributes() {
        const M3uPlaylist p = parseText(
            "#EXTINF:120.5 tvg-logo=\"a.png\" logo='b.png' tvg-chno=\"5\" tvg-num=6 tvg-type=\"MOVIE\" "
            "catchup=\"default\" catchup-days=\"3\" Timeshift=\"2\" tvg-rec=\"1\" tvg-id=\"  \" other=\"x\",T\nhttp://h/1");
        const M3uEntry &e = p.entries.at(0);
        QCOMPARE(e.duration, 120.5);
        // tvg-logo and logo fill the same field, and the one further along the line holds. The
        // same goes for tvg-chno and tvg-num below, where 6 replaces 5.
        QCOMPARE(e.logo, std::optional<QString>("b.png"));
        QCOMPARE(e.channelNumber, std::optional<QString>("6"));
        // The type is stored in lower case, whatever case the playlist uses.
        QCOMPARE(e.type, std::optional<QString>("movie"));
        QVERIFY(!e.tvgId);  // blank values count as absent
        QVERIFY(e.catchup);
        QCOMPARE(e.catchup->value("catchup"), QStringLiteral("default"));
        QCOMPARE(e.catchup->value("catchup-days"), QStringLiteral("3"));
        QCOMPARE(e.catchup->value("timeshift"), QStringLiteral("2"));
        QCOMPARE(e.catchup->value("tvg-rec"), QStringLiteral("1"));
        // The four are catchup, catchup-days, timeshift and tvg-rec, with names in lower case as
        // keys. An unknown name such as other must not get in, nor the attributes that have fields
        // of their own.
        QCOMPARE(e.catchup->size(), 4);
        // CATCHUP and catchup are one key, so "b" replaces "a" and the map keeps two items, not
        // three.
        const M3uEntry again = parseText("#EXTINF:-1 catchup=\"a\" catchup-days=\"1\" CATCHUP=\"b\",T\nhttp://h/1").entries.at(0);
        QCOMPARE(*again.catchup, (QMap<QString, QString>{{"catchup", "b"}, {"catchup-days", "1"}}));  // the later value holds
        // A duration that is no number falls back to -1, the value live entries carry, and the
        // entry itself is kept.
        QCOMPARE(parseText("#EXTINF:abc,T\nhttp://h/1").entries.at(0).duration, -1.0);
        QCOMPARE(parseText("#EXTINF: 7 ,T\nhttp://h/1").entries.at(0).duration, 7.0);
    }

    // The scanners read 16 bytes at a time: quotes, commas and names on either side of a
    // block edge, in texts of every length around one.
    void titleCommaAtEveryOffset() {
        // Paddings of 0 to 39 move the marks across more than two blocks of 16 bytes, so each mark
        // lies at the start, in the middle and at the end of a block in some round.
        for (int pad = 0; pad < 40; ++pad) {
            const QString fill(pad, QLatin1Char('x'));
            // The fill is used three times, which moves the comma in the group, the closing quotes
            // and the title comma by different amounts. The title has a comma of its own, which
            // must not cut it: with an empty fill the name is "T, .".
            const QString text = "#EXTINF:-1 a=b" + fill + " group-title=\"G, " + fill + ".\" tvg-name=\"N\",T, " + fill + "." +
                                 "\nhttp://h/1";
            const M3uEntry e = parseText(text).entries.at(0);
            QCOMPARE(e.group, std::optional<QString>("G, " + fill + "."));
            QCOMPARE(e.tvgName, std::optional<QString>("N"));
            QCOMPARE(e.name, "T, " + fill + ".");
            // An unclosed quote hides every later comma: no title, the attributes before it stay.
            const M3uEntry open = parseText("#EXTINF:-1 tvg-id=\"i" + fill + "\" x=\"" + fill + ",T\nhttp://h/2").entries.at(0);
            QCOMPARE(open.tvgId, std::optional<QString>("i" + fill));
            // With no title found the name comes from the last part of the link, here "2".
            QCOMPARE(open.name, QStringLiteral("2"));
        }
    }

    // An empty text in the logo or channel column stands for an attribute that must not be
    // recognised, since the test turns an absent value into an empty text before comparing.
    void attributeNames_data() {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("catchup");
        QTest::newRow("upper case") << "TVG-LOGO=\"l\" TVG-CHNO=3" << "l" << "3" << false;
        QTest::newRow("plain logo") << "Logo=l" << "l" << "" << false;
        // Names that start with "catchup-" are taken whatever follows, so this long one counts
        // although it is no fixed name. It is also longer than one block of 16 bytes.
        QTest::newRow("longer than a word") << "Channel-Number=7 catchup-source-with-a-long-name=\"s\"" << "" << "7" << true;
        // Apart from the catch-up names a whole match is needed: a known name with one letter more
        // is a different attribute and sets nothing.
        QTest::newRow("prefix only") << "tvg-logos=l tvg-chnox=1 channel-numbers=2" << "" << "" << false;
        QTest::newRow("other tvg- name") << "tvg-catchup=1 tvg-url=u" << "" << "" << false;
        // The value ends right at the title comma with no quote or space to close it, so the scan
        // has to stop at the end of the head.
        QTest::newRow("at the end of the head") << "tvg-chno=9" << "" << "9" << false;
        QTest::newRow("timeshift") << "TimeShift=1" << "" << "" << true;
        QTest::newRow("near misses") << "tvg_logo=l tvg-logO_=m group_title=g timeshif=1" << "" << "" << false;
    }
    void attributeNames() {
        QFETCH(QString, attribute);
        QFETCH(QString, logo);
        QFETCH(QString, channel);
        QFETCH(bool, catchup);
        // Up to 19 extra spaces push the name over a block edge at different letters. The spaces
        // themselves must not change what is read.
        for (int pad = 0; pad < 20; ++pad) {
            const M3uEntry e =
                parseText("#EXTINF:-1 " + QString(pad, QLatin1Char(' ')) + attribute + ",T\nhttp://h/1").entries.at(0);
            QCOMPARE(e.logo.value_or(QString()), logo);
            QCOMPARE(e.channelNumber.value_or(QString()), channel);
            QCOMPARE(bool(e.catchup), catchup);
        }
    }

    void durations_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("duration");
        QTest::newRow("minus one") << "-1" << -1.0;
        QTest::newRow("zero") << "0" << 0.0;
        QTest::newRow("leading zeros") << "007" << 7.0;
        QTest::newRow("fraction") << "5400.5" << 5400.5;
        QTest::newRow("dot without digits") << "12." << 12.0;
        // Still below 2^53, about 9.007 * 10^15, so a double holds it exactly and the comparison
        // can ask for the very same value.
        QTest::newRow("fifteen digits") << "999999999999999" << 999999999999999.0;
        // Larger than the largest unsigned 64-bit number, about 1.8 * 10^19, so digits summed up
        // in an integer would overflow. The nearest double is 1e20.
        QTest::newRow("twenty digits") << "99999999999999999999" << 1e20;
        // A sign with no digits is no number and gets the same fallback as other unreadable
        // durations.
        QTest::newRow("minus alone") << "-" << -1.0;
        QTest::newRow("digits then text") << "30abc" << 30.0;
    }
    void durations() {
        QFETCH(QString, text);
        QFETCH(double, duration);
        const double got = parseText("#EXTINF:" + text + ",T\nhttp://h/1").entries.at(0).duration;
        QCOMPARE(got, duration);
        // -0.0 and 0.0 compare equal, so the sign bit has to be looked at. It shows that the minus
        // survives when the digits amount to zero.
        QCOMPARE(std::signbit(parseText("#EXTINF:-0,T\nhttp://h/1").entries.at(0).duration), true);
    }

    // Texts are widened without the UTF-8 decoder while they are ASCII: a character outside it
    // at any place, in texts of every length around the block sizes, still decodes.
    void textsOfEveryLength() {
        QStringList texts;
        for (int length = 1; length < 40; ++length) {
            QString ascii;
            // Steps of 7 letters through an alphabet of 26 do not repeat within 26 places, so a
            // character that is dropped, doubled or moved changes the text. Length 3 gives "dkr".
            for (int i = 0; i < length; ++i)
                ascii += QLatin1Char(char('a' + (i * 7 + length) % 26));
            texts << ascii;
            // Puts a character of two UTF-8 bytes at places 0, 5, 10 and so on, one per text. A
            // length of 12 yields four texts: the plain one and three with the letter at 0, 5 and
            // 10.
            for (int at = 0; at < length; at += 5)
                texts << QString(ascii).replace(at, 1, QStringLiteral("\u00E7"));
        }
        QString playlist;
        for (const QString &t : texts)
            playlist += "#EXTINF:-1 tvg-id=\"" + t + "\" tvg-logo=\"" + t + "\" group-title=\"" + t + "\"," + t + "\nhttp://h/" +
                        t + "\n";
        const M3uPlaylist p = parseText(playlist + playlist);  // the second round finds each text shared
        QCOMPARE(p.entries.size(), texts.size() * 2);
        for (qsizetype i = 0; i < p.entries.size(); ++i) {
            // The playlist is the same list twice, so entry i and entry i - texts.size() were made
            // from the same text.
            const QString &t = texts[i % texts.size()];
            const M3uEntry &e = p.entries[i];
            QCOMPARE(e.name, t);
            QCOMPARE(e.tvgId, std::optional<QString>(t));
            QCOMPARE(e.logo, std::optional<QString>(t));
            QCOMPARE(e.group, std::optional<QString>(t));
            QCOMPARE(e.url, "http://h/" + t);
            if (i >= texts.size()) {
                // Far from their first use, texts in any script are the first copy again.
                const M3uEntry &first = p.entries[i - texts.size()];
                // Compares the addresses of the characters, not the characters: equal texts in
                // separate buffers would pass the checks above but fail here.
                QCOMPARE(e.group->constData(), first.group->constData());
                QCOMPARE(e.logo->constData(), first.logo->constData());
            }
        }
    }

    // The texts entries share belong to the entries once the parser is done: they outlive the
    // parser, the list and its copies, and a parser dropped before it finishes frees all it read
    // (the sanitizer builds check both).
    void sharedTextsOutliveTheParser() {
        // Declared outside the inner block so that it and the copy are still alive when the parser
        // and the first list are destroyed.
        M3uSharedText kept;
        M3uPlaylist copy;
        {
            M3uParser parser;
            // The divisors make just seven ids and three groups for 3000 entries, with the group
            // changing every second entry, so nearly every text is a shared one.
            for (int i = 0; i < 3000; ++i) {
                parser.addLine(QStringLiteral("#EXTINF:-1 tvg-id=\"id%1\" group-title=\"G%2\" tvg-type=\"Movie\",N")
                                   .arg(i % 7)
                                   .arg(i / 2 % 3));
                parser.addLine(QStringLiteral("http://h/%1").arg(i));
            }
            M3uPlaylist p = parser.finish();
            // For i = 2999 the group number is 2999 / 2 % 3 = 1499 % 3 = 2, hence the "G2"
            // expected after the block.
            kept = p.entries[2999].group;
            copy = p;
            // Changes the original after the copy was taken. The copy must keep its 3000 entries,
            // the first one included.
            p.entries.removeFirst();
        }
        QCOMPARE(*kept, QStringLiteral("G2"));
        QCOMPARE(copy.entries.size(), 3000);
        // Steps of 499 look at seven entries, 0 to 2994, which fall on different ids and groups.
        // At 2994 they are id5 and G0.
        for (int i = 0; i < 3000; i += 499) {
            QCOMPARE(*copy.entries[i].tvgId, QStringLiteral("id%1").arg(i % 7));
            QCOMPARE(*copy.entries[i].group, QStringLiteral("G%1").arg(i / 2 % 3));
            QCOMPARE(*copy.entries[i].type, QStringLiteral("movie"));
        }
        // Drops the last playlist that refers to the group text, so from here on kept has to hold
        // it alive alone.
        copy = {};
        QCOMPARE(*kept, QStringLiteral("G2"));
        {
            // This parser is destroyed without a call to finish(), with entries and shared texts
            // still inside it.
            M3uParser parser;
            for (int i = 0; i < 100; ++i) {
                parser.addLine(QStringLiteral("#EXTINF:-1 group-title=\"G%1\",N").arg(i % 3));
                parser.addLine(QStringLiteral("http://h/%1").arg(i));
            }
        }
    }

    // Past the bound of distinct texts a parser keeps for sharing, texts are made for each
    // entry (an entry next to one with the same text still shares it) and read the same.
    void moreDistinctTextsThanShared() {
        QByteArray bytes;
        for (int i = 0; i < 140000; ++i) {
            // Two neighbours have the same number, but every fifth id gets a letter outside ASCII.
            // Entries 2 and 3 are both "id1", while 4 is "id2" and 5 is "id2" with the letter
            // added.
            const QByteArray id = "id" + QByteArray::number(i / 2) + (i % 5 ? "" : "\xC3\xA7");
            bytes += "#EXTINF:-1 tvg-id=\"" + id + "\" tvg-logo=\"http://l/" + QByteArray::number(i / 2) +
                     "\" group-title=\"G" + QByteArray::number(i % 3) + "\",N\nhttp://h/" + QByteArray::number(i) + "\n";
        }
        const M3uPlaylist p = readM3uFile(writeFile("distinct.m3u", bytes));
        QCOMPARE(p.entries.size(), 140000);
        for (int i = 0; i < 140000; ++i) {
            const M3uEntry &e = p.entries[i];
            const QString id = QStringLiteral("id%1").arg(i / 2) + (i % 5 ? QString() : QStringLiteral("\u00E7"));
            // Reports the index on failure, since the bare condition would not tell which of the
            // 140000 entries is wrong.
            QVERIFY2(e.tvgId == std::optional<QString>(id), qPrintable(QString::number(i)));
            QCOMPARE(*e.logo, QStringLiteral("http://l/%1").arg(i / 2));
            QCOMPARE(*e.group, QStringLiteral("G%1").arg(i % 3));
            // Picks the second entry of a pair whose ids are equal: i must be odd, and neither i
            // nor i - 1 a multiple of 5. For i = 3 the buffers are compared; for i = 5 they are
            // not, as the texts differ.
            if (i % 2 && i % 5 != 0 && (i - 1) % 5 != 0)
                QCOMPARE(e.tvgId->constData(), p.entries[i - 1].tvgId->constData());
        }
    }

    // group-title on the EXTINF line wins over EXTGRP, even though the EXTGRP line came first. An
    // EXTGRP group serves the next link and is then forgotten, so B has none.
    void groups() {
        QCOMPARE(parseText("#EXTGRP:Sports\n#EXTINF:-1 group-title=\"Movies\",A\nhttp://h/1").entries.at(0).group,
                 std::optional<QString>("Movies"));
        const M3uPlaylist p = parseText("#EXTGRP:Sports\n#EXTINF:-1,A\nhttp://h/1\n#EXTINF:-1,B\nhttp://h/2");
        QCOMPARE(p.entries.at(0).group, std::optional<QString>("Sports"));
        QVERIFY(!p.entries.at(1).group);
    }

    void optionAndPipeHeaders() {
        const M3uPlaylist p = parseText("#EXTVLCOPT:http-user-agent=UA1\n#EXTVLCOPT:http-referrer=http://x\n"
                                        "#EXTINF:-1,A\nhttp://h/s|User-Agent=UA2&Referer=http%3A%2F%2Fr\nhttp://h/next");
        QCOMPARE(p.entries.size(), 2);
        QCOMPARE(p.entries[0].url, QStringLiteral("http://h/s"));
        QCOMPARE(p.entries[0].headers, std::optional<M3uHeaders>(M3uHeaders({{"User-Agent", "UA2"}, {"Referer", "http://r"}})));
        QVERIFY(!p.entries[1].headers);  // option headers belong to one link only
    }

    // The values are harmless to look at until they are decoded: %0D%0A becomes CR LF and would
    // start a header line of its own. A value with such a character loses its whole header, not
    // just the character, and Origin beside them is kept.
    void headersNeverSplitRequests() {
        const M3uPlaylist p = parseText("#EXTINF:-1,A\nhttp://h/s|User-Agent=UA%0D%0AX-Evil:%201&Cookie=a%0Ab&Origin=http://o");
        QCOMPARE(p.entries.at(0).headers, std::optional<M3uHeaders>(M3uHeaders({{"Origin", "http://o"}})));
    }

    void splitPipe_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("link");
        QTest::addColumn<M3uHeaders>("headers");
        QTest::newRow("no pipe") << "  http://h/s  " << "http://h/s" << M3uHeaders();
        // Names are matched without regard to case or surrounding spaces, and "useragent" and
        // "REFERRER" become the standard spellings. Only the first "=" parts name from value, so
        // the cookie keeps "c=1".
        QTest::newRow("names folded") << "http://h/s | useragent = A b & REFERRER=r&origin=o&cookie=c=1"
                                      << "http://h/s" << M3uHeaders({{"User-Agent", "A b"}, {"Referer", "r"}, {"Origin", "o"}, {"Cookie", "c=1"}});
        // This is not form decoding: a plus is not turned into a space. An escape with no valid
        // hex digits stays as written instead of spoiling the value.
        QTest::newRow("plus stays, bad escape kept") << "http://h/s|User-Agent=a+b&Referer=%zz" << "http://h/s"
                                                     << M3uHeaders({{"User-Agent", "a+b"}, {"Referer", "%zz"}});
        // Skipped in turn are a part with no name, one with no "=", one with an empty value and a
        // header that is not supported. Of the two User-Agent parts the later one holds.
        QTest::newRow("skipped parts") << "http://h/s|=x&novalue&Referer=&X-Other=1&User-Agent=1&User-Agent=2"
                                       << "http://h/s" << M3uHeaders({{"User-Agent", "2"}});
    }
    void splitPipe() {
        QFETCH(QString, text);
        QFETCH(QString, link);
        QFETCH(M3uHeaders, headers);
        const auto [l, h] = splitPipeHeaders(text);
        QCOMPARE(l, link);
        QCOMPARE(h, headers);
    }

    // The mark counts for the next link and is then used up, so Locked is counted and left out
    // while Free is read as usual.
    void drmEntriesSkipped() {
        const M3uPlaylist p = parseText("#KODIPROP:inputstream.adaptive.license_type=com.widevine.alpha\n#EXTINF:-1,Locked\n"
                                        "http://h/drm.mpd\n#EXTINF:-1,Free\nhttp://h/free.ts");
        QCOMPARE(p.drmSkipped, 1);
        QCOMPARE(p.entries.size(), 1);
        QCOMPARE(p.entries[0].name, QStringLiteral("Free"));
    }

    // The second link has no EXTINF line, which shows that an EXTGRP line alone is enough to give
    // a bare link its group.
    void tagsInAnyCase() {
        const M3uPlaylist p = parseText("#Extm3u X-TVG-URL=\"http://g\"\n#extinf:-1 GROUP-TITLE=\"G\",A\nhttp://h/1\n#ExtGrp:S\nhttp://h/2");
        QCOMPARE(p.guideUrls, QStringList({"http://g"}));
        QCOMPARE(p.entries.size(), 2);
        QCOMPARE(p.entries[0].group, std::optional<QString>("G"));
        QCOMPARE(p.entries[1].group, std::optional<QString>("S"));
    }

    void lineEndings_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("crlf") << QByteArray("#EXTM3U\r\n#EXTINF:-1,A\r\nhttp://h/1\r\n#EXTINF:-1,B\r\nhttp://h/2\r\n");
        // The file ends without a line end, so the last link has to be taken when the bytes run
        // out.
        QTest::newRow("cr") << QByteArray("#EXTM3U\r#EXTINF:-1,A\rhttp://h/1\r#EXTINF:-1,B\rhttp://h/2");
        // C has an EXTINF line but no link before the end of the file. Such a started entry is
        // dropped, not returned without a link.
        QTest::newRow("truncated") << QByteArray("#EXTINF:-1,A\nhttp://h/1\n#EXTINF:-1,B\nhttp://h/2\n#EXTINF:-1,C");
    }
    void lineEndings() {
        QFETCH(QByteArray, bytes);
        const M3uPlaylist p = readM3uFile(writeFile("endings.m3u", bytes));
        QCOMPARE(p.entries.size(), 2);
        QCOMPARE(p.entries[0].name, QStringLiteral("A"));
        QCOMPARE(p.entries[0].url, QStringLiteral("http://h/1"));
        QCOMPARE(p.entries[1].name, QStringLiteral("B"));
        QCOMPARE(p.entries[1].url, QStringLiteral("http://h/2"));
    }

    void crlfAcrossChunks() {
        // A CR at the very end of a read chunk and its LF at the start of the next.
        QByteArray bytes;
        // This line takes 14 bytes, CR and LF included, and the size is read again in the next
        // statement to work out the padding.
        bytes += "#EXTINF:-1,A\r\n";
        bytes += "http://h/" + QByteArray((1 << 20) - bytes.size() - 10, 'x') + "\r\n";
        bytes += "#EXTINF:-1,B\r\nhttp://h/2\r\n";
        const M3uPlaylist p = readM3uFile(writeFile("chunks.m3u", bytes));
        QCOMPARE(p.entries.size(), 2);
        QCOMPARE(p.entries[1].name, QStringLiteral("B"));
    }

    // A relative path, markup and a comment are no links for a playlist from the network. They are
    // passed over, and the title waits for the first real link.
    void nonLinkLinesKeepPending() {
        const M3uPlaylist p = parseText("#EXTINF:-1,Kept\nchannel/stream.ts\n<html>\n# comment\nhttp://h/1");
        QCOMPARE(p.entries.size(), 1);
        QCOMPARE(p.entries[0].name, QStringLiteral("Kept"));
    }

    // The two flags say whether the link survives in a playlist from the network and in a local
    // file.
    void unsafeLinksDropped_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("local");
        QTest::newRow("http") << "http://h/1" << true << true;
        QTest::newRow("HTTPS") << "HTTPS://h/1" << true << true;
        QTest::newRow("rtmp") << "rtmp://h/app/s" << true << true;
        QTest::newRow("udp") << "udp://@239.0.0.1:1234" << true << true;
        QTest::newRow("srt") << "srt://h:9000" << true << true;
        QTest::newRow("mixed case https") << "hTtPs://h/1" << true << true;
        // The scheme has to match as a whole: one that merely starts with "http" is refused.
        QTest::newRow("scheme longer than http") << "httpx://h/1" << false << false;
        QTest::newRow("http without slashes") << "http:/h/1/2/3" << false << false;
        // Refused for both origins. A local playlist may name files by plain path, as the last row
        // shows, but not through this scheme.
        QTest::newRow("file") << "file:///etc/passwd" << false << false;
        QTest::newRow("engine protocol") << "av://lavfi:sine" << false << false;
        QTest::newRow("local path") << "/home/me/video.mkv" << false << true;
    }
    void unsafeLinksDropped() {
        QFETCH(QString, link);
        QFETCH(bool, network);
        QFETCH(bool, local);
        const QString text = "#EXTINF:-1,X\n" + link + "\n#EXTINF:-1,Next\nhttp://h/next";
        const M3uPlaylist fromNetwork = parseText(text);
        // The entry after the tested link must be there in either case, so the count is 2 or 1 and
        // never 0.
        QCOMPARE(fromNetwork.entries.size(), network ? 2 : 1);
        QCOMPARE(fromNetwork.entries.last().name, QStringLiteral("Next"));  // pending state never leaks
        QCOMPARE(parseText(text, M3uOrigin::localFile).entries.size(), local ? 2 : 1);
    }

    // The check looks past a BOM, blank lines and leading spaces, ignores case, and accepts an
    // EXTINF tag that starts a later line.
    void looksLikePlaylist_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("extinf after empty line") << "\n  #EXTINF:-1,A" << true;
        QTest::newRow("html") << "<html>" << false;
        QTest::newRow("lower header") << "#extm3u" << true;
        QTest::newRow("bom and spaces") << QString(QChar(0xFEFF)) + " \n#EXTM3U" << true;
        QTest::newRow("extinf on later line") << "junk\r\n\t#ExtInf:0,x" << true;
        QTest::newRow("json") << "{\"user_info\":{}}" << false;
        QTest::newRow("empty") << "" << false;
    }
    void looksLikePlaylist() {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(looksLikeM3u(text), expected);
    }

    void progressEvery2000() {
        QByteArray bytes = "#EXTM3U\n";
        for (int i = 0; i < 5000; ++i)
            bytes += "#EXTINF:-1,C" + QByteArray::number(i) + "\nhttp://h/" + QByteArray::number(i) + "\n";
        QList<int> seen;
        const M3uPlaylist p = readM3uFile(writeFile("big.m3u", bytes), [&](int n) { seen.append(n); });
        QCOMPARE(p.entries.size(), 5000);
        // Progress comes at full steps of 2000 entries. The last 1000 of the 5000 are read but not
        // announced.
        QCOMPARE(seen, QList<int>({2000, 4000}));
        QCOMPARE(p.entries[4999].name, QStringLiteral("C4999"));
    }

    // A file read in parts gives what it gives read whole, wherever the cuts fall: state that
    // waits for a link (options, groups, DRM marks, lines that are no links) never crosses one.
    void partsReadLikeTheWhole_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("origin");
        // The BOM stands at the start of the file alone, so a part that starts further on must do
        // without one and still read its first line correctly.
        QByteArray mixed = "\xEF\xBB\xBF#EXTM3U url-tvg=\"http://g/1.xml\"\n";
        for (int i = 0; i < 40; ++i) {
            const QByteArray n = QByteArray::number(i);
            // The three kinds of line end take turns by entry, so a cut has to be found after a
            // lone CR as well as after LF and CR LF.
            const char *end = i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n";
            if (i % 5 == 0)
                mixed += "#EXTVLCOPT:http-user-agent=UA" + n + end;  // before its EXTINF
            mixed += "#EXTINF:-1 tvg-id=\"c" + n + "\" group-title=\"G" + QByteArray::number(i % 4) +
                     "\" catchup-days=\"" + n + "\",Name " + n + end;
            // Different divisors here and below put the extra lines into changing combinations,
            // some of them between an EXTINF line and its link, where a cut would tear the entry
            // apart.
            if (i % 7 == 0)
                mixed += QByteArray("#EXTGRP:Grouped") + end;
            if (i % 6 == 0)
                mixed += QByteArray("not a link, keeps the pending entry") + end + "<html>" + end;
            if (i % 9 == 0)
                mixed += QByteArray("#KODIPROP:inputstream.adaptive.license_type=x") + end;
            // Names 1.xml again beside a new link, so separate parts each report it and the merged
            // list must still hold it once.
            if (i % 11 == 0)
                mixed += "#EXTM3U x-tvg-url=\"http://g/1.xml,http://g/" + n + ".xml\"" + end;
            if (i % 8 == 0)
                mixed += QByteArray(end) + "   " + end;
            // Entries 4, 14, 24 and 34 are plain paths, kept for a local file and dropped for the
            // network, so the two rows below expect different lists from the same bytes.
            mixed += (i % 10 == 4 ? "/local/" + n + ".ts" : "http://h/" + n + (i % 4 ? ".ts" : ".ts|Referer=r" + n)) + end;
        }
        QTest::newRow("network") << mixed << int(M3uOrigin::network);
        QTest::newRow("local file") << mixed << int(M3uOrigin::localFile);
        // A link line longer than the cut search looks at is never cut after, but parsed alike.
        QByteArray longLines;
        for (int i = 0; i < 6; ++i)
            longLines += "#EXTINF:-1,L" + QByteArray::number(i) + "\nhttp://h/" + QByteArray(70 * 1024, char('a' + i)) + "\n";
        QTest::newRow("long links") << longLines << int(M3uOrigin::network);
        // Without a link there is no place to cut after, and the result has no entries. Every way
        // of reading must agree on that too.
        QTest::newRow("no link at all") << QByteArray("#EXTINF:-1,A\nnothing\n#EXTGRP:G\n").repeated(500)
                                        << int(M3uOrigin::network);
    }
    void partsReadLikeTheWhole() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, origin);
        const QString path = writeFile("parts.m3u", bytes);
        // A limit of one part makes a single reader go through the file, and its result is the
        // reference for the rest of the test.
        const M3uPlaylist whole = readM3uFileParts(path, {}, M3uOrigin(origin), 1).front();
        QVERIFY(partsDiffer({readM3uFile(path, {}, M3uOrigin(origin))}, whole).isEmpty());
        // The limit is an upper bound, not a promise: a file with few places to cut gives fewer
        // parts, so the test checks the count with "at most".
        for (const int maxParts : {2, 3, 5, 64}) {
            const auto parts = readM3uFileParts(path, {}, M3uOrigin(origin), maxParts, 1);
            QVERIFY(parts.size() <= size_t(maxParts));
            const QString diff = partsDiffer(parts, whole);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("%1 parts: ").arg(parts.size()) + diff));
            // Joining has to do what partsDiffer does by itself for separate parts: keep the
            // order, merge the guide links without repeats and add up the DRM counts.
            const QString joined = partsDiffer({joinM3uParts(parts)}, whole);
            QVERIFY2(joined.isEmpty(), qPrintable(QStringLiteral("%1 parts joined: ").arg(parts.size()) + joined));
        }
    }

    // Parts of many entries each, joined: the memory of the entries moved out is given back on
    // the way, and every entry arrives whole, in order.
    void bigPartsJoinWhole() {
        const QString path = writeFile("join-big.m3u", richPlaylist(30000));
        const M3uPlaylist whole = readM3uFileParts(path, {}, M3uOrigin::network, 1).front();
        // Checks that the fixture still exercises what the test is about. The four guide links are
        // a.xml from the header and 0.xml to 2.xml from the repeated header lines; 30000 entries
        // less 31 DRM marks leave 29969.
        QVERIFY(whole.entries.size() > 29000 && whole.drmSkipped > 0 && whole.guideUrls.size() == 4);
        std::vector<M3uPlaylist> parts = readM3uFileParts(path, {}, M3uOrigin::network, 3, 1);
        QCOMPARE(parts.size(), size_t(3));
        // Three parts of about 10000 entries each pass this. If the fixture shrinks, the test
        // fails here instead of quietly joining small parts.
        QVERIFY(parts[1].entries.size() > 8192 && parts[2].entries.size() > 8192);
        // The parts are moved in and must not be used afterwards; the whole playlist read earlier
        // is what the result is held against.
        const M3uPlaylist joined = joinM3uParts(std::move(parts));
        const QString diff = partsDiffer({joined}, whole);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // A file big enough to be read in two parts reads as one reader reads it, its progress too:
    // with entries of usual length, and with entries so short that the list made for them is
    // too small.
    void bigFileReadInTwoParts_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("bare");
        QTest::newRow("usual entries") << 70000 << 100 << 0;
        // Ten bare links after each full entry make 660000 entries in all, less 61 skipped for
        // DRM, from lines far shorter than in the first row.
        QTest::newRow("short entries") << 60000 << 0 << 10;
    }
    void bigFileReadInTwoParts() {
        QFETCH(int, count);
        QFETCH(int, padding);
        QFETCH(int, bare);
        const QByteArray bytes = richPlaylist(count, padding, bare);
        // The fixture must exceed 16 MiB, 16777216 bytes, or the file might be read in one part
        // and the test would show nothing.
        QVERIFY(bytes.size() > (16 << 20));
        const QString path = writeFile("two-parts.m3u", bytes);
        const M3uPlaylist whole = readM3uFileParts(path, {}, M3uOrigin::network, 1).front();
        QList<int> seen;
        const M3uPlaylist read = readM3uFile(path, [&](int n) { seen.append(n); });
        const QString diff = partsDiffer({read}, whole);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // Integer division drops the unfinished step. For the short entries 659939 / 2000 gives
        // 329 reports, the last one at 658000.
        QCOMPARE(seen.size(), int(whole.entries.size() / 2000));
        QCOMPARE(seen.back(), int(whole.entries.size() / 2000 * 2000));
    }

    // The same on random bytes mixed with playlist fragments and every kind of line end.
    void partsOfFuzzReadLikeTheWhole() {
        // The fixed seed makes the rounds repeat exactly, so the round number in a failure message
        // is enough to find the bytes again.
        QRandomGenerator rng(20261216);
        const QByteArray pieces[] = {"#EXTINF:-1,", "#EXTM3U url-tvg=\"http://g/x\" ", "#KODIPROP:drm", "#EXTVLCOPT:http-cookie=c",
                                     "#EXTGRP:", "http://h/", "/p/", "rtmp://r/", "|", "&", "=", "\"", ",", "\r", "\n",
                                     "\r\n", "\xEF\xBB\xBF", "\xC2\xA0", "\xFF"};
        for (int round = 0; round < 150; ++round) {
            const QByteArray bytes = fragments(rng, pieces, int(rng.bounded(600)), 12);
            const QString path = writeFile("fuzz-parts.m3u", bytes);
            const M3uOrigin origin = round % 2 ? M3uOrigin::network : M3uOrigin::localFile;
            const M3uPlaylist whole = readM3uFile(path, {}, origin);
            // Allows one to nine parts. With at most 599 short fragments the files are small, so
            // cuts fall close to broken tags, stray quotes and split line ends.
            const auto parts = readM3uFileParts(path, {}, origin, 1 + int(rng.bounded(9)), 1);
            const QString diff = partsDiffer(parts, whole);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("round %1: ").arg(round) + diff));
        }
    }

    // Parts read at once report their count on the caller's thread only, each step of 2000
    // once and in order, as one reader does; a part that cannot be read fails the whole read.
    void partsProgressAndFailure() {
        QByteArray bytes = "#EXTM3U\n";
        for (int i = 0; i < 20000; ++i)
            bytes += "#EXTINF:-1,C" + QByteArray::number(i) + "\nhttp://h/" + QByteArray::number(i) + "\n";
        const QString path = writeFile("parts-big.m3u", bytes);
        QList<int> seen;
        bool otherThread = false;
        const auto parts = readM3uFileParts(
            path,
            [&](int n) {
                // The list is filled without a lock, which holds only as long as the callback runs
                // on the calling thread, the very thing the flag below records.
                seen.append(n);
                // thread() is the thread this test object lives in, the one the test slot runs on.
                // The flag sticks once it is set, so a single call from elsewhere is noticed.
                otherThread = otherThread || QThread::currentThread() != thread();
            },
            M3uOrigin::network, 4, 1);
        QCOMPARE(parts.size(), size_t(4));
        QVERIFY(!otherThread);
        QList<int> steps;
        // The upper end is included, since 20000 is itself a full step: ten reports are expected,
        // with none doubled where the parts meet.
        for (int n = 2000; n <= 20000; n += 2000)
            steps.append(n);
        QCOMPARE(seen, steps);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, readM3uFileParts(m_dir.filePath("gone.m3u"), {}, M3uOrigin::network, 4, 1));
    }

    void asyncParseAndFailure() {
        const QString path = writeFile("async.m3u", "#EXTINF:-1,A\nhttp://h/1\n");
        const auto p = test::await(parseM3uFile(path));
        QVERIFY(p);
        QCOMPARE(p->entries.size(), 1);

        bool failed = false;
        // The closure has to stay in a named variable until the task is done: a coroutine made
        // from a lambda reaches its captures through the closure object, and a temporary would be
        // gone by the time it resumes.
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await parseM3uFile(m_dir.filePath("missing.m3u"));
            } catch (const std::runtime_error &e) {
                // The flag is set only if the message names the file, so an error that does not
                // say which file failed makes the test fail too.
                failed = QString::fromUtf8(e.what()).contains(QLatin1String("missing.m3u"));
            }
        };
        QVERIFY(test::await(run()));
        QVERIFY(failed);
    }

    void badInput() {
        // Empty file.
        QVERIFY(readM3uFile(writeFile("empty.m3u", {})).entries.isEmpty());
        // One line of 10 MB.
        QByteArray huge = "http://h/" + QByteArray(10 * 1024 * 1024, 'a');
        M3uPlaylist p = readM3uFile(writeFile("huge.m3u", huge));
        QCOMPARE(p.entries.size(), 1);
        // The line is far longer than a read chunk and has no line end. As it is plain ASCII, its
        // count of characters equals its count of bytes, so a lost or doubled chunk would show.
        QCOMPARE(p.entries[0].url.size(), huge.size());
        // Invalid UTF-8 becomes U+FFFD.
        p = readM3uFile(writeFile("utf8.m3u", "#EXTINF:-1,Bad \xFF\xFE name\nhttp://h/\xC3\x28"));
        // The link holds a broken sequence as well: 0xC3 asks for a continuation byte and 0x28 is
        // none. The entry is still kept.
        QCOMPARE(p.entries.size(), 1);
        QVERIFY(p.entries[0].name.contains(QChar(0xFFFD)));
    }

    // One line carrying tens of thousands of catch-up attributes: each name is found in a set,
    // and a later value of a name still replaces the earlier one.
    void manyCatchupAttributesOnOneLine() {
        QByteArray text = "#EXTINF:-1";
        for (int i = 0; i < 80000; ++i)
            text += " catchup-x" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
        // x7 was already given as "7" near the start of the line, so this repeats it after tens of
        // thousands of other names.
        text += " catchup-x7=\"later\" catchup=\"default\",Busy\nhttp://h/x.ts\n";
        const M3uPlaylist p = readM3uFile(writeFile("busy.m3u", text));
        QCOMPARE(p.entries.size(), 1);
        QVERIFY(p.entries[0].catchup);
        const auto &catchup = *p.entries[0].catchup;
        // The 80000 numbered names plus catchup itself; the second x7 must not add one.
        QCOMPARE(catchup.size(), 80001);
        QCOMPARE(catchup.value("catchup-x7"), QString("later"));
        QCOMPARE(catchup.value("catchup-x79999"), QString("79999"));
        QCOMPARE(catchup.value("catchup"), QString("default"));
        // The next entry starts from nothing.
        const M3uPlaylist two = readM3uFile(writeFile("two.m3u", text + "#EXTINF:-1 catchup-x1=\"a\",Next\nhttp://h/y.ts\n"));
        QCOMPARE(two.entries.size(), 2);
        // Were the names seen on the first line kept, x1 could be taken for a repeat or the
        // earlier values could turn up here.
        QCOMPARE(two.entries[1].catchup->size(), 1);
    }

    // Hostile lines handed to the parser one at a time, each in a buffer of exactly its size,
    // so that a read past a line's end shows under AddressSanitizer.
    void fuzzLinesInExactBuffers() {
        QRandomGenerator rng(4242);
        const QByteArray pieces[] = {"#EXTINF:", "#EXTINF:-1 ", "#EXTM3U ", "#KODIPROP:", "#EXTVLCOPT:http-user-agent=",
                                     "#EXTGRP:", "http://", "rtmp://", "|", "&", "=", "\"", "'", ",", "/", "tvg-name=",
                                     "catchup-days=", "tvg-chno=0x", "group-title=\"", "url-tvg=\"", "\xEF\xBB\xBF",
                                     "\xFF", "\xC3", "\xE2\x80\xA8", " ", "\t", "0123456789abcdef"};
        for (int round = 0; round < 400; ++round) {
            M3uParser parser(round % 2 ? M3uOrigin::network : M3uOrigin::localFile);
            // Gives 0 to 59 lines to one parser, so state left by a broken tag meets the lines
            // after it. A parser that gets no line at all must finish too.
            for (int line = int(rng.bounded(60)); line > 0; --line) {
                QByteArray bytes = fragments(rng, pieces, int(rng.bounded(12)), 40, 1);
                // The parser is handed single lines here, so line ends made by the random bytes
                // are turned into spaces.
                bytes.replace('\r', ' ').replace('\n', ' ');
                // There is no terminating NUL, as the length alone marks the end. An empty line
                // still gets one byte, so its pointer refers to real storage while the length
                // passed on is 0.
                const auto exact = std::make_unique<char[]>(size_t(bytes.size()) + (bytes.isEmpty() ? 1 : 0));
                std::memcpy(exact.get(), bytes.constData(), size_t(bytes.size()));
                // The buffer is freed at the end of this turn while the parser lives on. Whatever
                // it keeps of the line must be copied, or the sanitizer reports the later use.
                parser.addUtf8Line(std::string_view(exact.get(), size_t(bytes.size())));
            }
            const M3uPlaylist p = parser.finish();
            for (const M3uEntry &e : p.entries) {
                QVERIFY(!e.name.isEmpty());
                QVERIFY(!e.url.isEmpty());
            }
        }
    }

    void fuzz() {
        // Random bytes mixed with playlist fragments: whatever parses, nothing crashes and
        // every entry keeps a name and a link.
        QRandomGenerator rng(20261215);
        const QByteArray pieces[] = {"#EXTINF:", "#EXTM3U ", "#KODIPROP:drm", "#EXTVLCOPT:http-cookie=", "#EXTGRP:",
                                     "http://", "|", "&", "=", "\"", "'", ",", "\r", "\n", "\r\n", "/", "tvg-name=",
                                     "\xEF\xBB\xBF", "\xFF", "\xC3"};
        for (int round = 0; round < 200; ++round) {
            QByteArray bytes;
            // Up to 199 fragments, each a piece or a run of fewer than 12 random bytes with equal
            // chance. NUL bytes and line ends are allowed here, as the whole file goes through the
            // reader.
            const int parts = int(rng.bounded(200));
            for (int i = 0; i < parts; ++i) {
                if (rng.bounded(2))
                    bytes += pieces[rng.bounded(int(std::size(pieces)))];
                else
                    for (int k = int(rng.bounded(12)); k > 0; --k)
                        bytes += char(rng.bounded(256));
            }
            const M3uPlaylist p = readM3uFile(writeFile("fuzz.m3u", bytes));
            for (const M3uEntry &e : p.entries) {
                // Names fall back to the link, so even an entry with a ruined EXTINF line must end
                // up with a name.
                QVERIFY(!e.name.isEmpty());
                QVERIFY(!e.url.isEmpty());
            }
        }
    }
};

// Runs the tests with a core application, which needs no display. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstM3uParser)
#include "tst_m3u_parser.moc"
