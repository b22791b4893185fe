// The look of subtitle text, stored in the settings as "subtitleStyle".
#pragma once

#include "core/json_file.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QVariantList>
#include <QtGlobal>

#include <optional>

namespace vexo {

struct TextShadow {
    QPointF offset;
    double blurRadius = 0;
    QColor color;
    bool operator==(const TextShadow &) const = default;
};

// What subtitle text is drawn with.
struct SubtitleTextStyle {
    QColor color;
    std::optional<QColor> background;  // none: no box behind the text
    double fontSize = 0;
    int weight = 600;
    double lineHeight = 0;  // in pixels
    QList<TextShadow> shadows;
};

// Eight one-pixel-blurred copies around the letters, which read as an outline.
QList<TextShadow> outlineShadows(const QColor &color);
// For QML: maps with "x", "y", "blur" and "color".
QVariantList shadowMaps(const QList<TextShadow> &shadows);

class SubtitleStyle {
public:
    static constexpr double kMinScale = 0.6;
    static constexpr double kMaxScale = 2.0;

    // Fields to replace in copyWith; absent ones are kept.
    struct Changes {
        std::optional<double> scale;
        std::optional<quint32> textColor;
        std::optional<quint32> backgroundColor;
        std::optional<bool> outline;
        std::optional<quint32> outlineColor;
        std::optional<bool> bold;
    };

    SubtitleStyle() = default;  // the default style
    static const SubtitleStyle &defaults();

    // Never fails: wrong types and missing keys keep their defaults; the scale is clamped.
    static SubtitleStyle fromJson(const Json &map, std::optional<double> legacyScale = std::nullopt);
    Json toJson() const;
    SubtitleStyle copyWith(const Changes &changes) const;

    double scale() const { return m_scale; }
    quint32 textColor() const { return m_textColor; }
    quint32 backgroundColor() const { return m_backgroundColor; }
    bool outline() const { return m_outline; }
    quint32 outlineColor() const { return m_outlineColor; }
    bool bold() const { return m_bold; }

    QColor textColorValue() const { return QColor::fromRgba(m_textColor); }
    QColor backgroundColorValue() const { return QColor::fromRgba(m_backgroundColor); }
    QColor outlineColorValue() const { return QColor::fromRgba(m_outlineColor); }
    SubtitleTextStyle textStyle(double baseSize = 32) const;

    bool operator==(const SubtitleStyle &) const = default;

private:
    double m_scale = 1.0;
    quint32 m_textColor = 0xFFFFFFFFu;
    quint32 m_backgroundColor = 0xAA000000u;
    bool m_outline = true;
    quint32 m_outlineColor = 0xFF000000u;
    bool m_bold = false;
};

size_t qHash(const SubtitleStyle &style, size_t seed = 0);

}  // namespace vexo
