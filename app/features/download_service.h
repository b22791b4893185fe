// The process-wide download queue for offline viewing: one download at a time over all
// profiles, only the open profile's queue advancing; transfers through the background download
// facility; the queue kept in "offline.json" and reconciled with the facility at start.
#pragma once

#include "core/json_file.h"
#include "features/media/upload.h"
#include "features/offline_item.h"
#include "platform/download_facility.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class ClockTimer;

class DownloadService : public QObject {
    Q_OBJECT
public:
    static DownloadService *instance();
    explicit DownloadService(QObject *parent = nullptr);
    ~DownloadService() override;

    // The facility the transfers go through (owned); set before `init`. Without one `init`
    // makes the HTTP facility with its task table beside the queue file.
    void setFacility(std::unique_ptr<DownloadFacility> facility);
    DownloadFacility *facility() const { return m_facility.get(); }

    // Loads the queue, starts the facility and reconciles the two.
    QCoro::Task<> init(QString supportFolder);
    bool initialized() const { return bool(m_file); }
    // "Library/Caches/offline" under the support folder; empty before `init`.
    const QString &dir() const { return m_dir; }
    static QString dirIn(const QString &supportFolder);

    // Writes "offline.json" now.
    QCoro::Task<> flush();

    // False when the profile has a live download of the key already. The record's id, file,
    // order, state, progress and keep days are the queue's.
    bool enqueue(OfflineItem item);
    // Puts a record in as it is (state and order included), in place of one with the same id;
    // true when it is new. Nothing starts. The screens' tests seed the queue with it.
    bool place(OfflineItem item);
    // The size of a download known before its transfer starts (a probe), so the room left on
    // its target counts it; the transfer's own size replaces it.
    void setKnownSize(const QString &id, qint64 bytes);
    // Starts the next queued download of the active profile when nothing transfers.
    void pump();
    QCoro::Task<> pause(QString id);
    QCoro::Task<> resume(QString id);
    QCoro::Task<> remove(QString id);
    QCoro::Task<> removeAll();
    // Moves a queued download `step` places in its profile's queue (-1 up, +1 down).
    void move(const QString &id, int step);
    QCoro::Task<> setQueuePaused(bool paused);
    bool queuePaused() const { return m_queuePaused; }
    // The hold while a single-connection account plays: separate from the user's pause and
    // never saved as it.
    QCoro::Task<> pauseForPlayback();
    QCoro::Task<> resumeAfterPlayback();
    bool holdingForPlayback() const { return m_holdingForPlayback; }

    QCoro::Task<> detachProfile(QString profileId);
    QCoro::Task<> detachProfilesExcept(QStringList profileIds);
    // Expired downloads and failed ones that lay a day go with their files (at init and every
    // minute); the listeners hear of it even when nothing went.
    void purge();
    // The same on the queue file alone, for work that runs without the app's queue. With a queue
    // of this process over the folder it is that queue's purge; otherwise the file is written
    // only when no one changed it since it was read. `afterRead` (tests) runs between the two.
    static QCoro::Task<> purgeExpiredIn(QString supportFolder, std::function<void()> afterRead = {});

    std::optional<QString> activeProfile() const { return m_activeProfile; }
    void setActiveProfile(std::optional<QString> id) { m_activeProfile = std::move(id); }

    static constexpr int kDefaultTtlDays = 7;
    static constexpr qint64 kStaleFailedMs = 86'400'000;
    // Days a finished download is kept on the device, 1..3650.
    int retentionDays() const { return m_ttlDays; }
    void applyRetentionDays(int days);
    // A stored "retentionDays": a whole number 1..3650, else 7.
    static int ttlFrom(const Json &stored);
    // The server a download goes to unless the user picks another; empty: this device.
    QString defaultDest() const;
    QString defaultDestFolder() const;
    void setDefaultDest(const QString &serverId);
    void setDefaultDestFolder(const QString &folder);

    // Sends a failed upload again; when its file is gone the download goes to the front of the
    // queue and is uploaded once it is complete.
    QCoro::Task<> retryUpload(QString id);

