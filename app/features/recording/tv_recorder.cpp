/*
 * Turns a relayed live stream into part files and brings each finished part to its target, a local
 * folder or a server. start() enters a recording in the list and opens the first part, a timer
 * opens the later ones, and stop() has the relay close the last. pump() then walks the list and
 * gives one closed part at a time to handlePart(), which keeps it in place, uploads it or drops
 * it. The list, the id of the running recording and the capture's relay address are shared by all
 * these coroutines. Since any wait can let another of them change that state or destroy the
 * recorder, they check a QPointer and look the recording up again afterwards.
 */
#include "features/recording/tv_recorder.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/text_helpers.h"
#include "features/adult_lock.h"
#include "features/app_session.h"
#include "features/media/media_source_service.h"
#include "features/media/upload.h"
#include "features/recording/live_tee.h"
#include "features/recording/tee_signal.h"
#include "features/storage/tv_storage.h"
#include "player/tv_video.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace vexo {

namespace {

// Sweeping compares paths as strings, so "/a//b.ts" and "/a/./b.ts" both have to become "/a/b.ts"
// first.
QString clean(const QString &path) { return QDir::cleanPath(path); }

void logRec(const QString &text) { logLine(QStringLiteral("record"), text); }

}  // namespace

TvRecorder *TvRecorder::instance() {
    // Created at the first call and never deleted, so no destructor runs for it while the process
    // exits.
    static TvRecorder *s = new TvRecorder;
    return s;
}

TvRecorder::TvRecorder(QObject *parent) : TvRecorder(Services{}, parent) {}

// A service the caller supplies is kept; each empty one gets a default in the body. The path of
// m_file works out the support folder itself because the body fills supportDir in only after the
// members are initialised, and it reads m_s, which therefore has to be declared before m_file.
TvRecorder::TvRecorder(Services services, QObject *parent)
    : TvPlayerRecorder(parent), m_s(std::move(services)),
      m_file((m_s.supportDir.isEmpty() ? appDataDir() : m_s.supportDir) + QStringLiteral("/recordings/recordings.json")),
      m_partTimer(Clock::timer()) {
    if (m_s.supportDir.isEmpty())
        m_s.supportDir = appDataDir();
    // The process's own services are reached only when first used.
    if (!m_s.storage)
        m_s.storage = TvStorage::instance();
    if (!m_s.tee)
        m_s.tee = LiveTee::shared();
    if (!m_s.uploader)
        m_s.uploader = &DefaultNetworkUploader::instance();
    if (!m_s.freeBytes)
        m_s.freeBytes = [](const QString &path) { return diskFreeBytes(path); };
    if (!m_s.servers)
        m_s.servers = [] { return MediaSourceService::instance()->store()->servers(); };
    if (!m_s.serversLoaded)
        m_s.serversLoaded = [] { return MediaSourceService::instance()->store()->loaded(); };
    if (!m_s.loadServers)
        m_s.loadServers = [] { return MediaSourceService::instance()->store()->load(); };
    if (!m_s.destination)
        m_s.destination = [](const MediaConnection &server) -> std::shared_ptr<UploadDestination> {
            return std::make_shared<ConnDestination>(server, MediaSourceService::instance()->store());
        };
    if (!m_s.playback)
        m_s.playback = [](MediaConnection server, MediaEntry entry) -> QCoro::Task<std::optional<QString>> {
            MediaSourceService *service = MediaSourceService::instance();
            std::optional<QString> password;
            // A password that cannot be read does not end playback here: the address is then asked
            // for without one.
            try {
                password = co_await service->store()->password(server);
            } catch (...) {
            }
            const Playback p = co_await service->playbackFor(server, entry, password);
            co_return p.url;
        };
    // Without a session or a catalog no channel counts as adult.
    if (!m_s.isAdultKey)
        m_s.isAdultKey = [](const QString &key) {
            AppSession *session = AppSession::instance();
            const CatalogPtr catalog = session ? session->catalog() : nullptr;
            return catalog && catalog->isAdultKey(key);
        };
    // No session or source means no headers, which canRelay() takes as a stream the relay can
    // fetch.
    if (!m_s.headersFor)
        m_s.headersFor = [](const QString &url) -> std::optional<StreamHeaders> {
            AppSession *session = AppSession::instance();
            const std::shared_ptr<IptvSource> source = session ? session->source() : nullptr;
            return source ? source->headersFor(url) : std::nullopt;
        };
    if (!m_s.addAdultFolder)
        m_s.addAdultFolder = [](const QString &name) { AdultLock::instance()->addAdultFolder(name); };
}

TvRecorder::~TvRecorder() = default;

// ---- the list

TvRecording *TvRecorder::find(const QString &id) {
    // The pointer leads into m_recordings and is good only until the list next changes. Callers
    // must not carry it across a wait, an append or an erase; they keep the id and search again.
    for (TvRecording &r : m_recordings)
        if (r.id == id)
            return &r;
    return nullptr;
}

