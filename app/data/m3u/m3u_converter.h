// Turns a parsed M3U playlist into the six Xtream-shaped list files and the M3U index.
#pragma once

#include "data/m3u/m3u_index.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <span>

namespace vexo {

struct M3uPlaylist;

enum class M3uKind { live, movie, episode };

struct M3uClass {
    M3uKind kind = M3uKind::live;
    std::optional<qint64> xtreamId;  // the provider's own stream id, when the link reveals it
    bool operator==(const M3uClass &) const = default;
};

struct M3uEpisodeRef {
    int episode = 0;
    int season = 0;
    QString show;  // may be empty
};

// Season, episode and show name of a title such as "Show S01E05" or "Yol 2. Sezon 14. Bölüm".
std::optional<M3uEpisodeRef> episodeOf(const QString &title);
// The same by the patterns alone: the reference of episodeOf's hand-written paths.
std::optional<M3uEpisodeRef> episodeOfByPatterns(const QString &title);

// The base name of the quality parser: the key that matches guide channels to playlist channels.
QString guideNameKey(const QString &name);

// Writes get_live_categories.json, get_vod_categories.json, get_series_categories.json,
// get_live_streams.json, get_vod_streams.json, get_series.json and m3u_index.json into
// `outputFolder`. Throws std::runtime_error when a file cannot be written.
M3uIndex convertM3u(const M3uPlaylist &playlist, const QString &outputFolder);
// The same for a playlist read in parts (readM3uFileParts), taken one after the other. Work that
// looks at each entry on its own is shared among threads in runs of `runLength` entries (0: as
// many runs as cores, none shorter than 16 384 entries).
M3uIndex convertM3u(std::span<const M3uPlaylist> parts, const QString &outputFolder, size_t runLength = 0);

// Parses the playlist file (reporting progress, then the entry count once more) and converts it.
// Blocking: for worker threads.
M3uIndex convertM3uFileBlocking(const QString &path, const QString &outputFolder,
                                const std::function<void(int)> &progress = {});
// The same on a worker thread.
QCoro::Task<M3uIndex> convertM3uFile(QString path, QString outputFolder, std::function<void(int)> progress = {});

// How the converter classifies one entry on its own (exposed for tests): none when the entry is
// left to its group.
struct M3uEntry;
std::optional<M3uClass> m3uSureClass(const M3uEntry &entry);

}  // namespace vexo
