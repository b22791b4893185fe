/*
 * Keeps a persistent queue of media downloads and runs it one transfer at a time, with an optional
 * upload of the finished file to a server. A record enters through enqueue, pumpNow hands the
 * first queued record of the active profile to the download facility, and onUpdate turns the
 * facility's events into status changes and pumps again. The record list and the table of
 * transfers are shared by coroutines that can interleave at a co_await, so these keep ids, check
 * that the service still exists and look the record up again. init has to load the queue file and
 * reconcile it with the facility before the queue is used.
 */
#include "features/download_service.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/worker.h"
#include "features/media/media_source_service.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>

namespace vexo {

namespace {

constexpr qint64 kPurgeEveryMs = 60'000;
constexpr qint64 kProgressSaveMs = 1000;

// Gives the place of a status in the lists sorted() returns: active work first, then waiting,
// paused, finished and failed. There is no default label, so a compiler can warn about a status
// that was added but not ranked.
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

// Rethrowing is the only standard way to reach the message inside an exception_ptr. The pointer
// must not be null, so call it with std::current_exception() from within a catch block.
QString errorText(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The queues of this process by support folder: the purge of a folder goes through its queue.
QHash<QString, QPointer<DownloadService>> &running() {
    // The entries are QPointers, so a service that has been destroyed reads as null instead of
    // leaving a dangling pointer.
    static QHash<QString, QPointer<DownloadService>> r;
    return r;
}

// init and purgeExpiredIn must build the same key for a folder, whether it was given as a relative
// or an absolute path. Symbolic links are not resolved, so two links to one folder give two keys.
QString folderKey(const QString &folder) { return QFileInfo(folder).absoluteFilePath(); }

// The default for remoteNames. Its result is what freeName checks against, so a failed listing
// means the upload keeps its plain name. The arguments are taken by value because the coroutine
// may still need them after its caller's own copies are gone.
QCoro::Task<QStringList> listRemote(std::shared_ptr<UploadDestination> dest, QString folder) {
    QStringList names;
    try {
        const std::optional<QString> password = co_await dest->loadSecret();
        const MediaConnection server = dest->server();
        const QString path = QLatin1Char('/') + joinUploadPath({server.basePath().value_or(QString()), folder});
        const QList<MediaEntry> entries = co_await MediaSourceService::instance()->browse(server, path, password);
        for (const MediaEntry &e : entries)
            names << e.name;
    } catch (...) {
        // A folder that is not there yet (the upload makes it) lists nothing.
    }
    co_return names;
}

}  // namespace

// The object is created on first use and not deleted here, so do not rely on the destructor to
// write pending progress at exit; flush does that.
DownloadService *DownloadService::instance() {
    static DownloadService *s = new DownloadService;
    return s;
}

// cancelTransfer and remoteNames are replaceable hooks that start with working defaults. pause,
// remove and the detach methods cancel through the hook, while pumpNow calls the facility
// directly.
DownloadService::DownloadService(QObject *parent) : QObject(parent) {
    cancelTransfer = [this](QString id) { return cancelTask(std::move(id)); };
    remoteNames = listRemote;
}

DownloadService::~DownloadService() {
    // Progress not yet in the file data goes with the last write (the file writes it as it goes).
    if (m_progressUnsaved)
        writeFileData();
    // Another service may have registered itself for the same folder since, and its entry must
    // stay.
    if (!m_supportFolder.isEmpty() && running().value(m_supportFolder) == this)
        running().remove(m_supportFolder);
}

// Marks the facility as supplied from outside, which makes init keep it. init therefore sets
// m_ownFacility again after calling this, so that a later init for another folder builds a new
// facility with its table there.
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

// Can be called again to move the service to another folder. The steps depend on each other: the
// records are loaded first, then the facility starts, then reconcile compares the two, and only
// then does purge drop what has expired. No pump is called here, so queued records wait for a
// later one.
QCoro::Task<> DownloadService::init(QString supportFolder) {
    QPointer<DownloadService> self(this);
    m_dir = dirIn(supportFolder);
    if (!m_supportFolder.isEmpty() && running().value(m_supportFolder) == this)
        running().remove(m_supportFolder);
    m_supportFolder = folderKey(supportFolder);
    running().insert(m_supportFolder, this);
    // Failure times belong to the previous list. The save at the end of reconcile notes the loaded
    // failures anew, so their stale period starts again with each init.
    m_failedAt.clear();
    auto file = std::make_unique<JsonFile>(QDir(supportFolder).filePath(QString::fromLatin1("offline.json")));
    JsonFile *f = file.get();
    m_file = std::move(file);
    co_await f->load();
    // A different m_file means another init took over during the load, and this one must not fill
    // the list from the older file.
    if (!self || m_file.get() != f)
        co_return;
    const Json &map = f->map();
    const auto days = map.find("retentionDays");
    m_ttlDays = ttlFrom(days != map.end() ? *days : Json());
    m_items.clear();
    const auto items = map.find("items");
    if (items != map.end() && items->is_object()) {
        for (const auto &[entryKey, value] : items->items()) {
            Q_UNUSED(entryKey);
            // An entry that cannot be read is skipped, and since writeFileData builds the items
            // from m_items it is gone from the file after the next write.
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
    // A facility that fails to start does not stop init: the user's records are still listed, and
    // reconcile treats a failing task lookup as no task.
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

// Brings the loaded statuses in line with what the facility still knows. A record with a task
// keeps its status and gets its task back in m_transfers; one without is judged by its progress
// and its file on disk.
QCoro::Task<> DownloadService::reconcile() {
    QPointer<DownloadService> self(this);
    for (OfflineItem &i : m_items)
        if (i.status == OfflineStatus::uploading) {
            // An upload does not outlive the process. As failed, the record can go through
            // retryUpload, which uploads again without a new download when the local file is still
            // there.
            i.status = OfflineStatus::failed;
            i.uploadProgress = 0;
        }
    // The ids are collected first because the list can change while a task lookup is awaited,
    // which would break a loop over m_items.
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
        // The download finished but its final event was not recorded. The file's modification time
        // stands in for the finish time, so retention counts from about when it was completed and
        // not from this start.
        if (i->progress >= 1 && path && info.isFile()) {
            i->status = OfflineStatus::done;
            if (!i->finishedAtMs)
                i->finishedAtMs = info.lastModified().toMSecsSinceEpoch();
        } else if (i->status == OfflineStatus::running) {
            // Nothing is left to continue, so it starts again from zero, ahead of the other
            // waiting records. A paused record without a task stays paused; resume queues it,
            // since m_transfers has no entry for it.
            i->status = OfflineStatus::queued;
            i->progress = 0;
            i->order = frontOrder();
        }
    }
    save();
}

// Remembers when each failed record was first seen as failed, which purge compares with
// kStaleFailedMs. Later saves keep that first time. A record that leaves the failed status loses
// it, so a second failure gets a full period again.
void DownloadService::noteFailures() {
    const qint64 now = Clock::nowMs();
    QSet<QString> failed;
    for (const OfflineItem &i : std::as_const(m_items))
        if (i.status == OfflineStatus::failed) {
            failed.insert(i.id);
            if (!m_failedAt.contains(i.id))
                m_failedAt.insert(i.id, now);
        }
    m_failedAt.removeIf([&](const auto &it) { return !failed.contains(it.key()); });
}

// The path for status and list changes: it updates the file data at once, while transfer progress
// goes through saveProgress. Call it after the records are changed, as it takes them as they
// stand.
void DownloadService::save() {
    noteFailures();
    writeFileData();
    Q_EMIT changed();
}

void DownloadService::saveProgress() {
    // Reports come several times a second for each download, and the file data holds every
    // record: rebuilding it for each would cost the UI thread more than the report is worth.
    m_progressUnsaved = true;
    if (!m_progressTimer)
        m_progressTimer = Clock::timer();
    // A running timer is not restarted, otherwise a steady stream of reports would put the write
    // off for ever. Reports at 0, 300 and 900 ms give one write at 1000 ms.
    if (!m_progressTimer->isActive())
        m_progressTimer->start(kProgressSaveMs, [this] {
            // A save() in the meantime has already written the progress and cleared the flag, so
            // there is nothing left to do.
            if (m_progressUnsaved)
                writeFileData();
        });
    Q_EMIT changed();
}

// Rebuilds the whole file object from the members and the record list. Only the three settings
// named below are carried over from the old data, so a new top-level key must be added here or it
// is lost at the next write. After a failed load nothing is written, which keeps the unreadable
// file as it is.
void DownloadService::writeFileData() {
    m_progressUnsaved = false;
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
}

QCoro::Task<> DownloadService::flush() {
    // An unreadable queue file is never replaced by an empty one.
    if (!m_file || m_file->lastLoadFailed())
        co_return;
    if (m_progressUnsaved)
        writeFileData();
    co_await m_file->flush();
}

// The pointer leads into m_items and is good only until the list changes. Do not keep it across a
// co_await or an insertion or removal; keep the id and call find again.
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

// One more than the highest order of all records, of any profile or status, and at least 1: orders
// -2 and 4 give 5, an empty list gives 1.
qint64 DownloadService::backOrder() const {
    qint64 top = 0;
    for (const OfflineItem &i : m_items)
        top = std::max(top, i.order);
    return top + 1;
}

// One less than the lowest order, and at most -1: orders 3 and 5 give -1, and the next call after
// that gives -2. The record moved forward last therefore runs first.
qint64 DownloadService::frontOrder() const {
    qint64 low = 0;
    for (const OfflineItem &i : m_items)
        low = std::min(low, i.order);
    return low - 1;
}

// Equal orders stay in list order through the stable sort. queuePosition and queuePlaces break
// ties the same way, and all three must agree or the shown place would differ from the real turn.
QList<OfflineItem> DownloadService::queued(const QString &profileId) const {
    QList<OfflineItem> out;
    for (const OfflineItem &i : m_items)
        if (i.profileId == profileId && i.status == OfflineStatus::queued)
            out << i;
    std::stable_sort(out.begin(), out.end(), [](const OfflineItem &a, const OfflineItem &b) { return a.order < b.order; });
    return out;
}

// Looks at all profiles and counts uploads too, so one transfer holds back the queue of the whole
// service, not just that of its own profile.
bool DownloadService::anyRunning() const {
    return std::any_of(m_items.begin(), m_items.end(), [](const OfflineItem &i) {
        return i.status == OfflineStatus::running || i.status == OfflineStatus::uploading;
    });
}

DownloadTask DownloadService::taskFor(const OfflineItem &item, const QString &url) const {
    DownloadTask t;
    // The record id doubles as the task id. That is how onUpdate finds the record for an event and
    // how pause, resume and cancel name the transfer.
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

// Returns false when itemFor already finds a record for this profile and key. Failed and expired
// records do not count there, nor do finished ones that were uploaded, so those titles can be
// queued again.
bool DownloadService::enqueue(OfflineItem item) {
    if (itemFor(item.profileId, item.key))
        return false;
    qint64 micros = Clock::nowMs() * 1000;
    // Two records made in the same millisecond still get ids of their own.
    micros = std::max(micros, m_lastId + 1);
    // Guards against ids loaded from the file, which m_lastId does not know, for example after the
    // clock was set back.
    while (find(QStringLiteral("off") + QString::number(micros)))
        ++micros;
    m_lastId = micros;
    item.id = QStringLiteral("off") + QString::number(micros);
    if (item.containerExtension.isEmpty())
        item.containerExtension = QStringLiteral("mp4");
    // The extension comes from the provider: only a plain one reaches the file name.
    item.file = item.id + QLatin1Char('.') + OfflineItem::safeExtension(item.containerExtension);
    item.status = OfflineStatus::queued;
    // The fields below are reset whatever the caller passed, so a copy of an old record starts as
    // a new one at the end of the queue.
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

// Stores a record as given, replacing the one with the same id, and returns true only when it was
// new. Unlike enqueue it keeps the status, order and progress it receives and does not pump.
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

void DownloadService::setKnownSize(const QString &id, qint64 bytes) {
    OfflineItem *i = find(id);
    // An unchanged size returns early, which spares a file write and a changed signal when the
    // same size is reported again.
    if (!i || bytes <= 0 || i->bytes == bytes)
        return;
    i->bytes = bytes;
    save();
}

void DownloadService::pump() { pumpNow(); }

// Starts at most one download, and does nothing while the queue is paused, playback holds it, work
// is running or no profile is active. It can therefore be called freely after any change. A
// transfer still in m_transfers is resumed; otherwise a new task is made.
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
        // The status must change before the await below: a pump called in the meantime then sees
        // running work and stops, instead of starting a second transfer.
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
        // The facility would not resume, so the old task is cancelled and the download starts
        // over. The mark tells onUpdate that the service asked for this cancel; without it the
        // canceled event would delete the record.
        m_cancelForRequeue.insert(id);
        try {
            co_await facility->cancel({id});
        } catch (...) {
        }
        if (!self)
            co_return;
        // With the entry gone the next pump takes the new-task path, so a refused resume is not
        // tried again in a loop.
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
    // A record's own address wins; only without one is streamUrlFor asked. No value means not
    // available now and an empty string means never, and the two are handled differently below.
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
    // Entry and status are set before beforeTransfer and the facility are awaited, so that other
    // pumps stay out and setQueuePaused can already see the transfer.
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
    // Only a record still marked running becomes failed. If it was removed or changed during the
    // await, that newer state stands.
    if (OfflineItem *again = find(id); again && again->status == OfflineStatus::running)
        again->status = OfflineStatus::failed;
    save();
    pump();
}

// Translates the facility's events into record states. Events for an unknown id are dropped, which
// is why remove takes the record off the list before it cancels the transfer.
void DownloadService::onUpdate(const DownloadTaskUpdate &u) {
    const QString id = u.task.taskId;
    OfflineItem *i = find(id);
    if (!i)
        return;
    // Removing the mark as it is tested uses it for one event only, so a later cancel from
    // elsewhere is again treated as foreign.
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
        // A negative progress or a size of zero or less gives no usable value, so the last known
        // one stays.
        if (u.progress >= 0)
            i->progress = u.progress;
        if (u.expectedSize > 0)
            i->bytes = u.expectedSize;
        Q_EMIT progressed(id);
        saveProgress();
        return;
    }
    bool next = false;
    switch (u.status) {
    case DownloadTaskStatus::enqueued:
    case DownloadTaskStatus::running:
    case DownloadTaskStatus::waitingToRetry:
        // A late running event must not undo a pause the record already shows. A queued record
        // does become running here, which corrects it when the queue pause could not stop its
        // transfer.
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
            // The upload counts as running work: the next download waits for it.
            i->status = OfflineStatus::uploading;
            // No pump here: startUpload calls it when the upload has ended. Its first part runs at
            // once and sets the same status before its first await.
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
        // Held by the queue pause, the record shows as queued and keeps its place in the queue, so
        // pumpNow picks it up later. Any other pause shows as paused and waits for resume.
        if (m_heldByQueuePause.contains(id)) {
            i->status = OfflineStatus::queued;
        } else {
            i->status = OfflineStatus::paused;
            // A pause by the user frees the slot for the next download. A pause for playback must
            // not, or another transfer would take the bandwidth just freed.
            next = !m_holdingForPlayback && !m_heldForPlayback.contains(id);
        }
        break;
    }
    save();
    if (next)
        pump();
}

// Finds a name not yet in the remote folder, ignoring case, by counting up before the extension.
// With "Film.mp4" and "film (2).mp4" taken, "film.mp4" becomes "film (3).mp4". A leading dot does
// not count as an extension, so ".film" becomes ".film (2)".
QString DownloadService::freeName(const QString &name, const QStringList &taken) {
    const auto isTaken = [&](const QString &n) { return taken.contains(n, Qt::CaseInsensitive); };
    if (!isTaken(name))
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString next = base + QStringLiteral(" (%1)").arg(n) + ext;
        if (!isTaken(next))
            return next;
    }
}

// Sends a finished download to its destination and ends as done or failed. It is called from
// onUpdate after a download and from retryUpload, and sets the status itself so that both behave
// alike.
QCoro::Task<> DownloadService::startUpload(QString id) {
    QPointer<DownloadService> self(this);
    OfflineItem *i = find(id);
    if (!i)
        co_return;
    i->status = OfflineStatus::uploading;
    i->uploadProgress = 0;
    i->uploadError.clear();
    // A mark left from an earlier removal would make the cancel check below stop this upload at
    // once.
    m_cancelUpload.remove(id);
    save();
    // A copy, because the pointer may no longer be good after the first await.
    const OfflineItem rec = *i;
    std::shared_ptr<UploadDestination> dest = destinationById && rec.destId ? destinationById(*rec.destId) : nullptr;
    const std::optional<QString> path = pathOf(rec);
    // The record may go at any await; a removal aborts the upload and already started the queue.
    const auto gone = [&] {
        if (self && find(id) && !m_cancelUpload.contains(id))
            return false;
        if (self)
            m_cancelUpload.remove(id);
        return true;
    };
    bool ok = false;
    QString failure;  // the upload's error code
    // Without a destination or a local file no upload is tried. failure then stays empty, so the
    // record ends as failed with no error code.
    if (dest && path && QFileInfo(*path).isFile()) {
        QStringList taken;
        if (remoteNames)
            taken = co_await remoteNames(dest, rec.destFolder);
        if (gone())
            co_return;
        const QString name = freeName(rec.remoteFileName(), taken);
        const NetworkUploader &up = uploader ? *uploader : DefaultNetworkUploader::instance();
        auto shown = std::make_shared<int>(0);
        try {
            co_await up.upload(
                dest, *path, name, rec.destFolder,
                [self, id, shown](double f) {
                    if (!self)
                        return;
                    f = std::clamp(f, 0.0, 1.0);
                    OfflineItem *x = self->find(id);
                    const int percent = int(f * 100);
                    // Signals only when the whole percent changes: 0.412 and 0.419 both give 41,
                    // so the second is dropped. A value of 1 passes in any case, so the end is
                    // shown.
                    if (!x || (percent == *shown && f < 1))
                        return;
                    *shown = percent;
                    x->uploadProgress = f;
                    Q_EMIT self->progressed(id);
                    Q_EMIT self->changed();
                },
                [self, id] { return !self || self->m_cancelUpload.contains(id) || !self->find(id); });
            ok = true;
        } catch (const UploadException &e) {
            failure = e.code();
        } catch (...) {
            failure = QStringLiteral("error");
        }
    }
    if (gone())
        co_return;
    if (!failure.isEmpty())
        logRaw(QStringLiteral("[Vexo][offline] upload failed: ") + failure);
    OfflineItem *x = find(id);
    if (ok) {
        // The local copy goes only after a successful upload. After a failure it stays, so that
        // retryUpload can send it without downloading again.
        QFile::remove(*path);
        x->status = OfflineStatus::done;
        x->finishedAtMs = Clock::nowMs();
        x->uploadProgress = 1;
    } else {
        x->status = OfflineStatus::failed;
        // Kept so the screens can say why ("http-507": the server is full).
        x->uploadError = failure;
    }
    m_cancelUpload.remove(id);
    save();
    pump();
}

// Repeats only the part that is missing. With the local file still there just the upload runs, at
// once and outside the queue; without it the record returns to the front of the queue and is
// downloaded from zero.
QCoro::Task<> DownloadService::retryUpload(QString id) {
    OfflineItem *i = find(id);
    if (!i || !i->destId || i->status != OfflineStatus::failed)
        co_return;
    const std::optional<QString> path = pathOf(*i);
    if (path && QFileInfo(*path).isFile()) {
        co_await startUpload(id);
        co_return;
    }
    i->status = OfflineStatus::queued;
    i->order = frontOrder();
    i->progress = 0;
    save();
    pump();
}

// A queued record only changes its status. For a running one the facility is asked, and on success
// the status is set by the paused event in onUpdate, not here.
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
    // The facility could not pause this transfer, so it is cancelled as the service's own cancel.
    // The record stays as paused with its progress at 0, and a later resume downloads it from the
    // start.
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

// Continues directly when the transfer still exists and nothing blocks it. Otherwise the record
// goes to the front of the queue, where pumpNow later resumes the kept transfer or starts a new
// one.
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
        // The record may have been removed or moved in the list during the await, so the old
        // pointer cannot be used.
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

// The paths are moved into the worker's function, so it does not depend on this coroutine's
// arguments. A file that cannot be deleted is passed over without an error.
QCoro::Task<> DownloadService::removeFiles(QStringList paths) {
    if (paths.isEmpty())
        co_return;
    co_await runWorker([paths = std::move(paths)] {
        for (const QString &p : paths)
            QFile::remove(p);
    });
}

QCoro::Task<> DownloadService::remove(QString id) {
    QPointer<DownloadService> self(this);
    const OfflineItem *i = find(id);
    // Set before anything else so that an upload in progress stops at its next check. startUpload
    // removes the mark again when it notices.
    m_cancelUpload.insert(id);
    if (!i)
        co_return;
    // Copied because taking the record off the list invalidates the pointer, while its status and
    // path are still needed below.
    const OfflineItem rec = *i;
    const bool hadTask = m_transfers.contains(id);
    // The record goes before the cancel, so the canceled event finds nothing in onUpdate and does
    // not save and pump a second time.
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
    save();
    // The next download starts before the file is deleted and does not wait for the disk.
    pump();
    // Unlinking a big file takes the disk a few hundred milliseconds: not on the UI thread.
    if (const std::optional<QString> path = pathOf(rec); path && QFileInfo::exists(*path))
        co_await removeFiles({*path});
}

QCoro::Task<> DownloadService::removeAll() {
    QPointer<DownloadService> self(this);
    // Empties the list in one step before the first await. Events from the transfers then find no
    // record, and one enqueued while the cancels run is not swept away with the old ones.
    const QList<OfflineItem> all = std::exchange(m_items, {});
    QStringList files;
    // Needed because the loop below clears m_transfers, while the later one still has to know
    // which records had a task.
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
            files << *path;
    }
    save();
    co_await removeFiles(std::move(files));
}

// Swaps a queued record with the one `step` places away in its profile's queue; a target outside
// the queue does nothing. With orders 3, 5 and 9, moving the last by -1 swaps 9 and 5. The records
// in between keep their places when the step is larger than one.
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

// Pausing stops the running transfers but shows them as queued, so that lifting the pause lets
// pumpNow resume them. m_queuePaused is set first, which keeps pumps triggered by the events below
// from starting something new.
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
        // The mark must be in place before the pause is awaited, because the paused event may
        // arrive during it and onUpdate would otherwise show the record as paused by the user.
        m_heldByQueuePause.insert(id);
        i->status = OfflineStatus::queued;
        // At the front, the interrupted download is the first to go on when the queue is released.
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
            // This transfer cannot be held, so it is cancelled and will start from zero. The
            // record is already queued, so only the task entry and the progress remain to be
            // cleared.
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

// Frees the connection while something plays. The flag goes up before the first pause, so the
// paused events do not make onUpdate start the next download.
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
        // Only transfers paused here are noted, so resumeAfterPlayback does not wake a download
        // the user had paused before.
        if (held)
            m_heldForPlayback.insert(id);
    }
}

