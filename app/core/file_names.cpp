/*
 * Maps file names between disk bytes and QString without loss by hiding each undecodable byte in a
 * lone low surrogate. Decoding walks the bytes one UTF-8 sequence at a time, and the other
 * functions find the hidden bytes again through isRawAt. The round trip relies on the decoder's
 * strict check, which refuses encoded surrogates, so valid text cannot produce a lone one.
 */
#include "core/file_names.h"

namespace vexo {

namespace {

// Byte 0xE9 is kept as U+DCE9; subtracting the base gives the byte back.
constexpr char16_t kRawBase = 0xDC00;

// The range starts at 0x80 because smaller bytes are ASCII and always decode.
bool isRawUnit(char16_t u) { return u >= 0xDC80 && u <= 0xDCFF; }

// A kept byte is a lone low surrogate: one behind a high surrogate is half of a real character.
bool isRawAt(QStringView text, qsizetype i) {
    return isRawUnit(text[i].unicode()) && !(i > 0 && text[i - 1].isHighSurrogate());
}

// The length of the valid UTF-8 sequence at `at`, or 0.
int utf8Length(const unsigned char *p, qsizetype left) {
    const unsigned char c = p[0];
    int n = 0;
    char32_t min = 0;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    // The shift leaves the lead byte's payload bits: for n = 2 the mask is 0x1F, for n = 3 it is
    // 0x0F.
    char32_t cp = c & (0x7F >> n);
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms, values past Unicode's end and surrogates. For example, E0 80 80
    // decodes to 0, below the minimum of 0x800 for three bytes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

QString fileNameFromBytes(const QByteArray &bytes) {
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const int n = utf8Length(p + i, size - i);
        if (n == 0) {
            out += QChar(char16_t(kRawBase + p[i]));
            // Only one byte is given up, so a valid sequence starting at the next byte is still
            // recognised.
            ++i;
            continue;
        }
        out += QString::fromUtf8(reinterpret_cast<const char *>(p + i), n);
        i += n;
    }
    return out;
}

QByteArray fileNameBytes(const QString &name) {
    if (!fileNameHasRawBytes(name))
        return name.toUtf8();
    QByteArray out;
    out.reserve(name.size());
    qsizetype from = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name.at(i).unicode();
        if (!isRawAt(name, i))
            continue;
        // Writes the ordinary text since the last kept byte as one run, then the byte itself.
        out += QStringView(name).mid(from, i - from).toUtf8();
        out += char(u - kRawBase);
        from = i + 1;
    }
    out += QStringView(name).mid(from).toUtf8();
    return out;
}

bool fileNameHasRawBytes(const QString &name) {
    for (qsizetype i = 0; i < name.size(); ++i)
        if (isRawAt(name, i))
            return true;
    return false;
}

QString readableFileName(const QString &name) {
    if (!fileNameHasRawBytes(name))
        return name;
    QString out = name;
    // Each kept unit is replaced by one character, so indexes stay aligned: U+DCE9 becomes U+00E9.
    for (qsizetype i = 0; i < name.size(); ++i)
        if (isRawAt(name, i))
            out[i] = QChar(char16_t(name.at(i).unicode() - kRawBase));
    return out;
}

QString fileUrlOfPath(const QString &path) {
    // The bytes themselves: QUrl's encoder would take them as UTF-8 text first.
    return QStringLiteral("file://") + QString::fromLatin1(fileNameBytes(path).toPercentEncoding("/"));
}

}  // namespace vexo
