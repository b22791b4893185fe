/*
 * Turns a provider's loosely typed series JSON into one flat, sorted list of episodes.
 * parseEpisodes accepts either outer shape and hands every inner list to readSeason, which appends
 * to a shared vector. The small readers turn missing or wrongly typed values into empty results,
 * so a bad field costs only that field, while an entry that is no object or has no id is dropped.
 */
#include "ui/widgets/episode_list.h"

#include <algorithm>
#include <cmath>

namespace vexo {

namespace {

QString textOf(const Json &v) {
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer())
        return QString::number(v.get<qint64>());
    if (v.is_number_unsigned())
        return QString::number(v.get<quint64>());
    return {};
}

// Providers send numbers as numbers or as texts.
std::optional<qint64> numberOf(const Json &v) {
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_unsigned())
        return qint64(std::min<quint64>(v.get<quint64>(), quint64(INT64_MAX)));
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // NaN and infinity read as none; a fraction is cut toward zero, 42.9 to 42.
        return std::isfinite(d) ? std::optional<qint64>(qint64(d)) : std::nullopt;
    }
    if (v.is_string()) {
        bool ok = false;
        // The whole trimmed text has to be an integer: " 12 " gives 12, while "12.5" and an empty
        // text give none.
        const qint64 n = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    return std::nullopt;
}

const Json &at(const Json &object, const char *name) {
    // A reference is returned, so every miss shares this one static null. Lookups can be chained:
    // reading a field of a missing "info" gives null again.
    static const Json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(name);
    return it == object.end() ? null : *it;
}

std::optional<QString> optText(const Json &v) {
    const QString t = textOf(v);
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

void readSeason(const Json &list, std::optional<int> seasonKey, std::vector<Episode> &out) {
    if (!list.is_array())
        return;
    for (const Json &e : list) {
        if (!e.is_object())
            continue;
        Episode ep;
        ep.id = textOf(at(e, "id"));
        if (ep.id.isEmpty())
            continue;
        // The entry's own season wins over the map key: under key "2", an entry with season "3"
        // lands in season 3. With neither, it is season 0.
        ep.season = int(numberOf(at(e, "season")).value_or(seasonKey.value_or(0)));
        ep.episodeNum = int(numberOf(at(e, "episode_num")).value_or(0));
        ep.title = textOf(at(e, "title"));
        ep.containerExtension = textOf(at(e, "container_extension"));
        const Json &info = at(e, "info");
        ep.image = optText(at(info, "movie_image"));
        ep.plot = optText(at(info, "plot"));
        // Clamped before the narrowing to int, so a negative length becomes 0 and a huge one stops
        // at INT32_MAX instead of wrapping.
        ep.durationSecs = int(std::clamp<qint64>(numberOf(at(info, "duration_secs")).value_or(0), 0, INT32_MAX));
        out.push_back(std::move(ep));
    }
}

}  // namespace

std::vector<Episode> parseEpisodes(const Json &episodes) {
    std::vector<Episode> out;
    if (episodes.is_object()) {
        for (auto it = episodes.begin(); it != episodes.end(); ++it) {
            bool ok = false;
            const int season = QString::fromStdString(it.key()).trimmed().toInt(&ok);
            // A key that is not a number still has its list read; only the fallback season is
            // lost.
            readSeason(it.value(), ok ? std::optional<int>(season) : std::nullopt, out);
        }
    } else if (episodes.is_array()) {
        for (const Json &season : episodes)
            readSeason(season, std::nullopt, out);
    }
    // Map keys are texts and need not be visited in numeric order. Entries that compare equal keep
    // the order they were read in.
    std::stable_sort(out.begin(), out.end(), compareEpisodes);
    return out;
}

}  // namespace vexo
