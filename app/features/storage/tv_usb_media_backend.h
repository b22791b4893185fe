// The TV's home-media backend with its USB disks: every attached volume of the disk list is one
// more connection (kind usb) beside the saved servers. Disk calls are served from the local file
// system or, where the TV only grants a folder tree in its picker, from documents read over the
// storage channel; every other call goes to the wrapped backend of the saved servers unchanged.
#pragma once

#include "features/media/tv_media_backend.h"
#include "features/storage/tv_storage.h"

#include <QHash>
#include <QPointer>

#include <memory>
#include <optional>

namespace vexo {

class TvUsbMediaBackend : public TvMediaBackend {
    Q_OBJECT
public:
    static constexpr qint64 kSubtitleMax = 8388608;
    static constexpr const char *kOwnFolderName = "Vexo Player";
    // The TV host's package: where the TV keeps an app's folder on a disk it did not report.
    static constexpr const char *kAppIdentifier = "tv.vexo.player";

    struct ReadAccess {
        bool granted = false;
        TvReadMode mode = TvReadMode::permission;
        bool operator==(const ReadAccess &) const = default;
    };

    // `adapter` serves the saved servers; the disks come from `storage` (the process's by default).
    explicit TvUsbMediaBackend(std::unique_ptr<TvMediaBackend> adapter, TvStorage *storage = nullptr);
    ~TvUsbMediaBackend() override;

    TvMediaBackend *adapter() const { return m_adapter.get(); }
    TvStorage *storage() const { return m_storage; }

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
    // A disk is no saved server: refused (TvStateError); the others go to the adapter.
    QCoro::Task<> remove(TvServerConnection connection) override;

    // Of the disks alone: what the server screen asks when the user opens one.
    // Where the app's own folder lies on the disk, as the user finds it from the disk's top.
    QString ownFolderOf(const TvServerConnection &connection) const;
    // None on success: the TV granted a tree (the next top listing picks it up).
    QCoro::Task<std::optional<TvPickFailure>> pickFolder(TvServerConnection connection);
    QCoro::Task<bool> requestReadAccess();
    // Whether more than the app's own folder of that disk can be read now, and by which means.
    QCoro::Task<ReadAccess> readAccess(TvServerConnection connection);

    // A granted tree that is a whole disk ("…/tree/<volume>:"), not a folder on one.
    static bool isDiskTop(const QString &treeUri);
    static TvServerConnection connectionOf(const TvVolume &volume);
    static bool isDisk(const TvServerConnection &connection) { return connection.kind == TvServerKind::usb; }
    // Disk id → the content URI of the tree the TV granted for it (kept in memory only).
    const QHash<QString, QString> &grantedTrees() const { return m_grantedTrees; }

private:
    std::optional<TvVolume> volumeOf(const TvServerConnection &connection) const;
    // A local folder's direct children, filtered; `top` drops the system folders, `skip` one path.
    QCoro::Task<QList<TvServerEntry>> entries(QString folder, bool top, std::optional<QString> skip = {});
    QCoro::Task<QList<TvServerEntry>> documents(QString uri, bool top);
    // The file at `path` when it really lies inside `top` (the disk) and is at most 8 MiB.
    std::optional<QByteArray> readLocal(const QString &path, const QString &top) const;

    std::unique_ptr<TvMediaBackend> m_adapter;
    QPointer<TvStorage> m_storage;
    QHash<QString, QString> m_grantedTrees;
};

// The one USB backend of the TV start (none before it, or when another backend was installed).
TvUsbMediaBackend *tvUsbMediaBackend();
// Creates the backend over a new adapter of the process-wide media service and installs it as
// the TV's backend, once.
void installTvUsbMediaBackend();

}  // namespace vexo
