/*
 * Answers media calls for USB disks itself and hands calls about saved servers to the wrapped
 * adapter, so callers see both kinds in one connection list. A disk call first looks up the volume
 * by connection id, then reads either a local path, through a POSIX directory walk on a worker, or
 * a document URI, through the storage object. Which of the two a disk's top uses depends on the
 * read mode; without a usable grant the listing falls back to the app's own folder. Listing a
 * disk's top also records its granted tree in `m_grantedTrees`, which the subtitle calls later use
 * when they are given no folder. Directory ids come back as entry ids, so a path or URI handed out
 * by one listing is the input of the next call.
 */
#include "features/storage/tv_usb_media_backend.h"

#include "core/file_names.h"
#include "core/worker.h"
#include "features/adult_lock.h"
#include "features/media/media_entry.h"
#include "features/media/tv_media_adapter.h"
#include "features/subtitles/subtitle_matching.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vexo {

namespace {

// The installed instance, not owned here. It is set when installation succeeds and cleared by that
// instance's destructor, so it does not outlive the object.
TvUsbMediaBackend *g_usb = nullptr;

const QString &ownFolderName() {
    static const QString name = QString::fromLatin1(TvUsbMediaBackend::kOwnFolderName);
    return name;
}

// Compared in lower case, because the same folder may be spelled `Android` on one disk and
// `ANDROID` on another.
bool isSystemFolder(const QString &name) {
    const QString lower = name.toLower();
    return lower == QLatin1String("android") || lower == QLatin1String("lost.dir") ||
           lower == QLatin1String("system volume information") || lower == QLatin1String("$recycle.bin");
}

bool isMediaFile(const QString &name) {
    return MediaEntry::hasVideoExtension(name) || MediaEntry::hasAudioExtension(name);
}

// Adds a slash only where one is missing: `/` and `a` give `/a`, not `//a`, and `/mnt/usb` and `a`
// give `/mnt/usb/a`.
QString joinPath(const QString &folder, const QString &name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Works on the text alone: doubled slashes, `.` and a trailing slash go, but the disk is not asked
// and links stay unresolved. For the place a path really leads to, use realPathOf.
QString cleanPath(const QString &path) { return QDir::cleanPath(path); }

// One child of a local folder as the walk found it.
struct Child {
    QString path;
    // The name as fileNameFromBytes gives it, which may carry raw bytes. Pass it through
    // readableFileName before showing it or matching a pattern on it.
    QString name;
    bool isDir = false;
    // None for a folder, and for a file whose length could not be read; such a file is still
    // listed.
    std::optional<qint64> size;
};

// Children found before a read failed can stand next to `error`, so callers look at `error` first
// and drop the list when it is set.
struct Walk {
    QList<Child> children;
    std::optional<QString> error;
};

enum class Kind { dir, file, other };

// Sorts one directory entry by the type that readdir gave, which costs no extra query. Some file
// systems leave that type as DT_UNKNOWN, and then the entry itself is asked, relative to the open
// folder and without following a link.
Kind kindOf(int dirFd, const char *name, unsigned char type) {
    if (type == DT_DIR)
        return Kind::dir;
    if (type == DT_REG)
        return Kind::file;
    if (type != DT_UNKNOWN)
        return Kind::other;  // links, devices, sockets
    struct stat st{};
    // An entry that vanished or cannot be queried counts as `other`, which the walk leaves out
    // instead of failing the whole listing.
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Kind::other;
    if (S_ISDIR(st.st_mode))
        return Kind::dir;
    return S_ISREG(st.st_mode) ? Kind::file : Kind::other;
}

// Chooses which files a walk returns. Folders are not touched by it: they come back under each of
// the three values.
enum class Keep { media, subtitles, anyFile };

bool keeps(Keep keep, const QString &name) {
    switch (keep) {
    case Keep::media:
        return isMediaFile(name);
    case Keep::subtitles:
        return isSubtitleFile(name);
    case Keep::anyFile:
        return true;
    }
    return false;
}

// The direct children of `folder`, links never followed and only folders and regular files
// (never a FIFO, socket or device node): hidden names, the system folders at a disk's top and
// `skip` are left out, and files that `keep` does not take are dropped before their length is
// asked (one query per listed file). Names keep their bytes (fileNameFromBytes), so a name that
// is not UTF-8 still names its file.
Walk walkFolder(const QString &folder, bool top, const std::optional<QString> &skip, Keep keep = Keep::media,
                bool hidden = false) {
    Walk out;
    const QByteArray encoded = fileNameBytes(folder);
    // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor
    // out of started programs.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        // Saved at once, since the close below may overwrite errno before the message is made.
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        out.error = QString::fromLocal8Bit(std::strerror(err));
        return out;
    }
    errno = 0;
    while (const dirent *e = ::readdir(dir)) {
        // QByteArray copies the name here; the buffer behind `e` belongs to the directory stream
        // and may be reused by the next readdir.
        const QString name = fileNameFromBytes(QByteArray(e->d_name));
        if (name == QLatin1String(".") || name == QLatin1String("..") || (!hidden && name.startsWith(u'.')))
            continue;  // hidden names unless asked for
        // `fd` now belongs to `dir` but stays open until closedir, so it can still serve for
        // queries relative to the folder. That also avoids resolving the full path again for each
        // name.
        const Kind kind = kindOf(fd, e->d_name, e->d_type);
        Child c;
        c.path = joinPath(folder, name);
        c.name = name;
        if (kind == Kind::dir) {
            // Just at the top: a folder called `Android` deeper down is the user's own and is
            // listed.
            if (top && isSystemFolder(name))
                continue;
            // `skip` must already have gone through cleanPath, as just one side is cleaned here.
            // With `/mnt/usb/Vexo/` as `skip`, the cleaned child `/mnt/usb/Vexo` would not match
            // and the folder would show twice.
            if (skip && cleanPath(c.path) == *skip)
                continue;
            c.isDir = true;
        } else if (kind == Kind::file) {
            // Name rules look at the readable form: patterns take no bytes that are not text.
            if (!keeps(keep, readableFileName(name)))
                continue;
            struct stat st{};
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                c.size = qint64(st.st_size);
        } else {
            continue;
        }
        out.children.append(std::move(c));
        errno = 0;
    }
    if (errno != 0)
        out.error = QString::fromLocal8Bit(std::strerror(errno));
    ::closedir(dir);
    return out;
}

// The real place of `path` (links followed), by its bytes; empty when it does not resolve.
QString realPathOf(const QString &path) {
    char resolved[PATH_MAX];
    if (!::realpath(fileNameBytes(path).constData(), resolved))
        return {};
    return fileNameFromBytes(QByteArray(resolved));
}

// The disk's top folder as the file system names it: its root when the TV gives one, else the
// app's own folder on it; empty when it cannot be resolved.
QString diskTop(const TvVolume &volume) {
    return realPathOf(volume.root && !volume.root->isEmpty() ? *volume.root : volume.dir);
}

// Whether the real place of `path` (links followed) lies inside `top`.
bool insideTop(const QString &top, const QString &path) {
    const QString real = realPathOf(path);
    if (top.isEmpty() || real.isEmpty())
        return false;
    // The slash closes the folder's name: with the top `/mnt/usb`, the path `/mnt/usb/a.srt` is
    // inside while `/mnt/usb2/a.srt` is not, though both begin with the same letters.
    return real == top || real.startsWith(top.endsWith(u'/') ? top : top + u'/');
}

// The player's address of a local file: the path, or where its bytes are no UTF-8, a file URL
// that names them exactly.
QString addressOf(const QString &id) { return fileNameHasRawBytes(id) ? fileUrlOfPath(id) : id; }

// Builds the entry for both sources, local paths and document URIs. `id` keeps its exact form so
// that it can be opened again, while `name` is turned into readable text for display. A folder
// gets neither address nor size, whatever the caller passes.
TvServerEntry entryOf(const QString &id, const QString &name, bool isDir, std::optional<qint64> size) {
    TvServerEntry e;
    e.id = id;
    e.name = readableFileName(name);
    e.isFolder = isDir;
    if (!isDir) {
        e.address = addressOf(id);
        e.size = size;
    }
    return e;
}

// The file at `path` when it is a regular file that really lies inside `top` and holds at most
// `max` bytes. Opened without waiting (a FIFO swapped in would otherwise wait for a writer) and
// checked again on the opened file, so a link or a FIFO swapped in meanwhile is caught too.
std::optional<QByteArray> readRegularFile(const QString &path, const QString &top, qint64 max) {
    // A first check before anything is opened, so a path that leads off the disk is not even
    // touched.
    if (!insideTop(top, path))
        return std::nullopt;
    const int fd = ::open(fileNameBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Each return after the open goes through here, so the descriptor is closed exactly once on
    // each path.
    auto done = [fd](std::optional<QByteArray> r) {
        ::close(fd);
        return r;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > max)
        return done(std::nullopt);
    char link[PATH_MAX];
    // On Linux this link names the file that the descriptor really holds, whatever now stands at
    // `path`. If that file was deleted meanwhile, the name no longer resolves and the read is
    // refused. readlink adds no terminating zero, hence the explicit length below.
    const ssize_t n = ::readlink(("/proc/self/fd/" + QByteArray::number(fd)).constData(), link, sizeof link - 1);
    if (n <= 0 || !insideTop(top, fileNameFromBytes(QByteArray(link, n))))
        return done(std::nullopt);
    // A file that grows while it is read is held to the same cap.
    QByteArray bytes;
    // One byte more than expected, so that growth can be seen. With `max` 1000 and a file of 1000
    // bytes the buffer holds 1001: an unchanged file gives 1000 and then end of file, while one
    // that has grown fills all 1001 and is refused below. An empty file gets a buffer of 1 and
    // yields an empty array, which is not the same as none.
    bytes.resize(qsizetype(std::min<qint64>(max + 1, st.st_size + 1)));
    qsizetype got = 0;
    while (got < bytes.size()) {
        // One read may return less than asked, so the loop goes on from `got` until the buffer is
        // full or the file ends.
        const ssize_t r = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        // A signal interrupted the call before any byte came; this is no failure of the file and
        // the same read is tried again.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return done(std::nullopt);
        if (r == 0)
            break;
        got += r;
    }
    if (got > max)
        return done(std::nullopt);
    bytes.truncate(got);
    return done(bytes);
}

// Runs `fn` on a worker and waits at most `ms` for it: a disk that hangs (a dying stick, a
// stalled mount) gives none, and the worker is left to end by itself.
template <typename R, typename F>
QCoro::Task<std::optional<R>> workWithin(int ms, F fn) {
    // Shared, because the worker and the timer each keep a copy of `settle` and the later one may
    // run long after this coroutine has finished.
    auto promise = std::make_shared<QPromise<std::optional<R>>>();
    auto settled = std::make_shared<std::atomic<bool>>(false);
    QFuture<std::optional<R>> future = promise->future();
    promise->start();
    auto settle = [promise, settled](std::optional<R> value) {
        // The exchange lets exactly one caller through. If the timer fires at 10000 ms and the
        // worker ends at 12000 ms, the worker finds true and its result is dropped; a second
        // addResult on the finished promise is avoided.
        if (settled->exchange(true))
            return;
        promise->addResult(std::move(value));
        promise->finish();
    };
    // Runs in the application object's thread and needs its event loop. It also ends the wait when
    // `fn` throws, as `settle` is then not reached on the worker.
    QTimer::singleShot(ms, qApp, [settle] { settle(std::nullopt); });
    QFuture<void> running = QtConcurrent::run([fn = std::move(fn), settle]() mutable { settle(std::optional<R>(fn())); });
    Q_UNUSED(running);
    co_return co_await future;
}

// The limit for one wait, not for a whole call. subtitlesFor waits once for the folder and once
// for each matching file, so three matches on a stalled disk can take up to 40 seconds.
constexpr int kDiskReadLimitMs = 10000;

// The app's folder as an entry of its own at the top of a disk. Its id is the plain path even when
// the rest of the listing comes from document URIs, so opening it goes through the local walk.
TvServerEntry ownFolderEntry(const TvVolume &volume) {
    TvServerEntry e;
    e.id = volume.dir;
    e.name = ownFolderName();
    e.isFolder = true;
    return e;
}

bool hiddenRecording(const QString &path, const QString &name, bool isDir) {
    return AdultLock::instance()->hidesRecordingFile(path, name, isDir);
}

}  // namespace

// Without a `storage` argument the shared instance is used. Changes of the adapter's servers and
// of the disk list leave as the same signal, so a listener need not know which of the two moved.
TvUsbMediaBackend::TvUsbMediaBackend(std::unique_ptr<TvMediaBackend> adapter, TvStorage *storage)
    : m_adapter(std::move(adapter)), m_storage(storage ? storage : TvStorage::instance()) {
    if (m_adapter)
        connect(m_adapter.get(), &TvMediaBackend::connectionsChanged, this, &TvMediaBackend::connectionsChanged);
    // Disks come and go with the disk list.
    connect(m_storage, &TvStorage::changed, this, &TvMediaBackend::connectionsChanged);
}

TvUsbMediaBackend::~TvUsbMediaBackend() {
    // Another instance may be the installed one, and destroying this one must not clear that.
    if (g_usb == this)
        g_usb = nullptr;
}

// The connection takes the volume's id, and volumeOf relies on this to find the way back. The
// other fields are fixed, since a disk has no address or port.
TvServerConnection TvUsbMediaBackend::connectionOf(const TvVolume &volume) {
    TvServerConnection c;
    c.id = volume.id;
    c.name = volume.label;
    c.kind = TvServerKind::usb;
    c.host = QStringLiteral("USB");
    c.port = 0;
    c.reach = TvServerReach::inside;
    return c;
}

// Looked up anew on each call, so a disk that has been pulled out gives none even if the caller
// still holds its connection.
std::optional<TvVolume> TvUsbMediaBackend::volumeOf(const TvServerConnection &connection) const {
    return m_storage ? m_storage->byId(connection.id) : std::nullopt;
}

// Disks come first, then the adapter's servers in the adapter's own order. Without an adapter the
// list holds just the disks.
QList<TvServerConnection> TvUsbMediaBackend::connections() const {
    QList<TvServerConnection> out;
    if (m_storage)
        for (const TvVolume &v : m_storage->volumes())
            out << connectionOf(v);
    if (m_adapter)
        out << m_adapter->connections();
    return out;
}

QCoro::Task<> TvUsbMediaBackend::loadConnections() {
    // The object may be destroyed while the coroutine waits. The pointer turns null then, and it
    // is checked before any member is used again.
    QPointer<TvUsbMediaBackend> self(this);
    if (m_adapter)
        co_await m_adapter->loadConnections();
    if (self && self->m_storage)
        co_await self->m_storage->refresh();
}

// ---- listings

QCoro::Task<QList<TvServerEntry>> TvUsbMediaBackend::list(TvServerConnection connection, std::optional<QString> folder) {
    if (!isDisk(connection))
        co_return co_await m_adapter->list(std::move(connection), std::move(folder));
    const std::optional<TvVolume> volume = volumeOf(connection);
    if (!volume)
        throw TvFileSystemException(QStringLiteral("unplugged"), QString());
    // A folder id from an earlier listing tells its own kind: a document URI goes to the storage
    // object, anything else is a local path. Neither is treated as the disk's top, so no system
    // folder is filtered out.
    if (folder && !folder->isEmpty()) {
        if (isTvDocumentUri(*folder))
            co_return co_await documents(*folder, false);
        co_return co_await entries(*folder, false);
    }

    QPointer<TvUsbMediaBackend> self(this);
    QPointer<TvStorage> storage(m_storage);
    const TvReadMode mode = co_await storage->readMode();
    if (!self || !storage)
        co_return {};
    // Listing the disk directly needs both a known root and the read permission. If either is
    // missing, control drops to the last line and just the app's own folder is listed.
    if (mode == TvReadMode::permission && volume->root && !volume->root->isEmpty()) {
        const bool access = co_await storage->hasReadAccess();
        if (!self)
            co_return {};
        if (access) {
            // The app's folder may lie right at the disk's top: it shows once, as its own entry.
            QList<TvServerEntry> out{ownFolderEntry(*volume)};
            out << co_await self->entries(*volume->root, true, cleanPath(volume->dir));
            co_return out;
        }
    } else if (mode == TvReadMode::picker) {
        const std::optional<QString> tree = co_await storage->diskTree(*volume);
        if (!self)
            co_return {};
        if (tree && !tree->isEmpty()) {
            // Stored before the documents are listed, so the subtitle calls know the tree even if
            // that listing throws.
            self->m_grantedTrees.insert(volume->id, *tree);
            QList<TvServerEntry> out{ownFolderEntry(*volume)};
            out << co_await self->documents(*tree, isDiskTop(*tree));
            co_return out;
        }
        // The grant is gone or was not given, so an older tree must not be used by the subtitle
        // calls any longer.
        self->m_grantedTrees.remove(volume->id);
    }
    co_return co_await self->entries(volume->dir, false);
}

QCoro::Task<QList<TvServerEntry>> TvUsbMediaBackend::entries(QString folder, bool top, std::optional<QString> skip) {
    // The lambda holds copies, as it runs on another thread. Unlike the subtitle reads this wait
    // has no time limit, and a failed walk is thrown to the caller instead of giving an empty
    // list.
    const Walk walk = co_await runWorker([folder, top, skip] { return walkFolder(folder, top, skip); });
    if (walk.error)
        throw TvFileSystemException(*walk.error, folder);
    QList<TvServerEntry> out;
    out.reserve(walk.children.size());
    for (const Child &c : walk.children) {
        // The lock gets the path with its exact bytes but the name in readable form, since the
        // name is what its rules can match as text.
        if (hiddenRecording(c.path, readableFileName(c.name), c.isDir))
            continue;
        out << entryOf(c.path, c.name, c.isDir, c.size);
    }
    co_return out;
}

// The counterpart of `entries` for document URIs. The storage object returns the children
// unfiltered by these rules, so hidden names, locked recordings, system folders and files that are
// no media are dropped here.
QCoro::Task<QList<TvServerEntry>> TvUsbMediaBackend::documents(QString uri, bool top) {
    const QList<TvDocument> docs = co_await m_storage->listDocuments(uri);
    QList<TvServerEntry> out;
    for (const TvDocument &d : docs) {
        if (d.name.startsWith(u'.'))
            continue;
        if (hiddenRecording(d.uri, d.name, d.isDir))
            continue;
        // Two rules in one test: a folder is dropped when it is a system folder at the top, a file
        // when it is neither video nor audio.
        if (d.isDir ? (top && isSystemFolder(d.name)) : !isMediaFile(d.name))
            continue;
        out << entryOf(d.uri, d.name, d.isDir, d.size);
    }
    co_return out;
}

// Tells whether a granted tree is a whole disk or a folder on it. The tree id ends with a colon
// when no folder follows: `/tree/1234-5678%3A` decodes to `1234-5678:` and is a top, while
// `/tree/1234-5678%3AMovies` is not.
bool TvUsbMediaBackend::isDiskTop(const QString &treeUri) {
    const QUrl url(treeUri, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    // Split while still encoded. Decoded first, a `%2F` within the tree id would become a slash
    // and cut the id in two.
    const QStringList segments = url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    if (segments.size() < 2 || segments.at(0) != QLatin1String("tree"))
        return false;
    return QUrl::fromPercentEncoding(segments.at(1).toUtf8()).endsWith(u':');
}

// ---- subtitles

QCoro::Task<QList<TvServerEntry>> TvUsbMediaBackend::listSubtitles(TvServerConnection connection,
                                                                  std::optional<QString> folder) {
    if (!isDisk(connection))
        co_return co_await m_adapter->listSubtitles(std::move(connection), std::move(folder));
    const std::optional<TvVolume> volume = volumeOf(connection);
    if (!volume)
        co_return {};
    // No folder given means the tree remembered by `list`, or the app's own folder when there is
    // none. The remembered tree exists only after the disk's top was listed in picker mode.
    QString at = folder && !folder->isEmpty() ? *folder : m_grantedTrees.value(volume->id, volume->dir);
    QList<TvServerEntry> out;
    try {
        if (isTvDocumentUri(at)) {
            const QList<TvDocument> docs = co_await m_storage->listDocuments(at);
            for (const TvDocument &d : docs) {
                if (d.name.startsWith(u'.') || (!d.isDir && !isSubtitleFile(d.name)))
                    continue;
                out << entryOf(d.uri, d.name, d.isDir, std::nullopt);
            }
        } else {
            // A folder id that leads off the disk lists nothing.
            const QString top = diskTop(*volume);
            // `at` and `top` are copied into the lambda because the worker may outlive this
            // coroutine after a timeout. The check that `at` is inside runs there too, as
            // resolving a path also touches the disk.
            const std::optional<Walk> walk = co_await workWithin<Walk>(
                kDiskReadLimitMs, [at, top] { return insideTop(top, at) ? walkFolder(at, false, {}, Keep::subtitles) : Walk{}; });
            if (!walk || walk->error)
                co_return {};
            for (const Child &c : walk->children)
                out << entryOf(c.path, c.name, c.isDir, std::nullopt);
        }
    } catch (...) {
        // Whatever fails while reading, the caller gets an empty list; entries already gathered
        // are dropped with it.
        co_return {};
    }
    co_return out;
}

// Finds the subtitle files that belong to one video and returns their contents. It lists the
// folder's file names, lets the free function of the same name choose those that fit `videoName`
// and `languages`, and then reads the chosen ones. A file that cannot be read is left out and the
// others still come back.
QCoro::Task<QList<TvSubtitleFile>> TvUsbMediaBackend::subtitlesFor(TvServerConnection connection,
                                                                  std::optional<QString> folder, QString videoName,
                                                                  QStringList languages) {
    if (!isDisk(connection))
        co_return co_await m_adapter->subtitlesFor(std::move(connection), std::move(folder), std::move(videoName),
                                                   std::move(languages));
    const std::optional<TvVolume> volume = volumeOf(connection);
    if (!volume)
        co_return {};
    std::optional<QString> at = folder && !folder->isEmpty() ? folder : std::nullopt;
    if (!at && m_grantedTrees.contains(volume->id))
        at = m_grantedTrees.value(volume->id);
    if (!at)
        co_return {};  // unlike the subtitle listing, no fall-back to the app's folder
    QList<TvSubtitleFile> out;
    try {
        if (isTvDocumentUri(*at)) {
            QPointer<TvStorage> storage(m_storage);
            const QList<TvDocument> docs = co_await storage->listDocuments(*at);
            QHash<QString, QString> uriOf;
            QStringList names;
            for (const TvDocument &d : docs) {
                if (d.isDir)
                    continue;
                // Documents in one folder can share a name. The name is then offered once to the
                // matching, and the insert below lets the last such document win.
                if (!uriOf.contains(d.name))
                    names << d.name;
                uriOf.insert(d.name, d.uri);
            }
            for (const QString &name : vexo::subtitlesFor(videoName, names, languages)) {
                // The storage object may go away between two reads; what has been read until then
                // is still returned.
                if (!storage)
                    break;
                if (const std::optional<QByteArray> bytes = co_await storage->readDocument(uriOf.value(name)))
                    out << TvSubtitleFile{name, *bytes};
            }
        } else {
            // Regular files only, hidden ones too; read off the UI thread, each within a bound.
            const QString folderPath = *at;
            const QString top = diskTop(*volume);
            const std::optional<Walk> walk = co_await workWithin<Walk>(
                kDiskReadLimitMs, [folderPath] { return walkFolder(folderPath, false, {}, Keep::anyFile, true); });
            if (!walk || walk->error)
                co_return {};
            QStringList names;
            QHash<QString, QString> keptOf;  // readable name → name with its bytes
            for (const Child &c : walk->children) {
                if (c.isDir)
                    continue;
                const QString readable = readableFileName(c.name);
                names << readable;
                // Matching works on readable names, but opening needs the exact bytes. This map
                // leads back from the chosen name to the one on the disk.
                keptOf.insert(readable, c.name);
            }
            for (const QString &name : vexo::subtitlesFor(readableFileName(videoName), names, languages)) {
                const QString path = joinPath(folderPath, keptOf.value(name, name));
                const auto bytes = co_await workWithin<std::optional<QByteArray>>(
                    kDiskReadLimitMs, [path, top] { return readRegularFile(path, top, kSubtitleMax); });
                // The first test fails on a timeout, the second when the file was refused or could
                // not be read. Both just skip this file.
                if (bytes && *bytes)
                    out << TvSubtitleFile{name, **bytes};
            }
        }
    } catch (...) {
        co_return {};
    }
    co_return out;
}

std::optional<QByteArray> TvUsbMediaBackend::readLocal(const QString &path, const QString &top) const {
    return readRegularFile(path, top, kSubtitleMax);
}

QCoro::Task<std::optional<TvSubtitleFile>> TvUsbMediaBackend::readSubtitle(TvServerConnection connection,
                                                                          TvServerEntry entry) {
    if (!isDisk(connection))
        co_return co_await m_adapter->readSubtitle(std::move(connection), std::move(entry));
    try {
        if (isTvDocumentUri(entry.id)) {
            // The length is compared after the read here, while the local branch below refuses a
            // file that is too long before reading it.
            const std::optional<QByteArray> bytes = co_await m_storage->readDocument(entry.id);
            if (!bytes || bytes->size() > kSubtitleMax)
                co_return std::nullopt;
            co_return TvSubtitleFile{entry.name, *bytes};
        }
        const std::optional<TvVolume> volume = volumeOf(connection);
        if (!volume)
            co_return std::nullopt;
        const QString path = entry.id;
        const QString top = diskTop(*volume);
        const auto bytes = co_await workWithin<std::optional<QByteArray>>(
            kDiskReadLimitMs, [path, top] { return readRegularFile(path, top, kSubtitleMax); });
        // Shown under the entry's own name; the path serves for reading alone. A timeout, a
        // refusal or an exception all end in none below.
        if (bytes && *bytes)
            co_return TvSubtitleFile{entry.name, **bytes};
    } catch (...) {
    }
    co_return std::nullopt;
}

// ---- one connection

QCoro::Task<std::optional<QString>> TvUsbMediaBackend::resolveUrl(TvServerConnection connection, TvServerEntry entry) {
    if (!isDisk(connection))
        co_return co_await m_adapter->resolveUrl(std::move(connection), std::move(entry));
    // Made from the id each time, so an entry needs no filled `address` to be played. A document
    // URI passes through the same helper as a local path.
    co_return addressOf(entry.id);
}

QCoro::Task<QList<TvServerConnection>> TvUsbMediaBackend::sameDeviceAs(TvServerConnection connection) {
    if (!isDisk(connection))
        co_return co_await m_adapter->sameDeviceAs(std::move(connection));
    co_return {};
}

QCoro::Task<bool> TvUsbMediaBackend::openSession(TvServerConnection connection) {
    if (!isDisk(connection))
        co_return co_await m_adapter->openSession(std::move(connection));
    co_return false;
}

QCoro::Task<QString> TvUsbMediaBackend::moveEntry(TvServerConnection connection, TvServerEntry entry,
                                                  std::optional<QString> targetFolder) {
    // The saved servers' backend knows no disk and fails with `failed`; so does this.
    if (isDisk(connection))
        throw TvFileActionException(TvFileActionFailure::failed);
    co_return co_await m_adapter->moveEntry(std::move(connection), std::move(entry), std::move(targetFolder));
}

QCoro::Task<> TvUsbMediaBackend::deleteEntry(TvServerConnection connection, TvServerEntry entry) {
    if (isDisk(connection))
        throw TvFileActionException(TvFileActionFailure::failed);
    co_await m_adapter->deleteEntry(std::move(connection), std::move(entry));
}

QCoro::Task<> TvUsbMediaBackend::remove(TvServerConnection connection) {
    // A disk appears and disappears with the disk list, so there is no saved record that could be
    // removed.
    if (isDisk(connection))
        throw TvStateError("a disk is not a saved server");
    co_await m_adapter->remove(std::move(connection));
}

// ---- handed on

QCoro::Task<QList<TvDiscoveredServer>> TvUsbMediaBackend::discover(qint64 windowMs) {
    co_return co_await m_adapter->discover(windowMs);
}

QCoro::Task<TvServerConnection> TvUsbMediaBackend::addDiscovered(TvDiscoveredServer server) {
    co_return co_await m_adapter->addDiscovered(std::move(server));
}

QCoro::Task<TvSignInResult> TvUsbMediaBackend::addDiscoveredSignIn(TvDiscoveredServer server,
                                                                   std::optional<QString> username,
                                                                   std::optional<QString> password,
                                                                   std::optional<QString> share) {
    co_return co_await m_adapter->addDiscoveredSignIn(std::move(server), std::move(username), std::move(password),
                                                      std::move(share));
}

QCoro::Task<TvServerConnection> TvUsbMediaBackend::addDiscoveredWith(TvDiscoveredServer server, TvServerReach reach,
                                                                     std::optional<TvOutsideLogin> login) {
    co_return co_await m_adapter->addDiscoveredWith(std::move(server), reach, std::move(login));
}

QCoro::Task<TvServerConnection> TvUsbMediaBackend::addManual(TvManualServer server) {
    co_return co_await m_adapter->addManual(std::move(server));
}

QCoro::Task<TvServerConnection> TvUsbMediaBackend::update(TvServerConnection connection, TvManualServer server) {
    co_return co_await m_adapter->update(std::move(connection), std::move(server));
}

QCoro::Task<TvServerConnection> TvUsbMediaBackend::setReach(TvServerConnection connection, TvServerReach reach,
                                                            std::optional<TvOutsideLogin> login) {
    co_return co_await m_adapter->setReach(std::move(connection), reach, std::move(login));
}

QCoro::Task<TvOutsideCheck> TvUsbMediaBackend::checkOutside(TvOutsideLogin login) {
    co_return co_await m_adapter->checkOutside(std::move(login));
}

QCoro::Task<std::optional<TvOutsideOffer>> TvUsbMediaBackend::findOutside(QString host, Cancelled cancelled,
                                                                          bool fresh) {
    co_return co_await m_adapter->findOutside(std::move(host), std::move(cancelled), fresh);
}

// ---- opening a disk

QString TvUsbMediaBackend::ownFolderOf(const TvServerConnection &connection) const {
    const std::optional<TvVolume> volume = volumeOf(connection);
    const QString dir = volume ? volume->dir : QString();
    // Where the app's folder lies right below the disk's top (a Linux host), the user finds it
    // there: the TV's default path would name a folder the disk does not have.
    if (volume && volume->root && !volume->root->isEmpty()) {
        const QString root = cleanPath(*volume->root);
        const QString own = cleanPath(dir);
        // With the root `/media/STICK` and the folder `/media/STICK/Vexo`, the prefix is
        // `/media/STICK/` and the result `Vexo`. The added slash keeps `/media/STICK2/Vexo` from
        // matching.
        const QString prefix = root.endsWith(u'/') ? root : root + u'/';
        if (own.startsWith(prefix) && own.size() > prefix.size())
            return own.mid(prefix.size());
    }
    const qsizetype at = dir.indexOf(QLatin1String("/Android/data/"));
    // One past the match leaves out the leading slash: `/storage/AB12/Android/data/x/files`
    // becomes `Android/data/x/files`.
    if (at >= 0)
        return dir.mid(at + 1);
    return QStringLiteral("Android/data/") + QLatin1String(kAppIdentifier) + QStringLiteral("/files");
}

// None means success: a tree was picked. A disk that is no longer there, or a result with neither
// tree nor failure, is reported as cancelled. The tree is not put into `m_grantedTrees` here; the
// next listing of the disk's top does that.
QCoro::Task<std::optional<TvPickFailure>> TvUsbMediaBackend::pickFolder(TvServerConnection connection) {
    const std::optional<TvVolume> volume = volumeOf(connection);
    if (!volume)
        co_return TvPickFailure::cancelled;
    const TvPickResult picked = co_await m_storage->pickDiskTree(*volume);
    if (picked.tree && !picked.tree->isEmpty())
        co_return std::nullopt;
    co_return picked.failure.value_or(TvPickFailure::cancelled);
}

QCoro::Task<bool> TvUsbMediaBackend::requestReadAccess() { co_return co_await m_storage->requestReadAccess(); }

// Reports the read mode along with whether it is satisfied now. In permission mode the answer
// holds for all disks, in picker mode for the given one, and in any other mode `granted` stays
// false.
QCoro::Task<TvUsbMediaBackend::ReadAccess> TvUsbMediaBackend::readAccess(TvServerConnection connection) {
    QPointer<TvUsbMediaBackend> self(this);
    QPointer<TvStorage> storage(m_storage);
    const TvReadMode mode = co_await storage->readMode();
    ReadAccess out{false, mode};
    if (!self || !storage)
        co_return out;
    if (mode == TvReadMode::permission) {
        out.granted = co_await storage->hasReadAccess();
    } else if (mode == TvReadMode::picker) {
        if (const std::optional<TvVolume> volume = self->volumeOf(connection)) {
            // The same test that `list` makes, so a true here means that the next top listing will
            // use the tree as long as the grant lasts.
            const std::optional<QString> tree = co_await storage->diskTree(*volume);
            out.granted = tree && !tree->isEmpty();
        }
    }
    co_return out;
}

// ---- the TV start

TvUsbMediaBackend *tvUsbMediaBackend() { return g_usb; }

// Does nothing when a media backend is already in place, so a second call leaves the first one and
// `g_usb` as they are.
void installTvUsbMediaBackend() {
    if (tvMediaBackend())
        return;
    auto usb = std::make_unique<TvUsbMediaBackend>(std::make_unique<TvMediaAdapter>());
    // Taken before the move, as `usb` cannot be relied on afterwards. It is published only when
    // the installation reports success; otherwise `g_usb` would point to an object that nobody
    // keeps.
    TvUsbMediaBackend *raw = usb.get();
    if (installTvMediaBackend(std::move(usb)))
        g_usb = raw;
}

}  // namespace vexo
