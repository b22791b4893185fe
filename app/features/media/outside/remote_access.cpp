/*
 * Finds the https addresses under which home servers may be reached from outside and probes them
 * for WebDAV. detectAll creates one Run, which the coroutines share, and waits for runStages up to
 * the time budget plus a grace period. The stages add candidates to the Run from reverse names,
 * router port mappings, certificates and a Keenetic router's own names, and startProbes turns them
 * into requests, once midway and once at the end. Reports are built from whatever the Run holds at
 * that moment, so a run cut short still gives partial results marked incomplete.
 * RemoteAccessReport::offer then picks the best usable probe.
 */
#include "features/media/outside/remote_access.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "features/media/host_rules.h"
#include "features/media/discovery/lan_scan.h"
#include "features/media/outside/outside_igd.h"
#include "features/media/shared_value.h"
#include "features/media/wakeup.h"

#include <QHash>
#include <QNetworkInterface>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace vexo {

// ---- the real network

const IoRemoteNet &IoRemoteNet::instance() {
    // Built at first use and kept until the program ends, so a Run may hold a plain pointer to it.
    static const IoRemoteNet net;
    return net;
}

QStringList IoRemoteNet::localIPv4() const {
    QStringList out;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        if (LanScanner::skipInterface(i.name()))
            continue;
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString text = e.ip().toString();
            // Only private addresses are kept, since runStages derives the gateway guesses from
            // them.
            if (ipv4Kind(text) == Ipv4Kind::private_)
                out << text;
        }
    }
    return out;
}

QCoro::Task<QList<SsdpDevice>> IoRemoteNet::ssdpSearch(QString searchTarget, QStringList unicastTargets, qint64 ms) const {
    return igdSsdpSearch(std::move(searchTarget), std::move(unicastTargets), ms);
}

// ---- reports and offers

