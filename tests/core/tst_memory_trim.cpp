// Freed memory goes back to the system: a catalog's worth of small blocks, freed while one block
// above them keeps the allocator from shrinking its heap by itself, leaves the resident set once
// releaseFreedMemory runs.
#include "core/memory_trim.h"

#include <QFile>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vexo;

namespace {

// Keeps the compiler from dropping a block nothing reads.
void keep(void *p) { asm volatile("" : : "g"(p) : "memory"); }

double residentMb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

}  // namespace

class TstMemoryTrim : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freedBlocksLeaveTheResidentSet() {
#if !defined(__linux__)
        QSKIP("reads /proc/self/status");
#endif
        constexpr size_t kBlocks = 600'000;
        constexpr size_t kSize = 200;  // small blocks: the allocator keeps them in its heap
        std::vector<void *> blocks(kBlocks);
        for (void *&b : blocks) {
            b = std::malloc(kSize);
            std::memset(b, 0x5a, kSize);  // touched, so resident
            keep(b);
        }
        void *pin = std::malloc(kSize);  // above the others: free() alone cannot shrink the heap
        keep(pin);
        for (void *b : blocks)
            std::free(b);
        const double before = residentMb();
        releaseFreedMemory();
        const double after = residentMb();
        std::free(pin);
        // ~120 MB were freed; most of it has to leave.
        QVERIFY2(before - after > 60, qPrintable(QStringLiteral("%1 MB -> %2 MB").arg(before).arg(after)));
    }
};

QTEST_GUILESS_MAIN(TstMemoryTrim)
#include "tst_memory_trim.moc"
