// What the TV player's live window tests share: an account whose every live stream is one
// address, and the bytes written under a folder.
#pragma once

#include "data/account_info.h"
#include "data/iptv_source.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QString>

namespace vexo::test {

class OneLiveSource : public IptvSource {
public:
    explicit OneLiveSource(QString url) : m_url(std::move(url)) {}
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

// An account on the provider fixture: every live stream is the fixture's path for its id with
// the fixture's user name and password.
class ProviderLiveSource : public OneLiveSource {
public:
    ProviderLiveSource(QString base, QString username, QString password)
        : OneLiveSource(QString()), m_base(std::move(base)), m_user(std::move(username)), m_pass(std::move(password)) {}
    QString liveUrl(qint64 id) const override {
        return m_base + "/live/" + m_user + "/" + m_pass + "/" + QString::number(id) + ".ts";
    }

private:
    QString m_base, m_user, m_pass;
};

inline qint64 bytesUnder(const QString &dir) {
    qint64 bytes = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        bytes += QFileInfo(it.next()).size();
    return bytes;
}

}  // namespace vexo::test