// Continues what pauseForPlayback stopped. The set is emptied before the first await, so a new
// pause during the loop collects its own ids. A transfer that will not resume keeps its status,
// and the queue is pumped only when none could be resumed.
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

// Stops the transfers of the matching records but keeps the records, so they can be downloaded
// from zero later. Uploading, finished and failed ones are left alone. It walks a copy because the
// list can change at each await.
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
        // Without the entry, a canceled event that arrives during the await puts a running record
        // back to queued, in line with what is set below.
        m_transfers.remove(id);
        if (hadTask || running || queuedHeld) {
            m_cancelForRequeue.insert(id);
            try {
                co_await cancelTransfer(id);
            } catch (...) {
                // The cancel failed, so its event may not come; a mark left behind would misread a
                // later, foreign cancel.
                m_cancelForRequeue.remove(id);
            }
            if (!self)
                co_return;
        }
        if (OfflineItem *i = find(id)) {
            // Running and held downloads go back to the queue, while one the user had paused stays
            // paused.
            i->status = running || queuedHeld ? OfflineStatus::queued : OfflineStatus::paused;
            i->progress = 0;
            changedAny = true;
        }
    }
    if (changedAny)
        save();
    pump();
}

// The active profile is cleared first. Otherwise a pump during or after the detaching would start
// the requeued downloads of this profile again.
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

