#include "data/stores/progress.h"

#include "data/catalog/epg_program.h"
#include "data/stores/user_store_json.h"

#include <limits>

namespace vexo {

std::optional<qint64> jsonInt(const Json &value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<Progress> Progress::fromJson(const Json &entry) {
    if (!entry.is_object())
        return std::nullopt;
    const auto p = jsonInt(json::field(entry, "p"));
    const auto d = jsonInt(json::field(entry, "d"));
    const auto t = jsonInt(json::field(entry, "t"));
    if (!p || !d || !t)
        return std::nullopt;
    return Progress(*p, *d, *t, jsonInt(json::field(entry, "w")));
}

bool Progress::finished() const {
    if (duration <= 0)
        return false;
    return position >= duration - kFinishTailMs || double(position) / double(duration) >= kFinishFraction;
}

bool Progress::resumable() const { return position > kResumeMinMs && !finished(); }

double Progress::fraction() const {
    if (duration < 1)
        return 0.0;
    const double f = double(position) / double(duration);
    return f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
}

std::optional<qint64> Progress::lastWatched() const {
    if (watchedStamp)
        return watchedStamp;
    if (finished())
        return savedAt;
    return std::nullopt;
}

std::optional<qint64> Progress::watchedAt() const {
    if (rewatchingAt(position, duration))
        return std::nullopt;
    return lastWatched();
}

bool isWatchedProgress(const std::optional<Progress> &progress) {
    return progress && progress->watchedAt().has_value();
}

}  // namespace vexo
