// resume-store [--changes N] [--names N]: the resume store full (1000 entries, server keys of
// real length): median and worst time a stored change takes its caller over N changes (500
// unless told; each hands the whole file to the writer, which replaces it atomically, flushed
// to the disk), the part of it that is encoding, how long the last change then takes to be on
// the disk, the disk's own floor (the same bytes written, flushed and renamed with plain system
// calls), and the file's size; then sortTvEntries on N
// names shaped like real folders (20 000 unless told), next to GNU `sort -V` on the same names.
#include "bench_registry.h"

#include "core/clock.h"
#include "features/media/tv_media_backend.h"
#include "features/media/tv_media_resume.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace vexo;

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Folder names as home servers hold them: series with seasons and episodes, films with years
// and release tags, Turkish and accented titles, shared prefixes and numbers of every width.
QStringList realNames(int n) {
    const QStringList series{"The Expanse", "Dark", "Breaking Bad", QString::fromUtf8("Diriliş Ertuğrul"),
                             QString::fromUtf8("Kuruluş Osman"), QString::fromUtf8("Muhteşem Yüzyıl"),
                             QString::fromUtf8("Çukur"), QString::fromUtf8("Ezel"), QString::fromUtf8("Élite"),
                             QString::fromUtf8("La Casa de Papel"), QString::fromUtf8("İçerde"), QString::fromUtf8("Işıklı Yol")};
    const QStringList films{"Inception", "Interstellar", QString::fromUtf8("Amélie"), QString::fromUtf8("Babam ve Oğlum"),
                            QString::fromUtf8("Eşkıya"), QString::fromUtf8("Kış Uykusu"), "Alien", "Aliens", "Alien 3",
                            QString::fromUtf8("Göbeklitepe"), "Heat", "Ran"};
    const QStringList tags{"1080p.BluRay.x264", "720p.WEB-DL", "2160p.HDR", "DVDRip", "HDTV.x265"};
    QRandomGenerator rng(20240517);
    QStringList out;
    out.reserve(n);
    while (out.size() < n) {
        const int kind = int(rng.bounded(3));
        if (kind < 2) {
            const QString s = series[int(rng.bounded(series.size()))];
            out << QStringLiteral("%1 S%2E%3 %4.mkv")
                       .arg(s)
                       .arg(int(rng.bounded(1, 12)), 2, 10, QLatin1Char('0'))
                       .arg(int(rng.bounded(1, 180)), int(rng.bounded(1, 4)), 10, QLatin1Char('0'))
                       .arg(tags[int(rng.bounded(tags.size()))]);
            if (rng.bounded(4) == 0)
                out.last() = QStringLiteral("%1 - Episode %2.mkv").arg(s).arg(int(rng.bounded(1, 400)));
        } else {
            out << QStringLiteral("%1 (%2) %3.mkv")
                       .arg(films[int(rng.bounded(films.size()))])
                       .arg(int(rng.bounded(1960, 2026)))
                       .arg(tags[int(rng.bounded(tags.size()))]);
        }
    }
    return out;
}

