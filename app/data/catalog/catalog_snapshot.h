// A built catalog kept on disk beside the list files it was built from, so that a start can skip
// the build. It is only ever a copy: it names the lists' sizes and times, and a snapshot that does
// not match them, is cut short, damaged or from another program version is not used. The list
// files stay what every reader reads.
#pragma once

#include "data/catalog/catalog.h"

#include <QString>

#include <array>

namespace vexo {

// "catalog.snapshot" in a catalog folder.
QString catalogSnapshotPath(const QString &catalogDir);

// What a snapshot must match: the six list files as found on disk and the build's two switches.
struct CatalogSnapshotKey {
    struct File {
        bool exists = false;
        qint64 size = 0;
        qint64 modifiedMs = 0;
        qint64 changedMs = 0;
        bool operator==(const File &) const = default;
    };
    std::array<File, 6> files;  // in the order of kAllListFiles
    bool mergeChannels = true;
    bool showAdult = false;
    bool operator==(const CatalogSnapshotKey &) const = default;

    static CatalogSnapshotKey of(const QString &catalogDir, bool mergeChannels, bool showAdult);
};

// Writes `catalog` as the snapshot `file` for `key` (whole or not at all). False when it could not
// be written or the catalog holds what a snapshot cannot carry.
bool writeCatalogSnapshot(const QString &file, const Catalog &catalog, const CatalogSnapshotKey &key);
// The catalog of the snapshot `file` when it was written for `key`, whole and by this version;
// null otherwise. `loadedAt` becomes the catalog's load time.
CatalogPtr readCatalogSnapshot(const QString &file, const CatalogSnapshotKey &key, const QDateTime &loadedAt);

// The catalog of a folder at start: its snapshot when that matches the lists, else the build of
// buildCatalogFromDir. `fromSnapshot` tells which; `key` is what a snapshot of a build must name
// (taken before the lists were read).
struct CatalogFromDir {
    CatalogPtr catalog;
    bool fromSnapshot = false;
    CatalogSnapshotKey key;
};
CatalogFromDir loadCatalogFromDir(const QString &dir, bool mergeChannels, bool showAdult);
// Writes the snapshot of a build that loadCatalogFromDir returned, unless the lists changed since.
bool saveCatalogSnapshot(const QString &dir, const CatalogFromDir &built);

}  // namespace vexo
