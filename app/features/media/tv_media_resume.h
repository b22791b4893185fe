// How far each network or downloaded file was watched, and which were watched to the end: one
// JSON file of key -> [position ms, duration ms, saved at ms, watched at ms]. A server file's key
// is the saved server's id, a NUL character and the entry's id.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vexo {

class JsonFile;

class TvMediaResume : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxKeys = 1000;
    static constexpr qint64 kResumableMs = 15000;
    static constexpr qint64 kEndMs = 90000;

    explicit TvMediaResume(QObject *parent = nullptr);
    ~TvMediaResume() override;

    // The store of the app's support folder ("tv_media_resume.json").
    static TvMediaResume *homeMediaResume();
    static QString keyFor(const QString &connectionId, const QString &entryId);

    // Without a bound file nothing is read or written.
    void bind(const QString &path);
    bool bound() const { return bool(m_file); }
    // Reads the bound file once; later calls return at once.
    QCoro::Task<> load();
    bool loaded() const { return m_loaded; }

    // Skipped for a zero position and for a change under 1 s; marks the file watched when it
    // is finished (within 90 s of the end or at 95 % or more).
    void save(const QString &key, qint64 positionMs, qint64 durationMs);
    std::optional<qint64> resumeAt(const QString &key) const;
    std::optional<double> progressOf(const QString &key) const;
    bool isWatched(const QString &key) const;
    void setWatched(const QString &key, bool watched);
    void setWatchedMany(const QStringList &keys, bool watched);
    void forgetEntry(const QString &connectionId, const QString &entryId);
    void moveEntry(const QString &connectionId, const QString &oldEntryId, const QString &newEntryId);
    void forgetConnection(const QString &connectionId);
    // Forgets every resume point and watched mark.
    void clear();
    // How many keys it holds.
    int count() const;
    // Writes a pending change now.
    QCoro::Task<> flush();

    static bool finished(qint64 positionMs, qint64 durationMs);

Q_SIGNALS:
    void changed();

private:
    struct Point {
        qint64 position = 0;
        qint64 duration = 0;
        qint64 savedAt = 0;
        std::optional<qint64> watchedAt;
    };
    std::optional<Point> point(const QString &key) const;
    void put(const QString &key, const Point &p);
    bool setWatchedQuiet(const QString &key, bool watched);
    void write();
    void trim();

    std::unique_ptr<JsonFile> m_file;
    bool m_loaded = false;
    bool m_loading = false;
};

}  // namespace vexo
