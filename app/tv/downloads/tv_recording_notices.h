// The TV root's notices for disks plugged in or removed and for what happened to recordings.
#pragma once

#include "features/recording/tv_recorder.h"
#include "features/storage/tv_storage.h"

#include <QString>

#include <optional>

namespace vexo {

class TvNotices;

constexpr int kTvDiskNoticeMs = 6000;
constexpr int kTvRecordingNoticeMs = 5000;

// `freeBytes`: none when the free space cannot be read.
QString tvDiskNoticeText(bool added, const TvVolume &volume, std::optional<qint64> freeBytes, bool turkish);
// "This TV" / "Bu TV" for the target "tv", else the target's name.
QString tvTargetLabel(bool turkish, const QString &target, const QString &targetName);
QString tvRecordingNoticeText(TvRecordEvent event, const TvRecording &recording, bool turkish);
// "on the TV" / "TV'de", or "on <disk>" / "<disk> diskinde".
QString tvPlace(bool turkish, const std::optional<QString> &disk);
// Without a disk the message gets the advice to plug one in.
QString tvWithDiskAdvice(bool turkish, const QString &message, const std::optional<QString> &disk);
// "45 s", "12 min" (from 90 s), "2 h 5 min" (from 120 minutes).
QString tvShortDuration(bool turkish, int seconds);
// Why a USB or network disk beats the TV's own storage.
QString tvDiskAdvice(bool turkish);
// The three paragraphs of "Where Recordings Go".
QString tvStorageInfoText(bool turkish);

// Subscribes the notice line to the disk and recorder events, once per pair for the process.
// Events while no notice host is on screen are dropped; a hidden adult recording shows nothing.
void listenTvRecordings(TvStorage *storage, TvRecorder *recorder, TvNotices *notices);

}  // namespace vexo
