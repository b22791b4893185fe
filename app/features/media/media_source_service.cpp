/*
 * Lists, plays, copies, moves, deletes and discovers files on DLNA, WebDAV, SMB and FTP servers
 * behind one set of calls. browse() turns each protocol's listing into MediaEntry values and
 * filters them; the entries then go back into playback, fetching, copying and file actions, which
 * choose a client by server type. Failures are often carried out of the catch block in an
 * exception_ptr, because a coroutine cannot await there and the client must be closed first.
 * Discovery joins a LAN scan with searches for outside addresses, which overlapping calls share
 * through slots in m_outsideOffers. Coroutines that touch members after an await check a QPointer
 * to the service first.
 */
#include "features/media/media_source_service.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "core/write_behind.h"
#include "features/adult_lock.h"
#include "features/media/auth_proxy.h"
#include "features/media/media_readers.h"
#include "features/media/dlna/dlna_client.h"
#include "features/media/ftp/ftp_client.h"
#include "features/media/ftp/ftp_sessions.h"
#include "features/media/host_rules.h"
#include "features/media/discovery/lan_net.h"
#include "features/media/media_clients.h"
#include "features/media/smb/smb_client.h"
#include "features/media/smb/smb_sessions.h"
#include "features/media/wakeup.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFile>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <coroutine>
#include <deque>

namespace vexo {

namespace {

// Names that systems and NAS boxes create for themselves. An addition must be in lower case and no
// longer than kLongest in isFilteredName(), which lowers the name it looks up and turns longer
// ones away before reaching this set.
const QSet<QString> &filteredNames() {
    static const QSet<QString> names{
        QStringLiteral("$recycle.bin"), QStringLiteral("recycler"), QStringLiteral("recycled"),
        QStringLiteral("system volume information"), QStringLiteral("lost+found"), QStringLiteral("@eadir"),
        QStringLiteral("#recycle"), QStringLiteral("#snapshot"), QStringLiteral("@recycle"),
        QStringLiteral("@recently-snapshot"), QStringLiteral("thumbs.db"), QStringLiteral("desktop.ini"),
    };
    return names;
}

QString withTrailingSlash(const QString &folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool isCaptionName(const QString &name) {
    const QString n = name.toLower();
    return n.endsWith(QLatin1String(".srt")) || n.endsWith(QLatin1String(".vtt")) || n.endsWith(QLatin1String(".ass")) ||
           n.endsWith(QLatin1String(".ssa")) || n.endsWith(QLatin1String(".sub"));
}

// Gerbera lists a caption file as an entry of its own beside its film: it is shown as the
// film's caption instead, paired by base name. A caption without its film stays an entry.
QList<MediaEntry> pairCaptions(QList<MediaEntry> entries) {
    // Lower-cased base name to index in entries: "Movie.mkv" is stored as "movie". Two films with
    // the same base name share one key, and the later one gets the captions.
    QHash<QString, qsizetype> films;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const MediaEntry &e = entries[i];
        if (!e.isDir && e.url && e.isVideo())
            films.insert(MediaEntry::withoutVideoExtension(e.name).toLower(), i);
    }
    // Paired captions are only marked here. Removing them during the loop would shift the indexes
    // held in films.
    QList<bool> drop(entries.size(), false);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const MediaEntry &e = entries[i];
        // A caption is folded away only when it is a file without a URL of its own, carries
        // caption addresses and has a caption extension. An entry with a URL stays visible.
        if (e.isDir || e.url || e.captionUrls.isEmpty() || !isCaptionName(e.name))
            continue;
        // "Movie.SRT" becomes "movie" and finds "Movie.mkv". "Movie.en.srt" becomes "movie.en",
        // finds no film of that name and stays an entry.
        const QString base = e.name.left(e.name.lastIndexOf(QLatin1Char('.'))).toLower();
        const auto film = films.constFind(base);
        if (film == films.constEnd())
            continue;
        QStringList &urls = entries[*film].captionUrls;
        for (const QString &u : e.captionUrls)
            if (!urls.contains(u))
                urls << u;
        drop[i] = true;
    }
    QList<MediaEntry> out;
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (!drop[i])
            out << std::move(entries[i]);
    return out;
}

QStringList defaultLocalIPv4() { return IoRemoteNet::instance().localIPv4(); }

QCoro::Task<QStringList> defaultResolveHost(QString host) {
    // Shared by the coroutine and the lookup's callback, so the callback owns what it writes to.
    // The done flag covers an answer that is there before the wait begins.
    struct Lookup {
        Wakeup wake;
        QStringList addresses;
        bool done = false;
    };
    auto lookup = std::make_shared<Lookup>();
    // Qt does not call the callback once its context object is destroyed, so a lookup whose
    // coroutine has gone ends quietly. A failed lookup gives an empty list, not an exception.
    QObject context;
    QHostInfo::lookupHost(host, &context, [lookup](const QHostInfo &info) {
        for (const QHostAddress &a : info.addresses())
            lookup->addresses << a.toString();
        lookup->done = true;
        lookup->wake.wake();
    });
    if (!lookup->done)
        co_await lookup->wake.wait(0);
    co_return QStringList(lookup->addresses);
}

// For a.b.c.d this gives a.b.c, so two IPv4 addresses with equal results share their first three
// parts. insideReachable() uses this as its test for the same network.
QString upToLastDot(const QString &address) { return address.left(address.lastIndexOf(QLatin1Char('.'))); }

}  // namespace

// Name lookups in sameDeviceAs() go through this variable, so assigning another function here
// changes how hosts are resolved without touching the callers. The two variables below work the
// same way for the own addresses and the outside search.
std::function<QCoro::Task<QStringList>(QString)> MediaSourceService::resolveHost = defaultResolveHost;
std::function<QStringList()> MediaSourceService::localIPv4 = defaultLocalIPv4;
std::function<QCoro::Task<QMap<QString, RemoteAccessReport>>(QStringList, std::function<bool()>)> MediaSourceService::detectOutside =
    [](QStringList hosts, std::function<bool()> cancelled) {
        // Static because detectAll() returns a task that can still be running after this lambda
        // has returned; a local detector would be gone by then.
        static const RemoteAccessDetector detector;
        return detector.detectAll(std::move(hosts), std::move(cancelled));
    };

// Made on the first call and not deleted here, so it does not take part in the destruction of
// statics at program exit.
MediaSourceService *MediaSourceService::instance() {
    static MediaSourceService *s = new MediaSourceService;
    return s;
}

MediaConnection MediaSourceService::blank(MediaSourceType type) {
    MediaConnection::Fields f;
    f.id = MediaConnection::newId();
    f.type = type;
    f.port = MediaSourceTypeX::defaultPort(type);
    return MediaConnection(std::move(f));
}

// ---- paths

QString MediaSourceService::trimSlash(const QString &path) {
    // A lone "/" is kept, because an empty text would mean something else to parentId() and
    // childId(). Only one slash goes: "/a//" becomes "/a/".
    return path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
}

// "/films/a.mkv" gives "/films", "/films/" gives "/", and "a.mkv" gives the empty text, the top of
// a server whose ids have no leading slash. The root "/" is its own parent.
QString MediaSourceService::parentId(const QString &id) {
    const QString t = trimSlash(id);
    const qsizetype slash = t.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return t.left(slash);
}

