#include "features/media/smb/smb_sessions.h"

#include "core/clock.h"

#include <QCryptographicHash>

namespace vexo {

SmbSessions &SmbSessions::instance() {
    static SmbSessions sessions;
    return sessions;
}

SmbSessions::~SmbSessions() = default;

// The password counts too (a changed one must sign in again), as a digest: the key is no copy of it.
QByteArray SmbSessions::keyOf(const SmbClient::Options &o) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QString &part : {o.host, QString::number(o.port), o.share, o.username, o.domain, o.password}) {
        const QByteArray bytes = part.toUtf8();
        h.addData(QByteArray::number(bytes.size()) + ':');
        h.addData(bytes);
    }
    return h.result();
}

std::unique_ptr<SmbClient> SmbSessions::take(const SmbClient::Options &options) {
    const QByteArray key = keyOf(options);
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->key != key)
            continue;
        std::unique_ptr<SmbClient> client = std::move(it->client);
        it->timer->stop();
        m_kept.erase(it);
        return client;
    }
    return nullptr;
}

void SmbSessions::keep(std::unique_ptr<SmbClient> client) {
    if (!client)
        return;
    const QByteArray key = keyOf(client->options());
    // One per share and user: the older one goes.
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->key == key) {
            it->timer->stop();
            auto old = std::move(it->client);
            m_kept.erase(it);
            auto closing = old->close();
            break;
        }
    }
    Kept kept{key, std::move(client), Clock::timer()};
    SmbClient *raw = kept.client.get();
    kept.timer->start(kIdleMs, [this, raw] { drop(raw); });
    m_kept.push_back(std::move(kept));
}

void SmbSessions::drop(SmbClient *client) {
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->client.get() != client)
            continue;
        // Called by its own timer, which may go inside its own call.
        auto gone = std::move(it->client);
        m_kept.erase(it);
        auto closing = gone->close();
        return;
    }
}

void SmbSessions::clear() {
    std::vector<Kept> all = std::move(m_kept);
    m_kept.clear();
    for (Kept &k : all) {
        k.timer->stop();
        auto closing = k.client->close();
    }
}

}  // namespace vexo
