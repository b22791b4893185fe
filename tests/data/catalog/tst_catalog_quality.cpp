// The hand-written ASCII scanner of parseQuality against the pattern-based form.
#include "data/catalog/catalog_builder.h"

#include <QtTest>

#include <random>

using namespace vexo;

namespace {

// Tokens that sit on the edges of the patterns: every alternative, near misses, glued words,
// bracket and separator forms.
const char *const kTokens[] = {
    "4K",     "UHD",      "2160P",    "FHD",     "FULL HD", "FULLHD",  "FULL  HD", "FULL", "1080P",
    "1080p",  "1080I",    "1080i",    "HD",      "720P",    "576P",    "SD",       "480P", "360P",
    "LQ",     "HEVC",     "H.265",    "H265",    "H.264",   "H264",    "H.26",     "H..265", "RAW",
    "50FPS",  "50 FPS",   "50  FPS",  "60FPS",   "60 FPS",  "25FPS",   "25 FPS",   "FPS",  "HDR",
    "YEDEK",  "BACKUP",   "HDHD",     "XHD",     "HD2",     "2HD",     "HD-",      "-HD",  "[HD]",
    "(HD)",   "(4000 KBPS)", "[4000KBPS]", "( 12 kb )", "[8 MB]", "(3 MBPS]", "[KBPS]", "(4000 KBP)",
    "( )",    "()",       "[]",       "{ }",     "{]",      "|",       "/",        "-",    " | ",
    " / ",    " - ",      "TR: ",     " TV",     "TV",      "tv",      "0",        "7",    "42",
    "2160",   "a",        "Z",        "q",       "BBC",     "Sport",   "News",     ".",    ",",
    ":",      "+",        "^",        "`",       "_",       "*",       "#",        "!",    "~",
    "&",      "'",        "\"",       "=",       "@",       " ",       "  ",       "   ",
    // Superscript tokens, their pieces and near misses; letters that match ASCII ones without case.
    "\u1D41\u1D34\u1D30", "\u2074\u1D37", "\u1DA0\u1D34\u1D30", "\u1D34\u1D30", "\u02E2\u1D30",
    "\u02B3\u1D43\u02B7", "\u1D3F\u1D2C\u1D42", "\u1D34", "\u1D30", "\u1D41", "\u2074", "\u1D37",
    "\u02B3\u1D43", "\u1D3F", "\u1D34\u1D30\u1D30", "\u212A", "4\u212A", "\u017FD", "T\u00FCrk", "\u00A0",
    // Other text outside ASCII: Turkish letters, white space, marks, symbols, numbers, a surrogate pair.
    "\u0130ZLE", "S\u0130NEMA", "\u0131", "\u015Eov", "da\u011F", "\u00DC", "\u00DF", "\u01C5", "\u0085",
    "\uFEFF", "\u2003", "e\u0301", "\u0301", "\u2605", "\u2605 TV", "\U0001F600", "\u216B", "\u00B2", "\u0661",
    "\u00E9t\u00E9 tv", "\u041A\u0430\u043D\u0430\u043B",
    // Two-word tokens, bitrates and empty pairs with white space outside ASCII.
    "FULL\u00A0HD", "Full\u3000HD", "FULL\u2009 HD", "FULL\uFEFFHD", "50\u00A0FPS", "25\u202FFPS", "60\u0085FPS",
    "[4000\u00A0KB]", "(\u2009 8\u2009MBPS\u2009)", "[\u2003]", "{\u3000}", "\u00A0-\u00A0", "\u205F|", "\u1680",
};

QString randomCase(const char *token, std::mt19937 &rng) {
    QString s = QString::fromUtf8(token);
    for (QChar &c : s) {
        if (c.isLetter() && (rng() & 1))
            c = c.isUpper() ? c.toLower() : c.toUpper();
    }
    return s;
}

QString randomName(std::mt19937 &rng) {
    constexpr size_t count = sizeof(kTokens) / sizeof(kTokens[0]);
    const int parts = 1 + int(rng() % 8);
    QString n;
    if (rng() % 6 == 0)
        n += QLatin1Char(' ');
    for (int p = 0; p < parts; ++p) {
        n += randomCase(kTokens[rng() % count], rng);
        // Mostly spaced, sometimes glued, sometimes a separator.
        switch (rng() % 6) {
        case 0: break;
        case 1: n += QLatin1Char("|/-.:_"[rng() % 6]); break;
        default: n += QLatin1Char(' ');
        }
    }
    if (rng() % 3 == 0)
        n = n.trimmed();
    return n;
}

QString describe(const QualityInfo &q) {
    return QStringLiteral("base=\"%1\" display=\"%2\" label=\"%3\" rank=%4")
        .arg(q.base, q.displayName, q.label)
        .arg(q.rank);
}

bool same(const QualityInfo &a, const QualityInfo &b) {
    return a.base == b.base && a.displayName == b.displayName && a.label == b.label && a.rank == b.rank;
}

}  // namespace

