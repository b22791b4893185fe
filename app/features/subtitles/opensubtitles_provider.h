// The client of the OpenSubtitles REST API (v1): sign-in, search, the two-step download, the
// account check, and the file hash the service matches videos by.
#pragma once

#include "features/subtitles/online_subtitle.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace vexo {

class HttpClient;
class SubtitleAccounts;

class OpenSubtitlesProvider {
public:
    struct Endpoint {
        QUrl base;       // the configured API address (https)
        QString domain;  // a signed-in reply may move the API only to this domain or below it
    };
    // Without an endpoint: the build's settings.
    explicit OpenSubtitlesProvider(SubtitleAccounts *accounts, std::optional<Endpoint> endpoint = std::nullopt);

    QCoro::Task<QList<OnlineSubtitle>> search(SubtitleQuery query);
    QCoro::Task<FetchedSubtitle> download(OnlineSubtitle result);
    // None when the account works.
    QCoro::Task<std::optional<SubtitleServiceFailure>> check();

    // The host (and port) later searches, downloads and checks go to.
    QString apiHost() const;
    const std::optional<QString> &token() const { return m_token; }

private:
    QCoro::Task<> signIn(HttpClient &client);
    QList<QPair<QByteArray, QByteArray>> headers(bool json) const;
    QUrl apiUrl(const QString &path) const;
    void moveApi(const QString &baseUrl);

    QPointer<SubtitleAccounts> m_accounts;
    Endpoint m_endpoint;
    std::optional<QString> m_token;
    QUrl m_api;  // scheme, host and port of the API
    std::optional<QString> m_signedInUser;
};

// The results of a search answer (read through the bounded JSON reader), in answer order.
QList<OnlineSubtitle> parseOpenSubtitles(const QByteArray &body);
QList<OnlineSubtitle> openSubtitlesFrom(const nlohmann::json &reply);

// The OpenSubtitles movie hash: size plus the 64-bit little-endian words of the first and last
// 64 KiB. None below 128 KiB or when a block comes back short.
using HashBlockReader = std::function<QCoro::Task<QByteArray>(qint64 start, qint64 length)>;
QCoro::Task<std::optional<QString>> openSubtitlesHash(qint64 size, HashBlockReader read);
// A local path, or an http(s) address read with ranged GETs (a server without ranges: none).
// A local file that cannot be read throws.
QCoro::Task<std::optional<QString>> openSubtitlesHashOf(QString location);

}  // namespace vexo
