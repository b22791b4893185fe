#include "features/media/xml_text.h"

#include <QRegularExpression>

namespace vexo {

namespace {

std::optional<char32_t> codePoint(QStringView digits, int base)
{
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.mid(1);
    if (digits.size() > 8)
        return std::nullopt;
    bool ok = false;
    const qulonglong v = digits.toULongLong(&ok, base);
    if (!ok || v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return std::nullopt;
    return char32_t(v);
}

std::optional<QString> replaceRefs(const QString &text, const QRegularExpression &re, int base)
{
    QString out;
    qsizetype at = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const std::optional<char32_t> cp = codePoint(m.capturedView(1), base);
        if (!cp)
            return std::nullopt;
        out += QStringView(text).mid(at, m.capturedStart() - at);
        out += QString::fromUcs4(&*cp, 1);
        at = m.capturedEnd();
    }
    if (at == 0)
        return text;
    out += QStringView(text).mid(at);
    return out;
}

}  // namespace

std::optional<QString> unescapeXmlText(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    static const QRegularExpression hex(QStringLiteral("&#x([0-9a-fA-F]+);"));
    static const QRegularExpression dec(QStringLiteral("&#(\\d+);"));
    QString s = text;
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&apos;"), QLatin1String("'"));
    std::optional<QString> refs = replaceRefs(s, hex, 16);
    if (refs)
        refs = replaceRefs(*refs, dec, 10);
    if (!refs)
        return std::nullopt;
    refs->replace(QLatin1String("&amp;"), QLatin1String("&"));
    return refs;
}

}  // namespace vexo