const TvRecording *TvRecorder::find(const QString &id) const {
    for (const TvRecording &r : m_recordings)
        if (r.id == id)
            return &r;
    return nullptr;
}

QList<TvRecording> TvRecorder::recordings() const {
    // The list grows at its end, so reading it backwards gives the newest recording first.
    QList<TvRecording> out(m_recordings.crbegin(), m_recordings.crend());
    return out;
}

std::optional<TvRecording> TvRecorder::recording(const QString &id) const {
    if (const TvRecording *r = find(id))
        return *r;
    return std::nullopt;
}

const TvRecording *TvRecorder::currentRecording() const { return m_currentId ? find(*m_currentId) : nullptr; }

QString TvRecorder::recordingsDir() const { return m_s.supportDir + QStringLiteral("/recordings"); }

// Callers may drop the returned task: a QCoro coroutine starts running at the call, so the list is
// handed over in its present state even when nobody waits for the write.
QCoro::Task<> TvRecorder::save() {
    // The file encodes the list now and writes after the writes before it.
    co_await m_file.write(m_recordings);
}

QCoro::Task<> TvRecorder::saved() { co_await m_file.write(m_recordings); }

bool TvRecorder::isAdult(const std::optional<QString> &key) const { return key && m_s.isAdultKey(*key); }

void TvRecorder::registerAdult(const TvRecording &r) {
    // Takes the last piece of the folder, so "X/News" registers "News".
    if (r.adult)
        m_s.addAdultFolder(r.folder.section(QLatin1Char('/'), -1));
}

