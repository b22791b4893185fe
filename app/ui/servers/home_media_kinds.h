// The names, notes and icons of the four kinds of home media server, shared by the server list
// and the server form.
#pragma once

#include "features/media/media_connection.h"

#include <QString>

namespace vexo {

// "DLNA", "WebDAV", "SMB", "FTP": the same in both languages.
QString homeMediaTypeLabel(MediaSourceType type);
// What the kind can do on this device and in the TV app.
QString homeMediaTypeNote(MediaSourceType type);
// Glyph names: cast, cloud, shared folder, storage drive.
QString homeMediaTypeIcon(MediaSourceType type);
// The name a server is shown by: its name, or its host when the name is empty.
QString serverDisplayName(const MediaConnection &server);

}  // namespace vexo
