#include "core/clock.h"
#include "data/xmltv/xmltv_index.h"
#include "data/xmltv/xmltv_scanner.h"
#include "support/test_support.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <cstring>
#include <QRegularExpression>

using namespace vexo;

namespace {

constexpr qint64 kNow = 1704110400;  // 2024-01-01T12:00:00Z
constexpr qint64 kStart = kNow - 7200;
constexpr qint64 kEnd = kNow + 129600;

QString lowerKey(const QString &name) { return name.trimmed().toLower(); }

XmltvScanner makeScanner(QSet<QString> ids = {"a.tv"}, QSet<QString> keys = {}) {
    return XmltvScanner(kStart, ids, keys, kEnd, lowerKey);
}

std::string stamp(qint64 t) {
    return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString("yyyyMMddhhmmss").toStdString() + " +0000";
}

std::string programme(const char *channel, qint64 start, std::optional<qint64> stop, const char *title) {
    std::string s = std::string("<programme channel=\"") + channel + "\" start=\"" + stamp(start) + "\"";
    if (stop)
        s += " stop=\"" + stamp(*stop) + "\"";
    return s + "><title lang=\"en\">" + title + "</title></programme>\n";
}

std::vector<XmltvProgramme> scanAll(const std::string &doc, QSet<QString> ids = {"a.tv"}, QSet<QString> keys = {},
                                    const std::string &channel = "a.tv") {
    XmltvScanner s = makeScanner(ids, keys);
    s.add(doc);
    s.close();
    const auto *list = s.programmesOf(channel);
    return list ? *list : std::vector<XmltvProgramme>();
}

QString fixture(const QString &name) { return vexo::test::sourceDir() + QStringLiteral("/tests/fixtures/guide/") + name; }

}  // namespace

