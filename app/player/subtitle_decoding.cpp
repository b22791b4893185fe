/*
 * Decodes whole subtitle files and repairs single lines that were read as Latin-1. For a file,
 * decodeSubtitle tries byte order marks, then UTF-8, then the chosen code page, and guesses from
 * byte counts and a language hint last. For a line, looksMisdecoded spots the damage and
 * redecodeLine turns the characters back into bytes and decodes them again. Both paths end in
 * decodeCodepage, whose tables also define which ids count as legacy code pages. The functions
 * keep no state between calls.
 */
#include "player/subtitle_decoding.h"

#include "l10n/app_localizations.h"

#include <QStringList>

namespace vexo {

namespace {

const std::array<SubtitleEncoding, 15> &encodings()
{
    using R = SubtitleRegion;
    // "auto" must stay first, because subtitleEncodingById falls back to the front entry. The list
    // is static, so references and spans handed out stay valid.
    static const std::array<SubtitleEncoding, 15> list = {{
        {QStringLiteral("auto"), QString(), std::nullopt},
        {QStringLiteral("utf-8"), QStringLiteral("UTF-8"), R::unicode},
        {QStringLiteral("cp1254"), QStringLiteral("Windows-1254"), R::turkish},
        {QStringLiteral("iso-8859-9"), QStringLiteral("ISO-8859-9"), R::turkish},
        {QStringLiteral("cp1252"), QStringLiteral("Windows-1252"), R::western},
        {QStringLiteral("iso-8859-1"), QStringLiteral("ISO-8859-1"), R::western},
        {QStringLiteral("iso-8859-15"), QStringLiteral("ISO-8859-15"), R::western},
        {QStringLiteral("cp1250"), QStringLiteral("Windows-1250"), R::central},
        {QStringLiteral("iso-8859-2"), QStringLiteral("ISO-8859-2"), R::central},
        {QStringLiteral("cp1251"), QStringLiteral("Windows-1251"), R::cyrillic},
        {QStringLiteral("koi8-r"), QStringLiteral("KOI8-R"), R::russian},
        {QStringLiteral("cp1253"), QStringLiteral("Windows-1253"), R::greek},
        {QStringLiteral("iso-8859-7"), QStringLiteral("ISO-8859-7"), R::greek},
        {QStringLiteral("cp1255"), QStringLiteral("Windows-1255"), R::hebrew},
        {QStringLiteral("cp1256"), QStringLiteral("Windows-1256"), R::arabic},
    }};
    return list;
}

// Null when no table has this id; isLegacyCodepage is built on that.
const CodepageTable *tableOf(const QString &id)
{
    for (const CodepageEntry &entry : codepageTables()) {
        if (QStringView(id) == QStringView(entry.id.data(), qsizetype(entry.id.size())))
            return entry.table;
    }
    return nullptr;
}

QString regionName(SubtitleRegion region, bool turkish)
{
    switch (region) {
    case SubtitleRegion::unicode: return QStringLiteral("Unicode");
    case SubtitleRegion::turkish: return turkish ? QStringLiteral("Türkçe") : QStringLiteral("Turkish");
    case SubtitleRegion::western:
        return turkish ? QStringLiteral("Batı Avrupa") : QStringLiteral("Western European");
    case SubtitleRegion::central:
        return turkish ? QStringLiteral("Orta Avrupa") : QStringLiteral("Central European");
    case SubtitleRegion::cyrillic: return turkish ? QStringLiteral("Kiril") : QStringLiteral("Cyrillic");
    case SubtitleRegion::russian: return turkish ? QStringLiteral("Rusça") : QStringLiteral("Russian");
    case SubtitleRegion::greek: return turkish ? QStringLiteral("Yunanca") : QStringLiteral("Greek");
    case SubtitleRegion::hebrew: return turkish ? QStringLiteral("İbranice") : QStringLiteral("Hebrew");
    case SubtitleRegion::arabic: return turkish ? QStringLiteral("Arapça") : QStringLiteral("Arabic");
    }
    return {};
}

// Code units taken in pairs; an odd last byte is dropped and lone surrogates are kept.
QString utf16(const char *data, qsizetype size, bool littleEndian)
{
    QString text;
    // Halving rounds down just as the loop stops early: 5 bytes give 2 units.
    text.resize(size / 2);
    QChar *out = text.data();
    for (qsizetype i = 0; i + 1 < size; i += 2) {
        // Through uchar first, since a signed char would fill the high bits when widened.
        // Little-endian 1F 01 gives 0x011F.
        const auto a = uchar(data[i]);
        const auto b = uchar(data[i + 1]);
        *out++ = QChar(char16_t(littleEndian ? (b << 8 | a) : (a << 8 | b)));
    }
    return text;
}

// Compares exactly, so the hint must already be in lower case.
bool inList(const QString &hint, std::initializer_list<const char *> codes)
{
    for (const char *code : codes) {
        if (hint == QLatin1String(code))
            return true;
    }
    return false;
}

}  // namespace

std::span<const SubtitleEncoding> subtitleEncodings()
{
    return encodings();
}

const SubtitleEncoding &subtitleEncodingById(const QString &id)
{
    for (const SubtitleEncoding &encoding : encodings()) {
        if (encoding.id == id)
            return encoding;
    }
    return encodings().front();
}

QString subtitleEncodingLabel(const AppLocalizations &l10n, const QString &id,
                              const std::optional<QString> &resolved)
{
    const bool turkish = isTurkish(l10n);
    if (id == QLatin1String("auto")) {
        const QString automatic = turkish ? QStringLiteral("Otomatik") : QStringLiteral("Automatic");
        // The page in brackets appears only if it is a listed encoding. "cp1254" gives "Automatic
        // (Windows-1254)", while "utf-16" is not in the list and leaves the plain word.
        if (resolved && *resolved != QLatin1String("auto")) {
            const SubtitleEncoding &used = subtitleEncodingById(*resolved);
            if (used.id != QLatin1String("auto"))
                return automatic + QStringLiteral(" (") + used.label + QLatin1Char(')');
        }
        return automatic;
    }
    const SubtitleEncoding &encoding = subtitleEncodingById(id);
    if (!encoding.region)
        return encoding.label;
    return encoding.label + QStringLiteral(" (") + regionName(*encoding.region, turkish) + QLatin1Char(')');
}

bool isLegacyCodepage(const QString &id)
{
    return tableOf(id) != nullptr;
}

// One byte becomes one UTF-16 unit, so the text is sized up front. Bytes below 0x80 are ASCII, the
// rest index the table from 0x80 on: 0xD0 reads entry 80.
QString decodeCodepage(const QByteArray &bytes, const QString &id)
{
    const CodepageTable *table = tableOf(id);
    Q_ASSERT(table);
    QString text;
    text.resize(bytes.size());
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto b = uchar(c);
        *out++ = QChar(b < 0x80 || !table ? char16_t(b) : (*table)[b - 0x80]);
    }
    return text;
}

