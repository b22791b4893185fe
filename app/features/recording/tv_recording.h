// One live recording or saved clip of the TV recorder and its part files, as "recordings.json"
// keeps them.
#pragma once

#include "core/json_file.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vexo {

enum class TvRecordEvent { saved, failed, clipFailed };

// One file of a recording: its name at the target, its local path until it is uploaded, and
// whether the target holds it.
struct TvRecordingPart {
    QString name;
    std::optional<QString> local;
    bool up = false;

    Json toJson() const;
    bool operator==(const TvRecordingPart &) const = default;
};

enum class TvRecordingState { recording, uploading, done, failed };

// One live recording or saved clip, as "recordings.json" keeps it.
struct TvRecording {
    QString id;                              // start in ms; a clip: "clip-" and when it was saved
    QString channel;
    std::optional<QString> channelKey;
    bool adult = false;
    QDateTime started;
    std::optional<QDateTime> ended;          // none while recording
    QString target = QStringLiteral("tv");   // "tv", a disk id ("usb:…") or a saved server id
    QString targetName;
    bool outside = false;
    QString folder;
    QList<TvRecordingPart> parts;
    bool failed = false;
    std::optional<int> clipSeconds;          // none: not a clip

    TvRecordingState state() const;
    qint64 lengthMs() const;
    bool local() const;
    bool onDisk() const;
    // Whether the adult lock hides this recording from lists, or asks the PIN to play it.
    bool hidden() const;
    bool asksPin() const;

    Json toJson() const;
    // None when the object breaks a rule of the file's form.
    static std::optional<TvRecording> fromJson(const Json &json);
};

}  // namespace vexo
