/*
 * Derives a recording's state, length and kind of target from its fields, and turns it into JSON
 * and back. Writing leaves out the channel key, the adult flag and the clip length when they are
 * not set, while an open end or a missing local path is written as null. Reading accepts those
 * gaps but is strict about types: one wrong value rejects the whole recording instead of giving a
 * half-filled one. Flags are the exception and fall back to false.
 */
#include "features/recording/tv_recording.h"

#include "core/clock.h"
#include "features/adult_lock.h"

#include <algorithm>

namespace vexo {

bool TvRecording::hidden() const { return !AdultLock::instance()->listsRecording(channel, adult, channelKey); }

bool TvRecording::asksPin() const { return AdultLock::instance()->guardsRecording(channel, adult, channelKey); }

// The order decides. A missing end wins over everything, and parts that are all up make it done
// even with the failed flag set. An ended recording without parts is done too, as all_of is true
// for an empty list.
TvRecordingState TvRecording::state() const {
    if (!ended)
        return TvRecordingState::recording;
    if (std::all_of(parts.begin(), parts.end(), [](const TvRecordingPart &p) { return p.up; }))
        return TvRecordingState::done;
    return failed ? TvRecordingState::failed : TvRecordingState::uploading;
}

// Without an end the length runs to the current time, so it grows between calls.
qint64 TvRecording::lengthMs() const { return started.msecsTo(ended ? *ended : Clock::now()); }

bool TvRecording::local() const { return target == QLatin1String("tv") || target.startsWith(QLatin1String("usb:")); }

bool TvRecording::onDisk() const { return target.startsWith(QLatin1String("usb:")); }

Json TvRecordingPart::toJson() const {
    Json j = Json::object();
    j["name"] = name.toStdString();
    j["local"] = local ? Json(local->toStdString()) : Json(nullptr);
    j["up"] = up;
    return j;
}

Json TvRecording::toJson() const {
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["channel"] = channel.toStdString();
    if (channelKey)
        j["channelKey"] = channelKey->toStdString();
    if (adult)
        j["adult"] = true;
    j["started"] = started.toMSecsSinceEpoch();
    j["ended"] = ended ? Json(ended->toMSecsSinceEpoch()) : Json(nullptr);
    j["target"] = target.toStdString();
    j["targetName"] = targetName.toStdString();
    j["outside"] = outside;
    j["folder"] = folder.toStdString();
    Json list = Json::array();
    for (const TvRecordingPart &p : parts)
        list.push_back(p.toJson());
    j["parts"] = std::move(list);
    j["failed"] = failed;
    if (clipSeconds)
        j["clip"] = *clipSeconds;
    return j;
}

namespace {

// Throws when the value is not a string, so callers check the type first.
QString text(const Json &j) { return QString::fromStdString(j.get<std::string>()); }

// Milliseconds of a date-time the file may hold: an integer within the range dates have.
std::optional<QDateTime> instant(const Json &j) {
    // A fraction such as 1.5 or a number in quotes is refused.
    if (!j.is_number_integer())
        return std::nullopt;
    const qint64 ms = j.get<qint64>();
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    if (!t.isValid())
        return std::nullopt;
    return t.toLocalTime();
}

// Missing, null, 1 and "true" all give false, so a damaged flag does not cost the recording.
bool exactlyTrue(const Json &j, const char *key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

std::optional<TvRecording> TvRecording::fromJson(const Json &j) {
    if (!j.is_object())
        return std::nullopt;
    // contains comes before the index, because reading a missing key of a const object is
    // undefined.
    const auto isText = [&](const char *key) { return j.contains(key) && j[key].is_string(); };
    const auto textOrNull = [&](const char *key) { return !j.contains(key) || j[key].is_null() || j[key].is_string(); };
    if (!isText("id") || !isText("channel") || !isText("target") || !isText("folder"))
        return std::nullopt;
    if (!j.contains("started") || !textOrNull("channelKey") || !textOrNull("targetName"))
        return std::nullopt;
    TvRecording r;
    r.id = text(j["id"]);
    r.channel = text(j["channel"]);
    r.target = text(j["target"]);
    r.folder = text(j["folder"]);
    const std::optional<QDateTime> started = instant(j["started"]);
    if (!started)
        return std::nullopt;
    r.started = *started;
    if (j.contains("channelKey") && j["channelKey"].is_string())
        r.channelKey = text(j["channelKey"]);
    if (j.contains("targetName") && j["targetName"].is_string())
        r.targetName = text(j["targetName"]);
    // Null or missing means still recording. An end that does not read rejects the entry, which
    // would otherwise look like a running recording.
    if (j.contains("ended") && !j["ended"].is_null()) {
        const std::optional<QDateTime> ended = instant(j["ended"]);
        if (!ended)
            return std::nullopt;
        r.ended = ended;
    }
    r.adult = exactlyTrue(j, "adult");
    r.outside = exactlyTrue(j, "outside");
    r.failed = exactlyTrue(j, "failed");
    if (j.contains("parts") && !j["parts"].is_null()) {
        if (!j["parts"].is_array())
            return std::nullopt;
        for (const Json &p : j["parts"]) {
            // One bad part rejects the whole recording, so a part is not lost unnoticed.
            if (!p.is_object() || !p.contains("name") || !p["name"].is_string())
                return std::nullopt;
            TvRecordingPart part;
            part.name = text(p["name"]);
            if (p.contains("local") && !p["local"].is_null()) {
                if (!p["local"].is_string())
                    return std::nullopt;
                part.local = text(p["local"]);
            }
            // Without a proper flag the part counts as not yet at the target.
            part.up = exactlyTrue(p, "up");
            r.parts << part;
        }
    }
    if (j.contains("clip") && !j["clip"].is_null()) {
        if (!j["clip"].is_number_integer())
            return std::nullopt;
        r.clipSeconds = int(j["clip"].get<qint64>());
    }
    return r;
}

}  // namespace vexo