// Counts bytes typical of each family, then decides in order: a non-Latin script, Central
// European, Turkish, and Western European when nothing else fits, which includes empty input.
QString guessCodepage(const QByteArray &bytes, const std::optional<QString> &hint)
{
    qsizetype letters = 0, high = 0, upper = 0, lower = 0, turkishBytes = 0, central = 0;
    for (const char c : bytes) {
        const auto b = uchar(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            ++letters;
        } else if (b >= 0xC0) {
            // In these code pages the range from 0xC0 up holds mostly letters; its two halves are
            // counted apart to tell the Cyrillic pages from each other below.
            ++letters;
            ++high;
            if (b <= 0xDF)
                ++upper;
            else
                ++lower;
        }
        switch (b) {
        // The six positions where ISO-8859-9 replaces letters of ISO-8859-1; Windows-1254 has the
        // same six.
        case 0xD0: case 0xDD: case 0xDE: case 0xF0: case 0xFD: case 0xFE:
            ++turkishBytes;
            break;
        // Positions that hold letters in Windows-1250, such as ł at 0xB3.
        case 0x8C: case 0x8D: case 0x9D: case 0x9F: case 0xA5: case 0xAF: case 0xB3: case 0xB9:
            ++central;
            break;
        default:
            break;
        }
    }
    const QString h = hint ? hint->toLower() : QString();
    const bool hasHint = hint.has_value();
    // Latin-script text is mostly ASCII letters, so a share above 0.6 points to another script: 7
    // high of 10 passes, 6 of 10 does not. The first test avoids dividing by zero.
    if (letters > 0 && double(high) / double(letters) > 0.6) {
        if (hasHint && h == QLatin1String("el"))
            return QStringLiteral("cp1253");
        if (hasHint && inList(h, {"he", "iw"}))
            return QStringLiteral("cp1255");
        if (hasHint && inList(h, {"ar", "fa", "ur"}))
            return QStringLiteral("cp1256");
        if (hasHint && h == QLatin1String("tr"))
            return QStringLiteral("cp1254");
        // KOI8-R keeps its small letters in 0xC0 to 0xDF, Windows-1251 in 0xE0 to 0xFF. As most
        // text is in small letters, the fuller half tells them apart; a tie goes to cp1251.
        return upper > lower ? QStringLiteral("koi8-r") : QStringLiteral("cp1251");
    }
    // A Central European hint wins over any Turkish bytes. Without it the central count must be
    // strictly higher, so 2 against 2 goes on to cp1254.
    if ((hasHint && inList(h, {"pl", "cs", "sk", "hu", "hr", "sl", "ro", "sr", "bs"})) || central > turkishBytes)
        return QStringLiteral("cp1250");
    if (turkishBytes >= 1)
        return QStringLiteral("cp1254");
    if (hasHint && inList(h, {"tr", "az"}))
        return QStringLiteral("cp1254");
    return QStringLiteral("cp1252");
}

