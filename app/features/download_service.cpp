#include "features/download_service.h"

#include "core/json_file.h"

#include <QDir>

namespace vexo {

DownloadService *DownloadService::instance() {
    static DownloadService *s = new DownloadService;
    return s;
}

DownloadService::DownloadService(QObject *parent) : QObject(parent) {}
DownloadService::~DownloadService() = default;

QCoro::Task<> DownloadService::init(QString supportFolder) {
    auto file = std::make_unique<JsonFile>(QDir(supportFolder).filePath(QString::fromLatin1("offline.json")));
    JsonFile *f = file.get();
    m_file = std::move(file);
    co_await f->load();
}

QCoro::Task<> DownloadService::detachProfilesExcept(QStringList profileIds) {
    // Nothing transfers yet, so nothing needs stopping; items stay queued or paused.
    Q_UNUSED(profileIds);
    co_return;
}

QCoro::Task<> DownloadService::detachProfile(QString profileId) {
    if (m_activeProfile == profileId)
        m_activeProfile.reset();
    co_return;
}

void DownloadService::pump() { ++m_pumps; }

bool DownloadService::hasActive() const {
    for (const OfflineItem &i : m_items) {
        if (i.status == OfflineStatus::running || i.status == OfflineStatus::uploading)
            return true;
        if (i.status == OfflineStatus::queued && m_activeProfile && i.profileId == *m_activeProfile)
            return true;
    }
    return false;
}

QList<OfflineItem> DownloadService::itemsFor(const QString &profileId) const {
    QList<OfflineItem> out;
    for (const OfflineItem &i : m_items)
        if (i.profileId == profileId)
            out << i;
    return out;
}

bool isLiveDownload(const OfflineItem &item) { return item.status != OfflineStatus::failed; }

bool DownloadService::enqueue(OfflineItem item) {
    if (!item.key.isEmpty()) {
        for (const OfflineItem &i : std::as_const(m_items))
            if (i.key == item.key && i.profileId == item.profileId && isLiveDownload(i))
                return false;
    }
    m_items << std::move(item);
    return true;
}

void DownloadService::remove(const QString &id) {
    m_items.removeIf([&](const OfflineItem &i) { return i.id == id; });
}

QCoro::Task<> DownloadService::flush() {
    // An unreadable queue file is never replaced by an empty one.
    if (!m_file || m_file->lastLoadFailed())
        co_return;
    co_await m_file->flush();
}

}  // namespace vexo