// Counterpart of parentId(): an empty folder yields the bare name, and "/" yields "/a" rather than
// "//a", so ids built here compare equal to listed ones.
QString MediaSourceService::childId(const QString &folder, const QString &name) {
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// Slashes at the end are ignored on both sides, so "/films" and "/films/" count as the same
// folder. The comparison respects case.
bool MediaSourceService::isIn(const MediaEntry &entry, const QString &folder) {
    return trimSlash(parentId(entry.id)) == trimSlash(folder);
}

// True only for a name that is exactly one path segment. The backslash is refused as well because
// SMB separates folders with it, and a NUL could end the text early in C interfaces.
bool MediaSourceService::safeName(const QString &name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool MediaSourceService::hasDotSegment(const QString &path) {
    // A segment between "/" or "\\" (or the text's ends) that is "." or "..", found without
    // cutting the path into pieces: every listed entry's id passes here.
    const qsizetype n = path.size();
    qsizetype start = 0;
    // Runs one step past the last character, so the end of the text closes the final segment like
    // a separator. In "/a/../b" the segment starting at 3 ends at 5 with length 2 and matches;
    // "..b" has length 3 and does not. Empty segments have length 0 and pass.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && path[i] != u'/' && path[i] != u'\\')
            continue;
        const qsizetype len = i - start;
        // The length is tested first, so path[start] and path[start + 1] are read only where the
        // segment really has those characters.
        if ((len == 1 || len == 2) && path[start] == u'.' && (len == 1 || path[start + 1] == u'.'))
            return true;
        start = i + 1;
    }
    return false;
}

bool MediaSourceService::isFilteredName(const QString &name) {
    // Spaces around the name are ignored. Names starting with a dot, and the "~$" files that
    // office programs leave beside open documents, count as hidden without a look at the set.
    const QStringView t = QStringView(name).trimmed();
    if (t.startsWith(u'.') || t.startsWith(u"~$"))
        return true;
    // The listed names are ASCII and longer than 25 units: lower-cased in place when ASCII,
    // and no longer than the longest filtered name; other names take the general road.
    constexpr qsizetype kLongest = 25;  // "system volume information"
    // This test must stay before the loop: it is what keeps the index into lower[] within its 25
    // places.
    if (t.size() > kLongest)
        return false;
    char16_t lower[kLongest];
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        // One character outside ASCII sends the whole name through Qt's Unicode lower-casing,
        // because some such characters have an ASCII letter as their lower case.
        if (c >= 128)
            return filteredNames().contains(t.toString().toLower());
        lower[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    }
    return filteredNames().contains(QString(reinterpret_cast<const QChar *>(lower), t.size()));
}

// ---- browsing

QCoro::Task<QList<MediaEntry>> MediaSourceService::browse(MediaConnection server, std::optional<QString> folder,
                                                          std::optional<QString> password) {
    // The service may be destroyed while the listing is under way. The entries are then still
    // returned, with hidden ones left out as the default.
    QPointer<MediaSourceService> self(this);
    QList<MediaEntry> listed = co_await listFor(server, folder, password);
    const bool showHidden = self ? self->m_showHidden : false;
    AdultLock *lock = AdultLock::instance();
    // The name and path checks are for servers whose ids are paths. A DLNA id is opaque and its
    // title may well contain a slash, so those entries are exempt.
    const bool paths = server.type() != MediaSourceType::dlna;
    QList<MediaEntry> out;
    out.reserve(listed.size());
    for (MediaEntry &e : listed) {
        // A name that is not one path segment would send a later move or delete elsewhere.
        if (paths && (!safeName(e.name) || hasDotSegment(e.id))) {
            qDebug().noquote() << "[Vexo][media] a listing entry with an unusable name was left out";
            continue;
        }
        // Either sign is enough to hide an entry: the attribute the server reported or a name from
        // the filter. The m_showHidden setting lifts both, but not the checks above or the adult
        // lock below.
        if (!showHidden && (e.hidden || isFilteredName(e.name)))
            continue;
        if (lock && lock->hidesRecordingFile(e.id, e.name, e.isDir))
            continue;
        out << std::move(e);
    }
    co_return out;
}

QCoro::Task<QList<MediaEntry>> MediaSourceService::listFor(MediaConnection server, std::optional<QString> folder,
                                                           std::optional<QString> password) {
    switch (server.type()) {
    case MediaSourceType::dlna:
        co_return co_await listDlna(server, folder);
    case MediaSourceType::webdav:
        co_return co_await listWebdav(server, folder, password);
    case MediaSourceType::smb:
        co_return co_await listSmb(server, folder, password);
    case MediaSourceType::ftp:
        co_return co_await listFtp(server, folder, password);
    }
    co_return QList<MediaEntry>();
}

QCoro::Task<std::optional<QString>> MediaSourceService::controlUrlFor(MediaConnection server) {
    // A control address found once is reused for the same connection id, which saves the
    // description request on each further folder. Failures are not stored, so the next call tries
    // all candidates again.
    if (const auto it = m_controlUrls.constFind(server.id()); it != m_controlUrls.constEnd())
        co_return QString(*it);
    QStringList candidates;
    if (server.descUrl() && !server.descUrl()->isEmpty())
        candidates << *server.descUrl();
    const QString origin = QStringLiteral("http://") + server.host() + QLatin1Char(':') + QString::number(server.port());
    // The saved description address comes first, then two customary paths and the root on the
    // server's host and port. The loop stops at the first one that describes a server.
    candidates << origin + QStringLiteral("/rootDesc.xml") << origin + QStringLiteral("/description.xml") << origin + QStringLiteral("/");
    QPointer<MediaSourceService> self(this);
    HttpClient http(HttpClient::Options{});
    DlnaClient client(&http);
    std::optional<QString> found;
    for (const QString &candidate : candidates) {
        const std::optional<DlnaServer> described = co_await client.describe(candidate);
        if (described) {
            found = described->controlUrl;
            break;
        }
    }
    client.close();
    // Only the cache needs the service; when it has gone meanwhile, the address is still returned
    // to the caller.
    if (found && self)
        self->m_controlUrls.insert(server.id(), *found);
    co_return found;
}

QCoro::Task<QList<MediaEntry>> MediaSourceService::listDlna(MediaConnection server, std::optional<QString> folder) {
    const std::optional<QString> control = co_await controlUrlFor(server);
    if (!control)
        throw MediaSourceException(QStringLiteral("describe"));
    HttpClient http(HttpClient::Options{});
    DlnaClient client(&http);
    QList<DlnaItem> items;
    std::exception_ptr failure;
    try {
        // "0" is the root container's id in the UPnP ContentDirectory standard, used when no
        // folder was given.
        items = co_await client.browse(*control, folder.value_or(QStringLiteral("0")));
    } catch (...) {
        failure = std::current_exception();
    }
    client.close();
    if (failure)
        std::rethrow_exception(failure);
    QList<MediaEntry> out;
    out.reserve(items.size());
    for (const DlnaItem &i : items) {
        MediaEntry e;
        e.id = i.id;
        e.name = i.title;
        e.isDir = i.isContainer;
        e.url = i.url;
        e.size = i.size;
        e.durationMs = i.durationMs;
        e.artUrl = i.albumArtUri;
        e.captionUrls = i.captionUrls;
        if (!e.isDir) {
            const QString cls = i.upnpClass.value_or(QString());
            // The class is a dotted path, such as "object.item.videoItem.movie", so a part of it
            // is searched for. Audio and image classes set the hint to false; a class naming none
            // of the three leaves it empty, which means the server did not say.
            if (cls.contains(QLatin1String("videoItem")))
                e.videoHint = true;
            else if (cls.contains(QLatin1String("audioItem")) || cls.contains(QLatin1String("imageItem")))
                e.videoHint = false;
            e.imageHint = cls.contains(QLatin1String("imageItem"));
        }
        out << std::move(e);
    }
    // Pairing needs the names and URLs of the complete listing, so it runs after the loop.
    co_return pairCaptions(std::move(out));
}

std::unique_ptr<WebdavClient> MediaSourceService::webdavFor(const MediaConnection &server,
                                                            const std::optional<QString> &password) {
    QUrl base;
    // Port 443 means https even when the connection is not marked secure. playbackFor() uses the
    // same rule, and the two must agree, or a file would be listed over one scheme and played over
    // the other.
    base.setScheme(server.secure() || server.port() == 443 ? QStringLiteral("https") : QStringLiteral("http"));
    base.setHost(server.host());
    base.setPort(server.port());
    WebdavClient::Config config;
    config.username = server.username();
    config.password = password;
    return std::make_unique<WebdavClient>(base, config);
}

QCoro::Task<QList<MediaEntry>> MediaSourceService::listWebdav(MediaConnection server, std::optional<QString> folder,
                                                              std::optional<QString> password) {
    std::unique_ptr<WebdavClient> client = webdavFor(server, password);
    // No folder means the connection's base path, and "/" when it has none. An empty but given
    // folder is passed on as it is.
    const QString path = folder ? *folder : server.basePath() ? *server.basePath() : QStringLiteral("/");
    QList<WebdavEntry> listed;
    std::exception_ptr failure;
    try {
        listed = co_await client->list(path);
    } catch (...) {
        failure = std::current_exception();
    }
    const QUrl base = client->base();
    client->close();
    if (failure)
        std::rethrow_exception(failure);
    // Only files on servers that stream directly get a URL. For the others the field stays empty,
    // and playbackFor() must find another way to the player.
    const bool direct = server.streamsDirectly();
    QList<MediaEntry> out;
    for (const WebdavEntry &w : listed) {
        MediaEntry e;
        e.id = w.href;
        e.name = w.name;
        e.isDir = w.isDir;
        e.size = w.size;
        if (!w.isDir && direct) {
            QUrl u = base;
            // DecodedMode takes the href as plain text, so a percent sign in a name is escaped and
            // not read as the start of an escape: "/100% a.mkv" comes out as "/100%25%20a.mkv".
            u.setPath(w.href.startsWith(QLatin1Char('/')) ? w.href : QLatin1Char('/') + w.href, QUrl::DecodedMode);
            e.url = u.toString(QUrl::FullyEncoded);
        }
        out << std::move(e);
    }
    co_return out;
}

QCoro::Task<QList<MediaEntry>> MediaSourceService::listSmb(MediaConnection server, std::optional<QString> folder,
                                                           std::optional<QString> password) {
    auto client = std::make_unique<SmbClient>(smbOptionsFor(server, password));
    const QString path = folder ? *folder : server.basePath().value_or(QString());
    QList<SmbEntry> listed;
    std::exception_ptr failure;
    try {
        co_await client->connect();
        listed = co_await client->list(path);
    } catch (...) {
        failure = std::current_exception();
    }
    // Closed on success and on failure alike, and awaited before the error goes on, so the session
    // has ended by the time the caller hears of it.
    co_await client->close();
    if (failure)
        std::rethrow_exception(failure);
    // At the top the path is empty and ids are bare names such as "Films"; below it they read
    // "Films/a.mkv". Adding a slash to the empty path would give ids that begin with "/" and have
    // another parent.
    const QString prefix = path.isEmpty() ? QString() : withTrailingSlash(path);
    QList<MediaEntry> out;
    for (const SmbEntry &s : listed) {
        MediaEntry e;
        e.id = prefix + s.name;
        e.name = s.name;
        e.isDir = s.isDir;
        e.size = s.size;
        e.hidden = s.hidden;
        out << std::move(e);
    }
    co_return out;
}

QCoro::Task<QList<MediaEntry>> MediaSourceService::listFtp(MediaConnection server, std::optional<QString> folder,
                                                           std::optional<QString> password) {
    const FtpClient::Config config = ftpConfigFor(server, password);
    const QString path = folder ? *folder : server.basePath() ? *server.basePath() : QStringLiteral("/");
    QList<FtpEntry> listed;
    // Over the connection a listing of the same server and sign-in left behind when there is
    // one; one that fails is tried once more over a new one (the server may have dropped it
    // while it was kept).
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<FtpClient> client = attempt == 0 ? FtpSessions::instance().take(config) : nullptr;
        const bool kept = client != nullptr;
        if (!client)
            client = std::make_unique<FtpClient>(config);
        std::exception_ptr failure;
        try {
            if (!kept)
                co_await client->connect();
            listed = co_await client->list(path);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            // Only a connection that has just completed a listing is put back; a failed one is
            // closed below and cannot be handed out again.
            FtpSessions::instance().keep(std::move(client));
            break;
        }
        client->close();
        if (!kept)
            std::rethrow_exception(failure);
    }
    // An empty path becomes "/" here, unlike in listSmb(), so FTP ids begin with a slash at the
    // top level as well when the path is empty.
    const QString prefix = withTrailingSlash(path);
    QList<MediaEntry> out;
    for (const FtpEntry &f : listed) {
        MediaEntry e;
        e.id = prefix + f.name;
        e.name = f.name;
        e.isDir = f.isDir;
        e.size = f.size;
        out << std::move(e);
    }
    co_return out;
}

