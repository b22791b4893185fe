// An IPTV source for tests of the app state: login and list downloads answer what the test says,
// and either can be held until the test releases it.
#pragma once

#include "data/account_info.h"
#include "data/iptv_source.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

namespace vexo::test {

// Writes six small Xtream-shaped list files into `folder`: `live` channel names (one category),
// `movies` movie names.
void writeLists(const QString &folder, const QStringList &live, const QStringList &movies = {});

class Gate : public QObject {
    Q_OBJECT
public:
    bool closed = false;
    void open() {
        closed = false;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};

class FakeIptvSource : public IptvSource {
public:
    struct Script {
        AccountInfo account;
        QStringList live{QStringLiteral("TR: Show TV HD")};
        QStringList movies;
        std::function<std::exception_ptr()> loginFailure;     // none: login succeeds
        std::function<std::exception_ptr()> downloadFailure;  // none: the lists are written
        std::shared_ptr<Gate> loginGate = std::make_shared<Gate>();
        std::shared_ptr<Gate> downloadGate = std::make_shared<Gate>();
        int logins = 0;
        int downloads = 0;
        int closes = 0;
    };

    explicit FakeIptvSource(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    QCoro::Task<AccountInfo> login() override;
    QCoro::Task<qint64> downloadLists(QString folder, CancelTest isCancelled, Progress progress) override;
    QCoro::Task<bool> loadIndex(QString) override { co_return false; }
    QString liveUrl(qint64 id) const override { return QStringLiteral("http://127.0.0.1/live/%1.ts").arg(id); }
    QString movieUrl(qint64 id, QString ext) const override {
        return QStringLiteral("http://127.0.0.1/movie/%1.%2").arg(id).arg(ext);
    }
    QString episodeUrl(QString id, QString ext) const override {
        return QStringLiteral("http://127.0.0.1/series/%1.%2").arg(id, ext);
    }
    QCoro::Task<Json> vodInfo(qint64) override { co_return Json::object(); }
    QCoro::Task<Json> seriesInfo(qint64) override { co_return Json::object(); }
    QCoro::Task<Json> shortEpg(qint64, int) override { co_return Json::array(); }
    std::optional<StreamHeaders> headersFor(QString) const override { return std::nullopt; }
    bool isStreamHost(QString) const override { return false; }
    void close() override { ++m_script->closes; }

private:
    std::shared_ptr<Script> m_script;
};

}  // namespace vexo::test
