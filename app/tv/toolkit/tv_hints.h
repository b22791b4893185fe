// Key hints on TV pages: texts whose arrow characters are drawn as arrow icons, and the hint
// line of keys and what they do.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QQmlEngine;
class QJSEngine;

namespace vexo {

enum class TvArrow { none, left, right, up, down };

struct TvHintSpan {
    TvArrow arrow = TvArrow::none;  // none: a run of text
    QString text;                   // the run, or the arrow character as written
    bool operator==(const TvHintSpan &) const = default;
};

// The arrow a user-perceived character stands for ("◄" and "◀" left, "►" and "▶" right, "▲" up,
// "▼" down, also with a variation selector), or none.
TvArrow tvArrowOf(QStringView character);
// Walks the text by user-perceived characters: each arrow becomes a span of its own, the runs of
// other characters between them text spans.
std::vector<TvHintSpan> tvHintSpans(const QString &text);
bool tvHasArrow(const QString &text);

struct TvKeyHint {
    QString key;  // the key's text: a word or an arrow character
    QString label;
    bool operator==(const TvKeyHint &) const = default;
    QString text() const { return key + QLatin1Char(' ') + label; }
};

// The accessibility label of a hint line: the hints' text forms joined by ", ".
QString tvKeyHintsLabel(const std::vector<TvKeyHint> &hints);
// The width of the rule between two hints for a font size f: clamp(f / 10, 1, 3).
double tvHintRuleWidth(double fontSize);

// QML singleton `TvHints`.
class TvHints : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvHints)
    QML_SINGLETON
public:
    using QObject::QObject;
    static TvHints *create(QQmlEngine *, QJSEngine *);

    // [{arrow: "" | "left" | "right" | "up" | "down", text}]
    Q_INVOKABLE QVariantList spans(const QString &text) const;
    Q_INVOKABLE bool hasArrow(const QString &text) const { return tvHasArrow(text); }
    // The glyph drawn for an arrow name.
    Q_INVOKABLE QString glyph(const QString &arrow) const;
    // From [{key, label}].
    Q_INVOKABLE QString label(const QVariantList &hints) const;
    Q_INVOKABLE double ruleWidth(double fontSize) const { return tvHintRuleWidth(fontSize); }
};

}  // namespace vexo
