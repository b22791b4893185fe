/*
 * Translates between the TV screens' view of media servers and the home media service: TV
 * connections, entries and failures on one side, the service's own types on the other. Most calls
 * follow one path: the connection's id finds the saved server in the store, the session's choice
 * picks its home or outside address, the password for that address is fetched, and the service
 * does the work. Two in-memory tables feed this: the session choices recorded by openSession, and
 * the servers found by the last finished scan, which the add calls use as their starting point.
 */
#include "features/media/tv_media_adapter.h"

#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/subtitles/subtitle_matching.h"
#include "platform/host_link.h"

#include <QPointer>
#include <QUrl>

#include <exception>

namespace vexo {

// Both hooks are static, so they apply to scans of every adapter in the process. They stay empty,
// and are then skipped, until something such as wireTvMulticastLock assigns them.
TvMediaAdapter::Hook TvMediaAdapter::beforeScan;
TvMediaAdapter::Hook TvMediaAdapter::afterScan;

namespace {

// Does not own the adapter. It is set only after the backend was installed and cleared by the
// destructor, so it does not outlive the object it points to.
TvMediaAdapter *g_adapter = nullptr;

// Takes the hook by value so that the callable, with whatever it captured, lives in this
// coroutine's frame while it is awaited. Exceptions end here, which is what lets aroundScan go on
// to the scan and to the rethrow.
QCoro::Task<> runHook(TvMediaAdapter::Hook hook) {
    if (!hook)
        co_return;
    try {
        co_await hook();
    } catch (...) {
    }
}

QCoro::Task<> callMulticast(QString method) {
    try {
        co_await callHost(QStringLiteral("vexotv/multicast"), method);
    } catch (...) {
        // A host without the lock, or one that refuses it: the scan goes on without.
    }
}

// The switch names each enumerator and has no default, so compilers that warn about incomplete
// switches point here when a reach is added. The return after it serves only values outside the
// list.
TvServerReach reachOf(MediaReach reach) {
    switch (reach) {
    case MediaReach::inside: return TvServerReach::inside;
    case MediaReach::outside: return TvServerReach::outside;
    case MediaReach::both: return TvServerReach::both;
    }
    return TvServerReach::inside;
}

MediaReach mediaReachOf(TvServerReach reach) {
    switch (reach) {
    case TvServerReach::inside: return MediaReach::inside;
    case TvServerReach::outside: return MediaReach::outside;
    case TvServerReach::both: return MediaReach::both;
    }
    return MediaReach::inside;
}

// Several service failures keep their own meaning on the TV side; a value not listed falls back to
// the general "failed".
TvFileActionFailure tvFailureOf(FileActionFailure f) {
    switch (f) {
    case FileActionFailure::forbidden: return TvFileActionFailure::forbidden;
    case FileActionFailure::exists: return TvFileActionFailure::exists;
    case FileActionFailure::locked: return TvFileActionFailure::locked;
    case FileActionFailure::auth: return TvFileActionFailure::auth;
    case FileActionFailure::unreachable: return TvFileActionFailure::unreachable;
    case FileActionFailure::invalidTarget: return TvFileActionFailure::invalidTarget;
    case FileActionFailure::readOnly: return TvFileActionFailure::readOnly;
    case FileActionFailure::failed: return TvFileActionFailure::failed;
    }
    return TvFileActionFailure::failed;
}

// A value not listed reads as unreachable, the same answer addDiscoveredSignIn gives when
// detection throws.
TvSignInFailure signInFailureOf(AutodetectFailure f) {
    switch (f) {
    case AutodetectFailure::unreachable: return TvSignInFailure::unreachable;
    case AutodetectFailure::badLogin: return TvSignInFailure::badLogin;
    case AutodetectFailure::notFound: return TvSignInFailure::notFound;
    case AutodetectFailure::noShares: return TvSignInFailure::noShares;
    case AutodetectFailure::chooseShare: return TvSignInFailure::chooseShare;
    }
    return TvSignInFailure::unreachable;
}

TvOutsideCheck outsideCheckOf(WebdavCheck c) {
    switch (c) {
    case WebdavCheck::ok: return TvOutsideCheck::ok;
    case WebdavCheck::badLogin: return TvOutsideCheck::badLogin;
    case WebdavCheck::notWebdav: return TvOutsideCheck::notWebdav;
    case WebdavCheck::unreachable: return TvOutsideCheck::unreachable;
    case WebdavCheck::insecure: return TvOutsideCheck::insecure;
    }
    return TvOutsideCheck::unreachable;
}

// A new outside address from what the user typed; the store fills in the secret reference.
RemoteEndpoint outsideFrom(const TvOutsideLogin &login) {
    // A blank user name becomes none, so "  " means an endpoint without a user. The password is
    // not part of the endpoint: callers hand it to the store's upsert as a separate argument.
    const QString user = login.username.trimmed();
    return RemoteEndpoint(login.address, user.isEmpty() ? std::nullopt : std::optional<QString>(user), QString());
}

}  // namespace

QCoro::Task<> TvMediaAdapter::aroundScan(std::function<QCoro::Task<>()> scan) {
    co_await runHook(beforeScan);
    // The failure is parked here because co_await is not allowed inside a catch handler, and the
    // after-hook has to be awaited before the failure travels on. Rethrowing inside the handler
    // would skip that hook and leave whatever the before-hook acquired.
    std::exception_ptr failure;
    try {
        if (scan)
            co_await scan();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await runHook(afterScan);
    if (failure)
        std::rethrow_exception(failure);
}

TvMediaAdapter::TvMediaAdapter(MediaSourceService *service, AutodetectFactory autodetect)
    : m_service(service ? service : MediaSourceService::instance()), m_autodetect(std::move(autodetect)) {
    // The factory is called once per sign-in, so each attempt gets its own detector. After this
    // line it can be called without a check.
    if (!m_autodetect)
        m_autodetect = [] { return ServerAutodetect(); };
    // Signal to signal: each change the store reports is passed on as the backend's own, so the
    // methods here that save or remove a server do not emit it themselves.
    connect(m_service->store(), &MediaSourceStore::changed, this, &TvMediaBackend::connectionsChanged);
}

TvMediaAdapter::~TvMediaAdapter() {
    // Another adapter may be built and destroyed beside the installed one; the check keeps that
    // from clearing the global pointer.
    if (g_adapter == this)
        g_adapter = nullptr;
}

MediaSourceStore *TvMediaAdapter::store() const { return m_service->store(); }

// ---- conversions

MediaSourceType TvMediaAdapter::typeOf(TvServerKind kind) {
    switch (kind) {
    case TvServerKind::webdav: return MediaSourceType::webdav;
    case TvServerKind::ftp: return MediaSourceType::ftp;
    case TvServerKind::smb: return MediaSourceType::smb;
    // Every other kind lands on DLNA, including one the service has no type for, so the way back
    // through kindOf need not give the kind that went in.
    default: return MediaSourceType::dlna;
    }
}

TvServerKind TvMediaAdapter::kindOf(MediaSourceType type) {
    switch (type) {
    case MediaSourceType::dlna: return TvServerKind::dlna;
    case MediaSourceType::webdav: return TvServerKind::webdav;
    case MediaSourceType::smb: return TvServerKind::smb;
    case MediaSourceType::ftp: return TvServerKind::ftp;
    }
    return TvServerKind::dlna;
}

std::optional<QString> TvMediaAdapter::clean(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString t = text->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

TvServerConnection TvMediaAdapter::toConn(const MediaConnection &server) {
    TvServerConnection c;
    c.id = server.id();
    // A server without a name is shown by its host. This happens only in the TV copy; the saved
    // name stays empty.
    c.name = server.name().isEmpty() ? server.host() : server.name();
    c.kind = kindOf(server.type());
    c.host = server.host();
    c.port = server.port();
    c.username = server.username();
    c.share = server.share();
    // A stored reach counts only together with an outside address. Without one the TV sees
    // "inside", whatever the saved reach says, which matches how endpointFor picks the address.
    c.reach = server.outside() ? reachOf(server.reach()) : TvServerReach::inside;
    if (const std::optional<RemoteEndpoint> &out = server.outside()) {
        c.outsideLabel = out->display();
        c.outsideUser = out->username();
    }
    return c;
}

TvServerEntry TvMediaAdapter::toEntry(const MediaEntry &e) {
    TvServerEntry t;
    t.id = e.id;
    t.name = e.name;
    t.isFolder = e.isDir;
    t.address = e.url;
    t.size = e.size;
    t.durationMs = e.durationMs;
    t.thumbnail = e.artUrl;
    t.videoHint = e.videoHint;
    return t;
}

MediaEntry TvMediaAdapter::toMedia(const TvServerEntry &t) {
    // Not a full reverse of toEntry: the video hint is not copied back, and caption URLs never
    // reach the TV entry at all. Work that needs those has to use the entries of a fresh listing,
    // as subtitlesFor does.
    MediaEntry e;
    e.id = t.id;
    e.name = t.name;
    e.isDir = t.isFolder;
    e.url = t.address;
    e.size = t.size;
    e.durationMs = t.durationMs;
    e.artUrl = t.thumbnail;
    return e;
}

// ---- the address in use

MediaConnection TvMediaAdapter::endpointFor(const MediaConnection &server, std::optional<bool> outsideChosen) {
    // Picks the address from the saved reach first and the session second. With reach "both", a
    // choice of true gives the outside view, while false or no choice gives home. With "inside" or
    // "outside" the choice is ignored, and with no outside address the result is always the home
    // server.
    const std::optional<MediaConnection> view = server.outsideView();
    if (!view || !server.outside())
        return server;
    switch (server.reach()) {
    case MediaReach::inside: return server;
    case MediaReach::outside: return *view;
    case MediaReach::both: return outsideChosen.value_or(false) ? *view : server;
    }
    return server;
}

MediaConnection TvMediaAdapter::endpoint(const MediaConnection &server) const {
    // Worked out anew on each call, so an openSession or setReach in between can change the
    // answer. Methods that await therefore take one copy first and use it for both the password
    // and the request.
    return endpointFor(server, sessionChoice(server.id()));
}

std::optional<bool> TvMediaAdapter::sessionChoice(const QString &serverId) const {
    // None means no session choice is recorded, which is distinct from a recorded false, although
    // endpointFor treats the two alike.
    const auto it = m_session.constFind(serverId);
    return it == m_session.constEnd() ? std::nullopt : std::optional<bool>(*it);
}

std::optional<MediaConnection> TvMediaAdapter::lookUp(const TvServerConnection &connection) const {
    // Only the id of the TV connection counts. Its other fields may be out of date by now, so
    // callers work from the saved server returned here.
    return store()->byId(connection.id);
}

// ---- saved servers

QList<TvServerConnection> TvMediaAdapter::connections() const {
    QList<TvServerConnection> out;
    for (const MediaConnection &s : store()->servers())
        out << toConn(s);
    return out;
}

QCoro::Task<> TvMediaAdapter::loadConnections() {
    // Loads at most when the store is not loaded yet, so repeated calls do not read it again.
    if (!store()->loaded())
        co_await store()->load();
}

// ---- listings and files

QCoro::Task<QList<TvServerEntry>> TvMediaAdapter::listKept(TvServerConnection connection, std::optional<QString> folder,
                                                           bool subtitles) {
    const std::optional<MediaConnection> saved = lookUp(connection);
    // A server removed in the meantime gives an empty list, not an error. Failures of the password
    // lookup or the listing are not caught and reach the caller.
    if (!saved)
        co_return QList<TvServerEntry>();
    const MediaConnection at = endpoint(*saved);
    // Copied to a local before the first await: the adapter may be destroyed while this is
    // suspended, and the lines after the await then need no member of it.
    MediaSourceService *service = m_service;
    const std::optional<QString> password = co_await store()->password(at);
    const QList<MediaEntry> listed = co_await service->browse(at, folder, password);
    QList<TvServerEntry> out;
    out.reserve(listed.size());
    for (const MediaEntry &e : listed) {
        // Folders stay in both modes so the user can keep browsing down; only files are filtered,
        // by name for subtitles and by the entry's own media test otherwise.
        const bool keep = e.isDir || (subtitles ? isSubtitleFile(e.name) : e.isMedia());
        if (keep)
            out << toEntry(e);
    }
    co_return out;
}

QCoro::Task<QList<TvServerEntry>> TvMediaAdapter::list(TvServerConnection connection, std::optional<QString> folder) {
    return listKept(std::move(connection), std::move(folder), false);
}

QCoro::Task<QList<TvServerEntry>> TvMediaAdapter::listSubtitles(TvServerConnection connection,
                                                                std::optional<QString> folder) {
    return listKept(std::move(connection), std::move(folder), true);
}

QCoro::Task<std::optional<QString>> TvMediaAdapter::resolveUrl(TvServerConnection connection, TvServerEntry entry) {
    const std::optional<MediaConnection> saved = lookUp(connection);
    if (!saved)
        co_return std::nullopt;
    const MediaConnection at = endpoint(*saved);
    MediaSourceService *service = m_service;
    const std::optional<QString> password = co_await store()->password(at);
    const Playback p = co_await service->playbackFor(at, toMedia(entry), password);
    // Something that can only be played after a download has no address to hand to the player, so
    // it gives none, the same answer as for an unknown server.
    co_return p.mustDownload ? std::nullopt : p.url;
}

QCoro::Task<QList<TvSubtitleFile>> TvMediaAdapter::subtitlesFor(TvServerConnection connection,
                                                                std::optional<QString> folder, QString videoName,
                                                                QStringList languages) {
    QList<TvSubtitleFile> out;
    const std::optional<MediaConnection> saved = lookUp(connection);
    if (!saved)
        co_return out;
    const MediaConnection at = endpoint(*saved);
    MediaSourceService *service = m_service;
    try {
        const std::optional<QString> password = co_await store()->password(at);
        const QList<MediaEntry> listed = co_await service->browse(at, folder, password);
        QStringList names;
        names.reserve(listed.size());
        for (const MediaEntry &e : listed)
            names << e.name;
        // The vexo:: prefix is needed: inside the class the plain name finds this member function,
        // which hides the free matching function. The loop keeps that function's order in the
        // result.
        for (const QString &name : vexo::subtitlesFor(videoName, names, languages)) {
            // The names passed to the matcher include folders, so each match is traced back to a
            // real file. A folder called "film.srt" may match by name but is skipped here.
            const auto it = std::find_if(listed.begin(), listed.end(),
                                         [&](const MediaEntry &e) { return !e.isDir && e.name == name; });
            if (it == listed.end())
                continue;
            MediaEntry file = *it;
            file.captionUrls.clear();
            try {
                const QByteArray bytes =
                    co_await service->fetchBytes(at, file, MediaSourceService::kCaptionLimit, password);
                out << TvSubtitleFile{name, bytes};
            } catch (...) {
                // Too big or unreadable: the next one.
            }
        }
        // Runs only for DLNA, and only when no subtitle file was read, which includes the case
        // where files matched but every fetch failed. It starts from the listed entry because that
        // one still has the fields toEntry drops.
        if (out.isEmpty() && at.type() == MediaSourceType::dlna) {
            const auto video = std::find_if(listed.begin(), listed.end(),
                                            [&](const MediaEntry &e) { return !e.isDir && e.name == videoName; });
            if (video != listed.end())
                for (const MediaSourceService::Caption &c : co_await service->dlnaCaptions(*video))
                    out << TvSubtitleFile{c.fileName, c.bytes};
        }
    } catch (...) {
        // A failed password lookup, listing or caption request ends as an empty list, so a caller
        // cannot tell it from a video without subtitles.
        co_return QList<TvSubtitleFile>();
    }
    co_return out;
}

QCoro::Task<std::optional<TvSubtitleFile>> TvMediaAdapter::readSubtitle(TvServerConnection connection,
                                                                        TvServerEntry entry) {
    try {
        const std::optional<MediaConnection> saved = lookUp(connection);
        if (!saved)
            co_return std::nullopt;
        const MediaConnection at = endpoint(*saved);
        MediaSourceService *service = m_service;
        const std::optional<QString> password = co_await store()->password(at);
        MediaEntry file;
        file.id = entry.id;
        file.name = entry.name;
        file.url = entry.address;
        file.size = entry.size;
        const QByteArray bytes = co_await service->fetchBytes(at, file, MediaSourceService::kCaptionLimit, password);
        co_return TvSubtitleFile{entry.name, bytes};
    } catch (...) {
        // Any failure, an oversized file included, gives none, as does a server that is no longer
        // saved.
        co_return std::nullopt;
    }
}

QCoro::Task<QList<TvServerConnection>> TvMediaAdapter::sameDeviceAs(TvServerConnection connection) {
    QList<TvServerConnection> out;
    const std::optional<MediaConnection> saved = lookUp(connection);
    if (!saved)
        co_return out;
    try {
        for (const MediaConnection &s : co_await m_service->sameDeviceAs(*saved))
            out << toConn(s);
    } catch (...) {
        co_return QList<TvServerConnection>();
    }
    co_return out;
}

QCoro::Task<bool> TvMediaAdapter::openSession(TvServerConnection connection) {
    const std::optional<MediaConnection> saved = lookUp(connection);
    if (!saved)
        co_return false;
    // The adapter can be gone when the probe returns. The QPointer then reads null: the answer
    // still goes to the caller, but nothing is recorded.
    QPointer<TvMediaAdapter> self(this);
    const MediaSourceService::Endpoint at = co_await m_service->activeEndpoint(*saved);
    // Replaces any earlier choice for this server. From here on endpoint() uses it, until the next
    // openSession, setReach or remove.
    if (self)
        self->m_session.insert(saved->id(), at.outside);
    co_return at.outside;
}

// ---- moving and deleting

QString TvMediaAdapter::defaultTarget(const MediaConnection &at) const {
    // Stands in when no target folder was named. A base path of "/media" gives "/media"; without
    // one, SMB gives an empty path and the other types give "/".
    if (at.basePath())
        return *at.basePath();
    return at.type() == MediaSourceType::smb ? QString() : QStringLiteral("/");
}

QCoro::Task<QString> TvMediaAdapter::moveEntry(TvServerConnection connection, TvServerEntry entry,
                                               std::optional<QString> targetFolder) {
    const std::optional<MediaConnection> saved = lookUp(connection);
    // Unlike the listings, file actions throw for a missing server, so that a move that did not
    // happen is not taken for a success.
    if (!saved)
        throw TvFileActionException(TvFileActionFailure::failed);
    const MediaConnection at = endpoint(*saved);
    // Only an absent folder selects the default; an empty string is passed on as it is. The
    // default comes from the address in use, so an outside view brings its own base path.
    const QString target = targetFolder ? *targetFolder : defaultTarget(at);
    MediaSourceService *service = m_service;
    const std::optional<QString> password = co_await store()->password(at);
    // Only the service's file action failures are translated. The password lookup stands outside
    // the try, and its exceptions, like other types thrown by the move, pass through unchanged.
    try {
        co_return co_await service->moveEntry(at, toMedia(entry), target, password);
    } catch (const FileActionException &e) {
        throw TvFileActionException(tvFailureOf(e.failure()));
    }
}

QCoro::Task<> TvMediaAdapter::deleteEntry(TvServerConnection connection, TvServerEntry entry) {
    const std::optional<MediaConnection> saved = lookUp(connection);
    if (!saved)
        throw TvFileActionException(TvFileActionFailure::failed);
    const MediaConnection at = endpoint(*saved);
    MediaSourceService *service = m_service;
    const std::optional<QString> password = co_await store()->password(at);
    // Same translation as in moveEntry: callers see TvFileActionException for file action
    // failures, and other exceptions unchanged.
    try {
        co_await service->deleteEntry(at, toMedia(entry), password);
    } catch (const FileActionException &e) {
        throw TvFileActionException(tvFailureOf(e.failure()));
    }
}

bool TvMediaAdapter::canMoveInto(const TvServerConnection &connection, const TvServerEntry &entry,
                                 const std::optional<QString> &targetFolder) const {
    const std::optional<MediaConnection> saved = lookUp(connection);
    if (!saved)
        return false;
    // Chooses the target exactly as moveEntry does, so the check and the move speak of the same
    // folder as long as the session choice does not change between them.
    const QString target = targetFolder ? *targetFolder : defaultTarget(endpoint(*saved));
    return MediaSourceService::canMoveInto(toMedia(entry), target);
}

bool TvMediaAdapter::canManage(const TvServerConnection &connection) const {
    const std::optional<MediaConnection> saved = lookUp(connection);
    // Asks the type of the address in use, not that of the saved server.
    return saved && endpoint(*saved).type() != MediaSourceType::dlna;
}

QCoro::Task<> TvMediaAdapter::remove(TvServerConnection connection) {
    // The choice goes first and without waiting, so it is dropped even if the store's removal
    // fails.
    m_session.remove(connection.id);
    co_await store()->remove(connection.id);
}

// ---- found servers

QCoro::Task<QList<TvDiscoveredServer>> TvMediaAdapter::discover(qint64 windowMs) {
    Q_UNUSED(windowMs);  // the LAN scan keeps its own limits
    QPointer<TvMediaAdapter> self(this);
    QList<TvDiscoveredServer> out;
    // Capturing `out` by reference works because this coroutine awaits aroundScan to its end,
    // which keeps the frame alive. The lambda itself is held by aroundScan's parameter for the
    // whole scan.
    co_await aroundScan([this, self, &out]() -> QCoro::Task<> {
        const QList<MediaConnection> found = co_await m_service->discoverLan();
        if (!self)
            co_return;
        // Compared with the servers saved at the end of the scan, so one that was added while it
        // ran is left out as well.
        const QList<MediaConnection> fresh = MediaSourceService::notYetSaved(found, store()->servers());
        // Reached only after a scan that succeeded; a failed one keeps the earlier finds. Ids from
        // an older list are forgotten here, and baseOf then falls back to name and host.
        m_discovered.clear();
        QStringList hosts;
        for (const MediaConnection &c : fresh) {
            m_discovered.insert(c.id(), c);
            hosts << c.host();
        }
        m_service->prefetchOutside(hosts);
        for (const MediaConnection &c : fresh)
            out << TvDiscoveredServer{c.name().isEmpty() ? c.host() : c.name(), c.host(), kindOf(c.type()), c.id()};
    });
    co_return out;
}

MediaConnection TvMediaAdapter::baseOf(const TvDiscoveredServer &server, MediaSourceType type) const {
    // The scanned record wins and `type` is then ignored, since it carries more than the TV's
    // short form. If the id is unknown, the type's blank server is filled with just the name and
    // host.
    const auto it = m_discovered.constFind(server.id);
    if (it != m_discovered.constEnd())
        return *it;
    MediaConnection::Fields f = MediaSourceService::blank(type).fields();
    f.name = server.name;
    f.host = server.host;
    return MediaConnection(std::move(f));
}

QCoro::Task<TvServerConnection> TvMediaAdapter::addDiscovered(TvDiscoveredServer server) {
    const MediaConnection base = baseOf(server, MediaSourceType::dlna);
    co_return toConn(co_await store()->upsert(base));
}

QCoro::Task<TvSignInResult> TvMediaAdapter::addDiscoveredSignIn(TvDiscoveredServer server,
                                                                std::optional<QString> username,
                                                                std::optional<QString> password,
                                                                std::optional<QString> share) {
    const MediaConnection base = baseOf(server, typeOf(server.kind));
    MediaConnection::Fields f = base.fields();
    f.name = base.name().isEmpty() ? base.host() : base.name();
    f.username = clean(username);
    f.share = clean(share);
    const MediaConnection candidate(std::move(f));
    // As typed: a password of spaces is a password; an empty one is none.
    const std::optional<QString> typed = password && !password->isEmpty() ? password : std::nullopt;
    // Fetched before the await so that saving after the detection does not go through the adapter.
    MediaSourceStore *saved = store();
    AutodetectResult r;
    // Covers building and running the detector only. A failure while saving the result, further
    // down, is not turned into "unreachable" but reaches the caller.
    try {
        const ServerAutodetect detect = m_autodetect();
        r = co_await detect.run(candidate, typed);
    } catch (...) {
        co_return TvSignInResult{std::nullopt, TvSignInFailure::unreachable, {}};
    }
    if (r.connection) {
        // A password is stored only along with a user name. With "ann" and "pw" it is "pw"; with a
        // blank user and "pw" it is an empty string, which for the store means no password rather
        // than "leave it as it is".
        const QString stored = candidate.username() && typed ? *typed : QString();
        co_return TvSignInResult{toConn(co_await saved->upsert(*r.connection, stored)), std::nullopt, {}};
    }
    TvSignInResult out;
    out.failure = signInFailureOf(r.failure.value_or(AutodetectFailure::unreachable));
    // The shares are filled only when the user has to pick one; the caller can then call again
    // with the chosen share.
    if (out.failure == TvSignInFailure::chooseShare)
        out.shares = r.shares;
    co_return out;
}

QCoro::Task<TvServerConnection> TvMediaAdapter::addDiscoveredWith(TvDiscoveredServer server, TvServerReach reach,
                                                                  std::optional<TvOutsideLogin> login) {
    const MediaConnection base = baseOf(server, MediaSourceType::dlna);
    // Without a login there is no outside address to save, so the server is stored as found even
    // if an outside reach was asked for.
    if (reach == TvServerReach::inside || !login)
        co_return toConn(co_await store()->upsert(base));
    const MediaConnection withOutside = base.withReach(mediaReachOf(reach), outsideFrom(*login));
    co_return toConn(co_await store()->upsert(withOutside, std::nullopt, login->password));
}

// ---- typed and edited servers

QCoro::Task<TvServerConnection> TvMediaAdapter::addManual(TvManualServer server) {
    const MediaSourceType type = typeOf(server.kind);
    MediaConnection::Fields f = MediaSourceService::blank(type).fields();
    const QString host = server.host.trimmed();
    const QString name = server.name.trimmed();
    f.name = name.isEmpty() ? host : name;
    f.host = host;
    f.port = server.port;
    f.username = clean(server.username);
    f.share = clean(server.share);
    f.basePath = std::nullopt;
    // Port 443 is the only sign of a secure connection in a typed server: WebDAV on 443 is saved
    // as secure, WebDAV on 8080 or FTP on 443 is not.
    f.secure = type == MediaSourceType::webdav && server.port == 443;
    co_return toConn(co_await store()->upsert(MediaConnection(std::move(f)), clean(server.password)));
}

QCoro::Task<TvServerConnection> TvMediaAdapter::update(TvServerConnection connection, TvManualServer server) {
    const std::optional<MediaConnection> saved = lookUp(connection);
    if (!saved)
        throw TvStateError("connection gone");
    const MediaSourceType type = typeOf(server.kind);
    const QString host = server.host.trimmed();
    const bool sameKind = type == saved->type();
    // Decides what survives the edit. Details tied to the protocol are kept while the kind is the
    // same; the description URL and the secure flag need the same host and port too.
    const bool sameAddress = sameKind && host == saved->host() && server.port == saved->port();
    const MediaConnection::Fields &old = saved->fields();
    MediaConnection::Fields f;
    // The id stays, so the edit replaces the saved server and does not add a second one.
    f.id = old.id;
    const QString name = server.name.trimmed();
    f.name = name.isEmpty() ? host : name;
    f.type = type;
    f.host = host;
    f.port = server.port;
    f.basePath = sameKind ? old.basePath : std::nullopt;
    f.share = type == MediaSourceType::smb ? clean(server.share) : std::nullopt;
    f.username = type == MediaSourceType::dlna ? std::nullopt : clean(server.username);
    f.domain = sameKind ? old.domain : std::nullopt;
    // 443 always means secure. On another port the old flag holds only while the address is
    // unchanged: a secure WebDAV server on 5006 stays secure when renamed, but moving it to 5005
    // resets the flag.
    if (type == MediaSourceType::webdav && server.port == 443)
        f.secure = true;
    else
        f.secure = type == MediaSourceType::webdav && sameAddress ? old.secure : false;
    // Kept even when the kind or address changes; whether the password behind it stays is decided
    // by the `password` argument below.
    f.secretRef = old.secretRef;
    f.descUrl = sameAddress ? old.descUrl : std::nullopt;
    f.udn = sameKind ? old.udn : std::nullopt;
    f.outside = old.outside;
    f.isOutsideView = false;
    f.reach = old.reach;
    // No user: the stored password goes. A blank password keeps the stored one.
    const std::optional<QString> password = f.username ? clean(server.password) : std::optional<QString>(QString());
    co_return toConn(co_await store()->upsert(MediaConnection(std::move(f)), password));
}

QCoro::Task<TvServerConnection> TvMediaAdapter::setReach(TvServerConnection connection, TvServerReach reach,
                                                         std::optional<TvOutsideLogin> login) {
    const std::optional<MediaConnection> saved = lookUp(connection);
    if (!saved)
        throw TvStateError("connection gone");
    // The choice was made for the old set of addresses. Without it, reach "both" means home until
    // the next openSession.
    m_session.remove(saved->id());
    // Going back to "inside" also drops the outside address, so a later switch to outside needs a
    // login again.
    if (reach == TvServerReach::inside)
        co_return toConn(co_await store()->upsert(saved->withReach(MediaReach::inside, std::nullopt)));
    if (login)
        co_return toConn(co_await store()->upsert(saved->withReach(mediaReachOf(reach), outsideFrom(*login)),
                                                  std::nullopt, login->password));
    // With neither a new login nor a stored address there is nothing to reach from outside, so
    // this throws before anything is saved.
    if (!saved->outside())
        throw TvStateError("no outside address");
    co_return toConn(co_await store()->upsert(saved->withReach(mediaReachOf(reach), saved->outside())));
}

// ---- outside access

QCoro::Task<TvOutsideCheck> TvMediaAdapter::checkOutside(TvOutsideLogin login) {
    const QUrl url(login.address.trimmed(), QUrl::StrictMode);
    // Answers without any network call. An address typed without a scheme, such as "myhost/dav",
    // parses as a bare path with an empty host and ends here.
    if (!url.isValid() || url.host().isEmpty())
        co_return TvOutsideCheck::unreachable;
    co_return outsideCheckOf(co_await m_service->checkOutside(login.address, login.username.trimmed(), login.password));
}

QCoro::Task<std::optional<TvOutsideOffer>> TvMediaAdapter::findOutside(QString host, Cancelled cancelled, bool fresh) {
    const std::optional<RemoteOffer> offer = co_await m_service->findOutside(host, std::move(cancelled), fresh);
    if (!offer)
        co_return std::nullopt;
    co_return TvOutsideOffer{offer->url.toString()};
}

// ---- the TV start

TvMediaAdapter *tvMediaAdapter() { return g_adapter; }

void installTvMediaAdapter() {
    // The first backend wins, whoever installed it; a second call changes nothing.
    if (tvMediaBackend())
        return;
    auto adapter = std::make_unique<TvMediaAdapter>();
    // Taken before the move, which empties the unique_ptr. It is published only if the
    // installation succeeds, because otherwise nothing here says the object still exists.
    TvMediaAdapter *raw = adapter.get();
    if (installTvMediaBackend(std::move(adapter)))
        g_adapter = raw;
}

void wireTvMulticastLock() {
    // Takes effect for scans that start after this call. Each run of a hook makes a new host call,
    // and since aroundScan awaits the after-hook on failure too, each "acquire" is followed by a
    // "release".
    TvMediaAdapter::beforeScan = [] { return callMulticast(QStringLiteral("acquire")); };
    TvMediaAdapter::afterScan = [] { return callMulticast(QStringLiteral("release")); };
}

}  // namespace vexo
