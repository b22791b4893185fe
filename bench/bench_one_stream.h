// The player screen benchmarks' provider: one live stream, the address under test, and the
// route that opens the player screen on it.
#pragma once

#include "data/account_info.h"
#include "data/iptv_source.h"
#include "ui/shell/page_routes.h"

#include <memory>

namespace vexo::bench {

class OneStreamSource : public IptvSource {
public:
    explicit OneStreamSource(QString url) : m_url(std::move(url)) {}
    QCoro::Task<AccountInfo> login() override { co_return AccountInfo{}; }
    QCoro::Task<qint64> downloadLists(QString, CancelTest, Progress) override { co_return 0; }
    QCoro::Task<bool> loadIndex(QString) override { co_return false; }
    QString liveUrl(qint64) const override { return m_url; }
    QString movieUrl(qint64, QString) const override { return {}; }
    QString episodeUrl(QString, QString) const override { return {}; }
    QCoro::Task<Json> vodInfo(qint64) override { co_return Json::object(); }
    QCoro::Task<Json> seriesInfo(qint64) override { co_return Json::object(); }
    QCoro::Task<Json> shortEpg(qint64, int) override { co_return Json::array(); }
    std::optional<StreamHeaders> headersFor(QString) const override { return std::nullopt; }
    bool isStreamHost(QString) const override { return false; }
    void close() override {}

private:
    QString m_url;
};

// The player screen's route to the one channel "Bench".
inline PageRoute oneChannelRoute() {
    auto channel = std::make_shared<Channel>();
    channel->name = QStringLiteral("Bench");
    channel->groupKey = QStringLiteral("bench");
    channel->key = QStringLiteral("live:bench");
    channel->variants.push_back(LiveVariant{1, QStringLiteral("Bench"), QStringLiteral("HD"), 0, std::nullopt});
    return PageRoute{QString::fromLatin1(route::player), channel, {channel}, std::nullopt, false};
}

}  // namespace vexo::bench
