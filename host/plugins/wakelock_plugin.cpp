/*
 * Holds a screen saver inhibition for as long as the lock is switched on. Switching on sends an
 * asynchronous Inhibit whose answer stores the cookie; switching off, or destroying the plugin,
 * spends that cookie in UnInhibit. The wanted state and a switch counter are updated before any
 * D-Bus traffic, so an answer can be matched against what is wanted when it arrives.
 */
#include "plugins/wakelock_plugin.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace vexo::host {

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// The service name doubles as the interface name.
QDBusMessage call(const QString &method) { return QDBusMessage::createMethodCall(kService, kPath, kService, method); }
}  // namespace

WakelockPlugin::WakelockPlugin(QDBusConnection bus) : m_bus(std::move(bus)) {}

WakelockPlugin::~WakelockPlugin() { release(); }

void WakelockPlugin::serve(abi::Messenger *messenger) {
    if (!messenger)
        return;
    messenger->setHandler(abi::Side::Host, QString::fromLatin1(kChannel), [this](const abi::MethodCall &c, abi::Reply reply) {
        if (c.method == QLatin1String("toggle")) {
            setEnabled(c.arguments.toMap().value(QStringLiteral("enable")).toBool());
            return reply(abi::MethodResult::success());
        }
        if (c.method == QLatin1String("isEnabled"))
            return reply(abi::MethodResult::success(m_on));
        reply(abi::MethodResult::notImplemented());
    });
}

void WakelockPlugin::setEnabled(bool on) {
    // A repeated request stops here, so it neither takes a second cookie nor moves the counter.
    if (m_on == on)
        return;
    m_on = on;
    ++m_asked;
    if (on)
        inhibit();
    else
        release();
}

void WakelockPlugin::inhibit() {
    if (!m_bus.isConnected())
        return;
    QDBusMessage m = call(QStringLiteral("Inhibit"));
    m << QStringLiteral("Vexo Player") << QStringLiteral("Playing a video");
    // Being a child of the plugin, the watcher dies with it, so the lambda cannot run on a
    // destroyed object.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(m), this);
    const int asked = m_asked;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, asked](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            return;
        // Stored before the check because release sends back whatever m_cookie holds. With on,
        // off, on, the first answer carries 1 while m_asked is 3, so its cookie is returned
        // although m_on is true again.
        m_cookie = reply.value();
        // Switched off while the answer was on its way.
        if (asked != m_asked || !m_on)
            release();
    });
}

void WakelockPlugin::release() {
    if (!m_cookie)
        return;
    QDBusMessage m = call(QStringLiteral("UnInhibit"));
    m << *m_cookie;
    m_cookie.reset();
    if (m_bus.isConnected())
        m_bus.asyncCall(m);
}

}  // namespace vexo::host