QStringList MediaSourceService::dlnaCaptionUrls(const MediaEntry &entry) {
    QStringList out;
    // The server's own addresses come first and the one derived for MiniDLNA last. The order
    // matters, because dlnaCaptions() keeps the first of two files with equal contents.
    for (const QString &u : entry.captionUrls)
        if (!out.contains(u))
            out << u;
    if (entry.url)
        if (const std::optional<QString> derived = DlnaClient::miniDlnaCaptionUrl(*entry.url); derived && !out.contains(*derived))
            out << *derived;
    return out;
}

QCoro::Task<QList<MediaSourceService::Caption>> MediaSourceService::dlnaCaptions(MediaEntry entry) {
    const QString base = MediaEntry::withoutVideoExtension(entry.name);
    QList<Caption> kept;
    for (const QString &url : dlnaCaptionUrls(entry)) {
        QByteArray bytes;
        // Captions are optional: an address that fails, is too big or is malformed is passed over,
        // and the others are still tried.
        try {
            bytes = co_await fetchUrlBytes(url, kCaptionLimit);
        } catch (const std::exception &) {
            continue;
        }
        if (bytes.isEmpty())
            continue;
        // The same caption is often offered under several addresses, so the contents are compared,
        // not the URLs.
        if (std::any_of(kept.begin(), kept.end(), [&](const Caption &c) { return c.bytes == bytes; }))
            continue;
        const QString path = QUrl(url).path();
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        // A dot counts only behind the last slash: "/cap/7.VTT" gives "vtt", while "/v1.2/caption"
        // has no extension in its last segment and falls back to "srt".
        const QString ext = dot >= 0 && dot > path.lastIndexOf(QLatin1Char('/')) ? path.mid(dot + 1).toLower() : QStringLiteral("srt");
        // Counts the captions kept, not the addresses tried: the first is "Film.srt", the second
        // "Film (2).srt", even when an address between them failed.
        const QString number = kept.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(kept.size() + 1);
        kept << Caption{base + number + QLatin1Char('.') + ext, bytes};
    }
    co_return kept;
}

