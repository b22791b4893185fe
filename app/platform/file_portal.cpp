/*
 * Asks the desktop portal over the session bus to show a file chooser and turns its answer into a
 * PortalFilePick. The exchange has two stages: the OpenFile call returns once the request is
 * taken, and the user's choice arrives later as a Response signal on a request path worked out
 * beforehand. A Response object catches that signal and keeps the result, while the coroutine
 * waits for first one stage and then the other. The stream operators give the filter structures
 * their form on the bus.
 */
#include "platform/file_portal.h"

#include <QCoro/QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QRandomGenerator>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace vexo {
namespace portal {

// One pattern of a portal filter: kind 0 is a glob, "(us)" on the bus.
struct Glob {
    uint kind = 0;
    QString pattern;
};
// A named filter, "(sa(us))".
struct Filter {
    QString name;
    QList<Glob> globs;
};

// Fields are written in the order of the bus signature, number before pattern; the reading
// operator below must keep the same order.
QDBusArgument &operator<<(QDBusArgument &arg, const Glob &g)
{
    arg.beginStructure();
    arg << g.kind << g.pattern;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, Glob &g)
{
    arg.beginStructure();
    arg >> g.kind >> g.pattern;
    arg.endStructure();
    return arg;
}
QDBusArgument &operator<<(QDBusArgument &arg, const Filter &f)
{
    // The list of globs is streamed through Glob's own operator, which gives the nested array of
    // structures.
    arg.beginStructure();
    arg << f.name << f.globs;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, Filter &f)
{
    arg.beginStructure();
    arg >> f.name >> f.globs;
    arg.endStructure();
    return arg;
}

// The answer of one request, delivered on the request's own object path.
class Response : public QObject {
    Q_OBJECT
public:
    std::optional<QString> path;
    // Tells the waiting coroutine that the signal has already come, since done is not emitted a
    // second time.
    bool answered = false;
    // Starts as failed, so only a real answer can turn the result into a pick or a cancel.
    uint code = 2;  // 0 picked, 1 cancelled, 2 failed
public Q_SLOTS:
    void response(uint answer, const QVariantMap &results)
    {
        answered = true;
        code = answer;
        if (code == 0) {
            const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
            if (!uris.isEmpty()) {
                const QUrl url(uris.first());
                // A pick that is not a local file leaves path empty while code stays 0, so the
                // caller gets picked without a path.
                if (url.isLocalFile())
                    path = url.toLocalFile();
            }
        }
        Q_EMIT done();
    }
Q_SIGNALS:
    void done();
};

}  // namespace portal

QCoro::Task<PortalFilePick> openFileThroughPortal(QString title, std::optional<PortalFileFilter> filter) {
    using Status = PortalFilePick::Status;
    // Runs once per process, before any filter is put into a QVariant: Qt D-Bus can marshal these
    // types and their lists only after they are registered.
    static const bool registered = [] {
        qDBusRegisterMetaType<portal::Glob>();
        qDBusRegisterMetaType<QList<portal::Glob>>();
        qDBusRegisterMetaType<portal::Filter>();
        qDBusRegisterMetaType<QList<portal::Filter>>();
        return true;
    }();
    Q_UNUSED(registered);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return PortalFilePick{};
    const QString token = QStringLiteral("vexo") + QString::number(QRandomGenerator::global()->generate());
    // The portal forms the request path from the caller's unique bus name, without the colon and
    // with dots as underscores: ":1.42" becomes "1_42", and the path ends in "/1_42/" and the
    // token.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString requestPath =
        QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token;
    // Owned by the coroutine, so it outlives both waits; its destruction at any return also ends
    // the signal connection.
    auto listener = std::make_unique<portal::Response>();
    // Listen before asking, so an answer that comes at once is not missed.
    bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"), requestPath,
                QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), listener.get(),
                SLOT(response(uint, QVariantMap)));
    // The token must be the one in requestPath, or the answer would come on a path nobody listens
    // to.
    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("multiple"), false}};
    if (filter) {
        portal::Filter f{filter->name, {}};
        for (const QString &glob : std::as_const(filter->globs))
            f.globs.append({0, glob});
        options.insert(QStringLiteral("filters"), QVariant::fromValue(QList<portal::Filter>{f}));
        // The same filter is both the only one offered and the one selected at first.
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(f));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.FileChooser"), QStringLiteral("OpenFile"));
    call << QString() << title << options;
    QDBusPendingCall pending = bus.asyncCall(call);
    auto *watcher = new QDBusPendingCallWatcher(pending);
    co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
    // The coroutine may be resumed from within the watcher's own signal, so the watcher is deleted
    // later from the event loop, not here.
    watcher->deleteLater();
    if (pending.isError())
        co_return PortalFilePick{};
    // The answer may have come during the first wait; waiting for done then would never end.
    if (!listener->answered)
        co_await qCoro(listener.get(), &portal::Response::done);
    if (listener->code == 1)
        co_return PortalFilePick{Status::cancelled};
    // Any code other than 0 and 1 gives the default result, whose status is failed.
    if (listener->code != 0)
        co_return PortalFilePick{};
    co_return PortalFilePick{Status::picked, listener->path};
}

}  // namespace vexo

#include "file_portal.moc"
