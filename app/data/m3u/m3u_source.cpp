/*
 * Downloads an M3U playlist, turns it into catalog lists and an index on disk, and answers stream
 * addresses, request headers and guide queries from that index. A download goes to a temporary
 * file, is converted in a staging folder and is moved into place file by file; then the index is
 * installed in memory and a guide refresh may start. The state sits in one shared Core, which
 * running coroutines hold too, so it can outlive the source; they check its closed flag after
 * waiting. The guide is fetched on a thread of its own, written to disk and read back from there.
 * Lookups give empty results until an index has been loaded or downloaded.
 */
#include "data/m3u/m3u_source.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/text_helpers.h"
#include "core/worker.h"
#include "data/account_info.h"
#include "data/errors.h"
#include "data/m3u/m3u_converter.h"
#include "data/m3u/m3u_index.h"
#include "data/m3u/m3u_parser.h"
#include "data/xmltv/xmltv_fetch.h"
#include "data/xmltv/xmltv_index.h"
#include "data/xtream/xtream_api.h"
#include "l10n/app_localizations.h"

#include <QCoro/QCoroFuture>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPromise>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <mutex>

namespace vexo {

namespace {

// The connect and idle limits here go into the client's options; login() and downloadLists() also
// set connect, head and gap limits of their own on each request.
constexpr qint64 kConnectTimeoutMs = 12000;
constexpr qint64 kIdleTimeoutMs = 30000;
constexpr qint64 kProbeTimeoutMs = 20000;
constexpr qint64 kProbeBytes = 65536;
constexpr qint64 kOpenTimeoutMs = 30000;
constexpr qint64 kHeadTimeoutMs = 60000;
constexpr qint64 kGapTimeoutMs = 60000;
constexpr qint64 kReportEveryBytes = 512 * 1024;
// How old a guide may be before startGuide() fetches again: 12 hours when it was made for the same
// index key, one hour when the key differs, since its contents were then chosen for other
// channels. The spacing of 30 minutes counts from the last start, whether or not that one
// succeeded.
constexpr qint64 kFreshSameKeyMs = 12LL * 3600 * 1000;
constexpr qint64 kFreshOtherKeyMs = 3600LL * 1000;
constexpr qint64 kGuideSpacingMs = 30LL * 60 * 1000;
// Playlist links often answer with a redirect to a CDN; as many hops as the guide fetch takes.
constexpr int kMaxRedirects = 5;

const char *const kMetaFile = "m3u_meta.json";
const char *const kIndexFile = "m3u_index.json";
const char *const kGuideFile = "epg_index.json";

// Playlists and lists carry account credentials in their links, so only the owner gets access. A
// folder needs the execute bit as well, or its files could not be reached.
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerDir = kOwnerFile | QFileDevice::ExeOwner;

// Download numbers make temporary names unique within the process; the ones in use are kept so
// that clearing leftovers of an earlier run never touches a download of this one.
std::atomic<int> downloadCounter{0};
// Guards activeTemps. removeLeftovers() holds it through its whole deleting loop, so no name can
// be registered between its check and the removal.
std::mutex activeMutex;
QSet<QString> activeTemps;

// The agent for this source's own requests, with the default for a blank setting. headersFor()
// reads the profile directly instead, so the default is not forced on the player.
QString userAgentOf(const Profile &p) {
    const QString ua = p.ua().value_or(QString()).trimmed();
    return ua.isEmpty() ? QString::fromLatin1(M3uSource::kDefaultUserAgent) : ua;
}

// Lower case, so hosts compare by plain equality. An address that does not parse gives an empty
// text, which callers must not take for a host.
QString hostOf(const QString &address) {
    const QUrl url(address, QUrl::TolerantMode);
    return url.isValid() ? url.host().toLower() : QString();
}

QString notPlaylistText() {
    return tr2(deviceL10n(), QStringLiteral("This link doesn't give an M3U playlist. Check the link."),
               QStringLiteral("Bu bağlantı bir M3U listesi vermiyor. Bağlantıyı kontrol edin."));
}

// Only 401 and 403 get a text of their own, as they point to the account or the app; other codes
// travel as a number in HttpStatusException.
[[noreturn]] void throwHttpError(int status) {
    const QString code = QString::number(status);
    if (status == 401 || status == 403)
        throw XtreamException(tr2(
            deviceL10n(),
            QStringLiteral("The server refused this link (") + code +
                QStringLiteral("). It may have expired, or the provider may not allow this app."),
            QStringLiteral("Sunucu bu bağlantıyı kabul etmedi (") + code +
                QStringLiteral("). Bağlantının süresi dolmuş olabilir ya da sağlayıcı bu uygulamaya izin vermiyor "
                               "olabilir.")));
    throw HttpStatusException(status);
}

// A file that cannot be opened, broken JSON or a value that is not an object all read as an empty
// object, which leads to an unconditional download.
Json readMeta(const QString &folder) {
    QFile f(QDir(folder).filePath(QString::fromLatin1(kMetaFile)));
    if (!f.open(QIODevice::ReadOnly))
        return Json::object();
    const QByteArray bytes = f.readAll();
    try {
        Json j = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        return j.is_object() ? j : Json::object();
    } catch (...) {
        return Json::object();
    }
}

bool isUtf8(const QByteArray &bytes) {
    // Stateless makes a sequence cut off at the end count as an error; a stateful decoder would
    // keep waiting for the rest.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy proxy, and the bytes are decoded only on conversion to QString.
    // Without this variable hasError() would have nothing to report.
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

// Validators are whatever bytes the server sent. They are kept as text when they are UTF-8, as
// they nearly always are, and otherwise in Base64 under "<key>_b64"; either way they go back
// byte for byte.
void putValidator(Json &meta, const char *key, const QByteArray &bytes) {
    if (bytes.isEmpty())
        return;
    // An ETag "abc" is stored as it is under "etag"; the single byte 0xFF is not UTF-8 and becomes
    // "/w==" under "etag_b64". Json text must be UTF-8, or dump() throws.
    if (isUtf8(bytes))
        meta[key] = bytes.toStdString();
    else
        meta[std::string(key) + "_b64"] = bytes.toBase64().toStdString();
}

// Looks for the plain key first, then for the Base64 one. Base64 that does not decode counts as no
// validator, so a damaged value is never sent to the server.
std::optional<QByteArray> validatorOf(const Json &meta, const char *key) {
    if (const auto it = meta.find(key); it != meta.end() && it->is_string())
        return QByteArray::fromStdString(it->get<std::string>());
    if (const auto it = meta.find(std::string(key) + "_b64"); it != meta.end() && it->is_string()) {
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(it->get<std::string>()),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return *decoded;
    }
    return std::nullopt;
}

// Never fails: the lists are in place, and without the meta the next download is simply
// unconditional.
void writeMeta(const QString &folder, const Json &meta) {
    // QSaveFile writes beside the target and renames on commit(), so a failed write leaves the
    // earlier meta whole.
    QSaveFile f(QDir(folder).filePath(QString::fromLatin1(kMetaFile)));
    std::string text;
    try {
        text = meta.dump();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("m3u"), QStringLiteral("cannot write ") + QString::fromLatin1(kMetaFile) +
                                           QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return;
    }
    if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !f.commit()) {
        logLine(QStringLiteral("m3u"), QStringLiteral("cannot write ") + QString::fromLatin1(kMetaFile));
        return;
    }
    QFile::setPermissions(f.fileName(), kOwnerFile);
}

// Temporary playlists and staging folders an interrupted earlier run left behind.
void removeLeftovers(const QString &folder) {
    const QDir dir(folder);
    // Hidden is needed because the staging folders' names begin with a dot; Dirs is needed because
    // they are folders while the playlists are files.
    const auto names = dir.entryList({QStringLiteral("playlist.*.m3u.tmp"), QStringLiteral(".m3u_staging_*")},
                                     QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    std::lock_guard lock(activeMutex);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        // A name is registered before its file is created, so a download running in this process
        // is recognised here even if its file has only just appeared.
        if (activeTemps.contains(path))
            continue;
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

// 1234567 becomes "1,234,567" in English and "1.234.567" in Turkish, whatever the system locale
// is.
QString groupedCount(qint64 n, bool turkish) {
    return QLocale(turkish ? QLocale::Turkish : QLocale::English, turkish ? QLocale::Turkey : QLocale::UnitedStates)
        .toString(n);
}

QString readingText(qint64 count, bool turkish) {
    return turkish ? QStringLiteral("Liste okunuyor (") + groupedCount(count, true) + QStringLiteral(" kayıt)")
                   : QStringLiteral("Reading the list (") + groupedCount(count, false) + QStringLiteral(" entries)");
}

QString downloadingText(qint64 bytes, bool turkish) {
    return (turkish ? QStringLiteral("Liste indiriliyor (") : QStringLiteral("Downloading the list (")) +
           formatBytes(bytes) + QLatin1Char(')');
}

// Deletes the temporary playlist and the staging folder on every way out of a download.
struct DownloadTemps {
    // Both paths stay empty until a 200 answer arrives, so after a 304 or a failed request clean()
    // deletes nothing.
    QString playlist;
    QString staging;
    void clean() {
        if (!playlist.isEmpty())
            QFile::remove(playlist);
        if (!staging.isEmpty())
            QDir(staging).removeRecursively();
        // The names are given up only after the files are gone; until then removeLeftovers() of
        // another download leaves them alone.
        std::lock_guard lock(activeMutex);
        activeTemps.remove(playlist);
        activeTemps.remove(staging);
    }
};

// Cleans up when the download's coroutine ends, whichever way; the HTTP exchange may keep its
// callbacks (and their shared state) a little longer.
struct CleanOnExit {
    std::shared_ptr<DownloadTemps> temps;
    ~CleanOnExit() { temps->clean(); }
};

}  // namespace

// The guide worker: a thread with its own event loop running the guide download, so that
// scanning a large guide never competes with the UI thread.
struct M3uSource::GuideRun {
    std::mutex mutex;
    // True until the worker's coroutine has ended. After that the thread quits and the context is
    // deleted, so nothing may be posted to it; the mutex covers this flag and killed.
    bool alive = true;
    bool killed = false;
    QObject *context = nullptr;    // lives on the worker thread
    HttpClient *client = nullptr;  // touched only on the worker thread

    // Can be called from another thread and at any point of the run. If the client exists, the
    // queued call closes it on its own thread. If it does not exist yet, that call finds null, and
    // the killed flag makes the worker skip the fetch or close the client as soon as it is handed
    // over.
    static void kill(const std::shared_ptr<GuideRun> &run) {
        std::lock_guard lock(run->mutex);
        run->killed = true;
        if (run->alive && run->context)
            QMetaObject::invokeMethod(
                run->context,
                [run] {
                    if (run->client)
                        run->client->close();
                },
                Qt::QueuedConnection);
    }
};

// The state shared by the source and its coroutines. Each coroutine takes its own reference before
// it waits, so destroying the source in the meantime leaves it valid memory and a closed flag to
// look at.
struct M3uSource::Core {
    Profile profile;
    QString ua;
    QString playlistHost;  // empty when the link does not parse
    // Released through deleteLater(), so the client goes from the event loop and not in the middle
    // of whatever call drops the last reference to Core.
    std::unique_ptr<HttpClient, void (*)(HttpClient *)> http{nullptr, [](HttpClient *c) { c->deleteLater(); }};
    // Set together with indexFolder, and only by use(). The index is immutable: a new one replaces
    // the pointer, and a holder of the old one can go on reading it.
    std::shared_ptr<const M3uIndex> index;
    std::optional<QString> indexFolder;
    bool closed = false;
    QSet<QString> streamHosts;
    std::shared_ptr<const XmltvGuide> guide;
    // Present exactly while a guide refresh runs; it is both the "running" flag and the future
    // handed to later callers.
    std::optional<QFuture<void>> guideJob;
    std::optional<std::pair<qint64, QString>> lastGuideStart;
    std::shared_ptr<GuideRun> guideWorker;
    qint64 maxPlaylistBytes = kMaxPlaylistBytes;

    // The user's own guide link wins over the playlist's, and of the playlist's links only the
    // first is used. An empty result means there is no guide to fetch.
    QString guideLink() const {
        const QString own = profile.epg().value_or(QString()).trimmed();
        if (!own.isEmpty())
            return own;
        if (index && !index->guideUrls.isEmpty())
            return index->guideUrls.first();
        return {};
    }
    // Asked after each long step of a download: once true, results are no longer installed or
    // reported. An empty cancel test counts as not cancelled.
    bool stale(const CancelTest &isCancelled) const { return closed || (isCancelled && isCancelled()); }
};

M3uSource::M3uSource(Profile profile) : m_core(std::make_shared<Core>()) {
    m_core->profile = std::move(profile);
    m_core->ua = userAgentOf(m_core->profile);
    m_core->playlistHost = hostOf(m_core->profile.playlistUrl());
    HttpClient::Options options;
    options.connectTimeoutMs = kConnectTimeoutMs;
    options.idleTimeoutMs = kIdleTimeoutMs;
    options.userAgent = m_core->ua.toUtf8();
    m_core->http.reset(new HttpClient(options));
}

// Coroutines still running keep Core alive, so closing is what tells them to stop.
M3uSource::~M3uSource() { close(); }

const Profile &M3uSource::profile() const { return m_core->profile; }

void M3uSource::setMaxPlaylistBytes(qint64 bytes) { m_core->maxPlaylistBytes = bytes; }

// Lets the meta file recognise the same link without storing it, credentials included. The result
// is the prefix and 64 hex digits.
QString M3uSource::linkDigest(const QString &link) {
    return QStringLiteral("sha256:") +
           QString::fromLatin1(QCryptographicHash::hash(link.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Checks the link by reading only the start of the playlist. Throws for any status but 200 and for
// a body that does not look like M3U; the account data returned is empty, as it is not filled from
// the playlist.
QCoro::Task<AccountInfo> M3uSource::login() {
    std::shared_ptr<Core> core = m_core;
    HttpRequestSpec reqSpec;
    reqSpec.url = QUrl(core->profile.playlistUrl());
    reqSpec.connectTimeoutMs = kProbeTimeoutMs;
    reqSpec.headTimeoutMs = kProbeTimeoutMs;
    reqSpec.gapTimeoutMs = kProbeTimeoutMs;
    reqSpec.maxRedirects = kMaxRedirects;
    auto bytes = std::make_shared<QByteArray>();
    const HttpResponse r = co_await core->http->stream(
        std::move(reqSpec), [](const HttpResponse &head) { return head.status == 200; },
        [bytes](const QByteArray &piece) {
            bytes->append(piece);
            // Stops once 65536 bytes are in: with pieces of 16384 the fourth returns false. The
            // last piece is kept whole, so slightly more may be held, and a character cut at the
            // end decodes to U+FFFD.
            return bytes->size() < kProbeBytes;
        });
    if (r.status != 200)
        throwHttpError(r.status);
    if (!looksLikeM3u(QString::fromUtf8(*bytes)))
        throw XtreamException(notPlaylistText());
    co_return AccountInfo{};
}

// Fetches, converts and installs the playlist in `folder`. Returns the number of bytes received,
// or 0 when the server answered 304 and the lists on disk stay. When closed or cancelled it
// returns early without touching the installed lists; failures throw. `progress` may be empty.
QCoro::Task<qint64> M3uSource::downloadLists(QString folder, CancelTest isCancelled, Progress progress) {
    std::shared_ptr<Core> core = m_core;
    const bool turkish = isTurkish(deviceL10n());
    const QDir dir(folder);
    if (!QDir().mkpath(folder))
        throw std::runtime_error("FileSystemException: cannot create the catalog folder");
    // The lists and the index hold stream links with the account's credentials.
    QFile::setPermissions(folder, kOwnerDir);
    removeLeftovers(folder);

    const Json meta = readMeta(folder);
    // Both the index and the live list must be there, or a 304 would confirm a cache that cannot
    // be used.
    const bool cachePresent = dir.exists(QString::fromLatin1(kIndexFile)) &&
                              dir.exists(QStringLiteral("get_live_streams.json"));
    const QString link = core->profile.url();
    HttpRequestSpec reqSpec;
    reqSpec.url = QUrl(core->profile.playlistUrl());
    reqSpec.connectTimeoutMs = kOpenTimeoutMs;
    reqSpec.headTimeoutMs = kHeadTimeoutMs;
    reqSpec.gapTimeoutMs = kGapTimeoutMs;
    reqSpec.maxRedirects = kMaxRedirects;
    const auto metaText = [&meta](const char *key) -> std::optional<std::string> {
        const auto it = meta.find(key);
        if (it == meta.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    // The validators are sent only if they belong to this very link and to meta layout 1; for
    // another link a 304 would keep the wrong lists. contains() comes first because operator[] on
    // a const Json requires an existing key.
    if (cachePresent && metaText("url") == linkDigest(link).toStdString() && meta.contains("v") &&
        meta["v"].is_number_integer() && meta["v"].get<qint64>() == 1) {
        if (const auto etag = validatorOf(meta, "etag"))
            reqSpec.headers.append({"if-none-match", *etag});
        if (const auto modified = validatorOf(meta, "modified"))
            reqSpec.headers.append({"if-modified-since", *modified});
    }

    auto temps = std::make_shared<DownloadTemps>();
    const CleanOnExit cleanOnExit{temps};
    auto file = std::make_shared<QFile>();
    auto total = std::make_shared<qint64>(0);
    auto reported = std::make_shared<qint64>(0);
    const qint64 cap = core->maxPlaylistBytes;
    // Nothing is created on disk before a 200 arrives. The names are registered before the file is
    // opened, so another download's clean-up cannot delete it in between.
    auto onHead = [temps, file, folder](const HttpResponse &head) {
        if (head.status != 200)
            return false;  // a 304 or a failure: the body is not wanted
        // The third download of the process uses playlist.3.m3u.tmp and .m3u_staging_3, so two
        // downloads into one folder do not collide.
        const int n = ++downloadCounter;
        temps->playlist = QDir(folder).filePath(QStringLiteral("playlist.%1.m3u.tmp").arg(n));
        temps->staging = QDir(folder).filePath(QStringLiteral(".m3u_staging_%1").arg(n));
        {
            std::lock_guard lock(activeMutex);
            activeTemps.insert(temps->playlist);
            activeTemps.insert(temps->staging);
        }
        file->setFileName(temps->playlist);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerFile))
            throw std::runtime_error("FileSystemException: cannot create the playlist file");
        return true;
    };
    auto onPiece = [core, file, total, reported, cap, isCancelled, progress, turkish](const QByteArray &piece) {
        *total += piece.size();
        // Checked before writing, so the file never grows past the cap: with a cap of 100 and
        // pieces of 60, the first is written and the second makes 120 and throws. Exactly the cap
        // is still allowed.
        if (*total > cap)
            throw XtreamException(tr2(deviceL10n(),
                                      QStringLiteral("This playlist is too large (over ") + formatBytes(cap) +
                                          QStringLiteral(")."),
                                      QStringLiteral("Bu liste çok büyük (") + formatBytes(cap) +
                                          QStringLiteral(" üzerinde).")));
        if (file->write(piece) != piece.size())
            throw std::runtime_error("FileSystemException: cannot write the playlist file");
        // Reports at steps of at least 524288 bytes, not at each piece: with pieces of 200000 the
        // first reports come at 600000 and 1200000.
        if (*total - *reported >= kReportEveryBytes && !core->stale(isCancelled)) {
            *reported = *total;
            if (progress)
                progress(downloadingText(*total, turkish));
        }
        return true;
    };
    HttpResponse head;
    try {
        head = co_await core->http->stream(std::move(reqSpec), onHead, onPiece);
    } catch (...) {
        // Closed before the clean-up deletes it, since some platforms refuse to remove an open
        // file.
        file->close();
        throw;  // `temps` removes the partial file
    }
    if (head.status == 304) {
        if (!core->stale(isCancelled)) {
            // Returns at once if this folder's index is already in memory, and then does not start
            // the guide, hence the call below. If it did start one, the running job or the
            // freshness and spacing checks stop the second start.
            co_await loadIndexOf(core, folder);
            startGuide(core);
        }
        co_return 0;
    }
    if (head.status != 200)
        throwHttpError(head.status);
    // Buffered bytes may reach the disk only now, so a full disk can show up here even though each
    // write() succeeded. close() itself returns nothing to check.
    const bool flushed = file->flush();
    file->close();
    if (!flushed)
        throw std::runtime_error("FileSystemException: cannot write the playlist file");
    if (core->stale(isCancelled))
        co_return *total;

    if (progress)
        progress(readingText(0, turkish));
    if (!QDir().mkpath(temps->staging))
        throw std::runtime_error("FileSystemException: cannot create the staging folder");
    QFile::setPermissions(temps->staging, kOwnerDir);
    // Counts waiting in the event queue must not keep Core alive after the source is gone.
    std::weak_ptr<Core> weak = core;
    auto onCount = [weak, isCancelled, progress, turkish](int count) {
        // Called on the converter's thread: the count travels to the UI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, isCancelled, progress, turkish, count] {
                // Tested on delivery, not on posting: a count queued just before a cancel or close
                // is dropped here.
                const auto c = weak.lock();
                if (c && !c->stale(isCancelled) && progress)
                    progress(readingText(count, turkish));
            },
            Qt::QueuedConnection);
    };
    M3uIndex converted = co_await convertM3uFile(temps->playlist, temps->staging, onCount);
    if (core->stale(isCancelled))
        co_return *total;

    // The old index goes first and the new one comes last, so a failure between two moves never
    // leaves lists beside an index they do not belong to: without an index the cache counts as
    // absent and the next download is a full one.
    const QDir staging(temps->staging);
    QFile::remove(dir.filePath(QString::fromLatin1(kIndexFile)));
    QStringList names;
    for (const auto &a : XtreamApi::listActions())
        names << QString::fromLatin1(a.action) + QStringLiteral(".json");
    // Appended after the lists because the loop below moves the files in this order.
    names << QString::fromLatin1(kIndexFile);
    for (const QString &name : names) {
        // Narrowed while still in staging, so a file never stands in its final place with wider
        // permissions.
        QFile::setPermissions(staging.filePath(name), kOwnerFile);
        if (!replaceFile(staging.filePath(name), dir.filePath(name)))
            throw std::runtime_error("FileSystemException: cannot replace " + name.toStdString());
    }

    // Built from nothing, so validators of the previous playlist vanish when the server sends none
    // this time. It is written only after the moves, when the lists it describes are in place.
    Json newMeta = Json::object();
    newMeta["url"] = linkDigest(link).toStdString();
    newMeta["v"] = 1;
    putValidator(newMeta, "etag", head.header("etag"));
    putValidator(newMeta, "modified", head.header("last-modified"));
    writeMeta(folder, newMeta);

    use(core, std::make_shared<const M3uIndex>(std::move(converted)), folder);
    startGuide(core);
    co_return *total;
}

QCoro::Task<bool> M3uSource::loadIndex(QString folder) { return loadIndexOf(m_core, std::move(folder)); }

// Returns true only if it read and installed an index. False covers an index already loaded for
// this folder, one that cannot be read, and a source closed meanwhile.
QCoro::Task<bool> M3uSource::loadIndexOf(std::shared_ptr<Core> core, QString folder) {
    if (core->index && core->indexFolder == folder)
        co_return false;
    std::optional<M3uIndex> read = co_await runWorker([folder] { return M3uIndex::read(folder); });
    if (core->closed || !read)
        co_return false;
    // Installed before the guide is read, so stream addresses can be looked up while that slower
    // read still runs.
    use(core, std::make_shared<const M3uIndex>(std::move(*read)), folder);
    if (!core->guide) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(kGuideFile));
        std::optional<XmltvGuide> guide = co_await runWorker([path] { return XmltvGuide::read(path); });
        // Checked again after the wait: a refresh may have finished in the meantime, and its newer
        // guide must not be replaced by the one read from disk.
        if (guide && !core->guide)
            core->guide = std::make_shared<const XmltvGuide>(std::move(*guide));
    }
    if (core->closed)
        co_return false;
    startGuide(core);
    co_return true;
}

// Installs an index and rebuilds the set of hosts that may receive the profile's user agent: the
// playlist's, those named by the index and that of the profile's guide link.
void M3uSource::use(const std::shared_ptr<Core> &core, std::shared_ptr<const M3uIndex> index, QString folder) {
    core->index = std::move(index);
    core->indexFolder = std::move(folder);
    QSet<QString> hosts;
    hosts.insert(core->playlistHost);
    for (const QString &h : core->index->hosts)
        hosts.insert(h.toLower());
    if (const auto epg = core->profile.epg())
        hosts.insert(hostOf(epg->trimmed()));
    // hostOf() gives an empty text for a link that does not parse. Left in the set, it would match
    // every stream address without a host.
    hosts.remove(QString());
    core->streamHosts = std::move(hosts);
}

// Like the movie and episode lookups, gives an empty text for an unknown id and while no index is
// loaded.
QString M3uSource::liveUrl(qint64 streamId) const {
    const auto &idx = m_core->index;
    const QString *url = idx ? idx->live.find(streamId) : nullptr;
    return url ? *url : QString();
}

QString M3uSource::movieUrl(qint64 streamId, QString) const {
    const auto &idx = m_core->index;
    const M3uVod *vod = idx ? idx->movies.find(streamId) : nullptr;
    return vod ? vod->url : QString();
}

QString M3uSource::episodeUrl(QString episodeId, QString) const {
    const auto &idx = m_core->index;
    const QString *url = idx ? idx->episodes.find(episodeId) : nullptr;
    return url ? *url : QString();
}

// Builds the nested form {"info": {"name": ..., "movie_image": ...}}, leaving the image out if the
// entry has none. An unknown id gives an empty object without "info".
QCoro::Task<Json> M3uSource::vodInfo(qint64 streamId) {
    const auto idx = m_core->index;
    const M3uVod *vod = idx ? idx->movies.find(streamId) : nullptr;
    if (!vod)
        co_return Json::object();
    Json info = Json::object();
    info["name"] = vod->name.toStdString();
    if (vod->movieImage)
        info["movie_image"] = vod->movieImage->toStdString();
    Json out = Json::object();
    out["info"] = std::move(info);
    co_return out;
}

QCoro::Task<Json> M3uSource::seriesInfo(qint64 seriesId) {
    const auto idx = m_core->index;
    co_return idx ? idx->seriesInfo(seriesId) : Json::object();
}

QCoro::Task<Json> M3uSource::shortEpg(qint64 streamId, int limit) {
    std::shared_ptr<Core> core = m_core;
    Json out = Json::array();
    if (!core->index)
        co_return out;
    // Each query may trigger a refresh; startGuide() returns quickly when one is running, recent
    // or not due. The answer does not wait for it: without a guide in memory the array is empty,
    // and a later call finds the items.
    startGuide(core);
    if (!core->guide)
        co_return out;
    std::optional<QString> tvg, name;
    if (const QString *t = core->index->tvgIds.find(streamId))
        tvg = *t;
    if (const QString *n = core->index->tvgNames.find(streamId))
        name = *n;
    // The guide is asked in whole seconds, so 1700000000999 ms becomes 1700000000. Both the guide
    // id and the name key are passed, each empty if the index lacks it.
    for (Json &item : core->guide->shortEpg(tvg, limit, name, Clock::nowMs() / 1000))
        out.push_back(std::move(item));
    co_return out;
}

// Headers for playing `url`, or none if nothing special applies. Without an agent in the profile
// only the entry's own headers count. With one, it is added for entries that have headers and for
// known hosts, so a foreign host does not receive it.
std::optional<StreamHeaders> M3uSource::headersFor(QString url) const {
    const auto &idx = m_core->index;
    const TextMap *own = idx ? idx->headers.find(url) : nullptr;
    const QString ua = m_core->profile.ua().value_or(QString()).trimmed();
    StreamHeaders out;
    if (ua.isEmpty()) {
        if (!own)
            return std::nullopt;
        for (const auto &[k, v] : *own)
            out.insert(k, v);
        return out;
    }
    if (!own && !m_core->streamHosts.contains(hostOf(url)))
        return std::nullopt;
    out.insert(QStringLiteral("User-Agent"), ua);
    if (own) {
        // With agent "A" in the profile and an entry holding "user-agent: B" and "Referer: R", the
        // result is B and R.
        for (const auto &[k, v] : *own) {
            // One user agent: the playlist's, whatever letter case it wrote the name in.
            if (k.compare(QLatin1String("User-Agent"), Qt::CaseInsensitive) == 0)
                out.remove(QStringLiteral("User-Agent"));
            out.insert(k, v);
        }
    }
    return out;
}

bool M3uSource::isStreamHost(QString host) const {
    if (host.isEmpty())
        return false;
    const QString h = host.toLower();
    // The playlist host is compared separately because streamHosts stays empty until use() has
    // run.
    return m_core->streamHosts.contains(h) || h == m_core->playlistHost;
}

void M3uSource::close() {
    if (m_core->closed)
        return;
    // Set before anything is closed, because closing can wake a waiting coroutine, which must
    // already see the flag. A second call returns above.
    m_core->closed = true;
    if (m_core->guideWorker)
        GuideRun::kill(m_core->guideWorker);
    m_core->http->close();
}

QString M3uSource::guideUrl() const { return m_core->guideLink(); }
bool M3uSource::hasGuide() const { return bool(m_core->guide); }
bool M3uSource::guideRunning() const { return m_core->guideJob.has_value(); }

QFuture<void> M3uSource::refreshGuide() { return refreshGuide(m_core); }

// Starts a refresh only if there is a link, an index with its folder and no job running, and the
// guide is due. refreshGuide() skips the tests of age and spacing.
void M3uSource::startGuide(const std::shared_ptr<Core> &core) {
    const QString link = core->guideLink();
    if (core->closed || !core->indexFolder || link.isEmpty() || !core->index || core->guideJob)
        return;
    const qint64 now = Clock::nowMs();
    // A guide from another link is never fresh. One written two hours ago is kept if its key
    // matches the index (limit 12 hours) and fetched anew if not (limit one hour).
    if (const auto &g = core->guide; g && g->source == link) {
        const qint64 age = now - g->writtenAtMs;
        const bool sameKey = g->key == core->index->guideKey;
        if (age < (sameKey ? kFreshSameKeyMs : kFreshOtherKeyMs))
            return;
    }
    // Keeps a failing link from being tried at every query; a changed link does not have to wait.
    if (core->lastGuideStart && core->lastGuideStart->second == link &&
        now - core->lastGuideStart->first < kGuideSpacingMs)
        return;
    core->lastGuideStart = std::make_pair(now, link);
    refreshGuide(core);
}

// One refresh at a time: a caller arriving during a run gets that run's future. It finishes
// normally even if the fetch failed, so success shows in the guide held, not in the future.
QFuture<void> M3uSource::refreshGuide(const std::shared_ptr<Core> &core) {
    if (core->guideJob)
        return *core->guideJob;
    auto run = std::make_shared<GuideRun>();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> f = done->future();
    // Must be set before the coroutine below starts. That runs at once up to its first wait and
    // may even end there; setting this afterwards would bring back a job already reset and block
    // all later refreshes.
    core->guideJob = f;
    // Everything comes in as parameters, which are copied into the coroutine's frame. Captures
    // would belong to the temporary lambda and be gone after the first wait.
    [](std::shared_ptr<Core> c, std::shared_ptr<GuideRun> r, std::shared_ptr<QPromise<void>> d) -> QCoro::Task<> {
        try {
            co_await fetchGuide(c, r);
        } catch (...) {
        }
        // Cleared before finish(), so whoever waits on the future sees no running job and can
        // start the next one.
        c->guideJob.reset();
        c->guideWorker.reset();
        d->finish();
    }(core, run, done);
    return f;
}

namespace {

// Copies of all the worker needs, so its thread never reads Core, which belongs to the caller's
// side.
struct GuideArgs {
    QSet<QString> channelIds, nameKeys;
    QString outputPath, link, userAgent;
    qint64 guideKey = 0;
};

}  // namespace

// Gathers the guide ids and name keys of the index, runs the download on a new thread and waits
// for its yes or no through a promise. The guide itself passes through the file, not between the
// threads.
QCoro::Task<> M3uSource::fetchGuide(std::shared_ptr<Core> core, std::shared_ptr<GuideRun> run) {
    const QString link = core->guideLink();
    if (core->closed || !core->indexFolder || link.isEmpty() || !core->index)
        co_return;
    GuideArgs args;
    for (const auto &[id, tvg] : core->index->tvgIds)
        args.channelIds.insert(tvg);
    for (const auto &[id, key] : core->index->tvgNames)
        args.nameKeys.insert(key);
    args.outputPath = QDir(*core->indexFolder).filePath(QString::fromLatin1(kGuideFile));
    args.link = link;
    args.userAgent = core->ua;
    args.guideKey = core->index->guideKey;

    auto port = std::make_shared<QPromise<bool>>();
    port->start();
    QFuture<bool> answer = port->future();

    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("vexo-guide"));
    auto *context = new QObject;
    context->moveToThread(thread);
    // Set before the run is published in guideWorker, so a close() that finds the run also finds
    // the object to post to.
    run->context = context;
    // The context lives on the worker thread, so its deletion is tied to that thread's end; the
    // thread object then removes itself too.
    QObject::connect(thread, &QThread::finished, context, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    core->guideWorker = run;
    // Queued before the thread starts: the call waits in the context's queue and runs once the
    // event loop is up.
    QMetaObject::invokeMethod(
        context,
        [run, args, port, thread] {
            [](std::shared_ptr<GuideRun> r, GuideArgs a, std::shared_ptr<QPromise<bool>> p,
               QThread *t) -> QCoro::Task<> {
                bool ok = false;
                try {
                    bool killed;
                    {
                        std::lock_guard lock(r->mutex);
                        killed = r->killed;
                    }
                    if (!killed) {
                        co_await fetchXmltv(a.channelIds, a.guideKey, a.nameKeys, a.outputPath, a.link, a.userAgent,
                                            {}, [r](HttpClient *client) {
                                                // Published first and only then checked against
                                                // killed. A kill before the check is seen here; one
                                                // after it posts a close that finds this pointer.
                                                r->client = client;
                                                std::lock_guard lock(r->mutex);
                                                if (client && r->killed)
                                                    client->close();
                                            });
                        ok = true;
                    }
                } catch (const std::exception &e) {
                    logLine(QStringLiteral("m3u"), QStringLiteral("guide download failed: ") + QString::fromUtf8(e.what()));
                } catch (...) {
                }
                // A close still in the queue then finds null instead of a client that has ended.
                r->client = nullptr;
                {
                    // Must come before quit(): from here on kill() no longer posts to the context,
                    // which is deleted once the thread finishes.
                    std::lock_guard lock(r->mutex);
                    r->alive = false;
                }
                p->addResult(ok);
                p->finish();
                t->quit();
            }(run, args, port, thread);
        },
        Qt::QueuedConnection);
    thread->start();
    if (core->closed)
        GuideRun::kill(run);

    const bool ok = co_await answer;
    if (ok && !core->closed) {
        QFile::setPermissions(args.outputPath, kOwnerFile);
        const QString path = args.outputPath;
        // Read on a worker, as parsing a large file would hold up the caller's thread. If the
        // download or this read fails, the guide already in memory stays.
        std::optional<XmltvGuide> guide = co_await runWorker([path] { return XmltvGuide::read(path); });
        if (guide && !core->closed)
            core->guide = std::make_shared<const XmltvGuide>(std::move(*guide));
    }
}

}  // namespace vexo
