#include "features/download_service.h"

#include "core/clock.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace vexo {

namespace {

constexpr qint64 kPurgeEveryMs = 60'000;

int rankOf(OfflineStatus s) {
    switch (s) {
    case OfflineStatus::running: return 0;
    case OfflineStatus::uploading: return 1;
    case OfflineStatus::queued: return 2;
    case OfflineStatus::paused: return 3;
    case OfflineStatus::done: return 4;
    case OfflineStatus::failed: return 5;
    }
    return 6;
}

QString errorText(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

DownloadService *DownloadService::instance() {
    static DownloadService *s = new DownloadService;
    return s;
}

DownloadService::DownloadService(QObject *parent) : QObject(parent) {
    cancelTransfer = [this](QString id) { return cancelTask(std::move(id)); };
}

DownloadService::~DownloadService() = default;

void DownloadService::setFacility(std::unique_ptr<DownloadFacility> facility) {
    m_facility = std::move(facility);
    m_ownFacility = false;
    if (m_facility)
        connect(m_facility.get(), &DownloadFacility::updated, this, &DownloadService::onUpdate);
}

QString DownloadService::dirIn(const QString &supportFolder) {
    return QDir(supportFolder).filePath(QStringLiteral("Library/Caches/offline"));
}

QCoro::Task<> DownloadService::cancelTask(QString id) {
    if (m_facility)
        co_await m_facility->cancel({id});
}

QCoro::Task<> DownloadService::init(QString supportFolder) {
    QPointer<DownloadService> self(this);
    m_dir = dirIn(supportFolder);
    auto file = std::make_unique<JsonFile>(QDir(supportFolder).filePath(QString::fromLatin1("offline.json")));
    JsonFile *f = file.get();
    m_file = std::move(file);
    co_await f->load();
    if (!self || m_file.get() != f)
        co_return;
    const Json &map = f->map();
    const auto days = map.find("retentionDays");
    m_ttlDays = days != map.end() && days->is_number_integer() && days->get<qint64>() >= 1 && days->get<qint64>() <= 3650
                    ? int(days->get<qint64>())
                    : kDefaultTtlDays;
    m_items.clear();
    const auto items = map.find("items");
    if (items != map.end() && items->is_object()) {
        for (const auto &[entryKey, value] : items->items()) {
            Q_UNUSED(entryKey);
            std::optional<OfflineItem> item = OfflineItem::fromJson(value);
            if (!item)
                continue;
            // Filed under its own id: of two with the same id the later one wins.
            m_items.removeIf([&](const OfflineItem &i) { return i.id == item->id; });
            m_items << std::move(*item);
        }
    }
    const auto paused = map.find("paused");
    m_queuePaused = paused != map.end() && paused->is_boolean() && paused->get<bool>();

    // The facility's task table lies beside this queue file.
    if (!m_facility || m_ownFacility) {
        HttpDownloadFacility::Options o;
        o.tableFolder = supportFolder;
        o.secrets = SecureStore();
        o.folders = {m_dir};
        setFacility(std::make_unique<HttpDownloadFacility>(std::move(o)));
        m_ownFacility = true;
    }
    try {
        co_await m_facility->start();
    } catch (...) {
        qDebug().noquote() << "[Vexo][offline] init: " + errorText(std::current_exception());
    }
    if (!self)
        co_return;
    co_await reconcile();
    if (!self)
        co_return;
    purge();
    m_purgeTimer = Clock::timer();
    purgeLater();
    Q_EMIT changed();
}

QCoro::Task<> DownloadService::reconcile() {
    QPointer<DownloadService> self(this);
    for (OfflineItem &i : m_items)
        if (i.status == OfflineStatus::uploading) {
            i.status = OfflineStatus::failed;
            i.uploadProgress = 0;
        }
    QStringList ids;
    for (const OfflineItem &i : std::as_const(m_items))
        if (i.status == OfflineStatus::running || i.status == OfflineStatus::paused || i.status == OfflineStatus::queued)
            ids << i.id;
    for (const QString &id : std::as_const(ids)) {
        std::optional<DownloadTask> task;
        if (m_facility) {
            try {
                task = co_await m_facility->taskForId(id);
            } catch (...) {
            }
        }
        if (!self)
            co_return;
        OfflineItem *i = find(id);
        if (!i)
            continue;
        if (task) {
            // A queued record with a task was held by the queue pause: the pump resumes it.
            m_transfers.insert(id, *task);
            continue;
        }
        if (i->status == OfflineStatus::queued)
            continue;
        const std::optional<QString> path = pathOf(*i);
        const QFileInfo info(path.value_or(QString()));
        if (i->progress >= 1 && path && info.isFile()) {
            i->status = OfflineStatus::done;
            if (!i->finishedAtMs)
                i->finishedAtMs = info.lastModified().toMSecsSinceEpoch();
        } else if (i->status == OfflineStatus::running) {
            i->status = OfflineStatus::queued;
            i->progress = 0;
            i->order = frontOrder();
        }
    }
    save();
}

void DownloadService::save() {
    if (m_file && !m_file->lastLoadFailed()) {
        const Json &old = m_file->map();
        Json next = Json::object();
        next["paused"] = m_queuePaused;
        for (const char *k : {"defaultDest", "defaultDestFolder", "retentionDays"})
            if (const auto it = old.find(k); it != old.end() && !it->is_null())
                next[k] = *it;
        Json items = Json::object();
        for (const OfflineItem &i : std::as_const(m_items))
            items[i.id.toStdString()] = i.toJson();
        next["items"] = std::move(items);
        m_file->map() = std::move(next);
        m_file->save();
    }
    Q_EMIT changed();
}

QCoro::Task<> DownloadService::flush() {
    // An unreadable queue file is never replaced by an empty one.
    if (!m_file || m_file->lastLoadFailed())
        co_return;
    co_await m_file->flush();
}

OfflineItem *DownloadService::find(const QString &id) {
    for (OfflineItem &i : m_items)
        if (i.id == id)
            return &i;
    return nullptr;
}

const OfflineItem *DownloadService::find(const QString &id) const {
    for (const OfflineItem &i : m_items)
        if (i.id == id)
            return &i;
    return nullptr;
}

qint64 DownloadService::backOrder() const {
    qint64 top = 0;
    for (const OfflineItem &i : m_items)
        top = std::max(top, i.order);
    return top + 1;
}

qint64 DownloadService::frontOrder() const {
    qint64 low = 0;
    for (const OfflineItem &i : m_items)
        low = std::min(low, i.order);
    return low - 1;
}

QList<OfflineItem> DownloadService::queued(const QString &profileId) const {
    QList<OfflineItem> out;
    for (const OfflineItem &i : m_items)
        if (i.profileId == profileId && i.status == OfflineStatus::queued)
            out << i;
    std::stable_sort(out.begin(), out.end(), [](const OfflineItem &a, const OfflineItem &b) { return a.order < b.order; });
    return out;
}

bool DownloadService::anyRunning() const {
    return std::any_of(m_items.begin(), m_items.end(), [](const OfflineItem &i) {
        return i.status == OfflineStatus::running || i.status == OfflineStatus::uploading;
    });
}

DownloadTask DownloadService::taskFor(const OfflineItem &item, const QString &url) const {
    DownloadTask t;
    t.taskId = item.id;
    t.url = url;
    if (headersFor)
        t.headers = headersFor(item, url);
    t.directory = item.root.isEmpty() ? m_dir : item.root;
    t.filename = item.file;
    t.group = QStringLiteral("offline");
    t.displayName = item.title;
    t.retries = 3;
    t.allowPause = true;
    return t;
}

bool DownloadService::enqueue(OfflineItem item) {
    if (itemFor(item.profileId, item.key))
        return false;
    qint64 micros = Clock::nowMs() * 1000;
    // Two records made in the same millisecond still get ids of their own.
    micros = std::max(micros, m_lastId + 1);
    while (find(QStringLiteral("off") + QString::number(micros)))
        ++micros;
    m_lastId = micros;
    item.id = QStringLiteral("off") + QString::number(micros);
    if (item.containerExtension.isEmpty())
        item.containerExtension = QStringLiteral("mp4");
    // The extension comes from the provider: only a plain one reaches the file name.
    item.file = item.id + QLatin1Char('.') + OfflineItem::safeExtension(item.containerExtension);
    item.status = OfflineStatus::queued;
    item.order = backOrder();
    item.progress = 0;
    item.bytes = 0;
    item.uploadProgress = 0;
    item.finishedAtMs.reset();
    item.keepDays = m_ttlDays;
    m_items << std::move(item);
    save();
    pump();
    return true;
}

bool DownloadService::place(OfflineItem item) {
    if (item.file.isEmpty())
        item.file = item.id + QLatin1Char('.') + OfflineItem::safeExtension(item.containerExtension);
    OfflineItem *old = find(item.id);
    const bool added = !old;
    if (old)
        *old = std::move(item);
    else
        m_items << std::move(item);
    save();
    return added;
}

void DownloadService::pump() { pumpNow(); }

QCoro::Task<> DownloadService::pumpNow() {
    if (m_queuePaused || m_holdingForPlayback || anyRunning() || !m_activeProfile || !m_facility)
        co_return;
    const QList<OfflineItem> q = queued(*m_activeProfile);
    if (q.isEmpty())
        co_return;
    const QString id = q.first().id;
    QPointer<DownloadService> self(this);
    DownloadFacility *facility = m_facility.get();
    if (m_transfers.contains(id)) {
        // Held by the queue pause: it goes on from where it stopped.
        OfflineItem *i = find(id);
        i->status = OfflineStatus::running;
        m_heldByQueuePause.remove(id);
        save();
        bool resumed = false;
        try {
            resumed = co_await facility->resume(id);
        } catch (...) {
        }
        if (!self || resumed)
            co_return;
        m_cancelForRequeue.insert(id);
        try {
            co_await facility->cancel({id});
        } catch (...) {
        }
        if (!self)
            co_return;
        m_transfers.remove(id);
        if (OfflineItem *again = find(id)) {
            again->status = OfflineStatus::queued;
            again->progress = 0;
        }
        save();
        pump();
        co_return;
    }
    OfflineItem *i = find(id);
    std::optional<QString> url = i->src;
    if (!url) {
        if (!streamUrlFor)
            co_return;
        url = streamUrlFor(*i);
        if (!url)
            co_return;  // not now: a later pump asks again
    }
    if (url->isEmpty()) {
        // No address can be had for it (a movie whose id is not a number): it would hold the
        // profile's queue for ever, so it fails and the next one starts.
        qDebug().noquote() << "[Vexo][offline] no stream address for a queued download";
        i->status = OfflineStatus::failed;
        save();
        pump();
        co_return;
    }
    const DownloadTask task = taskFor(*i, *url);
    m_transfers.insert(id, task);
    i->status = OfflineStatus::running;
    save();
    if (beforeTransfer) {
        try {
            co_await beforeTransfer(*i);
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    bool accepted = false;
    try {
        accepted = co_await facility->enqueue(task);
    } catch (...) {
    }
    if (!self || accepted)
        co_return;
    m_transfers.remove(id);
    if (OfflineItem *again = find(id); again && again->status == OfflineStatus::running)
        again->status = OfflineStatus::failed;
    save();
    pump();
}

void DownloadService::onUpdate(const DownloadTaskUpdate &u) {
    const QString id = u.task.taskId;
    OfflineItem *i = find(id);
    if (!i)
        return;
    if (!u.isProgress && u.status == DownloadTaskStatus::canceled && m_cancelForRequeue.remove(id)) {
        // The transfer the service cancelled to start again. When the new one is under way
        // already (this event came after the restart), it is left alone.
        if (!m_transfers.contains(id) && i->status == OfflineStatus::running) {
            i->status = OfflineStatus::queued;
            i->progress = 0;
        }
        save();
        return;
    }
    m_transfers.insert(id, u.task);
    if (u.isProgress) {
        if (u.progress >= 0)
            i->progress = u.progress;
        if (u.expectedSize > 0)
            i->bytes = u.expectedSize;
        save();
        return;
    }
    bool next = false;
    switch (u.status) {
    case DownloadTaskStatus::enqueued:
    case DownloadTaskStatus::running:
    case DownloadTaskStatus::waitingToRetry:
        if (i->status != OfflineStatus::paused)
            i->status = OfflineStatus::running;
        break;
    case DownloadTaskStatus::complete:
        i->progress = 1;
        m_transfers.remove(id);
        if (!i->destId) {
            i->status = OfflineStatus::done;
            i->finishedAtMs = Clock::nowMs();
            next = true;
        } else {
            i->status = OfflineStatus::uploading;
            startUpload(id);
        }
        break;
    case DownloadTaskStatus::notFound:
    case DownloadTaskStatus::failed:
        i->status = OfflineStatus::failed;
        m_transfers.remove(id);
        next = true;
        break;
    case DownloadTaskStatus::canceled:
        // Cancelled by someone else: the record goes, its file stays.
        m_transfers.remove(id);
        m_items.removeIf([&](const OfflineItem &x) { return x.id == id; });
        next = true;
        break;
    case DownloadTaskStatus::paused:
        if (m_heldByQueuePause.contains(id)) {
            i->status = OfflineStatus::queued;
        } else {
            i->status = OfflineStatus::paused;
            next = !m_holdingForPlayback && !m_heldForPlayback.contains(id);
        }
        break;
    }
    save();
    if (next)
        pump();
}

QCoro::Task<> DownloadService::startUpload(QString id) {
    QPointer<DownloadService> self(this);
    m_cancelUpload.remove(id);
    const OfflineItem *i = find(id);
    if (!i)
        co_return;
    const OfflineItem rec = *i;
    std::shared_ptr<UploadDestination> dest = destinationById && rec.destId ? destinationById(*rec.destId) : nullptr;
    const std::optional<QString> path = pathOf(rec);
    bool ok = false;
    if (dest && path) {
        const NetworkUploader &up = uploader ? *uploader : DefaultNetworkUploader::instance();
        int shown = 0;
        try {
            co_await up.upload(
                dest, *path, rec.remoteFileName(), rec.destFolder,
                [self, id, &shown](double f) {
                    if (!self)
                        return;
                    OfflineItem *x = self->find(id);
                    if (!x || int(f * 100) == shown)
                        return;
                    shown = int(f * 100);
                    x->uploadProgress = f;
                    Q_EMIT self->changed();
                },
                [self, id] { return !self || self->m_cancelUpload.contains(id); });
            ok = true;
        } catch (...) {
            qDebug().noquote() << "[Vexo][offline] upload: " + errorText(std::current_exception());
        }
    }
    if (!self)
        co_return;
    OfflineItem *x = find(id);
    if (!x || m_cancelUpload.remove(id))
        co_return;
    if (ok) {
        x->status = OfflineStatus::done;
        x->uploadProgress = 1;
        x->finishedAtMs = Clock::nowMs();
        if (path)
            QFile::remove(*path);
    } else {
        x->status = OfflineStatus::failed;
        x->uploadProgress = 0;
    }
    save();
    pump();
}

QCoro::Task<> DownloadService::pause(QString id) {
    QPointer<DownloadService> self(this);
    OfflineItem *i = find(id);
    if (!i)
        co_return;
    if (i->status == OfflineStatus::queued) {
        i->status = OfflineStatus::paused;
        save();
        co_return;
    }
    if (i->status != OfflineStatus::running || !m_transfers.contains(id) || !m_facility)
        co_return;
    bool paused = false;
    try {
        paused = co_await m_facility->pause(id);
    } catch (...) {
    }
    if (!self || paused)
        co_return;
    m_cancelForRequeue.insert(id);
    try {
        co_await cancelTransfer(id);
    } catch (...) {
    }
    if (!self)
        co_return;
    if (OfflineItem *again = find(id)) {
        again->status = OfflineStatus::paused;
        again->progress = 0;
    }
    m_transfers.remove(id);
    save();
    pump();
}

QCoro::Task<> DownloadService::resume(QString id) {
    QPointer<DownloadService> self(this);
    OfflineItem *i = find(id);
    if (!i || i->status != OfflineStatus::paused)
        co_return;
    if (m_transfers.contains(id) && !anyRunning() && !m_queuePaused && !m_holdingForPlayback && m_facility) {
        bool resumed = false;
        try {
            resumed = co_await m_facility->resume(id);
        } catch (...) {
        }
        if (!self)
            co_return;
        i = find(id);
        if (!i)
            co_return;
        if (resumed) {
            i->status = OfflineStatus::running;
            save();
            co_return;
        }
    }
    i->status = OfflineStatus::queued;
    i->order = frontOrder();
    save();
    pump();
}

QCoro::Task<> DownloadService::remove(QString id) {
    QPointer<DownloadService> self(this);
    const OfflineItem *i = find(id);
    m_cancelUpload.insert(id);
    if (!i)
        co_return;
    const OfflineItem rec = *i;
    const bool hadTask = m_transfers.contains(id);
    m_items.removeIf([&](const OfflineItem &x) { return x.id == id; });
    m_transfers.remove(id);
    m_heldForPlayback.remove(id);
    m_heldByQueuePause.remove(id);
    // A queued record may hold a task too (the queue pause held it).
    if (hadTask || rec.status == OfflineStatus::running || rec.status == OfflineStatus::paused) {
        try {
            co_await cancelTransfer(id);
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    if (const std::optional<QString> path = pathOf(rec); path && QFileInfo::exists(*path))
        QFile::remove(*path);
    save();
    pump();
}

QCoro::Task<> DownloadService::removeAll() {
    QPointer<DownloadService> self(this);
    const QList<OfflineItem> all = std::exchange(m_items, {});
    const QHash<QString, DownloadTask> tasks = m_transfers;
    for (const OfflineItem &rec : all) {
        m_transfers.remove(rec.id);
        m_heldForPlayback.remove(rec.id);
        m_heldByQueuePause.remove(rec.id);
        m_cancelForRequeue.remove(rec.id);
        m_cancelUpload.insert(rec.id);
    }
    for (const OfflineItem &rec : all) {
        if (tasks.contains(rec.id) || rec.status == OfflineStatus::running || rec.status == OfflineStatus::paused) {
            try {
                co_await cancelTransfer(rec.id);
            } catch (...) {
            }
            if (!self)
                co_return;
        }
        if (const std::optional<QString> path = pathOf(rec); path && QFileInfo::exists(*path))
            QFile::remove(*path);
    }
    save();
}

void DownloadService::move(const QString &id, int step) {
    const OfflineItem *i = find(id);
    if (!i || i->status != OfflineStatus::queued)
        return;
    const QList<OfflineItem> q = queued(i->profileId);
    qsizetype at = -1;
    for (qsizetype k = 0; k < q.size(); ++k)
        if (q[k].id == id)
            at = k;
    const qsizetype target = at + step;
    if (at < 0 || target < 0 || target >= q.size() || target == at)
        return;
    OfflineItem *a = find(id);
    OfflineItem *b = find(q[target].id);
    std::swap(a->order, b->order);
    save();
}

QCoro::Task<> DownloadService::setQueuePaused(bool paused) {
    QPointer<DownloadService> self(this);
    m_queuePaused = paused;
    if (!paused) {
        save();
        pump();
        co_return;
    }
    QStringList running;
    for (const OfflineItem &i : std::as_const(m_items))
        if (i.status == OfflineStatus::running && m_transfers.contains(i.id))
            running << i.id;
    for (const QString &id : std::as_const(running)) {
        OfflineItem *i = find(id);
        if (!i)
            continue;
        m_heldByQueuePause.insert(id);
        i->status = OfflineStatus::queued;
        i->order = frontOrder();
        bool held = true;
        try {
            held = co_await m_facility->pause(id);
        } catch (...) {
            continue;  // it keeps running; its next running event says so
        }
        if (!self)
            co_return;
        if (!held) {
            m_cancelForRequeue.insert(id);
            try {
                co_await cancelTransfer(id);
            } catch (...) {
            }
            if (!self)
                co_return;
            m_transfers.remove(id);
            if (OfflineItem *again = find(id))
                again->progress = 0;
        }
    }
    save();
}

QCoro::Task<> DownloadService::pauseForPlayback() {
    QPointer<DownloadService> self(this);
    m_holdingForPlayback = true;
    Q_EMIT changed();
    QStringList running;
    for (const OfflineItem &i : std::as_const(m_items))
        if (i.status == OfflineStatus::running && m_transfers.contains(i.id))
            running << i.id;
    for (const QString &id : std::as_const(running)) {
        bool held = false;
        try {
            held = m_facility && co_await m_facility->pause(id);
        } catch (...) {
        }
        if (!self)
            co_return;
        if (held)
            m_heldForPlayback.insert(id);
    }
}

QCoro::Task<> DownloadService::resumeAfterPlayback() {
    QPointer<DownloadService> self(this);
    m_holdingForPlayback = false;
    const QSet<QString> held = std::exchange(m_heldForPlayback, {});
    bool resumed = false;
    for (const QString &id : held) {
        if (!m_transfers.contains(id) || !m_facility)
            continue;
        bool ok = false;
        try {
            ok = co_await m_facility->resume(id);
        } catch (...) {
        }
        if (!self)
            co_return;
        if (OfflineItem *i = find(id); ok && i) {
            i->status = OfflineStatus::running;
            resumed = true;
        }
    }
    save();
    if (!resumed)
        pump();
}

QCoro::Task<> DownloadService::detachWhere(std::function<bool(const OfflineItem &)> test) {
    QPointer<DownloadService> self(this);
    const QList<OfflineItem> copy = m_items;
    bool changedAny = false;
    for (const OfflineItem &rec : copy) {
        if (!test(rec))
            continue;
        const QString id = rec.id;
        const bool hadTask = m_transfers.contains(id);
        const bool running = rec.status == OfflineStatus::running;
        const bool queuedHeld =
            rec.status == OfflineStatus::queued && (hadTask || m_heldByQueuePause.contains(id));
        if (!running && !queuedHeld && rec.status != OfflineStatus::paused)
            continue;
        m_heldForPlayback.remove(id);
        m_heldByQueuePause.remove(id);
        m_transfers.remove(id);
        if (hadTask || running || queuedHeld) {
            m_cancelForRequeue.insert(id);
            try {
                co_await cancelTransfer(id);
            } catch (...) {
                m_cancelForRequeue.remove(id);
            }
            if (!self)
                co_return;
        }
        if (OfflineItem *i = find(id)) {
            i->status = running || queuedHeld ? OfflineStatus::queued : OfflineStatus::paused;
            i->progress = 0;
            changedAny = true;
        }
    }
    if (changedAny)
        save();
    pump();
}

QCoro::Task<> DownloadService::detachProfile(QString profileId) {
    if (m_activeProfile == profileId)
        m_activeProfile.reset();
    co_await detachWhere([profileId](const OfflineItem &i) { return i.profileId == profileId; });
}

QCoro::Task<> DownloadService::detachProfilesExcept(QStringList profileIds) {
    if (m_activeProfile && !profileIds.contains(*m_activeProfile))
        m_activeProfile.reset();
    co_await detachWhere([profileIds](const OfflineItem &i) { return !profileIds.contains(i.profileId); });
}

void DownloadService::purgeLater() {
    m_purgeTimer->start(kPurgeEveryMs, [this] {
        purge();
        purgeLater();
    });
}

void DownloadService::purge() {
    // Expiry and the clean-up of stale failed downloads belong to the upload and expiry work;
    // nothing is dropped here yet.
}

void DownloadService::setTtlDays(int days) {
    days = std::clamp(days, 1, 3650);
    if (days == m_ttlDays)
        return;
    m_ttlDays = days;
    if (m_file && !m_file->lastLoadFailed())
        m_file->map()["retentionDays"] = days;
    save();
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
    if (m_file && !m_file->lastLoadFailed()) {
        m_file->map()["defaultDest"] = serverId.toStdString();
        m_file->map()["defaultDestFolder"] = folder.toStdString();
    }
    save();
}

std::optional<OfflineItem> DownloadService::itemFor(const QString &profileId, const QString &key) const {
    const qint64 now = Clock::nowMs();
    for (const OfflineItem &i : m_items) {
        if (i.profileId != profileId || i.key != key || i.expired(m_ttlDays, now) || i.status == OfflineStatus::failed)
            continue;
        if (i.status == OfflineStatus::done && i.destId)
            continue;
        return i;
    }
    return std::nullopt;
}

std::optional<OfflineItem> DownloadService::byId(const QString &id) const {
    const OfflineItem *i = find(id);
    return i ? std::optional<OfflineItem>(*i) : std::nullopt;
}

QList<OfflineItem> DownloadService::sorted(QList<OfflineItem> items) const {
    const qint64 now = Clock::nowMs();
    items.removeIf([&](const OfflineItem &i) { return i.expired(m_ttlDays, now); });
    std::stable_sort(items.begin(), items.end(), [](const OfflineItem &a, const OfflineItem &b) {
        const int ra = rankOf(a.status), rb = rankOf(b.status);
        if (ra != rb)
            return ra < rb;
        if (a.status == OfflineStatus::queued)
            return a.order < b.order;
        return a.id > b.id;
    });
    return items;
}

QList<OfflineItem> DownloadService::itemsFor(const QString &profileId) const {
    QList<OfflineItem> out;
    for (const OfflineItem &i : m_items)
        if (i.profileId == profileId)
            out << i;
    return sorted(std::move(out));
}

QList<OfflineItem> DownloadService::itemsOutside(const QStringList &profileIds) const {
    QList<OfflineItem> out;
    for (const OfflineItem &i : m_items)
        if (!profileIds.contains(i.profileId))
            out << i;
    return sorted(std::move(out));
}

QList<OfflineItem> DownloadService::allItems() const { return sorted(m_items); }

std::optional<int> DownloadService::queuePosition(const OfflineItem &item) const {
    if (item.status != OfflineStatus::queued)
        return std::nullopt;
    const QList<OfflineItem> q = queued(item.profileId);
    for (qsizetype k = 0; k < q.size(); ++k)
        if (q[k].id == item.id)
            return int(k + 1);
    return std::nullopt;
}

std::optional<QString> DownloadService::fileOf(const OfflineItem &item) const {
    if (item.status != OfflineStatus::done || item.destId || item.expired(m_ttlDays, Clock::nowMs()))
        return std::nullopt;
    const std::optional<QString> path = pathOf(item);
    return path && QFileInfo(*path).isFile() ? path : std::nullopt;
}

std::optional<QString> DownloadService::localPath(const QString &profileId, const QString &key) const {
    const std::optional<OfflineItem> i = itemFor(profileId, key);
    return i ? fileOf(*i) : std::nullopt;
}

bool DownloadService::hasActive() const {
    for (const OfflineItem &i : m_items) {
        if (i.status == OfflineStatus::running || i.status == OfflineStatus::uploading)
            return true;
        if (i.status == OfflineStatus::queued && m_activeProfile && i.profileId == *m_activeProfile)
            return true;
    }
    return false;
}

}  // namespace vexo
