// vexo-bench xmltv-index FILE [--playlist P.m3u]: scans a plain or gzip guide for the channels of
// a playlist (by default the one `vexo-gen guide` wrote beside it) and writes the guide index.
#include "bench_registry.h"

#include "data/m3u/m3u_converter.h"
#include "data/m3u/m3u_parser.h"
#include "core/gunzip.h"
#include "data/xmltv/xmltv_index.h"
#include "data/xmltv/xmltv_scanner.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

// Takes the ids and name keys of the playlist first, because the scanner is built with them as its
// filter, then streams the guide once through gunzip, UTF-8 decoding and scanning before the index
// is written. Returns 2 without a file argument and 1 when the playlist, the guide or the index
// step fails.
int xmltvIndex(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench xmltv-index FILE [--playlist P.m3u]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[0]);
    QString playlistPath = file;
    // guide.xml.gz and guide.xml both lead to guide.xml.m3u.
    if (playlistPath.endsWith(".gz"))
        playlistPath.chop(3);
    playlistPath += ".m3u";
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--playlist"))
            playlistPath = QString::fromLocal8Bit(argv[i + 1]);

    QSet<QString> ids, keys;
    try {
        const vexo::M3uPlaylist playlist = vexo::readM3uFile(playlistPath);
        for (const vexo::M3uEntry &e : playlist.entries) {
            // Ids are trimmed and lower-cased here, and blank ones are left out so that they
            // cannot enter the filter.
            if (e.tvgId && !e.tvgId->trimmed().isEmpty())
                ids.insert(e.tvgId->trimmed().toLower());
            const QString key = vexo::guideNameKey(e.tvgName ? *e.tvgName : e.name);
            if (!key.isEmpty())
                keys.insert(key);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "playlist %s: %s\n", qPrintable(playlistPath), e.what());
        return 1;
    }

    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(in.errorString()));
        return 1;
    }
    QTemporaryDir dir;
    QElapsedTimer timer;
    // Started after the playlist was read, so the printed time covers the scan and the index write
    // only.
    timer.start();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The window runs from two hours before now (7200 s) to 36 hours after it (129600 s).
    vexo::XmltvScanner scanner(now - 7200, ids, keys, now + 129600);
    vexo::GunzipIfNeeded gunzip(file.endsWith(".gz", Qt::CaseInsensitive));
    vexo::Utf8PieceDecoder utf8;
    std::string text;
    auto sink = [&](std::string_view bytes) {
        text.clear();
        utf8.push(bytes, text);
        scanner.add(text);
    };
    qint64 count = 0;
    try {
        QByteArray buf(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(buf.data(), buf.size());
            if (n <= 0)
                break;
            gunzip.push(std::string_view(buf.constData(), size_t(n)), sink);
        }
        // The order matters: gunzip ends first, then the decoder gives up what it still holds, and
        // the scanner takes that tail before it is closed. The string still holds the last piece,
        // hence the clear.
        gunzip.finish();
        text.clear();
        utf8.finish(text);
        scanner.add(text);
        scanner.close();
        count = vexo::writeXmltvIndex(scanner, dir.filePath("epg_index.json"), 1, file);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("{\"kind\":\"xmltv-index\",\"items\":%lld,\"ms\":%lld,\"peak_rss_mb\":%.1f}\n", (long long)count,
                (long long)timer.elapsed(), vexo::bench::peakRssMb());
    return 0;
}

}  // namespace

VEXO_BENCH("xmltv-index", xmltvIndex);
