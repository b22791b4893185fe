// The client of the SubSource API: finds the catalog title for a query, lists its subtitles in
// the wanted languages, downloads a result's ZIP and picks the right file out of it.
#pragma once

#include "features/subtitles/online_subtitle.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <optional>

namespace vexo {

class HttpClient;
class SubtitleAccounts;

class SubSourceProvider {
public:
    // Without a base: the build's setting.
    explicit SubSourceProvider(SubtitleAccounts *accounts, std::optional<QUrl> base = std::nullopt);

    QCoro::Task<QList<OnlineSubtitle>> search(SubtitleQuery query);
    QCoro::Task<FetchedSubtitle> download(OnlineSubtitle result, std::optional<SubtitleQuery> query);
    // None when the key works.
    QCoro::Task<std::optional<SubtitleServiceFailure>> check();

private:
    QList<QPair<QByteArray, QByteArray>> headers() const;
    QUrl url(const QString &encodedPath, const QList<QPair<QString, QString>> &params = {}) const;
    QCoro::Task<std::optional<nlohmann::json>> get(HttpClient &client, QString path, QList<QPair<QString, QString>> params);

    QPointer<SubtitleAccounts> m_accounts;
    QUrl m_base;
};

// (two-letter code, the service's language name), 17 pairs.
const QList<QPair<QString, QString>> &subsourceLanguages();
std::optional<qint64> subsourcePickTitle(const nlohmann::json &reply, const SubtitleQuery &query);
QList<OnlineSubtitle> subsourceParseSubtitles(const nlohmann::json &reply, const SubtitleQuery &query);
QString subsourceIso(const QString &languageName);

}  // namespace vexo
