#include "features/media/ftp/ftp_sessions.h"

#include "core/clock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QThread>

namespace vexo {

FtpSessions &FtpSessions::instance() {
    static FtpSessions *sessions = [] {
        auto *made = new FtpSessions;
        // Kept connections close while the application still runs.
        qAddPostRoutine([] { FtpSessions::instance().clear(); });
        return made;
    }();
    return *sessions;
}

FtpSessions::~FtpSessions() = default;

// The password counts too (a changed one must sign in again), as a digest: the key is no copy of it.
QByteArray FtpSessions::keyOf(const FtpClient::Config &c) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QString &part : {c.host, QString::number(c.port), c.username, c.password,
                                QString::number(int(c.allowPlainPassword))}) {
        const QByteArray bytes = part.toUtf8();
        h.addData(QByteArray::number(bytes.size()) + ':');
        h.addData(bytes);
    }
    return h.result();
}

namespace {
// The kept connections belong to the UI thread's event loop; a caller elsewhere goes without.
bool onAppThread() { return qApp && QThread::currentThread() == qApp->thread(); }
}  // namespace

std::unique_ptr<FtpClient> FtpSessions::take(const FtpClient::Config &config) {
    if (!onAppThread())
        return nullptr;
    const QByteArray key = keyOf(config);
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->key != key)
            continue;
        std::unique_ptr<FtpClient> client = std::move(it->client);
        it->timer->stop();
        m_kept.erase(it);
        if (!client->isIdle()) {
            // Closed by the server, or a word from it waiting (a time-out notice): not usable.
            client->close();
            return nullptr;
        }
        return client;
    }
    return nullptr;
}

void FtpSessions::keep(std::unique_ptr<FtpClient> client) {
    if (!client || !client->isIdle() || !onAppThread()) {
        if (client)
            client->close();
        return;
    }
    const QByteArray key = keyOf(client->config());
    // One per server and user: the older one goes.
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->key == key) {
            it->timer->stop();
            auto old = std::move(it->client);
            m_kept.erase(it);
            old->close();
            break;
        }
    }
    Kept kept{key, std::move(client), Clock::timer()};
    FtpClient *raw = kept.client.get();
    // The drop waits for the event loop: the timer is not to go inside its own call.
    kept.timer->start(kIdleMs, [this, raw] { QMetaObject::invokeMethod(qApp, [this, raw] { drop(raw); }, Qt::QueuedConnection); });
    m_kept.push_back(std::move(kept));
}

void FtpSessions::drop(FtpClient *client) {
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->client.get() != client)
            continue;
        auto gone = std::move(it->client);
        m_kept.erase(it);
        gone->close();
        return;
    }
}

void FtpSessions::clear() {
    std::vector<Kept> all = std::move(m_kept);
    m_kept.clear();
    for (Kept &k : all) {
        k.timer->stop();
        k.client->close();
    }
}

}  // namespace vexo
