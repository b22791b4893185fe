/*
 * Reads loosely typed service replies without throwing on a missing member or an unexpected type.
 * The readers chain: member yields a null for what is absent, and the converters turn that into
 * empty text, 0 or false.
 */
#include "features/subtitles/service_json.h"

#include <cmath>
#include <limits>

namespace vexo::subtitle_json {

QString textOf(const nlohmann::json &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    // Must precede the signed test, which is also true for unsigned numbers and would misread
    // values above the qint64 range.
    if (v.is_number_unsigned())
        return QString::number(v.get<quint64>());
    if (v.is_number_integer())
        return QString::number(v.get<qint64>());
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Below this bound a double holds whole numbers exactly, so 12.0 becomes "12".
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    if (v.is_boolean())
        return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

qint64 integerOf(const nlohmann::json &v)
{
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d))
            return 0;
        // Casting a double outside the qint64 range is undefined, so large values are clamped.
        if (std::fabs(d) >= 9.0e18)
            return d > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        return static_cast<qint64>(d);
    }
    return 0;
}

const nlohmann::json &member(const nlohmann::json &object, const char *key)
{
    // Static because the function returns a reference, which must stay valid after the call.
    static const nlohmann::json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

bool isTrue(const nlohmann::json &object, const char *key)
{
    const nlohmann::json &v = member(object, key);
    return v.is_boolean() && v.get<bool>();
}

}  // namespace vexo::subtitle_json
