#include "platform/screen_wake_lock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace vexo {

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

QDBusMessage call(const QString &method) { return QDBusMessage::createMethodCall(kService, kPath, kService, method); }
}  // namespace

ScreenWakeLock *ScreenWakeLock::instance() {
    static ScreenWakeLock *lock = new ScreenWakeLock(QDBusConnection::sessionBus());
    return lock;
}

ScreenWakeLock::ScreenWakeLock(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus)) {}

ScreenWakeLock::~ScreenWakeLock() { release(); }

void ScreenWakeLock::setOn(bool on) {
    if (m_on == on)
        return;
    m_on = on;
    ++m_asked;
    if (on)
        inhibit();
    else
        release();
    Q_EMIT changed();
}

void ScreenWakeLock::inhibit() {
    QDBusConnection &bus = m_bus;
    if (!bus.isConnected())
        return;
    QDBusMessage m = call(QStringLiteral("Inhibit"));
    m << QStringLiteral("Vexo Player") << QStringLiteral("Playing a video");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(m), this);
    const int asked = m_asked;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, asked](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            return;
        m_cookie = reply.value();
        // Switched off while the answer was on its way.
        if (asked != m_asked || !m_on)
            release();
    });
}

void ScreenWakeLock::release() {
    if (!m_cookie)
        return;
    QDBusConnection &bus = m_bus;
    QDBusMessage m = call(QStringLiteral("UnInhibit"));
    m << *m_cookie;
    m_cookie.reset();
    if (bus.isConnected())
        bus.asyncCall(m);
}

}  // namespace vexo
