/*
 * Turns a provider's loosely typed JSON into a sorted episode list and works out where a user
 * picks the series up again. The small readers at the top accept a number or a text for the same
 * field and yield an empty value instead of throwing, so one odd field does not cost the whole
 * list. readSeason() builds episodes from them, parseEpisodes() feeds it one season at a time and
 * sorts, and episodesOfSeriesAnswer() also hands the ids to the store. The resume functions rely
 * on that order: "next" means the next element of the vector.
 */
#include "player/episode_list.h"

#include "data/stores/user_store.h"

#include <algorithm>
#include <stdexcept>
#include <cmath>

namespace vexo {

namespace {

// Ids may come as 42 or "42"; both become the text "42", so they compare equal later. Null,
// booleans, fractions, lists and maps give an empty text.
QString textOf(const Json &v) {
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer())
        return QString::number(v.get<qint64>());
    if (v.is_number_unsigned())
        return QString::number(v.get<quint64>());
    return {};
}

// A whole number sent as a number or as a text of digits; "12.0", words and fractions are none.
std::optional<qint64> wholeNumberOf(const Json &v) {
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_unsigned())
        return qint64(std::min<quint64>(v.get<quint64>(), quint64(INT64_MAX)));
    if (v.is_string()) {
        bool ok = false;
        // toLongLong must consume the whole text, so " 7 " gives 7 after trimming, while "7a" and
        // an empty text give none.
        const qint64 n = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    return std::nullopt;
}

// Limits before narrowing, so 5000000000 becomes 2147483647 and does not wrap to an unrelated
// number.
int clampedInt(qint64 n) { return int(std::clamp<qint64>(n, INT32_MIN, INT32_MAX)); }

// Returns a reference to a shared null when the name is missing or the value is not a map, so
// lookups can be chained: with no "info", at(info, "plot") is simply null. Otherwise the reference
// points into the caller's JSON and lives only as long as that.
const Json &at(const Json &object, const char *name) {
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

std::optional<QString> webAddress(const Json &v) {
    const QString t = textOf(v).trimmed();
    return t.startsWith(QLatin1String("http")) ? std::optional<QString>(t) : std::nullopt;
}

void readSeason(const Json &list, int defaultSeason, std::vector<Episode> &out) {
    if (!list.is_array())
        return;
    for (const Json &e : list) {
        if (!e.is_object())
            continue;
        Episode ep;
        ep.id = textOf(at(e, "id"));
        if (ep.id.isEmpty())
            continue;
        // The entry's own season wins over the one its list stands under; that one only fills in
        // when the field is missing or unreadable.
        ep.season = clampedInt(wholeNumberOf(at(e, "season")).value_or(defaultSeason));
        ep.episodeNum = clampedInt(wholeNumberOf(at(e, "episode_num")).value_or(0));
        ep.title = textOf(at(e, "title")).trimmed();
        ep.containerExtension = textOf(at(e, "container_extension"));
        if (ep.containerExtension.isEmpty())
            ep.containerExtension = QStringLiteral("mp4");
        const Json &info = at(e, "info");
        ep.image = webAddress(at(info, "movie_image"));
        if (!ep.image)
            ep.image = webAddress(at(info, "cover_big"));
        ep.plot = optText(at(info, "plot"));
        if (!ep.plot)
            ep.plot = optText(at(info, "description"));
        // A negative or unreadable length becomes 0.
        ep.durationSecs = int(std::clamp<qint64>(wholeNumberOf(at(info, "duration_secs")).value_or(0), 0, INT32_MAX));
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
            // A key "2" gives season 2 and a key "Specials" gives season 1.
            readSeason(it.value(), ok ? season : 1, out);
        }
    } else if (episodes.is_array()) {
        int season = 1;
        // The number goes up for elements that are not lists too, so in [[a], null, [b]] the
        // episode b still lands in season 3.
        for (const Json &list : episodes)
            readSeason(list, season++, out);
    }
    // Seasons can arrive out of order, for instance "10" before "2" when keys are in text order.
    // Being stable, the sort leaves episodes that compare equal in the order the provider sent
    // them.
    std::stable_sort(out.begin(), out.end(), compareEpisodes);
    return out;
}

std::vector<Episode> episodesOfSeriesAnswer(const Json &answer, qint64 seriesId, UserStore *store) {
    if (!answer.is_object())
        throw std::runtime_error("the series information is not a map");
    const auto it = answer.find("episodes");
    // A missing "episodes" is read as null and gives an empty list, not an error.
    std::vector<Episode> episodes = parseEpisodes(it == answer.end() ? Json() : *it);
    if (store) {
        QStringList ids;
        for (const Episode &e : episodes)
            ids << e.id;
        store->rememberSeriesEpisodes(seriesId, ids);
    }
    return episodes;
}

std::optional<ResumeTarget> seriesResumeTarget(const std::vector<Episode> &episodes, const UserStore *store,
                                               qint64 seriesId) {
    if (episodes.empty() || !store)
        return std::nullopt;
    // Progress is stored under "ep:" plus the episode id, the same key progress() is asked for
    // below.
    const auto watched = [&](const Episode &e) { return store->isWatched(QStringLiteral("ep:") + e.id); };
    const std::optional<SeriesPointer> pointer = store->seriesPointer(seriesId);
    const auto at = pointer ? std::find_if(episodes.begin(), episodes.end(),
                                           [&](const Episode &e) { return e.id == pointer->episodeId; })
                            : episodes.end();
    // Also reached when the pointer names an episode that is no longer in the list.
    if (at == episodes.end()) {
        const auto first = std::find_if_not(episodes.begin(), episodes.end(), watched);
        // The end means everything is watched; the beginning means the first episode is still
        // unwatched. Neither leaves a place to resume, and seriesResume() then falls back to the
        // first episode.
        if (first == episodes.end() || first == episodes.begin())
            return std::nullopt;
        return ResumeTarget{*first, 0};
    }
    const std::optional<Progress> progress = store->progress(QStringLiteral("ep:") + at->id);
    // The position must be strictly above the minimum; at or below it the episode counts as barely
    // begun and restarts from 0 further down.
    if (progress && progress->position > Progress::kResumeMinMs && !progress->finished())
        return ResumeTarget{*at, progress->position};
    if (isWatchedProgress(progress)) {
        // Only episodes after the pointer are searched, so an earlier one the user skipped is not
        // offered.
        const auto next = std::find_if_not(at + 1, episodes.end(), watched);
        if (next != episodes.end())
            return ResumeTarget{*next, 0};
        // Everything later is watched already: with the pointer on 2 of 3 this gives 3, and with
        // the pointer on 3 it gives 3 again, from the start.
        return ResumeTarget{at + 1 != episodes.end() ? *(at + 1) : *at, 0};
    }
    return ResumeTarget{*at, 0};
}

std::optional<ResumeTarget> seriesResume(const std::vector<Episode> &episodes, const UserStore *store,
                                         qint64 seriesId) {
    if (episodes.empty())
        return std::nullopt;
    if (std::optional<ResumeTarget> target = seriesResumeTarget(episodes, store, seriesId))
        return target;
    return ResumeTarget{episodes.front(), 0};
}

}  // namespace vexo