// Each run arms the next one, so the following minute is counted from the end of a purge.
void DownloadService::purgeLater() {
    m_purgeTimer->start(kPurgeEveryMs, [this] {
        purge();
        purgeLater();
    });
}

void DownloadService::purge() {
    const qint64 now = Clock::nowMs();
    QList<OfflineItem> gone;
    for (const OfflineItem &i : std::as_const(m_items)) {
        // A failed record is dropped once it has been failed for longer than kStaleFailedMs,
        // independent of its retention. One without a noted time is never stale.
        const bool stale = i.status == OfflineStatus::failed && m_failedAt.contains(i.id) && now - m_failedAt.value(i.id) > kStaleFailedMs;
        if (i.expired(m_ttlDays, now) || stale)
            gone << i;
    }
    if (gone.isEmpty()) {
        Q_EMIT changed();
        return;
    }
    for (const OfflineItem &i : std::as_const(gone)) {
        m_items.removeIf([&](const OfflineItem &x) { return x.id == i.id; });
        m_transfers.remove(i.id);
        if (const std::optional<QString> path = pathOf(i))
            QFile::remove(*path);
    }
    save();
}

// Accepts whole numbers from 1 to 3650. A missing value, text such as "30", 0 or 4000 falls back
// to the default.
int DownloadService::ttlFrom(const Json &stored) {
    if (stored.is_number_integer()) {
        const qint64 days = stored.get<qint64>();
        if (days >= 1 && days <= 3650)
            return int(days);
    }
    return kDefaultTtlDays;
}

