// The TV's backend on the home media service: saved servers as TV connections, listings,
// files, subtitles, sign-in, moves and deletes, and per server the choice between its home and
// its outside address. It keeps nothing on disk: servers and passwords live in the service's store.
#pragma once

#include "features/media/discovery/autodetect.h"
#include "features/media/media_connection.h"
#include "features/media/media_entry.h"
#include "features/media/tv_media_backend.h"

#include <QCoro/QCoroTask>
#include <QHash>

#include <functional>
#include <optional>

namespace vexo {

class MediaSourceService;
class MediaSourceStore;

class TvMediaAdapter : public TvMediaBackend {
    Q_OBJECT
public:
    using Hook = std::function<QCoro::Task<>()>;
    // Awaited before a LAN scan, and after it (also when the scan fails); none by default.
    static Hook beforeScan;
    static Hook afterScan;
    // Runs `scan` between the two hooks. A failing hook does not stop the scan; the scan's own
    // failure reaches the caller after the after-hook ran.
    static QCoro::Task<> aroundScan(std::function<QCoro::Task<>()> scan);

    using AutodetectFactory = std::function<ServerAutodetect()>;

    // By default the process-wide service and an autodetector with its own defaults (6 s).
    explicit TvMediaAdapter(MediaSourceService *service = nullptr, AutodetectFactory autodetect = {});
    ~TvMediaAdapter() override;

    QList<TvServerConnection> connections() const override;
    QCoro::Task<> loadConnections() override;
    QCoro::Task<QList<TvServerEntry>> list(TvServerConnection connection, std::optional<QString> folder) override;
    QCoro::Task<std::optional<QString>> resolveUrl(TvServerConnection connection, TvServerEntry entry) override;
    QCoro::Task<QList<TvServerEntry>> listSubtitles(TvServerConnection connection, std::optional<QString> folder) override;
    QCoro::Task<QList<TvSubtitleFile>> subtitlesFor(TvServerConnection connection, std::optional<QString> folder,
                                                    QString videoName, QStringList languages) override;
    QCoro::Task<std::optional<TvSubtitleFile>> readSubtitle(TvServerConnection connection, TvServerEntry entry) override;
    QCoro::Task<QList<TvServerConnection>> sameDeviceAs(TvServerConnection connection) override;
    QCoro::Task<bool> openSession(TvServerConnection connection) override;
    QCoro::Task<QString> moveEntry(TvServerConnection connection, TvServerEntry entry,
                                   std::optional<QString> targetFolder) override;
    QCoro::Task<> deleteEntry(TvServerConnection connection, TvServerEntry entry) override;
    QCoro::Task<QList<TvDiscoveredServer>> discover(qint64 windowMs) override;
    QCoro::Task<TvServerConnection> addDiscovered(TvDiscoveredServer server) override;
    QCoro::Task<TvSignInResult> addDiscoveredSignIn(TvDiscoveredServer server, std::optional<QString> username,
                                                    std::optional<QString> password,
                                                    std::optional<QString> share) override;
    QCoro::Task<TvServerConnection> addDiscoveredWith(TvDiscoveredServer server, TvServerReach reach,
                                                      std::optional<TvOutsideLogin> login) override;
    QCoro::Task<TvServerConnection> addManual(TvManualServer server) override;
    QCoro::Task<TvServerConnection> update(TvServerConnection connection, TvManualServer server) override;
    QCoro::Task<TvServerConnection> setReach(TvServerConnection connection, TvServerReach reach,
                                             std::optional<TvOutsideLogin> login) override;
    QCoro::Task<TvOutsideCheck> checkOutside(TvOutsideLogin login) override;
    QCoro::Task<std::optional<TvOutsideOffer>> findOutside(QString host, Cancelled cancelled, bool fresh = false) override;

    // Not part of the backend (USB disks have no such thing).
    bool canMoveInto(const TvServerConnection &connection, const TvServerEntry &entry,
                     const std::optional<QString> &targetFolder) const;
    bool canManage(const TvServerConnection &connection) const;
    QCoro::Task<> remove(TvServerConnection connection) override;

    // The address a saved server is reached at now, given the session's choice of its outside one.
    MediaConnection endpoint(const MediaConnection &server) const;
    static MediaConnection endpointFor(const MediaConnection &server, std::optional<bool> outsideChosen);
    std::optional<bool> sessionChoice(const QString &serverId) const;

    static TvServerConnection toConn(const MediaConnection &server);
    static TvServerEntry toEntry(const MediaEntry &entry);
    static MediaEntry toMedia(const TvServerEntry &entry);
    static MediaSourceType typeOf(TvServerKind kind);
    static TvServerKind kindOf(MediaSourceType type);
    // None for none or blank, else trimmed.
    static std::optional<QString> clean(const std::optional<QString> &text);

private:
    MediaSourceStore *store() const;
    std::optional<MediaConnection> lookUp(const TvServerConnection &connection) const;
    MediaConnection baseOf(const TvDiscoveredServer &server, MediaSourceType type) const;
    QCoro::Task<QList<TvServerEntry>> listKept(TvServerConnection connection, std::optional<QString> folder,
                                               bool subtitles);
    QString defaultTarget(const MediaConnection &endpoint) const;

    MediaSourceService *m_service;
    AutodetectFactory m_autodetect;
    QHash<QString, MediaConnection> m_discovered;
    QHash<QString, bool> m_session;
};

// The one adapter of the TV start (none before it).
TvMediaAdapter *tvMediaAdapter();
// Creates the adapter over the process-wide service and installs it as the TV's backend, once.
void installTvMediaAdapter();

// Points the two hooks at "acquire" and "release" on "vexotv/multicast"; every failure of
// those calls (no native handler included) is ignored.
void wireTvMulticastLock();

}  // namespace vexo
