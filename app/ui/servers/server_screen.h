// The Home Media screen: the saved home media servers, a scan of the local network for servers
// not saved yet, adding, editing and deleting servers, their outside access, and the way into a
// server's folders.
#pragma once

#include "features/media/discovery/autodetect.h"

#include <functional>

namespace vexo {

class ServerScreen {
public:
    // Makes the autodetector of the server form's tests: 6 s, with the service's outside look-up.
    static std::function<ServerAutodetect()> autodetect;
};

}  // namespace vexo
