#include "features/media_source_service.h"

#include "features/media/host_rules.h"

namespace vexo {

MediaSourceService *MediaSourceService::instance() {
    static MediaSourceService *s = new MediaSourceService;
    return s;
}

MediaConnection MediaSourceService::blank(MediaSourceType type) {
    MediaConnection::Fields f;
    f.id = MediaConnection::newId();
    f.type = type;
    f.port = MediaSourceTypeX::defaultPort(type);
    return MediaConnection(std::move(f));
}

bool MediaSourceService::isLanHost(const QString &host) { return vexo::isLanHost(host); }

bool MediaSourceService::canHaveOutside(const QString &host) { return vexo::canHaveOutside(host); }

}  // namespace vexo