QString remoteSourceName(RemoteSource source) {
    switch (source) {
    case RemoteSource::ptr: return QStringLiteral("ptr");
    case RemoteSource::portMapping: return QStringLiteral("portMapping");
    case RemoteSource::tls: return QStringLiteral("tls");
    case RemoteSource::keenetic: return QStringLiteral("keenetic");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// The default https port is left out, so the text matches what a URL would show:
// "nas.example.net", but "nas.example.net:5006". Probe addresses are built from it and serve as
// keys in the Run.
QString RemoteCandidate::authority() const { return port == 443 ? host : host + QLatin1Char(':') + QString::number(port); }

// Gives, for example, "nas.example.net (ptr+tls)", with the sources in the order they were found.
QString RemoteCandidate::text() const {
    QStringList names;
    for (RemoteSource s : sources)
        names << remoteSourceName(s);
    return authority() + QStringLiteral(" (") + names.join(QLatin1Char('+')) + QLatin1Char(')');
}

namespace {

// The order is a preference: offer scores by the index in this list, and reports sort by it.
const QStringList &probePaths() {
    static const QStringList paths{QStringLiteral("/webdav/"), QStringLiteral("/dav/"), QStringLiteral("/")};
    return paths;
}

QString probeAddress(const RemoteCandidate &c, const QString &path) { return QStringLiteral("https://") + c.authority() + path; }

}  // namespace

// Ranks usable probes by the position of their candidate, then by path, and returns the lowest
// score; none when no probe is usable.
std::optional<RemoteOffer> RemoteAccessReport::offer() const {
    const DavProbeResult *best = nullptr;
    int bestScore = INT_MAX;
    for (const DavProbeResult &p : probes) {
        // Usable means open, or asking for a sign-in with the Basic scheme; a sign-in with another
        // scheme or without one does not count.
        const bool usable = p.kind == DavProbeKind::open ||
                            (p.kind == DavProbeKind::needsSignIn && p.scheme && p.scheme->compare(QLatin1String("basic"), Qt::CaseInsensitive) == 0);
        if (!usable || p.url.scheme().toLower() != QLatin1String("https"))
            continue;
        // Lowered because Run::add stores candidate hosts in lower case.
        const QString host = p.url.host().toLower();
        const int port = p.url.port(443);
        // Stays when the probed host and port match no candidate, which ranks such a result behind
        // the known ones.
        int candidate = 999;
        for (qsizetype i = 0; i < candidates.size(); ++i)
            if (candidates[i].host == host && candidates[i].port == port) {
                candidate = int(i);
                break;
            }
        const qsizetype path = probePaths().indexOf(p.url.path());
        // The factor ten keeps the path from outweighing the candidate: the first candidate at "/"
        // scores 2 and the second at "/webdav/" 10. An unlisted path counts 9, the last place
        // within its candidate.
        const int score = candidate * 10 + (path < 0 ? 9 : int(path));
        // Strictly less, so on a tie the earlier probe stays.
        if (score < bestScore) {
            bestScore = score;
            best = &p;
        }
    }
    if (!best)
        return std::nullopt;
    return RemoteOffer{best->url, best->kind == DavProbeKind::needsSignIn};
}

// ---- one detection run

namespace {

template <typename T>
using Shared = SharedValue<T>;

template <typename T>
std::shared_ptr<Shared<T>> started(QCoro::Task<T> task, T fallback) {
    return Shared<T>::started(std::move(task), std::move(fallback));
}

using FoundGateway = std::optional<QPair<std::optional<QString>, IgdService>>;

// Closes the client at once but leaves its deletion to the event loop, because the last reference
// to a Run may go away while the client's own code is still on the stack.
struct HttpClientRelease {
    void operator()(HttpClient *client) const {
        client->close();
        client->deleteLater();
    }
};

// One request for an address and the hosts waiting for it. Once `done` is set, later hosts copy
// the result and are no longer added.
struct SharedProbe {
    bool done = false;
    DavProbeResult result;
    QStringList hosts;
};

// The state of one detection run. Coroutines hold it by shared pointer, so work that outlasts the
// caller still has valid data to write to.
struct Run {
    RemoteAccessDetector::Settings settings;
    // Not owned; it must outlive the run, including work that ends after the reports are out.
    const RemoteNet *net = nullptr;
    std::unique_ptr<HttpClient, HttpClientRelease> http;
    QStringList hosts;
    qint64 startedMs = 0;
    std::function<bool()> cancelled;
    // Set once the caller has its reports: the callback may be gone, and nothing is wanted.
    bool over = false;

    // Per host, in the order found; that order decides the ranking in offer.
    QHash<QString, QList<RemoteCandidate>> cands;
    QHash<QString, QList<QPair<QString, DavProbeResult>>> probes;
    // The addresses already scheduled for each host, which also count against the per-host limit.
    QHash<QString, QStringList> probing;
    // Keyed by address, so hosts with a common address meet at the same probe.
    QHash<QString, std::shared_ptr<SharedProbe>> shared;
    std::vector<QCoro::Task<>> pending;
    QHash<QString, std::shared_ptr<Shared<QStringList>>> ptrs;

    // The smaller of the step's cap and the rest of the budget: with a budget of 5000 ms, 4200
    // used and a cap of 1500, it gives 800. It never goes below 0, which callers take as no time
    // left.
    qint64 left(qint64 cap) const {
        const qint64 rest = settings.budgetMs - (Clock::monotonicMs() - startedMs);
        return rest <= 0 ? 0 : std::min(rest, cap);
    }

    // `over` is checked first because the callback is dropped at that point. A callback that
    // throws counts as not cancelled.
    bool isCancelled() const {
        if (over)
            return true;
        try {
            return cancelled && cancelled();
        } catch (...) {
            return false;
        }
    }

    // Host and port identify a candidate: a second find adds its source to the existing entry,
    // which keeps its place in the order.
    void add(const QString &host, const QString &name, int port, RemoteSource source) {
        QList<RemoteCandidate> &list = cands[host];
        const QString lower = name.toLower();
        for (RemoteCandidate &c : list)
            if (c.host == lower && c.port == port) {
                if (!c.sources.contains(source))
                    c.sources << source;
                return;
            }
        list << RemoteCandidate{lower, port, {source}};
    }

    // Keeps one result per address; a later one replaces the earlier.
    void store(const QString &host, const QString &address, const DavProbeResult &result) {
        QList<QPair<QString, DavProbeResult>> &list = probes[host];
        for (auto &entry : list)
            if (entry.first == address) {
                entry.second = result;
                return;
            }
        list << qMakePair(address, result);
    }

    // Sorts the probes by candidate and path instead of by arrival. With three paths, the second
    // candidate's "/dav/" takes place 4, counted from 0.
    RemoteAccessReport report(const QString &host, bool incomplete) const {
        RemoteAccessReport out;
        out.candidates = cands.value(host);
        QStringList order;
        for (const RemoteCandidate &c : std::as_const(out.candidates))
            for (const QString &path : probePaths())
                order << probeAddress(c, path);
        QList<QPair<QString, DavProbeResult>> stored = probes.value(host);
        // An address that belongs to no candidate goes last.
        const auto place = [&order](const QString &address) {
            const qsizetype i = order.indexOf(address);
            return i < 0 ? qsizetype(INT_MAX) : i;
        };
        std::stable_sort(stored.begin(), stored.end(), [&](const auto &a, const auto &b) { return place(a.first) < place(b.first); });
        for (const auto &entry : std::as_const(stored))
            out.probes << entry.second;
        // A cancelled run is incomplete too, so `over` must not be set before the reports are
        // taken.
        out.incomplete = incomplete || isCancelled();
        return out;
    }

    QMap<QString, RemoteAccessReport> reports(bool incomplete) const {
        QMap<QString, RemoteAccessReport> out;
        for (const QString &host : hosts)
            out.insert(host, report(host, incomplete));
        return out;
    }
};

DavProbeResult timedOut(const QUrl &url) {
    DavProbeResult r;
    r.url = url;
    r.kind = DavProbeKind::unreachable;
    r.error = QStringLiteral("timeout");
    return r;
}

// Probes one address and hands the result to each host that waits for it.
QCoro::Task<> runProbe(std::shared_ptr<Run> r, QString address, std::shared_ptr<SharedProbe> probe) {
    const QUrl url(address);
    const qint64 limit = r->left(r->settings.probeMs);
    // Preset as a time-out, which stands if the budget is used up before the request starts.
    DavProbeResult result = timedOut(url);
    if (limit > 0) {
        try {
            // A probe supplied in the settings takes the place of the real one.
            if (r->settings.probe)
                result = co_await r->settings.probe(r->http.get(), url, limit);
            else
                result = co_await probeWebdav(r->http.get(), url, limit);
        } catch (...) {
            // The assignment did not happen, so the URL and the unreachable kind are still those
            // of the preset; just the reason changes.
            result.error = QStringLiteral("network");
        }
    }
    // Nothing suspends between setting `done` and the loop, so a host is either in the list here
    // or sees the finished result in startProbes.
    probe->done = true;
    probe->result = result;
    for (const QString &host : std::as_const(probe->hosts))
        r->store(host, address, result);
}

// Schedules a probe for every candidate address not yet scheduled, up to the per-host limit;
// two hosts with the same address share one request.
void startProbes(const std::shared_ptr<Run> &r) {
    // Can be called again after more candidates were added: addresses already scheduled are
    // skipped, and the limit counts over both calls.
    for (const QString &host : std::as_const(r->hosts)) {
        const QList<RemoteCandidate> candidates = r->cands.value(host);
        for (const RemoteCandidate &c : candidates) {
            for (const QString &path : probePaths()) {
                const QString address = probeAddress(c, path);
                QStringList &scheduled = r->probing[host];
                // The limit counts addresses, not candidates: a limit of 6 covers two candidates
                // with three paths each.
                if (scheduled.contains(address) || scheduled.size() >= r->settings.probesPerHost)
                    continue;
                scheduled << address;
                std::shared_ptr<SharedProbe> &probe = r->shared[address];
                if (!probe) {
                    probe = std::make_shared<SharedProbe>();
                    // The host is entered before the probe starts, because a QCoro task runs at
                    // once and may finish before the call returns.
                    probe->hosts << host;
                    r->pending.push_back(runProbe(r, address, probe));
                } else if (probe->done) {
                    // The request has already ended, so its result is copied now; nobody would
                    // deliver it later.
                    r->store(host, address, probe->result);
                } else {
                    probe->hosts << host;
                }
            }
        }
    }
}

// The PTR names of `host` at the DNS server of `gateway`, asked once per run.
std::shared_ptr<Shared<QStringList>> ptrOnce(const std::shared_ptr<Run> &r, const QString &gateway, const QString &host, qint64 limit) {
    // The limit of the first call counts; a later call for the same pair gets the running or
    // finished lookup whatever limit it passes.
    std::shared_ptr<Shared<QStringList>> &slot = r->ptrs[gateway + QLatin1Char('|') + host];
    if (!slot)
        slot = started(ptrNames(*r->net, gateway, host, limit), QStringList());
    return slot;
}

QUrl plainRoot(const QString &host) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(80);
    url.setPath(QStringLiteral("/"));
    return url;
}

QCoro::Task<std::optional<HttpResponse>> plainHeadOf(HttpClient *http, QUrl url, qint64 limit) {
    HttpRequestSpec get;
    get.url = url;
    get.connectTimeoutMs = limit;
    get.deadlineMs = limit;
    std::optional<HttpResponse> head;
    try {
        co_await http->stream(
            get,
            [&head](const HttpResponse &h) {
                // The head is copied out, and the false result ends the transfer before the body.
                head = h;
                return false;
            },
            [](const QByteArray &) { return false; });
    } catch (...) {
        // A failure discards a head that has already arrived, so callers get either a clean
        // exchange or none.
        head.reset();
    }
    co_return head;
}

// The head of a plain GET of "/" at host:80, redirects not followed, the body never read.
QCoro::Task<std::optional<HttpResponse>> headOfRoot(std::shared_ptr<Run> r, QString host, qint64 limit) {
    if (limit <= 0)
        co_return std::nullopt;
    try {
        if (r->settings.plainHead)
            co_return co_await r->settings.plainHead(r->http.get(), plainRoot(host), limit);
        co_return co_await plainHeadOf(r->http.get(), plainRoot(host), limit);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Checks the texts from the gateway's description first and asks its web page only when they do
// not settle the matter.
QCoro::Task<bool> isKeenetic(std::shared_ptr<Run> r, QString gatewayHost, FoundGateway found, qint64 limit) {
    QStringList parts;
    if (found)
        parts << found->first.value_or(QString()) << found->second.server.value_or(QString())
              << found->second.modelName.value_or(QString());
    if (parts.join(QLatin1Char(' ')).toLower().contains(QLatin1String("keenetic")))
        co_return true;
    const std::optional<HttpResponse> head = co_await headOfRoot(r, gatewayHost, limit);
    if (!head)
        co_return false;
    for (const auto &h : head->headers) {
        // Header names are case-insensitive, so they are lowered before the prefixes are compared.
        const QByteArray name = h.first.toLower();
        if (name.startsWith("x-ndm-") || name.startsWith("ndm-"))
            co_return true;
    }
    co_return false;
}

// Takes the host from the Location header of a redirect, and only if it is a public name; an
// answer outside 300 to 399 gives none.
QCoro::Task<std::optional<QString>> redirectHost(std::shared_ptr<Run> r, qint64 limit) {
    const std::optional<HttpResponse> head = co_await headOfRoot(r, QString::fromLatin1(RemoteAccessDetector::kKeeneticAddress), limit);
    if (!head || head->status < 300 || head->status > 399)
        co_return std::nullopt;
    const QString host = QUrl(QString::fromLatin1(head->header("location"))).host();
    if (!isPublicName(host))
        co_return std::nullopt;
    co_return normalizeName(host);
}

// A task with a ready value, so both branches of the choice in runStages have the same type.
QCoro::Task<bool> answer(bool value) { co_return value; }

// Keeps the first of each group of equal names, in the order given; names that normalize to
// nothing are dropped.
QStringList normalizedNames(const QStringList &names) {
    QStringList out;
    for (const QString &n : names) {
        const QString name = normalizeName(n);
        if (!name.isEmpty() && !out.contains(name))
            out << name;
    }
    return out;
}

// Runs the stages in order of dependency: the gateway and name lookups, then its port mappings, a
// first round of probes, the certificates, and a second round for what these added. Lookups that
// do not need each other are started together and awaited later, so their waiting times overlap.
QCoro::Task<> runStages(std::shared_ptr<Run> r) {
    // Gateway candidates: ".1" of every private network of the device.
    QStringList gateways;
    for (const QString &a : r->net->localIPv4()) {
        const QString g = a.left(a.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".1");
        if (!gateways.contains(g))
            gateways << g;
    }
    const qint64 d1 = r->left(r->settings.gatewayMs);
    // Already running from here on and awaited further down, so the name lookups below overlap
    // with it.
    QCoro::Task<FoundGateway> igd = findIgd(r->http.get(), gateways, d1, *r->net);

    // Name lookups of private addresses: each gateway's DNS server and the system resolver.
    QStringList named;
    QHash<QString, std::shared_ptr<Shared<QStringList>>> system;
    for (const QString &host : std::as_const(r->hosts)) {
        if (ipv4Kind(host) != Ipv4Kind::private_)
            continue;
        named << host;
        // The returned value is dropped on purpose: the Run keeps the lookup, and the later
        // ptrOnce call picks it up.
        for (const QString &g : std::as_const(gateways))
            ptrOnce(r, g, host, d1);
        system.insert(host, started(r->net->systemReverse(host, d1), QStringList()));
    }

    FoundGateway found;
    try {
        // A failed search counts as no gateway found, and the run goes on with the guessed one.
        found = co_await std::move(igd);
    } catch (...) {
    }
    // Without a found gateway the first guess serves; it is empty when the device has no private
    // network.
    const QString gatewayHost = found ? QUrl(found->second.location).host() : gateways.value(0);

    std::shared_ptr<Shared<bool>> keenetic = started(gatewayHost.isEmpty() ? answer(false) : isKeenetic(r, gatewayHost, found, d1), false);

    QHash<QString, QStringList> ptrNamesOf;
    for (const QString &host : std::as_const(named)) {
        QStringList names;
        // Awaited in a fixed order, gateways before the system resolver, so the order of the
        // candidates does not depend on which answer comes first.
        for (const QString &g : std::as_const(gateways))
            names << co_await *ptrOnce(r, g, host, d1);
        names << co_await *system.value(host);
        if (!gatewayHost.isEmpty() && !gateways.contains(gatewayHost))
            names << co_await *ptrOnce(r, gatewayHost, host, r->left(r->settings.gatewayMs));
        const QStringList clean = normalizedNames(names);
        // The full list is kept for the certificate stage, which filters it again; only public
        // names become candidates here.
        ptrNamesOf.insert(host, clean);
        for (const QString &name : clean)
            if (isPublicName(name))
                r->add(host, name, 443, RemoteSource::ptr);
    }

    const bool isKeeneticRouter = co_await *keenetic;

    if (found) {
        IgdClient client(r->http.get());
        std::optional<QString> external;
        try {
            external = co_await client.externalIp(found->second, r->left(RemoteAccessDetector::kExternalIpMs));
        } catch (...) {
        }
        // A router whose own external address is not public sits behind a further network, so its
        // port mappings would not lead in from the internet.
        const bool publicExternal = external && ipv4Kind(*external) == Ipv4Kind::public_;
        QList<IgdPortMapping> mappings;
        const qint64 listing = r->left(r->settings.gatewayMs);
        if (publicExternal && !r->isCancelled() && listing > 0) {
            try {
                // Takes a point in time, not a duration, hence the clock reading is added.
                mappings = co_await client.mappings(found->second, Clock::monotonicMs() + listing);
            } catch (...) {
            }
        }
        // A mapping counts when it is enabled, uses TCP and points at exactly this host. The
        // candidate gets the external port: 8443 forwarded to port 443 inside becomes port 8443 at
        // the external address.
        if (publicExternal)
            for (const QString &host : std::as_const(r->hosts))
                for (const IgdPortMapping &m : std::as_const(mappings))
                    if (m.internalClient == host && m.protocol == QLatin1String("TCP") && m.enabled)
                        r->add(host, *external, m.externalPort, RemoteSource::portMapping);
    }

    if (r->isCancelled())
        co_return;
    // The first probes start before the certificates are read, so both use the remaining budget
    // side by side.
    startProbes(r);

    // Certificates of names and private addresses; all peeks at once.
    const qint64 d2 = r->left(r->settings.certMs);
    // Remembers host and port with the pending result, because the port decides which candidates a
    // certificate adds.
    struct Peek {
        QString host;
        quint16 port;
        std::shared_ptr<Shared<std::optional<TlsPeer>>> peer;
    };
    std::vector<Peek> peeks;
    for (const QString &host : std::as_const(r->hosts)) {
        // An IP literal that is not private is skipped; host names and private addresses go on.
        if (isIpLiteral(host) && ipv4Kind(host) != Ipv4Kind::private_)
            continue;
        for (quint16 port : std::as_const(r->settings.ports)) {
            // Asked without a server name, which yields the certificate the server shows by
            // default.
            peeks.push_back({host, port, started(r->net->tlsPeer(host, port, d2, std::nullopt), std::optional<TlsPeer>())});
            // Server names are tried on 443 alone, at most two per host, since a server may pick
            // another certificate for each name.
            if (port != 443)
                continue;
            int given = 0;
            for (const QString &name : ptrNamesOf.value(host)) {
                if (given >= 2)
                    break;
                if (!isPublicName(name))
                    continue;
                ++given;
                peeks.push_back({host, port, started(r->net->tlsPeer(host, port, d2, name), std::optional<TlsPeer>())});
            }
        }
    }

    // A Keenetic router that is itself one of the hosts: its own outside names.
    const bool askKeenetic = isKeeneticRouter && !gatewayHost.isEmpty() && r->hosts.contains(gatewayHost);
    // Shared by both tasks, so the list lives as long as either still writes to it.
    auto keeneticNames = std::make_shared<QStringList>();
    std::shared_ptr<Shared<bool>> keeneticPeek, keeneticRedirect;
    if (askKeenetic) {
        // The lambdas capture nothing and take what they need as parameters: a coroutine copies
        // its parameters into its frame, while captures would vanish with the lambda.
        auto collect = [](QCoro::Task<QStringList> names, std::shared_ptr<QStringList> into) -> QCoro::Task<bool> {
            const QStringList arrived = co_await std::move(names);
            for (const QString &n : arrived)
                if (!into->contains(n))
                    into->append(n);
            co_return true;
        };
        auto peekNames = [](const RemoteNet *net, qint64 limit) -> QCoro::Task<QStringList> {
            const std::optional<TlsPeer> peer = co_await net->tlsPeer(QString::fromLatin1(RemoteAccessDetector::kKeeneticAddress), 443, limit, std::nullopt);
            co_return peer ? usableCertNames(peer->names) : QStringList();
        };
        auto redirectNames = [](std::shared_ptr<Run> run, qint64 limit) -> QCoro::Task<QStringList> {
            const std::optional<QString> host = co_await redirectHost(run, limit);
            co_return host ? QStringList{*host} : QStringList();
        };
        keeneticPeek = started(collect(peekNames(r->net, d2), keeneticNames), false);
        keeneticRedirect = started(collect(redirectNames(r, d2), keeneticNames), false);
    }

    // Awaited in the order started, not as answers arrive, so the ranking of the candidates is
    // repeatable.
    for (const Peek &p : peeks) {
        const std::optional<TlsPeer> peer = co_await *p.peer;
        if (!peer)
            continue;
        for (const QString &name : usableCertNames(peer->names)) {
            // Each name is tried at 443 whatever port showed the certificate. A certificate seen
            // on 5001 adds the name at 5006 as well, and one seen on 8443 adds it at 8443.
            r->add(p.host, name, 443, RemoteSource::tls);
            if (p.port == 5001)
                r->add(p.host, name, 5006, RemoteSource::tls);
            else if (p.port == 8443)
                r->add(p.host, name, 8443, RemoteSource::tls);
        }
    }
    if (askKeenetic) {
        // Both tasks must have ended before the shared list is read.
        co_await *keeneticPeek;
        co_await *keeneticRedirect;
        for (const QString &name : std::as_const(*keeneticNames))
            r->add(gatewayHost, name, 443, RemoteSource::keenetic);
    }

    if (r->isCancelled())
        co_return;
    // Schedules the addresses that are new since the first round, as far as the per-host limit
    // allows.
    startProbes(r);
    // The probes already run side by side, so waiting for them in turn takes about as long as the
    // slowest. An exception from one does not end the wait for the others.
    for (size_t i = 0; i < r->pending.size(); ++i) {
        try {
            co_await std::move(r->pending[i]);
        } catch (...) {
        }
    }
}

}  // namespace

// Runs the stages once for all hosts, so that gateway search and shared probes are not repeated,
// and returns a report for each distinct host.
QCoro::Task<QMap<QString, RemoteAccessReport>> RemoteAccessDetector::detectAll(QStringList hosts, std::function<bool()> cancelled) const {
    auto run = std::make_shared<Run>();
    run->settings = m_settings;
    run->net = m_settings.net ? m_settings.net : &IoRemoteNet::instance();
    run->http.reset(new HttpClient(HttpClient::Options{}));
    for (const QString &h : hosts)
        if (!run->hosts.contains(h))
            run->hosts << h;
    for (const QString &h : std::as_const(run->hosts)) {
        run->cands.insert(h, {});
        run->probes.insert(h, {});
        run->probing.insert(h, {});
    }
    run->cancelled = std::move(cancelled);
    run->startedMs = Clock::monotonicMs();

    // Shared with the body, which may still be running and set its flags after this call has
    // returned.
    struct Finish {
        bool done = false;
        bool failed = false;
        Wakeup wake;
    };
    auto finish = std::make_shared<Finish>();
    // Turns an exception into a flag and wakes the waiter in either case; otherwise a failure
    // would be noticed only at the time limit.
    auto body = [](std::shared_ptr<Run> r, std::shared_ptr<Finish> f) -> QCoro::Task<> {
        try {
            co_await runStages(r);
        } catch (...) {
            f->failed = true;
        }
        f->done = true;
        f->wake.wake();
    };
    QCoro::Task<> running = body(run, finish);
    // The body may have ended without suspending, in which case there is nothing to wait for. The
    // grace time lets steps that were limited by the budget return before the run is cut off.
    if (!finish->done)
        co_await finish->wake.wait(m_settings.budgetMs + kGraceMs);
    // Taken before `over` is set, since isCancelled would then mark each report incomplete.
    const QMap<QString, RemoteAccessReport> reports = run->reports(!finish->done || finish->failed);
    // Work still running ends on its own and reaches no report.
    run->over = true;
    // Drops the caller's callback, and whatever it captured, even while late work still holds the
    // Run.
    run->cancelled = nullptr;
    run->http->close();
    co_return reports;
}

// One host through the same run; a missing entry would come out as an empty report.
QCoro::Task<RemoteAccessReport> RemoteAccessDetector::detect(QString host, std::function<bool()> cancelled) const {
    const QMap<QString, RemoteAccessReport> all = co_await detectAll({host}, std::move(cancelled));
    co_return all.value(host);
}

}  // namespace vexo
