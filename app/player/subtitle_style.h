// The look of subtitle text, stored in the settings as "subtitleStyle".
#pragma once

#include "core/json_file.h"

#include <QtGlobal>

#include <optional>

namespace vexo {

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
