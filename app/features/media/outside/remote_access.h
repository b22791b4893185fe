// Finding an outside (internet) https WebDAV address of a home server without asking the user:
// reverse names inside the home network, the router's port mappings, the names in the server's
// certificates and the outside names of a Keenetic router become candidates, and each candidate
// is probed with one WebDAV request. The detection only reads: it changes nothing on the router
// and sends no credentials. A found address is only ever an offer the user may accept.
#pragma once

#include "core/http_client.h"
#include "features/media/outside/outside_probes.h"
#include "features/media/webdav/webdav_probe.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace vexo {

enum class RemoteSource { ptr, portMapping, tls, keenetic };

// "ptr", "portMapping", "tls", "keenetic".
QString remoteSourceName(RemoteSource source);

// One outside address of one host.
struct RemoteCandidate {
    QString host;  // lower case: a DNS name or an IPv4 literal
    int port = 443;
    QList<RemoteSource> sources;  // every source that gave this host and port, in order, once each

    // The host, with ":port" unless the port is 443.
    QString authority() const;
    // "nas.example.net (ptr+tls)".
    QString text() const;
};

struct RemoteOffer {
    QUrl url;  // https, a candidate's host and port, "/webdav/", "/dav/" or "/"
    bool needsSignIn = false;
};

struct RemoteAccessReport {
    QList<RemoteCandidate> candidates;  // in the order they were first found
    QList<DavProbeResult> probes;       // in candidate order, then path order
    bool incomplete = false;            // cut off by the time limit, failed or cancelled

    // The first probe that answered as open WebDAV or with a Basic sign-in request over https;
    // none otherwise.
    std::optional<RemoteOffer> offer() const;
};

class RemoteAccessDetector {
public:
    using ProbeFn = std::function<QCoro::Task<DavProbeResult>(HttpClient *client, QUrl url, qint64 limitMs)>;
    // The response head of a plain GET, redirects not followed; none on any failure.
    using HeadFn = std::function<QCoro::Task<std::optional<HttpResponse>>(HttpClient *client, QUrl url, qint64 limitMs)>;

    struct Settings {
        const RemoteNet *net = nullptr;  // none: the real network
        qint64 budgetMs = 4000;
        qint64 gatewayMs = 1200;  // gateway search, name lookups, the Keenetic test, port mappings
        qint64 certMs = 1200;     // each certificate peek, the Keenetic redirect request
        qint64 probeMs = 1600;    // each WebDAV probe
        QList<quint16> ports{443, 5001, 8443};
        int probesPerHost = 18;
        // Replace probeWebdav and the plain GETs of the Keenetic test (tests that must not
        // leave loopback).
        ProbeFn probe;
        HeadFn plainHead;
    };

    static constexpr qint64 kExternalIpMs = 800;
    static constexpr qint64 kGraceMs = 600;  // the run is cut off this long after the budget
    // Where a Keenetic router answers for itself from inside the home network.
    static constexpr const char *kKeeneticAddress = "198.51.100.11";

    RemoteAccessDetector() = default;
    explicit RemoteAccessDetector(Settings settings) : m_settings(std::move(settings)) {}
    const Settings &settings() const { return m_settings; }

    // One report per distinct host text, keyed by the text as given. Never fails; ends at the
    // latest budget + 600 ms after the call. `cancelled` is polled between stages.
    QCoro::Task<QMap<QString, RemoteAccessReport>> detectAll(QStringList hosts, std::function<bool()> cancelled = {}) const;
    // detectAll for one host; the empty report when there is none for it.
    QCoro::Task<RemoteAccessReport> detect(QString host, std::function<bool()> cancelled = {}) const;

private:
    Settings m_settings;
};

}  // namespace vexo
