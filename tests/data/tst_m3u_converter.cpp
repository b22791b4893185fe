/*
 * Checks the index that is kept for an M3U playlist: the ids hashed from text, the key of the
 * guide, and the JSON file it is written to and read from. sampleIndex() fills an index that must
 * come back from disk equal and in the same key order. Hand-written JSON then shows which odd
 * content is repaired, which is dropped and which makes the whole file unreadable. Reading takes a
 * folder, so each test writes m3u_index.json into a temporary one.
 */
#include "data/m3u_index.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// QVERIFY leaves a function with a plain `return`, so this helper has to return void. A failure is
// recorded but ends only the helper, not the calling test.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

M3uIndex sampleIndex() {
    M3uIndex x;
    x.guideUrls = {"http://epg.example/guide.xml.gz"};
    // 1234 goes in before 9 on purpose: the written text must follow the order of insertion and
    // not that of the numbers. "2" before "1" in the episodes below does the same for nested JSON.
    x.live.insertOrAssign(1234, "http://h/live/u/p/1234.ts");
    x.live.insertOrAssign(9, "http://h/9");
    x.movies.insertOrAssign(77, M3uVod{"http://h/movie/u/p/77.mkv", "Film", QString("http://img/f.jpg")});
    // A movie without an image is written as null, not as an empty text.
    x.movies.insertOrAssign(78, M3uVod{"http://h/78.mp4", "No Image", std::nullopt});
    x.episodes.insertOrAssign("99", "http://h/series/u/p/99.mp4");
    x.episodes.insertOrAssign("5_1_2", "http://h/e2.mp4");
    Json info = Json::object();
    info["info"] = {{"name", "Show"}};
    info["episodes"] = Json::object({{"2", Json::array()}, {"1", Json::array()}});
    x.series.insertOrAssign(5, info);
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
    // Must be made from the same values as `tvgIds` and `tvgNames` above, since the key stands for
    // those two sets.
    x.guideKey = m3uGuideKey({"a.tv"}, {"kanal bir"});
    return x;
}

}  // namespace

class TestM3uConverter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stableIdIsFnv1aOverUtf16_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("id");
        // Ids keep only the low 53 bits, so each stays below 9007199254740992 and a double can
        // hold it exactly.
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

    void guideKeyIgnoresOrderAndRepeats() {
        const qint64 k = m3uGuideKey({"b", "a", "a"}, {"y", "x"});
        QCOMPARE(m3uGuideKey({"a", "b"}, {"x", "y", "x"}), k);
        // Each set is sorted, freed of repeats and joined by newlines, with a NUL between the two.
        // The NUL is added as a QChar because a C string literal would end at it.
        QCOMPARE(k, stableId(QString("a\nb") + QChar(u'\0') + "x\ny"));
        QVERIFY(m3uGuideKey({"a", "b", "x"}, {"y"}) != k);  // the sets stay apart
    }

    void indexRoundTripsInItsKeyOrder() {
        const M3uIndex x = sampleIndex();
        const std::string text = x.toJsonText();
        // The expected text stops at "gk" because its number is a hash; the comparisons after
        // reading the file back cover it.
        QVERIFY(QByteArray::fromStdString(text).startsWith(
            R"({"v":1,"epg":["http://epg.example/guide.xml.gz"],"live":{"1234":"http://h/live/u/p/1234.ts","9":"http://h/9"},)"
            R"("movie":{"77":["http://h/movie/u/p/77.mkv","Film","http://img/f.jpg"],"78":["http://h/78.mp4","No Image",null]},)"
            R"("ep":{"99":"http://h/series/u/p/99.mp4","5_1_2":"http://h/e2.mp4"},)"
            R"("series":{"5":{"info":{"name":"Show"},"episodes":{"2":[],"1":[]}}},"tvg":{"1234":"a.tv"},)"
            R"("tvgName":{"1234":"kanal bir"},"hdr":{"http://h/9":{"User-Agent":"UA/1","Referer":"http://r/"}},)"
            R"("catchup":{"1234":{"catchup":"default","catchup-days":"3"}},"hosts":["h","epg.example"],"drm":2,"gk":)"));
        QTemporaryDir dir;
        writeFile(dir.filePath("m3u_index.json"), QByteArray::fromStdString(text));
        const auto back = M3uIndex::read(dir.path());
        QVERIFY(back);
        QVERIFY(*back == x);
        // Writing the index again must give the same bytes, which also holds the key order to what
        // was read.
        QCOMPARE(back->toJsonText(), text);
    }

    void readsIndexesLeniently_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("readable");
        QTest::newRow("not json") << QByteArray("{\"live\":") << false;
        QTest::newRow("a list") << QByteArray("[]") << false;
        // A wrong type in this place makes the whole index unreadable, unlike the odd members in
        // the next row.
        QTest::newRow("movie image a number") << QByteArray(R"({"movie":{"1":["u","n",5]}})") << false;
        QTest::newRow("odd members")
            << QByteArray(R"({"epg":"x","live":{"7":8,"x":"dropped","0x10":"hex"},"movie":{"2":"notalist","3":["u"]},)"
                          R"("series":{"4":[1]},"ep":{"a":true},"hdr":{"l":{"k":1}},"catchup":{"5":3},)"
                          R"("hosts":["h","h",1],"drm":"2","tvg":{"7":"A.TV"},"tvgName":{"7":"k"}})")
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
        // Of the three keys, "7" and "0x10" are read as the numbers 7 and 16, while "x" is no
        // number and is dropped.
        QCOMPARE(int(x->live.size()), 2);
        QCOMPARE(*x->live.find(7), QString("8"));
        QCOMPARE(*x->live.find(16), QString("hex"));
        // An entry that isn't a list becomes an empty movie; the list with only "u" below still
        // gives its address.
        QCOMPARE(*x->movies.find(2), M3uVod());
        QCOMPARE(x->movies.find(3)->url, QString("u"));
        QCOMPARE(*x->series.find(4), Json::object());
        QCOMPARE(*x->episodes.find("a"), QString("true"));
        QCOMPARE(*x->headers.find("l")->find("k"), QString("1"));
        QVERIFY(x->catchup.find(5)->empty());
        // The repeated "h" is kept once and the number 1 becomes text.
        QCOMPARE(x->hosts, QStringList({"h", "1"}));
        // The text "2" isn't taken as a number here, so the count falls back to 0.
        QCOMPARE(x->drm, qint64(0));
        // No "gk": recomputed from what was read for "tvg" and "tvgName".
        QCOMPARE(x->guideKey, m3uGuideKey({"A.TV"}, {"k"}));
    }

    // A folder without an index is an ordinary case: the result is empty and nothing is thrown.
    void missingIndexReadsAsNone() {
        QTemporaryDir dir;
        QVERIFY(!M3uIndex::read(dir.path()));
    }
};

QTEST_GUILESS_MAIN(TestM3uConverter)
#include "tst_m3u_converter.moc"
