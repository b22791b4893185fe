// The multistatus answer of a WebDAV listing, read with a streaming XML reader in one pass:
// any element prefix (or none) and any letter case of the names are accepted, and a hostile
// body costs time and memory in proportion to its size.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vexo {

struct WebdavEntry {
    QString href;  // the entry's path on the server, decoded
    QString name;  // the last path segment, "/" for the root
    bool isDir = false;
    std::optional<qint64> size;  // none for folders
};

struct MultiStatus {
    QList<WebdavEntry> entries;  // in document order
    bool broken = false;         // not well-formed XML (a reference to no character included)
};

// The entries of every outermost "response" element that has a non-empty "href".
MultiStatus readMultiStatus(const QString &text);
// The same from the body as it came: UTF-8 is read as it is, without a round trip through
// QString; other bodies are read as text decoded from UTF-8.
MultiStatus readMultiStatus(const QByteArray &body);

// The path of an href: an absolute URL gives its path; then percent-decoded (UTF-8), or kept
// as it is when that fails.
QString webdavHrefPath(const QString &href);

}  // namespace vexo
