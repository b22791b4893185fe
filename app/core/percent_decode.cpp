/*
 * Decodes in one pass: escaped bytes gather in a buffer that is turned into text when a plain
 * character or the end arrives, and one bad escape or sequence rejects the whole input.
 */
#include "core/percent_decode.h"

#include <QByteArray>
#include <QStringDecoder>

namespace vexo {

namespace {

int hexValue(char16_t u) {
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<QString> percentDecodeUtf8(QStringView text, bool plusAsSpace) {
    if (!text.contains(QLatin1Char('%')) && !(plusAsSpace && text.contains(QLatin1Char('+'))))
        return text.toString();
    QString out;
    out.reserve(text.size());
    QByteArray bytes;
    auto flush = [&]() -> bool {
        if (bytes.isEmpty())
            return true;
        // Stateless makes a character cut off at the end of a run an error instead of being held
        // back for more input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(bytes);
        if (decoder.hasError())
            return false;
        out += decoded;
        bytes.clear();
        return true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('%')) {
            // Two digits must follow: in "a%4", i is 1 and 1 + 2 reaches the size 3, so the answer
            // is none.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = hexValue(text[i + 1].unicode());
            const int lo = hexValue(text[i + 2].unicode());
            if (hi < 0 || lo < 0)
                return std::nullopt;
            // "%C3%A9" adds 195 and 169, which only together decode to "é".
            bytes.append(char(hi * 16 + lo));
            i += 2;
            continue;
        }
        if (!flush())
            return std::nullopt;
        out += (plusAsSpace && c == QLatin1Char('+')) ? QChar(u' ') : c;
    }
    if (!flush())
        return std::nullopt;
    return out;
}

}  // namespace vexo
