/*
 * Shows notifications through the desktop's D-Bus service and keeps the scheduled ones in timers
 * backed by a JSON file. Scheduling writes an entry and arms a timer; when it fires, the entry is
 * removed and the notification takes the same path as one shown at once. Two maps link our ids to
 * the server's ids and those to payloads, so a click finds its payload and a close clears both.
 * initialize must run for entries of an earlier run to be armed.
 */
#include "platform/notifications.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/log.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace vexo {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Five seconds a call at most: a hung notification daemon must not hold a reminder back forever.
constexpr int kCallTimeoutMs = 5000;

// A failed or timed-out call comes back as an error message, so callers check the reply's type. A
// call that has already finished skips the wait.
QCoro::Task<QDBusMessage> callBus(QDBusMessage message) {
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message, kCallTimeoutMs);
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(call);
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}

QDBusMessage method(const QString &name) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(DbusNotificationBus::kService),
                                          QString::fromLatin1(DbusNotificationBus::kPath), kInterface, name);
}

// Only the integer id is required; a missing or non-string text becomes empty.
std::optional<LocalNotification> fromJson(const Json &v) {
    if (!v.is_object())
        return std::nullopt;
    const auto id = v.find("id");
    if (id == v.end() || !id->is_number_integer())
        return std::nullopt;
    auto text = [&](const char *key) {
        const auto it = v.find(key);
        return it != v.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    return LocalNotification{int(id->get<qint64>()), text("title"), text("body"), text("payload")};
}

// A missing time reads as 0, which arm treats as long overdue, so the entry shows at once.
qint64 atOf(const Json &v) {
    const auto it = v.find("at");
    return it != v.end() && it->is_number_integer() ? it->get<qint64>() : 0;
}

}  // namespace

// ---- the session bus

