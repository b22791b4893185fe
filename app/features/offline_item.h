// One offline download and its form in "offline.json".
#pragma once

#include "core/json_file.h"

#include <QString>

#include <optional>

namespace vexo {

// Written by name; nothing may depend on the numbers.
enum class OfflineStatus { queued, running, paused, uploading, done, failed };

QString offlineStatusName(OfflineStatus status);
std::optional<OfflineStatus> offlineStatusFrom(const QString &name);

struct OfflineItem {
    QString id;         // "off" and the creation time in microseconds; names the task and the file
    QString profileId;  // "profile"
    QString key;        // "ep:<episode id>" for an episode, else the catalogue item key
    QString itemKey;    // "item": the movie, or the series of an episode
    QString title;
    QString subLine = {};  // "sub"; empty: null
    QString picture = {};  // "img"; empty: null
    QString file = {};     // the id, ".", the extension
    QString containerExtension = QStringLiteral("mp4");  // "ext"
    Json episode = {};     // "ep": "id", "season", "number", "title", "ext"; null for a movie
    qint64 order = 0;      // "ord": shared by all profiles, smaller starts first
    OfflineStatus status = OfflineStatus::queued;
    double progress = 0;   // "p", 0..1
    qint64 bytes = 0;      // "b": the size as far as known
    std::optional<qint64> finishedAtMs = {};  // "done"
    std::optional<QString> destId = {};       // "dst": the server it is sent to; none: this device
    QString destFolder = {};                  // "dstF"
    QString destName = {};                    // "dstN"
    std::optional<QString> src = {};          // a fixed stream address
    double uploadProgress = 0;                // "up", 0..1
    QString uploadError = {};                 // "upE": the last failed upload's code ("http-507"); empty: none
    int keepDays = 0;                         // "kd": 0 when not set (counts as 7)
    QString root = {};                        // "rt": absolute folder off the default one
    QString rootDisk = {};                    // "rtD"
    QString rootName = {};                    // "rtN"
    bool adult = false;                       // "ad"

    bool isEpisode() const { return episode.is_object(); }
    // The provider's id of the stream: the episode's id, else the item key after its first ":".
    QString sourceId() const;
    // The file name on an upload server: "Title S1E2.ext" for an episode, "Title.ext" else.
    QString remoteFileName() const;
    // Finish time plus the longer of the global retention and the record's own days; none
    // while unfinished and for a download that goes to a server.
    std::optional<qint64> expiresAtMs(int ttlDays) const;
    bool expired(int ttlDays, qint64 nowMs) const;
    // Where the file lies: `root` (else `defaultDir`), "/", `file`; none for a missing folder or
    // a "file" that is not one plain name.
    std::optional<QString> pathIn(const QString &defaultDir) const;

    Json toJson() const;
    // None for a value that does not read as a record.
    static std::optional<OfflineItem> fromJson(const Json &value);

    // The episode object of "ep".
    static Json episodeJson(const QString &id, int season, int number, const QString &title, const QString &ext);
    // An extension the file name may carry: 1 to 8 ASCII letters and digits, else "mp4".
    static QString safeExtension(const QString &ext);
};

// Forbidden file-name characters and control characters become blanks, runs of white space one
// blank, the ends trimmed; "video" when nothing is left.
QString sanitizeSegment(const QString &text);

}  // namespace vexo