void DownloadService::applyRetentionDays(int days) {
    days = std::clamp(days, 1, 3650);
    if (m_file) {
        const Json &map = m_file->map();
        const auto it = map.find("retentionDays");
        // Both the value in use and the stored one must match. When the default is in use but not
        // yet stored, choosing the same number still has to write it.
        if (days == m_ttlDays && it != map.end() && it->is_number_integer() && it->get<qint64>() == days)
            return;
        // Must come before save(), because writeFileData copies this setting from the old file
        // data and not from m_ttlDays.
        if (!m_file->lastLoadFailed())
            m_file->map()["retentionDays"] = days;
    } else if (days == m_ttlDays) {
        return;
    }
    m_ttlDays = days;
    save();
    purge();
}

// Drops expired records and their files for a folder without needing a service for it. When one in
// this process already holds the folder's queue, its own purge does the work, as a write to the
// file from here would clash with its data in memory.
QCoro::Task<> DownloadService::purgeExpiredIn(QString supportFolder, std::function<void()> afterRead) {
    if (DownloadService *live = running().value(folderKey(supportFolder)); live && live->m_file) {
        live->purge();
        co_return;
    }
    const QString path = QDir(supportFolder).filePath(QStringLiteral("offline.json"));
    const auto readBytes = [&path]() -> std::optional<QByteArray> {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        // A read error gives no value instead of partial bytes, so a half-read file is neither
        // parsed nor compared.
        QByteArray b = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return std::nullopt;
        return b;
    };
    const std::optional<QByteArray> bytes = readBytes();
    if (!bytes)
        co_return;
    Json map;
    try {
        map = Json::parse(bytes->constData(), bytes->constData() + bytes->size());
    } catch (...) {
        co_return;
    }
    if (!map.is_object())
        co_return;
    // This retention is the file's; the process-wide one is left alone.
    const int ttl = ttlFrom(map.contains("retentionDays") ? map["retentionDays"] : Json());
    const auto items = map.find("items");
    if (items == map.end() || !items->is_object())
        co_return;
    const QString dir = dirIn(supportFolder);
    const qint64 now = Clock::nowMs();
    Json kept = Json::object();
    for (const auto &[entryKey, value] : items->items()) {
        const std::optional<OfflineItem> item = OfflineItem::fromJson(value);
        if (!item)
            continue;
        if (item->expired(ttl, now)) {
            // The file goes before the queue is rewritten. If the rewrite is given up below, the
            // record stays and a later purge drops it.
            if (const std::optional<QString> file = item->pathIn(dir))
                QFile::remove(*file);
            continue;
        }
        kept[entryKey] = value;
    }
    // Same size means nothing was dropped, so the file is not touched.
    if (kept.size() == items->size())
        co_return;
    *items = std::move(kept);
    if (afterRead)
        afterRead();
    // Never an older view over a newer one: the app may have written since the read.
    if (readBytes() != bytes) {
        logRaw(QStringLiteral("[Vexo][offline] purge: the queue changed meanwhile; left for the app"));
        co_return;
    }
    // QSaveFile writes to a temporary file and replaces the queue file only in commit(), so a
    // crash or a failed write leaves the old one whole.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        co_return;
    const std::string text = map.dump();
    out.write(text.data(), qint64(text.size()));
    out.commit();
}

