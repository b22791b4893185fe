#include "data/m3u/m3u_converter.h"
#include "data/m3u/m3u_index.h"
#include "data/m3u/m3u_parser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <QRandomGenerator>

#include <random>

#include "core/text_helpers.h"
#include "support/test_support.h"

using namespace vexo;

namespace {

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

M3uIndex sampleIndex() {
    M3uIndex x;
    x.guideUrls = {"http://epg.example/guide.xml.gz"};
    x.live.insertOrAssign(1234, "http://h/live/u/p/1234.ts");
    x.live.insertOrAssign(9, "http://h/9");
    x.movies.insertOrAssign(77, M3uVod{"http://h/movie/u/p/77.mkv", "Film", QString("http://img/f.jpg")});
    x.movies.insertOrAssign(78, M3uVod{"http://h/78.mp4", "No Image", std::nullopt});
    x.episodes.insertOrAssign("99", "http://h/series/u/p/99.mp4");
    x.episodes.insertOrAssign("5_1_2", "http://h/e2.mp4");
    Json info = Json::object();
    info["info"] = {{"name", "Show"}};
    info["episodes"] = Json::object({{"2", Json::array()}, {"1", Json::array()}});
    x.series.insertOrAssign(5, info.dump());
    x.tvgIds.insertOrAssign(1234, "a.tv");
    x.tvgNames.insertOrAssign(1234, "kanal bir");
    TextMap h;
    h.insertOrAssign("User-Agent", "UA/1");
    h.insertOrAssign("Referer", "http://r/");
    x.headers.insertOrAssign("http://h/9", h);
    TextMap c;
    c.insertOrAssign("catchup", "default");
    c.insertOrAssign("catchup-days", "3");
    x.catchup.insertOrAssign(1234, c);
    x.hosts = {"h", "epg.example"};
    x.drm = 2;
    x.guideKey = m3uGuideKey({"a.tv"}, {"kanal bir"});
    return x;
}


struct E {
    QString name;
    QString url;
    std::optional<QString> group = std::nullopt;
    std::optional<QString> type = std::nullopt;
    double duration = -1;
    std::optional<QString> tvgId = std::nullopt;
    std::optional<QString> tvgName = std::nullopt;
    std::optional<QString> logo = std::nullopt;
    std::optional<QString> chno = std::nullopt;
};

M3uEntry entry(const E &e) {
    M3uEntry x;
    x.name = e.name;
    x.url = e.url;
    x.group = e.group;
    x.type = e.type;
    x.duration = e.duration;
    x.tvgId = e.tvgId;
    x.tvgName = e.tvgName;
    x.logo = e.logo;
    x.channelNumber = e.chno;
    return x;
}

Json readJson(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Json();
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

// Converts the entries into a fresh folder; gives the index and the six lists.
struct Converted {
    M3uIndex index;
    Json liveCats, vodCats, seriesCats, live, vod, series, indexFile;
};

Converted convert(const std::vector<E> &list, QStringList guideUrls = {}) {
    M3uPlaylist p;
    for (const E &e : list)
        p.entries.append(entry(e));
    p.guideUrls = guideUrls;
    p.drmSkipped = 3;
    QTemporaryDir dir;
    Converted c;
    c.index = convertM3u(p, dir.path());
    c.liveCats = readJson(dir.filePath("get_live_categories.json"));
    c.vodCats = readJson(dir.filePath("get_vod_categories.json"));
    c.seriesCats = readJson(dir.filePath("get_series_categories.json"));
    c.live = readJson(dir.filePath("get_live_streams.json"));
    c.vod = readJson(dir.filePath("get_vod_streams.json"));
    c.series = readJson(dir.filePath("get_series.json"));
    c.indexFile = readJson(dir.filePath("m3u_index.json"));
    return c;
}

// The conversion's error text, empty when it succeeded.
QCoro::Task<QString> conversionError(QString path, QString folder) {
    try {
        co_await convertM3uFile(path, folder, {});
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

QString catId(const char *prefix, const QString &name) {
    return prefix + QString::number(quint32(quint64(stableId(name)) & 0xFFFFFFFFu), 36);
}

}  // namespace

class TestM3uConverter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stableIdIsFnv1aOverUtf16_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("id");
        QTest::newRow("abc") << "abc" << qint64(8903952624080715);
        // Offset basis cut to 53 bits: no code units at all.
        QTest::newRow("empty") << "" << qint64(0xCBF29CE484222325ULL & ((1ULL << 53) - 1));
        // One code unit per UTF-16 unit: U+1F600 is two units, each hashed alone.
        QTest::newRow("surrogate pair")
            << QString::fromUtf16(u"\U0001F600")
            << qint64((((((0xCBF29CE484222325ULL ^ 0xD83D) * 0x100000001B3ULL) ^ 0xDE00) * 0x100000001B3ULL)) &
                      ((1ULL << 53) - 1));
    }
    void stableIdIsFnv1aOverUtf16() {
        QFETCH(QString, text);
        QFETCH(qint64, id);
        QCOMPARE(stableId(text), id);
    }

    // Texts are copied sixteen units at a time: escapes and non-ASCII letters on either side of
    // a block edge must come out as the JSON library would read and print them.
    void writesJsonTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString("");
        QTest::newRow("seven") << QString("abcdefg");
        QTest::newRow("eight") << QString("abcdefgh");
        QTest::newRow("quote at eight") << QString("abcdefgh\"ij");
        QTest::newRow("backslash at seven") << QString("abcdefg\\hij");
        QTest::newRow("control in the tail") << QString("abcdefghijklmnopq\x01r");
        QTest::newRow("backspace and form feed") << QString("0123456789\b\f\t\n\r");
        QTest::newRow("delete is plain") << QString("abcdefgh\x7fij");
        QTest::newRow("non-ASCII at fifteen") << QString::fromUtf8("abcdefghijklmno\u00e7p");
        QTest::newRow("astral") << QString::fromUtf8("abcdefgh\U0001F600ij");
        QTest::newRow("quote at sixteen") << QString("abcdefghijklmnop\"q");
        QTest::newRow("last of seventeen") << QString::fromUtf8("abcdefghijklmnopq\u8000");
    }
    void writesJsonTexts() {
        QFETCH(QString, text);
        std::string plain = "x";
        appendJsonQuoted(plain, text);
        QCOMPARE(QString::fromStdString(Json::parse(plain.substr(1)).get<std::string>()), text);
        std::string dumped = "x";
        appendJsonQuoted(dumped, text, JsonControls::LibraryDump);
        QCOMPARE(dumped.substr(1), Json(text.toStdString()).dump());
    }

