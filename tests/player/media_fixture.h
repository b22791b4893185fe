// Short test media made with ffmpeg at run time (once per test session, see media_cache.h).
#pragma once

#include "support/media_cache.h"

#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace vexo::test {

// Writes `seconds` of the picture an ffmpeg source filter chain (`lavfi`) makes, with a tone:
// H.264/AAC in MP4 or MPEG-TS (by the file name's ending). False when ffmpeg is missing or failed.
inline bool makeMediaFrom(const QString &path, int seconds, const QString &video) {
    QStringList args{"-hide_banner", "-loglevel", "error", "-y",
                     "-f", "lavfi", "-i", video,
                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                     "-t", QString::number(seconds),
                     "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25",
                     "-c:a", "aac", "-b:a", "64k"};
    if (path.endsWith(QLatin1String(".mp4")))
        args << "-movflags" << "+faststart";
    else
        args << "-f" << "mpegts";
    args << path;
    return ffmpegCached(args);
}

// A moving test picture; `color` replaces it by a plain colour; `size` is the picture's.
inline bool makeMedia(const QString &path, int seconds, const QString &color = {},
                      const QString &size = QStringLiteral("320x240")) {
    const QString video = color.isEmpty() ? QStringLiteral("testsrc=size=") + size + QStringLiteral(":rate=25")
                                          : QStringLiteral("color=c=") + color + QStringLiteral(":size=") + size +
                                                QStringLiteral(":rate=25");
    return makeMediaFrom(path, seconds, video);
}

// Remuxes a clip into MKV with chapters (start and title, in ms) written as ffmpeg metadata.
inline bool withChapters(const QString &in, const QString &out, const QList<QPair<int, QString>> &chapters,
                         int endMs) {
    const QString meta = out + QStringLiteral(".txt");
    QFile f(meta);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = ";FFMETADATA1\n";
    for (int i = 0; i < chapters.size(); ++i) {
        const int end = i + 1 < chapters.size() ? chapters[i + 1].first : endMs;
        text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + QByteArray::number(chapters[i].first) + "\nEND=" +
                QByteArray::number(end) + "\ntitle=" + chapters[i].second.toUtf8() + "\n";
    }
    f.write(text);
    f.close();
    return ffmpegCached({"-hide_banner", "-loglevel", "error", "-y", "-i", in, "-i", meta, "-map_metadata", "1",
                         "-map_chapters", "1", "-map", "0", "-c", "copy", out});
}

}  // namespace vexo::test
