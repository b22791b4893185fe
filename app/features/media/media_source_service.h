// The one service through which every screen reaches a saved home media server: listings of
// the four kinds of server, moving and deleting, and the choice between a server's home and
// outside address. Every operation opens its own protocol client and closes it again, also on
// failure; no connection is kept between calls.
#pragma once

#include "features/media/discovery/lan_scan.h"
#include "features/media/media_entry.h"
#include "features/media/media_source_store.h"
#include "features/media/outside/remote_access.h"
#include "features/media/shared_value.h"
#include "features/media/webdav/webdav_client.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class WebdavClient;

class MediaSourceService : public QObject {
    Q_OBJECT
public:
    static MediaSourceService *instance();
    MediaSourceStore *store() { return &m_store; }
    bool showHidden() const { return m_showHidden; }
    void setShowHidden(bool on) { m_showHidden = on; }

    // A new unsaved server of the kind: a new id, the kind's default port, nothing else set.
    static MediaConnection blank(MediaSourceType type);

    // ---- browsing

    // The folder's entries in the server's order (none: the server's start folder), without
    // hidden and system names unless showHidden, without recordings of adult channels while
    // adult content is hidden, and without names that cannot be one path segment.
    QCoro::Task<QList<MediaEntry>> browse(MediaConnection server, std::optional<QString> folder = std::nullopt,
                                          std::optional<QString> password = std::nullopt);
    // The entry's own caption URLs, then the one MiniDLNA derives from its URL; each once.
    static QStringList dlnaCaptionUrls(const MediaEntry &entry);
    struct Caption {
        QString fileName;
        QByteArray bytes;
    };
    // The captions that could be read (8 MiB each at most), named after the video; never fails.
    QCoro::Task<QList<Caption>> dlnaCaptions(MediaEntry entry);
    // Hidden and system names that browse leaves out (lower case).
    static bool isFilteredName(const QString &name);

    // ---- paths

    static QString trimSlash(const QString &path);
    static QString parentId(const QString &id);
    static QString childId(const QString &folder, const QString &name);
    static bool isIn(const MediaEntry &entry, const QString &folder);
    // Whether a name can be one path segment: not empty, not "." or "..", no "/" or "\".
    static bool safeName(const QString &name);
    // Whether a path holds a "." or ".." segment.
    static bool hasDotSegment(const QString &path);

    // ---- moving and deleting (failures are FileActionException)

    QCoro::Task<QString> moveEntry(MediaConnection server, MediaEntry entry, QString folder,
                                   std::optional<QString> password = std::nullopt);
    QCoro::Task<> deleteEntry(MediaConnection server, MediaEntry entry, std::optional<QString> password = std::nullopt);
    static bool canMoveInto(const MediaEntry &entry, const QString &folder);
    static FileActionFailure fileActionFailureOf(std::exception_ptr error);
    // The longest chain of nested folders whose names follow `names`; never fails.
    QCoro::Task<QList<MediaEntry>> matchFolder(MediaConnection server, QStringList names,
                                               std::optional<QString> password = std::nullopt);

    // ---- found servers, same device, outside addresses

    // One LAN scan turned into unsaved servers, WebDAV servers reachable only from outside
    // included. Outside searches for the found hosts start while the scan still runs.
    QCoro::Task<QList<MediaConnection>> discoverLan(std::function<bool()> cancelled = {});
    // Every found server as an unsaved connection: media servers, SMB, FTP, then WebDAV.
    static QList<MediaConnection> connectionsFromScan(const LanScanResult &result);
    // The scan's WebDAV servers with their outside hosts, plus WebDAV servers found only at an
    // outside address of a scanned host; each outside search waited for at most 5 s.
    QCoro::Task<QList<LanWebdav>> withOutsideWebdav(LanScanResult result, std::function<bool()> cancelled = {});
    // The offered outside address of a host with a home address; searches are shared and kept
    // for 120 s unless `fresh`. Never fails.
    QCoro::Task<std::optional<RemoteOffer>> findOutside(QString host, std::function<bool()> cancelled = {}, bool fresh = false);
    // Starts one detection for every host not searched in the last 120 s; returns at once.
    void prefetchOutside(QStringList hosts, std::function<bool()> cancelled = {});
    static constexpr qint64 kOutsideKeepMs = 120000;
    static constexpr qint64 kOutsideWaitMs = 5000;
    // Replaceable for tests: the outside-address detection of several hosts.
    static std::function<QCoro::Task<QMap<QString, RemoteAccessReport>>(QStringList hosts, std::function<bool()> cancelled)> detectOutside;
    void forgetOutsideForTest() { m_outsideOffers.clear(); }

