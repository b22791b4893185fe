// The TV's front of the download queue: it wires the queue for the TV (stream addresses, the
// open profile, removed profiles, the facility's options per transfer), downloads to the TV or
// to the USB disk chosen in "tvDownloadTarget", checks a batch for room and the FAT32 file limit
// before anything is queued, and turns records into the rows the TV screens show.
#pragma once

#include "core/http_client.h"
#include "data/catalog/catalog.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vexo {

class AppLocalizations;
class AppSession;
class DownloadService;
class TvStorage;
struct OfflineItem;
struct TvVolume;

// The size of a stream: HEAD, else a one-byte ranged GET, each with the account's headers; none
// on any failure or time-out, and for any address that is not http or https.
QCoro::Task<std::optional<qint64>> probeDownloadSize(QString url, qint64 timeoutMs = 6000, HttpHeaders headers = {});

// One movie, or one episode of a series, to download.
struct TvDownloadRequest {
    ItemPtr item;                    // the movie, or the series of the episode
    std::optional<Episode> episode;  // none for a movie
    std::optional<QString> sub;      // the second line kept with the download
};

enum class TvDownloadState { queued, running, paused, done, failed };

// One row of the TV's download lists.
struct TvDownload {
    QString id;
    QString profile;
    QString key;
    QString item;
    QString title;
    std::optional<QString> sub;
    std::optional<QString> image;
    std::optional<Episode> episode;
    TvDownloadState state = TvDownloadState::queued;
    double progress = 0;
    qint64 bytes = 0;
    std::optional<int> queuePlace;
    std::optional<qint64> expiresAt;  // ms since the epoch
    std::optional<QString> diskName;
    std::optional<QString> diskId;
    bool diskMissing = false;
    std::optional<bool> adult;
};

// What became of a batch.
struct TvDownloadResult {
    int queued = 0;
    int noRoom = 0;   // the first request that did not fit and every new one after it
    int refused = 0;  // accepted, but the queue would not take it
    std::optional<qint64> neededBytes;
    std::optional<qint64> roomBytes;
    int tooBig = 0;   // above the largest file the disk takes
    std::optional<qint64> tooBigBytes;
    std::optional<QString> diskName;  // none: this TV
    bool operator==(const TvDownloadResult &o) const = default;
};

class TvDownloadsAdapter : public QObject {
    Q_OBJECT
public:
    using SizeProbe =
        std::function<QCoro::Task<std::optional<qint64>>(QString url, HttpHeaders headers, qint64 timeoutMs)>;
    using FreeSpace = std::function<std::optional<qint64>(const QString &path)>;

    static constexpr qint64 kReserveBytes = 104857600;  // kept free on the target after a batch
    static constexpr qint64 kKeepFreeMb = 100;           // the facility's own check on this TV
    static constexpr qint64 kProbeTimeoutMs = 6000;

    TvDownloadsAdapter(DownloadService *service, SizeProbe probe, QObject *parent = nullptr);

    DownloadService *service() const { return m_service; }
    const SizeProbe &probe() const { return m_probe; }
    // The disk list the target and the rows read; the process's one unless a test sets another.
    void setStorage(TvStorage *storage) { m_storage = storage; }
    TvStorage *storage() const;
    // Free bytes of a folder's volume; `diskFreeBytes` unless a test sets another.
    void setFreeSpace(FreeSpace freeSpace) { m_freeSpace = std::move(freeSpace); }

    // Loads the queue of the support folder and joins it to the session's profiles.
    QCoro::Task<> init(AppSession *state);
    // The session `init` joined; none before.
    AppSession *state() const { return m_state; }

    QList<TvDownload> items() const;
    std::optional<TvDownload> itemFor(const QString &profileId, const QString &key) const;
    QCoro::Task<TvDownloadResult> enqueue(QString profileId, QList<TvDownloadRequest> requests);
    QCoro::Task<> pause(QString id);
    QCoro::Task<> resume(QString id);
    QCoro::Task<> remove(QString id);
    QCoro::Task<> removeAll();
    std::optional<QString> fileOf(const TvDownload &row) const;
    std::optional<QString> localPath(const QString &profileId, const QString &key) const;
    bool hasActive() const;
    QCoro::Task<> pauseForPlayback();
    QCoro::Task<> resumeAfterPlayback();
    int retentionDays() const;
    // The chosen disk's label; none when the downloads go to this TV.
    std::optional<QString> targetDisk() const;
    QCoro::Task<std::optional<qint64>> freeBytes() const;

    // Every change of the queue (progress, states, the list); the handle removes it again.
    int addListener(std::function<void()> listener);
    void removeListener(int handle);

    static QString diskFolder(const TvVolume &volume);
    // `places`: the queue places of every queued download when the caller has them all.
    static TvDownload rowOf(const OfflineItem &record, const DownloadService &service, const TvStorage *storage,
                            const QHash<QString, int> *places = nullptr);

Q_SIGNALS:
    // The queue changed; `progressed` alone when only a download's progress or size moved.
    void changed();
    void progressed(const QString &id);

private:
    // The attached, writable volume of "tvDownloadTarget"; none: this TV.
    std::optional<TvVolume> disk() const;
    qint64 pendingBytes(const std::optional<QString> &diskId) const;
    std::optional<QString> streamUrl(const QString &profileId, const std::optional<QString> &episodeId,
                                     const QString &ext, std::optional<qint64> movieId) const;
    HttpHeaders headersFor(const QString &url) const;
    QCoro::Task<> beforeTransfer(OfflineItem record);

    DownloadService *m_service;
    SizeProbe m_probe;
    TvStorage *m_storage = nullptr;
    FreeSpace m_freeSpace;
    AppSession *m_state = nullptr;
    QHash<int, QMetaObject::Connection> m_listeners;
    int m_lastListener = 0;
};

// The TV downloads front once its start succeeded; none before (TV screens hide downloads).
TvDownloadsAdapter *tvDownloads();
// Installs the front without the start-up (the screens' tests).
void setTvDownloads(TvDownloadsAdapter *downloads);

// The row's status line in the active language.
QString tvDownloadStatus(const AppLocalizations &l10n, const TvDownload &row);
// The time left until a moment: "5 h 3 min" below a day, "2 d 4 h" from a day on.
QString tvDownloadRemaining(const AppLocalizations &l10n, std::optional<qint64> atMs);

}  // namespace vexo
