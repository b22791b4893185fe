#include "player/player_pip.h"

#include "platform/host_link.h"

namespace vexo {

PlayerPip *PlayerPip::instance() {
    static PlayerPip *s = [] {
        auto *p = new PlayerPip;
        p->listen();
        return p;
    }();
    return s;
}

void PlayerPip::setActive(bool on) {
    if (on == m_active)
        return;
    m_active = on;
    Q_EMIT activeChanged(on);
}

void PlayerPip::listen() {
    serveChannel(QStringLiteral("vexotv/pip"), [this](const abi::MethodCall &call, abi::Reply reply) {
        if (call.method == QLatin1String("changed"))
            setActive(call.arguments.typeId() == QMetaType::Bool && call.arguments.toBool());
        reply(abi::MethodResult::success());
    });
}

}  // namespace vexo