class TestCatalogQuality : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixedNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("rank");
        QTest::addColumn<QString>("base");
        QTest::newRow("fhd hevc") << "TR: BBC One FHD HEVC" << "TR: BBC One" << "FHD HEVC" << qint64(1081)
                                  << "tr: bbc one";
        QTest::newRow("full hd glued") << "Sport fullhd" << "Sport" << "FHD" << qint64(1080) << "sport";
        QTest::newRow("two spaces are no full hd")
            << "Sport FULL  HD" << "Sport FULL" << "HD" << qint64(720) << "sport full";
        QTest::newRow("first row labels, all rows removed")
            << "News HD 4K SD" << "News" << "4K" << qint64(2160) << "news";
        QTest::newRow("glued tokens stay") << "XHD HD2 2HD HDHD" << "XHD HD2 2HD HDHD" << "Standart" << qint64(600)
                                           << "xhd hd2 2hd hdhd";
        QTest::newRow("raw alone") << "Movie raw" << "Movie" << "RAW" << qint64(1090) << "movie";
        QTest::newRow("raw beside quality") << "Movie HD RAW h.265" << "Movie" << "HD RAW HEVC" << qint64(721)
                                            << "movie";
        QTest::newRow("modifiers once, first seen order")
            << "Kanal H264 50 fps h.264 HDR 50FPS" << "Kanal" << "Standart H264 50FPS HDR" << qint64(601) << "kanal";
        QTest::newRow("bitrate and empty brackets")
            << "Film [4000 KBPS] ( ) HD" << "Film" << "HD" << qint64(720) << "film";
        QTest::newRow("bracketed quality leaves empty brackets")
            << "Film [HD] |" << "Film" << "HD" << qint64(720) << "film";
        QTest::newRow("trailing separator") << "Kanal 7 - FHD" << "Kanal 7" << "FHD" << qint64(1080) << "kanal 7";
        QTest::newRow("tv dropped from base") << "Show TV HD" << "Show TV" << "HD" << qint64(720) << "show";
        QTest::newRow("nothing left keeps the name") << " HD " << "HD" << "HD" << qint64(720) << "hd";
        QTest::newRow("backup") << "Kanal D YEDEK backup" << "Kanal D" << "Standart YEDEK BACKUP" << qint64(601)
                                << "kanal d";
        QTest::newRow("superscript hd") << QString::fromUtf8("DE: Fox 379 \u1D34\u1D30") << "DE: Fox 379" << "HD"
                                        << qint64(720) << "de: fox 379";
        QTest::newRow("superscript raw beside fhd")
            << QString::fromUtf8("Film \u1D3F\u1D2C\u1D42 FHD") << "Film" << "FHD RAW" << qint64(1081) << "film";
        // Unicode white space stands where the patterns read white space.
        QTest::newRow("full hd with a no-break space")
            << QString::fromUtf8("Sport FULL\u00A0HD") << "Sport" << "FHD" << qint64(1080) << "sport";
        QTest::newRow("full hd with an ideographic space")
            << QString::fromUtf8("Sport Full\u3000HD") << "Sport" << "FHD" << qint64(1080) << "sport";
        QTest::newRow("fps with a no-break space")
            << QString::fromUtf8("Kanal 50\u00A0fps") << "Kanal" << "Standart 50FPS" << qint64(601) << "kanal";
        QTest::newRow("fps with a byte order mark")
            << QString::fromUtf8("Kanal 25\uFEFFFPS") << "Kanal" << "Standart 25FPS" << qint64(601) << "kanal";
        QTest::newRow("bitrate with a no-break space")
            << QString::fromUtf8("Kanal [4000\u00A0KB]") << "Kanal" << "Standart" << qint64(600) << "kanal";
        QTest::newRow("bitrate with thin spaces")
            << QString::fromUtf8("Kanal (\u2009 8\u2009MBPS\u2009) HD") << "Kanal" << "HD" << qint64(720) << "kanal";
        QTest::newRow("no-break space between plain words")
            << QString::fromUtf8("Kanal\u00A0Spor") << "Kanal Spor" << "Standart" << qint64(600) << "kanal spor";
        QTest::newRow("ideographic space before a separator")
            << QString::fromUtf8("Spor\u3000HD\u3000|") << "Spor" << "HD" << qint64(720) << "spor";
        QTest::newRow("empty brackets with an em space")
            << QString::fromUtf8("Kanal [\u2003] HD") << "Kanal" << "HD" << qint64(720) << "kanal";
    }

    void fixedNames() {
        QFETCH(QString, name);
        QFETCH(QString, display);
        QFETCH(QString, label);
        QFETCH(qint64, rank);
        QFETCH(QString, base);
        const QualityInfo q = parseQuality(name);
        QCOMPARE(q.displayName, display);
        QCOMPARE(q.label, label);
        QCOMPARE(q.rank, rank);
        QCOMPARE(q.base, base);
        const QualityInfo r = parseQualityByPatterns(name);
        QVERIFY2(same(q, r), qPrintable(describe(r)));
    }

    // Names outside printable ASCII: superscript tokens alone, glued, left over; letters that match
    // ASCII ones without case.
    void nonAsciiNames_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("superscript hd") << QString::fromUtf8("Kanal \u1D34\u1D30");
        QTest::newRow("superscript after a removed token") << QString::fromUtf8("Kanal 4K\u1D34\u1D30");
        QTest::newRow("superscript before a letter") << QString::fromUtf8("Kanal \u1D34\u1D30X");
        QTest::newRow("superscript alone") << QString::fromUtf8("\u1D34\u1D30");
        QTest::newRow("superscript piece") << QString::fromUtf8("Kanal \u1D30 HD");
        QTest::newRow("kelvin sign") << QString::fromUtf8("Kanal 4\u212A");
        QTest::newRow("turkish beside tokens") << QString::fromUtf8("TR: \u015Eov T\u00FCrk FHD HEVC");
        QTest::newRow("symbol at the edge") << QString::fromUtf8("\u2605 Kanal HD \u2605");
        QTest::newRow("no-break space") << QString::fromUtf8("Kanal\u00A0HD");
        QTest::newRow("byte order mark after a separator") << QString::fromUtf8("Kanal HD -\uFEFF");
        QTest::newRow("superscript pieces") << QString::fromUtf8("Kanal \u1D30\u1D34 \u1D41 HD \u02B3\u1D43");
        QTest::newRow("accent") << QString::fromUtf8("T\u00FCrk HD");
        QTest::newRow("tab") << QStringLiteral("Kanal\tHD");
        QTest::newRow("spaces outside ASCII between words") << QString::fromUtf8("Kanal\u2009Spor\u3000TV\u00A0HD");
        QTest::newRow("no-break space before a trailing separator") << QString::fromUtf8("Kanal HD\u00A0-\u00A0");
        QTest::newRow("byte order mark between words") << QString::fromUtf8("Kanal\uFEFFSpor HD");
    }

    void nonAsciiNames() {
        QFETCH(QString, name);
        QVERIFY(same(parseQuality(name), parseQualityByPatterns(name)));
    }

    void randomNamesMatchPatterns() {
        std::mt19937 rng(20261215);
        for (int i = 0; i < 40000; ++i) {
            const QString name = randomName(rng);
            const QualityInfo fast = parseQuality(name);
            const QualityInfo ref = parseQualityByPatterns(name);
            if (!same(fast, ref)) {
                const QString msg = QStringLiteral("name \"%1\"\n fast: %2\n  ref: %3")
                                        .arg(name, describe(fast), describe(ref));
                QFAIL(qPrintable(msg));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestCatalogQuality)
#include "tst_catalog_quality.moc"