    // The profile's live download of the key: not expired, not failed, not a finished upload.
    std::optional<OfflineItem> itemFor(const QString &profileId, const QString &key) const;
    std::optional<QString> localPath(const QString &profileId, const QString &key) const;
    std::optional<OfflineItem> byId(const QString &id) const;
    // Unexpired downloads, running first, then uploading, queued (in queue order), paused,
    // done, failed; newest first within a state.
    QList<OfflineItem> itemsFor(const QString &profileId) const;
    QList<OfflineItem> itemsOutside(const QStringList &profileIds) const;
    QList<OfflineItem> allItems() const;
    // 1-based place of a queued download in its profile's queue; none when it is not queued.
    std::optional<int> queuePosition(const OfflineItem &item) const;
    // The place of every queued download by id, as queuePosition gives it.
    QHash<QString, int> queuePlaces() const;
    // The playable file of a finished download kept on this device.
    std::optional<QString> fileOf(const OfflineItem &item) const;
    std::optional<QString> pathOf(const OfflineItem &item) const { return item.pathIn(m_dir); }
    // A transfer or upload runs, or the active profile has a queued download.
    bool hasActive() const;
    // Records with a facility task (for tests and the quit check).
    bool hasTransfer(const QString &id) const { return m_transfers.contains(id); }

    // Hooks the start-up installs. The address: none while it cannot be had yet (the record
    // waits at the head of its queue), empty when it never can (the download fails).
    std::function<std::optional<QString>(const OfflineItem &)> streamUrlFor;
    // The request headers the account needs for the address.
    std::function<HttpHeaders(const OfflineItem &, const QString &url)> headersFor;
    std::function<QCoro::Task<>(OfflineItem)> beforeTransfer;
    std::function<QCoro::Task<>(QString id)> cancelTransfer;
    std::function<QList<std::shared_ptr<UploadDestination>>()> destinationsProvider;
    std::function<QList<QPair<bool, QString>>()> otherServersProvider;
    std::function<std::shared_ptr<UploadDestination>(const QString &serverId)> destinationById;
    const NetworkUploader *uploader = nullptr;  // none: the default uploader
    // The names in a folder of the destination, so an upload never replaces a file there. The
    // default lists it through the media sources; a listing that fails counts as empty.
    std::function<QCoro::Task<QStringList>(std::shared_ptr<UploadDestination>, QString folder)> remoteNames;
    // `name`, or "<base> (2).<ext>", " (3)"... when the name is taken (in any case).
    static QString freeName(const QString &name, const QStringList &taken);

    QList<std::shared_ptr<UploadDestination>> destinations() const {
        return destinationsProvider ? destinationsProvider() : QList<std::shared_ptr<UploadDestination>>{};
    }
    QList<QPair<bool, QString>> otherServers() const {
        return otherServersProvider ? otherServersProvider() : QList<QPair<bool, QString>>{};
    }

Q_SIGNALS:
    // Any download, flag or setting changed.
    void changed();
    // Only the progress or size of this download changed (its state, place and everything else
    // stayed); `changed` follows at once.
    void progressed(const QString &id);

private:
    // Deletes the files on a worker; done once they are gone.
    static QCoro::Task<> removeFiles(QStringList paths);
    OfflineItem *find(const QString &id);
    const OfflineItem *find(const QString &id) const;
    QList<OfflineItem> sorted(QList<OfflineItem> items) const;
    QList<OfflineItem> queued(const QString &profileId) const;
    qint64 backOrder() const;
    qint64 frontOrder() const;
    DownloadTask taskFor(const OfflineItem &item, const QString &url) const;
    bool anyRunning() const;
    QString stored(const char *name) const;
    // Rebuilds the file data, schedules its write and notifies.
    void save();
    // The same for a change of progress only: the file data is rebuilt at most once a second.
    void saveProgress();
    void writeFileData();
    QCoro::Task<> pumpNow();
    QCoro::Task<> reconcile();
    void onUpdate(const DownloadTaskUpdate &update);
    QCoro::Task<> startUpload(QString id);
    QCoro::Task<> detachWhere(std::function<bool(const OfflineItem &)> test);
    QCoro::Task<> cancelTask(QString id);
    void purgeLater();
    // Notes when each failed record failed (or was loaded failed): its day counts from there.
    void noteFailures();

    std::unique_ptr<DownloadFacility> m_facility;
    bool m_ownFacility = false;
    std::unique_ptr<JsonFile> m_file;
    std::unique_ptr<ClockTimer> m_purgeTimer;
    std::unique_ptr<ClockTimer> m_progressTimer;
    bool m_progressUnsaved = false;
    QList<OfflineItem> m_items;  // insertion order
    QHash<QString, DownloadTask> m_transfers;
    QSet<QString> m_heldForPlayback;
    QSet<QString> m_heldByQueuePause;
    QSet<QString> m_cancelForRequeue;
    QSet<QString> m_cancelUpload;
    bool m_holdingForPlayback = false;
    bool m_queuePaused = false;
    std::optional<QString> m_activeProfile;
    QString m_dir;
    int m_ttlDays = kDefaultTtlDays;
    qint64 m_lastId = 0;
    QHash<QString, qint64> m_failedAt;
    QString m_supportFolder;
    QString m_defaultDest;
    QString m_defaultDestFolder;
};

}  // namespace vexo
