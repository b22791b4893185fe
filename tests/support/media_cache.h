// Test media that ffmpeg makes, made once per test session and shared by its programs.
#pragma once

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace vexo::test {

namespace media_cache_detail {

inline bool runFfmpeg(const QString &ffmpeg, const QStringList &args, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(ffmpeg, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The arguments with the output named by its ending only (ffmpeg picks the format by it), and
// each input file by its bytes: the same key is the same media.
inline QString keyOf(const QStringList &args, const QString &suffix) {
    QCryptographicHash key(QCryptographicHash::Sha256);
    for (int i = 0; i + 1 < args.size(); ++i) {
        key.addData(args[i].toUtf8());
        key.addData(QByteArrayView("\0", 1));
        if (args[i] == QLatin1String("-i") && i + 2 < args.size() && QFileInfo(args[i + 1]).isFile()) {
            QFile input(args[i + 1]);
            if (!input.open(QIODevice::ReadOnly))
                return {};
            key.addData(&input);
            key.addData(QByteArrayView("\0file", 5));
            ++i;
        }
    }
    key.addData(suffix.toUtf8());
    return QString::fromLatin1(key.result().toHex());
}

}  // namespace media_cache_detail

// Runs ffmpeg with `args`, whose last one is the file it writes. In a test session (VEXO_TEST_WORK
// set by tests/services/run-in-session.sh) the file made for the same arguments and the same
// input files is kept there and copied to later askers, so a clip is encoded once per session.
// Programs that ask for the same file at once take turns: one makes it, the others copy it. False
// when ffmpeg is missing, failed or took longer than `timeoutMs`.
inline bool ffmpegCached(const QStringList &args, int timeoutMs = 60000) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty() || args.isEmpty())
        return false;
    const QString work = qEnvironmentVariable("VEXO_TEST_WORK");
    const QString out = args.last();
    const QString suffix = QFileInfo(out).suffix();
    const QString key = work.isEmpty() ? QString() : media_cache_detail::keyOf(args, suffix);
    const QString dir = work + QStringLiteral("/media");
    if (key.isEmpty() || !QDir().mkpath(dir))
        return media_cache_detail::runFfmpeg(ffmpeg, args, timeoutMs);

    const QString made = dir + QLatin1Char('/') + key + QLatin1Char('.') + suffix;
    {
        QLockFile lock(dir + QLatin1Char('/') + key + QStringLiteral(".lock"));
        // Held while one program encodes; a holder that died frees it at once.
        lock.setStaleLockTime(0);
        if (!lock.tryLock(timeoutMs * 3))
            return false;
        if (!QFileInfo::exists(made)) {
            // Written beside its place and renamed in, so no one copies a half-written file.
            const QString part = dir + QLatin1Char('/') + key + QStringLiteral(".part") +
                                 QString::number(QCoreApplication::applicationPid()) + QLatin1Char('.') + suffix;
            QStringList own = args;
            own.last() = part;
            const bool ok = media_cache_detail::runFfmpeg(ffmpeg, own, timeoutMs) && QFile::rename(part, made);
            QFile::remove(part);
            if (!ok)
                return false;
        }
    }
    // A copy, not a link: a test may change its file, the next one must get it as made.
    QFile::remove(out);
    return QFile::copy(made, out);
}

}  // namespace vexo::test
