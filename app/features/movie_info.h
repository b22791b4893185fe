// Reading a provider's movie info (the "info" map of a movie's details) the same way on every
// page: a value's text is trimmed and a blank one counts as absent, and where two keys carry
// one thing the first present wins.
#pragma once

#include "core/json_file.h"

#include <QString>

#include <chrono>
#include <initializer_list>
#include <optional>

namespace vexo {

// A value as text: strings trimmed, numbers and booleans as written; anything else is empty.
QString infoValueText(const Json &value);
// The text of the first of `keys` whose value is not blank; none without a map.
std::optional<QString> infoText(const Json *info, std::initializer_list<const char *> keys);
inline std::optional<QString> infoText(const Json *info, const char *key) { return infoText(info, {key}); }

std::optional<QString> movieInfoPlot(const Json *info);      // "plot", then "description"
std::optional<QString> movieInfoReleased(const Json *info);  // "releasedate", then "release_date"
std::optional<QString> movieInfoCast(const Json *info);      // "cast", then "actors"
// "duration_secs" (seconds) together with the "duration" text.
std::optional<std::chrono::seconds> movieInfoRuntime(const Json *info);
// "rating" as a decimal number; the catalog's rating when it is absent or not a number.
double movieInfoRating(const Json *info, double catalogRating);

}  // namespace vexo
