/*
 * Reads a subtitle look from JSON, writes it back, and derives from it the values text is drawn
 * with. fromJson collects the readable fields as optional changes and lays them over the defaults
 * through copyWith, which keeps the scale in range. textStyle then works out sizes, weight,
 * background and shadows from the packed fields, and shadowMaps converts a shadow list into
 * variant maps.
 */
#include "data/stores/subtitle_style.h"

#include <QVariantMap>

#include <QHashFunctions>

#include <algorithm>

namespace vexo {

namespace {

// A fractional number such as 1.0 counts as no colour. A negative integer is read as signed first
// and then wraps, so -1 becomes 0xFFFFFFFF, opaque white.
std::optional<quint32> colorAt(const Json &map, const char *key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number_integer())
        return std::nullopt;
    // Colours are full 32-bit ARGB values; anything wider keeps its low 32 bits.
    return quint32(it->is_number_unsigned() ? it->get<quint64>() : quint64(it->get<qint64>()));
}

std::optional<bool> boolAt(const Json &map, const char *key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

}  // namespace

const SubtitleStyle &SubtitleStyle::defaults() {
    static const SubtitleStyle style;
    return style;
}

SubtitleStyle SubtitleStyle::fromJson(const Json &map, std::optional<double> legacyScale) {
    if (!map.is_object())
        return defaults().copyWith({.scale = legacyScale});
    Changes c;
    // A numeric "scale" wins over legacyScale, which counts only when the key is missing or holds
    // another type. With neither, the default 1.0 stays.
    const auto scale = map.find("scale");
    if (scale != map.end() && scale->is_number())
        c.scale = scale->get<double>();
    else
        c.scale = legacyScale;
    c.textColor = colorAt(map, "fg");
    c.backgroundColor = colorAt(map, "bg");
    c.outline = boolAt(map, "outline");
    c.outlineColor = colorAt(map, "outlineColor");
    c.bold = boolAt(map, "bold");
    return defaults().copyWith(c);
}

Json SubtitleStyle::toJson() const {
    Json j = Json::object();
    j["scale"] = m_scale;
    j["fg"] = m_textColor;
    j["bg"] = m_backgroundColor;
    j["outline"] = m_outline;
    j["outlineColor"] = m_outlineColor;
    j["bold"] = m_bold;
    return j;
}

SubtitleStyle SubtitleStyle::copyWith(const Changes &c) const {
    SubtitleStyle s = *this;
    // The range check runs on each copy, also when no scale is given: 3.0 becomes 2.0 and 0.1
    // becomes 0.6.
    const double scale = c.scale.value_or(m_scale);
    // A NaN scale cannot be clamped meaningfully; it reads as the default size.
    s.m_scale = scale == scale ? std::clamp(scale, kMinScale, kMaxScale) : 1.0;
    if (c.textColor)
        s.m_textColor = *c.textColor;
    if (c.backgroundColor)
        s.m_backgroundColor = *c.backgroundColor;
    if (c.outline)
        s.m_outline = *c.outline;
    if (c.outlineColor)
        s.m_outlineColor = *c.outlineColor;
    if (c.bold)
        s.m_bold = *c.bold;
    return s;
}

// Mixes in the same six fields the defaulted comparison looks at, so equal styles hash alike.
size_t qHash(const SubtitleStyle &s, size_t seed) {
    return qHashMulti(seed, s.scale(), s.textColor(), s.backgroundColor(), s.outline(), s.outlineColor(), s.bold());
}

QList<TextShadow> outlineShadows(const QColor &color)
{
    // The diagonal copies lie about 1.98 from the text (1.4 times the root of 2), the straight
    // ones 1.4.
    constexpr double d = 1.4;
    const QPointF offsets[] = {{-d, -d}, {d, -d}, {-d, d}, {d, d}, {0, -d}, {0, d}, {-d, 0}, {d, 0}};
    QList<TextShadow> shadows;
    for (const QPointF &offset : offsets)
        shadows.append({offset, 1.0, color});
    return shadows;
}

QVariantList shadowMaps(const QList<TextShadow> &shadows)
{
    QVariantList out;
    for (const TextShadow &shadow : shadows) {
        out.append(QVariantMap{{QStringLiteral("x"), shadow.offset.x()},
                               {QStringLiteral("y"), shadow.offset.y()},
                               {QStringLiteral("blur"), shadow.blurRadius},
                               {QStringLiteral("color"), shadow.color}});
    }
    return out;
}

SubtitleTextStyle SubtitleStyle::textStyle(double baseSize) const
{
    SubtitleTextStyle style;
    style.color = textColorValue();
    // The top byte is the alpha. The default 0xAA000000 has 0xAA there and gets a box, while
    // 0x00FFFFFF gets none although its colour bits are set.
    if ((m_backgroundColor >> 24) != 0)
        style.background = backgroundColorValue();
    style.fontSize = baseSize * m_scale;
    style.weight = m_bold ? 800 : 600;
    // Follows the scaled size: base 32 at scale 1.5 gives a font of 48 and a line height of 67.2.
    style.lineHeight = 1.4 * style.fontSize;
    if (m_outline)
        style.shadows = outlineShadows(outlineColorValue());
    return style;
}

}  // namespace vexo
