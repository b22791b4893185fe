// The IPTV source of an M3U profile: a playlist link (optionally with a guide link and a user
// agent) turned into the same six lists an Xtream account gives, downloaded only when it changed,
// with stream addresses and headers from the M3U index and a guide kept fresh from XMLTV.
#pragma once

#include "data/iptv_source.h"
#include "data/stores/profile.h"

#include <QFuture>

#include <memory>

namespace vexo {

class M3uSource final : public IptvSource {
public:
    static constexpr const char *kDefaultUserAgent = "Vexo Streamer/1.0";
    // A playlist bigger than this is refused.
    static constexpr qint64 kMaxPlaylistBytes = 300LL * 1024 * 1024;

    explicit M3uSource(Profile profile);
    ~M3uSource() override;  // closes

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

    // Starts a guide refresh unless one runs; the future ends with it and never fails.
    QFuture<void> refreshGuide();

    // The guide link in use: the profile's, else the playlist header's first; empty without one.
    QString guideUrl() const;
    bool hasGuide() const;
    bool guideRunning() const;

    // Tests use a small cap instead of 300 MiB.
    void setMaxPlaylistBytes(qint64 bytes);

    const Profile &profile() const;

    // "m3u_meta.json" keeps this instead of the link: the link carries the account's secret.
    static QString linkDigest(const QString &link);

private:
    struct Core;
    struct GuideRun;
    static void use(const std::shared_ptr<Core> &core, std::shared_ptr<const struct M3uIndex> index, QString folder);
    static QCoro::Task<bool> loadIndexOf(std::shared_ptr<Core> core, QString folder);
    static void startGuide(const std::shared_ptr<Core> &core);
    static QFuture<void> refreshGuide(const std::shared_ptr<Core> &core);
    static QCoro::Task<> fetchGuide(std::shared_ptr<Core> core, std::shared_ptr<GuideRun> run);

    std::shared_ptr<Core> m_core;
};

}  // namespace vexo
