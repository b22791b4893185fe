// Small readers of service replies shared by the subtitle clients.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace vexo::subtitle_json {

// Text as text, numbers in decimal (whole reals without a point), true/false; else empty.
QString textOf(const nlohmann::json &v);
// An integer; a real is truncated; anything else 0.
qint64 integerOf(const nlohmann::json &v);
// The member of an object, or a null value.
const nlohmann::json &member(const nlohmann::json &object, const char *key);
bool isTrue(const nlohmann::json &object, const char *key);

}  // namespace vexo::subtitle_json