int resumeStore(int argc, char **argv) {
    int changes = 500;
    int names = 20000;
    for (int i = 0; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--changes"))
            changes = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--names"))
            names = std::atoi(argv[i + 1]);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tv_media_resume.json"));
    TvMediaResume store;
    store.bind(path);
    QStringList keys;
    for (int i = 0; i < TvMediaResume::kMaxKeys; ++i)
        keys << TvMediaResume::keyFor(QStringLiteral("srvlz3k9q2a7x01"),
                                      QStringLiteral("Series/The Expanse/Season %1/The Expanse S%1E%2 1080p.mkv").arg(i / 20).arg(i % 20));
    store.setWatchedMany(keys, true);
    store.waitForWrites();
    std::vector<double> ms;
    ms.reserve(size_t(changes));
    for (int i = 0; i < changes; ++i) {
        // A player's progress save: a new position of an existing key (nothing evicted) or a
        // new key (the oldest goes).
        const QString key = i % 5 == 4 ? TvMediaResume::keyFor(QStringLiteral("srvlz3k9q2a7x01"), QStringLiteral("/new/%1.mkv").arg(i))
                                       : keys[i % keys.size()];
        QElapsedTimer t;
        t.start();
        store.save(key, 60000 + qint64(i) * 5000, 3600000);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    QElapsedTimer settle;
    settle.start();
    store.waitForWrites();
    const double settleMs = double(settle.nsecsElapsed()) / 1e6;
    if (store.lastWriteFailed() || store.writesDone() != store.writeCount())
        return 1;
    const qint64 size = QFileInfo(path).size();
    // The part that is not the disk's: encoding the whole map.
    const QStringList order = store.keys();
    QHash<QString, TvMediaResume::Point> points;
    for (const QString &k : order)
        points.insert(k, *store.pointOf(k));
    std::vector<double> encodeMs;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer t;
        t.start();
        const QByteArray text = TvMediaResume::encode(order, points);
        encodeMs.push_back(double(t.nsecsElapsed()) / 1e6);
        if (text.size() != size)
            return 1;
    }

    // The disk's own floor: the same bytes written beside, flushed and renamed with plain calls.
    std::vector<double> floorMs;
    {
        const QByteArray text = TvMediaResume::encode(order, points);
        const QByteArray tmp = QFile::encodeName(path + QStringLiteral(".floor"));
        const QByteArray dst = QFile::encodeName(dir.filePath(QStringLiteral("floor.json")));
        for (int i = 0; i < 100; ++i) {
            QElapsedTimer t;
            t.start();
            const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, text.constData(), size_t(text.size())) != text.size() || ::fdatasync(fd) != 0)
                return 1;
            ::close(fd);
            if (std::rename(tmp.constData(), dst.constData()) != 0)
                return 1;
            floorMs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }

    // The listing order on real-looking names.
    const QStringList pool = realNames(names);
    QList<TvServerEntry> entries;
    entries.reserve(pool.size());
    for (int i = 0; i < pool.size(); ++i)
        entries.append(TvServerEntry{QStringLiteral("/Media/") + pool[i], pool[i], i % 50 == 0, {}, {}, {}, {}, {}});
    std::vector<double> sortMs;
    for (int r = 0; r < 5; ++r) {
        QElapsedTimer t;
        t.start();
        const QList<TvServerEntry> sorted = sortTvEntries(entries);
        sortMs.push_back(double(t.nsecsElapsed()) / 1e6);
        if (sorted.size() != entries.size())
            return 1;
    }
    QFile list(dir.filePath(QStringLiteral("names.txt")));
    if (!list.open(QIODevice::WriteOnly))
        return 1;
    list.write(pool.join(QLatin1Char('\n')).toUtf8() + '\n');
    list.close();
    std::vector<double> gnuMs;
    for (int r = 0; r < 5; ++r) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral("sort"), {QStringLiteral("-V"), list.fileName()});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return 1;
        gnuMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("{\"bench\":\"resume-store\",\"entries\":%d,\"changes\":%d,\"change_ms\":{\"best\":%.3f,\"median\":%.3f,\"p90\":%.3f,"
                "\"worst\":%.3f},\"encode_ms\":%.3f,\"last_on_disk_ms\":%.3f,\"disk_floor_ms\":%.3f,\"file_bytes\":%lld,\"sort\":{\"names\":%d,\"sortTvEntries_ms\":{\"best\":%.1f,\"median\":%.1f},"
                "\"sort_V_ms\":{\"best\":%.1f,\"median\":%.1f}}}\n",
                store.count(), changes, percentile(ms, 0), percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 1.0), percentile(encodeMs, 0.5), settleMs, percentile(floorMs, 0.5), (long long)size,
                int(pool.size()), percentile(sortMs, 0), percentile(sortMs, 0.5), percentile(gnuMs, 0), percentile(gnuMs, 0.5));
    return 0;
}

VEXO_BENCH("resume-store", resumeStore);

}  // namespace
