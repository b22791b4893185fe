/*
 * Checks how subtitle bytes become text: the code page tables, the choice of encoding, the repair
 * of wrongly decoded lines, and the labels shown for encodings. The tables are compared byte by
 * byte with iconv, which serves as an independent reference. The decoding rows then fix an order
 * of precedence: a byte order mark first, then valid UTF-8, then the chosen code page, then the
 * language hint or a guess from the bytes. The repair tests take text that was read as Latin-1
 * back to its bytes and decode those again. The cases share no state, so they can run in any
 * order.
 */
#include "player/subtitle_decoding.h"
#include "l10n/app_localizations.h"

#include <QTest>

#include <iconv.h>

using namespace vexo;

namespace {

// glibc's name for each table, used only as the reference.
const char *iconvName(const QString &id)
{
    static const QHash<QString, const char *> names = {
        {"cp1254", "CP1254"}, {"iso-8859-9", "ISO-8859-9"}, {"cp1252", "CP1252"},
        {"iso-8859-1", "ISO-8859-1"}, {"iso-8859-15", "ISO-8859-15"}, {"cp1250", "CP1250"},
        {"iso-8859-2", "ISO-8859-2"}, {"cp1251", "CP1251"}, {"koi8-r", "KOI8-R"},
        {"cp1253", "CP1253"}, {"iso-8859-7", "ISO-8859-7"}, {"cp1255", "CP1255"},
        {"cp1256", "CP1256"},
    };
    // An id that is not in the map gives a null pointer, so a new table needs its entry here
    // before tablesMatchIconv can check it.
    return names.value(id);
}

// The code point iconv gives for one byte, or nothing when it refuses the byte.
std::optional<char32_t> iconvByte(const char *name, uchar byte)
{
    // The byte order is named in the target so that iconv writes no byte order mark; each code
    // point is then exactly four bytes.
    iconv_t cd = iconv_open("UTF-32LE", name);
    if (cd == iconv_t(-1))
        return std::nullopt;
    char in[1] = {char(byte)};
    // Room for two code points, so that a byte giving more than one is seen as a wrong length
    // below and not as a full buffer.
    char out[8] = {};
    char *inPtr = in;
    char *outPtr = out;
    size_t inLeft = 1, outLeft = sizeof out;
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // Code pages with combining marks hold a character back until the end of input.
    if (rc != size_t(-1))
        rc = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    // Closed before the result is judged, so both returns below leave no descriptor open.
    iconv_close(cd);
    if (rc == size_t(-1) || sizeof out - outLeft != 4)
        return std::nullopt;
    // Puts the little-endian bytes together. Byte 0xDE in CP1254 comes out as 5E 01 00 00, which
    // gives 0x015E. The casts to uchar matter because a plain char of 0x80 or more may be negative
    // and would set the upper bits.
    return char32_t(uchar(out[0]) | uchar(out[1]) << 8 | uchar(out[2]) << 16 | uchar(out[3]) << 24);
}

// Takes int values because 0x80 to 0xFF would be a narrowing error in a list of signed char. Zero
// bytes are kept too, which the UTF-16 rows need.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Builds text from single UTF-16 units, so a row can expect a lone surrogate, which a string
// literal cannot spell.
QString fromCodes(std::initializer_list<char16_t> codes)
{
    QString s;
    for (char16_t c : codes)
        s.append(QChar(c));
    return s;
}

}  // namespace

