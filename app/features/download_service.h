// The process-wide download queue. This is its first form: the queue file, the active profile,
// the hooks the start-up installs and what the quit check reads. Transfers come later.
#pragma once

#include "core/json_file.h"
#include "features/media/upload.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

enum class OfflineStatus { queued, running, paused, failed, done, uploading };

struct OfflineItem {
    QString id;
    QString profileId;
    QString sourceId;
    bool isEpisode = false;
    QString containerExtension;
    OfflineStatus status = OfflineStatus::queued;
    QString key = {};      // "movie:<id>" or "ep:<id>": one live download per key and profile
    QString itemKey = {};  // the catalogue item: the movie, or the series of an episode
    QString title = {};
    QString subLine = {};  // "S1 E2 · Title" for an episode
    QString picture = {};
    bool adult = false;
    QVariantMap episode = {};  // "id", "season", "number", "title", "ext"
    double progress = 0;        // download, 0..1
    double uploadProgress = 0;  // upload to the destination server, 0..1
    std::optional<QString> destId = {};  // the server it is sent to; none: kept on this device
    QString destName = {};
    QString destFolder = {};
    std::optional<qint64> finishedAtMs = {};
    int keepDays = 0;  // the item's own retention, when longer than the service's

    // Finish time plus the longer of `ttlDays` and the item's own days; none while unfinished
    // or when it was sent to a server.
    std::optional<qint64> expiresAtMs(int ttlDays) const;
    QString path = {};         // the downloaded file, once done

    // The record in "offline.json"; none for a value that does not read as one.
    Json toJson(int order) const;
    static std::optional<OfflineItem> fromJson(const Json &value);
};

// Whether the download still counts as the profile's copy of its title: not failed, and not a
// finished download that went to a server. (Expiry is the service's to judge: itemFor.)
bool isLiveDownload(const OfflineItem &item);

class DownloadService : public QObject {
    Q_OBJECT
public:
    static DownloadService *instance();
    explicit DownloadService(QObject *parent = nullptr);
    ~DownloadService() override;

    // Loads "offline.json" of the folder.
    QCoro::Task<> init(QString supportFolder);
    bool initialized() const { return bool(m_file); }

    QCoro::Task<> detachProfilesExcept(QStringList profileIds);
    QCoro::Task<> detachProfile(QString profileId);

    std::optional<QString> activeProfile() const { return m_activeProfile; }
    void setActiveProfile(std::optional<QString> id) { m_activeProfile = std::move(id); }
    // Starts the next queued download of the active profile when nothing transfers.
    void pump();
    int pumpCount() const { return m_pumps; }

    bool queueHeld() const { return m_queueHeld; }
    void setQueueHeld(bool held);
    // Whether a download transfers or uploads, or one of the active profile is queued.
    bool hasActive() const;
    QList<OfflineItem> itemsFor(const QString &profileId) const;
    // The profile's live, unexpired download of the key.
    std::optional<OfflineItem> itemFor(const QString &profileId, const QString &key) const;
    // 1-based place of a queued download in its profile's queue; none when it is not queued.
    std::optional<int> queuePosition(const OfflineItem &item) const;
    // The file of a finished download of the profile and key that exists on disk; else none.
    std::optional<QString> localPath(const QString &profileId, const QString &key) const;
    // False when the profile already has a live download of the key.
    bool enqueue(OfflineItem item);
    void remove(const QString &id);
    // A queued or running download pauses; a paused one goes back to the front of the queue.
    void pause(const QString &id);
    void resume(const QString &id);
    // Replaces the record of the same id (the transfers report through it).
    void update(const OfflineItem &item);

    static constexpr int kDefaultTtlDays = 7;
    // Days a finished download is kept, 1..3650.
    int ttlDays() const { return m_ttlDays; }
    void setTtlDays(int days);
    // The stored default destination server id ("defaultDest"; empty: this device) and folder.
    QString defaultDest() const;
    QString defaultDestFolder() const;
    void setDefaultDestination(const QString &serverId, const QString &folder);

    // Writes "offline.json" now.
    QCoro::Task<> flush();

    std::function<std::optional<QString>(const OfflineItem &)> sourceResolver;
    std::function<QList<std::shared_ptr<UploadDestination>>()> destinationsProvider;
    std::function<QList<QPair<bool, QString>>()> otherServersProvider;
    std::function<std::shared_ptr<UploadDestination>(const QString &serverId)> destinationById;

    QList<std::shared_ptr<UploadDestination>> destinations() const {
        return destinationsProvider ? destinationsProvider() : QList<std::shared_ptr<UploadDestination>>{};
    }
    QList<QPair<bool, QString>> otherServers() const {
        return otherServersProvider ? otherServersProvider() : QList<QPair<bool, QString>>{};
    }

Q_SIGNALS:
    // Any download changed, came or went.
    void changed();

private:
    QString stored(const char *name) const;
    // Puts the queue into the file's data and schedules its write.
    void save();

    std::unique_ptr<JsonFile> m_file;
    QList<OfflineItem> m_items;
    std::optional<QString> m_activeProfile;
    bool m_queueHeld = false;
    int m_pumps = 0;
    int m_ttlDays = kDefaultTtlDays;
    int m_serial = 0;
    QString m_defaultDest;
    QString m_defaultDestFolder;
};

}  // namespace vexo
