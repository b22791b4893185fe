/*
 * Joins the download service to the app state and finds out how large a remote stream is. init()
 * loads the service's queue first and then installs the hooks: profile changes flow from the state
 * to the service, while the service asks back for stream addresses and headers. The two address
 * and header hooks hold the state weakly, but the service is held by plain pointer and must
 * outlive the state's hooks. The size probe is independent of this and works from response headers
 * alone.
 */
#include "tv/tv_downloads_adapter.h"

#include "core/http_client.h"
#include "data/iptv_source.h"
#include "data/stores/profile_store.h"
#include "features/download_service.h"
#include "state/app_state.h"

#include <QPointer>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace vexo {

namespace {

std::optional<qint64> sizeFrom(const HttpResponse &r) {
    if (r.status == 206) {
        const QByteArray range = r.header("content-range");
        const QByteArray total = range.mid(range.lastIndexOf('/') + 1).trimmed();
        bool ok = false;
        const qint64 n = total.toLongLong(&ok);
        return ok && n > 0 ? std::optional<qint64>(n) : std::nullopt;
    }
    if (r.status >= 200 && r.status < 300) {
        bool ok = false;
        const qint64 n = r.header("content-length").trimmed().toLongLong(&ok);
        return ok && n > 0 ? std::optional<qint64>(n) : std::nullopt;
    }
    return std::nullopt;
}

// Makes one request and turns every exception into "unknown". Client and address are taken by
// value so that the coroutine keeps them alive while suspended.
QCoro::Task<std::optional<qint64>> askOnce(std::shared_ptr<HttpClient> client, QUrl url, bool head, qint64 timeoutMs) {
    HttpRequestSpec req;
    req.url = std::move(url);
    req.method = head ? "HEAD" : "GET";
    // One byte is enough, since the total comes with the Content-Range header. A server that
    // ignores the range answers 200, and its Content-Length is then the full size.
    if (!head)
        req.headers.append(qMakePair(QByteArray("range"), QByteArray("bytes=0-0")));
    req.connectTimeoutMs = timeoutMs;
    req.headTimeoutMs = timeoutMs;
    try {
        std::optional<qint64> size;
        // Only the head matters: the body is never read.
        co_await client->stream(
            std::move(req),
            [&size](const HttpResponse &r) {
                size = sizeFrom(r);
                return false;
            },
            [](const QByteArray &) { return false; });
        co_return size;
    } catch (...) {
        co_return std::nullopt;
    }
}

}  // namespace

QCoro::Task<std::optional<qint64>> probeDownloadSize(QString url, qint64 timeoutMs) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")))
        co_return std::nullopt;
    HttpClient::Options options;
    options.connectTimeoutMs = timeoutMs;
    auto client = std::make_shared<HttpClient>(options);
    // The GET is tried whenever HEAD gave no size, also after an error. Each request has its own
    // time limits, so the whole probe can last longer than timeoutMs.
    std::optional<qint64> size = co_await askOnce(client, parsed, true, timeoutMs);
    if (!size)
        size = co_await askOnce(client, parsed, false, timeoutMs);
    client->close();
    co_return size;
}

TvDownloadsAdapter::TvDownloadsAdapter(DownloadService *service, SizeProbe probe, QObject *parent)
    : QObject(parent), m_service(service), m_probe(std::move(probe)) {}

// Throws when there is no state or no root folder, before the service is touched. The state must
// stay alive while the service loads, as it is used again afterwards.
QCoro::Task<> TvDownloadsAdapter::init(AppState *state) {
    if (!state || state->root().isEmpty())
        throw std::runtime_error("no support folder");
    DownloadService *service = m_service;
    co_await service->init(state->root());

    state->onProfileActive = [service](const QString &id) {
        service->setActiveProfile(id);
        service->pump();
    };
    state->onProfileDeleted = [service](QString id, QList<qint64>) -> QCoro::Task<> {
        co_await service->detachProfile(id);
    };
    QPointer<AppState> weak(state);
    // Three answers are possible: an address, an empty string for "there is none", and nullopt for
    // "cannot tell now", as when the state is gone or another profile is active.
    service->streamUrlFor = [weak](const OfflineItem &item) -> std::optional<QString> {
        if (!weak)
            return std::nullopt;
        if (std::optional<QString> url = weak->offlineUrl(item))
            return url;
        // The record's account is open and has no address for it: none can be had.
        if (weak->source() && weak->active() && weak->active()->id() == item.profileId)
            return QString();
        return std::nullopt;
    };
    service->headersFor = [weak](const OfflineItem &, const QString &url) -> HttpHeaders {
        HttpHeaders out;
        if (weak && weak->source())
            if (const std::optional<StreamHeaders> h = weak->source()->headersFor(url))
                for (auto it = h->cbegin(); it != h->cend(); ++it)
                    out.append({it.key().toUtf8(), it.value().toUtf8()});
        return out;
    };
    // With no profiles listed the keep list would be empty and would spare none, so the clean-up
    // is skipped.
    if (!state->profiles().profiles().isEmpty()) {
        QStringList ids;
        for (const Profile &p : state->profiles().profiles())
            ids << p.id();
        // Not awaited: init() does not wait for the clean-up to finish, and its failure is
        // swallowed. Service and list are passed as parameters so that they outlive the temporary
        // lambda.
        [](DownloadService *s, QStringList keep) -> QCoro::Task<> {
            try {
                co_await s->detachProfilesExcept(keep);
            } catch (...) {
            }
        }(service, ids);
    }
}

}  // namespace vexo
