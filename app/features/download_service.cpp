#include "features/download_service.h"

#include "core/clock.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>

namespace vexo {

namespace {

constexpr std::array<std::pair<OfflineStatus, const char *>, 6> kStatusNames{{
    {OfflineStatus::queued, "queued"},
    {OfflineStatus::running, "running"},
    {OfflineStatus::paused, "paused"},
    {OfflineStatus::uploading, "uploading"},
    {OfflineStatus::done, "done"},
    {OfflineStatus::failed, "failed"},
}};

Json textOrNull(const QString &text) { return text.isEmpty() ? Json() : Json(text.toStdString()); }

QString textOf(const Json &v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString(); }

}  // namespace

Json OfflineItem::toJson(int order) const {
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["profile"] = profileId.toStdString();
    j["key"] = key.toStdString();
    j["item"] = itemKey.toStdString();
    j["title"] = title.toStdString();
    j["sub"] = textOrNull(subLine);
    j["img"] = textOrNull(picture);
    const QString ext = containerExtension.isEmpty() ? QStringLiteral("mp4") : containerExtension;
    j["file"] = (id + QLatin1Char('.') + ext).toStdString();
    j["ext"] = ext.toStdString();
    j["ord"] = order;
    j["ep"] = episode.isEmpty() ? Json() : Json::parse(QJsonDocument(QJsonObject::fromVariantMap(episode)).toJson().toStdString());
    for (const auto &[value, name] : kStatusNames)
        if (value == status)
            j["st"] = name;
    j["p"] = progress;
    j["b"] = 0;
    j["done"] = finishedAtMs ? Json(*finishedAtMs) : Json();
    if (destId) {
        j["dst"] = destId->toStdString();
        if (!destFolder.isEmpty())
            j["dstF"] = destFolder.toStdString();
        if (!destName.isEmpty())
            j["dstN"] = destName.toStdString();
    }
    if (uploadProgress > 0)
        j["up"] = uploadProgress;
    if (keepDays > 0)
        j["kd"] = keepDays;
    if (adult)
        j["ad"] = true;
    return j;
}

std::optional<OfflineItem> OfflineItem::fromJson(const Json &v) {
    if (!v.is_object())
        return std::nullopt;
    auto has = [&v](const char *k) { return v.contains(k) && !v[k].is_null(); };
    for (const char *k : {"id", "profile", "key", "item", "title", "file"})
        if (!v.contains(k) || !v[k].is_string())
            return std::nullopt;
    for (const char *k : {"sub", "img", "ext", "dst", "dstF", "dstN", "src", "rt", "rtD", "rtN"})
        if (has(k) && !v[k].is_string())
            return std::nullopt;
    for (const char *k : {"ord", "p", "b", "done", "up", "kd"})
        if (has(k) && !v[k].is_number())
            return std::nullopt;
    if (has("ep") && !v["ep"].is_object())
        return std::nullopt;
    auto whole = [&](const char *k) { return has(k) ? qint64(v[k].get<double>()) : qint64(0); };
    OfflineItem o;
    o.id = textOf(v["id"]);
    o.profileId = textOf(v["profile"]);
    o.key = textOf(v["key"]);
    o.itemKey = textOf(v["item"]);
    o.title = textOf(v["title"]);
    o.subLine = has("sub") ? textOf(v["sub"]) : QString();
    o.picture = has("img") ? textOf(v["img"]) : QString();
    o.containerExtension = has("ext") ? textOf(v["ext"]) : QStringLiteral("mp4");
    if (has("ep")) {
        const QByteArray ep = QByteArray::fromStdString(v["ep"].dump());
        o.episode = QJsonDocument::fromJson(ep).object().toVariantMap();
    }
    o.isEpisode = !o.episode.isEmpty();
    // The provider's id of the stream: the episode's, else the catalogue key after its ":".
    o.sourceId = o.isEpisode ? o.episode.value(QStringLiteral("id")).toString() : o.itemKey.section(QLatin1Char(':'), 1);
    if (!o.isEpisode && !o.itemKey.contains(QLatin1Char(':')))
        o.sourceId = o.itemKey;
    o.status = OfflineStatus::failed;
    const QString st = v.contains("st") ? textOf(v["st"]) : QString();
    for (const auto &[value, name] : kStatusNames)
        if (st == QLatin1String(name))
            o.status = value;
    o.progress = has("p") ? v["p"].get<double>() : 0;
    o.uploadProgress = has("up") ? v["up"].get<double>() : 0;
    if (has("done"))
        o.finishedAtMs = whole("done");
    if (has("dst"))
        o.destId = textOf(v["dst"]);
    o.destFolder = has("dstF") ? textOf(v["dstF"]) : QString();
    o.destName = has("dstN") ? textOf(v["dstN"]) : QString();
    o.keepDays = int(whole("kd"));
    o.adult = v.contains("ad") && v["ad"].is_boolean() && v["ad"].get<bool>();
    return o;
}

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
    if (m_file.get() != f)
        co_return;
    const Json &map = f->map();
    const auto paused = map.find("paused");
    m_queueHeld = paused != map.end() && paused->is_boolean() && paused->get<bool>();
    const auto days = map.find("retentionDays");
    m_ttlDays = days != map.end() && days->is_number_integer() && days->get<qint64>() >= 1 && days->get<qint64>() <= 3650
                    ? int(days->get<qint64>())
                    : kDefaultTtlDays;
    // Records in queue order; of two with the same id the later one wins.
    QList<std::pair<qint64, OfflineItem>> read;
    const auto items = map.find("items");
    if (items != map.end() && items->is_object()) {
        for (const auto &[entryKey, value] : items->items()) {
            Q_UNUSED(entryKey);
            std::optional<OfflineItem> item = OfflineItem::fromJson(value);
            if (!item)
                continue;
            const qint64 order = value.contains("ord") && value["ord"].is_number() ? qint64(value["ord"].get<double>()) : 0;
            read.removeIf([&](const auto &r) { return r.second.id == item->id; });
            read.append({order, std::move(*item)});
        }
    }
    std::stable_sort(read.begin(), read.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    m_items.clear();
    for (auto &r : read)
        m_items << std::move(r.second);
    if (!m_items.isEmpty())
        Q_EMIT changed();
}

void DownloadService::save() {
    // An unreadable queue file is never replaced.
    if (!m_file || m_file->lastLoadFailed())
        return;
    const Json &old = m_file->map();
    Json next = Json::object();
    next["paused"] = m_queueHeld;
    for (const char *k : {"defaultDest", "defaultDestFolder", "retentionDays"})
        if (const auto it = old.find(k); it != old.end() && !it->is_null())
            next[k] = *it;
    Json items = Json::object();
    for (qsizetype i = 0; i < m_items.size(); ++i)
        items[m_items[i].id.toStdString()] = m_items[i].toJson(int(i));
    next["items"] = std::move(items);
    m_file->map() = std::move(next);
    m_file->save();
}

void DownloadService::setQueueHeld(bool held) {
    if (m_queueHeld == held)
        return;
    m_queueHeld = held;
    save();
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
    save();
    Q_EMIT changed();
    pump();
    return true;
}

void DownloadService::remove(const QString &id) {
    if (m_items.removeIf([&](const OfflineItem &i) { return i.id == id; }) > 0) {
        save();
        Q_EMIT changed();
        pump();
    }
}

void DownloadService::pause(const QString &id) {
    for (OfflineItem &i : m_items)
        if (i.id == id && (i.status == OfflineStatus::queued || i.status == OfflineStatus::running)) {
            i.status = OfflineStatus::paused;
            save();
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
        save();
        Q_EMIT changed();
        pump();
        return;
    }
}

void DownloadService::update(const OfflineItem &item) {
    for (OfflineItem &i : m_items)
        if (i.id == item.id) {
            i = item;
            save();
            Q_EMIT changed();
            return;
        }
}

void DownloadService::setTtlDays(int days) {
    days = std::clamp(days, 1, 3650);
    if (days == m_ttlDays)
        return;
    m_ttlDays = days;
    if (m_file && !m_file->lastLoadFailed())
        m_file->map()["retentionDays"] = days;
    save();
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
