#include "features/download_service.h"

#include "core/json_file.h"

#include "core/clock.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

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

std::optional<qint64> OfflineItem::expiresAtMs(int ttlDays) const {
    if (status != OfflineStatus::done || !finishedAtMs || destId)
        return std::nullopt;
    return *finishedAtMs + qint64(std::max(ttlDays, keepDays)) * 24 * 3600 * 1000;
}

bool isLiveDownload(const OfflineItem &item) {
    if (item.status == OfflineStatus::failed)
        return false;
    return !(item.status == OfflineStatus::done && item.destId);
}

std::optional<OfflineItem> DownloadService::itemFor(const QString &profileId, const QString &key) const {
    const qint64 now = Clock::nowMs();
    for (const OfflineItem &i : m_items) {
        if (i.key != key || i.profileId != profileId || !isLiveDownload(i))
            continue;
        if (const std::optional<qint64> end = i.expiresAtMs(m_ttlDays); end && *end <= now)
            continue;
        return i;
    }
    return std::nullopt;
}

std::optional<int> DownloadService::queuePosition(const OfflineItem &item) const {
    int place = 0;
    for (const OfflineItem &i : m_items) {
        if (i.profileId != item.profileId || i.status != OfflineStatus::queued)
            continue;
        ++place;
        if (i.id == item.id)
            return place;
    }
    return std::nullopt;
}

std::optional<QString> DownloadService::localPath(const QString &profileId, const QString &key) const {
    for (const OfflineItem &i : m_items)
        if (i.profileId == profileId && i.key == key && i.status == OfflineStatus::done && !i.path.isEmpty() &&
            QFileInfo::exists(i.path))
            return i.path;
    return std::nullopt;
}


bool DownloadService::enqueue(OfflineItem item) {
    if (!item.key.isEmpty() && itemFor(item.profileId, item.key))
        return false;
    if (item.id.isEmpty()) {
        // Microseconds; two in the same millisecond still differ.
        item.id = QStringLiteral("off") + QString::number(Clock::nowMs() * 1000 + (m_serial++ % 1000));
    }
    m_items << std::move(item);
    Q_EMIT changed();
    pump();
    return true;
}

void DownloadService::remove(const QString &id) {
    if (m_items.removeIf([&](const OfflineItem &i) { return i.id == id; }) > 0) {
        Q_EMIT changed();
        pump();
    }
}

void DownloadService::pause(const QString &id) {
    for (OfflineItem &i : m_items)
        if (i.id == id && (i.status == OfflineStatus::queued || i.status == OfflineStatus::running)) {
            i.status = OfflineStatus::paused;
            Q_EMIT changed();
            return;
        }
}

void DownloadService::resume(const QString &id) {
    for (qsizetype k = 0; k < m_items.size(); ++k) {
        if (m_items[k].id != id || m_items[k].status != OfflineStatus::paused)
            continue;
        // Nothing transfers yet: the download waits at the front of the queue.
        OfflineItem item = m_items.takeAt(k);
        item.status = OfflineStatus::queued;
        m_items.prepend(std::move(item));
        Q_EMIT changed();
        pump();
        return;
    }
}

void DownloadService::update(const OfflineItem &item) {
    for (OfflineItem &i : m_items)
        if (i.id == item.id) {
            i = item;
            Q_EMIT changed();
            return;
        }
}

void DownloadService::setTtlDays(int days) {
    days = std::clamp(days, 1, 3650);
    if (days == m_ttlDays)
        return;
    m_ttlDays = days;
    Q_EMIT changed();
}

QString DownloadService::stored(const char *name) const {
    if (!m_file)
        return {};
    const Json &map = m_file->map();
    auto it = map.find(name);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QString DownloadService::defaultDest() const { return m_file ? stored("defaultDest") : m_defaultDest; }
QString DownloadService::defaultDestFolder() const {
    return m_file ? stored("defaultDestFolder") : m_defaultDestFolder;
}

void DownloadService::setDefaultDestination(const QString &serverId, const QString &folder) {
    m_defaultDest = serverId;
    m_defaultDestFolder = folder;
    if (m_file) {
        m_file->map()["defaultDest"] = serverId.toStdString();
        m_file->map()["defaultDestFolder"] = folder.toStdString();
        m_file->save();
    }
}

QCoro::Task<> DownloadService::flush() {
    // An unreadable queue file is never replaced by an empty one.
    if (!m_file || m_file->lastLoadFailed())
        co_return;
    co_await m_file->flush();
}

}  // namespace vexo