    void jsonTextsEqualTheUtf8Path() {
        // Texts with letters beyond ASCII are encoded from UTF-16 directly: byte for byte what
        // the UTF-8 form through the byte writer gives, at every unit range edge and escape.
        const char16_t units[] = {u'a',   u'"',    u'\\',  0x01,   0x08,   0x0C,   0x0A,   0x1F,   0x20,
                                  0x7F,   0x80,    0xFF,   0x7FF,  0x800,  0xFFF,  0x1000, 0xD7FF, 0xD800,
                                  0xDBFF, 0xDC00,  0xDFFF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFF, 0x130,  0x627};
        // Plain runs are copied sixteen units at a time: rounds mostly of letters put the other
        // units at every place of a block, and of the overlapping last block.
        std::mt19937 rng(7);
        for (int round = 0; round < 8000; ++round) {
            QString text;
            const int len = int(rng() % 56);
            const unsigned every = round % 2 ? 3 : 20;  // one unit in this many is not a letter
            for (int k = 0; k < len; ++k)
                text += QChar(rng() % every == 0 ? units[rng() % std::size(units)] : char16_t(u'a' + rng() % 26));
            const QByteArray utf8 = text.toUtf8();
            for (const JsonControls form : {JsonControls::Hex, JsonControls::LibraryDump}) {
                std::string direct = "x", reference = "x";
                appendJsonQuoted(direct, text, form);
                appendJsonQuoted(reference, std::string_view(utf8.constData(), size_t(utf8.size())), form);
                if (direct != reference)
                    QFAIL(qPrintable("differs for " + QString::fromUtf8(QByteArray::fromStdString(reference))));
            }
        }
    }

    void guideKeyIgnoresOrderAndRepeats() {
        const qint64 k = m3uGuideKey({"b", "a", "a"}, {"y", "x"});
        QCOMPARE(m3uGuideKey({"a", "b"}, {"x", "y", "x"}), k);
        QCOMPARE(k, stableId(QString("a\nb") + QChar(u'\0') + "x\ny"));
        QVERIFY(m3uGuideKey({"a", "b", "x"}, {"y"}) != k);  // the sets stay apart
        // Against the joined text itself, on lists with many repeats, prefixes of each other,
        // texts beyond ASCII and beyond the basic plane.
        QRandomGenerator rng(164);
        const QString pieces[] = {"a", "ab", "A", "\u00e7", "\u0130", QString::fromUcs4(U"\U0001F4FA"), "1", " "};
        for (int round = 0; round < 20; ++round) {
            QStringList lists[2];
            for (QStringList &list : lists)
                for (int i = int(rng.bounded(300)); i > 0; --i) {
                    QString text;
                    for (int k = int(rng.bounded(4)); k > 0; --k)
                        text += pieces[rng.bounded(int(std::size(pieces)))];
                    list.append(text);
                }
            QString joined;
            for (int l = 0; l < 2; ++l) {
                if (l)
                    joined += QChar(u'\0');
                QStringList distinct = QSet<QString>(lists[l].begin(), lists[l].end()).values();
                std::sort(distinct.begin(), distinct.end());
                joined += distinct.join(u'\n');
            }
            QCOMPARE(m3uGuideKey(lists[0], lists[1]), stableId(joined));
        }
    }

    void indexRoundTripsInItsKeyOrder() {
        const M3uIndex x = sampleIndex();
        const std::string text = x.toJsonText();
        QVERIFY(QByteArray::fromStdString(text).startsWith(
            "{\"v\":1,\"epg\":[\"http://epg.example/guide.xml.gz\"],\"live\":{\"1234\":\"http://h/live/u/p/1234.ts\",\"9\":\"http://h/9\"},"
            "\"movie\":{\"77\":[\"http://h/movie/u/p/77.mkv\",\"Film\",\"http://img/f.jpg\"],\"78\":[\"http://h/78.mp4\",\"No Image\",null]},"
            "\"ep\":{\"99\":\"http://h/series/u/p/99.mp4\",\"5_1_2\":\"http://h/e2.mp4\"},"
            "\"series\":{\"5\":{\"info\":{\"name\":\"Show\"},\"episodes\":{\"2\":[],\"1\":[]}}},\"tvg\":{\"1234\":\"a.tv\"},"
            "\"tvgName\":{\"1234\":\"kanal bir\"},\"hdr\":{\"http://h/9\":{\"User-Agent\":\"UA/1\",\"Referer\":\"http://r/\"}},"
            "\"catchup\":{\"1234\":{\"catchup\":\"default\",\"catchup-days\":\"3\"}},\"hosts\":[\"h\",\"epg.example\"],\"drm\":2,\"gk\":"));
        QTemporaryDir dir;
        writeFile(dir.filePath("m3u_index.json"), QByteArray::fromStdString(text));
        const auto back = M3uIndex::read(dir.path());
        QVERIFY(back);
        QVERIFY(*back == x);
        QCOMPARE(back->toJsonText(), text);
    }