DbusNotificationBus::DbusNotificationBus(QObject *parent) : NotificationBus(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QString service = QString::fromLatin1(kService), path = QString::fromLatin1(kPath);
    m_connected = bus.connect(service, path, kInterface, QStringLiteral("ActionInvoked"), this,
                              SLOT(onAction(uint, QString)));
    bus.connect(service, path, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

QCoro::Task<uint> DbusNotificationBus::notify(uint replaces, QString title, QString body) {
    QDBusMessage m = method(QStringLiteral("Notify"));
    // The "default" action is what a click on the notification invokes.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("vexo-player")}};
    // The argument types must match the service's signature, hence the explicit int. Actions are
    // pairs of key and label, a replaces of 0 asks for a new notification, and -1 leaves the
    // expiry to the server.
    m << QStringLiteral("Vexo Player") << replaces << QString() << title << body
      << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << int(-1);
    const QDBusMessage reply = co_await callBus(m);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        logLine(QStringLiteral("notify"), QStringLiteral("not shown: ") + reply.errorMessage());
        co_return 0u;
    }
    co_return reply.arguments().constFirst().toUInt();
}

QCoro::Task<> DbusNotificationBus::close(uint serverId) {
    QDBusMessage m = method(QStringLiteral("CloseNotification"));
    m << serverId;
    co_await callBus(m);
}

QCoro::Task<bool> DbusNotificationBus::reachable() {
    const QDBusMessage reply = co_await callBus(method(QStringLiteral("GetServerInformation")));
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

void DbusNotificationBus::onAction(uint serverId, const QString &action) {
    if (action == QLatin1String("default"))
        Q_EMIT activated(serverId);
}

void DbusNotificationBus::onClosed(uint serverId, uint) { Q_EMIT closed(serverId); }

// ---- the desktop notifier

DesktopNotifier::DesktopNotifier(std::unique_ptr<NotificationBus> bus, QString schedulePath, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_file(std::move(schedulePath), 0) {
    connect(m_bus.get(), &NotificationBus::activated, this, [this](uint serverId) {
        const auto it = m_payloads.constFind(serverId);
        if (it == m_payloads.constEnd())
            return;  // not one of ours
        // Copied first, because the handler may show or cancel notifications and so change the map
        // behind the iterator.
        const QString payload = *it;
        if (m_onTap)
            m_onTap(payload);
    });
    connect(m_bus.get(), &NotificationBus::closed, this, [this](uint serverId) {
        m_payloads.remove(serverId);
        // m_shown is keyed by our id, so the server's id has to be searched for by value.
        for (auto it = m_shown.begin(); it != m_shown.end(); ++it) {
            if (*it == serverId) {
                m_shown.erase(it);
                break;
            }
        }
    });
}

DesktopNotifier::~DesktopNotifier() = default;

// A repeated call only swaps the tap handler; the file is loaded and armed once.
QCoro::Task<> DesktopNotifier::initialize(TapHandler onTap) {
    m_onTap = std::move(onTap);
    if (m_loaded)
        co_return;
    QPointer<DesktopNotifier> self(this);
    co_await m_file.load();
    if (!self)
        co_return;
    m_loaded = true;
    // Scheduled ones of an earlier run: those due while the app was closed show now.
    const Json entries = m_file.map();
    // Walks a copy, because unreadable entries are erased from the real map during the loop.
    for (const auto &[key, value] : entries.items()) {
        if (const auto n = fromJson(value))
            arm(*n, atOf(value));
        else
            m_file.map().erase(key);
    }
}

QCoro::Task<bool> DesktopNotifier::requestPermission() { co_return co_await m_bus->reachable(); }

// If the service shows nothing, both maps stay as they were.
QCoro::Task<> DesktopNotifier::show(LocalNotification n) {
    QPointer<DesktopNotifier> self(this);
    const uint replaces = m_shown.value(n.id, 0);
    const uint serverId = co_await m_bus->notify(replaces, n.title, n.body);
    if (!self || serverId == 0)
        co_return;
    // The server may answer a replacement with a new id: if 41 becomes 42, the payload under 41
    // would otherwise be left behind.
    if (replaces && replaces != serverId)
        m_payloads.remove(replaces);
    m_shown.insert(n.id, serverId);
    m_payloads.insert(serverId, n.payload);
}

// Scheduling an id again overwrites its entry and its timer.
QCoro::Task<> DesktopNotifier::schedule(LocalNotification n, QDateTime at) {
    const qint64 atMs = at.toMSecsSinceEpoch();
    m_file.map()[std::to_string(n.id)] = toJson(n, atMs);
    m_file.save();
    arm(n, atMs);
    co_return;
}

// An id can be waiting, on screen or both, so both places are cleared. The maps are emptied before
// the wait, so a close signal arriving meanwhile finds nothing to remove.
QCoro::Task<> DesktopNotifier::cancel(int id) {
    m_timers.erase(id);
    if (m_file.map().erase(std::to_string(id)))
        m_file.save();
    const uint serverId = m_shown.take(id);
    if (serverId) {
        m_payloads.remove(serverId);
        co_await m_bus->close(serverId);
    }
}

QCoro::Task<QList<PendingNotification>> DesktopNotifier::pending() {
    QList<PendingNotification> out;
    for (const auto &[key, value] : m_file.map().items()) {
        if (const auto n = fromJson(value))
            out.append({n->id, n->payload});
    }
    co_return out;
}

void DesktopNotifier::arm(const LocalNotification &n, qint64 atMs) {
    // Assigning over an existing timer destroys it, so an id has one timer at most. A time already
    // past gives a delay of 0. Only the id is captured; fire reads the text from the stored entry.
    auto &timer = m_timers[n.id];
    timer = Clock::timer();
    timer->start(std::max<qint64>(0, atMs - Clock::nowMs()), [this, id = n.id] { fire(id); });
}

void DesktopNotifier::fire(int id) {
    const std::string key = std::to_string(id);
    const auto it = m_file.map().find(key);
    std::optional<LocalNotification> n;
    if (it != m_file.map().end())
        n = fromJson(*it);
    // The notification was copied out above, since erasing ends the iterator. The entry goes
    // before showing, so a notification that cannot be shown is not tried again at the next start.
    m_file.map().erase(key);
    m_file.save();
    // The timer that called us goes once this call has returned.
    auto node = m_timers.extract(id);
    if (!node.empty()) {
        ClockTimer *spent = node.mapped().release();
        QMetaObject::invokeMethod(this, [spent] { delete spent; }, Qt::QueuedConnection);
    }
    if (n)
        show(*n);
}

// The keys must match those that fromJson and atOf read.
Json DesktopNotifier::toJson(const LocalNotification &n, qint64 atMs) {
    Json v = Json::object();
    v["id"] = n.id;
    v["title"] = n.title.toStdString();
    v["body"] = n.body.toStdString();
    v["payload"] = n.payload.toStdString();
    v["at"] = atMs;
    return v;
}

// ---- the process's notifier

namespace {
Notifier *g_notifier = nullptr;
}

Notifier &notifier() {
    if (!g_notifier) {
        // Lives as long as the process, like the bus connection under it.
        g_notifier = new DesktopNotifier(std::make_unique<DbusNotificationBus>(),
                                         appDataPath(QStringLiteral("scheduled_notifications.json")));
    }
    return *g_notifier;
}

// Takes no ownership and deletes nothing. After a null, the next notifier() call builds the
// desktop one.
void setNotifier(Notifier *n) { g_notifier = n; }

}  // namespace vexo
