/*
 * Loads and saves the list of recordings as one JSON array. Loading keeps each entry that reads
 * and moves a damaged file aside. Saves form a chain through m_last: each waits for the one
 * before, so the file ends up with the list of the latest call that could be written.
 */
#include "features/recording/tv_recordings_file.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/log.h"
#include "features/recording/tee_signal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace vexo {

TvRecordingsFile::TvRecordingsFile(QString path)
    : m_path(path.isEmpty() ? appDataPath(QStringLiteral("recordings/recordings.json")) : std::move(path)) {}

QByteArray TvRecordingsFile::encode(const QList<TvRecording> &recordings) {
    Json list = Json::array();
    for (const TvRecording &r : recordings)
        list.push_back(r.toJson());
    return QByteArray::fromStdString(list.dump());
}

TvRecordingsFile::Loaded TvRecordingsFile::load() const {
    Loaded out;
    QFile f(m_path);
    // No file yet is a normal empty list, and nothing is set aside.
    if (!f.exists())
        return out;
    bool whole = false;
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        f.close();
        // With exceptions off, broken text gives a discarded value, which is not an array.
        const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        if (doc.is_array()) {
            whole = true;
            for (const Json &element : doc) {
                if (std::optional<TvRecording> r = TvRecording::fromJson(element)) {
                    out.recordings << *r;
                } else {
                    // Of five entries with one bad, four load, skipped is 1 and the file is still
                    // set aside.
                    whole = false;
                    ++out.skipped;
                }
            }
        }
    }
    if (!whole) {
        // Kept for whoever can still read it; the next save writes what did read.
        const QString aside = m_path + QStringLiteral(".bad-") + QString::number(Clock::nowMs());
        QFile::rename(m_path, aside);
        out.setAside = true;
        logLine(QStringLiteral("record"), QStringLiteral("recordings file kept aside, %1 entries did not read")
                                                      .arg(out.skipped));
    }
    return out;
}

QCoro::Task<> TvRecordingsFile::write(QList<TvRecording> recordings) {
    // Encoded before any wait, so the file gets the list as it was at the call.
    const QByteArray bytes = encode(recordings);
    const std::shared_ptr<TeeCompletion> before = m_last;
    const auto done = std::make_shared<TeeCompletion>();
    // Replaced before the first wait, so the next call queues behind this one.
    m_last = done;
    // Copied so that nothing after the wait touches the object.
    const QString path = m_path;
    if (before)
        co_await awaitCompletion(before);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path + QStringLiteral(".new"));
    // The data must reach the disk before the rename; otherwise a power cut could leave the real
    // name on an incomplete file.
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size() && out.flush() &&
        ::fsync(out.handle()) == 0) {
        out.close();
        // rename(2) replaces the old file in one step.
        if (::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
            QFile::remove(out.fileName());
    } else {
        out.close();
        QFile::remove(out.fileName());
    }
    // Completed after a failed save too, or the next one would wait forever.
    done->complete();
}

}  // namespace vexo
