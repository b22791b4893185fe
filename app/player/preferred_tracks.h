// The audio and subtitle track a title should start with, from the user's language wishes.
#pragma once

#include "data/catalog/lang_hints.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>
#include <utility>

namespace vexo {

struct PlayerTrack {
    QString id;
    QString title;
    std::optional<QString> language;
    bool selected = false;
    bool inMemory = false;  // a subtitle we handed the engine as text
    QString codec = QString();
    bool operator==(const PlayerTrack &) const = default;
};

struct PlayerTracks {
    QList<PlayerTrack> audio;
    QList<PlayerTrack> subtitles;

    // From the engine's "track-list" (maps with "type", "id", "title", "lang").
    static PlayerTracks fromTrackList(const QVariantList &trackList);
};

// The selected entry of a list; "no" (off) when none is.
PlayerTrack selectedTrack(const QList<PlayerTrack> &tracks);

// Where the engine takes a subtitle handed over as text.
inline constexpr QLatin1StringView kMemorySubtitlePrefix{"memory://"};

using TrackChoice = std::pair<std::optional<PlayerTrack>, std::optional<PlayerTrack>>;

// Never chooses the "auto" and "no" pseudo-tracks or a track without a language.
TrackChoice preferredTracks(const PlayerTracks &tracks, const LangPrefs &prefs);

}  // namespace vexo