QCoro::Task<> TvRecorder::load() {
    if (m_loaded)
        co_return;
    // Set before the first wait, so a second call returns at once instead of adding the file's
    // entries twice, even while the first is still waiting for the servers.
    m_loaded = true;
    QPointer<TvRecorder> self(this);
    TvRecordingsFile::Loaded got = m_file.load();
    const QDateTime now = Clock::now();
    for (TvRecording &r : got.recordings) {
        // An entry without an end was cut off when its process ended. It needs one now, because
        // pump() neither reports a recording as saved nor drops an empty one until it has ended.
        // Recordings begun in this run before load() are not in this loop and keep running.
        if (!r.ended)
            r.ended = now;
        // Failure lasts for one run: clearing it gives every unfinished upload another try at the
        // pump() below.
        r.failed = false;
        registerAdult(r);
    }
    // Older entries go in front to keep the list in order of time. The merge has to come before
    // sweep(), which deletes part files that no listed recording names.
    m_recordings = got.recordings + m_recordings;
    // Unread entries of a file set aside may still own part files: nothing is swept then.
    if (!got.setAside)
        sweep();
    for (const QString &folder : workFolders())
        QDir(folder + QStringLiteral("/shift")).removeRecursively();
    if (got.setAside)
        save();  // what did read is on disk again before anything else happens
    notify();
    // Uploads look up their server by id, so pumping before the servers are loaded would mark
    // those recordings as failed. If loading throws, the pump still runs: recordings with a local
    // target can be completed without any server.
    if (!m_s.serversLoaded()) {
        try {
            co_await m_s.loadServers();
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    co_await pump();
}

QCoro::Task<> TvRecorder::remove(QString id) {
    QPointer<TvRecorder> self(this);
    // The running recording is stopped first so that the relay lets go of its last file before
    // that file is deleted. The entry is searched for only after this wait, as the list may have
    // changed.
    if (m_currentId == id)
        co_await stop();
    if (!self)
        co_return;
    if (m_savingClip && m_savingClip->id == id)
        m_savingClip.reset();
    const auto it = std::find_if(m_recordings.begin(), m_recordings.end(), [&](const TvRecording &r) { return r.id == id; });
    if (it == m_recordings.end())
        co_return;
    // The copy keeps the part paths after the entry is erased. Only local files are deleted: an
    // uploaded part has no local path any more and stays on its server.
    const TvRecording gone = *it;
    m_recordings.erase(it);
    for (const TvRecordingPart &p : gone.parts)
        if (p.local)
            deleteFile(*p.local);
    notify();
    co_await save();
}

void TvRecorder::retry(const QString &id) {
    if (TvRecording *r = find(id)) {
        // pump() passes over recordings marked as failed, so the mark has to go before it is
        // called.
        r->failed = false;
        notify();
        pump();
    }
}

std::optional<QString> TvRecorder::diskMissing(const TvRecording &recording) const {
    // Gives the disk's name only when the recording belongs on a disk that is not present now; a
    // recording on the TV or a server gives none.
    if (!recording.onDisk() || m_s.storage->byId(recording.target))
        return std::nullopt;
    return recording.targetName;
}

QCoro::Task<std::optional<QString>> TvRecorder::partUrl(QString id, int part) {
    const TvRecording *r = find(id);
    if (!r || part < 0 || part >= r->parts.size())
        co_return std::nullopt;
    // A file still on this device wins, also for a server recording whose upload is yet to come.
    // Past that point a local recording has nothing to play, and a server recording goes through
    // its connection.
    const TvRecordingPart p = r->parts[part];
    if (p.local && QFileInfo(*p.local).isFile())
        co_return *p.local;
    if (r->local())
        co_return std::nullopt;
    const QList<MediaConnection> servers = m_s.servers();
    const auto server = std::find_if(servers.begin(), servers.end(), [&](const MediaConnection &c) { return c.id() == r->target; });
    if (server == servers.end())
        co_return std::nullopt;
    MediaConnection conn = *server;
    // A recording made through the server's outside address is read back through it as well; if
    // that view no longer exists there is no address to give.
    if (r->outside) {
        const std::optional<MediaConnection> view = server->outsideView();
        if (!view)
            co_return std::nullopt;
        conn = *view;
    }
    MediaEntry entry;
    entry.name = p.name;
    entry.id = QLatin1Char('/') + joinUploadPath({conn.basePath().value_or(QString()), r->folder, p.name});
    // For WebDAV the address is put together here. DecodedMode takes the path literally, so a '%'
    // or '?' in a channel name stays part of the name, and FullyEncoded then escapes it; a space
    // becomes %20. Port 443 means https even when the connection is not marked secure.
    if (conn.type() == MediaSourceType::webdav) {
        QUrl direct;
        direct.setScheme(conn.secure() || conn.port() == 443 ? QStringLiteral("https") : QStringLiteral("http"));
        direct.setHost(conn.host());
        direct.setPort(conn.port());
        direct.setPath(entry.id, QUrl::DecodedMode);
        entry.url = direct.toString(QUrl::FullyEncoded);
    }
    try {
        co_return co_await m_s.playback(conn, entry);
    } catch (...) {
        co_return std::nullopt;
    }
}

// ---- targets and room

QList<TvRecordTarget> TvRecorder::targets() const {
    QList<TvRecordTarget> out;
    // Disks come first, then servers, and this TV is appended last in every case, which
    // onlyTvToRecord() relies on.
    for (const TvVolume &v : m_s.storage->writableDisks())
        out << TvRecordTarget{v.id, v.label, false, v.dir};
    for (const MediaConnection &c : m_s.servers()) {
        // A server appears at most once. Its own address is taken when its type accepts uploads
        // and its reach is not outside only; otherwise its outside view is offered, if it has one
        // and its reach is not inside only.
        const bool uploads = c.type() == MediaSourceType::webdav || c.type() == MediaSourceType::ftp;
        if (uploads && c.reach() != MediaReach::outside)
            out << TvRecordTarget{c.id(), c.name(), false, std::nullopt};
        else if (c.outside() && c.reach() != MediaReach::inside && c.outsideView())
            out << TvRecordTarget{c.id(), c.name(), true, std::nullopt};
    }
    out << TvRecordTarget{QStringLiteral("tv"), QString(), false, m_s.supportDir};
    return out;
}

QCoro::Task<QList<TvRecordTarget>> TvRecorder::loadTargets() {
    QPointer<TvRecorder> self(this);
    if (!m_s.serversLoaded()) {
        try {
            co_await m_s.loadServers();
        } catch (...) {
        }
    }
    if (!self)
        co_return {};
    co_return targets();
}

// The TV itself is in every list of targets, so a size of 1 means there is neither a writable disk
// nor a usable server.
bool TvRecorder::onlyTvToRecord() const { return targets().size() == 1; }

TvRecordPlace TvRecorder::workPlace() const {
    // Parts bound for a server wait here until they are uploaded: on the work disk if there is
    // one, otherwise in the TV's own recordings folder.
    if (const std::optional<TvVolume> disk = m_s.storage->workDisk())
        return TvRecordPlace{disk->dir + QStringLiteral("/.work"), disk->id, disk->label};
    return TvRecordPlace{recordingsDir(), std::nullopt, std::nullopt};
}

QStringList TvRecorder::workFolders() const {
    // Covers every writable disk, not just the present work disk, since leftovers may lie on a
    // disk that held the work folder earlier.
    QStringList out{recordingsDir()};
    for (const TvVolume &v : m_s.storage->writableDisks())
        out << v.dir + QStringLiteral("/.work");
    return out;
}

TvRecorder::Room TvRecorder::roomFor(const TvRecordTarget &target) const {
    // A target without a folder is a server. Its parts are first written to the work place, so
    // that is where the room counts.
    if (target.dir)
        return Room{m_s.freeBytes(*target.dir), target.diskName()};
    const TvRecordPlace work = workPlace();
    return Room{m_s.freeBytes(work.folder), work.name};
}

std::optional<TvRecorder::Room> TvRecorder::lowSpace(const std::optional<TvRecordTarget> &target) const {
    Room room;
    if (target && target->dir) {
        room = Room{m_s.freeBytes(*target->dir), target->diskName()};
    } else {
        const TvRecordPlace work = workPlace();
        room = Room{m_s.freeBytes(work.folder), work.name};
    }
    // An unknown amount of free space does not count as low. The limit itself is still enough:
    // room is low only below the sum of the two constants.
    if (room.free && *room.free < kReserveBytes + kShiftExtraBytes)
        return room;
    return std::nullopt;
}

// ---- names

QString TvRecorder::channelFileName(const QString &channel) {
    const QString safe = fileSafeName(channel);
    // A name of only dots would name the folder itself or the one above it.
    if (safe.isEmpty() || std::all_of(safe.begin(), safe.end(), [](QChar c) { return c == QLatin1Char('.'); }))
        return QStringLiteral("Kanal");
    return safe;
}

QString TvRecorder::stamp(const QDateTime &time, bool seconds) {
    // Local time with every field but the year padded to two digits: 5 March, 7:09:04 gives
    // "2024-03-05 07.09", or "2024-03-05 07.09.04" with seconds. Dots stand where colons would, as
    // some file systems refuse a colon in a name.
    const QDateTime t = time.toLocalTime();
    const auto two = [](int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
    QString out = QString::number(t.date().year()) + QLatin1Char('-') + two(t.date().month()) + QLatin1Char('-') +
                  two(t.date().day()) + QLatin1Char(' ') + two(t.time().hour()) + QLatin1Char('.') + two(t.time().minute());
    if (seconds)
        out += QLatin1Char('.') + two(t.time().second());
    return out;
}

QString TvRecorder::uniquePath(const QString &path) {
    if (!QFileInfo::exists(path))
        return path;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A dot counts as the start of an extension only after the last slash: in "/a.b/c" the dot
    // belongs to the folder, so the number goes at the very end.
    const bool hasExt = dot >= 0 && dot > slash;
    const QString stem = hasExt ? path.left(dot) : path;
    const QString ext = hasExt ? path.mid(dot) : QString();
    // Counting starts at 2 because the existing file is the first: with "/a/b.ts" and "/a/b
    // (2).ts" present the result is "/a/b (3).ts". The name is not reserved, so it holds only
    // until something else creates that file.
    for (int n = 2;; ++n) {
        const QString candidate = stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + ext;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

// ---- recording

QCoro::Task<QString> TvRecorder::start(const TvVideo *video, QString channel, std::optional<QString> channelKey,
                                       TvRecordTarget target, QString sourceUrl) {
    QPointer<TvRecorder> self(this);
    // There is one capture at a time, so a running recording and the rolling buffer both end
    // before the new one touches the shared capture fields.
    co_await stop();
    if (!self)
        co_return {};
    co_await stopBuffer();
    if (!self)
        co_return {};
    QDir().mkpath(recordingsDir());
    const QDateTime started = Clock::now();
    const QString chan = channelFileName(channel);
    TvRecordPlace place;
    // A target with a folder gets its parts directly in their final place, below the channel's own
    // folder. Parts for a server go to the work place under a name built from the id.
    if (target.dir) {
        place.folder = *target.dir + QLatin1Char('/') + QString::fromUtf8(kFolder) + QLatin1Char('/') + chan;
        if (!target.isTv())
            place.diskId = target.id;
        place.name = target.diskName();
    } else {
        place = workPlace();
    }
    // A stream the relay cannot take records nothing: the failure reaches the caller untouched.
    const QString relayUrl = co_await m_s.tee->urlFor(sourceUrl);
    if (!self)
        co_return {};
    if (m_currentId)
        co_await stop();  // another start came in meanwhile
    if (!self)
        co_return {};
    m_place = place;
    // A folder the disk refuses shows as a failed write at the space watch's first look.
    if (!QDir().mkpath(place.folder))
        logRec(QStringLiteral("the recording folder could not be made"));
    m_lowLevel = 0;

    TvRecording r;
    // The id is the start time in milliseconds, moved on while it is taken: if 5000 is in the
    // list, the next recording gets 5001.
    qint64 idMs = started.toMSecsSinceEpoch();
    while (find(QString::number(idMs)))
        ++idMs;  // server parts are named after the id
    r.id = QString::number(idMs);
    r.channel = channel;
    r.channelKey = channelKey;
    r.adult = isAdult(channelKey);
    r.folder = QString::fromUtf8(kFolder) + QLatin1Char('/') + chan;
    r.outside = target.outside;
    r.started = started;
    r.target = target.id;
    r.targetName = target.name;

    // openPart() finds the recording through m_currentId and its stream through m_captureRelay, so
    // both, and the entry in the list, have to be in place before it is called. The counter starts
    // at 0 to give the first part its plain name.
    m_currentId = r.id;
    m_partCounter = 0;
    m_capturedVideo = video;
    m_captureSource = sourceUrl;
    m_captureRelay = relayUrl;
    rememberRelay(video, relayUrl);
    m_recordings << r;
    registerAdult(r);
    co_await openPart();
    if (!self)
        co_return relayUrl;
    startPartTimer();
    watchSpace();
    save();
    notify();
    co_return relayUrl;
}

void TvRecorder::startPartTimer() {
    // The callback compares this id with the current one, so a timer left from an earlier
    // recording cannot cut a later one.
    const std::optional<QString> id = m_currentId;
    m_partTimer->start(kPartMs, [this, id] {
        if (!m_currentId || m_currentId != id)
            return;
        // Not awaited: the next interval begins without waiting for the relay to change files.
        openPart();
        startPartTimer();
    });
}

QCoro::Task<> TvRecorder::openPart() {
    TvRecording *r = m_currentId ? find(*m_currentId) : nullptr;
    if (!r)
        co_return;
    // The first part has n = 0 and no number; the next has n = 1 and ends in " (2).ts".
    const int n = m_partCounter++;
    const QString display = channelFileName(r->channel) + QLatin1Char(' ') + stamp(r->started) +
                            (n == 0 ? QStringLiteral(".ts") : QStringLiteral(" (") + QString::number(n + 1) + QStringLiteral(").ts"));
    const QString folder = m_place ? m_place->folder : recordingsDir();
    TvRecordingPart part;
    QString path;
    // A local part is written under its readable name, made unique against files already there. A
    // server part waits under its id and takes the readable name at upload: the third part of
    // recording 5000 is "5000-3.ts" on disk and "... (3).ts" on the server.
    if (r->local()) {
        path = uniquePath(folder + QLatin1Char('/') + display);
        part.name = QFileInfo(path).fileName();
    } else {
        path = folder + QLatin1Char('/') + r->id + QLatin1Char('-') + QString::number(n + 1) + QStringLiteral(".ts");
        part.name = display;
    }
    part.local = path;
    const bool hadParts = !r->parts.isEmpty();
    // The part is listed and the list saved before the relay creates the file. A sweep would
    // otherwise take the new file for a leftover and delete it.
    r->parts << part;
    save();
    QPointer<TvRecorder> self(this);
    if (m_captureRelay)
        co_await m_s.tee->recordTo(*m_captureRelay, path);
    // The part before this one is complete once the relay has moved to the new path, so it can be
    // handled now. The first part has none before it.
    if (self && hadParts)
        pumpLater();
}

QCoro::Task<> TvRecorder::stop() {
    if (!m_currentId)
        co_return;
    QPointer<TvRecorder> self(this);
    // Lets endRecording() wait for a stop already under way. The local pointer keeps it alive if
    // the recorder is destroyed during the wait, and that path completes it too, so a waiter is
    // not left hanging.
    const auto stopping = std::make_shared<TeeCompletion>();
    m_stopping = stopping;
    m_partTimer->stop();
    // The id is cleared before any wait, so a second stop() returns at once and the part timer's
    // callback does nothing. The local copy is what finds the entry to give it its end time.
    const QString id = *m_currentId;
    m_currentId.reset();
    const std::optional<QString> relay = m_captureRelay;
    // A player in replay is showing recorded data rather than the live stream, so its video is
    // noted for takeReopen(). Files whose deletion waited for the replay are tried again.
    if (relay && m_s.tee->isReplaying(*relay)) {
        m_s.tee->endReplay(*relay);
        retryDeferred();
        m_reopen = m_capturedVideo;
    }
    m_capturedVideo = nullptr;
    m_captureSource.reset();
    m_captureRelay.reset();
    if (TvRecording *r = find(id))
        r->ended = Clock::now();
    notify();
    // The last part is whole once the relay has closed it; the pump looks at it after that.
    if (relay)
        co_await m_s.tee->recordTo(*relay, std::nullopt);
    if (!self) {
        stopping->complete();
        co_return;
    }
    save();
    pumpLater();
    stopping->complete();
}

QCoro::Task<> TvRecorder::endRecording() {
    QPointer<TvRecorder> self(this);
    if (m_currentId)
        co_await stop();
    else if (m_stopping)
        co_await awaitCompletion(m_stopping);  // a stop on its way, as when the small window closed
    else
        co_return;  // nothing recorded in this run: the file stays as it is, even when it never loaded
    if (self)
        co_await saved();
}

QCoro::Task<> TvRecorder::endForQuit(qint64 limitMs) {
    // A disk that hangs on its last write must not hold the quit.
    const auto done = std::make_shared<TeeCompletion>();
    // The work and the time limit run side by side and both complete the same object; whichever is
    // first releases the wait below, and the other goes on by itself. The lambdas take parameters
    // instead of captures because the lambda object is gone after this statement, while parameters
    // live in the coroutine's frame.
    [](QPointer<TvRecorder> self, std::shared_ptr<TeeCompletion> done) -> QCoro::Task<> {
        if (self)
            co_await self->endRecording();
        done->complete();
    }(QPointer<TvRecorder>(this), done);
    [](qint64 ms, std::shared_ptr<TeeCompletion> done) -> QCoro::Task<> {
        co_await Clock::delay(ms);
        done->complete();
    }(limitMs, done);
    co_await awaitCompletion(done);
}

// ---- capture and relay

bool TvRecorder::canRelay(const QString &url, const std::function<std::optional<StreamHeaders>(const QString &)> &headersFor) {
    // An HLS address leads to a playlist rather than one continuous stream. Streams that need
    // their own headers are refused as well, since the relay is given the address alone; an empty
    // set of headers counts as none.
    if (isHlsUrl(url))
        return false;
    if (headersFor) {
        const std::optional<StreamHeaders> headers = headersFor(url);
        if (headers && !headers->isEmpty())
            return false;
    }
    return true;
}

void TvRecorder::rememberRelay(const TvVideo *video, const std::optional<QString> &url) {
    if (!video)
        return;
    if (!url) {
        m_relay.remove(video);
        return;
    }
    m_relay.insert(video, *url);
    // The relay address of a video can change many times, but the destroyed signal is connected
    // once per video. In the handler the pointer serves only as a key for comparing, because the
    // object is already being torn down.
    if (!m_watchedVideos.contains(video)) {
        m_watchedVideos.insert(video);
        // The entry goes with its video.
        connect(video, &QObject::destroyed, this, [this, video] {
            m_relay.remove(video);
            m_watchedVideos.remove(video);
            if (m_reopen == video)
                m_reopen = nullptr;
            if (m_noteVideo == video) {
                m_note.reset();
                m_noteVideo = nullptr;
            }
            if (m_shift.video == video)
                stopShift();  // nothing plays the ring any more
        });
    }
}

std::optional<QString> TvRecorder::relayOf(const TvVideo *video) const {
    const auto it = m_relay.constFind(video);
    return it == m_relay.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<QString> TvRecorder::liveUrl(const TvVideo *video, QString url, bool relay) {
    // An address that is already the relay's passes through unchanged, so a stream is not relayed
    // twice.
    if (m_s.tee->owns(url))
        co_return url;
    QPointer<TvRecorder> self(this);
    if (canRelay(url)) {
        QString out = url;
        // The captured video goes through wrap() even when no relay was asked for, because a
        // change of its address has to carry the capture along.
        if (video && video == m_capturedVideo)
            out = co_await wrap(url);
        else if (relay)
            out = co_await m_s.tee->urlFor(url);
        if (!self)
            co_return out;
        rememberRelay(video, m_s.tee->owns(out) ? std::optional<QString>(out) : std::nullopt);
        co_return out;
    }
    // A stream that cannot be relayed cannot be captured either, so what runs for this video is
    // ended and its relay entry dropped before the plain address is returned.
    stopIf(video);
    rememberRelay(video, std::nullopt);
    co_return url;
}

QCoro::Task<QString> TvRecorder::wrap(QString url) {
    // True when the captured video moves to another source during a recording or buffer. The
    // recording then goes on in a new part from the new relay address; in every other case the
    // present relay address is returned.
    if ((m_currentId || m_buffer) && m_captureRelay && !m_s.tee->owns(url) && url != m_captureSource) {
        QPointer<TvRecorder> self(this);
        const QString old = *m_captureRelay;
        if (m_s.tee->isReplaying(old)) {
            m_s.tee->endReplay(old);
            retryDeferred();
        }
        // The old entry closes its file at a packet when its next bytes come; nothing waits for it.
        m_s.tee->recordTo(old, std::nullopt);
        m_captureSource = url;
        const QString fresh = co_await m_s.tee->urlFor(url);
        if (!self)
            co_return fresh;
        // Both values are compared because a stop or another change of source may have run during
        // the wait. The fresh address is then not installed, and the caller gets the one in force
        // now.
        if (m_captureRelay != old || m_captureSource != url)
            co_return m_captureRelay.value_or(url);  // the capture moved on meanwhile
        m_captureRelay = fresh;
        rememberRelay(m_capturedVideo, fresh);
        if (m_currentId)
            co_await openPart();
        if (self && m_buffer) {
            co_await switchSegment();
            if (self && m_buffer)
                m_buffer->relabel = false;
        }
        co_return fresh;
    }
    co_return m_captureRelay.value_or(url);
}

bool TvRecorder::isCapturing(const TvVideo *video) const {
    // The null test matters: m_capturedVideo is null when the capture has no video, and a null
    // argument would otherwise match it.
    return video && video == m_capturedVideo && (m_currentId || m_buffer);
}

bool TvRecorder::isBuffering(const TvVideo *video) const { return video && m_buffer && video == m_capturedVideo; }

bool TvRecorder::isReplaying(const TvVideo *video) const {
    return video && video == m_capturedVideo && m_captureRelay && m_s.tee->isReplaying(*m_captureRelay);
}

void TvRecorder::stopIf(const TvVideo *video) { stopIfDone(video); }

QCoro::Task<> TvRecorder::stopIfDone(const TvVideo *video) {
    if (!video)
        co_return;
    // The replay ends before stop() is called, so that stop() does not find one and note this
    // video for reopening. After each wait the video is only compared, never dereferenced, as it
    // may be gone by then.
    QPointer<TvRecorder> self(this);
    if (video == m_capturedVideo && m_captureRelay && m_s.tee->isReplaying(*m_captureRelay)) {
        m_s.tee->endReplay(*m_captureRelay);
        retryDeferred();
    }
    if (m_currentId && video == m_capturedVideo)
        co_await stop();
    if (self && m_buffer && video == m_capturedVideo)
        co_await stopBuffer();
    if (self && video == m_shift.video)
        co_await stopShift();
}

bool TvRecorder::takeReopen(const TvVideo *video) {
    if (!video || video != m_reopen)
        return false;
    // The note is cleared as it is read, so one stopped replay leads to one reopening.
    m_reopen = nullptr;
    return true;
}

// ---- housekeeping

void TvRecorder::deleteFile(const QString &path) {
    // A file that is protected or still needed by a replay is only noted here; retryDeferred()
    // comes back for it. When it does go, the relay is told to forget the path as well.
    if (m_protected.contains(path) || (m_captureRelay && m_s.tee->replayNeeds(*m_captureRelay, path))) {
        m_deferred.insert(path);
        return;
    }
    m_deferred.remove(path);
    QFile::remove(path);
    m_s.tee->forget(path);
}

void TvRecorder::retryDeferred() {
    // Works on a copy because deleteFile() adds to and removes from m_deferred during the loop.
    const QSet<QString> waiting = m_deferred;
    for (const QString &path : waiting)
        deleteFile(path);
}

void TvRecorder::sweep() {
    QSet<QString> inUse;
    for (const TvRecording &r : m_recordings)
        for (const TvRecordingPart &p : r.parts)
            if (p.local)
                inUse.insert(clean(*p.local));
    // A clip being saved, the buffer's segments and files waiting for deletion or being assembled
    // are in use too, though the recordings need not list them.
    if (m_savingClip)
        for (const TvRecordingPart &p : m_savingClip->parts)
            if (p.local)
                inUse.insert(clean(*p.local));
    if (m_buffer)
        for (const Seg &s : m_buffer->segments)
            inUse.insert(clean(s.path));
    for (const QSet<QString> *set : {&m_protected, &m_deferred, &m_assembling})
        for (const QString &p : *set)
            inUse.insert(clean(p));
    for (const QString &folder : workFolders()) {
        // Looks in each work folder and its "buffer" folder and goes no deeper, and it touches
        // nothing but .ts files. Each file is tested by its absolute path and by the folder path
        // as given, since a stored path may have been written either way.
        for (const QString &dir : {folder, folder + QStringLiteral("/buffer")}) {
            const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
            for (const QFileInfo &f : files) {
                const QString path = clean(f.absoluteFilePath());
                if (f.fileName().endsWith(QLatin1String(".ts")) && !inUse.contains(path) &&
                    !inUse.contains(clean(dir + QLatin1Char('/') + f.fileName())))
                    QFile::remove(path);
            }
        }
    }
}

void TvRecorder::pumpLater() {
    // The recorder is passed as a QPointer parameter, so a recorder destroyed during the delay is
    // noticed and the coroutine does not depend on the lambda object.
    [](QPointer<TvRecorder> self) -> QCoro::Task<> {
        co_await Clock::delay(kPumpDelayMs);
        if (self)
            co_await self->pump();
    }(this);
}

QCoro::Task<bool> TvRecorder::handlePart(QString id, QString local, QString name) {
    const TvRecording *r = find(id);
    if (!r)
        co_return true;
    // Parts are matched by path and name rather than by index, because parts can be added or
    // erased while an upload is waiting.
    const auto sameOf = [local, name](const TvRecordingPart &p) { return p.local.value_or(QString()) == local && p.name == name; };
    const auto mark = [this, id, sameOf](bool up) {
        TvRecording *rec = find(id);
        if (!rec)
            return;
        const auto it = std::find_if(rec->parts.begin(), rec->parts.end(), sameOf);
        if (it == rec->parts.end())
            return;
        if (up) {
            it->up = true;
        } else {
            rec->parts.erase(it);
        }
    };
    const QFileInfo file(local);
    const bool hasBytes = !local.isEmpty() && file.isFile() && file.size() > 0;
    if (r->local()) {
        // Three outcomes for a local target: a file with bytes is done where it is; a missing file
        // on an absent disk also counts as done; an empty or missing file on storage that is
        // present leaves the list.
        if (hasBytes || (!file.exists() && r->onDisk() && !m_s.storage->byId(r->target))) {
            mark(true);  // a part on a disk that is away stays listed for when it comes back
        } else {
            if (!local.isEmpty() && file.exists())
                deleteFile(local);
            mark(false);
        }
        co_return true;
    }
    // An empty or missing file has nothing to upload, so the part is dropped and counts as
    // handled. Returning false instead would mark the whole recording as failed.
    if (!hasBytes) {
        if (!local.isEmpty() && file.exists())
            deleteFile(local);
        mark(false);
        co_return true;
    }
    const QList<MediaConnection> servers = m_s.servers();
    const auto server = std::find_if(servers.begin(), servers.end(), [&](const MediaConnection &c) { return c.id() == r->target; });
    if (server == servers.end()) {
        logRec(QStringLiteral("no saved server for a recording"));
        co_return false;
    }
    MediaConnection conn = *server;
    if (r->outside) {
        const std::optional<MediaConnection> view = server->outsideView();
        if (!view)
            co_return false;
        conn = *view;
    }
    const std::shared_ptr<UploadDestination> destination = m_s.destination(conn);
    const QString folder = r->folder;
    QPointer<TvRecorder> self(this);
    try {
        co_await m_s.uploader->upload(destination, local, name, folder);
    } catch (const UploadException &e) {
        logRec(QStringLiteral("upload failed: ") + e.code());
        co_return false;
    } catch (...) {
        co_return false;
    }
    if (!self)
        co_return true;
    // The entry is searched for again, as the recording may have been removed during the upload.
    // Clearing the local path before deleting makes the list treat the part as uploaded even if a
    // replay still holds the file back. The file goes even when the entry is gone.
    if (TvRecording *rec = find(id)) {
        const auto it = std::find_if(rec->parts.begin(), rec->parts.end(), sameOf);
        if (it != rec->parts.end()) {
            it->up = true;
            it->local.reset();
        }
    }
    deleteFile(local);
    co_return true;
}

QCoro::Task<> TvRecorder::pump() {
    // One loop at a time, so no part is uploaded twice. Work that arrives meanwhile is found by
    // the running loop, which searches the list from its start after each part.
    if (m_pumping)
        co_return;
    m_pumping = true;
    QPointer<TvRecorder> self(this);
    QSet<QString> failedNow;
    for (;;) {
        QString id, local, name;
        bool found = false;
        for (const TvRecording &r : m_recordings) {
            if (r.failed || failedNow.contains(r.id))
                continue;
            for (qsizetype i = 0; i < r.parts.size() && !found; ++i) {
                if (r.parts[i].up)
                    continue;
                if (m_currentId == r.id && i == r.parts.size() - 1)
                    continue;  // still being written
                id = r.id;
                local = r.parts[i].local.value_or(QString());
                name = r.parts[i].name;
                found = true;
            }
            if (found)
                break;
        }
        if (!found)
            break;
        const bool ok = co_await handlePart(id, local, name);
        if (!self)
            co_return;
        TvRecording *r = find(id);
        // The recording was removed while its part was being handled; the search simply goes on.
        if (!r)
            continue;
        if (!ok) {
            // One failed part holds back the whole recording: its remaining parts keep their local
            // files and wait for retry() or the next load.
            r->failed = true;
            failedNow.insert(id);
            // Signal handlers may change the list and leave r dangling, so the event carries a
            // copy.
            const TvRecording copy = *r;
            if (m_savingClip && m_savingClip->id == id)
                m_savingClip.reset();
            save();
            notify();
            Q_EMIT events(TvRecordEvent::failed, copy);
            continue;
        }
        // None of its parts held any bytes, so the ended recording disappears without a saved or
        // failed event.
        if (r->ended && r->parts.isEmpty()) {
            m_recordings.removeIf([&](const TvRecording &x) { return x.id == id; });
            if (m_savingClip && m_savingClip->id == id)
                m_savingClip.reset();
            save();
            notify();
            continue;
        }
        // A running recording is not complete even when its closed parts are all done. With three
        // parts, handling the second leaves one open and reports nothing; the third makes all
        // three done and brings the saved event.
        const bool allUp =
            r->ended && std::all_of(r->parts.begin(), r->parts.end(), [](const TvRecordingPart &p) { return p.up; });
        const TvRecording copy = *r;
        if (allUp && m_savingClip && m_savingClip->id == id)
            m_savingClip.reset();
        // Awaited, unlike the saves above, so the write is over before listeners hear that the
        // recording is saved.
        co_await save();
        if (!self)
            co_return;
        notify();
        if (allUp)
            Q_EMIT events(TvRecordEvent::saved, copy);
    }
    m_pumping = false;
}

}  // namespace vexo
