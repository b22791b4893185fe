/*
 * Cuts hint texts into plain runs and single arrows, and builds the spoken label of a hint line.
 * The free functions do the work on C++ types, while the QML singleton converts to and from
 * variant lists and maps. Arrows cross into QML as names, which the glyph lookup turns back into
 * one fixed character per direction.
 */
#include "tv/toolkit/tv_hints.h"

#include <QQmlEngine>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vexo {

namespace {

QString arrowName(TvArrow a) {
    switch (a) {
    case TvArrow::left: return QStringLiteral("left");
    case TvArrow::right: return QStringLiteral("right");
    case TvArrow::up: return QStringLiteral("up");
    case TvArrow::down: return QStringLiteral("down");
    case TvArrow::none: break;
    }
    return {};
}

}  // namespace

TvArrow tvArrowOf(QStringView c) {
    // A text or emoji presentation selector does not change which arrow it is.
    while (!c.isEmpty() && (c.back() == QChar(0xFE0E) || c.back() == QChar(0xFE0F)))
        c.chop(1);
    // A character outside the basic plane, or one with combining marks, takes more than one UTF-16
    // unit and so can't be an arrow.
    if (c.size() != 1)
        return TvArrow::none;
    switch (c.front().unicode()) {
    case 0x25C4:  // ◄
    case 0x25C0:  // ◀
        return TvArrow::left;
    case 0x25BA:  // ►
    case 0x25B6:  // ▶
        return TvArrow::right;
    case 0x25B2:  // ▲
        return TvArrow::up;
    case 0x25BC:  // ▼
        return TvArrow::down;
    default:
        return TvArrow::none;
    }
}

// Text is gathered lazily: runStart marks where the pending run begins and is flushed when an
// arrow or the end comes. "A ▶ B" gives "A ", the arrow and " B", spaces kept. Joining the spans
// gives the input back, and an empty text gives no spans.
std::vector<TvHintSpan> tvHintSpans(const QString &text) {
    std::vector<TvHintSpan> spans;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0, runStart = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end < 0)
            end = text.size();
        const QStringView character = QStringView(text).mid(start, end - start);
        const TvArrow arrow = tvArrowOf(character);
        if (arrow != TvArrow::none) {
            if (start > runStart)
                spans.push_back({TvArrow::none, text.mid(runStart, start - runStart)});
            spans.push_back({arrow, character.toString()});
            runStart = end;
        }
        start = end;
    }
    if (runStart < text.size())
        spans.push_back({TvArrow::none, text.mid(runStart)});
    return spans;
}

bool tvHasArrow(const QString &text) {
    const auto spans = tvHintSpans(text);
    return std::any_of(spans.begin(), spans.end(), [](const TvHintSpan &s) { return s.arrow != TvArrow::none; });
}

QString tvKeyHintsLabel(const std::vector<TvKeyHint> &hints) {
    QStringList parts;
    for (const TvKeyHint &h : hints)
        parts << h.text();
    return parts.join(QStringLiteral(", "));
}

// Size 8 gives 1, size 20 gives 2 and size 40 gives 3.
double tvHintRuleWidth(double f) { return std::clamp(f / 10.0, 1.0, 3.0); }

TvHints *TvHints::create(QQmlEngine *, QJSEngine *) {
    static TvHints *s = new TvHints;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::CppOwnership);
    return s;
}

QVariantList TvHints::spans(const QString &text) const {
    QVariantList out;
    for (const TvHintSpan &s : tvHintSpans(text))
        out << QVariantMap{{QStringLiteral("arrow"), arrowName(s.arrow)}, {QStringLiteral("text"), s.text}};
    return out;
}

// The names must match those arrowName produces. Both left characters, ◄ and ◀, come back as ◀, so
// the drawn glyph may differ from the one written; an unknown name gives an empty string.
QString TvHints::glyph(const QString &arrow) const {
    if (arrow == QLatin1String("left"))
        return QStringLiteral("\u25C0");
    if (arrow == QLatin1String("right"))
        return QStringLiteral("\u25B6");
    if (arrow == QLatin1String("up"))
        return QStringLiteral("\u25B2");
    if (arrow == QLatin1String("down"))
        return QStringLiteral("\u25BC");
    return {};
}

// A missing entry in a map reads as an empty string rather than dropping the hint. OK/Play and
// Back/Close become "OK Play, Back Close".
QString TvHints::label(const QVariantList &hints) const {
    std::vector<TvKeyHint> list;
    for (const QVariant &v : hints) {
        const QVariantMap m = v.toMap();
        list.push_back({m.value(QStringLiteral("key")).toString(), m.value(QStringLiteral("label")).toString()});
    }
    return tvKeyHintsLabel(list);
}

}  // namespace vexo
