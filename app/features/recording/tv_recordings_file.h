// "recordings.json": the TV recorder's list, one compact JSON array oldest first, written whole
// through "recordings.json.new" (flushed, then renamed over the old file), each write queued
// behind the one before. A file with elements that do not read is not lost: it is kept aside as
// "recordings.json.bad-<ms>" and the elements that read are used, so no recording whose entry
// did read loses its part files to the sweep at load.
#pragma once

#include "features/recording/tv_recording.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace vexo {

class TeeCompletion;

class TvRecordingsFile {
public:
    // The file "recordings/recordings.json" below the application-support folder, or `path`.
    explicit TvRecordingsFile(QString path = {});
    const QString &path() const { return m_path; }

    struct Loaded {
        QList<TvRecording> recordings;
        // The file did not read whole (damaged, or an element broke a rule): it was kept aside.
        bool setAside = false;
        int skipped = 0;  // elements that did not read
    };
    // Never fails: a missing file gives an empty list.
    Loaded load() const;
    // Encodes the list now and writes it after the writes before it; errors are swallowed.
    QCoro::Task<> write(QList<TvRecording> recordings);

    static QByteArray encode(const QList<TvRecording> &recordings);

private:
    QString m_path;
    std::shared_ptr<TeeCompletion> m_last;
};

}  // namespace vexo
