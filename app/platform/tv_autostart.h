// Start on boot: the platform starts the TV interface when the device starts, while enabled.
#pragma once

#include <QCoro/QCoroTask>

namespace vexo {

class TvAutostart {
public:
    // Sends "setEnabled" on "vexotv/autostart". A host without that channel, and the platform's
    // own error, are ignored: the stored setting stays the user's choice either way.
    static QCoro::Task<> setEnabled(bool on);
};

}  // namespace vexo
