// The TV's one way to home media servers (and, through a wrapper, its USB disks): small value
// types for the screens, the abstract backend every TV home-media screen and the player's
// subtitle picker call, and the shared listing rules (order, playability).
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vexo {

enum class TvServerKind { dlna, webdav, ftp, smb, usb, other };
enum class TvServerReach { inside, outside, both };
enum class TvSignInFailure { unreachable, badLogin, notFound, noShares, chooseShare };
enum class TvFileActionFailure { forbidden, exists, locked, auth, unreachable, invalidTarget, readOnly, failed };
enum class TvOutsideCheck { ok, badLogin, notWebdav, unreachable, insecure };
enum class TvPlayability { ok, unsupported, notOnTizen };

QString tvServerKindName(TvServerKind kind);
QString tvFileActionFailureName(TvFileActionFailure failure);

// A saved server (or a USB disk) as the TV screens see it; its identity is the id.
struct TvServerConnection {
    QString id;
    QString name;  // the host when the saved name is empty
    TvServerKind kind = TvServerKind::dlna;
    QString host;
    std::optional<int> port;
    std::optional<QString> username;
    std::optional<QString> share;
    TvServerReach reach = TvServerReach::inside;
    std::optional<QString> outsideLabel;  // host[:port]/path of the outside address
    std::optional<QString> outsideUser;

    bool authenticated() const { return username && !username->trimmed().isEmpty(); }
    bool operator==(const TvServerConnection &o) const { return id == o.id; }
};

// One file or folder of a listing.
struct TvServerEntry {
    QString id;  // the path on SMB, FTP and WebDAV, the object id on DLNA
    QString name;
    bool isFolder = false;
    std::optional<QString> address;  // as the server lists it (DLNA, WebDAV)
    std::optional<qint64> size;
    std::optional<qint64> durationMs;
    std::optional<QString> thumbnail;
    std::optional<bool> videoHint;

    bool operator==(const TvServerEntry &) const = default;
};

struct TvSubtitleFile {
    QString name;
    QByteArray bytes;
};

// A server found on the home network and not saved yet; `id` names it until the next scan.
struct TvDiscoveredServer {
    QString name;
    QString host;
    TvServerKind kind = TvServerKind::dlna;
    QString id;
};

// What the TV add/edit form gives.
struct TvManualServer {
    TvServerKind kind = TvServerKind::dlna;
    QString name;
    QString host;
    int port = 0;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> share;
};

struct TvSignInResult {
    std::optional<TvServerConnection> connection;  // on success
    std::optional<TvSignInFailure> failure;        // on failure
    QStringList shares;                            // with chooseShare only
};

struct TvOutsideOffer {
    QString address;  // an https address that answered from outside
};

struct TvOutsideLogin {
    QString address;
    QString username;
    QString password;
};

class TvFileActionException : public std::exception {
public:
    explicit TvFileActionException(TvFileActionFailure failure);
    TvFileActionFailure failure() const { return m_failure; }
    // "TvFileActionException(<failure>)"
    QString text() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    TvFileActionFailure m_failure;
    QByteArray m_what;
};

// A call that does not fit the backend's state ("connection gone", "no outside address").
class TvStateError : public std::logic_error {
public:
    explicit TvStateError(const char *message) : std::logic_error(message) {}
};

// The folder of a playing server file: the player's subtitle picker opens there.
struct TvFolderRef {
    TvServerConnection connection;
    std::optional<QString> folder;  // none: the server's start folder
};

class TvMediaBackend : public QObject {
    Q_OBJECT
public:
    using Cancelled = std::function<bool()>;
    ~TvMediaBackend() override;

    virtual QList<TvServerConnection> connections() const = 0;
    virtual QCoro::Task<> loadConnections() = 0;
    virtual QCoro::Task<QList<TvServerEntry>> list(TvServerConnection connection, std::optional<QString> folder) = 0;
    virtual QCoro::Task<std::optional<QString>> resolveUrl(TvServerConnection connection, TvServerEntry entry) = 0;
    virtual QCoro::Task<QList<TvServerEntry>> listSubtitles(TvServerConnection connection,
                                                            std::optional<QString> folder) = 0;
    // Most wanted language first.
    virtual QCoro::Task<QList<TvSubtitleFile>> subtitlesFor(TvServerConnection connection, std::optional<QString> folder,
                                                            QString videoName, QStringList languages) = 0;
    virtual QCoro::Task<std::optional<TvSubtitleFile>> readSubtitle(TvServerConnection connection,
                                                                    TvServerEntry entry) = 0;
    virtual QCoro::Task<QList<TvServerConnection>> sameDeviceAs(TvServerConnection connection) = 0;
    // Whether the outside address is in use.
    virtual QCoro::Task<bool> openSession(TvServerConnection connection) = 0;
    // The entry's new id.
    virtual QCoro::Task<QString> moveEntry(TvServerConnection connection, TvServerEntry entry,
                                           std::optional<QString> targetFolder) = 0;
    virtual QCoro::Task<> deleteEntry(TvServerConnection connection, TvServerEntry entry) = 0;
    virtual QCoro::Task<QList<TvDiscoveredServer>> discover(qint64 windowMs) = 0;
    virtual QCoro::Task<TvServerConnection> addDiscovered(TvDiscoveredServer server) = 0;
    virtual QCoro::Task<TvSignInResult> addDiscoveredSignIn(TvDiscoveredServer server, std::optional<QString> username,
                                                            std::optional<QString> password,
                                                            std::optional<QString> share) = 0;
    virtual QCoro::Task<TvServerConnection> addDiscoveredWith(TvDiscoveredServer server, TvServerReach reach,
                                                              std::optional<TvOutsideLogin> login) = 0;
    virtual QCoro::Task<TvServerConnection> addManual(TvManualServer server) = 0;
    virtual QCoro::Task<TvServerConnection> update(TvServerConnection connection, TvManualServer server) = 0;
    virtual QCoro::Task<TvServerConnection> setReach(TvServerConnection connection, TvServerReach reach,
                                                     std::optional<TvOutsideLogin> login) = 0;
    virtual QCoro::Task<TvOutsideCheck> checkOutside(TvOutsideLogin login) = 0;
    virtual QCoro::Task<std::optional<TvOutsideOffer>> findOutside(QString host, Cancelled cancelled,
                                                                   bool fresh = false) = 0;
    // Forgets a saved server with its stored passwords; a backend without saved servers refuses
    // (TvStateError).
    virtual QCoro::Task<> remove(TvServerConnection connection);

Q_SIGNALS:
    // The saved connections (or the disks) changed.
    void connectionsChanged();
};

// The process-wide backend of the TV screens; none until the TV start installs one.
TvMediaBackend *tvMediaBackend();
// Installs the backend once; a second install is refused (false) and the backend dropped.
bool installTvMediaBackend(std::unique_ptr<TvMediaBackend> backend);
// For tests: replaces (or removes) the installed backend.
void replaceTvMediaBackendForTest(std::unique_ptr<TvMediaBackend> backend);

// ---- listing rules shared by every TV listing

// Folders first, then the names in natural order, then the ids.
int compareTvEntries(const TvServerEntry &a, const TvServerEntry &b);
QList<TvServerEntry> sortTvEntries(const QList<TvServerEntry> &entries);
// The part before the first "://" in lower case, when "://" comes after the first character.
std::optional<QString> tvUrlScheme(const std::optional<QString> &address);
TvPlayability tvPlayabilityOf(const std::optional<QString> &address, bool onTizen);
// On the platform the TV start set.
TvPlayability tvPlayabilityOf(const std::optional<QString> &address);

}  // namespace vexo
