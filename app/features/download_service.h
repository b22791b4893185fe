// The process-wide download queue. This is its first form: the queue file, the active profile,
// the hooks the start-up installs and what the quit check reads. Transfers come later.
#pragma once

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

class JsonFile;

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
};

// Whether the download still counts as the profile's copy of its title (not failed).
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
    void setQueueHeld(bool held) { m_queueHeld = held; }
    // Whether a download transfers or uploads, or one of the active profile is queued.
    bool hasActive() const;
    QList<OfflineItem> itemsFor(const QString &profileId) const;
    // False when the profile already has a live download of the key.
    bool enqueue(OfflineItem item);
    void remove(const QString &id);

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

private:
    std::unique_ptr<JsonFile> m_file;
    QList<OfflineItem> m_items;
    std::optional<QString> m_activeProfile;
    bool m_queueHeld = false;
    int m_pumps = 0;
};

}  // namespace vexo
