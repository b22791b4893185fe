// The recording lines of the TV downloads page: the time line, the status line, the options of
// a recording, the question before it is removed, and why its first part cannot be opened.
#pragma once

#include "features/recording/tv_recording.h"
#include "tv/toolkit/tv_watched.h"

#include <QList>
#include <QString>

#include <optional>

namespace vexo {

class AppLocalizations;

// "17.12.2026 19:04 · 01:05" (the length so far while recording); a clip "… · last 30 s".
QString tvRecordingWhen(const AppLocalizations &l10n, const TvRecording &r);
// `missingDisk`: the unplugged disk the recording is on (TvRecorder::diskMissing).
QString tvRecordingStatus(const AppLocalizations &l10n, const TvRecording &r, const std::optional<QString> &missingDisk);
// Finished, with a part to open.
bool tvRecordingPlayable(const TvRecording &r);
// Play, "Send Again", "Delete" or "Remove from List"; none while it records.
QList<TvOption> tvRecordingOptions(const AppLocalizations &l10n, const TvRecording &r);

struct TvQuestion {
    QString title;
    QString text;
    QString yes;
};
// A local recording is deleted with its files; a server's leaves the list only.
TvQuestion tvRecordingRemoveQuestion(const AppLocalizations &l10n, const TvRecording &r);
// Why part 0 has no address: the unplugged disk, a local file gone, or the server no longer saved.
QString tvRecordingUnreachableText(const AppLocalizations &l10n, const TvRecording &r,
                                   const std::optional<QString> &missingDisk);

}  // namespace vexo
