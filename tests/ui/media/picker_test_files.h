// Saved servers for the home-network subtitle picker's tests.
#pragma once

#include "features/media/media_connection.h"
#include "support/server_harness.h"

#include <functional>

namespace vexo::test {

// Builds a connection under a fresh id from the given type, name, host and port; `more` runs last,
// so it can add fields such as a share or override those set here.
inline MediaConnection savedServer(MediaSourceType type, QString name, QString host, int port,
                                   const std::function<void(MediaConnection::Fields &)> &more = {}) {
    MediaConnection::Fields f;
    f.id = MediaConnection::newId();
    f.name = std::move(name);
    f.type = type;
    f.host = std::move(host);
    f.port = port;
    if (more)
        more(f);
    return MediaConnection(std::move(f));
}

}  // namespace vexo::test