QCoro::Task<QByteArray> MediaSourceService::fetchUrlBytes(QString url, qint64 limit) {
    const QUrl u(url, QUrl::StrictMode);
    // Also catches an entry without a URL, for which fetchBytes() passes an empty text. Both cases
    // end with the code "no url" before a connection is made.
    if (url.isEmpty() || !u.isValid() || u.scheme().isEmpty())
        throw MediaSourceException(QStringLiteral("no url"));
    HttpClient http(HttpClient::Options{});
    HttpRequestSpec get;
    get.url = u;
    get.connectTimeoutMs = 20000;
    get.headTimeoutMs = 20000;
    QByteArray bytes;
    int status = 0;
    bool tooBig = false;
    std::exception_ptr failure;
    try {
        co_await http.stream(
            get,
            [&](const HttpResponse &head) {
                // The status is kept outside the callback because answering false only stops the
                // transfer; the error for it is thrown further down, after the client has closed.
                status = head.status;
                return status == 200;
            },
            [&](const QByteArray &piece) {
                bytes += piece;
                // A body of exactly limit bytes passes. The piece that crosses the limit has
                // already been added, so memory can exceed the limit by that one piece before the
                // transfer stops.
                if (bytes.size() > limit) {
                    tooBig = true;
                    return false;
                }
                return true;
            });
    } catch (const HttpException &e) {
        // An address the HTTP client cannot parse is reported like one that failed the check at
        // the top, so callers have a single code for a bad URL.
        if (e.kind() == HttpException::Kind::format)
            failure = std::make_exception_ptr(MediaSourceException(QStringLiteral("no url")));
        else
            failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    http.close();
    if (failure)
        std::rethrow_exception(failure);
    if (status != 200)
        throw MediaSourceException(QStringLiteral("http ") + QString::number(status));
    if (tooBig)
        throw MediaSourceException(QStringLiteral("tooBig"));
    co_return bytes;
}

namespace {

QString withLeadingSlash(const QString &path) { return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path; }

// True means username() holds a value, which the callers then read without a further check. An
// empty user name counts as no sign-in.
bool named(const MediaConnection &server) { return server.username() && !server.username()->isEmpty(); }

// A reader of a whole SMB or FTP file; FTP waits for the transfer's last reply.
std::unique_ptr<RelayReader> wholeFileReader(const MediaConnection &server, const MediaEntry &entry,
                                             const std::optional<QString> &password) {
    // Whatever is not SMB gets an FTP reader, so callers must have dealt with DLNA and WebDAV
    // servers before.
    if (server.type() == MediaSourceType::smb)
        return std::make_unique<SmbFileReader>(server, entry.id, password, 0, std::nullopt);
    return std::make_unique<FtpFileReader>(server, entry.id, password, 0, std::nullopt);
}

// How often a download held back by a slow disk looks whether it was cancelled.
constexpr qint64 kCancelLookMs = 100;

// Resumes once `done` has finished or after `ms` of the clock, whichever comes first; always
// from the event loop, so neither the watcher nor the timer is torn down inside its own call.
struct FinishedOrLater {
    QFuture<void> done;
    qint64 ms;
    std::unique_ptr<QFutureWatcher<void>> watcher;
    std::unique_ptr<ClockTimer> timer;

    bool await_ready() const noexcept { return done.isFinished(); }
    void await_suspend(std::coroutine_handle<> h) {
        // The watcher and the timer can both fire. The first one sets this flag and the second
        // returns, since resuming a coroutine twice is undefined behaviour. It is shared because
        // each of them holds its own copy of the callback.
        auto resumed = std::make_shared<bool>(false);
        auto once = [h, resumed] {
            if (std::exchange(*resumed, true))
                return;
            QObject *loop = QAbstractEventDispatcher::instance();
            QMetaObject::invokeMethod(loop ? loop : QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        };
        watcher = std::make_unique<QFutureWatcher<void>>();
        // Connected before setFuture(), so a write that finishes in between is still noticed.
        QObject::connect(watcher.get(), &QFutureWatcherBase::finished, once);
        watcher->setFuture(done);
        timer = Clock::timer();
        timer->start(ms, once);
    }
    void await_resume() noexcept {
        // Drops whichever of the two has not fired, so an unused timer does not run on after the
        // wait.
        timer.reset();
        watcher.reset();
    }
};

// Waits for the disk to catch up with a download; a cancel meanwhile ends the wait at once,
// however long the write in progress takes.
QCoro::Task<> caughtUp(QFuture<void> done, std::function<bool()> isCancelled) {
    // During a write that takes 3 seconds the cancel question is asked about 30 times. isCancelled
    // is called without a test for null, so the caller must pass a real function.
    while (!done.isFinished()) {
        if (isCancelled())
            throw MediaSourceException(QStringLiteral("cancelled"));
        // The future is tested again after each wait, because waking up may only mean that the
        // time ran out.
        co_await FinishedOrLater{done, kCancelLookMs, {}, {}};
    }
}

}  // namespace

QCoro::Task<Playback> MediaSourceService::playbackFor(MediaConnection server, MediaEntry entry, std::optional<QString> password) {
    // Files are first offered to the relay, which handles sign-ins and protocols the player does
    // not get directly. What falls through goes to the plain address at the end, and with none
    // there the answer is to copy the file.
    if (!entry.isDir) {
        if (server.type() == MediaSourceType::webdav && (server.isOutsideView() || named(server))) {
            // An outside view counts as https whatever its port or secure flag says. The scheme
            // built below follows from this, so such a server is not addressed over plain http.
            const bool secure = server.isOutsideView() || server.secure() || server.port() == 443;
            // A sign-in never travels over plain http to a host outside the home network.
            if (!secure && !AuthProxy::isLocalHost(server.host()))
                co_return Playback::download();
            QUrl upstream;
            upstream.setScheme(secure ? QStringLiteral("https") : QStringLiteral("http"));
            upstream.setHost(server.host());
            upstream.setPort(server.port());
            // The id is a decoded path and may lack its leading slash. It is set in decoded mode
            // for the same reason as in listWebdav(): a percent sign in a name must stay part of
            // the name.
            upstream.setPath(withLeadingSlash(entry.id), QUrl::DecodedMode);
            std::optional<QByteArray> authorization;
            // An outside view without a user name still goes through the relay, just without a
            // sign-in. A missing password is sent as an empty one.
            if (named(server))
                authorization = WebdavClient::basicAuth(*server.username(), password.value_or(QString()));
            co_return Playback::play(co_await AuthProxy::instance()->urlFor(upstream.toString(QUrl::FullyEncoded), authorization, entry.name));
        }
        // SMB files take the relay whatever the sign-in. The source holds its own copies of the
        // connection, entry and password, so it does not depend on this call's variables.
        if (server.type() == MediaSourceType::smb)
            co_return Playback::play(co_await AuthProxy::instance()->urlForSource(
                std::make_shared<SmbRelaySource>(server, entry, password), entry.name));
        if (server.type() == MediaSourceType::ftp) {
            // Plain FTP would carry the password in the clear to a host outside the home network:
            // like a WebDAV sign-in over plain http, such a file is copied first, never relayed.
            const bool anonymous = !named(server) || server.username()->compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0;
            // A copy is demanded only when all conditions meet: a real user name, a password that
            // is not empty, a host outside the home network, and no permission for plain passwords
            // on the connection. "Anonymous" in any case counts as no sign-in.
            if (!anonymous && !password.value_or(QString()).isEmpty() && !AuthProxy::isLocalHost(server.host()) &&
                !server.allowPlainPassword())
                co_return Playback::download();
            co_return Playback::play(co_await AuthProxy::instance()->urlForSource(
                std::make_shared<FtpRelaySource>(server, entry, password), entry.name));
        }
    }
    // Reached by folders, by DLNA files and by WebDAV files without a sign-in inside the home
    // network. SMB and FTP files have returned above, so their cases below matter for folders
    // only.
    std::optional<QString> url;
    switch (server.type()) {
    case MediaSourceType::dlna:
        url = entry.url;
        break;
    case MediaSourceType::webdav:
        if (!named(server))
            url = entry.url;
        break;
    case MediaSourceType::smb:
        break;
    case MediaSourceType::ftp:
        if (!named(server))
            url = FtpClient::anonymousUrl(server.host(), server.port(), entry.id);
        break;
    }
    co_return url ? Playback::play(*url) : Playback::download();
}

namespace {

// A whole small SMB file over a kept connection when there is one: a folder's subtitles read one
// after another sign in once. A kept connection that fails is tried once more over a new one
// (the server may have dropped it while it was kept).
QCoro::Task<QByteArray> fetchSmbBytes(SmbClient::Options options, QString path, qint64 limit) {
    // The second pass happens only after a kept connection failed. It cannot get a kept one again,
    // so its failure is thrown and the loop ends.
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<SmbClient> client = attempt == 0 ? SmbSessions::instance().take(options) : nullptr;
        const bool kept = client != nullptr;
        if (!client) {
            client = std::make_unique<SmbClient>(options);
            // Outside the try block on purpose of the flow: a new connection that cannot be made
            // ends the call at once, with nothing to retry.
            co_await client->connect();
        }
        QByteArray bytes;
        bool tooBig = false;
        std::exception_ptr failure;
        try {
            // Lives inside the try block, so the stream, which was given a bare pointer to the
            // client, is gone before the client is handed to the pool or closed.
            SmbReadStream stream(client.get(), path, 0, std::nullopt);
            for (;;) {
                const QByteArray chunk = co_await stream.next();
                if (chunk.isEmpty())
                    break;
                bytes += chunk;
                if (bytes.size() > limit) {
                    // A file over the limit is not a broken connection, so it is not tried again.
                    // The read was cut short, though, and the client is closed rather than kept
                    // for the next file.
                    tooBig = true;
                    co_await stream.cancel();
                    break;
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure && !tooBig) {
            SmbSessions::instance().keep(std::move(client));
            co_return bytes;
        }
        co_await client->close();
        if (tooBig)
            throw MediaSourceException(QStringLiteral("tooBig"));
        if (!kept)
            std::rethrow_exception(failure);
    }
}

}  // namespace

QCoro::Task<QByteArray> MediaSourceService::fetchBytes(MediaConnection server, MediaEntry entry, qint64 limit,
                                                       std::optional<QString> password) {
    // A listed size over the limit saves the connection altogether. A size that is missing or too
    // small is caught by the counts taken while reading.
    if (entry.size && *entry.size > limit)
        throw MediaSourceException(QStringLiteral("tooBig"));
    if (server.type() == MediaSourceType::dlna)
        co_return co_await fetchUrlBytes(entry.url.value_or(QString()), limit);
    QByteArray bytes;
    if (server.type() == MediaSourceType::webdav) {
        std::unique_ptr<WebdavClient> client = webdavFor(server, password);
        int status = 0;
        bool tooBig = false;
        std::exception_ptr failure;
        try {
            co_await client->openRead(
                entry.id,
                [&](const HttpResponse &head) {
                    status = head.status;
                    return status == 200;
                },
                [&](const QByteArray &piece) {
                    bytes += piece;
                    // The answer false stops the transfer. The error is thrown after close(), with
                    // the status tested first, so a refused request is reported by its status.
                    tooBig = bytes.size() > limit;
                    return !tooBig;
                });
        } catch (...) {
            failure = std::current_exception();
        }
        client->close();
        if (failure)
            std::rethrow_exception(failure);
        if (status != 200)
            throw MediaSourceException(QStringLiteral("http ") + QString::number(status));
        if (tooBig)
            throw MediaSourceException(QStringLiteral("tooBig"));
        co_return bytes;
    }
    if (server.type() == MediaSourceType::smb)
        co_return co_await fetchSmbBytes(smbOptionsFor(server, password), entry.id, limit);
    // Only FTP is left here. The reader has no end set, so it waits for the server's last reply,
    // and an error in that reply keeps a shortened file from being returned as whole.
    std::unique_ptr<RelayReader> reader = wholeFileReader(server, entry, password);
    for (;;) {
        const QByteArray chunk = co_await reader->next();
        if (chunk.isEmpty())
            break;
        bytes += chunk;
        if (bytes.size() > limit) {
            // Closes the session before the error is thrown instead of leaving that to the
            // destructor.
            co_await reader->cancel();
            throw MediaSourceException(QStringLiteral("tooBig"));
        }
    }
    co_return bytes;
}

QCoro::Task<> MediaSourceService::downloadTo(MediaConnection server, MediaEntry entry, QString file,
                                             std::function<bool()> isCancelled, ProgressFn onProgress,
                                             std::optional<QString> password) {
    // Checked before the file is opened, so a wrong call does not empty an existing file.
    if (server.type() == MediaSourceType::dlna)
        throw std::logic_error("DLNA streams directly; no download needed");
    // Unbuffered: every piece goes to the disk as one write, on the writer's thread.
    auto out = std::make_unique<QFile>(file);
    // Opening truncates: what the file held before is gone even when the server then refuses the
    // download.
    if (!out->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw LocalFileException("the download file cannot be written");
    qint64 received = 0;
    std::optional<qint64> total;
    WriteBehind writer(std::move(out));
    // Each chunk: cancelled first (the chunk is then not written), queued, reported.
    const auto checkCancelled = [&] {
        if (isCancelled && isCancelled())
            throw MediaSourceException(QStringLiteral("cancelled"));
    };
    // The hold of the exchange may outlive the download (a client closed while the disk was
    // stuck): once the download is over, its look for a cancel ends it without asking.
    auto over = std::make_shared<bool>(false);
    // Sets the flag in its destructor, so it is set however the coroutine ends, be it by return,
    // exception or destruction.
    struct Over {
        std::shared_ptr<bool> flag;
        ~Over() { *flag = true; }
    } overAtEnd{over};
    // Captures copies, not references, because the hold that uses it may run after this function's
    // variables are gone. It also accepts a missing isCancelled, which caughtUp() does not.
    const std::function<bool()> stopWaiting = [isCancelled, over] { return *over || (isCancelled && isCancelled()); };
    const auto queue = [&](QByteArray chunk) {
        const qint64 bytes = chunk.size();
        if (!writer.add(std::move(chunk)))
            throw LocalFileException("the download file cannot be written");
        // Counts bytes handed to the writer, which may be ahead of what is on the disk. Progress
        // can thus show the full size while the last writes are still under way.
        received += bytes;
        if (onProgress)
            onProgress(received, total);
    };
    std::exception_ptr failure;
    if (server.type() == MediaSourceType::webdav) {
        std::unique_ptr<WebdavClient> client = webdavFor(server, password);
        int status = 0;
        try {
            // The pieces come inside the socket's read: a writer far behind holds the exchange
            // (the server waits on TCP) instead of this thread waiting for the disk.
            co_await client->openReadHolding(
                entry.id,
                [&](const HttpResponse &head) {
                    status = head.status;
                    bool ok = false;
                    const qint64 length = head.header("Content-Length").trimmed().toLongLong(&ok);
                    // A missing or unreadable Content-Length leaves total empty, and progress is
                    // then reported without a total.
                    if (ok && length >= 0)
                        total = length;
                    return status == 200;
                },
                [&](const QByteArray &piece) {
                    checkCancelled();
                    queue(piece);
                    // This callback is an ordinary function and cannot await. It queues the piece
                    // first and then gives the HTTP client a task to wait for before reading more;
                    // a cancel during that wait ends it with an exception.
                    HttpClient::PieceAnswer answer;
                    if (std::optional<QFuture<void>> wait = writer.behind())
                        answer.holdUntil = caughtUp(*wait, stopWaiting);
                    return answer;
                });
            // Thrown inside the try block, so a refused request takes the same way out as other
            // failures and the client is closed.
            if (status != 200)
                throw MediaSourceException(QStringLiteral("http ") + QString::number(status));
        } catch (...) {
            failure = std::current_exception();
        }
        client->close();
    } else {
        std::unique_ptr<RelayReader> reader = wholeFileReader(server, entry, password);
        // The two protocols learn the size differently: SMB takes it from the listing, while FTP
        // has it only once the transfer has started, after the first next().
        auto *ftp = dynamic_cast<FtpFileReader *>(reader.get());
        if (!ftp)
            total = entry.size;
        try {
            for (bool first = true;; first = false) {
                QByteArray chunk = co_await reader->next();
                if (first && ftp)
                    total = ftp->readSize();
                if (chunk.isEmpty())
                    break;
                checkCancelled();
                // Waits until the writer is no longer behind before adding the chunk. As nothing
                // is read meanwhile, the memory held by waiting chunks stays bounded; the loop
                // asks again because the writer may still be behind after one wait.
                while (std::optional<QFuture<void>> wait = writer.behind())
                    co_await caughtUp(*wait, stopWaiting);
                queue(std::move(chunk));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // Needed only on failure: a reader that came to its empty chunk has already closed its own
        // session.
        if (failure)
            co_await reader->cancel();
    }
    if (!failure) {
        try {
            // The last byte received is not yet the last byte written. Without this wait and the
            // ok() test, a disk that fills up during the final writes would pass for a finished
            // download.
            if (std::optional<QFuture<void>> rest = writer.pending())
                co_await caughtUp(*rest, stopWaiting);
            if (!writer.ok())
                throw LocalFileException("the download file cannot be written");
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // A failed or cancelled download waits for the disk no more: what was received goes on
    // to the file on the writer's thread, which closes it then.
    if (failure)
        std::rethrow_exception(failure);
}

// ---- moving and deleting

bool MediaSourceService::canMoveInto(const MediaEntry &entry, const QString &folder) {
    // Moving an entry to the folder it is in already is refused, since source and target would be
    // the same.
    if (isIn(entry, folder))
        return false;
    if (!entry.isDir)
        return true;
    const QString id = trimSlash(entry.id);
    const QString target = trimSlash(folder);
    if (target == id)
        return false;
    // The added slash keeps siblings apart: "/films" may not go into "/films/old", which starts
    // with "/films/", but may go into "/films2". For the root the slash is already there, so each
    // absolute path counts as below it.
    const QString below = id == QLatin1String("/") ? id : id + QLatin1Char('/');
    return !target.startsWith(below);
}

FileActionFailure MediaSourceService::fileActionFailureOf(std::exception_ptr error) {
    if (!error)
        return FileActionFailure::failed;
    try {
        std::rethrow_exception(error);
    } catch (const FileActionException &e) {
        // An error that has been classified already passes through unchanged. This is how the
        // exists thrown in the FTP move step survives runFileAction(), which sends all failures
        // through here.
        return e.failure();
    } catch (const WebdavException &e) {
        const QString &c = e.code();
        if (c == QLatin1String("auth"))
            return FileActionFailure::auth;
        if (c == QLatin1String("forbidden"))
            return FileActionFailure::forbidden;
        if (c == QLatin1String("exists"))
            return FileActionFailure::exists;
        if (c == QLatin1String("locked"))
            return FileActionFailure::locked;
        if (c == QLatin1String("timeout") || c == QLatin1String("network"))
            return FileActionFailure::unreachable;
        return FileActionFailure::failed;
    } catch (const SmbException &e) {
        // The status is compared as text, so the SMB client's codes must keep this exact form,
        // with lower-case hex digits. A status without a line here ends as a general failure.
        const QString &c = e.code();
        if (c == QLatin1String("status 0xc0000022"))
            return FileActionFailure::forbidden;
        if (c == QLatin1String("status 0xc0000035"))
            return FileActionFailure::exists;
        if (c == QLatin1String("status 0xc0000043"))
            return FileActionFailure::locked;
        if (c == QLatin1String("status 0xc000006d"))
            return FileActionFailure::auth;
        if (c == QLatin1String("timeout") || c == QLatin1String("socket") || c == QLatin1String("closed"))
            return FileActionFailure::unreachable;
        return FileActionFailure::failed;
    } catch (const FtpException &e) {
        const QString &c = e.code();
        // Matched by its beginning because the server's own wording can follow the reply number.
        if (c.startsWith(QLatin1String("unexpected 530")))
            return FileActionFailure::auth;
        // FTP has no finer reply for these: servers answer 550 for a missing file as well as for a
        // refusal, so forbidden can stand for either.
        if (c.startsWith(QLatin1String("unexpected 550")) || c.startsWith(QLatin1String("unexpected 553")))
            return FileActionFailure::forbidden;
        // "socket" is this client's word for a TCP failure: the platform's socket error.
        if (c == QLatin1String("timeout") || c == QLatin1String("closed") || c == QLatin1String("socket"))
            return FileActionFailure::unreachable;
        return FileActionFailure::failed;
    } catch (const HttpException &e) {
        if (e.kind() == HttpException::Kind::connection || e.kind() == HttpException::Kind::timeout)
            return FileActionFailure::unreachable;
        return FileActionFailure::failed;
    } catch (...) {
        return FileActionFailure::failed;
    }
}

namespace {

// One file action on a server: a client of its kind, one step, the client closed; every
// failure as a FileActionException.
struct FileSteps {
    // runFileAction() calls the one that fits the server type without testing it, so it must be
    // set. The functions are coroutine lambdas whose captures live in this object; passing it by
    // value keeps them alive until the step has finished.
    std::function<QCoro::Task<>(FtpClient &)> ftp;
    std::function<QCoro::Task<>(SmbClient &)> smb;
    std::function<QCoro::Task<>(WebdavClient &)> webdav;
};

QCoro::Task<> runFileAction(MediaConnection server, std::optional<QString> password, FileSteps steps) {
    std::exception_ptr failure;
    switch (server.type()) {
    case MediaSourceType::dlna:
        throw FileActionException(FileActionFailure::readOnly);
    case MediaSourceType::ftp: {
        auto client = std::make_unique<FtpClient>(ftpConfigFor(server, password));
        try {
            co_await client->connect();
            co_await steps.ftp(*client);
        } catch (...) {
            failure = std::current_exception();
        }
        client->close();
        break;
    }
    case MediaSourceType::smb: {
        auto client = std::make_unique<SmbClient>(smbOptionsFor(server, password));
        try {
            co_await client->connect();
            co_await steps.smb(*client);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await client->close();
        break;
    }
    case MediaSourceType::webdav: {
        std::unique_ptr<WebdavClient> client = MediaSourceService::webdavFor(server, password);
        try {
            // There is no connect() here as in the other two cases: WebDAV runs over HTTP, where
            // the request itself brings the connection.
            co_await steps.webdav(*client);
        } catch (...) {
            failure = std::current_exception();
        }
        client->close();
        break;
    }
    }
    // Reached after the client was closed. The original error is reduced to its kind, so callers
    // have a single exception type to handle.
    if (failure)
        throw FileActionException(MediaSourceService::fileActionFailureOf(failure));
}

// Paths of a file action must stay where the user pointed: a name is one segment and no path
// climbs out with "." or "..".
bool safeAction(const MediaConnection &server, const MediaEntry &entry, const std::optional<QString> &folder) {
    // The callers have turned DLNA servers away before this point. Their ids are not paths, so
    // there would be nothing to test.
    if (server.type() == MediaSourceType::dlna)
        return true;
    // Both are needed: the id is the source sent to the server, and the name becomes the last
    // segment of the new path.
    if (!MediaSourceService::safeName(entry.name) || MediaSourceService::hasDotSegment(entry.id))
        return false;
    return !folder || !MediaSourceService::hasDotSegment(*folder);
}

}  // namespace

QCoro::Task<QString> MediaSourceService::moveEntry(MediaConnection server, MediaEntry entry, QString folder,
                                                   std::optional<QString> password) {
    if (server.type() == MediaSourceType::dlna)
        throw FileActionException(FileActionFailure::readOnly);
    if (!canMoveInto(entry, folder) || !safeAction(server, entry, folder))
        throw FileActionException(FileActionFailure::invalidTarget);
    // Returned at the end as the entry's id in its new place, so the caller need not list the
    // folder to find it.
    const QString newId = childId(folder, entry.name);
    FileSteps steps;
    steps.ftp = [entry, folder, newId](FtpClient &c) -> QCoro::Task<> {
        // Some FTP servers overwrite an existing target on a rename, so the folder is listed first
        // and an equal name stops the move. Names are compared with case.
        const QList<FtpEntry> there = co_await c.list(folder);
        if (std::any_of(there.begin(), there.end(), [&](const FtpEntry &f) { return f.name == entry.name; }))
            throw FileActionException(FileActionFailure::exists);
        co_await c.rename(entry.id, newId);
    };
    steps.smb = [entry, newId](SmbClient &c) -> QCoro::Task<> { co_await c.rename(entry.id, newId, entry.isDir); };
    steps.webdav = [entry, newId](WebdavClient &c) -> QCoro::Task<> { co_await c.move(entry.id, newId, entry.isDir); };
    co_await runFileAction(server, password, std::move(steps));
    co_return newId;
}

QCoro::Task<> MediaSourceService::deleteEntry(MediaConnection server, MediaEntry entry, std::optional<QString> password) {
    if (server.type() == MediaSourceType::dlna)
        throw FileActionException(FileActionFailure::readOnly);
    // An empty id or "/" would mean the whole server and is refused. The id is trimmed first so
    // that a trailing slash makes no difference.
    if (!safeAction(server, entry, std::nullopt) || trimSlash(entry.id).isEmpty() || trimSlash(entry.id) == QLatin1String("/"))
        throw FileActionException(FileActionFailure::invalidTarget);
    FileSteps steps;
    steps.ftp = [entry](FtpClient &c) -> QCoro::Task<> { co_await c.remove(entry.id, entry.isDir); };
    steps.smb = [entry](SmbClient &c) -> QCoro::Task<> { co_await c.remove(entry.id, entry.isDir); };
    steps.webdav = [entry](WebdavClient &c) -> QCoro::Task<> { co_await c.remove(entry.id, entry.isDir); };
    co_await runFileAction(server, password, std::move(steps));
}

QCoro::Task<QList<MediaEntry>> MediaSourceService::matchFolder(MediaConnection server, QStringList names,
                                                               std::optional<QString> password) {
    if (names.isEmpty())
        co_return QList<MediaEntry>();
    QPointer<MediaSourceService> self(this);
    QList<MediaEntry> start;
    // A server that cannot be listed gives no match instead of an error, so the caller sees the
    // same empty answer as for unknown names.
    try {
        start = co_await browse(server, std::nullopt, password);
    } catch (const std::exception &) {
        co_return QList<MediaEntry>();
    }
    const auto folderNamed = [](const QList<MediaEntry> &list, const QString &name) -> std::optional<MediaEntry> {
        // Names match without regard to case or surrounding spaces; of several such folders the
        // first in the listing is taken.
        const QString wanted = name.trimmed().toLower();
        for (const MediaEntry &e : list)
            if (e.isDir && e.name.trimmed().toLower() == wanted)
                return e;
        return std::nullopt;
    };
    QList<MediaEntry> best;
    // Tries each name as the first folder below the start and stops when the names left cannot
    // beat the best chain. For Media, Films, Old on a server that has only Films/Old, pass 0 finds
    // nothing, pass 1 finds two folders, and pass 2 is skipped because 2 < 1 is false.
    for (qsizetype i = 0; i < names.size() && best.size() < names.size() - i; ++i) {
        QList<MediaEntry> chain;
        QList<MediaEntry> listing = start;
        qsizetype at = i;
        bool failed = false;
        while (std::optional<MediaEntry> found = folderNamed(listing, names[at])) {
            chain << *found;
            // Leaves before names[at] could be read past the end, and saves listing the last
            // matched folder, whose contents are not needed.
            if (++at >= names.size())
                break;
            if (!self)
                co_return best;
            try {
                listing = co_await self->browse(server, found->id, password);
            } catch (const std::exception &) {
                failed = true;
                break;
            }
        }
        // Gives back the best chain of the earlier passes; the one that was being followed when
        // the listing failed is dropped.
        if (failed)
            co_return best;
        // Strictly longer, so of two equal chains the one that starts at the earlier name wins.
        if (chain.size() > best.size())
            best = chain;
    }
    co_return best;
}

// ---- found servers, same device, outside addresses

namespace {
QHash<QString, QString> &aliases() {
    // One table for the whole program, keyed by connection id. It has no lock, so its users must
    // stay on one thread.
    static QHash<QString, QString> table;
    return table;
}
}  // namespace

void MediaSourceService::rememberAlias(const MediaConnection &conn, const QString &alias) {
    // Scans make a few dozen servers at most; an old scan's entries are of no use after a while.
    if (aliases().size() > 1024)
        aliases().clear();
    aliases().insert(conn.id(), alias);
}

std::optional<QString> MediaSourceService::aliasOf(const MediaConnection &conn) {
    const auto it = aliases().constFind(conn.id());
    if (it == aliases().constEnd())
        return std::nullopt;
    return *it;
}

QList<MediaConnection> MediaSourceService::notYetSaved(const QList<MediaConnection> &found,
                                                       const QList<MediaConnection> &saved) {
    const auto isSaved = [&](const MediaConnection &f) {
        const QString host = f.host().toLower();
        switch (f.type()) {
        case MediaSourceType::smb:
        case MediaSourceType::ftp:
            // SMB and FTP servers are recognised by host alone. A saved server on another port of
            // that host still counts as the same one.
            return std::any_of(saved.begin(), saved.end(),
                               [&](const MediaConnection &s) { return s.type() == f.type() && s.host().toLower() == host; });
        case MediaSourceType::dlna:
            // With a device id the decision rests on it alone, so a DLNA server that got a new
            // address is still recognised. Host and port are compared only when the found server
            // gave no id.
            if (f.udn() && !f.udn()->isEmpty())
                return std::any_of(saved.begin(), saved.end(), [&](const MediaConnection &s) { return s.udn() == f.udn(); });
            return std::any_of(saved.begin(), saved.end(), [&](const MediaConnection &s) {
                return s.type() == MediaSourceType::dlna &&
                       s.host() + QLatin1Char(':') + QString::number(s.port()) == f.host() + QLatin1Char(':') + QString::number(f.port());
            });
        case MediaSourceType::webdav: {
            // A WebDAV server may be known by its LAN host and by its outside name. It counts as
            // saved when either of these equals the saved host or the host of the saved outside
            // address.
            QSet<QString> mine{host};
            if (const std::optional<QString> alias = aliasOf(f))
                mine.insert(alias->toLower());
            return std::any_of(saved.begin(), saved.end(), [&](const MediaConnection &s) {
                if (s.type() != MediaSourceType::webdav)
                    return false;
                if (mine.contains(s.host().toLower()))
                    return true;
                return s.outside() && mine.contains(QUrl(s.outside()->url()).host().toLower());
            });
        }
        }
        return false;
    };
    QList<MediaConnection> out;
    for (const MediaConnection &f : found)
        if (!isSaved(f))
            out << f;
    return out;
}

QCoro::Task<WebdavCheck> MediaSourceService::checkOutside(QString url, QString username, QString password) {
    // Answered before a client exists, so the user name and password are not sent over an insecure
    // address.
    if (!RemoteEndpoint::isSecureUrl(url))
        co_return WebdavCheck::insecure;
    const QUrl u(url);
    // Takes only scheme, host and port from the address; the path goes to check() on its own, and
    // user info or a query in the URL is left out.
    QUrl base;
    base.setScheme(u.scheme());
    base.setHost(u.host());
    if (u.port() >= 0)
        base.setPort(u.port());
    WebdavClient::Config config;
    config.username = username;
    config.password = password;
    WebdavClient client(base, config);
    const QString path = u.path().isEmpty() ? QStringLiteral("/") : u.path();
    const WebdavCheck result = co_await client.check(path);
    client.close();
    co_return result;
}

QCoro::Task<MediaSourceService::Endpoint> MediaSourceService::activeEndpoint(MediaConnection server) {
    const std::optional<MediaConnection> view = server.outsideView();
    // Without an outside address, or when the user is set to inside, the server is used as it is
    // and nothing is probed. The setting outside skips the probe as well; only the remaining case
    // pays for insideReachable().
    if (server.outside() && server.reach() != MediaReach::inside && view) {
        if (server.reach() == MediaReach::outside)
            co_return Endpoint{*view, true};
        if (co_await insideReachable(server))
            co_return Endpoint{server, false};
        co_return Endpoint{*view, true};
    }
    co_return Endpoint{server, false};
}

QCoro::Task<bool> MediaSourceService::insideReachable(MediaConnection server) {
    const qint64 started = Clock::monotonicMs();
    // One budget for the whole test. If the TCP connect takes 400 ms, 1100 ms are left for
    // fetching the description.
    constexpr qint64 kBudgetMs = 1500;
    const QString host = server.host().trimmed();
    // A private address can only be reached from its own network, so when none of this device's
    // addresses shares its first three parts, the answer is no without waiting for a timeout.
    if (isIpLiteral(host) && ipv4Kind(host) == Ipv4Kind::private_) {
        const QString net = upToLastDot(host);
        const QStringList mine = localIPv4();
        if (std::none_of(mine.begin(), mine.end(), [&](const QString &a) { return upToLastDot(a) == net; }))
            co_return false;
    }
    if (!co_await tcpConnects(host, server.port(), kBudgetMs))
        co_return false;
    const QString udn = server.udn().value_or(QString()).trimmed().toLower();
    const QUrl desc(server.descUrl().value_or(QString()));
    // An open port is proof enough for servers that cannot be identified further. A DLNA server
    // with a known id goes on, because a different network may have another device at the same
    // private address.
    if (server.type() != MediaSourceType::dlna || udn.isEmpty() || !desc.isValid() || desc.host().isEmpty())
        co_return true;
    const qint64 left = kBudgetMs - (Clock::monotonicMs() - started);
    if (left <= 0)
        co_return false;
    HttpClient http(HttpClient::Options{});
    bool same = false;
    try {
        HttpRequestSpec get;
        get.url = desc;
        get.deadlineMs = left;
        get.connectTimeoutMs = left;
        get.maxBodyBytes = 1024 * 1024;
        const HttpResponse r = co_await http.send(get);
        // The id is searched for in the raw text of the description, in lower case on both sides,
        // so no XML parsing is needed.
        same = r.status == 200 && QString::fromUtf8(r.body).toLower().contains(udn);
    } catch (const std::exception &) {
        same = false;
    }
    http.close();
    co_return same;
}

bool MediaSourceService::isLanHost(const QString &host) { return vexo::isLanHost(host); }

bool MediaSourceService::canHaveOutside(const QString &host) { return vexo::canHaveOutside(host); }

QCoro::Task<QList<MediaConnection>> MediaSourceService::sameDeviceAs(MediaConnection server) {
    QPointer<MediaSourceService> self(this);
    if (!m_store.loaded())
        co_await m_store.load();
    // Loading the store may outlast the service, so its members are touched only after this test.
    if (!self)
        co_return QList<MediaConnection>();
    QList<MediaConnection> others;
    // Copied out of the store, so the list stays the same during the lookups below. DLNA servers,
    // the server itself and those without a host are left out.
    for (const MediaConnection &s : self->m_store.servers())
        if (s.id() != server.id() && s.type() != MediaSourceType::dlna && !s.host().isEmpty())
            others << s;
    if (others.isEmpty() || server.host().isEmpty())
        co_return QList<MediaConnection>();
    const auto addressesOf = [](QString host) -> QCoro::Task<QSet<QString>> {
        // The set begins with the host name itself, so a lookup that fails or takes over 2 seconds
        // still leaves something to compare.
        QSet<QString> out{host.toLower()};
        if (isIpLiteral(host))
            co_return out;
        const std::optional<QStringList> found = co_await withTimeout(resolveHost(host), 2000);
        if (found)
            for (const QString &a : *found)
                out.insert(a.toLower());
        co_return out;
    };
    const QString host = server.host().toLower();
    const QSet<QString> mine = co_await addressesOf(host);
    QList<MediaConnection> out;
    for (const MediaConnection &o : others) {
        // Equal names need no lookup. The others are resolved one after another, each with its own
        // 2 seconds, so many unreachable names add up.
        if (o.host().toLower() == host) {
            out << o;
            continue;
        }
        const QSet<QString> theirs = co_await addressesOf(o.host().toLower());
        // One address in common is enough, since a device may have several, IPv4 and IPv6 among
        // them.
        if (theirs.intersects(mine))
            out << o;
    }
    co_return out;
}

// ---- discovery and outside addresses

namespace {

// The port written in the URL wins; without one it is 443 for https and 80 for anything else.
int schemePort(const QUrl &url) { return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80); }

bool asks(const std::function<bool()> &cancelled) {
    // A question that is missing or throws counts as not cancelled, so the search goes on.
    try {
        return cancelled && cancelled();
    } catch (...) {
        return false;
    }
}

}  // namespace

QList<MediaConnection> MediaSourceService::connectionsFromScan(const LanScanResult &result) {
    QList<MediaConnection> out;
    const auto fresh = [](MediaSourceType type, QString name, QString host, int port) {
        MediaConnection::Fields f;
        // Each scan gives each server a new id, so ids from two scans cannot be compared.
        // notYetSaved() goes by hosts and device ids for this reason.
        f.id = MediaConnection::newId();
        f.type = type;
        f.name = std::move(name);
        f.host = std::move(host);
        f.port = port;
        f.reach = MediaReach::inside;
        return f;
    };
    for (const LanMediaServer &m : result.mediaServers) {
        const QUrl location(m.location);
        MediaConnection::Fields f = fresh(MediaSourceType::dlna, m.server.name, location.host(), schemePort(location));
        f.descUrl = m.location;
        f.udn = m.udn();
        out << MediaConnection(f);
    }
    for (const LanSmbHost &h : result.smbHosts)
        out << MediaConnection(fresh(MediaSourceType::smb, h.name.value_or(QString()), h.host, 445));
    for (const LanFtpHost &h : result.ftpHosts)
        out << MediaConnection(fresh(MediaSourceType::ftp, h.name.value_or(QString()), h.host, 21));
    for (const LanWebdav &w : result.webdav) {
        MediaConnection::Fields f = fresh(MediaSourceType::webdav, w.name.value_or(QString()), w.root.host(), schemePort(w.root));
        f.basePath = w.root.path().isEmpty() ? QStringLiteral("/") : w.root.path();
        f.secure = w.root.scheme().toLower() == QLatin1String("https");
        const MediaConnection conn(f);
        // The alias is the address that is not in the connection. A server found through its
        // outside address has that as its host and the LAN host as alias; one found on the LAN has
        // it the other way round.
        const std::optional<QString> alias = w.fromOutside ? std::optional<QString>(w.host) : w.outsideHost;
        if (alias && !alias->isEmpty() && *alias != conn.host())
            rememberAlias(conn, *alias);
        out << conn;
    }
    return out;
}

QCoro::Task<QList<LanWebdav>> MediaSourceService::withOutsideWebdav(LanScanResult result, std::function<bool()> cancelled) {
    QStringList hosts = result.serviceHosts();
    // Besides the hosts with a found service, those ending in ".1" are asked too: that is the
    // customary place of a router, which may offer outside access for the network.
    for (const QString &h : std::as_const(result.hostsUp))
        if (h.endsWith(QLatin1String(".1")) && !hosts.contains(h))
            hosts << h;
    QStringList candidates;
    for (const QString &h : std::as_const(hosts))
        if (canHaveOutside(h))
            candidates << h;
    if (candidates.isEmpty() || asks(cancelled))
        co_return QList<LanWebdav>(result.webdav);

    QPointer<MediaSourceService> self(this);
    // Starts one search for all candidates together. The findOutside() calls below then find these
    // entries in the table and only wait for their answers.
    prefetchOutside(candidates, cancelled);
    std::vector<QCoro::Task<std::optional<std::optional<RemoteOffer>>>> waits;
    // QCoro tasks start when they are created, so the time limits run side by side and the whole
    // wait lasts about as long as one of them.
    for (const QString &c : std::as_const(candidates))
        waits.push_back(withTimeout(findOutside(c, cancelled), kOutsideWaitMs));
    QHash<QString, QUrl> outsideUrl;
    for (size_t i = 0; i < waits.size(); ++i) {
        // The outer optional is empty after a timeout, the inner one when the search found
        // nothing; both leave the host out. waits and candidates share their order, which is what
        // makes the index valid.
        const std::optional<std::optional<RemoteOffer>> got = co_await std::move(waits[i]);
        if (got && *got)
            outsideUrl.insert(candidates[qsizetype(i)], (*got)->url);
    }
    QHash<QString, QString> names;
    for (const LanMediaServer &m : std::as_const(result.mediaServers)) {
        const QString host = QUrl(m.location).host();
        if (!names.contains(host))
            names.insert(host, m.server.name);
    }

    QList<LanWebdav> list;
    QSet<QString> lanHosts;
    for (const LanWebdav &w : std::as_const(result.webdav)) {
        LanWebdav copy = w;
        const auto it = outsideUrl.constFind(w.host);
        // Skipped when the entry's address already is the outside one, which would make it its own
        // alias.
        if (it != outsideUrl.constEnd() && it->host() != w.root.host())
            copy.outsideHost = it->host();
        lanHosts.insert(w.host);
        list << copy;
    }
    QSet<QString> known;
    for (const LanWebdav &w : std::as_const(list)) {
        known.insert(w.root.host());
        if (w.outsideHost)
            known.insert(*w.outsideHost);
    }
    for (const QString &c : std::as_const(candidates)) {
        // Adds an entry for a host that can be reached only from outside. It is left out when the
        // host already has a WebDAV entry from the LAN, or when the outside name is listed; known
        // grows in the loop, so two hosts with one outside name give one entry.
        const auto it = outsideUrl.constFind(c);
        if (it == outsideUrl.constEnd() || lanHosts.contains(c) || known.contains(it->host()))
            continue;
        known.insert(it->host());
        LanWebdav w;
        // host keeps the LAN address while root points outside, and fromOutside tells
        // connectionsFromScan() to use the former as alias.
        w.host = c;
        w.root = *it;
        w.fromOutside = true;
        if (names.contains(c))
            w.name = names.value(c);
        list << w;
    }
    co_return list;
}

QCoro::Task<QList<MediaConnection>> MediaSourceService::discoverLan(std::function<bool()> cancelled) {
    QPointer<MediaSourceService> self(this);
    // The client and dlna are locals of this coroutine and the scanner only points to them, so the
    // scan must be awaited to its end before they go.
    HttpClient http(HttpClient::Options{});
    DlnaClient dlna(&http);
    LanScanner scanner;
    scanner.dlna = &dlna;
    scanner.net = &IoLanNet::instance();
    scanner.multicastSearch = [&dlna](qint64 windowMs) { return dlna.discover(windowMs); };
    // Begins the outside search as soon as the hosts are known, while the scan goes on.
    // withOutsideWebdav() later meets a search that is already running and waits less.
    scanner.onSwept = [self, cancelled](const QStringList &hosts) {
        if (self)
            self->prefetchOutside(hosts, cancelled);
    };
    // A missing function is replaced by one that answers no, so the scanner gets something it can
    // call.
    scanner.cancelled = cancelled ? cancelled : [] { return false; };
    std::exception_ptr failure;
    QList<MediaConnection> out;
    try {
        const LanScanResult result = co_await scanner.scan();
        QList<LanWebdav> webdav = result.webdav;
        if (self)
            webdav = co_await self->withOutsideWebdav(result, cancelled);
        out = connectionsFromScan(result.withWebdav(webdav));
    } catch (...) {
        failure = std::current_exception();
    }
    dlna.close();
    if (failure)
        std::rethrow_exception(failure);
    co_return out;
}

bool MediaSourceService::searchedRecently(const QString &host) const {
    const auto it = m_outsideOffers.constFind(host);
    // Counts from the start of the search, so one that is still running is recent too, and its
    // slot can be shared. The monotonic clock keeps a change of the system time from ageing
    // entries.
    return it != m_outsideOffers.constEnd() && Clock::monotonicMs() - it->startedMs < kOutsideKeepMs;
}

void MediaSourceService::dropSearch(const QString &host, const std::shared_ptr<OfferSlot> &answer) {
    const auto it = m_outsideOffers.constFind(host);
    // Removes the entry only while it still holds this search's slot. A newer search for the same
    // host may have replaced it, and that one must stay.
    if (it != m_outsideOffers.constEnd() && it->answer == answer)
        m_outsideOffers.remove(host);
}

QCoro::Task<std::optional<RemoteOffer>> MediaSourceService::findOutside(QString host, std::function<bool()> cancelled, bool fresh) {
    if (!canHaveOutside(host))
        co_return std::nullopt;
    if (!fresh && searchedRecently(host)) {
        // The copied pointer keeps the slot alive if the table drops its entry during the wait.
        const std::shared_ptr<OfferSlot> pending = m_outsideOffers.value(host).answer;
        co_return co_await *pending;
    }
    // Stored before the search ends, so that overlapping calls share it.
    auto slot = std::make_shared<OfferSlot>();
    m_outsideOffers.insert(host, OutsideSearch{Clock::monotonicMs(), slot});
    QPointer<MediaSourceService> self(this);
    std::optional<RemoteOffer> answer;
    bool keep = false;
    try {
        // The service is not needed for the search itself, so it runs on if the service goes; only
        // dropSearch() below is guarded.
        const QMap<QString, RemoteAccessReport> reports = co_await detectOutside({host}, cancelled);
        const RemoteAccessReport report = reports.value(host);
        answer = report.offer();
        keep = !report.incomplete;
    } catch (...) {
        // An error looks like nothing found to the caller. As keep is still false, the entry is
        // dropped and the failure is not remembered as an answer.
        answer.reset();
    }
    // A cut-off or failed search is forgotten at once, so the next request searches again.
    if (!keep && self)
        self->dropSearch(host, slot);
    // Set in each case, also after an error, because other callers may be waiting on this slot and
    // would otherwise never resume.
    slot->set(answer);
    co_return answer;
}

void MediaSourceService::prefetchOutside(QStringList hosts, std::function<bool()> cancelled) {
    QStringList collected;
    // Hosts searched a short time ago are left out, as are blanks, doubles and hosts that cannot
    // have an outside address. Calling this again for the same hosts therefore costs nothing.
    for (const QString &h : std::as_const(hosts))
        if (!h.trimmed().isEmpty() && !collected.contains(h) && canHaveOutside(h) && !searchedRecently(h))
            collected << h;
    if (collected.isEmpty())
        return;
    QHash<QString, std::shared_ptr<OfferSlot>> slots;
    for (const QString &h : std::as_const(collected)) {
        auto slot = std::make_shared<OfferSlot>();
        // All hosts are entered before the search starts, so a findOutside() arriving during it
        // waits for this result instead of starting a second one.
        m_outsideOffers.insert(h, OutsideSearch{Clock::monotonicMs(), slot});
        slots.insert(h, slot);
    }
    // The lambda captures nothing and takes everything as parameters. Parameters are copied into
    // the coroutine and live as long as it does, while captures would vanish with the lambda when
    // this function returns.
    auto run = [](QPointer<MediaSourceService> self, QStringList hosts, QHash<QString, std::shared_ptr<OfferSlot>> slots,
                  std::function<bool()> cancelled) -> QCoro::Task<> {
        QMap<QString, RemoteAccessReport> reports;
        bool failed = false;
        try {
            reports = co_await detectOutside(hosts, cancelled);
        } catch (...) {
            failed = true;
        }
        for (const QString &h : std::as_const(hosts)) {
            std::optional<RemoteOffer> answer;
            // A result is kept only when the search ran through and its report for this host is
            // complete. Otherwise the slot gets an empty answer and the entry goes, so a later
            // request searches again.
            const bool keep = !failed && reports.contains(h) && !reports.value(h).incomplete;
            if (keep)
                answer = reports.value(h).offer();
            else if (self)
                self->dropSearch(h, slots.value(h));
            slots.value(h)->set(answer);
        }
    };
    // Not awaited: the coroutine starts here and runs on by itself after the task object is gone.
    // Its results reach callers only through the slots.
    QCoro::Task<> running = run(QPointer<MediaSourceService>(this), collected, slots, std::move(cancelled));
}

}  // namespace vexo
