// How recorded files are recognised: the recordings folder and the recording-name pattern.
#pragma once

#include <QString>

#include <optional>

namespace vexo {

// The folder the TV recorder keeps its recordings in.
inline constexpr const char16_t *kRecordingsFolderName = u"Vexo Player Kayıtlar";

// The channel part of a recording's file name ("<channel> 2026-01-31 20.15[.07][ (-30s)][ (2)][.ts]"),
// or none when the name is not a recording's.
std::optional<QString> recordingChannelOf(const QString &fileName);

// The non-empty segment after the last recordings folder of a path (split at "/" and ":", after
// percent-decoding when the path decodes), or none.
std::optional<QString> recordingFolderOf(const QString &path);

}  // namespace vexo
