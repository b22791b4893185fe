/*
 * Follows the desktop's screen reader setting over D-Bus and reports changes through changed().
 * The constructor subscribes to property changes and then asks for the current value; both ways
 * end in set(). Reads are asynchronous, so m_reads numbers them and lets an outdated answer be
 * dropped. force() stores an override beside the value from the bus, and like set() it signals
 * when the result of on() differs before and after.
 */
#include "platform/accessible_navigation.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace vexo {

namespace {
const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kInterface = QStringLiteral("org.a11y.Status");
const QString kProperty = QStringLiteral("ScreenReaderEnabled");
// Serves twice: as the interface whose Get method is called and as the one whose PropertiesChanged
// signal is watched. The interface that owns the property travels as an argument in both cases.
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
}  // namespace

// Built on first use with the session bus and kept until the process ends, so callers may hold the
// pointer.
AccessibleNavigation *AccessibleNavigation::instance() {
    static AccessibleNavigation *flag = new AccessibleNavigation(QDBusConnection::sessionBus());
    return flag;
}

AccessibleNavigation::AccessibleNavigation(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)) {
    // With no bus there is neither a subscription nor a read, and the constructor is the one place
    // here that subscribes, so a later refresh() on its own would not bring change signals.
    if (!m_bus.isConnected())
        return;
    // Subscribing comes before the first read, so a change that happens while the read is under
    // way is still heard. The slot is matched by its written signature at run time, so renaming it
    // or changing its parameter types here or in the declaration breaks the connection without a
    // compile error.
    m_bus.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    refresh();
}

// Passing std::nullopt takes the override away again. The signal depends on on() and not on the
// argument, so forcing a value that on() already returns stays silent.
void AccessibleNavigation::force(std::optional<bool> on) {
    const bool before = this->on();
    m_forced = on;
    if (before != this->on())
        Q_EMIT changed();
}

// Returns before the answer arrives; on() keeps its old result until set() runs from the callback.
void AccessibleNavigation::refresh() {
    if (!m_bus.isConnected())
        return;
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    // Get expects the interface name first and the property name second.
    m << kInterface << kProperty;
    // As a child of this object the watcher is destroyed with it, so an answer arriving afterwards
    // finds nothing to call.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(m), this);
    // Each read remembers its own number. If read 1 is still open when a change signal raises
    // m_reads to 2, its answer finds 1 != 2 and is ignored, so it cannot overwrite the newer
    // value. Two reads in a row work the same way: the later one counts.
    const int read = ++m_reads;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, read](QDBusPendingCallWatcher *w) {
        // Queued and not deleted at once because the watcher is still emitting the signal being
        // handled. It stands before the early return so that outdated answers free their watcher
        // too.
        w->deleteLater();
        // Get wraps the value in a D-Bus variant, which is why it is unwrapped once more before
        // toBool(). An error reply, for example when the service is not there, counts as no screen
        // reader.
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (read != m_reads)
            return;
        set(!reply.isError() && reply.value().variant().toBool());
    });
}

// The signal brings new values in one map and, in a separate list, the names of properties that
// changed without their value being sent.
void AccessibleNavigation::onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                               const QStringList &invalidated) {
    // The signal covers the interfaces of the whole object path, so changes to other ones arrive
    // here as well.
    if (interface != kInterface)
        return;
    if (changed.contains(kProperty)) {
        ++m_reads;  // an answer still on its way is older than this
        set(changed.value(kProperty).toBool());
    } else if (invalidated.contains(kProperty)) {
        // Just the name was sent, so the value has to be asked for; the new read also makes
        // earlier open ones outdated.
        refresh();
    }
}

// m_on is stored even while an override is in place, so the latest value from the bus is not lost.
// The signal goes out when on() itself gives a different result, so a repeated value causes no
// refresh.
void AccessibleNavigation::set(bool on) {
    const bool before = this->on();
    m_on = on;
    if (before != this->on())
        Q_EMIT changed();
}

}  // namespace vexo
