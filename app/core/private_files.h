// The user's data folder and the stores in it are the user's alone: folders 0700, files 0600.
#pragma once

#include <QString>

namespace vexo {

// Creates `path` and any missing parent, each new folder mode 0700 (existing ones are left as
// they are). True when the folder exists afterwards.
bool makePrivateFolder(const QString &path);
// Creates the data folder private, or narrows an existing one of a wider mode to 0700, and the
// regular files directly in it to 0600. Never fails; what cannot be changed is logged.
void makeDataFolderPrivate(const QString &folder);
// Opens `path` for writing (truncated), created 0600; an existing file is narrowed to 0600.
// Answers the descriptor, or -1 with errno set.
int openPrivateForWrite(const QString &path);

}  // namespace vexo
