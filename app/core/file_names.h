// File names as the disk holds them: bytes, which need not be UTF-8 (old cameras and sticks
// write Latin-1). A name read here keeps its bytes through the app and names the same file
// again; what the user sees is a readable form of it.
#pragma once

#include <QByteArray>
#include <QString>

namespace vexo {

// The name or path as text that keeps every byte: valid UTF-8 as such, each byte of an
// invalid sequence as the lone surrogate U+DC00 + byte (so no valid name changes).
QString fileNameFromBytes(const QByteArray &bytes);
// The bytes back: the inverse of fileNameFromBytes (other text is written as UTF-8).
QByteArray fileNameBytes(const QString &name);
// Whether `name` holds bytes that are not UTF-8 (kept as lone surrogates).
bool fileNameHasRawBytes(const QString &name);
// What the user sees: kept bytes read as Latin-1, the rest as it is.
QString readableFileName(const QString &name);
// A file URL of the path that names its bytes exactly (percent-encoded), for the player.
QString fileUrlOfPath(const QString &path);

}  // namespace vexo
