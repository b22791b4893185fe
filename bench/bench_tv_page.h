// What the TV player benchmarks give a live page: the one source, and no settings, user data,
// account or small window.
#pragma once

#include "player/tv_video.h"
#include "tv/player/tv_player_controller.h"

#include <memory>

inline vexo::TvPlayerServices benchTvServices(std::shared_ptr<vexo::IptvSource> source) {
    using namespace vexo;
    TvPlayerServices services = TvPlayerServices::standard();
    services.source = [source] { return source; };
    services.settings = [] { return nullptr; };
    services.user = [] { return nullptr; };
    services.account = [] { return std::nullopt; };
    services.makeVideo = [] { return std::make_shared<MediaKitVideo>(); };
    services.platformTag = QStringLiteral("android-tv");
    return services;
}
