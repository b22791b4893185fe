// Short test media made with ffmpeg at run time.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace vexo::test {

// Writes `seconds` of a moving test picture with a tone: H.264/AAC in MP4 or MPEG-TS (by the
// file name's ending). `color` replaces the test picture by a plain colour; `size` is the
// picture's. False when ffmpeg is missing or failed.
inline bool makeMedia(const QString &path, int seconds, const QString &color = {},
                      const QString &size = QStringLiteral("320x240")) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return false;
    const QString video = color.isEmpty() ? QStringLiteral("testsrc=size=") + size + QStringLiteral(":rate=25")
                                          : QStringLiteral("color=c=") + color + QStringLiteral(":size=") + size +
                                                QStringLiteral(":rate=25");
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
    QProcess p;
    p.start(ffmpeg, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace vexo::test
