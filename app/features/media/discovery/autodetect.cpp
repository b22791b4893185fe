/*
 * Works out whether a media server can be used with the details the user typed, and returns either
 * a completed connection or the reason it failed. run() first unpacks a URL typed in the host
 * field, then branches on the source type: DLNA is accepted unchecked, FTP tries its ports in
 * turn, SMB checks or looks up a share, and WebDAV tries a list of candidate roots side by side.
 * FTP and SMB steps go through within(), which sets a deadline on a task and leaves a late one to
 * end on shared state. Functions set in m_s replace the matching network checks.
 */
#include "features/media/discovery/autodetect.h"

#include "features/media/ftp/ftp_client.h"
#include "features/media/host_rules.h"
#include "features/media/smb/smb_client.h"
#include "features/media/wakeup.h"
#include "features/media/webdav/webdav_probe.h"

#include <memory>
#include <vector>

namespace vexo {

QString autodetectFailureName(AutodetectFailure failure) {
    switch (failure) {
    case AutodetectFailure::unreachable:
        return QStringLiteral("unreachable");
    case AutodetectFailure::badLogin:
        return QStringLiteral("badLogin");
    case AutodetectFailure::notFound:
        return QStringLiteral("notFound");
    case AutodetectFailure::noShares:
        return QStringLiteral("noShares");
    case AutodetectFailure::chooseShare:
        return QStringLiteral("chooseShare");
    }
    return QString();
}

namespace {

// Thrown by within() alone, so that a missed deadline can be caught apart from the errors a client
// throws itself.
struct TimedOut : std::exception {
    const char *what() const noexcept override { return "timeout"; }
};

// What a task and the coroutine waiting for it share. Both hold it through a shared_ptr, so a task
// that ends after the deadline still writes into live memory.
template <typename T>
struct Race {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    Wakeup wake;
};

// Takes start by value, which keeps the callable and its captures in this coroutine's frame until
// the task has ended. An exception is stored instead of leaving the coroutine, because after a
// timeout nobody awaits it.
template <typename T>
QCoro::Task<> runInto(std::function<QCoro::Task<T>()> start, std::shared_ptr<Race<T>> race) {
    try {
        race->value.emplace(co_await start());
    } catch (...) {
        race->error = std::current_exception();
    }
    // Must be set before the wake: within() decides by this flag once it resumes.
    race->done = true;
    race->wake.wake();
}

// The task's value, or TimedOut after `ms`; a late task runs on by itself, so `start` must
// hold (by value) everything it uses. `onLate` may make it end sooner.
template <typename T>
QCoro::Task<T> within(std::function<QCoro::Task<T>()> start, qint64 ms, std::function<void()> onLate = {}) {
    auto race = std::make_shared<Race<T>>();
    QCoro::Task<> runner = runInto<T>(std::move(start), race);
    // A QCoro task starts running as soon as it is created, so one that needs no suspension is
    // finished already and there is nothing to wait for.
    if (!race->done)
        co_await race->wake.wait(ms);
    // The flag decides, not the way the wait ended: a task that finished just at the deadline
    // still counts as finished.
    if (!race->done) {
        if (onLate)
            onLate();
        throw TimedOut();
    }
    // The runner has set done by now, so this costs no further waiting on the network. After it
    // exactly one of error and value is set, which makes the dereference below valid.
    co_await std::move(runner);
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(*race->value);
}

// Gives a task without a result the value true, since Race keeps its result in a std::optional and
// std::optional<void> does not exist.
QCoro::Task<bool> done(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

// Edits a copy of the fields and builds a new connection from it; the one passed in stays as it
// was, so a caller can derive several from the same original.
MediaConnection changed(const MediaConnection &c, const std::function<void(MediaConnection::Fields &)> &edit) {
    MediaConnection::Fields f = c.fields();
    edit(f);
    return MediaConnection(std::move(f));
}

AutodetectResult failed(AutodetectFailure failure) {
    AutodetectResult r;
    r.failure = failure;
    return r;
}

AutodetectResult succeeded(MediaConnection connection) {
    AutodetectResult r;
    r.connection = std::move(connection);
    return r;
}

// An empty path becomes "/", and "dav" becomes "/dav"; a path that starts with a slash is returned
// as it is.
QString withSlash(const QString &path) { return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path; }

QUrl davRoot(const QString &scheme, const QString &host, int port, const QString &path) {
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    url.setPort(port);
    url.setPath(withSlash(path));
    return url;
}

bool sameRoot(const QUrl &a, const QUrl &b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
                                                                     b.port(b.scheme() == QLatin1String("https") ? 443 : 80) &&
           withSlash(a.path()) == withSlash(b.path());
}

// Keeps scheme, host and port only. A port that was not given stays unset (-1) rather than
// becoming the scheme's default.
QUrl baseOf(const QUrl &url) {
    QUrl base;
    base.setScheme(url.scheme());
    base.setHost(url.host());
    base.setPort(url.port());
    return base;
}

// needsSignIn becomes badLogin although no credentials were sent. For webdav() both ok and
// badLogin from this first round mean that a WebDAV server is there.
WebdavCheck fromProbe(DavProbeKind kind) {
    switch (kind) {
    case DavProbeKind::open:
        return WebdavCheck::ok;
    case DavProbeKind::needsSignIn:
        return WebdavCheck::badLogin;
    case DavProbeKind::notDav:
        return WebdavCheck::notWebdav;
    case DavProbeKind::unreachable:
        break;
    }
    return WebdavCheck::unreachable;
}

bool isSocketOrTimeout(const QString &ftpCode) {
    return ftpCode == QLatin1String("socket") || ftpCode == QLatin1String("timeout") || ftpCode == QLatin1String("closed");
}

}  // namespace

MediaConnection ServerAutodetect::fromTypedUrl(const MediaConnection &connection) {
    const QString text = connection.host().trimmed();
    if (!text.contains(QLatin1String("://")))
        return connection;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return connection;
    const QString scheme = url.scheme().toLower();
    return changed(connection, [&](MediaConnection::Fields &f) {
        f.host = url.host();
        // QUrl reports -1 when the URL names no port. Then https means 443 whatever the source
        // type, and any other scheme takes the default of the source type.
        if (url.port() > 0)
            f.port = url.port();
        else if (scheme == QLatin1String("https"))
            f.port = 443;
        else
            f.port = MediaSourceTypeX::defaultPort(f.type);
        f.secure = scheme == QLatin1String("https");
        const QString path = url.path();
        // A bare "/" says nothing about the folder, so a base path entered separately is kept.
        if (!path.isEmpty() && path != QLatin1String("/"))
            f.basePath = path;
    });
}

// The hexadecimal codes may stand anywhere in the message and in either case, while "timeout",
// "socket" and "closed" must be the whole message. Whatever matches neither counts as notFound.
AutodetectFailure ServerAutodetect::smbFailure(const QString &message) {
    const QString m = message.toLower();
    for (const char *code : {"c000006d", "c0000022", "c0000072", "c0000071"})
        if (m.contains(QLatin1String(code)))
            return AutodetectFailure::badLogin;
    if (m.contains(QLatin1String("c00000cc")))
        return AutodetectFailure::notFound;
    if (m == QLatin1String("timeout") || m == QLatin1String("socket") || m == QLatin1String("closed"))
        return AutodetectFailure::unreachable;
    return AutodetectFailure::notFound;
}

AutodetectFailure ServerAutodetect::smbFailure(const SmbException &error) { return smbFailure(error.code()); }

// The object must outlive the returned task, because the checks read m_s again after suspending.
QCoro::Task<AutodetectResult> ServerAutodetect::run(MediaConnection connection, std::optional<QString> password) const {
    const MediaConnection typed = fromTypedUrl(connection);
    switch (typed.type()) {
    case MediaSourceType::dlna:
        co_return succeeded(typed);
    case MediaSourceType::ftp:
        co_return co_await ftp(typed, password);
    case MediaSourceType::smb:
        co_return co_await smb(typed, password);
    case MediaSourceType::webdav:
        break;
    }
    co_return co_await webdav(typed, password);
}

// ---- FTP

QCoro::Task<AutodetectResult> ServerAutodetect::ftp(MediaConnection connection, std::optional<QString> password) const {
    QString path = connection.basePath().value_or(QString()).trimmed();
    if (path.isEmpty())
        path = QStringLiteral("/");
    QList<int> ports;
    if (connection.port() > 0)
        ports << connection.port();
    // The standard port is a second try: a typed 2121 gives 2121 then 21, while a typed 21 or no
    // port gives 21 alone.
    if (!ports.contains(21))
        ports << 21;
    std::optional<AutodetectFailure> first;
    bool badLogin = false;
    for (int port : ports) {
        const std::optional<AutodetectFailure> f = co_await checkFtp(connection.host(), port, connection.username().value_or(QString()),
                                                                      password.value_or(QString()), path,
                                                                      connection.allowPlainPassword());
        // An empty optional from checkFtp() means success. The port that answered and the
        // filled-in path go into the result, so it can differ from what was typed.
        if (!f)
            co_return succeeded(changed(connection, [&](MediaConnection::Fields &c) {
                c.port = port;
                c.basePath = path;
            }));
        if (!first)
            first = f;
        badLogin = badLogin || *f == AutodetectFailure::badLogin;
    }
    // A refused login on any port outweighs the rest, as it is the one the user can act on.
    // Otherwise the first port tried decides: notFound on 2121 and unreachable on 21 give
    // notFound.
    co_return failed(badLogin ? AutodetectFailure::badLogin : first.value_or(AutodetectFailure::unreachable));
}

QCoro::Task<std::optional<AutodetectFailure>> ServerAutodetect::checkFtp(QString host, int port, QString username, QString password,
                                                                          QString path, bool allowPlainPassword) const {
    if (m_s.ftpProbe)
        co_return co_await m_s.ftpProbe(host, port, username, password, path);
    FtpClient::Config config;
    config.host = host;
    config.port = port;
    config.username = username.isEmpty() ? QStringLiteral("anonymous") : username;
    config.password = password.isEmpty() ? QStringLiteral("anonymous@") : password;
    config.allowPlainPassword = allowPlainPassword;
    // Shared, because a task that misses its deadline runs on after this coroutine has returned
    // and still needs the client through its lambda.
    auto client = std::make_shared<FtpClient>(config);
    FtpLimits limits;
    limits.connectMs = m_s.timeoutMs;
    limits.lineMs = m_s.timeoutMs;
    limits.listingMs = m_s.timeoutMs;
    client->setLimits(limits);
    std::optional<AutodetectFailure> outcome;
    bool signedIn = false;
    try {
        // The limits above are timeoutMs apiece, while the sign-in as a whole gets three times
        // that: 5000 ms would give 15000 ms.
        co_await within<bool>([client] { return done(client->connect()); }, 3 * m_s.timeoutMs, [client] { client->close(); });
        // Separates the two steps for the handler below: the same reply code means a refused login
        // before this point and a folder that cannot be listed after it.
        signedIn = true;
        co_await within<QList<FtpEntry>>([client, path] { return client->list(path); }, m_s.timeoutMs, [client] { client->close(); });
    } catch (const TimedOut &) {
        outcome = AutodetectFailure::unreachable;
    } catch (const FtpException &e) {
        if (isSocketOrTimeout(e.code()))
            outcome = AutodetectFailure::unreachable;
        else if (!signedIn && (e.code().contains(QLatin1String(" 530")) || e.code().contains(QLatin1String("unexpected 5"))))
            outcome = AutodetectFailure::badLogin;
        else
            outcome = AutodetectFailure::notFound;
    } catch (...) {
        outcome = AutodetectFailure::notFound;
    }
    // Reached after success and failure alike. After a timeout the late handler has closed the
    // client already, so close() has to bear a second call.
    client->close();
    co_return outcome;
}

// ---- SMB

QCoro::Task<AutodetectResult> ServerAutodetect::smb(MediaConnection connection, std::optional<QString> password) const {
    const QString share = connection.share().value_or(QString()).trimmed();
    const QString pw = password.value_or(QString());
    if (!share.isEmpty()) {
        // A share the user named is checked as it is; a missing one is reported, never
        // swapped for another share of the server.
        const MediaConnection withShare = changed(connection, [&](MediaConnection::Fields &f) { f.share = share; });
        if (const std::optional<AutodetectFailure> f = co_await checkSmb(withShare, pw))
            co_return failed(*f);
        co_return succeeded(withShare);
    }
    QStringList shares;
    try {
        shares = co_await listShares(connection.host(), connection.port(), connection.username().value_or(QString()), pw,
                                     connection.domain().value_or(QString()));
    } catch (const TimedOut &) {
        co_return failed(AutodetectFailure::unreachable);
    } catch (const SmbException &e) {
        co_return failed(smbFailure(e));
    } catch (...) {
        co_return failed(AutodetectFailure::notFound);
    }
    if (shares.isEmpty())
        co_return failed(AutodetectFailure::noShares);
    // With a single share there is nothing to ask, but it is still checked before it is reported
    // as found.
    if (shares.size() == 1) {
        const MediaConnection withShare = changed(connection, [&](MediaConnection::Fields &f) { f.share = shares.first(); });
        if (const std::optional<AutodetectFailure> f = co_await checkSmb(withShare, pw))
            co_return failed(*f);
        co_return succeeded(withShare);
    }
    // Not an error as such: the result carries the share names, and no connection, for the user to
    // pick from.
    AutodetectResult r = failed(AutodetectFailure::chooseShare);
    r.shares = shares;
    co_return r;
}

QCoro::Task<std::optional<AutodetectFailure>> ServerAutodetect::checkSmb(MediaConnection connection, QString password) const {
    if (m_s.smbProbe)
        co_return co_await m_s.smbProbe(connection, password);
    auto client = std::make_shared<SmbClient>(SmbClient::Options{connection.host(), connection.port(), connection.share().value_or(QString()),
                                                                 connection.username().value_or(QString()), password,
                                                                 connection.domain().value_or(QString())});
    // A late handler is a plain function and cannot await, so it starts the close and drops the
    // task, which carries on by itself.
    auto closeLate = [client] { auto t = client->close(); };
    std::optional<AutodetectFailure> outcome;
    const QString path = connection.basePath().value_or(QString()).trimmed();
    try {
        co_await within<bool>([client] { return done(client->connect()); }, m_s.timeoutMs, closeLate);
        co_await within<QList<SmbEntry>>([client, path] { return client->list(path); }, m_s.timeoutMs, closeLate);
    } catch (const TimedOut &) {
        outcome = AutodetectFailure::unreachable;
    } catch (const SmbException &e) {
        outcome = smbFailure(e);
    } catch (...) {
        outcome = AutodetectFailure::notFound;
    }
    // Closing must not change the outcome found above, so its own errors are dropped.
    try {
        co_await client->close();
    } catch (...) {
    }
    co_return outcome;
}

QCoro::Task<QStringList> ServerAutodetect::listShares(QString host, int port, QString username, QString password, QString domain) const {
    if (m_s.smbShares)
        co_return co_await m_s.smbShares(host, port, username, password, domain);
    // No share name is known yet, so the sign-in goes to IPC$, the share SMB servers provide for
    // such queries.
    auto client = std::make_shared<SmbClient>(SmbClient::Options{host, port, QStringLiteral("IPC$"), username, password, domain});
    auto closeLate = [client] { auto t = client->close(); };
    // The failure is held until the client is closed, because C++ allows no co_await inside a
    // catch handler. smb() then receives the original TimedOut or SmbException.
    std::exception_ptr failure;
    QStringList shares;
    try {
        co_await within<bool>([client] { return done(client->connect()); }, m_s.timeoutMs, closeLate);
        shares = co_await within<QStringList>([client] { return client->listShares(); }, m_s.timeoutMs, closeLate);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await client->close();
    } catch (...) {
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return shares;
}

// ---- WebDAV

QCoro::Task<QList<QUrl>> ServerAutodetect::webdavCandidates(MediaConnection connection) const {
    // The order is the preference: webdav() takes the first root that works. A duplicate is
    // dropped and the earlier place kept.
    QList<QUrl> out;
    auto add = [&out](const QUrl &url) {
        for (const QUrl &known : std::as_const(out))
            if (sameRoot(known, url))
                return;
        out.append(url);
    };
    const QString host = connection.host();
    const QString base = connection.basePath().value_or(QString()).trimmed();
    if (!base.isEmpty() || connection.port() != 80 || connection.secure()) {
        // Port 443 implies https even when the secure flag is off.
        const bool https = connection.secure() || connection.port() == 443;
        add(davRoot(https ? QStringLiteral("https") : QStringLiteral("http"), host, connection.port(),
                    base.isEmpty() ? QStringLiteral("/") : base));
    }
    if (m_s.outside && canHaveOutside(host)) {
        try {
            // Copied so that a lookup finishing after the deadline does not reach back into this
            // object.
            OutsideLookup lookup = m_s.outside;
            const std::optional<QString> offer =
                co_await within<std::optional<QString>>([lookup, host] { return lookup(host); }, kOutsideWaitMs);
            if (offer) {
                const QUrl url(*offer);
                if (url.isValid() && !url.host().isEmpty())
                    add(url);
            }
        } catch (...) {
            // No offer in time, or the lookup failed: nothing to add.
        }
    }
    // Five ports with four paths make up to 20 roots. The port is the outer loop, so every path on
    // https 443 comes before the first one on http 80.
    static const std::pair<const char *, int> kPorts[] = {{"https", 443}, {"http", 80}, {"http", 5005}, {"https", 5006}, {"http", 8080}};
    for (const auto &[scheme, port] : kPorts)
        for (const char *path : {"/", "/webdav/", "/dav/", "/remote.php/webdav/"})
            add(davRoot(QString::fromLatin1(scheme), host, port, QString::fromLatin1(path)));
    co_return out;
}

// Asks without credentials whether WebDAV answers at this root, so that webdav() can decide where
// a password may be sent.
QCoro::Task<WebdavCheck> ServerAutodetect::reach(QUrl url) const {
    if (m_s.webdavProbe)
        co_return co_await m_s.webdavProbe(baseOf(url), withSlash(url.path()), QString(), QString());
    // Filled only when no shared client is configured; it must live until the probe has ended. A
    // shared client stays open for the other checks.
    std::unique_ptr<HttpClient> own;
    HttpClient *client = m_s.client;
    if (!client) {
        own = std::make_unique<HttpClient>(HttpClient::Options{.connectTimeoutMs = m_s.timeoutMs, .userAgent = "Vexo Streamer/1.0"});
        client = own.get();
    }
    const DavProbeResult r = co_await probeWebdav(client, url, m_s.timeoutMs);
    if (own)
        own->close();
    co_return fromProbe(r.kind);
}

QCoro::Task<WebdavCheck> ServerAutodetect::checkWebdav(QUrl url, QString username, QString password) const {
    if (m_s.webdavProbe)
        co_return co_await m_s.webdavProbe(baseOf(url), withSlash(url.path()), username, password);
    WebdavClient::Config config;
    config.client = m_s.client;
    // Without a user name the password is left out too, and the check runs without a sign-in.
    if (!username.isEmpty()) {
        config.username = username;
        config.password = password;
    }
    WebdavClient client(baseOf(url), config);
    const WebdavCheck check = co_await client.check(withSlash(url.path()), m_s.timeoutMs);
    if (!m_s.client)
        client.close();
    co_return check;
}

QCoro::Task<AutodetectResult> ServerAutodetect::webdav(MediaConnection connection, std::optional<QString> password) const {
    const QList<QUrl> candidates = co_await webdavCandidates(connection);
    const QString typedHost = connection.host();
    const QString user = connection.username().value_or(QString());
    const QString pw = password.value_or(QString());

    // Each candidate: first without credentials; a typed-host root that answers as WebDAV is
    // then asked with them. All candidates at once; only the list order picks the winner.
    auto one = [this, typedHost, user, pw](QUrl url) -> QCoro::Task<WebdavCheck> {
        const WebdavCheck bare = co_await reach(url);
        // The user name and password go only to a URL whose host equals the typed one, and only
        // after WebDAV answered there. Other candidates keep the result of the bare check.
        if (url.host() != typedHost || user.isEmpty() || (bare != WebdavCheck::ok && bare != WebdavCheck::badLogin))
            co_return bare;
        co_return co_await checkWebdav(url, user, pw);
    };
    std::vector<QCoro::Task<WebdavCheck>> running;
    running.reserve(size_t(candidates.size()));
    // Calling one() already starts the check, so they overlap and the total wait is near that of
    // the slowest, not the sum.
    for (const QUrl &url : candidates)
        running.push_back(one(url));
    QList<WebdavCheck> checks;
    std::exception_ptr failure;
    // Awaited in list order, whichever ends first, so checks[i] belongs to candidates[i]. A single
    // check that throws fails the whole detection, even if another root answered.
    for (QCoro::Task<WebdavCheck> &t : running) {
        try {
            checks << co_await std::move(t);
        } catch (...) {
            // Every check is waited for before the failure is passed on.
            if (!failure)
                failure = std::current_exception();
            checks << WebdavCheck::unreachable;
        }
    }
    if (failure)
        std::rethrow_exception(failure);

    AutodetectResult r;
    bool badLogin = false, notWebdav = false;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QUrl &url = candidates[i];
        const WebdavCheck c = checks[i];
        if (url.host() != typedHost) {
            // An outside address is only ever offered.
            if (!r.outsideOffer && (c == WebdavCheck::ok || c == WebdavCheck::badLogin))
                r.outsideOffer = url.toString();
            // Skips the flags below, so an outside address neither becomes the connection nor
            // affects the reported failure.
            continue;
        }
        // The first working root in list order wins. The loop goes on after it, since a later
        // candidate may still supply the outside offer or set refusedInClear.
        if (c == WebdavCheck::ok && !r.connection) {
            r.connection = changed(connection, [&](MediaConnection::Fields &f) {
                f.host = url.host();
                // QUrl gives -1 for a port the URL leaves out, so the scheme's default is stored
                // instead.
                f.port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
                f.secure = url.scheme() == QLatin1String("https");
                f.basePath = url.path().isEmpty() ? QStringLiteral("/") : url.path();
            });
        }
        badLogin = badLogin || c == WebdavCheck::badLogin;
        notWebdav = notWebdav || c == WebdavCheck::notWebdav || c == WebdavCheck::insecure;
        r.refusedInClear = r.refusedInClear || c == WebdavCheck::insecure;
    }
    // The most telling result wins: with 443 unreachable, 80 not WebDAV and 5005 refusing the
    // login, the failure is badLogin. It is set even when an outside offer was found, because an
    // offer is not a connection.
    if (!r.connection)
        r.failure = badLogin ? AutodetectFailure::badLogin : notWebdav ? AutodetectFailure::notFound : AutodetectFailure::unreachable;
    co_return r;
}

}  // namespace vexo
