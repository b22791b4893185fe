/*
 * Finds a video's entry in a folder listing: an equal URL returns at once, while the first equal
 * name is only kept until the list ends.
 */
#include "features/subtitles/subtitle_folder.h"

namespace vexo {

std::optional<MediaEntry> SubtitleFolder::videoIn(const QList<MediaEntry> &entries, const QString &name,
                                                  const std::optional<QString> &url)
{
    std::optional<MediaEntry> byName;
    for (const MediaEntry &e : entries) {
        if (e.isDir)
            continue;
        if (url && e.url && *e.url == *url)
            return e;
        if (!byName && e.name == name)
            byName = e;
    }
    return byName;
}

}  // namespace vexo
