// How far each home-media file, download without a catalog item and recording part was watched,
// and which were watched to the end: one compact JSON object in "tv_media_resume.json", key ->
// [position ms, duration ms, saved at ms] with the watched-at time as a fourth number once
// finished. Keys: a server file is the saved server's id, a NUL character and the entry's id;
// a download is "offline:" and its id; a recording part is "rec:", the recording id, ":" and
// the part index. Desktop and TV screens share the file, and files on devices rely on its form.
//
// The entries live on the UI thread. Every stored change encodes the whole map there and hands
// the bytes to a writer thread, which replaces the file atomically (written beside, flushed to
// the disk, renamed over: a power cut leaves the old or the new one). Changes made while a write
// is on its way go out together in the next one. Quitting and hiding the app wait for the
// writer, so nothing stored is lost. A damaged file is kept aside as "<file>.unreadable-<ms>";
// a file that cannot be read at all is never written over.
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vexo {

class TvMediaResume : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxKeys = 1000;
    static constexpr qint64 kResumableMs = 15000;
    static constexpr qint64 kEndMs = 90000;
    static constexpr qint64 kMinStepMs = 1000;
    static constexpr const char *kFileName = "tv_media_resume.json";

    // One stored value: 3 numbers, or 4 with the watched-at time.
    struct Point {
        qint64 position = 0;
        qint64 duration = 0;
        qint64 savedAt = 0;
        std::optional<qint64> watchedAt;
        bool operator==(const Point &) const = default;
    };

    explicit TvMediaResume(QObject *parent = nullptr);
    ~TvMediaResume() override;

    // The process-wide store; unbound until a start or a screen binds it.
    static TvMediaResume *instance();
    // The process-wide store, bound to the app's support folder when nobody bound it yet.
    static TvMediaResume *homeMediaResume();

    static QString keyFor(const QString &connectionId, const QString &entryId);
    static QString offlineKey(const QString &downloadId);
    static QString recordingKey(const QString &recordingId, int part);

    // Binds the file once; later calls do nothing. A store already read while unbound reads
    // the file now and keeps what was stored meanwhile on top of it.
    void bind(const QString &path);
    // bind(folder + "/tv_media_resume.json").
    void bindToFolder(const QString &folder);
    bool bound() const { return m_path.has_value(); }
    const std::optional<QString> &filePath() const { return m_path; }

    // Reads the file on the first call (any read does that too); kept for callers that await.
    QCoro::Task<> load();
    bool loaded() const { return m_loaded; }
    // Waits for the writes on their way and writes again when the last one failed.
    QCoro::Task<> flush();
    // Blocks until every change stored so far is on the disk or its write failed.
    void waitForWrites();

    // Skipped for a position of 0 or less and for a change under 1 s; a finished file gets
    // watched-at now.
    void save(const QString &key, qint64 positionMs, qint64 durationMs);
    std::optional<qint64> resumeAt(const QString &key) const;
    std::optional<double> progressOf(const QString &key) const;
    bool isWatched(const QString &key) const;
    void setWatched(const QString &key, bool watched);
    // One write for any number of keys.
    void setWatchedMany(const QStringList &keys, bool watched);
    // The entries of the file or folder and of everything below it.
    void forgetEntry(const QString &connectionId, const QString &entryId);
    void moveEntry(const QString &connectionId, const QString &oldEntryId, const QString &newEntryId);
    void forgetConnection(const QString &connectionId);
    // Forgets every resume point and watched mark, and writes the empty file.
    void clear();

    int count() const;
    QStringList keys() const;
    std::optional<Point> pointOf(const QString &key) const;

    // Writes asked for (one a stored change), how many of them are on the disk (a later write
    // carries the changes of those it replaced), the outcome of the last finished write, and
    // where a damaged file went.
    int writeCount() const { return m_writes; }
    int writesDone() const;
    bool lastWriteFailed() const;
    const std::optional<QString> &keptAsidePath() const { return m_keptAside; }

    // Within 90 s of the end or at 95 % or more; never with an unknown duration.
    static bool finished(qint64 positionMs, qint64 durationMs);
    static bool resumable(qint64 positionMs, qint64 durationMs);
    // The compact JSON text of the entries, in order.
    static QByteArray encode(const QStringList &keys, const QHash<QString, Point> &points);

Q_SIGNALS:
    void changed();

private:
    void ensureLoaded() const;
    // Reads the bound file and lays the entries in memory over it. False: the file exists but
    // could not be read (or kept aside), so it must not be written over.
    bool readBeneath() const;
    void put(const QString &key, const Point &p);
    bool removeKey(const QString &key);
    bool setWatchedQuiet(const QString &key, bool watched);
    void write();
    static std::optional<qint64> lastWatched(const Point &p);
    static std::optional<qint64> watchedAt(const Point &p);
    // Called at each write: the quit and hide hooks are joined once their objects exist.
    void followAppLifetime();

    class Writer;

    std::optional<QString> m_path;
    // Insertion order beside the values.
    mutable QStringList m_order;
    mutable QHash<QString, Point> m_points;
    mutable bool m_loaded = false;
    mutable bool m_unreadable = false;  // the file exists and could not be read
    mutable std::optional<QString> m_keptAside;
    int m_suspendWrites = 0;
    int m_writes = 0;
    bool m_followsQuit = false;
    bool m_followsHide = false;
    std::unique_ptr<Writer> m_writer;
};

}  // namespace vexo
