// parseQuality: quality tokens, modifiers and the grouping base of a live stream name.
#include "data/catalog_builder.h"

#include "core/text_helpers.h"

#include <QRegularExpression>

#include <array>

namespace vexo {

namespace {

constexpr auto kCi = QRegularExpression::CaseInsensitiveOption;

struct QualityRow {
    QRegularExpression re;
    const char *label;
    qint64 rank;
};

QRegularExpression bounded(const QString &alternatives) {
    return QRegularExpression(QStringLiteral("(?<![A-Za-z0-9])(") + alternatives + QStringLiteral(")(?![A-Za-z0-9])"),
                              kCi);
}

const std::array<QualityRow, 7> &qualityRows() {
    static const std::array<QualityRow, 7> rows = {{
        {bounded(QString::fromUtf8("4K|UHD|2160P|\u1D41\u1D34\u1D30|\u2074\u1D37")), "4K", 2160},
        {bounded(QString::fromUtf8("FHD|FULL\\s?HD|1080[PI]|\u1DA0\u1D34\u1D30")), "FHD", 1080},
        {bounded(QString::fromUtf8("HD|720P|\u1D34\u1D30")), "HD", 720},
        {bounded(QStringLiteral("576P")), "SD", 576},
        {bounded(QString::fromUtf8("SD|480P|\u02E2\u1D30")), "SD", 480},
        {bounded(QStringLiteral("360P")), "360p", 360},
        {bounded(QStringLiteral("LQ")), "LQ", 300},
    }};
    return rows;
}

// All rows at once: when this finds nothing, no row can match (nothing is replaced).
const QRegularExpression &anyQuality() {
    static const QRegularExpression re = bounded(QString::fromUtf8(
        "4K|UHD|2160P|\u1D41\u1D34\u1D30|\u2074\u1D37|FHD|FULL\\s?HD|1080[PI]|\u1DA0\u1D34\u1D30|HD|720P|"
        "\u1D34\u1D30|576P|SD|480P|\u02E2\u1D30|360P|LQ"));
    return re;
}

const QRegularExpression &modifierPattern() {
    static const QRegularExpression re = bounded(QString::fromUtf8(
        "HEVC|H\\.?265|H\\.?264|RAW|\u02B3\u1D43\u02B7|\u1D3F\u1D2C\u1D42|50\\s?FPS|60\\s?FPS|25\\s?FPS|HDR|YEDEK|"
        "BACKUP"));
    return re;
}

const QRegularExpression &rawPattern() {
    static const QRegularExpression re(QString::fromUtf8("^(?:RAW|\u02B3\u1D43\u02B7|\u1D3F\u1D2C\u1D42)$"), kCi);
    return re;
}

QString modifierText(const QString &match) {
    if (rawPattern().match(match).hasMatch())
        return QStringLiteral("RAW");
    QString m = match.toUpper();
    m.remove(QLatin1Char(' '));
    m.remove(QLatin1Char('.'));
    // \s? of the pattern may have matched other white space.
    m = m.simplified().remove(QLatin1Char(' '));
    if (m == QLatin1String("H265"))
        m = QStringLiteral("HEVC");
    return m;
}

bool hasAnyOf(const QString &s, QLatin1String chars) {
    for (QChar c : s) {
        if (c.unicode() < 128 && chars.contains(QLatin1Char(char(c.unicode()))))
            return true;
    }
    return false;
}

// \s of the ECMAScript dialect: Unicode white space plus the BOM.
inline bool isEcmaSpace(char32_t c) { return c == 0xFEFF || QChar::isSpace(c); }

inline bool isEdgeStrip(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Symbol_Other:
    case QChar::Symbol_Modifier:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return isEcmaSpace(c);
    }
}

inline bool isBaseKeep(char32_t c) {
    if (c == U':' || c == U'+')
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

// The grouping base from the folded display name.
QString baseOf(const QString &folded) {
    const std::u32string cps = folded.toStdU32String();
    size_t from = 0, to = cps.size();
    while (from < to && isEdgeStrip(cps[from]))
        ++from;
    while (to > from && isEdgeStrip(cps[to - 1]))
        --to;
    std::u32string out;
    out.reserve(to - from);
    bool inGap = false;
    for (size_t k = from; k < to; ++k) {
        const char32_t c = cps[k];
        if (isBaseKeep(c)) {
            out.push_back(c);
            inGap = false;
        } else if (!inGap) {
            out.push_back(U' ');
            inGap = true;
        }
    }
    // Collapse and trim: only single spaces remain between kept runs, so trim the ends.
    size_t b = 0, e = out.size();
    while (b < e && out[b] == U' ')
        ++b;
    while (e > b && out[e - 1] == U' ')
        --e;
    QString base = QString::fromUcs4(out.data() + b, qsizetype(e - b));
    if (base.endsWith(QLatin1String(" tv")))
        base.chop(3);
    return base;
}

}  // namespace

QualityInfo parseQuality(const QString &name) {
    QualityInfo q;
    QString work = name;
    bool found = false;
    if (anyQuality().match(work).hasMatch()) {
        for (const QualityRow &row : qualityRows()) {
            if (!row.re.match(work).hasMatch())
                continue;
            work.replace(row.re, QStringLiteral(" "));
            if (!found) {
                q.label = QLatin1String(row.label);
                q.rank = row.rank;
                found = true;
            }
        }
    }

    QStringList modifiers;
    bool anyModifier = false;
    for (auto it = modifierPattern().globalMatch(work); it.hasNext();) {
        const QString m = modifierText(it.next().captured(1));
        anyModifier = true;
        if (!modifiers.contains(m))
            modifiers.append(m);
    }

    QString display = work;
    if (anyModifier)
        display.replace(modifierPattern(), QStringLiteral(" "));
    if (hasAnyOf(display, QLatin1String("[("))) {
        static const QRegularExpression bitrate(QStringLiteral("[\\[(]\\s*\\d+\\s*(KB|KBPS|MB|MBPS)\\s*[\\])]"), kCi);
        display.replace(bitrate, QStringLiteral(" "));
    }
    if (hasAnyOf(display, QLatin1String("[({"))) {
        static const QRegularExpression emptyBrackets(QStringLiteral("[\\(\\[\\{]\\s*[\\)\\]\\}]"));
        display.replace(emptyBrackets, QStringLiteral(" "));
    }
    {
        // A trailing "|", "/" or "-" separator with the white space around it.
        qsizetype end = display.size();
        while (end > 0 && isEcmaSpace(display.at(end - 1).unicode()))
            --end;
        if (end > 0) {
            const QChar last = display.at(end - 1);
            if (last == u'|' || last == u'/' || last == u'-') {
                qsizetype cut = end - 1;
                while (cut > 0 && isEcmaSpace(display.at(cut - 1).unicode()))
                    --cut;
                display.truncate(cut);
            }
        }
    }
    display = display.simplified();
    if (display.isEmpty())
        display = name.trimmed();
    q.displayName = display;

    if (!found) {
        if (modifiers.removeAll(QStringLiteral("RAW")) > 0) {
            q.label = QStringLiteral("RAW");
            q.rank = 1090;
        } else {
            q.label = QStringLiteral("Standart");
            q.rank = 600;
        }
    }
    if (!modifiers.isEmpty()) {
        q.label += QLatin1Char(' ') + modifiers.join(QLatin1Char(' '));
        q.rank += 1;
    }
    q.base = baseOf(normalizeForSearch(q.displayName));
    return q;
}

}  // namespace vexo