// Walks one sequence at a time, building the code point to check its range. Empty and pure ASCII
// input pass.
bool isStrictUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const auto *end = p + bytes.size();
    while (p < end) {
        const uchar b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int extra;
        uint min;
        uint cp;
        // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 only values past
        // U+10FFFF, so they fall through to the failure.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, min = 0x80, cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2, min = 0x800, cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, min = 0x10000, cp = b & 0x07;
        } else {
            return false;
        }
        // The remaining length counts the lead byte, so it must exceed extra; this keeps p[i]
        // below inside the buffer.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: C4 9F starts as 0x04 and becomes 0x11F.
            cp = cp << 6 | (p[i] & 0x3F);
        }
        // The minimum catches overlong forms: E0 80 80 yields 0, below 0x800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

DecodedSubtitle decodeSubtitle(const QByteArray &bytes, const std::optional<QString> &chosen,
                               const std::optional<QString> &hint)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    const QString utf8 = QStringLiteral("utf-8");
    // A byte order mark outranks the user's choice, and is cut off so that it does not end up in
    // the text.
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        return {QString::fromUtf8(bytes.constData() + 3, size - 3), utf8};
    if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF)))
        return {utf16(bytes.constData() + 2, size - 2, data[0] == 0xFF), QStringLiteral("utf-16")};
    // Chosen UTF-8 is used even for malformed bytes, which become replacement characters instead
    // of leading to a guess.
    if (chosen && *chosen == utf8)
        return {QString::fromUtf8(bytes), utf8};
    // Comes before a chosen legacy page, so a pure ASCII file reports "utf-8" even when cp1254 was
    // picked.
    if (isStrictUtf8(bytes))
        return {QString::fromUtf8(bytes), utf8};
    // "auto", no choice and an id without a table all lead to the guess.
    const QString codepage = chosen && isLegacyCodepage(*chosen) ? *chosen : guessCodepage(bytes, hint);
    return {decodeCodepage(bytes, codepage), codepage};
}

bool looksMisdecoded(const QString &line, bool guessing)
{
    bool sign = false;
    qsizetype letters = 0, high = 0;
    for (const QChar ch : line) {
        const char16_t u = ch.unicode();
        if (u > 255)
            return false;
        // Latin-1 has control codes here, which normal text does not use, while the Windows pages
        // have printable characters, so one is proof enough.
        if (u >= 128 && u <= 159)
            return true;
        switch (u) {
        // Signs and letters rare in Latin-1 text, at positions where Windows-1250 or Windows-1254
        // has common letters.
        case 179: case 185: case 208: case 222: case 240: case 254:
            sign = true;
            break;
        // Ý and ý are also ordinary letters in some languages, so they count only when the user
        // has named a code page.
        case 221: case 253:
            if (!guessing)
                sign = true;
            break;
        default:
            break;
        }
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) {
            ++letters;
        } else if (u >= 192 && u != 215 && u != 247) {
            ++letters;
            ++high;
        }
    }
    // Four letters are needed so that a short accented word does not trip the share: 3 high of 4
    // does, 2 of 4 does not.
    return sign || (letters >= 4 && double(high) / double(letters) > 0.5);
}

// Each character goes back to the byte of the same value. A line holding anything above 255 did
// not come from Latin-1 alone and is returned unchanged.
QString redecodeLine(const QString &line, const QString &id)
{
    if (!isLegacyCodepage(id))
        return line;
    QByteArray bytes;
    bytes.resize(line.size());
    char *out = bytes.data();
    for (const QChar ch : line) {
        if (ch.unicode() > 255)
            return line;
        *out++ = char(ch.unicode());
    }
    return decodeCodepage(bytes, id);
}

}  // namespace vexo