    // The found servers that match no saved one, in the found order.
    static QList<MediaConnection> notYetSaved(const QList<MediaConnection> &found, const QList<MediaConnection> &saved);
    // A second host of an unsaved WebDAV server found by a scan (its LAN or its outside host).
    static void rememberAlias(const MediaConnection &conn, const QString &alias);
    static std::optional<QString> aliasOf(const MediaConnection &conn);

    // A sign-in check at an outside address: insecure unless https.
    QCoro::Task<WebdavCheck> checkOutside(QString url, QString username, QString password);

    struct Endpoint {
        MediaConnection conn;
        bool outside = false;
    };
    // The address to use now; never fails.
    QCoro::Task<Endpoint> activeEndpoint(MediaConnection server);
    // Whether the server answers at its home address within 1.5 s; never fails.
    static QCoro::Task<bool> insideReachable(MediaConnection server);
    static bool isLanHost(const QString &host);
    static bool canHaveOutside(const QString &host);
    // The other saved servers (not DLNA) on the same machine, in list order.
    QCoro::Task<QList<MediaConnection>> sameDeviceAs(MediaConnection server);

    // Replaceable for tests: the name lookup and this device's private IPv4 addresses.
    static std::function<QCoro::Task<QStringList>(QString host)> resolveHost;
    static std::function<QStringList()> localIPv4;

    // ---- playing, reading, downloading

    // The file's own URL, a URL of the loopback relay, or the answer that it must be copied
    // to the device first (a sign-in over plain http to a host outside the home network, or
    // a kind without a streamable address).
    QCoro::Task<Playback> playbackFor(MediaConnection server, MediaEntry entry, std::optional<QString> password = std::nullopt);
    // The whole file; "tooBig" past `limit` (checked against a known size before connecting).
    QCoro::Task<QByteArray> fetchBytes(MediaConnection server, MediaEntry entry, qint64 limit,
                                       std::optional<QString> password = std::nullopt);
    using ProgressFn = std::function<void(qint64 received, std::optional<qint64> total)>;
    // Copies the file into `file` (replaced); "cancelled" once isCancelled answers true. A
    // partly written file is left for the caller to delete.
    QCoro::Task<> downloadTo(MediaConnection server, MediaEntry entry, QString file, std::function<bool()> isCancelled,
                             ProgressFn onProgress, std::optional<QString> password = std::nullopt);


    // Callers read captions and subtitles with this limit.
    static constexpr qint64 kCaptionLimit = 8388608;
    // A plain GET of a URL with a scheme ("no url" otherwise); "http <status>" for any answer
    // but 200, "tooBig" past the limit.
    static QCoro::Task<QByteArray> fetchUrlBytes(QString url, qint64 limit);

    // ---- shared with the readers

    // The WebDAV client of a server (https when secure or on port 443).
    static std::unique_ptr<WebdavClient> webdavFor(const MediaConnection &server, const std::optional<QString> &password);
    // The DLNA control URL of a server, looked up once per server and process.
    QCoro::Task<std::optional<QString>> controlUrlFor(MediaConnection server);
    void forgetControlUrlsForTest() { m_controlUrls.clear(); }

private:
    QCoro::Task<QList<MediaEntry>> listDlna(MediaConnection server, std::optional<QString> folder);
    QCoro::Task<QList<MediaEntry>> listWebdav(MediaConnection server, std::optional<QString> folder,
                                              std::optional<QString> password);
    QCoro::Task<QList<MediaEntry>> listSmb(MediaConnection server, std::optional<QString> folder,
                                           std::optional<QString> password);
    QCoro::Task<QList<MediaEntry>> listFtp(MediaConnection server, std::optional<QString> folder,
                                           std::optional<QString> password);
    QCoro::Task<QList<MediaEntry>> listFor(MediaConnection server, std::optional<QString> folder,
                                           std::optional<QString> password);

    using OfferSlot = SharedValue<std::optional<RemoteOffer>>;
    struct OutsideSearch {
        qint64 startedMs = 0;
        std::shared_ptr<OfferSlot> answer;
    };
    bool searchedRecently(const QString &host) const;
    void dropSearch(const QString &host, const std::shared_ptr<OfferSlot> &answer);

    MediaSourceStore m_store;
    bool m_showHidden = false;
    QHash<QString, QString> m_controlUrls;
    QHash<QString, OutsideSearch> m_outsideOffers;
};

}  // namespace vexo
