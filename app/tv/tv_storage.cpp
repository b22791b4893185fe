/*
 * Keeps the list of attached volumes, with announce() as its one writer, and turns a file system's
 * system name into the one to display.
 */
#include "tv/tv_storage.h"

namespace vexo {

std::optional<QString> tvDiskFormatName(const TvVolume &volume) {
    const QString fs = volume.fileSystem.trimmed().toLower();
    if (fs.isEmpty())
        return std::nullopt;
    if (fs == QLatin1String("vfat") || fs == QLatin1String("fat32") || fs == QLatin1String("fat"))
        return QStringLiteral("FAT32");
    if (fs == QLatin1String("exfat"))
        return QStringLiteral("exFAT");
    if (fs == QLatin1String("ntfs") || fs == QLatin1String("ntfs3") || fs == QLatin1String("ntfs-3g"))
        return QStringLiteral("NTFS");
    // An unlisted name is still shown: "ext4" gives "EXT4".
    return fs.toUpper();
}

TvStorage *TvStorage::instance() {
    static TvStorage *s = new TvStorage;
    return s;
}

QCoro::Task<> TvStorage::init() {
    m_initialized = true;
    co_return;
}

void TvStorage::announce(bool added, const TvVolume &volume) {
    // The old entry with this path goes first, so a repeated attach replaces it and a path is
    // never listed twice. Listeners hear of a removal even when the path was not listed.
    for (qsizetype i = 0; i < m_volumes.size(); ++i) {
        if (m_volumes[i].path == volume.path) {
            m_volumes.removeAt(i);
            break;
        }
    }
    if (added)
        m_volumes.append(volume);
    Q_EMIT changes(added, volume);
}

}  // namespace vexo
