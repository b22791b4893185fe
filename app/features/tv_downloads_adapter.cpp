/*
 * Fits a shared download queue to a TV: it decides which requests the chosen disk can take before
 * queueing them, and turns the queue's records into rows and status lines to show. init has to run
 * first; it starts the queue, then hooks in the suppliers of stream addresses, headers and folder
 * settings, and ties profile changes to the queue. After that, enqueue compares free space with
 * sizes probed over HTTP and hands the accepted records to the service, which owns them, so
 * nothing is listed twice. The target disk is looked up afresh from settings and storage, and
 * without a usable one downloads go to the TV's own folder.
 */
#include "features/tv_downloads_adapter.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/text_helpers.h"
#include "data/catalog/item_title.h"
#include "data/iptv_source.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/app_session.h"
#include "features/download_service.h"
#include "features/storage/tv_storage.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include <memory>
#include <stdexcept>

namespace vexo {

namespace {

// The size of the whole file, never of the part sent. A 206 has it after the slash of
// Content-Range: "bytes 0-0/7340032" gives 7340032, while "*" for an unknown total does not parse
// and gives none.
std::optional<qint64> sizeFrom(const HttpResponse &r) {
    if (r.status == 206) {
        const QByteArray range = r.header("content-range");
        const QByteArray total = range.mid(range.lastIndexOf('/') + 1).trimmed();
        bool ok = false;
        const qint64 n = total.toLongLong(&ok);
        return ok && n > 0 ? std::optional<qint64>(n) : std::nullopt;
    }
    // A full answer, also from a server that ignored the range, has the whole size in
    // Content-Length. Zero counts as unknown.
    if (r.status >= 200 && r.status < 300) {
        bool ok = false;
        const qint64 n = r.header("content-length").trimmed().toLongLong(&ok);
        return ok && n > 0 ? std::optional<qint64>(n) : std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<qint64>> askOnce(std::shared_ptr<HttpClient> client, QUrl url, bool head, qint64 timeoutMs,
                                           HttpHeaders headers) {
    HttpRequestSpec req;
    req.url = std::move(url);
    req.method = head ? "HEAD" : "GET";
    req.headers = std::move(headers);
    // One byte is enough: a server that supports ranges then states the total in Content-Range.
    if (!head)
        req.headers.append(qMakePair(QByteArray("range"), QByteArray("bytes=0-0")));
    req.connectTimeoutMs = timeoutMs;
    req.headTimeoutMs = timeoutMs;
    try {
        std::optional<qint64> size;
        // Only the head matters: the body is never read.
        co_await client->stream(
            std::move(req),
            [&size](const HttpResponse &r) {
                size = sizeFrom(r);
                return false;
            },
            [](const QByteArray &) { return false; });
        co_return size;
    } catch (...) {
        // A refused connection, a timeout and an answer without a size all mean the same to the
        // caller: size unknown.
        co_return std::nullopt;
    }
}

}  // namespace

// Asks with HEAD first and falls back to a one-byte GET, as some servers refuse HEAD or leave the
// length out of its answer. Each request has its own connect and head timeouts, so the whole probe
// can last longer than timeoutMs.
QCoro::Task<std::optional<qint64>> probeDownloadSize(QString url, qint64 timeoutMs, HttpHeaders headers) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")))
        co_return std::nullopt;
    HttpClient::Options options;
    options.connectTimeoutMs = timeoutMs;
    auto client = std::make_shared<HttpClient>(options);
    std::optional<qint64> size = co_await askOnce(client, parsed, true, timeoutMs, headers);
    if (!size)
        size = co_await askOnce(client, parsed, false, timeoutMs, headers);
    client->close();
    co_return size;
}

TvDownloadsAdapter::TvDownloadsAdapter(DownloadService *service, SizeProbe probe, QObject *parent)
    : QObject(parent), m_service(service), m_probe(std::move(probe)) {
    if (m_service) {
        connect(m_service, &DownloadService::changed, this, &TvDownloadsAdapter::changed);
        connect(m_service, &DownloadService::progressed, this, &TvDownloadsAdapter::progressed);
    }
}

// A storage set on this adapter wins over the shared one.
TvStorage *TvDownloadsAdapter::storage() const { return m_storage ? m_storage : TvStorage::instance(); }

namespace {

// Failure is only logged: the space check is an extra, and the queue should start without it.
void setSpaceCheck(DownloadFacility *facility) {
    try {
        facility->setFreeSpaceToKeepMb(TvDownloadsAdapter::kKeepFreeMb);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("offline"), QStringLiteral("tv space check: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logLine(QStringLiteral("offline"), QStringLiteral("tv space check: unknown error"));
    }
}

}  // namespace

namespace {

// A QPointer, so tvDownloads gives null after the installed adapter is destroyed and not a
// dangling pointer.
QPointer<TvDownloadsAdapter> &installedFront() {
    static QPointer<TvDownloadsAdapter> adapter;
    return adapter;
}

}  // namespace

TvDownloadsAdapter *tvDownloads() { return installedFront().data(); }
void setTvDownloads(TvDownloadsAdapter *downloads) { installedFront() = downloads; }

// Throws when there is no support folder, before any hook is set. m_state is filled only after the
// service has started, so until then streamUrl and disk answer none.
QCoro::Task<> TvDownloadsAdapter::init(AppSession *state) {
    if (!state || state->root().isEmpty())
        throw std::runtime_error("no support folder");
    DownloadService *service = m_service;
    // The facility exists before the queue's start only when one was given; the queue makes its
    // own otherwise.
    const bool early = service->facility() != nullptr;
    if (early)
        setSpaceCheck(service->facility());
    co_await service->init(state->root());
    if (!early && service->facility())
        setSpaceCheck(service->facility());
    m_state = state;

    // The service keeps these hooks and may outlive the adapter; each one tests the pointer before
    // use.
    QPointer<TvDownloadsAdapter> self(this);
    service->beforeTransfer = [self](OfflineItem record) -> QCoro::Task<> {
        if (self)
            co_await self->beforeTransfer(std::move(record));
    };
    // The session's hooks hold the service by plain pointer, so it has to live for as long as the
    // session can call them.
    state->onProfileActive = [service](const QString &id) {
        service->setActiveProfile(id);
        service->pump();
    };
    state->onProfileDeleted = [service](QString id, QList<qint64>) -> QCoro::Task<> {
        co_await service->detachProfile(id);
    };
    // Three answers: an address, an empty string when the open account has none for the item, and
    // none when the record's account is not the open one, so that the question stays open until it
    // is.
    service->streamUrlFor = [self](const OfflineItem &item) -> std::optional<QString> {
        if (!self || !self->m_state)
            return std::nullopt;
        const std::optional<QString> episode =
            item.isEpisode() ? std::optional<QString>(item.sourceId()) : std::nullopt;
        std::optional<qint64> movie;
        if (!item.isEpisode()) {
            // Movies are addressed by number; an id that does not parse leaves the movie unset,
            // and streamUrl then finds no address.
            bool ok = false;
            const qint64 id = item.sourceId().toLongLong(&ok);
            if (ok)
                movie = id;
        }
        if (std::optional<QString> url = self->streamUrl(item.profileId, episode, item.containerExtension, movie))
            return url;
        // The record's account is open and has no address for it: none can be had.
        AppSession *s = self->m_state;
        if (s->source() && s->active() && s->active()->id() == item.profileId)
            return QString();
        return std::nullopt;
    };
    service->headersFor = [self](const OfflineItem &, const QString &url) -> HttpHeaders {
        return self ? self->headersFor(url) : HttpHeaders{};
    };
    // Not awaited, so init does not wait for the clean-up; service and ids are parameters because
    // the coroutine can outlast this scope. With no profile ids it is skipped, since a keep list
    // without entries would spare no profile.
    if (const QStringList ids = state->profileIds(); !ids.isEmpty()) {
        [](DownloadService *s, QStringList keep) -> QCoro::Task<> {
            try {
                co_await s->detachProfilesExcept(keep);
            } catch (...) {
            }
        }(service, ids);
    }
}

// Partial folder and free-space margin are settings of the facility, not of a task, so they are
// set again ahead of each transfer to suit that record's target. An error here is swallowed and
// the transfer goes ahead.
QCoro::Task<> TvDownloadsAdapter::beforeTransfer(OfflineItem record) {
    DownloadFacility *facility = m_service->facility();
    if (!facility)
        co_return;
    try {
        if (!record.root.isEmpty()) {
            // The facility's own choice for a task without a partial folder is ".part" beside
            // its target, which is "<root>/.part" here. A fixed folder would be one for every
            // task and move the partial files of downloads paused on the TV's own folder.
            QDir().mkpath(record.root + QStringLiteral("/.part"));
            facility->setPartialFolder(QString());
            // The disk's own free space is checked for the whole batch before it is queued.
            facility->setFreeSpaceToKeepMb(0);
        } else {
            facility->setPartialFolder(QString());
            facility->setFreeSpaceToKeepMb(kKeepFreeMb);
        }
    } catch (...) {
    }
    co_return;
}

// Answers only for the profile that is open now, since the source builds addresses with that
// account. An episode id takes precedence over a movie id, and an empty address is returned as
// none.
std::optional<QString> TvDownloadsAdapter::streamUrl(const QString &profileId, const std::optional<QString> &episodeId,
                                                      const QString &ext, std::optional<qint64> movieId) const {
    if (!m_state)
        return std::nullopt;
    const std::shared_ptr<IptvSource> source = m_state->source();
    if (!source || !m_state->active() || m_state->active()->id() != profileId)
        return std::nullopt;
    QString url;
    if (episodeId)
        url = source->episodeUrl(*episodeId, ext);
    else if (movieId)
        url = source->movieUrl(*movieId, ext);
    if (url.isEmpty())
        return std::nullopt;
    return url;
}

HttpHeaders TvDownloadsAdapter::headersFor(const QString &url) const {
    HttpHeaders out;
    // Without a source, or without headers of its own for this address, the list stays empty.
    if (m_state && m_state->source())
        if (const std::optional<StreamHeaders> h = m_state->source()->headersFor(url))
            for (auto it = h->cbegin(); it != h->cend(); ++it)
                out.append({it.key().toUtf8(), it.value().toUtf8()});
    return out;
}

QString TvDownloadsAdapter::diskFolder(const TvVolume &volume) {
    return volume.dir + QStringLiteral("/Vexo Player ") + QString::fromUtf8("İndirilenler");
}

// None means the TV's own folder: no settings yet, no disk chosen, or the chosen one unplugged or
// read-only. It is asked anew each time, so a disk plugged back in counts again at once.
std::optional<TvVolume> TvDownloadsAdapter::disk() const {
    if (!m_state || !m_state->hasSettings())
        return std::nullopt;
    const std::optional<QString> id = m_state->settings().tvDownloadTarget();
    if (!id || id->isEmpty())
        return std::nullopt;
    std::optional<TvVolume> volume = storage()->byId(*id);
    if (!volume || volume->readOnly)
        return std::nullopt;
    return volume;
}

std::optional<QString> TvDownloadsAdapter::targetDisk() const {
    if (const std::optional<TvVolume> d = disk())
        return d->label;
    return std::nullopt;
}

// Measures the chosen disk, or the service's folder without one. None stands for "unknown", which
// enqueue treats differently from no space.
QCoro::Task<std::optional<qint64>> TvDownloadsAdapter::freeBytes() const {
    const std::optional<TvVolume> d = disk();
    const QString path = d ? d->dir : m_service->dir();
    if (path.isEmpty())
        co_return std::nullopt;
    try {
        // m_freeSpace, when set, replaces the real measurement.
        co_return m_freeSpace ? m_freeSpace(path) : diskFreeBytes(path);
    } catch (...) {
        co_return std::nullopt;
    }
}

namespace {

// Paused downloads count as well: they still need their space when they go on.
bool unfinished(OfflineStatus s) {
    return s == OfflineStatus::queued || s == OfflineStatus::running || s == OfflineStatus::paused ||
           s == OfflineStatus::uploading;
}

QString posterOf(const CatalogItem &item) {
    if (auto *m = dynamic_cast<const Movie *>(&item))
        return m->icon.value_or(QString());
    if (auto *s = dynamic_cast<const Series *>(&item))
        return s->cover.value_or(QString());
    return {};
}

// Records store missing text as an empty string, while rows and disk ids use none; this joins the
// two.
std::optional<QString> someText(const QString &text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

}  // namespace

// Bytes that unfinished downloads on one disk have still to write; none as the id selects those in
// the TV's own folder, whose rootDisk is empty. Records of unknown size add nothing.
qint64 TvDownloadsAdapter::pendingBytes(const std::optional<QString> &diskId) const {
    qint64 sum = 0;
    for (const OfflineItem &i : m_service->allItems()) {
        if (!unfinished(i.status) || i.destId || i.bytes <= 0)
            continue;
        if (someText(i.rootDisk) != diskId)
            continue;
        // Only the missing part counts, as the rest already shows in the disk's free space: 1000
        // MB at progress 0.25 adds 750 MB. The clamp keeps an odd progress value from giving a
        // negative or larger share.
        sum += std::llround(double(i.bytes) * (1.0 - std::clamp(i.progress, 0.0, 1.0)));
    }
    return sum;
}

// Works in two passes: the first sorts the requests into accepted, too big and no room without
// touching the queue, the second removes failed records and queues the accepted ones. The adapter
// can go during any wait, and the result so far is then returned.
QCoro::Task<TvDownloadResult> TvDownloadsAdapter::enqueue(QString profileId, QList<TvDownloadRequest> requests) {
    QPointer<TvDownloadsAdapter> self(this);
    DownloadService *service = m_service;
    TvDownloadResult result;
    // Taken once and used for the whole batch, so the items queued together share one folder even
    // if the setting changes during the probes.
    const std::optional<TvVolume> target = disk();
    if (target) {
        QDir().mkpath(diskFolder(*target));
        result.diskName = target->label;
    }
    const std::optional<qint64> free = co_await freeBytes();
    if (!self)
        co_return result;
    std::optional<qint64> room;
    // What the running downloads will still take and a fixed reserve come off first, so room can
    // be negative. It stays unset when the free space is unknown, and then nothing is turned down
    // for lack of room.
    if (free)
        room = *free - pendingBytes(target ? std::optional<QString>(target->id) : std::nullopt) - kReserveBytes;
    const std::optional<qint64> largest = target ? target->maxFileBytes() : std::nullopt;

    // The request pointers stay valid across the waits because they point into the coroutine's own
    // copy of the list, which must not be changed between the two passes.
    struct Accepted {
        const TvDownloadRequest *request;
        QString key;
        std::optional<qint64> size;
    };
    QList<Accepted> accepted;
    bool probing = true;
    bool full = false;
    for (const TvDownloadRequest &r : std::as_const(requests)) {
        if (!r.item)
            continue;
        const QString key = r.episode ? QStringLiteral("ep:") + r.episode->id : r.item->key;
        // An item the service already has under this key is passed over and appears in no count of
        // the result.
        if (service->itemFor(profileId, key))
            continue;
        // After the first refusal for space, each later request is counted as without room, even
        // one that would fit, and is not probed.
        if (full) {
            ++result.noRoom;
            continue;
        }
        std::optional<qint64> size;
        // A size is asked for only where it can decide something: there is known room left, or the
        // room is unknown but the disk limits the size of a file.
        if (probing && ((room && *room > 0) || (!room && largest))) {
            const auto *movie = dynamic_cast<const Movie *>(r.item.get());
            std::optional<QString> url;
            if (r.episode)
                url = streamUrl(profileId, r.episode->id, r.episode->containerExtension, std::nullopt);
            else if (movie)
                url = streamUrl(profileId, std::nullopt, movie->containerExtension, movie->streamId);
            if (url && m_probe)
                size = co_await m_probe(*url, headersFor(*url), kProbeTimeoutMs);
            if (!self)
                co_return result;
            // One request without a size ends the probing for the batch, so a server that does not
            // answer costs one timeout and not one for each episode of a season.
            if (!size)
                probing = false;
        }
        // A file over the disk's limit is left out by itself: it takes no room and does not stop
        // the rest. Only the first such size is kept for the result.
        if (largest && size && *size > *largest) {
            if (result.tooBig++ == 0)
                result.tooBigBytes = size;
        } else if (!room || (*room > 0 && (!size || *size <= *room))) {
            // Accepted when room is unknown, or when some is left and the size fits or is unknown.
            // An unknown size takes nothing off the room.
            accepted.append({&r, key, size});
            if (room && size)
                *room -= *size;
        } else {
            // With 5 GB of room and three files of 3 GB, the first leaves 2 GB and the second ends
            // up here: neededBytes is 3 GB and roomBytes 2 GB. The third raises noRoom to 2.
            full = true;
            result.noRoom = 1;
            result.neededBytes = size;
            result.roomBytes = std::max<qint64>(0, *room);
        }
    }

    const CatalogPtr catalog = m_state ? m_state->catalog() : nullptr;
    for (const Accepted &a : std::as_const(accepted)) {
        const TvDownloadRequest &r = *a.request;
        // Ids are collected first because remove changes the service's records while this
        // coroutine waits. The failed attempts go so that the new record does not stand beside
        // them.
        QStringList failed;
        for (const OfflineItem &i : service->itemsFor(profileId))
            if (i.key == a.key && i.status == OfflineStatus::failed)
                failed << i.id;
        for (const QString &id : std::as_const(failed)) {
            co_await service->remove(id);
            if (!self)
                co_return result;
        }
        const auto *movie = dynamic_cast<const Movie *>(r.item.get());
        OfflineItem o;
        o.profileId = profileId;
        o.key = a.key;
        o.itemKey = r.item->key;
        o.title = itemTitle(*r.item);
        o.subLine = r.sub.value_or(QString());
        QString ext;
        if (r.episode) {
            const Episode &e = *r.episode;
            // An episode without a picture of its own takes the cover of its series.
            o.picture = e.image.value_or(posterOf(*r.item));
            o.episode = OfflineItem::episodeJson(e.id, e.season, e.episodeNum, e.title, e.containerExtension);
            ext = e.containerExtension;
        } else {
            o.picture = posterOf(*r.item);
        }
        // The episode's extension comes first, then the movie's, then "mp4".
        if (ext.isEmpty() && movie)
            ext = movie->containerExtension;
        o.containerExtension = ext.isEmpty() ? QStringLiteral("mp4") : ext;
        o.adult = catalog && catalog->isAdult(*r.item);
        // The disk is written into the record, so a later change of the setting does not move this
        // download. Without a target the three fields stay unset, which beforeTransfer reads as
        // the TV's own folder.
        if (target) {
            o.root = diskFolder(*target);
            o.rootDisk = target->id;
            o.rootName = target->label;
        }
        if (!service->enqueue(std::move(o))) {
            ++result.refused;
            continue;
        }
        // The record was moved into the service, so it is looked up again by its key to get the id
        // that the probed size is stored under.
        if (a.size)
            if (const std::optional<OfflineItem> added = service->itemFor(profileId, a.key))
                service->setKnownSize(added->id, *a.size);
        ++result.queued;
    }
    co_return result;
}

// Builds a display row from a stored record. Lists pass in the queue places worked out once for
// all rows; a single row passes none and asks the service for its own.
TvDownload TvDownloadsAdapter::rowOf(const OfflineItem &i, const DownloadService &service, const TvStorage *storage,
                                     const QHash<QString, int> *places) {
    TvDownload row;
    row.id = i.id;
    row.profile = i.profileId;
    row.key = i.key;
    row.item = i.itemKey;
    row.title = i.title;
    row.sub = someText(i.subLine);
    row.image = someText(i.picture);
    if (i.isEpisode()) {
        const Json &e = i.episode;
        // The episode is stored JSON, so its types are not taken for granted: a whole number is
        // accepted as text. An empty string gives way only to a fallback that has text, so an
        // empty "ext" becomes "mp4" while an empty "title" stays empty.
        auto text = [&e](const char *name, const QString &fallback) {
            if (!e.contains(name) || e[name].is_null())
                return fallback;
            const Json &v = e[name];
            if (v.is_string() && !(v.get<std::string>().empty() && !fallback.isEmpty()))
                return QString::fromStdString(v.get<std::string>());
            if (v.is_number_integer())
                return QString::number(v.get<qint64>());
            return fallback;
        };
        // Takes a whole number or a string holding one, so "3" gives 3; anything else becomes 1.
        auto number = [&e](const char *name) {
            if (e.contains(name) && e[name].is_number_integer())
                return int(e[name].get<qint64>());
            if (e.contains(name) && e[name].is_string()) {
                bool ok = false;
                const int n = QString::fromStdString(e[name].get<std::string>()).toInt(&ok);
                if (ok)
                    return n;
            }
            return 1;
        };
        Episode ep;
        ep.id = text("id", QString());
        ep.season = number("season");
        ep.episodeNum = number("number");
        ep.title = text("title", QString());
        ep.containerExtension = text("ext", QStringLiteral("mp4"));
        ep.image = row.image;
        row.episode = ep;
    }
    switch (i.status) {
    case OfflineStatus::queued: row.state = TvDownloadState::queued; break;
    case OfflineStatus::running:
    case OfflineStatus::uploading: row.state = TvDownloadState::running; break;
    case OfflineStatus::paused: row.state = TvDownloadState::paused; break;
    case OfflineStatus::done: row.state = TvDownloadState::done; break;
    case OfflineStatus::failed: row.state = TvDownloadState::failed; break;
    }
    row.progress = i.progress;
    row.bytes = i.bytes;
    // A finished record may lack its size, as when the server never stated one; the file on disk
    // then supplies it.
    if (i.status == OfflineStatus::done && i.bytes < 1)
        if (const std::optional<QString> path = service.pathOf(i)) {
            const QFileInfo info(*path);
            if (info.isFile())
                row.bytes = info.size();
        }
    if (!places)
        row.queuePlace = service.queuePosition(i);
    else if (const auto it = places->constFind(i.id); it != places->cend() && i.status == OfflineStatus::queued)
        row.queuePlace = *it;
    row.expiresAt = i.expiresAtMs(service.retentionDays());
    row.diskName = someText(i.rootName);
    row.diskId = someText(i.rootDisk);
    // Without a storage to ask, a disk is not reported as missing.
    row.diskMissing = row.diskId && storage && !storage->byId(*row.diskId);
    row.adult = i.adult;
    return row;
}

QList<TvDownload> TvDownloadsAdapter::items() const {
    QList<TvDownload> out;
    const TvStorage *disks = storage();
    const QHash<QString, int> places = m_service->queuePlaces();
    // Records with a destId are left out here, in itemFor and in pendingBytes; the three have to
    // agree, or the sums would not match the rows shown.
    for (const OfflineItem &i : m_service->allItems())
        if (!i.destId)
            out << rowOf(i, *m_service, disks, &places);
    return out;
}

std::optional<TvDownload> TvDownloadsAdapter::itemFor(const QString &profileId, const QString &key) const {
    const std::optional<OfflineItem> i = m_service->itemFor(profileId, key);
    if (!i || i->destId)
        return std::nullopt;
    return rowOf(*i, *m_service, storage());
}

QCoro::Task<> TvDownloadsAdapter::pause(QString id) { co_await m_service->pause(std::move(id)); }
QCoro::Task<> TvDownloadsAdapter::resume(QString id) { co_await m_service->resume(std::move(id)); }
QCoro::Task<> TvDownloadsAdapter::remove(QString id) { co_await m_service->remove(std::move(id)); }
QCoro::Task<> TvDownloadsAdapter::removeAll() { co_await m_service->removeAll(); }

std::optional<QString> TvDownloadsAdapter::fileOf(const TvDownload &row) const {
    // The row is a snapshot, so the current record is fetched by id; one removed since then gives
    // no file.
    const std::optional<OfflineItem> i = m_service->byId(row.id);
    return i ? m_service->fileOf(*i) : std::nullopt;
}

std::optional<QString> TvDownloadsAdapter::localPath(const QString &profileId, const QString &key) const {
    return m_service->localPath(profileId, key);
}

bool TvDownloadsAdapter::hasActive() const { return m_service->hasActive(); }
QCoro::Task<> TvDownloadsAdapter::pauseForPlayback() { co_await m_service->pauseForPlayback(); }
QCoro::Task<> TvDownloadsAdapter::resumeAfterPlayback() { co_await m_service->resumeAfterPlayback(); }
int TvDownloadsAdapter::retentionDays() const { return m_service->retentionDays(); }

// Handles count upwards and are not used again, so a stale handle cannot remove someone else's
// listener. With the adapter as context, the connection also ends when the adapter is destroyed.
int TvDownloadsAdapter::addListener(std::function<void()> listener) {
    const int handle = ++m_lastListener;
    m_listeners.insert(handle, connect(m_service, &DownloadService::changed, this, std::move(listener)));
    return handle;
}

void TvDownloadsAdapter::removeListener(int handle) {
    const auto it = m_listeners.find(handle);
    // An unknown or already removed handle is ignored, so removing twice does no harm.
    if (it == m_listeners.end())
        return;
    disconnect(*it);
    m_listeners.erase(it);
}

// Below one day it shows hours and minutes, from there on days and hours: 125 minutes give "2 h 5
// min", 1500 give "1 d 1 h". A missing or past time gives "0 h 0 min", and the upper bound is 3650
// days.
QString tvDownloadRemaining(const AppLocalizations &l10n, std::optional<qint64> atMs) {
    qint64 minutes = 0;
    if (atMs)
        minutes = std::clamp<qint64>((*atMs - Clock::nowMs()) / 60000, 0, 5256000);
    const QString n = QString::number(minutes % 60);
    const QString h = QString::number(minutes / 60 % 24);
    if (minutes < 1440)
        return QString::number(minutes / 60) + tr2(l10n, QStringLiteral(" h "), QStringLiteral(" sa ")) + n +
               tr2(l10n, QStringLiteral(" min"), QStringLiteral(" dk"));
    return QString::number(minutes / 1440) + tr2(l10n, QStringLiteral(" d "), QString::fromUtf8(" gün ")) + h +
           tr2(l10n, QStringLiteral(" h"), QStringLiteral(" sa"));
}

QString tvDownloadStatus(const AppLocalizations &l10n, const TvDownload &row) {
    const QString diskName = row.diskName.value_or(QString());
    // Comes before the state: while the disk is unplugged, "done" or "paused" would tell the
    // viewer less than where the download is.
    if (row.diskId && row.diskMissing)
        return tr2(l10n, QStringLiteral("This download is on ") + diskName + QStringLiteral("; the disk isn't plugged in."),
                   QStringLiteral("Bu indirme ") + diskName + QString::fromUtf8(" diskinde; disk takılı değil."));
    QString text;
    switch (row.state) {
    case TvDownloadState::queued: {
        // A queued row without a known place is shown as the first.
        const QString place = QString::number(row.queuePlace.value_or(1));
        text = tr2(l10n, QStringLiteral("In queue · #") + place, QString::fromUtf8("Sırada · ") + place + QLatin1Char('.'));
        break;
    }
    case TvDownloadState::running: {
        // Progress is a fraction from 0 to 1, rounded to the nearest percent: 0.456 shows as 46.
        const QString pct = QString::number(std::lround(row.progress * 100.0));
        text = tr2(l10n, QStringLiteral("Downloading ") + pct + QLatin1Char('%'), QString::fromUtf8("İndiriliyor %") + pct);
        break;
    }
    case TvDownloadState::paused:
        text = tr2(l10n, QStringLiteral("Paused"), QStringLiteral("Duraklatıldı"));
        break;
    case TvDownloadState::done: {
        const QString left = tvDownloadRemaining(l10n, row.expiresAt);
        text = tr2(l10n, QStringLiteral("Deleted in ") + left, left + QStringLiteral(" sonra silinecek"));
        // An unknown size is left out, so no "0 bytes" stands in front of the remaining time.
        if (row.bytes >= 1)
            text = formatBytes(row.bytes) + QString::fromUtf8(" · ") + text;
        break;
    }
    case TvDownloadState::failed:
        text = tr2(l10n, QStringLiteral("Download failed."), QString::fromUtf8("İndirme başarısız."));
        break;
    }
    // The disk's name closes the line in every state, while downloads in the TV's own folder have
    // no name to add.
    if (row.diskName)
        text += QString::fromUtf8(" · ") + *row.diskName;
    return text;
}

}  // namespace vexo
