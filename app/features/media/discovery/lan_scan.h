// The LAN scan: one pass over the home network that finds media servers (multicast and unicast
// SSDP, description URLs of common ports), SMB hosts (a TCP sweep of the private /24 networks
// on port 445), FTP hosts and WebDAV servers. All socket work goes through LanNet; the work is
// throttled by three task pools and the sweep by a time budget.
#pragma once

#include "features/media/dlna/dlna_client.h"
#include "features/media/discovery/lan_net.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace vexo {

struct LanMediaServer {
    DlnaServer server;
    QString location;                  // the description URL it was read from
    std::optional<QString> ssdpUdn;    // from the SSDP USN that led to it
    QSet<QString> via;                 // "multicast", "unicast", "probe"

    // The server's own UDN, else the one of the SSDP reply (both trimmed); none when both are empty.
    std::optional<QString> udn() const;
};

struct LanSmbHost {
    QString host;
    int port = 445;
    std::optional<QString> name;  // the friendly name of a media server on the same host
};

struct LanFtpHost {
    QString host;
    int port = 21;
    std::optional<QString> name;
};

struct LanWebdav {
    QString host;  // the LAN host
    QUrl root;     // scheme, host, port and root path
    bool fromOutside = false;
    std::optional<QString> outsideHost;
    std::optional<QString> name;
};

struct LanScanResult {
    QList<LanMediaServer> mediaServers;
    QList<LanSmbHost> smbHosts;
    QList<LanFtpHost> ftpHosts;
    QList<LanWebdav> webdav;
    QStringList hostsUp;
    int targetCount = 0;
    int upCount = 0;
    bool truncated = false;
    qint64 elapsedMs = 0;

    LanScanResult withWebdav(QList<LanWebdav> list) const;
    // Media server hosts, then SMB, FTP and WebDAV hosts, in list order, each once.
    QStringList serviceHosts() const;
};

class LanScanner {
public:
    using DescribeFn = std::function<QCoro::Task<std::optional<DlnaServer>>(QString location, qint64 timeoutMs)>;

    static constexpr qint64 multicastWindow = 3000;
    static constexpr qint64 connectTimeout = 700;
    static constexpr int connectConcurrency = 48;
    static constexpr qint64 describeTimeout = 2500;
    static constexpr qint64 probeDescribeTimeout = 1500;
    static constexpr int describeConcurrency = 8;
    static constexpr qint64 sweepBudget = 5000;
    static constexpr int maxHosts = 1024;
    static constexpr int maxSsdpLocations = 32;
    static constexpr qint64 replyWindow = 1200;
    static constexpr qint64 propfindTimeout = 1200;

    // Reads descriptions; its creator closes it after the scan.
    DlnaClient *dlna = nullptr;
    LanNet *net = &IoLanNet::instance();
    // The multicast search; the media source service passes DlnaClient::discover.
    std::function<QCoro::Task<QList<SsdpDevice>>(qint64 windowMs)> multicastSearch;
    // Gets the hosts of every service found by the end of the TCP sweep, once.
    std::function<void(const QStringList &hosts)> onSwept;
    // Polled; true winds the scan down.
    std::function<bool()> cancelled;
    // Replaces dlna->describe (tests).
    DescribeFn describe;

    // Never fails on network trouble; an error of `cancelled` during the final wait reaches the caller.
    QCoro::Task<LanScanResult> scan() const;

    // The IPv4 hosts of the private /24 networks of the LAN interfaces, at most 1024.
    static QStringList sweepTargets(const QList<LanAddress> &addresses);
    // Whether an interface is one the scan leaves alone (tunnels, VPNs, bridges, virtual ones).
    static bool skipInterface(const QString &name);
    // The WebDAV root path of a web server from its replies to the four probe paths; none when
    // the server is not taken for WebDAV.
    static std::optional<QString> webdavRoot(int port, const QMap<QString, std::optional<LanHttpReply>> &replies);
    static const QStringList &probePaths();
    // "scheme://host:port/path?query" with the scheme's default port written out; none unless
    // http(s) with a host.
    static std::optional<QString> locationKey(const QString &location);
    // The host's IPv4 number (the largest 32-bit number for anything else) times 65536 plus the port.
    static quint64 hostOrder(const QString &host, int port);
};

}  // namespace vexo
