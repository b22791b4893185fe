// Folder marks and posters of home media servers, remembered per server and path, with every
// answer of the poster service kept so a title is not asked again for a week. One JSON file,
// "media_posters.json": {"m": marks, "p": posters, "q": answers}.
#pragma once

#include "core/json_file.h"
#include "features/media/posters/poster_lookup.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class ClockTimer;

struct PosterEntry {
    QString id;  // the entry's path on the server
    QString name;
    bool isDir = false;
    bool isVideo = false;
};

struct PosterScan {
    QString connectionId;
    int stored = 0;
    bool operator==(const PosterScan &) const = default;
};

struct PosterMark {
    PosterKind kind;
    QString id;  // the marked folder
};

class MediaPosters : public QObject {
    Q_OBJECT
public:
    // Keyed lookups over thousands of entries: a sorted map, not the insertion-ordered JSON.
    using Store = nlohmann::json;
    using ListFn = std::function<QCoro::Task<QList<PosterEntry>>(QString folderId)>;
    using LookupFn =
        std::function<QCoro::Task<std::optional<MediaPoster>>(QString title, std::optional<int> year, PosterKind kind)>;

    struct ScanOptions {
        bool recursive = true;
        std::optional<QString> markRoot;
        bool lookupSelf = true;
        bool retryMisses = false;
    };

    static constexpr int kMaxDepth = 5;
    static constexpr int kMaxVisited = 3000;
    static constexpr qint64 kMissTtlMs = 604800000;  // 7 days
    static constexpr int kSaveDebounceMs = 600;

    explicit MediaPosters(QObject *parent = nullptr);
    ~MediaPosters() override;
    static MediaPosters &instance();

    // The JSON file; nothing is read or written before it is set.
    void setFilePath(const QString &path);
    const QString &filePath() const { return m_path; }
    // The poster service call; defaults to openSubtitlesPoster with the configured key.
    void setLookup(LookupFn lookup);
    // Whether automatic fills below marked folders may ask the service ("postersAuto").
    void setAutoAllowed(std::function<bool()> allowed);

    std::optional<PosterKind> markOf(const QString &connectionId, const QString &path);
    void setMark(const QString &connectionId, const QString &path, std::optional<PosterKind> kind);
    std::optional<MediaPoster> posterOf(const QString &connectionId, const QString &path);
    // The innermost marked folder of the path from the server's root to the current folder.
    std::optional<PosterMark> markOver(const QString &connectionId, const QStringList &pathIds);

    QCoro::Task<int> scanFolder(QString connectionId, QString folderId, QString folderName, PosterKind kind,
                                ListFn list, ScanOptions options);
    QCoro::Task<> fillFolder(QString connectionId, QList<PosterEntry> entries, QString folderName,
                             QStringList pathIds);
    void forgetConnection(const QString &connectionId);

    std::optional<PosterScan> scan() const { return m_scan; }

    // Writes a pending save now.
    void flush();
    bool savePending() const;

    // The pause after every lookup.
    qint64 gap = 260;

Q_SIGNALS:
    void changed();
    void scanChanged();
    void gateFreed();

private:
    struct Walk;

    Store &data();
    Store &member(const char *name);
    void load();
    void scheduleSave();
    void write();
    void setScan(std::optional<PosterScan> scan);
    void storePoster(Walk &w, const QString &path, const MediaPoster &poster);
    QCoro::Task<std::optional<MediaPoster>> find(QString title, std::optional<int> year, PosterKind kind, bool retry);
    QCoro::Task<std::optional<MediaPoster>> lookupItem(Walk &w, QString name, bool isDir,
                                                       std::optional<MediaPoster> inherited);
    QCoro::Task<std::optional<MediaPoster>> walk(Walk &w, QString id, QString name,
                                                 std::optional<MediaPoster> inherited, int depth, bool ownLookup);
    std::optional<MediaPoster> cachedAnswer(const QString &key, bool retry, bool *settled);

    QString m_path;
    Store m_data = Store::object();
    bool m_loaded = false;
    bool m_writable = true;
    std::unique_ptr<ClockTimer> m_saveTimer;
    std::optional<PosterScan> m_scan;
    bool m_lookupInFlight = false;
    LookupFn m_lookup;
    std::function<bool()> m_autoAllowed;
};

QString posterEntryKey(const QString &connectionId, const QString &path);
QString posterQueryKey(PosterKind kind, const QString &title, std::optional<int> year);

// The process-wide store bound to "media_posters.json" in the app's support folder at the first
// call, unless it has a file already.
MediaPosters &homeMediaPosters();

}  // namespace vexo
