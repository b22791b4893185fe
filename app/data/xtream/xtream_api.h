// The IPTV source of an Xtream Codes account: its player API, its stream addresses and the
// six catalogue lists.
#pragma once

#include "data/account_info.h"
#include "data/iptv_source.h"
#include "data/stores/profile.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrl>

#include <array>
#include <memory>
#include <optional>

namespace vexo {

class HttpClient;

class XtreamApi final : public IptvSource {
public:
    // The user agent of every API request.
    static constexpr const char *kUserAgent = "Vexo Streamer/1.0";
    // A list bigger than this is refused rather than written.
    static constexpr qint64 kMaxListBytes = 512LL * 1024 * 1024;

    struct ListAction {
        const char *key;     // "live_cats", ...
        const char *action;  // "get_live_categories", ...; the file is action + ".json"
    };
    // The six lists in the order their files are written.
    static const std::array<ListAction, 6> &listActions();

    explicit XtreamApi(Profile profile);
    ~XtreamApi() override;  // closes the client

    QCoro::Task<AccountInfo> login() override;
    QCoro::Task<qint64> downloadLists(QString folder, CancelTest isCancelled, Progress progress) override;
    QCoro::Task<bool> loadIndex(QString folder) override;

    QString liveUrl(qint64 streamId) const override;
    QString movieUrl(qint64 streamId, QString extension) const override;
    QString episodeUrl(QString episodeId, QString extension) const override;

    QCoro::Task<Json> vodInfo(qint64 streamId) override;
    QCoro::Task<Json> seriesInfo(qint64 seriesId) override;
    QCoro::Task<Json> shortEpg(qint64 streamId, int limit = 2) override;

    std::optional<StreamHeaders> headersFor(QString url) const override;
    bool isStreamHost(QString host) const override;
    void close() override;

    // The raw body of one player API action.
    QCoro::Task<QString> rawAction(QString action);

    static AccountInfo parseAccount(const Json &userInfo);
    static std::optional<QStringList> parseOutputFormats(const Json &value);

    const Profile &profile() const;

private:
    struct Core;
    static QUrl api(const Core &core, const QList<QPair<QString, QString>> &params);
    static QCoro::Task<QString> getRaw(std::shared_ptr<Core> core, QList<QPair<QString, QString>> params,
                                       qint64 timeoutMs, qint64 maxBytes);
    static QCoro::Task<QByteArray> getBody(std::shared_ptr<Core> core, QList<QPair<QString, QString>> params,
                                           qint64 timeoutMs, qint64 maxBytes);
    static QCoro::Task<qint64> fetchList(std::shared_ptr<Core> core, QString action, QString tmpPath);
    QString cred() const;

    // Shared with running requests, so a source dropped mid-call leaves them nothing dangling.
    std::shared_ptr<Core> m_core;
};

}  // namespace vexo