class TestXmltvScanner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsesTimes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected");  // -1: none
        QTest::newRow("offset +0300") << "20240101120000 +0300" << qint64(1704099600);
        QTest::newRow("offset -0130 with colon") << "20240101120000 -01:30" << qint64(1704110400 + 5400);
        QTest::newRow("minutes only, no offset") << "202401011200" << qint64(1704110400);
        QTest::newRow("leading blanks, trailing junk") << "  20240101120030Z whatever" << qint64(1704110430);
        QTest::newRow("offset without blank") << "20240101120000+0100" << qint64(1704106800);
        QTest::newRow("broken offset is ignored") << "20240101120000 +3" << qint64(1704110400);
        QTest::newRow("month 13 rolls over") << "20231301000000" << qint64(1704067200);
        QTest::newRow("too short") << "2024010112" << qint64(-1);
        QTest::newRow("letters") << "2024O1011200" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }
    void parsesTimes() {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        const auto t = parseXmltvTime(text);
        if (expected < 0)
            QVERIFY(!t);
        else
            QCOMPARE(t.value_or(-1), expected);
    }

    void decodesTitles_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("title");
        QTest::newRow("five entities") << "a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;" << "a & b <c> \"d\" 'e'";
        QTest::newRow("numeric references") << "&#65;&#x42;&#x00e9;&#128512;" << QString::fromUtf8("AB\xC3\xA9\xF0\x9F\x98\x80");
        QTest::newRow("reference 0 removed") << "a&#0;b&#x0;c" << "abc";
        QTest::newRow("surrogates removed") << "x&#xD800;y&#57343;z" << "xyz";
        QTest::newRow("beyond unicode removed") << "p&#x110000;q&#99999999999999999999;r" << "pqr";
        QTest::newRow("other entities stay") << "&nbsp;&copy; &amp" << "&nbsp;&copy; &amp";
        QTest::newRow("upper X is no reference") << "&#X41;" << "&#X41;";
        QTest::newRow("cdata keeps ampersands") << "<![CDATA[Tom &amp; Jerry & <Co>]]>" << "Tom &amp; Jerry & <Co>";
        QTest::newRow("cdata beside text") << "News <![CDATA[& Weather]]> &amp; more" << "News & Weather & more";
        QTest::newRow("comment skipped, trimmed") << "  <!-- x > y --> Late Show \n" << "Late Show";
    }
    void decodesTitles() {
        QFETCH(QString, raw);
        QFETCH(QString, title);
        const auto list = scanAll(programme("a.tv", kNow, kNow + 600, raw.toStdString().c_str()));
        QCOMPARE(int(list.size()), 1);
        QCOMPARE(QString::fromStdString(list[0].title), title);
    }

    void keepsProgrammesOfTheWindow() {
        std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE tv SYSTEM \"xmltv.dtd\"><tv>";
        doc += programme("a.tv", kStart - 1800, kStart, "ended at the window start");
        doc += programme("a.tv", kStart - 1800, kStart + 1, "ends inside");
        doc += programme("a.tv", kEnd - 1, kEnd + 100, "starts inside");
        doc += programme("a.tv", kEnd, kEnd + 100, "starts at the window end");
        doc += programme("A.TV ", kNow, std::nullopt, "no stop");
        doc += programme("b.tv", kNow, kNow + 60, "not in the playlist");
        doc += "<programme channel=\"a.tv\" stop=\"20240101130000\"><title>no start</title></programme>";
        doc += "<programme channel=\"a.tv\" start=\"20240101130000\"><title>  </title></programme>";
        doc += "</tv>";
        const auto list = scanAll(doc);
        QStringList titles;
        for (const auto &p : list)
            titles << QString::fromStdString(p.title);
        QCOMPARE(titles, QStringList({"ends inside", "no stop", "starts inside"}));
        QCOMPARE(list[1].end - list[1].start, qint64(1800));
    }

    void keepsOneProgrammePerStart() {
        std::string doc = programme("a.tv", kNow + 600, kNow + 1200, "later");
        doc += programme("a.tv", kNow, kNow + 600, "first");
        doc += programme("a.tv", kNow, kNow + 900, "same start");
        const auto list = scanAll(doc);
        QCOMPARE(int(list.size()), 2);
        QCOMPARE(list[0].title, std::string("first"));
        QCOMPARE(list[1].title, std::string("later"));
    }

    void takesOnlyTheFirstTitle() {
        const std::string doc = "<programme channel=\"a.tv\" start=\"" + stamp(kNow) +
                                "\"><title>One</title><title lang=\"tr\">Bir</title><desc>x</desc></programme>";
        const auto list = scanAll(doc);
        QCOMPARE(int(list.size()), 1);
        QCOMPARE(list[0].title, std::string("One"));
    }

    void matchesGuideChannelsByDisplayName() {
        std::string doc = "<tv><channel id=\"Guide.One\"><display-name>Kanal Bir</display-name>"
                          "<display-name> kanal bir </display-name><display-name>Other</display-name></channel>"
                          "<channel id=\"guide.two\"><display-name>KANAL BIR</display-name></channel>"
                          "<channel id=\"guide.three\"><display-name>Nobody</display-name></channel>";
        doc += programme("guide.one", kNow, kNow + 60, "by alias");
        doc += programme("guide.two", kNow, kNow + 60, "second guide channel, same key");
        doc += programme("guide.three", kNow, kNow + 60, "unmatched");
        doc += "</tv>";
        XmltvScanner s = makeScanner({}, {"kanal bir"});
        s.add(doc);
        s.close();
        QCOMPARE(int(s.alias().size()), 1);
        QCOMPARE(s.alias()[0], std::make_pair(std::string("kanal bir"), std::string("guide.one")));
        QVERIFY(s.programmesOf("guide.one"));
        QVERIFY(s.programmesOf("guide.two"));  // matched through its key, alias stays with the first
        QVERIFY(!s.programmesOf("guide.three"));
    }

    void dropsProgrammesBeforeTheirChannel() {
        std::string doc = programme("guide.one", kNow, kNow + 60, "too early");
        doc += "<channel id=\"guide.one\"><display-name>Kanal Bir</display-name></channel>";
        doc += programme("guide.one", kNow + 60, kNow + 120, "after");
        XmltvScanner s = makeScanner({}, {"kanal bir"});
        s.add(doc);
        s.close();
        QCOMPARE(s.programmesOf("guide.one")->size(), size_t(1));
        QCOMPARE(s.programmesOf("guide.one")->at(0).title, std::string("after"));
    }

    void survivesMalformedMarkup() {
        std::string doc = "<tv><channel id=\"a.tv\"<display-name>x</channel>";
        doc += "<programme channel=\"a.tv\" start=\"" + stamp(kNow) + "\"><title>unclosed";
        doc += programme("a.tv", kNow + 60, kNow + 120, "next one");
        doc += "<programme channel='a.tv' start='" + stamp(kNow + 300) + "' title=\"a>b\"><title>gt in value</title>";
        doc += "</programme><programme/><title>stray</title></ <<>> <programme channel=\"a.tv\" start=\"" + stamp(kNow + 900);
        const auto list = scanAll(doc);
        QStringList titles;
        for (const auto &p : list)
            titles << QString::fromStdString(p.title);
        QCOMPARE(titles, QStringList({"next one", "gt in value"}));
    }

    // Every split of the document into two pieces, and one character a piece, give the same scan:
    // boundaries inside a tag, an attribute value, an entity, a comment and a CDATA section.
    void piecesGiveTheSameResult() {
        const std::string doc =
            "<tv><!-- a > b --><channel id=\"g1\"><display-name>Kan&#97;l &amp; Bir</display-name></channel>"
            "<programme channel=\"a.tv\" start=\"" + stamp(kNow) + "\" stop=\"" + stamp(kNow + 600) +
            "\"><title>T&#x131;tle &amp; <![CDATA[R&D]]> \xC3\xA9</title></programme>"
            "<programme channel=\"g1\" start=\"" + stamp(kNow + 60) + "\"><title>Alias</title></programme></tv>";
        auto run = [&](const std::vector<std::string_view> &pieces) {
            XmltvScanner s = makeScanner({"a.tv"}, {"kanal & bir"});
            for (auto p : pieces)
                s.add(p);
            s.close();
            return std::make_pair(s.programmes(), s.alias());
        };
        const auto whole = run({doc});
        QCOMPARE(whole.first.size(), size_t(2));
        QCOMPARE(whole.first[0].second[0].title, std::string("T\xC4\xB1tle & R&D \xC3\xA9"));
        QCOMPARE(whole.second.size(), size_t(1));
        const std::string_view view(doc);
        for (size_t cut = 1; cut < doc.size(); ++cut) {
            if (run({view.substr(0, cut), view.substr(cut)}) != whole)
                QFAIL(qPrintable(QString("split at %1 differs").arg(cut)));
        }
        std::vector<std::string_view> chars;
        for (size_t i = 0; i < doc.size(); ++i)
            chars.push_back(view.substr(i, 1));
        QVERIFY(run(chars) == whole);
    }

    void dropsAnOverlongCarry() {
        XmltvScanner s = makeScanner();
        s.add("<programme channel=\"a.tv\" title=\"");
        s.add(std::string(XmltvScanner::kMaxCarry + 10, 'x'));
        // The unfinished tag was thrown away; scanning goes on with the next construct.
        s.add("\">" + programme("a.tv", kNow, kNow + 60, "after"));
        s.close();
        QVERIFY(s.programmesOf("a.tv"));
        QCOMPARE(s.programmesOf("a.tv")->at(0).title, std::string("after"));
    }

    void repairsUtf8AcrossPieces() {
        const std::string text = "a\xC3\xA9" "b\xE2\x82\xAC" "c\xF0\x9F\x98\x80" "d\xFF" "e\xE2\x82" "f\xC3";
        const std::string expected = "a\xC3\xA9" "b\xE2\x82\xAC" "c\xF0\x9F\x98\x80" "d\xEF\xBF\xBD" "e\xEF\xBF\xBD"
                                     "f\xEF\xBF\xBD";
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            Utf8PieceDecoder d;
            std::string out;
            d.push(std::string_view(text).substr(0, cut), out);
            d.push(std::string_view(text).substr(cut), out);
            d.finish(out);
            QCOMPARE(QByteArray::fromStdString(out), QByteArray::fromStdString(expected));
        }
    }

    void writesAndReadsTheIndex() {
        ManualClockScope clock(1704110400123);
        std::string doc = "<channel id=\"g1\"><display-name>Kanal \"Bir\"</display-name></channel>";
        doc += programme("a.tv", kNow, kNow + 600, "Quote \" and \\ back");
        doc += programme("g1", kNow + 60, kNow + 120, "Alias");
        XmltvScanner s = makeScanner({"a.tv"}, {"kanal \"bir\""});
        s.add(doc);
        s.close();
        QTemporaryDir dir;
        const QString path = dir.filePath("epg_index.json");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QCOMPARE(writeXmltvIndex(s, path, 42, "http://h/g.xml.gz"), qint64(2));
        QVERIFY(!QFile::exists(path + ".tmp"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.startsWith("{\"v\":1,\"at\":1704110400123,\"src\":\"http://h/g.xml.gz\",\"key\":42,\"ch\":{"));
        QVERIFY(text.endsWith(",\"alias\":{\"kanal \\\"bir\\\"\":\"g1\"}}"));

        const auto g = XmltvGuide::read(path);
        QVERIFY(g);
        QCOMPARE(g->writtenAtMs, qint64(1704110400123));
        QCOMPARE(g->source.value_or(""), QString("http://h/g.xml.gz"));
        QCOMPARE(g->key.value_or(0), qint64(42));
        QCOMPARE(g->programmes.at("a.tv").at(0).title, std::string("Quote \" and \\ back"));
        QCOMPARE(g->alias.at("kanal \"bir\""), std::string("g1"));
    }

    void readsDamagedIndexes_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("programmes");
        QTest::newRow("not json") << QByteArray("{\"ch\":") << false << 0;
        QTest::newRow("a list") << QByteArray("[1,2]") << false << 0;
        QTest::newRow("bad entries skipped")
            << QByteArray(R"({"ch":{"a":[[1,2,"ok"],[1.5,2,"real start"],[1,2],"x",[3,4,5]],"b":7},)"
                          R"("at":"soon","src":3,"key":"k","alias":{"k":1}})")
            << true << 2;
    }
    void readsDamagedIndexes() {
        QFETCH(QByteArray, content);
        QFETCH(bool, readable);
        QFETCH(int, programmes);
        QTemporaryDir dir;
        const QString path = dir.filePath("epg_index.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        const auto g = XmltvGuide::read(path);
        QCOMPARE(bool(g), readable);
        if (!g)
            return;
        QCOMPARE(int(g->programmes.at("a").size()), programmes);
        QCOMPARE(g->programmes.at("a").at(1).title, std::string("5"));
        QVERIFY(!g->programmes.count("b"));
        QCOMPARE(g->writtenAtMs, qint64(0));
        QVERIFY(!g->source && !g->key);
        QCOMPARE(g->alias.at("k"), std::string("1"));
        QVERIFY(!XmltvGuide::read(dir.filePath("missing.json")));
    }

    void answersShortGuides() {
        XmltvGuide g;
        g.programmes["a.tv"] = {{kNow - 1200, kNow - 600, "ended"},
                                {kNow - 600, kNow, "ends now"},
                                {kNow - 60, kNow + 600, "Haber \xC3\x96zel"},
                                {kNow + 600, kNow + 1200, "next"},
                                {kNow + 1200, kNow + 1800, "after next"}};
        g.programmes["g1"] = {{kNow, kNow + 60, "by alias"}};
        g.alias["kanal bir"] = "g1";
        const auto two = g.shortEpg(QString("a.tv"), 2, std::nullopt, kNow);
        QCOMPARE(int(two.size()), 2);
        QCOMPARE(two[0].dump(), std::string(R"({"title":"SGFiZXIgw5Z6ZWw=","start_timestamp":"1704110340",)"
                                            R"("stop_timestamp":"1704111000"})"));
        QCOMPARE(two[1]["title"], Json(QByteArray("next").toBase64().toStdString()));
        QCOMPARE(g.shortEpg(std::nullopt, 5, QString("kanal bir"), kNow).size(), size_t(1));
        QCOMPARE(g.shortEpg(QString("unknown"), 5, QString("kanal bir"), kNow).size(), size_t(1));
        QVERIFY(g.shortEpg(QString("unknown"), 5, QString("nobody"), kNow).empty());
        QVERIFY(g.shortEpg(std::nullopt, 5, std::nullopt, kNow).empty());
    }

    // The entity decoder against the pattern it stands for, on text dense with "&", ";" and
    // near-entities; and texts of nothing but "&", which once made it search to the end from
    // every one of them.
    void entityDecodingMatchesThePattern() {
        static const QRegularExpression entity(QStringLiteral(R"(&(#x[0-9A-Fa-f]+|#\d+|amp|lt|gt|quot|apos);)"));
        const auto reference = [](const std::string &bytes) {
            const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
            QString out;
            qsizetype last = 0;
            for (auto it = entity.globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                out += text.mid(last, m.capturedStart() - last);
                last = m.capturedEnd();
                const QString body = m.captured(1);
                if (body == "amp") out += '&';
                else if (body == "lt") out += '<';
                else if (body == "gt") out += '>';
                else if (body == "quot") out += '"';
                else if (body == "apos") out += '\'';
                else {
                    const bool hex = body.startsWith("#x");
                    quint64 value = 0;
                    for (const QChar c : body.mid(hex ? 2 : 1))
                        value = std::min<quint64>(value * (hex ? 16 : 10) + quint64(QString(c).toInt(nullptr, 16)), 0x7FFFFFFF);
                    const char32_t cp = char32_t(value);
                    if (value >= 1 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
                        out += QString::fromUcs4(&cp, 1);
                }
            }
            out += text.mid(last);
            return out.toStdString();
        };
        QRandomGenerator rng(88);
        const char *const pieces[] = {"&", ";", "#", "x", "amp", "lt", "gt", "quot", "apos", "#x41", "#65", "#0",
                                      "#x110000", "#xD800", "#99999999999", "&amp", "a", "Z", "9", " ", "\xC3\xA9"};
        for (int round = 0; round < 3000; ++round) {
            std::string text;
            for (int n = int(rng.bounded(1, 30)); n > 0; --n)
                text += pieces[rng.bounded(int(std::size(pieces)))];
            QCOMPARE(decodeXmltvEntities(text), reference(text));
        }
        const std::string amps(4 << 20, '&');
        QCOMPARE(decodeXmltvEntities(amps), amps);
        QCOMPARE(decodeXmltvEntities(amps + "amp;"), amps);
        std::string names;
        for (int i = 0; i < 500000; ++i)
            names += "&lt";
        QCOMPARE(decodeXmltvEntities(names + ";"), names.substr(0, names.size() - 3) + "<");
    }

    // Random bytes and damaged guides, fed in random pieces, end with what could be read.
    void fuzz() {
        QFile f(fixture("small.xml"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray base = f.readAll();
        QRandomGenerator rng(20240101);
        QTemporaryDir dir;
        for (int round = 0; round < 300; ++round) {
            QByteArray input = base;
            if (round % 3 == 0) {
                input = QByteArray(int(rng.bounded(4096)), Qt::Uninitialized);
                for (char &c : input)
                    c = char(rng.bounded(256));
            } else {
                const int edits = int(rng.bounded(1, 40));
                for (int e = 0; e < edits && !input.isEmpty(); ++e) {
                    const int at = int(rng.bounded(input.size()));
                    switch (rng.bounded(3)) {
                    case 0: input[at] = "<>&;\"'/!-[]x\xC3"[rng.bounded(14)]; break;
                    case 1: input.remove(at, int(rng.bounded(1, 50))); break;
                    default: input.insert(at, input.mid(int(rng.bounded(input.size())), int(rng.bounded(1, 80))));
                    }
                }
            }
            XmltvScanner s(kStart, {"a.tv", "b.tv"}, {"kanal bir"}, kEnd, lowerKey);
            Utf8PieceDecoder utf8;
            std::string text;
            qsizetype at = 0;
            while (at < input.size()) {
                const qsizetype len = qMin<qsizetype>(input.size() - at, rng.bounded(1, 200));
                // Every piece in a buffer of exactly its size, for AddressSanitizer to watch.
                const auto raw = std::make_unique<char[]>(size_t(len));
                std::memcpy(raw.get(), input.constData() + at, size_t(len));
                text.clear();
                utf8.push(std::string_view(raw.get(), size_t(len)), text);
                const auto exact = std::make_unique<char[]>(text.size() + 1);
                std::memcpy(exact.get(), text.data(), text.size());
                s.add(std::string_view(exact.get(), text.size()));
                at += len;
            }
            text.clear();
            utf8.finish(text);
            s.add(text);
            s.close();
            const QString path = dir.filePath("epg_index.json");
            const qint64 n = writeXmltvIndex(s, path, 1, "x");
            const auto g = XmltvGuide::read(path);
            QVERIFY2(g, qPrintable(QString("round %1").arg(round)));
            qint64 read = 0;
            for (const auto &[id, list] : g->programmes)
                read += qint64(list.size());
            QCOMPARE(read, n);
        }
    }
};

QTEST_GUILESS_MAIN(TestXmltvScanner)
#include "tst_xmltv_scanner.moc"
