// Playback progress of one title, as the user store keeps it under "prog".
#pragma once

#include "core/json_file.h"

#include <QtGlobal>

#include <optional>

namespace vexo {

class Progress {
public:
    // Ends within this many ms of the end count as finished.
    static constexpr qint64 kFinishTailMs = 90000;
    static constexpr double kFinishFraction = 0.95;
    // Positions at or below this are not worth resuming.
    static constexpr qint64 kResumeMinMs = 15000;

    Progress() = default;
    Progress(qint64 position, qint64 duration, qint64 savedAt, std::optional<qint64> watchedStamp = {})
        : position(position), duration(duration), savedAt(savedAt), watchedStamp(watchedStamp) {}

    // An entry of "prog": none unless it is an object with integer "p", "d" and "t";
    // "w" is taken only when it is an integer.
    static std::optional<Progress> fromJson(const Json &entry);

    bool finished() const;
    bool resumable() const;
    double fraction() const;
    // When the title was last watched to the end: "w", else the save stamp of a finished entry.
    std::optional<qint64> lastWatched() const;
    // lastWatched, except while the position is in the middle of a re-watch.
    std::optional<qint64> watchedAt() const;

    qint64 position = 0;                 // "p", ms
    qint64 duration = 0;                 // "d", ms
    qint64 savedAt = 0;                  // "t", server-adjusted ms
    std::optional<qint64> watchedStamp;  // "w": when it was last watched to the end
};

bool isWatchedProgress(const std::optional<Progress> &progress);

// An integer JSON value as 64 bits; none for any other value.
std::optional<qint64> jsonInt(const Json &value);

}  // namespace vexo
