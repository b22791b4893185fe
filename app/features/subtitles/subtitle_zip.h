// Subtitle files out of a ZIP archive, read from its local headers alone (service archives
// often have broken central directories). Bounded: a bomb stops at the caps.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace vexo {

struct SubtitleZipLimits {
    qint64 entryBytes = 10 * 1024 * 1024;  // an entry that inflates beyond this is left out
    qint64 totalBytes = 30 * 1024 * 1024;  // reading stops before the entries pass this together
};

// (entry name, bytes) of the .srt/.ass/.ssa/.vtt/.sub/.smi entries outside "__MACOSX", in
// archive order. Damaged deflate data leaves that entry out.
QList<QPair<QString, QByteArray>> unzipSubtitles(const QByteArray &archive, SubtitleZipLimits limits = {});

}  // namespace vexo
