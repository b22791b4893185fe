#include "platform/screen_wake_lock.h"

#include "platform/host_link.h"

#include <QVariantMap>

namespace vexo {

ScreenWakeLock *ScreenWakeLock::instance() {
    static ScreenWakeLock *lock = new ScreenWakeLock;
    return lock;
}

ScreenWakeLock::ScreenWakeLock(QObject *parent) : QObject(parent) {}

void ScreenWakeLock::setOn(bool on) {
    if (m_on == on)
        return;
    m_on = on;
    // The host keeps the order of its calls, so the last wish wins; its answer is not needed.
    [](bool enable) -> QCoro::Task<> {
        co_await callHost(QString::fromLatin1(kChannel), QStringLiteral("toggle"),
                          QVariantMap{{QStringLiteral("enable"), enable}});
    }(on);
    Q_EMIT changed();
}

}  // namespace vexo