QString DownloadService::stored(const char *name) const {
    if (!m_file)
        return {};
    const Json &map = m_file->map();
    auto it = map.find(name);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Once a file object exists its data decides, even when the value there is missing. The member
// counts only before init.
QString DownloadService::defaultDest() const { return m_file ? stored("defaultDest") : m_defaultDest; }
QString DownloadService::defaultDestFolder() const {
    return m_file ? stored("defaultDestFolder") : m_defaultDestFolder;
}

void DownloadService::setDefaultDest(const QString &serverId) {
    m_defaultDest = serverId;
    if (m_file && !m_file->lastLoadFailed())
        m_file->map()["defaultDest"] = serverId.toStdString();
    save();
}

void DownloadService::setDefaultDestFolder(const QString &folder) {
    m_defaultDestFolder = folder;
    if (m_file && !m_file->lastLoadFailed())
        m_file->map()["defaultDestFolder"] = folder.toStdString();
    save();
}

// Finds the record that stands for this title now. Failed and expired ones are passed over, as is
// a finished upload, whose local file has been deleted.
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
        // Ids hold the creation time in microseconds, so with equal length the text order puts the
        // newest first.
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
    // The item's 1-based index in queued(item.profileId), counted without building that list:
    // the profile's queued records before it by order, equal orders in list order.
    if (item.status != OfflineStatus::queued)
        return std::nullopt;
    const auto inQueue = [&](const OfflineItem &i) {
        return i.profileId == item.profileId && i.status == OfflineStatus::queued;
    };
    const auto self = std::find_if(m_items.begin(), m_items.end(),
                                   [&](const OfflineItem &i) { return i.id == item.id && inQueue(i); });
    if (self == m_items.end())
        return std::nullopt;
    int place = 1;
    // Counts the records ahead of this one. With orders 4, 4 and 7 in list order, the places are
    // 1, 2 and 3.
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if (it != self && inQueue(*it) && (it->order < self->order || (it->order == self->order && it < self)))
            ++place;
    return place;
}

QHash<QString, int> DownloadService::queuePlaces() const {
    // queuePosition of every queued record, one sort per profile.
    QHash<QString, std::vector<const OfflineItem *>> queues;
    // The pointers into m_items hold because the list does not change within this method.
    for (const OfflineItem &i : m_items)
        if (i.status == OfflineStatus::queued)
            queues[i.profileId].push_back(&i);
    QHash<QString, int> places;
    for (std::vector<const OfflineItem *> &q : queues) {
        std::stable_sort(q.begin(), q.end(), [](const OfflineItem *a, const OfflineItem *b) { return a->order < b->order; });
        for (size_t k = 0; k < q.size(); ++k)
            places.insert(q[k]->id, int(k + 1));
    }
    return places;
}

// Gives a path only for a finished, unexpired record that stays on this device, and only when the
// file really exists, since it may have been deleted outside the app.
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

// Queued records count only for the active profile, because pumpNow takes no others. A paused
// queue is not considered, so waiting downloads still count as active then.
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
