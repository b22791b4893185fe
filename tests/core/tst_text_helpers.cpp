/*
 * These tests pin the text rules for names: folding for search and sorting, natural order, finding
 * a year, safe file names and byte counts, with short checks of free disk space and the link
 * addresses. Most come in pairs, where a _data function fills a table and the slot of the same
 * name runs once for each row. Two sweeps go over the Basic Multilingual Plane instead, to prove
 * that two ways of answering the same question agree on each code unit they cover.
 */
#include "core/links.h"
#include "core/text_helpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>

using namespace vexo;

namespace {
// Builds a string from bare UTF-16 units, so that a combining mark stays a unit of its own instead
// of being merged into a precomposed letter.
QString u16(std::initializer_list<char16_t> units) {
    QString s;
    for (char16_t u : units)
        s.append(QChar(u));
    return s;
}
}  // namespace

class TestTextHelpers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void normalize_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("dotted capital I") << QString::fromUtf8("İSTANBUL") << "istanbul";
        QTest::newRow("s cedilla") << QString::fromUtf8("Şeker") << "seker";
        // The capital is lowered to â and left there, while the next row shows that â in the input
        // folds to a. Search folding therefore does not fold the result of lowering this letter
        // again.
        QTest::newRow("A circumflex only lowered") << QString::fromUtf8("Ârt") << QString::fromUtf8("ârt");
        QTest::newRow("a circumflex folded") << QString::fromUtf8("â") << "a";
        QTest::newRow("turkish set") << QString::fromUtf8("ĞÜÖÇığüöç") << "guociguoc";
        QTest::newRow("spanish") << QString::fromUtf8("Ñandú") << "nandu";
        QTest::newRow("extra latin stays") << QString::fromUtf8("Ø ã") << QString::fromUtf8("ø ã");
        QTest::newRow("supplementary code point kept") << QString::fromUtf8("A\U0001F600B")
                                                       << QString::fromUtf8("a\U0001F600b");
        // This capital takes two UTF-16 units, so lowering unit by unit would leave it unchanged;
        // the pair has to be lowered as one code point.
        QTest::newRow("deseret capital lowered") << QString::fromUtf8("\U00010400") << QString::fromUtf8("\U00010428");
        QTest::newRow("empty") << "" << "";
    }
    void normalize() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(normalizeForSearch(in), out);
    }

    // Sorting folds one unit at a time and goes further than search folding: dots and underscores
    // become spaces, and a lowered capital is folded again, so Â ends as a here but as â in a
    // search.
    void foldForSortUnits() {
        QCOMPARE(foldForSort(u'.'), u' ');
        QCOMPARE(foldForSort(u'_'), u' ');
        QCOMPARE(foldForSort(u'Q'), u'q');
        QCOMPARE(foldForSort(0x00C9), u'e');   // É through the search table
        QCOMPARE(foldForSort(0x0141), u'l');   // Ł: lowered to ł, then the extra Latin table
        QCOMPARE(foldForSort(0x00C2), u'a');   // Â: lowered to â, which the search table folds
        QCOMPARE(foldForSort(0x00C5), u'a');   // Å -> å -> a
        QCOMPARE(foldForSort(0x0130), u'i');
        // Half of a surrogate pair has no lower case or base letter of its own and must come back
        // unchanged.
        QCOMPARE(foldForSort(0xD83D), char16_t(0xD83D));
        QCOMPARE(foldForSort(0x0391), char16_t(0x03B1));  // Greek capital alpha
    }

    // The expected value is exactly -1, 0 or 1, not just a sign, since the test compares it
    // directly and negates it for the swapped call.
    void naturalOrder_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("episode numbers") << "Episode 2" << "Episode 10" << -1;
        QTest::newRow("a2 a10") << "a2" << "a10" << -1;
        // Both runs are worth 1, so the one with fewer leading zeros comes first.
        QTest::newRow("file1 file01") << "file1" << "file01" << -1;
        QTest::newRow("file01 file001") << "file01" << "file001" << -1;
        // The runs are equal in value, 1 and 1, then 2 and 2. The zeros of the first run put the
        // left name first, although those of the second run would say the opposite.
        QTest::newRow("first zero run decides") << "x1y02" << "x01y2" << -1;
        // Both fold to the same letters, so the plain units decide: É is 0x00C9 and e is 0x0065,
        // which puts the accented name later.
        QTest::newRow("ECOLE after ecole") << QString::fromUtf8("ÉCOLE") << "ecole" << 1;
        QTest::newRow("Cay folds") << QString::fromUtf8("Çay") << "cbz" << -1;
        QTest::newRow("Omer folds") << QString::fromUtf8("Ömer") << "omes" << -1;
        QTest::newRow("Nandu after nan") << QString::fromUtf8("Ñandú") << "nan" << 1;
        QTest::newRow("Nandu before nao") << QString::fromUtf8("Ñandú") << "nao" << -1;
        // The mark is skipped in the folded comparison, which leaves e against e; the plain
        // comparison then puts the longer string last.
        QTest::newRow("combining mark, plain tie-break") << u16({u'e', 0x0301}) << "e" << 1;
        QTest::newRow("combining mark skipped") << u16({u'e', 0x0301, u'a'}) << "eb" << -1;
        // All three separators fold to a space, so the plain units break the tie: the dot is 0x2E
        // and the space 0x20.
        QTest::newRow("dot and space fold alike") << "a.b" << "a b" << 1;
        QTest::newRow("underscore and space") << "a_b" << "a b" << 1;
        QTest::newRow("digit before letter") << "2 Days" << "Alpha" << -1;
        QTest::newRow("digit after paren") << "2 Days" << "(Live)" << 1;
        QTest::newRow("case ignored") << "apple" << "Banana" << -1;
        QTest::newRow("prefix first") << "abc" << "abcd" << -1;
        QTest::newRow("equal") << "Same 1" << "Same 1" << 0;
        QTest::newRow("empty") << "" << "" << 0;
        QTest::newRow("empty first") << "" << "a" << -1;
        QTest::newRow("zeros only") << "a00" << "a0" << 1;
        // The first number has 21 digits and does not fit in 64 bits, so it must be compared
        // without converting it: more digits means a larger number.
        QTest::newRow("long numbers by length") << "v123456789012345678901" << "v99" << 1;
    }
    void naturalOrder() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(naturalCompare(a, b), expected);
        // Swapping the names must flip the result, or std::sort would be given an inconsistent
        // order.
        QCOMPARE(naturalCompare(b, a), -expected);
    }

    void naturalOrderIsTotalOnAList() {
        QStringList names = {"file001", "File1", "file01", "a.b", "a b", "a_b", "2 Days", "(Live)", "Alpha",
                             QString::fromUtf8("ÉCOLE"), "ecole", "Episode 10", "Episode 2"};
        std::sort(names.begin(), names.end(), [](const QString &x, const QString &y) { return naturalCompare(x, y) < 0; });
        // Strictly less, not just less or equal: names that fold alike, such as "a.b", "a b" and
        // "a_b", must still have one fixed order.
        for (int i = 0; i + 1 < names.size(); ++i)
            QVERIFY2(naturalCompare(names[i], names[i + 1]) < 0, qPrintable(names[i] + " / " + names[i + 1]));
        QVERIFY(names.indexOf("Episode 2") < names.indexOf("Episode 10"));
    }

    // Rows with 0 expect no year at all. The others cover where a year may stand, which one wins
    // when there are two, and which kinds of white space may surround it.
    void year_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("year");  // 0: none
        QTest::newRow("parens at end") << "Film (1995)" << 1995;
        QTest::newRow("space at end") << "Film 1995" << 1995;
        QTest::newRow("brackets") << "Film [2001] " << 2001;
        QTest::newRow("dash") << "Film-2020" << 2020;
        QTest::newRow("parens in the middle") << "Film (1995) Extended" << 1995;
        QTest::newRow("out of range") << "Station 2049" << 0;
        QTest::newRow("no char before") << "1917" << 0;
        QTest::newRow("too early") << "Film (1919)" << 0;
        QTest::newRow("empty") << "" << 0;
        // Both years are in range, and the one at the end is taken before the one in parentheses.
        QTest::newRow("trailing wins over parens") << "Film (1990) 2005" << 2005;
        QTest::newRow("no-break space before") << QString::fromUtf8("Film\u00A02019") << 2019;
        QTest::newRow("byte order mark before") << QString::fromUtf8("Film\uFEFF2019") << 2019;
        QTest::newRow("ideographic space after") << QString::fromUtf8("Film [2019]\u3000") << 2019;
        QTest::newRow("narrow space after") << QString::fromUtf8("Film 2019\u202F") << 2019;
    }
    void year() {
        QFETCH(QString, title);
        QFETCH(int, year);
        const auto got = extractYear(title);
        if (year == 0)
            QVERIFY(!got.has_value());
        else
            QCOMPARE(got.value_or(-1), year);
    }

    // The white space of the name patterns is the same set as isNameSpace, over the whole BMP.
    void nameSpaceClass() {
        // The constant holds only the inside of a character class, so the brackets are added here;
        // the anchors make the pattern match exactly one character.
        const QRegularExpression re(QStringLiteral("^[") + QLatin1String(kNameSpaceClass) + QStringLiteral("]$"));
        QVERIFY(re.isValid());
        // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the
        // loop would not end.
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            // A lone surrogate is not valid UTF-16 text, so the pattern cannot be matched against
            // it.
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const bool inClass = re.match(QString(QChar(char16_t(c)))).hasMatch();
            if (inClass != isNameSpace(c))
                QFAIL(qPrintable(QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0'))));
        }
    }

    // The one-unit lower-casing of the folding equals full lower-casing wherever it is used.
    void lowerCaseOfOneUnit() {
        for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
            // U+0130 is left out because its full lower case is two units, i and a combining dot
            // above, which a mapping of one unit to one unit cannot give.
            if ((c >= 0xD800 && c <= 0xDFFF) || c == 0x0130)
                continue;
            const QString one = QString(QChar(char16_t(c)));
            if (one.toLower() != QString(QChar(QChar::toLower(c))))
                QFAIL(qPrintable(QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0'))));
        }
        // Beside letters the table folds, and with a surrogate pair that lower-cases.
        QCOMPARE(normalizeForSearch(QString::fromUtf8("\u0130ST\u00c7 \u0420\u0423\u0421 \u0391\u03a3 \U00010400")),
                 QString::fromUtf8("istc \u0440\u0443\u0441 \u03b1\u03c3 \U00010428"));
    }

    // Reserved and control characters become spaces, runs of white space shrink to one and the
    // ends are trimmed. In "Rock/Pop: Live?  " the colon and the space after it leave one space,
    // and nothing remains after "Live".
    void fileSafe_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("reserved chars") << "Rock/Pop: Live?  " << "Rock Pop Live";
        QTest::newRow("all reserved") << "a\\b/c:d*e?f\"g<h>i|j" << "a b c d e f g h i j";
        QTest::newRow("control chars") << QString("x") + QChar(0x01) + "y" + QChar(0x1F) << "x y";
        QTest::newRow("tabs and newlines") << "  a\t\nb  " << "a b";
        QTest::newRow("empty") << "" << "";
    }
    void fileSafe() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(fileSafeName(in), out);
    }

    // Units step by 1024, with one decimal below 100 and none from 100 up. 1280 bytes are 1.25 KB
    // and show as 1.3. Zero and negative counts give an empty text.
    void bytes_data() {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "";
        QTest::newRow("negative") << qint64(-5) << "";
        QTest::newRow("one") << qint64(1) << "1 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("half rounds up") << qint64(1280) << "1.3 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("100 MiB") << qint64(104857600) << "100 MB";
        // 102390 / 1024 is about 99.99, still below 100, so it keeps its decimal and rounds to
        // 100.0. The row above is exactly 100 and has none.
        QTest::newRow("99.99 KB") << qint64(102390) << "100.0 KB";
        QTest::newRow("1.5 GiB") << qint64(1610612736) << "1.5 GB";
        // TB is the largest unit, so 5 PiB is shown as 5 * 1024 TB.
        QTest::newRow("5 PiB stays TB") << qint64(5) * 1024 * 1024 * 1024 * 1024 * 1024 << "5120 TB";
    }
    void bytes() {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(formatBytes(n), text);
    }

    void diskFree() {
        QTemporaryDir dir;
        const auto here = diskFreeBytes(dir.path());
        QVERIFY(here.has_value());
        // Needs some free space on the volume that holds the temporary folder.
        QVERIFY(*here > 0);
        // Missing folders and files fall back to the nearest existing folder.
        const auto deep = diskFreeBytes(dir.filePath("not/yet/there"));
        QVERIFY(deep.has_value());
        QVERIFY(*deep > 0);
        QFile f(dir.filePath("file.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        QVERIFY(diskFreeBytes(f.fileName()).has_value());
        // A relative path with no existing part must still give an answer.
        QVERIFY(diskFreeBytes("relative/missing").has_value());
    }

    // Only the ends of the addresses are pinned, apart from the https check. "de" stands for a
    // language without its own page and gets the same page name as "en".
    void links() {
        QVERIFY(Links::appTerms("tr").startsWith("https://"));
        QVERIFY(Links::appTerms("tr").endsWith("/kullanim-kosullari.html"));
        QVERIFY(Links::appTerms("en").endsWith("/terms.html"));
        QVERIFY(Links::appTerms("de").endsWith("/terms.html"));
        QVERIFY(Links::privacyFor("tr").endsWith("/gizlilik.html"));
        QVERIFY(Links::privacyFor("en").endsWith("/privacy.html"));
    }
};

QTEST_GUILESS_MAIN(TestTextHelpers)
#include "tst_text_helpers.moc"
