// vexo-bench catalog-dump DIR OUT [--merge 0|1] [--show-adult 0|1] [--snapshot FILE]
// Writes every item, category, order and index of the built catalog to OUT as text, one line
// each, so that two builds can be compared item for item (diff or cmp). With --snapshot, the
// catalog is written as the snapshot FILE and the one read back from it is dumped.
#include "bench_registry.h"

#include "data/catalog/catalog_builder.h"
#include "data/catalog/catalog_snapshot.h"
#include "support/catalog_dump.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using namespace vexo;

int catalogDump(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vexo-bench catalog-dump DIR OUT [--merge 0|1] [--show-adult 0|1] [--snapshot FILE]\n");
        return 2;
    }
    bool merge = true, showAdult = false;
    QString snapshot;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--merge"))
            merge = std::strcmp(argv[i + 1], "0") != 0;
        else if (!std::strcmp(argv[i], "--show-adult"))
            showAdult = std::strcmp(argv[i + 1], "0") != 0;
        else if (!std::strcmp(argv[i], "--snapshot"))
            snapshot = QString::fromLocal8Bit(argv[i + 1]);
    }
    const QString dir = QString::fromLocal8Bit(argv[0]);
    CatalogPtr c = buildCatalogFromDir(dir, merge, showAdult);
    if (!snapshot.isEmpty()) {
        const CatalogSnapshotKey key = CatalogSnapshotKey::of(dir, merge, showAdult);
        if (!writeCatalogSnapshot(snapshot, *c, key)) {
            std::fprintf(stderr, "the snapshot was not written\n");
            return 1;
        }
        c = readCatalogSnapshot(snapshot, key, c->loadedAt());
        if (!c) {
            std::fprintf(stderr, "the snapshot was not read back\n");
            return 1;
        }
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    out.write(test::catalogDumpText(*c));
    return 0;
}

}  // namespace

VEXO_BENCH("catalog-dump", catalogDump);