class TestSubtitleDecoding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tablesMatchIconv_data()
    {
        QTest::addColumn<QString>("id");
        // How many of the 128 upper bytes the table leaves without a character.
        QTest::addColumn<int>("undefined");
        const std::pair<const char *, int> rows[] = {
            {"cp1254", 7}, {"iso-8859-9", 0}, {"cp1252", 5}, {"iso-8859-1", 0}, {"iso-8859-15", 0},
            {"cp1250", 5}, {"iso-8859-2", 0}, {"cp1251", 1}, {"koi8-r", 0}, {"cp1253", 17},
            {"iso-8859-7", 3}, {"cp1255", 23}, {"cp1256", 0},
        };
        for (const auto &[id, undefined] : rows)
            QTest::newRow(id) << QString::fromLatin1(id) << undefined;
    }

    void tablesMatchIconv()
    {
        QFETCH(QString, id);
        QFETCH(int, undefined);
        QVERIFY(isLegacyCodepage(id));
        const QString decoded = [&] {
            QByteArray all;
            for (int b = 0x80; b <= 0xFF; ++b)
                all.append(char(b));
            return decodeCodepage(all, id);
        }();
        // One unit per byte is what makes the loop valid: position i in the decoded text stands
        // for byte 0x80 + i.
        QCOMPARE(decoded.size(), 128);
        int replaced = 0;
        for (int i = 0; i < 128; ++i) {
            const char16_t ours = decoded.at(i).unicode();
            const auto reference = iconvByte(iconvName(id), uchar(0x80 + i));
            // U+FFFD marks a byte without a character, and then iconv must refuse it as well. In
            // the other branch iconv must give the same code point, so neither side may define a
            // byte that the other lacks.
            if (ours == 0xFFFD) {
                ++replaced;
                QVERIFY2(!reference, qPrintable(QStringLiteral("byte %1 is defined by iconv").arg(0x80 + i, 0, 16)));
            } else {
                QVERIFY2(reference && *reference == ours,
                         qPrintable(QStringLiteral("byte %1").arg(0x80 + i, 0, 16)));
            }
        }
        QCOMPARE(replaced, undefined);
        // The ISO tables keep 0x80 to 0x9F as control characters with the same value, whereas the
        // Windows pages put printable characters there.
        if (id.startsWith(QLatin1String("iso-8859"))) {
            for (int i = 0; i < 32; ++i)
                QCOMPARE(int(decoded.at(i).unicode()), 0x80 + i);
        }
    }

    void tablesAreTheLegacyListInOrder()
    {
        // Walks the encodings offered to the user and keeps those with a table. The order is
        // compared too, so a table added in another place than its menu entry fails here.
        QStringList fromEncodings;
        for (const SubtitleEncoding &e : subtitleEncodings()) {
            if (isLegacyCodepage(e.id))
                fromEncodings << e.id;
        }
        QStringList fromTables;
        for (const CodepageEntry &entry : codepageTables())
            fromTables << QString::fromUtf16(entry.id.data(), qsizetype(entry.id.size()));
        QCOMPARE(fromTables, fromEncodings);
        QCOMPARE(fromTables.size(), 13);
        QCOMPARE(subtitleEncodings().size(), size_t(15));
        QVERIFY(!isLegacyCodepage("utf-8"));
        QVERIFY(!isLegacyCodepage("auto"));
        // The 2003 edition of ISO-8859-7.
        QCOMPARE(decodeCodepage(bytes({0xA4, 0xA5, 0xAA}), "iso-8859-7"), QStringLiteral("€₯ͺ"));
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("chosen");  // "-" for none
        QTest::addColumn<QString>("hint");    // "-" for none
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("codepage");

        QTest::newRow("empty") << QByteArray() << "auto" << "-" << QString() << "utf-8";
        QTest::newRow("bom only") << bytes({0xEF, 0xBB, 0xBF}) << "auto" << "-" << QString() << "utf-8";
        // Two bytes of the three-byte mark do not count as one. They are also an unfinished UTF-8
        // sequence, so the guess decides, and 0xEF 0xBB reads as Cyrillic.
        QTest::newRow("half bom is no bom") << bytes({0xEF, 0xBB}) << "auto" << "-"
                                            << fromCodes({0x043F, 0x00BB}) << "cp1251";
        // The mark outranks the chosen cp1254: the bad byte 0xFF becomes U+FFFD and the code page
        // is not tried.
        QTest::newRow("bom then bad utf-8")
            << (bytes({0xEF, 0xBB, 0xBF}) + "a" + bytes({0xFF})) << "cp1254" << "-"
            << QStringLiteral("a\uFFFD") << "utf-8";
        // The 0x42 at the end has no second byte and is dropped without a replacement character.
        QTest::newRow("utf-16le odd byte") << bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}) << "auto" << "-"
                                           << "A" << "utf-16";
        QTest::newRow("utf-16be") << bytes({0xFE, 0xFF, 0x00, 0x41, 0x01, 0x5F}) << "-" << "-"
                                  << QStringLiteral("Aş") << "utf-16";
        QTest::newRow("utf-16 lone surrogate kept") << bytes({0xFF, 0xFE, 0x00, 0xD8}) << "auto" << "-"
                                                    << fromCodes({0xD800}) << "utf-16";
        // Plain ASCII is valid UTF-8, so the result names utf-8 even though a code page was
        // chosen.
        QTest::newRow("ascii with cp1254 chosen") << QByteArray("Hello") << "cp1254" << "-" << "Hello"
                                                  << "utf-8";
        QTest::newRow("valid utf-8 wins over code page")
            << QByteArray("Ay\xc5\x9f" "e") << "cp1252" << "-" << QStringLiteral("Ayşe") << "utf-8";
        QTest::newRow("utf-8 chosen replaces bad bytes") << (QByteArray("a") + bytes({0xFE})) << "utf-8" << "-"
                                                         << QStringLiteral("a\uFFFD") << "utf-8";
        // These same three bytes are used in three rows. Here the choice of cp1252 wins over the
        // hint "tr"; without either they are guessed as Cyrillic, and with the hint alone they
        // read as Turkish.
        QTest::newRow("chosen code page never guesses")
            << bytes({0xFE, 0xF0, 0xFD}) << "cp1252" << "tr" << QStringLiteral("þðý") << "cp1252";
        QTest::newRow("three turkish bytes alone guess cyrillic")
            << bytes({0xFE, 0xF0, 0xFD}) << "auto" << "-" << QStringLiteral("юрэ") << "cp1251";
        // One high byte among ASCII letters is not taken for Cyrillic, and 0xFE leads to the
        // Turkish page.
        QTest::newRow("turkish word")
            << (QByteArray("Ay") + bytes({0xFE}) + "e gitti") << "auto" << "-" << QStringLiteral("Ayşe gitti")
            << "cp1254";
        QTest::newRow("central letters") << (QByteArray("Wsp") + bytes({0xB3}) + "czesna " + bytes({0xB9}))
                                         << "auto" << "-" << QStringLiteral("Wspłczesna ą") << "cp1250";
        // The hint is written in capitals, so it must be matched without regard to case.
        QTest::newRow("hint tr on high bytes") << bytes({0xFE, 0xF0, 0xFD}) << "auto" << "TR"
                                               << QStringLiteral("şğı") << "cp1254";
        QTest::newRow("hint el") << bytes({0xE1, 0xE2}) << "auto" << "el" << QStringLiteral("αβ") << "cp1253";
        // "iw" is the older language code for Hebrew and has to work as a hint too.
        QTest::newRow("hint iw") << bytes({0xE0, 0xE1}) << "auto" << "iw" << QStringLiteral("אב") << "cp1255";
        QTest::newRow("hint fa") << bytes({0xC7, 0xE1}) << "auto" << "fa" << QStringLiteral("ال") << "cp1256";
        // In cp1251 the bytes 0xD2 and 0xC9 are capitals and 0xF0 is a small letter. Two capitals
        // against one small letter is unusual for a word, while KOI8-R gives one capital followed
        // by small letters.
        QTest::newRow("upper beats lower gives koi8-r") << bytes({0xF0, 0xD2, 0xC9}) << "auto" << "-"
                                                        << QStringLiteral("При") << "koi8-r";
        QTest::newRow("hint pl without central bytes")
            << (QByteArray("abc") + bytes({0xE6})) << "auto" << "pl" << QStringLiteral("abcć") << "cp1250";
        QTest::newRow("hint az on latin text")
            << (QByteArray("abcd") + bytes({0xE7})) << "auto" << "az" << QStringLiteral("abcdç") << "cp1254";
        QTest::newRow("no hint latin text") << (QByteArray("Caf") + bytes({0xE9})) << "-" << "-"
                                            << QStringLiteral("Café") << "cp1252";
        // 0xC0 0xAF is a two-byte spelling of "/", which UTF-8 forbids. A lenient check would
        // accept it and pass over the chosen code page.
        QTest::newRow("overlong is not utf-8") << bytes({0xC0, 0xAF, 'a', 'b', 'c', 'd'}) << "iso-8859-1" << "-"
                                               << QStringLiteral("À¯abcd") << "iso-8859-1";
        // The bytes would encode the surrogate U+D800, which UTF-8 does not allow, so the chosen
        // cp1252 is used and 0x80 becomes the euro sign.
        QTest::newRow("encoded surrogate is not utf-8") << bytes({0xED, 0xA0, 0x80}) << "cp1252" << "-"
                                                        << fromCodes({0x00ED, 0x00A0, 0x20AC}) << "cp1252";
        QTest::newRow("truncated sequence is not utf-8") << (QByteArray("ab") + bytes({0xC5})) << "iso-8859-9"
                                                         << "-" << QStringLiteral("abÅ") << "iso-8859-9";
    }

    void decode()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, chosen);
        QFETCH(QString, hint);
        QFETCH(QString, text);
        QFETCH(QString, codepage);
        // Turns "-" into no value, which lets the rows tell a missing choice from the explicit
        // choice "auto".
        const auto opt = [](const QString &s) { return s == QLatin1String("-") ? std::nullopt : std::optional(s); };
        const DecodedSubtitle decoded = decodeSubtitle(input, opt(chosen), opt(hint));
        QCOMPARE(decoded.text, text);
        QCOMPARE(decoded.codepage, codepage);
    }

    void misdecoded_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("guessing");
        QTest::addColumn<bool>("expected");
        QTest::newRow("eth") << QStringLiteral("Ð") << true << true;
        // The same line with the flag both ways: "Ýyi" counts as misdecoded only while not
        // guessing.
        QTest::newRow("Ýyi not guessing") << QStringLiteral("Ýyi") << false << true;
        QTest::newRow("Ýyi guessing") << QStringLiteral("Ýyi") << true << false;
        // Three high letters out of five, 60 percent, are enough. In the next row three out of
        // six, exactly half, are not.
        QTest::newRow("3 of 5 high") << QStringLiteral("ÄÖÜab") << true << true;
        QTest::newRow("3 of 6 high") << QStringLiteral("ÇÖÜabc") << true << false;
        // A character above 255 cannot come from a Latin-1 reading, so it overrules the Ð before
        // it. In the next row the control character stands first and already settles the answer.
        QTest::newRow("above 255 ends it") << QStringLiteral("Ðş") << true << false;
        QTest::newRow("C1 control first") << (QString(QChar(0x96)) + QStringLiteral("ş")) << true << true;
        // Four of the six characters are above 127, but × and ÷ are signs and do not add to the
        // share of letters.
        QTest::newRow("times and divide are no letters") << QStringLiteral("×÷×÷ab") << true << false;
        QTest::newRow("plain ascii") << QStringLiteral("Hello there") << true << false;
    }

    void misdecoded()
    {
        QFETCH(QString, line);
        QFETCH(bool, guessing);
        QFETCH(bool, expected);
        QCOMPARE(looksMisdecoded(line, guessing), expected);
    }

    void redecode()
    {
        // The engine read cp1254 bytes as Latin-1.
        const QString latin1 = QString::fromLatin1(QByteArray("Ay") + bytes({0xFE}) + "e " + bytes({0xF0, 0xFD}));
        // Each character goes back to its byte and through the table: 0xFE becomes ş, 0xF0 becomes
        // ğ and 0xFD becomes ı.
        QCOMPARE(redecodeLine(latin1, "cp1254"), QStringLiteral("Ayşe ğı"));
        // UTF-8 has no single-byte table, so the line comes back as it was.
        QCOMPARE(redecodeLine(latin1, "utf-8"), latin1);
        // The ş has no Latin-1 byte, so the line was not read as Latin-1 and is left whole; the þ
        // in it is not changed either.
        QCOMPARE(redecodeLine(QStringLiteral("şþ"), "cp1254"), QStringLiteral("şþ"));
    }

    void labels()
    {
        const auto &en = AppLocalizationsEn::instance();
        const auto &tr = AppLocalizationsTr::instance();
        QCOMPARE(subtitleEncodingLabel(en, "auto", QStringLiteral("cp1254")), QStringLiteral("Automatic (Windows-1254)"));
        QCOMPARE(subtitleEncodingLabel(en, "auto", QStringLiteral("utf-8")), QStringLiteral("Automatic (UTF-8)"));
        // Only a detected encoding that has a name of its own is put in brackets; "auto", "utf-16"
        // or none leaves the plain word.
        QCOMPARE(subtitleEncodingLabel(en, "auto", QStringLiteral("auto")), QStringLiteral("Automatic"));
        QCOMPARE(subtitleEncodingLabel(en, "auto", QStringLiteral("utf-16")), QStringLiteral("Automatic"));
        QCOMPARE(subtitleEncodingLabel(en, "auto"), QStringLiteral("Automatic"));
        QCOMPARE(subtitleEncodingLabel(tr, "auto", QStringLiteral("koi8-r")), QStringLiteral("Otomatik (KOI8-R)"));
        QCOMPARE(subtitleEncodingLabel(en, "cp1254"), QStringLiteral("Windows-1254 (Turkish)"));
        QCOMPARE(subtitleEncodingLabel(tr, "cp1254"), QStringLiteral("Windows-1254 (Türkçe)"));
        QCOMPARE(subtitleEncodingLabel(tr, "cp1255"), QStringLiteral("Windows-1255 (İbranice)"));
        QCOMPARE(subtitleEncodingLabel(en, "utf-8"), QStringLiteral("UTF-8 (Unicode)"));
        // An unknown id has an empty label, but looking it up falls back to the "auto" entry, so a
        // stored id that no longer exists still gives a usable choice.
        QCOMPARE(subtitleEncodingLabel(en, "latin-9"), QString());
        QCOMPARE(subtitleEncodingById("latin-9").id, QStringLiteral("auto"));
    }
};

QTEST_GUILESS_MAIN(TestSubtitleDecoding)
#include "tst_subtitle_decoding.moc"
