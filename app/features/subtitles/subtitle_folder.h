// Where a network video came from: the server as the folder browser reached it, the folder
// holding the video and that folder's listing. The player keeps it to find subtitles beside
// the video; nobody changes it once made.
#pragma once

#include "features/media/media_connection.h"
#include "features/media/media_entry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vexo {

struct SubtitleFolder {
    MediaConnection connection;
    std::optional<QString> password;
    std::optional<QString> folderId;  // none at the server's root
    QString folderTitle;
    QStringList path;  // folder names below the root down to the folder; empty at the root
    // The browser's own listing, shared.
    std::shared_ptr<const QList<MediaEntry>> entries = std::make_shared<const QList<MediaEntry>>();

    // The entry with the URL when one is given and listed, else the first file of the name.
    static std::optional<MediaEntry> videoIn(const QList<MediaEntry> &entries, const QString &name,
                                             const std::optional<QString> &url = std::nullopt);
};

}  // namespace vexo
