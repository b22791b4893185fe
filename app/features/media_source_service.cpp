#include "features/media_source_service.h"

namespace vexo {

std::optional<MediaConnection> MediaSourceStore::byId(const QString &id) const {
    for (const MediaConnection &c : m_servers)
        if (c.id == id)
            return c;
    return std::nullopt;
}

QCoro::Task<> MediaSourceStore::load() {
    m_loaded = true;
    Q_EMIT changed();
    co_return;
}

void MediaSourceStore::setServersForTest(QList<MediaConnection> servers) {
    m_servers = std::move(servers);
    m_loaded = true;
    Q_EMIT changed();
}

MediaSourceService *MediaSourceService::instance() {
    static MediaSourceService *s = new MediaSourceService;
    return s;
}

}  // namespace vexo