    void readsIndexesLeniently_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("readable");
        QTest::newRow("not json") << QByteArray("{\"live\":") << false;
        QTest::newRow("a list") << QByteArray("[]") << false;
        QTest::newRow("movie image a number") << QByteArray("{\"movie\":{\"1\":[\"u\",\"n\",5]}}") << false;
        QTest::newRow("odd members")
            << QByteArray("{\"epg\":\"x\",\"live\":{\"7\":8,\"x\":\"dropped\",\"0x10\":\"hex\"},\"movie\":{\"2\":\"notalist\",\"3\":[\"u\"]},"
                          "\"series\":{\"4\":[1]},\"ep\":{\"a\":true},\"hdr\":{\"l\":{\"k\":1}},\"catchup\":{\"5\":3},"
                          "\"hosts\":[\"h\",\"h\",1],\"drm\":\"2\",\"tvg\":{\"7\":\"A.TV\"},\"tvgName\":{\"7\":\"k\"}}")
            << true;
    }
    void readsIndexesLeniently() {
        QFETCH(QByteArray, content);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        writeFile(dir.filePath("m3u_index.json"), content);
        const auto x = M3uIndex::read(dir.path());
        QCOMPARE(bool(x), readable);
        if (!x)
            return;
        QVERIFY(x->guideUrls.isEmpty());
        QCOMPARE(int(x->live.size()), 2);
        QCOMPARE(*x->live.find(7), QString("8"));
        QCOMPARE(*x->live.find(16), QString("hex"));
        QCOMPARE(*x->movies.find(2), M3uVod());
        QCOMPARE(x->movies.find(3)->url, QString("u"));
        QCOMPARE(x->seriesInfo(4), Json::object());
        QCOMPARE(*x->series.find(4), std::string("{}"));
        QCOMPARE(*x->episodes.find("a"), QString("true"));
        QCOMPARE(*x->headers.find("l")->find("k"), QString("1"));
        QVERIFY(x->catchup.find(5)->empty());
        QCOMPARE(x->hosts, QStringList({"h", "1"}));
        QCOMPARE(x->drm, qint64(0));
        // No "gk": recomputed from what was read for "tvg" and "tvgName".
        QCOMPARE(x->guideKey, m3uGuideKey({"A.TV"}, {"k"}));
    }


    void findsEpisodes_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("season");
        QTest::addColumn<int>("episode");  // 0: none
        QTest::addColumn<QString>("show");
        QTest::newRow("turkish season and episode") << QString::fromUtf8("Yol 2. Sezon 14. Bölüm") << 2 << 14 << "Yol";
        QTest::newRow("SxxEyy") << "Show S01E05" << 1 << 5 << "Show";
        QTest::newRow("SxxEyy with dot") << "Show.s02.e11 720p" << 2 << 11 << "Show";
        QTest::newRow("3x07 after a dash") << "Show - 3x07" << 3 << 7 << "Show";
        QTest::newRow("episode only") << QString::fromUtf8("Dizi 5. Bölüm") << 1 << 5 << "Dizi";
        QTest::newRow("upper case BÖLÜM") << QString::fromUtf8("Dizi 1. SEZON 3. BÖLÜM") << 1 << 3 << "Dizi";
        QTest::newRow("season episode words") << "Season 2 Episode 4" << 2 << 4 << "";
        QTest::newRow("too many digits") << "Show S01E12345" << 0 << 0 << "";
        QTest::newRow("none") << "Film (2019)" << 0 << 0 << "";
        QTest::newRow("no word boundary before S") << "Show_S01E05" << 0 << 0 << "";
        QTest::newRow("spaced separator") << "Show S01 . E05" << 1 << 5 << "Show";
        QTest::newRow("leftmost full match") << "Show S1E12345 S2E3" << 2 << 3 << "Show S1E12345";
        QTest::newRow("bracket before the match") << "Show [S01E05]" << 1 << 5 << "Show";
        QTest::newRow("NxM") << "Show 12x345" << 12 << 345 << "Show";
        QTest::newRow("first pattern wins over an earlier NxM") << "Show 1x2 S03E04" << 3 << 4 << "Show 1x2";
        QTest::newRow("words without diacritics") << "ab Sezon 3 Bolum 4" << 3 << 4 << "ab";
        QTest::newRow("non-ASCII show") << QString::fromUtf8("Show \u2013 S01E02") << 1 << 2 << "Show";
        QTest::newRow("cyrillic show") << QString::fromUtf8("\u0411\u0440\u0430\u0442 S02E07") << 2 << 7
                                       << QString::fromUtf8("\u0411\u0440\u0430\u0442");
        QTest::newRow("turkish show, NxM") << QString::fromUtf8("\u00C7ukur 3x05") << 3 << 5 << QString::fromUtf8("\u00C7ukur");
        QTest::newRow("last two digits before Sezon") << QString::fromUtf8("Dizi 123. Sezon 4. Bölüm") << 23 << 4 << "Dizi 1";
        QTest::newRow("last four digits before Bölüm") << QString::fromUtf8("Dizi 12345. Bölüm") << 1 << 2345 << "Dizi 1";
        QTest::newRow("episode digits cut at four") << "Season 1 Episode 12345" << 1 << 1234 << "";
        QTest::newRow("long s in Sezon") << QString::fromUtf8("Dizi 2 \u017Fezon 3 bol\u00FCm") << 2 << 3 << "Dizi";
        QTest::newRow("NxM glued to a letter") << "Show 1x2a" << 0 << 0 << "";
        QTest::newRow("non-ASCII title without an episode") << QString::fromUtf8("\u015Eahsiyet (2019)") << 0 << 0 << "";
    }
    void findsEpisodes() {
        QFETCH(QString, title);
        QFETCH(int, season);
        QFETCH(int, episode);
        QFETCH(QString, show);
        const auto ref = episodeOf(title);
        QCOMPARE(bool(ref), episode > 0);
        if (!ref)
            return;
        QCOMPARE(ref->season, season);
        QCOMPARE(ref->episode, episode);
        QCOMPARE(ref->show, show);
    }

    // The hand-written paths of episodeOf against the patterns, on titles built from the pieces
    // the patterns look for, their near misses and text outside ASCII.
    void episodesMatchPatterns() {
        static const char *const pieces[] = {
            "S01E05", "s1e2", "S01 . E05", "S1_E12345", "S", "E", "S01", "E05", "1x2", "12x345", "3X07", "x", "7",
            "2.", "Sezon", "SEZON", "sezon", "Season", "Episode", "B\u00F6l\u00FCm", "B\u00D6L\u00DCM", "Bolum",
            "bol\u00FCm", "B\u00F6lu", ".", "-", "\u2013", "\u2014", ":", ",", "_", "|", "(", "[", " ", "  ", "\u00A0",
            "\u017F01E02", "\u017Fezon", "\u212A", "\u0130", "\u00C7ukur", "\u0411\u0440\u0430\u0442",
            "\u0628\u0627\u0628", "Show", "Yol", "\u0661", "123", "12345", "0", "a", "E12", "EPISODE", "B",
            "b\u00F6l\u00FCm", "\u00D6", "x7", "\t",
        };
        // Runs of the smallest pieces, which make the patterns' digits, separators and words meet.
        static const char *const tight[] = {
            "1", "12", "123", "12345", "0", " ", "  ", ".", "-", "\u2013", ":", ",", "_", "x", "X", "a", "S", "E",
            "Sezon", "Season", "Episode", "B\u00F6l\u00FCm", "Bolum", "\u017Fezon", "\u00A0",
        };
        std::mt19937 rng(20261216);
        for (int i = 0; i < 60000; ++i) {
            QString title;
            const bool small = i % 2 == 1;
            const int parts = small ? 3 + int(rng() % 8) : 1 + int(rng() % 7);
            for (int p = 0; p < parts; ++p) {
                title += QString::fromUtf8(small ? tight[rng() % std::size(tight)] : pieces[rng() % std::size(pieces)]);
                if (!small && rng() % 3 == 0)
                    title += QLatin1Char(' ');
            }
            const auto fast = episodeOf(title);
            const auto ref = episodeOfByPatterns(title);
            const auto text = [](const std::optional<M3uEpisodeRef> &r) {
                return r ? QStringLiteral("%1/%2/%3").arg(r->season).arg(r->episode).arg(r->show) : QStringLiteral("none");
            };
            QVERIFY2(text(fast) == text(ref), qPrintable(title + QStringLiteral(": ") + text(fast) + QStringLiteral(" vs ") + text(ref)));
        }
    }

    void classifiesByLink_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("kind");  // -1: left to the group
        QTest::addColumn<qint64>("id"); // -1: none
        const int live = int(M3uKind::live), movie = int(M3uKind::movie), episode = int(M3uKind::episode);
        QTest::newRow("live path") << "News" << "http://h:8080/live/u/p/1234.ts" << "" << -1.0 << live << qint64(1234);
        QTest::newRow("movie path") << "Film" << "http://h/movie/u/p/77.mkv" << "series" << 0.0 << movie << qint64(77);
        QTest::newRow("series path, episode") << "Show S02E03" << "http://h/series/u/p/99.mp4" << "" << -1.0 << episode << qint64(99);
        QTest::newRow("series path, no episode") << "Show" << "http://h/series/u/p/99.mp4" << "" << -1.0 << movie << qint64(-1);
        QTest::newRow("tvg-type movie beats short live") << "Film (2019)" << "http://h/u/p/5" << "movie" << -1.0 << movie << qint64(-1);
        QTest::newRow("short live path") << "Film (2019)" << "http://h/u/p/5" << "" << -1.0 << live << qint64(5);
        QTest::newRow("tvg-type live keeps the short id") << "X" << "http://h/u/p/6.m3u8" << "tv" << -1.0 << live << qint64(6);
        QTest::newRow("duration makes video") << "Clip" << "http://h/a/b/c/clip" << "" << 120.0 << movie << qint64(-1);
        QTest::newRow("video extension") << "Clip S01E02" << "http://h/x/clip.MKV?t=1" << "" << -1.0 << episode << qint64(-1);
        QTest::newRow("video extension blocks short live") << "Clip" << "http://h/u/p/5.mp4" << "live" << -1.0 << live << qint64(-1);
        QTest::newRow("streaming scheme") << "Cam" << "rtsp://cam/u/p/7" << "" << -1.0 << live << qint64(-1);
        QTest::newRow("live extension") << "HLS" << "https://cdn/a/index.m3u8" << "" << -1.0 << live << qint64(-1);
        QTest::newRow("id too big for 64 bits") << "N" << "http://h/live/u/p/99999999999999999999.ts" << "" << -1.0 << live << qint64(-1);
        QTest::newRow("undecided") << "Something" << "http://h/watch?v=1" << "" << -1.0 << -1 << qint64(-1);
        QTest::newRow("path type in any case") << "N" << "http://h/LIVE/a/b/12" << "" << -1.0 << live << qint64(12);
        QTest::newRow("path with a bad extension") << "N" << "http://h/x/live/a/b/12.t.s" << "" << -1.0 << -1 << qint64(-1);
        QTest::newRow("empty path segment") << "N" << "http://h/live//b/12.ts" << "" << -1.0 << live << qint64(-1);
        QTest::newRow("short live in upper case") << "N" << "http://h/a/b/1.TS" << "" << -1.0 << live << qint64(1);
        QTest::newRow("five segments are no provider path") << "N" << "http://h/movie/a/b/c/5.mkv" << "" << -1.0 << movie << qint64(-1);
        QTest::newRow("dot segments removed") << "N" << "http://h/a/b/./c/3" << "" << -1.0 << -1 << qint64(-1);
    }
    void classifiesByLink() {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, type);
        QFETCH(double, duration);
        QFETCH(int, kind);
        QFETCH(qint64, id);
        M3uEntry e = entry({name, url});
        if (!type.isEmpty())
            e.type = type;
        e.duration = duration;
        const auto c = m3uSureClass(e);
        QCOMPARE(c ? int(c->kind) : -1, kind);
        if (c)
            QCOMPARE(c->xtreamId.value_or(-1), id);
    }

    // Movies and episodes keep their extension's lower-case text whatever the link's spelling.
    void containerExtensions_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extension");
        QTest::newRow("upper case") << "/v/clip.MKV?t=1" << "mkv";
        QTest::newRow("Kelvin sign") << QString::fromUtf8("/v/clip.m\u212Av") << "mkv";
        QTest::newRow("dot segments") << "/a/../v/./clip.Mp4" << "mp4";
        QTest::newRow("not a video extension") << "/v/clip.ts" << "";
        QTest::newRow("none") << "/v/clip" << "";
    }
    void containerExtensions() {
        QFETCH(QString, path);
        QFETCH(QString, extension);
        const Converted c = convert({
            {"Film", "http://h" + path, "Films", "movie"},
            {"Show S01E02", "http://e" + path, "Shows", "series"},
        });
        QCOMPARE(c.vod.size(), size_t(1));
        QCOMPARE(c.vod[0]["container_extension"], Json(extension.toStdString()));
        QCOMPARE(c.series.size(), size_t(1));
        const Json info = c.index.seriesInfo(c.series[0]["series_id"].get<qint64>());
        QCOMPARE(info["episodes"]["1"][0]["container_extension"], Json(extension.toStdString()));
    }

    void buildsRecordsFromProviderPaths() {
        const Converted c = convert({
            {"News HD", "http://h:8080/live/u/p/1234.ts", "News", std::nullopt, -1, "News.TR", std::nullopt, "http://l/n.png", "7"},
            {"Film", "http://h/movie/u/p/77.mkv", "Films"},
            {"Show S02E03", "http://h/series/u/p/99.mp4", "Shows", std::nullopt, -1, std::nullopt, std::nullopt, "http://l/s.png"},
            {"Show", "http://h/series/u/p/98.mp4", "Shows"},
        }, {"http://epg.example/g.xml"});
        QCOMPARE(c.live.size(), size_t(1));
        QCOMPARE(c.live[0].dump(), Json::parse("{\"num\":7,\"name\":\"News HD\",\"stream_id\":1234,\"stream_icon\":\"http://l/n.png\","
            "\"epg_channel_id\":\"News.TR\",\"category_id\":\"" + catId("l", "News").toStdString() + "\"}").dump());
        QCOMPARE(c.vod.size(), size_t(2));
        QCOMPARE(c.vod[0]["stream_id"], Json(77));
        QCOMPARE(c.vod[0]["container_extension"], Json("mkv"));
        QCOMPARE(c.vod[1]["stream_id"],
                 Json(stableId("movie|" + normalizeForSearch("Show") + "|Shows")));  // not 98
        QCOMPARE(c.vod[1]["container_extension"], Json("mp4"));
        QCOMPARE(c.series.size(), size_t(1));
        const qint64 sid = stableId("series|" + normalizeForSearch("Show") + "|Shows");
        QCOMPARE(c.series[0].dump(), Json::parse("{\"series_id\":" + std::to_string(sid) +
            ",\"name\":\"Show\",\"cover\":\"http://l/s.png\",\"category_id\":\"" + catId("s", "Shows").toStdString() + "\"}").dump());
        QCOMPARE(c.index.seriesInfo(sid).dump(), Json::parse("{\"info\":{\"name\":\"Show\",\"cover\":\"http://l/s.png\"},"
            "\"episodes\":{\"2\":[{\"id\":\"99\",\"episode_num\":3,\"season\":2,\"title\":\"Show S02E03\",\"container_extension\":\"mp4\","
            "\"info\":{\"movie_image\":\"http://l/s.png\"}}]}}").dump());
        QCOMPARE(*c.index.episodes.find("99"), QString("http://h/series/u/p/99.mp4"));
        QCOMPARE(*c.index.tvgIds.find(1234), QString("news.tr"));
        QCOMPARE(*c.index.tvgNames.find(1234), guideNameKey("News HD"));
        QCOMPARE(c.index.hosts, QStringList({"h", "epg.example"}));
        QCOMPARE(c.index.drm, qint64(3));
        QCOMPARE(c.index.guideKey, m3uGuideKey({"news.tr"}, {guideNameKey("News HD")}));
        QCOMPARE(c.liveCats.dump(), Json::parse("[{\"category_id\":\"" + catId("l", "News").toStdString() +
                                                "\",\"category_name\":\"News\",\"parent_id\":0}]").dump());
        // The file holds what the call gave.
        const auto fromFile = M3uIndex::fromJson(c.indexFile);
        QVERIFY(fromFile && *fromFile == c.index);
    }

    // Sure entries of a group vote; unsure entries follow a group with more video votes.
    void groupsVote() {
        const QString f = "Filmler";
        const Converted words = convert({
            {"Film (2019)", "http://h/a", f},
            {"Dizi 5. Bölüm", "http://h/b", f},
            {"Kanal", "http://h/c", f},
            {"Film (2020)", "http://h/d", f, std::nullopt, -1, "tvg.id"},
            {"Sure live", "http://h/x/index.m3u8", f},
            {"Sure movie", "http://h/y.mp4", f},
        });
        QStringList live, vod;
        for (const Json &r : words.live)
            live << QString::fromStdString(r["name"]);
        for (const Json &r : words.vod)
            vod << QString::fromStdString(r["name"]);
        QCOMPARE(live, QStringList({"Kanal", "Film (2020)", "Sure live"}));
        QCOMPARE(vod, QStringList({"Film (2019)", "Sure movie"}));
        QCOMPARE(words.series.size(), size_t(1));

        const Converted votes = convert({
            {"Kanal", "http://h/c", f, std::nullopt, -1, "tvg.id"},
            {"Sure movie", "http://h/y.mp4", f},
            {"Sure movie 2", "http://h/z.mkv", f},
            {"Sure live", "http://h/x/index.m3u8", f},
        });
        QCOMPARE(votes.live.size(), size_t(1));
        QCOMPARE(votes.vod.size(), size_t(3));
        QCOMPARE(votes.vod[0]["name"], Json("Kanal"));
    }

    void mergesCategoriesOfOneLink() {
        const Converted c = convert({
            {"N", "http://h/live/u/p/1.ts", "News"},
            {"N", "http://h/live/u/p/1.ts", "Local"},
            {"N again", "http://h/live/u/p/1.ts", "News"},
            {"S", "http://h/live/u/p/2.ts", "Sports;HD; ;Sports"},
            {"M", "http://h/m.mp4", std::nullopt},
            {"M", "http://h/m.mp4", "Drama"},
        });
        QCOMPARE(c.live.size(), size_t(2));
        QCOMPARE(c.live[0]["category_id"], Json(catId("l", "News").toStdString()));
        QCOMPARE(c.live[0]["category_ids"],
                 Json::array({catId("l", "News").toStdString(), catId("l", "Local").toStdString()}));
        QCOMPARE(c.live[1]["category_ids"], Json::array({catId("l", "Sports").toStdString(), catId("l", "HD").toStdString(),
                                                         catId("l", "Sports").toStdString()}));
        QCOMPARE(c.liveCats.size(), size_t(4));
        QCOMPARE(c.vod.size(), size_t(1));
        QCOMPARE(c.vod[0]["category_id"], Json(catId("m", "Drama").toStdString()));
        QVERIFY(!c.vod[0].contains("category_ids"));
    }

    void categoryIdsAvoidCollisions() {
        QCOMPARE(catId("l", "abc"), QString("l1ghr2j"));
        // "Cat6369" and "Cat390284" share the low 32 bits of their stable ids.
        QCOMPARE(catId("l", "Cat6369"), catId("l", "Cat390284"));
        const Converted c = convert({{"A", "http://h/a.ts", "Cat6369"}, {"B", "http://h/b.ts", "Cat390284"},
                                     {"C", "http://h/c.ts", "abc"}});
        QCOMPARE(c.liveCats[0]["category_id"], Json("l9ppxld"));
        QCOMPARE(c.liveCats[1]["category_id"], Json(catId("l", "Cat390284#2").toStdString()));
        QCOMPARE(c.liveCats[1]["category_name"], Json("Cat390284"));
        QCOMPARE(c.liveCats[2]["category_id"], Json("l1ghr2j"));
    }

    void claimsTakenIds() {
        const Converted c = convert({{"A", "http://one/movie/u/p/77.mkv"}, {"B", "http://two/movie/u/p/77.mkv"},
                                     {"L", "http://h/x/1.m3u8", "G"}, {"L", "http://h/y/1.m3u8", "G"}});
        QCOMPARE(c.vod[0]["stream_id"], Json(77));
        QCOMPARE(c.vod[1]["stream_id"], Json(stableId("77|http://two/movie/u/p/77.mkv")));
        const qint64 first = stableId("live|" + normalizeForSearch("L") + "|G");
        QCOMPARE(c.live[0]["stream_id"], Json(first));
        QCOMPARE(c.live[1]["stream_id"], Json(stableId(QString::number(first) + "|http://h/y/1.m3u8")));
    }

    void groupsEpisodesIntoSeries() {
        const Converted c = convert({
            {QString::fromUtf8("Dizi 1. Sezon 1. Bölüm"), "http://h/1.mp4", "Yerli"},
            {QString::fromUtf8("Dizi 2. Sezon 1. Bölüm"), "http://h/3.mp4", "Yerli"},
            {QString::fromUtf8("Dizi 1. Sezon 2. Bölüm"), "http://h/2.mp4", "Yerli"},
            {QString::fromUtf8("Dizi 1. Sezon 1. Bölüm"), "http://h/1b.mp4", "Yerli"},
            {QString::fromUtf8("Dizi 1. Sezon 1. Bölüm"), "http://h/other.mp4", "Other"},
            {"S01E01", "http://h/g.mp4", "Grouped"},
            {"S01E02", "http://h/n.mp4"},
        });
        QCOMPARE(c.series.size(), size_t(4));
        QCOMPARE(c.series[0]["name"], Json("Dizi"));
        QCOMPARE(c.series[1]["name"], Json("Dizi"));
        QCOMPARE(c.series[2]["name"], Json("Grouped"));
        QCOMPARE(c.series[3]["name"], Json("S01E02"));
        QCOMPARE(c.series[3]["category_id"], Json(nullptr));
        const qint64 sid = c.series[0]["series_id"].get<qint64>();
        const Json seriesInfo = c.index.seriesInfo(sid);
        const Json &eps = seriesInfo["episodes"];
        QCOMPARE(eps.dump().substr(0, 5), std::string("{\"1\":"));
        QCOMPARE(eps["1"].size(), size_t(3));
        QCOMPARE(eps["2"].size(), size_t(1));
        const std::string base = std::to_string(sid) + "_1_1";
        QCOMPARE(eps["1"][0]["id"], Json(base));
        QCOMPARE(eps["1"][1]["id"], Json(std::to_string(sid) + "_1_2"));
        QCOMPARE(eps["1"][2]["id"], Json(base + "_2"));
        QVERIFY(!seriesInfo["info"].contains("cover"));
        QCOMPARE(eps["1"][0]["info"], Json::object());
    }

    // The index keeps each series' info as text: it must be exactly what the JSON library prints.
    void seriesInfoTextIsItsJsonDump() {
        const QString title = QString::fromUtf8("Q\"\\\b\f\x01\t \u00c7\u2028 S01E02");
        const Converted c = convert({{title, "http://h/q.mp4", "G", std::nullopt, -1, std::nullopt, std::nullopt,
                                      QString::fromUtf8("http://l/\u015f.png")}});
        QCOMPARE(c.series.size(), size_t(1));
        const qint64 sid = c.series[0]["series_id"].get<qint64>();
        const Json info = c.index.seriesInfo(sid);
        QCOMPARE(*c.index.series.find(sid), info.dump());
        QCOMPARE(QString::fromStdString(info["episodes"]["1"][0]["title"].get<std::string>()), title);
        QCOMPARE(c.indexFile["series"][std::to_string(sid)], info);
    }

    void numbersLiveRecords() {
        const Converted c = convert({
            {"A", "http://h/a.ts", std::nullopt, std::nullopt, -1, std::nullopt, std::nullopt, std::nullopt, "7"},
            {"A dup", "http://h/a.ts"},
            {"B", "http://h/b.ts", std::nullopt, std::nullopt, -1, std::nullopt, std::nullopt, std::nullopt, "x1"},
            {"C", "http://h/c.ts"},
            {"D", "http://h/d.ts", std::nullopt, std::nullopt, -1, std::nullopt, std::nullopt, std::nullopt, "0x1F"},
            {"E", "http://h/e.ts", std::nullopt, std::nullopt, -1, std::nullopt, std::nullopt, std::nullopt, "-3"},
        });
        QCOMPARE(c.live.size(), size_t(5));
        QCOMPARE(c.live[0]["num"], Json(7));
        QCOMPARE(c.live[1]["num"], Json(2));
        QCOMPARE(c.live[2]["num"], Json(3));  // the third record made, not the fourth entry
        QCOMPARE(c.live[3]["num"], Json(31));
        QCOMPARE(c.live[4]["num"], Json(-3));
    }

    // A hexadecimal channel number takes ASCII hex digits only: other characters are tested
    // for their range before any character class is asked.
    void hexChannelNumbersAreAsciiOnly() {
        const auto with = [](const char *name, QString chno) {
            return E{name, QStringLiteral("http://h/%1.ts").arg(name), std::nullopt, std::nullopt, -1, std::nullopt,
                     std::nullopt, std::nullopt, std::move(chno)};
        };
        const Converted c = convert({with("a", "0x1f"), with("b", QString::fromUtf8("0x\u0661")),
                                     with("c", QString::fromUtf8("0x\u00e9")), with("d", QStringLiteral("0x")),
                                     with("e", QString(QChar(0x1F)) + QChar(0xFF21))});
        QCOMPARE(c.live.size(), size_t(5));
        QCOMPARE(c.live[0]["num"], Json(31));
        QCOMPARE(c.live[1]["num"], Json(2));
        QCOMPARE(c.live[2]["num"], Json(3));
        QCOMPARE(c.live[3]["num"], Json(4));
        QCOMPARE(c.live[4]["num"], Json(5));
    }

    // Entries made of hostile fragments convert into lists and an index that read back.
    void fuzz() {
        QRandomGenerator rng(2026);
        const QStringList links{"http://h/live/u/p/", "http://h/movie/u/p/", "http://h/series/u/p/", "rtmp://x/",
                                "http://[::1]:8080/", "http://h:99999/", "https://u:p@h/", "http://h/%zz/", "http://h/a b/",
                                "http://h.example/playlist/u/p/", "udp://@239.0.0.1:1234", "http://xn--h-1ga.example/"};
        const QStringList words{"S01E02", "(2020)", "|EN|", "4K", "TR: ", "\u0130", "\uFFFD", "&", "\"", "\\", "/", "",
                                " ", "Ep 3", "S1 E1", "1080p", "x", "\u00e9", "HD", "0x", "-", ".", "series", "movie"};
        const QStringList types{"", "live", "movie", "series", "vod", "\u0130"};
        const auto phrase = [&](int most) {
            QString s;
            for (int n = int(rng.bounded(most)); n > 0; --n)
                s += words[int(rng.bounded(words.size()))];
            return s;
        };
        for (int round = 0; round < 80; ++round) {
            std::vector<E> list;
            for (int i = int(rng.bounded(1, 80)); i > 0; --i) {
                E e{phrase(6), links[int(rng.bounded(links.size()))] + phrase(3) + QString::number(rng.bounded(1000))};
                if (rng.bounded(2))
                    e.group = phrase(4);
                if (rng.bounded(3) == 0)
                    e.type = types[int(rng.bounded(types.size()))];
                if (rng.bounded(3) == 0)
                    e.tvgName = phrase(4);
                if (rng.bounded(3) == 0)
                    e.chno = phrase(2);
                list.push_back(std::move(e));
            }
            const Converted c = convert(list);
            QVERIFY(c.live.is_array() && c.vod.is_array() && c.series.is_array());
            QVERIFY(c.liveCats.is_array() && c.vodCats.is_array() && c.seriesCats.is_array());
            QVERIFY(c.indexFile.is_object());
        }
    }

    void convertsAPlaylistFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("list.m3u");
        writeFile(path, "#EXTM3U url-tvg=\"http://epg.example/g.xml.gz\"\n"
                        "#EXTINF:-1 tvg-id=\"a.tv\" tvg-name=\"A TV HD\" group-title=\"News\",A TV HD\n"
                        "http://h/live/u/p/1.ts\n"
                        "#EXTINF:-1 group-title=\"Films\",Film (2019)\n"
                        "http://h/movie/u/p/2.mp4\n");
        QList<int> progress;
        const auto x = test::await(convertM3uFile(path, dir.path(), [&](int n) { progress << n; }));
        QVERIFY(x);
        QCOMPARE(progress, QList<int>({2}));
        QCOMPARE(x->guideUrls, QStringList({"http://epg.example/g.xml.gz"}));
        QCOMPARE(*x->live.find(1), QString("http://h/live/u/p/1.ts"));
        QCOMPARE(x->movies.find(2)->name, QString("Film (2019)"));
        const auto back = M3uIndex::read(dir.path());
        QVERIFY(back && *back == *x);
        const auto failed = test::await(conversionError(dir.filePath("missing.m3u"), dir.path()));
        QVERIFY(failed && !failed->isEmpty());
    }

    // A playlist read in parts, with the per-entry pass in short runs, converts into the very
    // files of the playlist read whole: links met again, episodes of one show and guide links
    // on both sides of the cuts.
    void partsConvertLikeTheWhole() {
        QTemporaryDir dir;
        QByteArray text = "#EXTM3U url-tvg=\"http://epg.example/a.xml\"\n";
        for (int i = 0; i < 300; ++i) {
            const QByteArray n = QByteArray::number(i);
            const QByteArray g = QByteArray::number(i % 7);
            switch (i % 5) {
            case 0:
                text += "#EXTINF:-1 tvg-id=\"c" + QByteArray::number(i % 13) + ".tv\" group-title=\"News " + g +
                        "\" catchup=\"default\",Channel " + QByteArray::number(i % 17) + " HD\nhttp://h/live/u/p/" +
                        QByteArray::number(i % 23) + ".ts\n";
                break;
            case 1:
                text += "#EXTINF:-1 group-title=\"Films " + g + "\" tvg-logo=\"http://h/p/" + n + ".jpg\",Film " +
                        QByteArray::number(i % 31) + " (2019)\nhttp://h/movie/u/p/" + QByteArray::number(i % 41) + ".mkv\n";
                break;
            case 2:
                text += "#EXTINF:-1 group-title=\"Series " + QByteArray::number(i % 3) + "\",Show " +
                        QByteArray::number(i % 4) + " S0" + QByteArray::number(1 + i % 3) + "E" + n +
                        "\nhttp://h/series/u/p/" + n + ".mp4\n";
                break;
            case 3:
                text += "#EXTINF:-1,Plain " + n + "\n#EXTVLCOPT:http-user-agent=UA" + g + "\nhttp://other" + g +
                        ".example/x/" + n + "\n";
                break;
            default:
                text += "#EXTM3U url-tvg=\"http://epg.example/" + QByteArray::number(i % 3) +
                        ".xml\"\n#KODIPROP:inputstream.adaptive.license_key=k\n#EXTINF:-1,Locked " + n +
                        "\nhttp://h/drm/" + n + "\n";
            }
        }
        const QString path = dir.filePath("list.m3u");
        writeFile(path, text);
        const QString whole = dir.filePath("whole"), parted = dir.filePath("parts");
        QVERIFY(QDir().mkpath(whole) && QDir().mkpath(parted));
        const M3uIndex a = convertM3u(readM3uFile(path), whole);
        const std::vector<M3uPlaylist> parts = readM3uFileParts(path, {}, M3uOrigin::network, 6, 1);
        QCOMPARE(parts.size(), size_t(6));
        const M3uIndex b = convertM3u(parts, parted, 50);  // the per-entry pass in runs of 50
        QVERIFY(a == b);
        QVERIFY(a.drm == 60 && a.guideUrls.size() == 4);
        const QStringList files = QDir(whole).entryList(QDir::Files);
        QCOMPARE(files.size(), 7);
        QCOMPARE(QDir(parted).entryList(QDir::Files), files);
        for (const QString &f : files) {
            QFile x(whole + u'/' + f), y(parted + u'/' + f);
            QVERIFY(x.open(QIODevice::ReadOnly) && y.open(QIODevice::ReadOnly));
            QVERIFY2(x.readAll() == y.readAll(), qPrintable(f));
        }
    }

    void missingIndexReadsAsNone() {
        QTemporaryDir dir;
        QVERIFY(!M3uIndex::read(dir.path()));
    }
};

QTEST_GUILESS_MAIN(TestM3uConverter)
#include "tst_m3u_converter.moc"
