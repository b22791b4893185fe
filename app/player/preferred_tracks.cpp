/*
 * Reduces the engine's track maps to typed audio and subtitle lists, then picks at most one track
 * from each by comparing normalized language codes with the user's wishes. The lists keep the
 * engine's order, and that order decides between several matches. An empty choice is a valid
 * result and means that nothing fitted.
 */
#include "player/preferred_tracks.h"

#include <QVariantMap>

namespace vexo {

namespace {

std::optional<QString> languageOf(const PlayerTrack &track)
{
    // Empty for the pseudo-tracks and for a missing language, which is how both loops in
    // preferredTracks skip them.
    if (track.id == QLatin1String("auto") || track.id == QLatin1String("no") || !track.language)
        return std::nullopt;
    return normalizeLangCode(*track.language);
}

}  // namespace

PlayerTracks PlayerTracks::fromTrackList(const QVariantList &trackList)
{
    PlayerTracks out;
    for (const QVariant &entry : trackList) {
        const QVariantMap map = entry.toMap();
        const QString type = map.value(QStringLiteral("type")).toString();
        PlayerTrack track;
        track.id = map.value(QStringLiteral("id")).toString();
        track.title = map.value(QStringLiteral("title")).toString();
        if (const QVariant lang = map.value(QStringLiteral("lang")); lang.isValid() && !lang.toString().isEmpty())
            track.language = lang.toString();
        track.selected = map.value(QStringLiteral("selected")).toBool();
        track.codec = map.value(QStringLiteral("codec")).toString();
        // A missing key reads as an empty string, so a track without a filename comes out false.
        track.inMemory = map.value(QStringLiteral("external-filename")).toString().startsWith(kMemorySubtitlePrefix);
        // Entries of another type, such as video, are dropped.
        if (type == QLatin1String("audio"))
            out.audio << track;
        else if (type == QLatin1String("sub"))
            out.subtitles << track;
    }
    return out;
}

PlayerTrack selectedTrack(const QList<PlayerTrack> &tracks)
{
    for (const PlayerTrack &t : tracks) {
        if (t.selected)
            return t;
    }
    return PlayerTrack{QStringLiteral("no"), QString(), std::nullopt};
}

TrackChoice preferredTracks(const PlayerTracks &tracks, const LangPrefs &prefs)
{
    TrackChoice choice;
    for (const PlayerTrack &track : tracks.audio) {
        const std::optional<QString> lang = languageOf(track);
        if (!lang)
            continue;
        // Track order beats wish order: with both de and en wanted and tracks en, de, the en track
        // wins.
        if (prefs.audioWanted.contains(*lang)) {
            choice.first = track;
            break;
        }
        // Without a wish, the first track that isn't avoided; a wish never falls back.
        if (prefs.audioWanted.isEmpty() && !choice.first && !prefs.audioBlocked.contains(*lang))
            choice.first = track;
    }
    // No fallback here: an empty subsRequired leaves the second choice empty.
    for (const PlayerTrack &track : tracks.subtitles) {
        const std::optional<QString> lang = languageOf(track);
        if (lang && prefs.subsRequired.contains(*lang)) {
            choice.second = track;
            break;
        }
    }
    return choice;
}

}  // namespace vexo
