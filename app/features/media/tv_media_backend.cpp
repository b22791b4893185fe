/*
 * Keeps the one process-wide TV backend pointer and the pure rules shared by the listings.
 * tvMediaBackend() gives null until installTvMediaBackend() has put a backend in. Sorting goes
 * through compareTvEntries(), and playability is judged from the address text alone, mostly by the
 * scheme that tvUrlScheme() cuts out.
 */
#include "features/media/tv_media_backend.h"

#include "core/text_helpers.h"
#include "platform/platform_tag.h"

#include <algorithm>

namespace vexo {

namespace {

// Lives for the process: never destroyed at exit, after the objects it talks to.
TvMediaBackend *&installed() {
    // Handed out by reference, so install and replace write the same slot that tvMediaBackend()
    // reads.
    static TvMediaBackend *backend = nullptr;
    return backend;
}

}  // namespace

QString tvServerKindName(TvServerKind kind) {
    switch (kind) {
    case TvServerKind::dlna: return QStringLiteral("dlna");
    case TvServerKind::webdav: return QStringLiteral("webdav");
    case TvServerKind::ftp: return QStringLiteral("ftp");
    case TvServerKind::smb: return QStringLiteral("smb");
    case TvServerKind::usb: return QStringLiteral("usb");
    case TvServerKind::other: return QStringLiteral("other");
    }
    // Reached only by a value outside the enum; with no default case, a compiler that checks enum
    // switches can point out a kind without a name.
    return {};
}

QString tvFileActionFailureName(TvFileActionFailure failure) {
    switch (failure) {
    case TvFileActionFailure::forbidden: return QStringLiteral("forbidden");
    case TvFileActionFailure::exists: return QStringLiteral("exists");
    case TvFileActionFailure::locked: return QStringLiteral("locked");
    case TvFileActionFailure::auth: return QStringLiteral("auth");
    case TvFileActionFailure::unreachable: return QStringLiteral("unreachable");
    case TvFileActionFailure::invalidTarget: return QStringLiteral("invalidTarget");
    case TvFileActionFailure::readOnly: return QStringLiteral("readOnly");
    case TvFileActionFailure::failed: return QStringLiteral("failed");
    }
    return {};
}

// text() reads m_failure, so m_failure has to stay declared before m_what in the class. The bytes
// are kept as a member because what() returns a pointer into them.
TvFileActionException::TvFileActionException(TvFileActionFailure failure)
    : m_failure(failure), m_what(text().toUtf8()) {}

QString TvFileActionException::text() const {
    return QStringLiteral("TvFileActionException(") + tvFileActionFailureName(m_failure) + QLatin1Char(')');
}

TvMediaBackend::~TvMediaBackend() = default;

// The unreachable co_return makes this a coroutine, so the exception is held in the task and
// reaches the caller at co_await, not at the call.
QCoro::Task<> TvMediaBackend::remove(TvServerConnection connection) {
    Q_UNUSED(connection);
    throw TvStateError("no saved servers here");
    co_return;
}

TvMediaBackend *tvMediaBackend() { return installed(); }

bool installTvMediaBackend(std::unique_ptr<TvMediaBackend> backend) {
    if (installed() || !backend)
        return false;
    installed() = backend.release();
    return true;
}

// Pointers taken from tvMediaBackend() before this call dangle afterwards. A null argument leaves
// the slot empty.
void replaceTvMediaBackendForTest(std::unique_ptr<TvMediaBackend> backend) {
    delete installed();
    installed() = backend.release();
}

int compareTvEntries(const TvServerEntry &a, const TvServerEntry &b) {
    if (a.isFolder != b.isFolder)
        return a.isFolder ? -1 : 1;
    if (const int byName = naturalCompare(a.name, b.name))
        return byName;
    // Zero comes out only for two entries of the same sort with equal names and equal ids.
    return a.id.compare(b.id);
}

QList<TvServerEntry> sortTvEntries(const QList<TvServerEntry> &entries) {
    QList<TvServerEntry> out = entries;
    std::stable_sort(out.begin(), out.end(),
                     [](const TvServerEntry &a, const TvServerEntry &b) { return compareTvEntries(a, b) < 0; });
    return out;
}

std::optional<QString> tvUrlScheme(const std::optional<QString> &address) {
    if (!address)
        return std::nullopt;
    const qsizetype at = address->indexOf(QStringLiteral("://"));
    if (at < 1)
        return std::nullopt;
    return address->left(at).toLower();
}

TvPlayability tvPlayabilityOf(const std::optional<QString> &address, bool onTizen) {
    if (address && (address->startsWith(QLatin1Char('/')) || address->startsWith(QStringLiteral("file://"))))
        return onTizen ? TvPlayability::notOnTizen : TvPlayability::ok;
    const std::optional<QString> scheme = tvUrlScheme(address);
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
        return TvPlayability::ok;
    if (scheme == QStringLiteral("ftp") || scheme == QStringLiteral("content"))
        return onTizen ? TvPlayability::notOnTizen : TvPlayability::ok;
    return TvPlayability::unsupported;
}

TvPlayability tvPlayabilityOf(const std::optional<QString> &address) {
    return tvPlayabilityOf(address, platformTag() == QStringLiteral("tizen"));
}

}  // namespace vexo
