// Read-only questions to the home router over UPnP Internet Gateway Device: its SSDP search,
// the WAN connection service of its description, its external address and its port mappings.
// Only actions whose name begins with "Get" are ever sent: nothing on the router is changed.
#pragma once

#include "core/http_client.h"
#include "features/media/dlna/dlna_client.h"
#include "features/media/host_rules.h"
#include "features/media/outside/outside_probes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace vexo {

struct IgdService {
    QString location;
    QString controlUrl;
    QString serviceType;
    std::optional<QString> server;
    std::optional<QString> modelName;
    QString host() const;
};

struct IgdStatus {
    std::optional<QString> externalIp;
    std::optional<Ipv4Kind> externalKind() const;
    bool publicAddress() const;
};

struct IgdPortMapping {
    int externalPort = 0;
    QString protocol;
    QString internalClient;
    bool enabled = true;
};

// An action that would change something on the router.
class IgdArgumentError : public std::invalid_argument {
public:
    explicit IgdArgumentError(const QString &action)
        : std::invalid_argument("action: read-only: Get* actions only: " + action.toStdString()) {}
};

using IgdArguments = QList<QPair<QString, QString>>;

class IgdClient {
public:
    static constexpr const char *kGatewayType = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
    static constexpr qint64 kMappingMs = 600;
    static constexpr int kMaxMappings = 32;

    explicit IgdClient(HttpClient *http) : m_http(http) {}

    QCoro::Task<std::optional<IgdService>> describe(QString location, std::optional<QString> server, qint64 limitMs) const;
    static std::optional<IgdService> parseDescription(const QString &text, const QString &location, const std::optional<QString> &server);
    // Throws IgdArgumentError, before anything is sent, for an action not beginning with "Get".
    QCoro::Task<std::optional<QMap<QString, QString>>> get(IgdService service, QString action, qint64 limitMs,
                                                          IgdArguments arguments = {}) const;
    QCoro::Task<std::optional<QString>> externalIp(IgdService service, qint64 limitMs) const;
    // Read until `deadlineMs` (on the app's monotonic clock) passes.
    QCoro::Task<QList<IgdPortMapping>> mappings(IgdService service, qint64 deadlineMs) const;

    static QString soapBody(const QString &serviceType, const QString &action, const IgdArguments &arguments);
    static QMap<QString, QString> parseSoapResponse(const QString &text);

private:
    HttpClient *m_http;
};

// The distinct SSDP answers heard within `ms`, searched by multicast and at each unicast target.
QCoro::Task<QList<SsdpDevice>> igdSsdpSearch(QString searchTarget, QStringList unicastTargets, qint64 ms);
// The gateway among the answers (candidates' own answers first, at most three descriptions):
// the SSDP server text and the service; none when no answer has a WAN connection service.
QCoro::Task<std::optional<QPair<std::optional<QString>, IgdService>>> findIgd(HttpClient *http, QStringList gatewayCandidates,
                                                                               qint64 limitMs,
                                                                               const RemoteNet &net = IoRemoteNet::instance());

}  // namespace vexo
