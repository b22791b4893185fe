/*
 * Keeps the App's texts in the desktop keyring by talking to the Secret Service over D-Bus. serve
 * puts a handler on the messenger; handle checks each call and queues it, and next runs one
 * operation at a time. The D-Bus steps are asynchronous, each continuing in the callback of the
 * one before. Every path of an operation has to end in its Done, which answers the App and lets
 * the queue move on; a path without it would stall all later calls. KeyringWatch works beside the
 * queue and reports changes made from outside.
 */
#include "plugins/secure_storage_plugin.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

namespace vexo::host {

// One secret as the Secret Service carries it: (session, parameters, value, content type).
struct SecretValue {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

}  // namespace vexo::host

// Stands outside the namespace because the macro specialises a template of the global one.
Q_DECLARE_METATYPE(vexo::host::SecretValue)

namespace vexo::host {

// The order of the streamed fields makes the D-Bus signature, (oayays) for a secret. Changing it
// here or in operator>> alone would break the exchange with the service.
static QDBusArgument &operator<<(QDBusArgument &a, const SecretValue &s) {
    a.beginStructure();
    a << s.session << s.parameters << s.value << s.contentType;
    a.endStructure();
    return a;
}

static const QDBusArgument &operator>>(const QDBusArgument &a, SecretValue &s) {
    a.beginStructure();
    a >> s.session >> s.parameters >> s.value >> s.contentType;
    a.endStructure();
    return a;
}

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceIface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionIface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemIface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kPromptIface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kSessionIface = QStringLiteral("org.freedesktop.Secret.Session");
// The schema earlier versions stored their entries under; kept so those entries are found.
const QString kSchema = QStringLiteral("org.qt.keychain");
// 5 * 60 * 1000 = 300000 ms, five minutes. The operations queued behind an unlock wait just as
// long, so there has to be a limit.
constexpr int kPromptLimitMs = 5 * 60 * 1000;

using Done = std::function<void(abi::MethodResult)>;

abi::MethodResult failure(const QString &code, const QString &message) { return abi::MethodResult::error(code, message); }

// The Secret Service gives the path "/" where there is no object, here no prompt. unlock uses the
// same test for a missing default collection.
bool noPrompt(const QDBusObjectPath &p) { return p.path().isEmpty() || p.path() == QLatin1String("/"); }

// For methods of the service object itself; collections, items, sessions and prompts have paths of
// their own and build their messages in place.
QDBusMessage serviceCall(const QString &method) {
    return QDBusMessage::createMethodCall(kSecrets, kSecretsPath, kServiceIface, method);
}

}  // namespace

// Waits for one unlock prompt's answer (its Completed signal), or gives up after a while.
class PromptWaiter : public QObject {
    Q_OBJECT
public:
    PromptWaiter(QObject *parent, QString path, Done done)
        : QObject(parent), m_path(std::move(path)), m_done(std::move(done)) {}

    // The Completed signal, the time limit and a failed Prompt call all end here. The first one
    // takes m_done; the others find it empty and return, so the operation is answered once.
    void finish(abi::MethodResult r) {
        if (!m_done)
            return;
        Done d = std::exchange(m_done, nullptr);
        QDBusConnection::sessionBus().disconnect(kSecrets, m_path, kPromptIface, QStringLiteral("Completed"), this,
                                                 SLOT(completed(bool, QDBusVariant)));
        // Deleted later, not at once, since this can run inside the waiter's own slot.
        deleteLater();
        d(std::move(r));
    }

public Q_SLOTS:
    // The signal tells whether the user dismissed the prompt, the channel whether the keyring was
    // opened, hence the negation: dismissed = true answers false.
    void completed(bool dismissed, const QDBusVariant &) { finish(abi::MethodResult::success(!dismissed)); }

private:
    QString m_path;
    Done m_done;
};

// The App hears of a change of the keyring under it with one call on the App side of the
// channel, "keyringChanged" {} (no answer expected).
//
// Follows the Secret Service's signals: the service's CollectionCreated, CollectionChanged and
// CollectionDeleted, a collection's PropertiesChanged (its Locked property), and the service's
// name coming and going. A burst of them (an unlock sends several) is told to the App once.
class KeyringWatch : public QObject {
    Q_OBJECT
public:
    KeyringWatch() {
        m_quiet.setSingleShot(true);
        // Each signal restarts the single-shot timer: signals at 0, 50 and 120 ms lead to one
        // message at about 270 ms, 150 ms after the last.
        m_quiet.setInterval(150);
        connect(&m_quiet, &QTimer::timeout, this, &KeyringWatch::tell);
    }

    // A second call only changes who is told; the bus subscriptions are made once and stay.
    void tellTo(abi::Messenger *messenger) {
        m_messenger = messenger;
        if (!m_watching)
            watch();
    }

public Q_SLOTS:
    void collectionSignal(const QDBusObjectPath &) { m_quiet.start(); }
    void propertiesChanged(const QString &interface, const QVariantMap &, const QStringList &) {
        // The subscription covers all objects of the service, so changes of items and other
        // interfaces arrive here too and are dropped.
        if (interface == kCollectionIface)
            m_quiet.start();
    }

private:
    // The bus is first opened here, when the channel is served, not when the plug-in is made.
    void watch() {
        m_watching = true;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        // D-Bus connections find their slots by name, so the receivers must stay declared as
        // slots, with argument types that fit the signals.
        for (const char *signal : {"CollectionCreated", "CollectionChanged", "CollectionDeleted"})
            bus.connect(kSecrets, kSecretsPath, kServiceIface, QString::fromLatin1(signal), this,
                        SLOT(collectionSignal(QDBusObjectPath)));
        // The empty path matches every object of the service, so collections that appear later are
        // heard without a new subscription.
        bus.connect(kSecrets, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        // Covers the keyring daemon starting, stopping or being replaced, when no collection
        // signal need come.
        m_owner = new QDBusServiceWatcher(kSecrets, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_owner, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { m_quiet.start(); });
    }

    // The message carries no details: the App has to ask again for what it needs.
    void tell() {
        if (m_messenger)
            m_messenger->send(abi::Side::Host, QString::fromLatin1(SecureStoragePlugin::kChannel),
                              abi::MethodCall{QStringLiteral("keyringChanged"), QVariantMap{}});
    }

    // Weak, because the watch does not own the messenger; once that is gone, tell does nothing.
    QPointer<abi::Messenger> m_messenger;
    QDBusServiceWatcher *m_owner = nullptr;
    QTimer m_quiet;
    bool m_watching = false;
};

// Runs the channel's operations one after another, so a later write always lands last.
//
// Every operation talks to the Secret Service itself, for the locked/absent check and for the
// data alike, so both always concern the one keyring. A locked keyring answers "locked": it
// never raises an unlock prompt by itself (only "unlock" does, on the user's action) and a read
// never comes back as "not found", which callers would take for an empty store.
class SecureStorageService : public QObject {
public:
    explicit SecureStorageService(QString service) : m_service(std::move(service)) {
        // QtDBus can only marshal types it knows: the attribute map and the secret have to be
        // registered before the first call that carries them.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        qDBusRegisterMetaType<SecretValue>();
    }

    // The host tells the App through it when the keyring may have changed under it.
    KeyringWatch &watch() { return m_watch; }

    // Arguments are checked before queueing, so a malformed call is answered at once, ahead of
    // operations still waiting.
    void handle(const abi::MethodCall &call, abi::Reply reply) {
        const QVariantMap args = call.arguments.toMap();
        const QVariant keyArg = args.value(QStringLiteral("key"));
        const QString key = keyArg.toString();
        // The type is checked as well because toString converts: the number 42 would pass as the
        // key "42".
        const bool keyOk = keyArg.typeId() == QMetaType::QString && !key.isEmpty();
        if (call.method == QLatin1String("read") || call.method == QLatin1String("delete")) {
            if (!keyOk)
                return reply(failure(QStringLiteral("bad_args"), QStringLiteral("key must be a text")));
            const bool read = call.method == QLatin1String("read");
            enqueue([this, key, read](Done done) { read ? readEntry(key, done) : deleteEntry(key, done); },
                    std::move(reply));
            return;
        }
        if (call.method == QLatin1String("write")) {
            const QVariant value = args.value(QStringLiteral("value"));
            // Only the key must not be empty; an empty text is a valid value to store.
            if (!keyOk || value.typeId() != QMetaType::QString)
                return reply(failure(QStringLiteral("bad_args"), QStringLiteral("key and value must be texts")));
            const QString text = value.toString();
            enqueue([this, key, text](Done done) { writeEntry(key, text, done); }, std::move(reply));
            return;
        }
        if (call.method == QLatin1String("unlock")) {
            enqueue([this](Done done) { unlock(done); }, std::move(reply));
            return;
        }
        reply(abi::MethodResult::notImplemented());
    }

private:
    // `run` receives the Done it must call when finished; `reply` is the App's answer function,
    // which next() wraps into that Done.
    struct Op {
        std::function<void(Done)> run;
        abi::Reply reply;
    };

    // While an operation is under way this only appends. A write followed by a read of the same
    // key therefore reads what the write left.
    void enqueue(std::function<void(Done)> run, abi::Reply reply) {
        m_queue.push_back(Op{std::move(run), std::move(reply)});
        if (!m_busy)
            next();
    }

    void next() {
        if (m_queue.empty()) {
            m_busy = false;
            return;
        }
        m_busy = true;
        // Moved out of the queue before it runs, so a reply that queues more work finds the queue
        // in order. `op` is gone when next returns, while the D-Bus answers come later: the
        // operations must copy what they need into their callbacks.
        Op op = std::move(m_queue.front());
        m_queue.pop_front();
        QPointer<SecureStorageService> self(this);
        op.run([self, reply = std::move(op.reply)](abi::MethodResult r) {
            if (reply)
                reply(std::move(r));
            // Queued, so the finished operation's stack unwinds before the next one starts. The
            // reply may have led to the end of the service, so `self` is checked here and again
            // when the queued call runs.
            if (self)
                QMetaObject::invokeMethod(self.data(), [self] { if (self) self->next(); }, Qt::QueuedConnection);
        });
    }

    // Sends `msg` on the session bus; `then` gets the reply (or the error message).
    void send(const QDBusMessage &msg, std::function<void(const QDBusMessage &)> then) {
        // The watcher is a child of the service and `this` is the context of the connection: once
        // the service is destroyed, a late answer calls nothing.
        auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(msg), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [then](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            // Error answers arrive here too, so each callback has to look at the message type
            // before it reads arguments.
            then(w->reply());
        });
    }

    // The pair that identifies an entry. A search matches items that have at least these
    // attributes, so the further ones writeEntry adds do not hide an item.
    QMap<QString, QString> attributes(const QString &key) const {
        return {{QStringLiteral("user"), key}, {QStringLiteral("server"), m_service}};
    }

    // Which items of ours under `key` exist, unlocked and locked.
    void searchItems(const QString &key,
                     std::function<void(QString error, QList<QDBusObjectPath> unlocked, QList<QDBusObjectPath> locked)> then) {
        // The service sorts the matches into an unlocked and a locked list itself, so a search can
        // tell a locked entry from a missing one.
        QDBusMessage msg = serviceCall(QStringLiteral("SearchItems"));
        msg << QVariant::fromValue(attributes(key));
        send(msg, [then](const QDBusMessage &r) {
            if (r.type() != QDBusMessage::ReplyMessage || r.arguments().size() < 2)
                return then(r.errorMessage().isEmpty() ? r.errorName() : r.errorMessage(), {}, {});
            then(QString(), qdbus_cast<QList<QDBusObjectPath>>(r.arguments().at(0)),
                 qdbus_cast<QList<QDBusObjectPath>>(r.arguments().at(1)));
        });
    }

    // The default collection, when it exists and is unlocked.
    void defaultCollection(Done onProblem, std::function<void(QString path)> onOk) {
        // Two calls in a row: the alias "default" gives the collection's path, then its Locked
        // property is read. Either onProblem or onOk runs, not both, so callers can pass their
        // Done as onProblem and end there.
        QDBusMessage msg = serviceCall(QStringLiteral("ReadAlias"));
        msg << QStringLiteral("default");
        send(msg, [this, onProblem, onOk](const QDBusMessage &r) {
            if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
                return onProblem(failure(QStringLiteral("unavailable"), QStringLiteral("The secret service cannot be reached: ") +
                                                                            r.errorMessage()));
            const QString path = qvariant_cast<QDBusObjectPath>(r.arguments().first()).path();
            // An alias that points to no collection is answered with "/", not with an error.
            if (path.isEmpty() || path == QLatin1String("/"))
                return onProblem(failure(QStringLiteral("unavailable"), QStringLiteral("The keyring has no default collection")));
            QDBusMessage get = QDBusMessage::createMethodCall(kSecrets, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("Get"));
            // Asked anew for each operation, since the keyring can be locked between two of them.
            get << kCollectionIface << QStringLiteral("Locked");
            send(get, [onProblem, onOk, path](const QDBusMessage &l) {
                if (l.type() != QDBusMessage::ReplyMessage || l.arguments().isEmpty())
                    return onProblem(failure(QStringLiteral("unavailable"), l.errorMessage()));
                // Get wraps the property in a D-Bus variant, so the QDBusVariant has to be
                // unpacked before the boolean can be read.
                if (qvariant_cast<QDBusVariant>(l.arguments().first()).variant().toBool())
                    return onProblem(failure(QStringLiteral("locked"), QStringLiteral("The keyring is locked")));
                onOk(path);
            });
        });
    }

    // A transfer session; secrets travel as plain bytes over the user's own session bus.
    void openSession(Done onProblem, std::function<void(QDBusObjectPath)> onOk) {
        QDBusMessage msg = serviceCall(QStringLiteral("OpenSession"));
        // The algorithm's input is a variant in the D-Bus signature, hence the QDBusVariant around
        // it.
        msg << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        send(msg, [onProblem, onOk](const QDBusMessage &r) {
            if (r.type() != QDBusMessage::ReplyMessage || r.arguments().size() < 2)
                return onProblem(failure(QStringLiteral("unavailable"), r.errorMessage()));
            // The answer holds the algorithm's output first and the session's path second; a plain
            // session needs only the path.
            onOk(qvariant_cast<QDBusObjectPath>(r.arguments().at(1)));
        });
    }

    // Nobody waits for the result: the operation already has its answer by then, and a failed
    // close does not change it.
    void closeSession(const QDBusObjectPath &session) {
        send(QDBusMessage::createMethodCall(kSecrets, session.path(), kSessionIface, QStringLiteral("Close")),
             [](const QDBusMessage &) {});
    }

    // Goes from search to session to GetSecret. An entry that is absent is a success with a null
    // value, which keeps it apart from "locked" and "unavailable".
    void readEntry(const QString &key, Done done) {
        searchItems(key, [this, done](const QString &error, const QList<QDBusObjectPath> &unlocked,
                                      const QList<QDBusObjectPath> &locked) {
            if (!error.isNull())
                return done(failure(QStringLiteral("unavailable"), QStringLiteral("The secret service cannot be reached: ") + error));
            // Locked matches count only when there is no unlocked one: with one of each, the
            // unlocked entry is read.
            if (unlocked.isEmpty() && !locked.isEmpty())
                return done(failure(QStringLiteral("locked"), QStringLiteral("The keyring is locked")));
            if (unlocked.isEmpty()) {
                // No entry seen: "absent" is only believed while the keyring is open.
                return defaultCollection(done, [done](const QString &) { done(abi::MethodResult::success(QVariant())); });
            }
            // Several items can carry the same attributes; the first the service lists is taken.
            const QDBusObjectPath item = unlocked.first();
            openSession(done, [this, item, done](const QDBusObjectPath &session) {
                QDBusMessage get = QDBusMessage::createMethodCall(kSecrets, item.path(), kItemIface, QStringLiteral("GetSecret"));
                get << QVariant::fromValue(session);
                send(get, [this, session, done](const QDBusMessage &r) {
                    // Closed before the answer is examined, so the session ends on failure as well
                    // as on success.
                    closeSession(session);
                    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
                        return done(failure(QStringLiteral("failed"), r.errorMessage()));
                    const SecretValue secret = qdbus_cast<SecretValue>(r.arguments().first());
                    // Decoded as UTF-8, the encoding writeEntry stores.
                    done(abi::MethodResult::success(QString::fromUtf8(secret.value)));
                });
            });
        });
    }

    // The collection is checked before a session is opened, so a locked or missing keyring ends
    // the write with no session to close.
    void writeEntry(const QString &key, const QString &value, Done done) {
        defaultCollection(done, [this, key, value, done](const QString &collection) {
            openSession(done, [this, key, value, done, collection](const QDBusObjectPath &session) {
                // Starts from the same pair the search uses; without it readEntry and deleteEntry
                // would not find the new item.
                QMap<QString, QString> attrs = attributes(key);
                attrs.insert(QStringLiteral("type"), QStringLiteral("plaintext"));
                attrs.insert(QStringLiteral("xdg:schema"), kSchema);
                // The property names need the full interface in front, as in
                // "org.freedesktop.Secret.Item.Label". Key "pin" and service "demo" give the label
                // "pin (demo)"; the two-argument arg fills both places in one pass, so a "%2"
                // inside the key stays as it is.
                const QVariantMap props{
                    {kItemIface + QStringLiteral(".Label"), QStringLiteral("%1 (%2)").arg(key, m_service)},
                    {kItemIface + QStringLiteral(".Attributes"), QVariant::fromValue(attrs)}};
                const SecretValue secret{session, {}, value.toUtf8(), QStringLiteral("text/plain; charset=utf8")};
                QDBusMessage create =
                    QDBusMessage::createMethodCall(kSecrets, collection, kCollectionIface, QStringLiteral("CreateItem"));
                // The final true asks the service to replace an item with the same attributes, so
                // writing a key again does not pile up copies.
                create << props << QVariant::fromValue(secret) << true;
                send(create, [this, session, done](const QDBusMessage &r) {
                    closeSession(session);
                    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().size() < 2)
                        return done(failure(QStringLiteral("failed"), r.errorMessage()));
                    // The second result is a prompt path. A real one means the service wants the
                    // user's consent before it stores the item; the prompt is not run, and the App
                    // hears "locked".
                    if (!noPrompt(qvariant_cast<QDBusObjectPath>(r.arguments().at(1))))
                        return done(failure(QStringLiteral("locked"), QStringLiteral("The keyring is locked")));
                    done(abi::MethodResult::success());
                });
            });
        });
    }

    // Stricter than reading: one locked match stops the operation before anything is deleted.
    // Otherwise the locked copy would survive and turn up again after the next unlock.
    void deleteEntry(const QString &key, Done done) {
        searchItems(key, [this, done](const QString &error, const QList<QDBusObjectPath> &unlocked,
                                      const QList<QDBusObjectPath> &locked) {
            if (!error.isNull())
                return done(failure(QStringLiteral("unavailable"), QStringLiteral("The secret service cannot be reached: ") + error));
            if (!locked.isEmpty())
                return done(failure(QStringLiteral("locked"), QStringLiteral("The keyring is locked")));
            deleteItems(unlocked, done);
        });
    }

    // Deletes one item per round and calls itself from the answer with the rest: [A, B] deletes A,
    // then [B] deletes B, then the empty list answers success.
    void deleteItems(QList<QDBusObjectPath> items, Done done) {
        // Also reached at once when the search found nothing, so deleting an absent key succeeds.
        if (items.isEmpty())
            return done(abi::MethodResult::success());
        const QDBusObjectPath item = items.takeFirst();
        send(QDBusMessage::createMethodCall(kSecrets, item.path(), kItemIface, QStringLiteral("Delete")),
             [this, items, done](const QDBusMessage &r) {
                 // Stops at the first failure; items deleted in earlier rounds stay deleted.
                 if (r.type() != QDBusMessage::ReplyMessage)
                     return done(failure(QStringLiteral("failed"), r.errorMessage()));
                 // Delete answers with a prompt path; a real one means the item waits for the
                 // user's consent, which is not asked for here.
                 if (!r.arguments().isEmpty() && !noPrompt(qvariant_cast<QDBusObjectPath>(r.arguments().first())))
                     return done(failure(QStringLiteral("locked"), QStringLiteral("The keyring is locked")));
                 deleteItems(items, done);
             });
    }

    // Asks the Secret Service to unlock the default collection; its own prompt asks the user.
    // Answers true once it is unlocked, false when the user dismissed the prompt.
    void unlock(Done done) {
        // Looks the alias up itself, since defaultCollection would answer "locked" in the very
        // case this is meant for.
        QDBusMessage alias = serviceCall(QStringLiteral("ReadAlias"));
        alias << QStringLiteral("default");
        send(alias, [this, done](const QDBusMessage &r) {
            if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
                return done(failure(QStringLiteral("unavailable"), r.errorMessage()));
            const QDBusObjectPath path = qvariant_cast<QDBusObjectPath>(r.arguments().first());
            if (noPrompt(path))
                return done(failure(QStringLiteral("unavailable"), QStringLiteral("The keyring has no default collection")));
            QDBusMessage msg = serviceCall(QStringLiteral("Unlock"));
            // Unlock takes a list of objects, here with the one collection in it.
            msg << QVariant::fromValue(QList<QDBusObjectPath>{path});
            send(msg, [this, done](const QDBusMessage &u) {
                if (u.type() != QDBusMessage::ReplyMessage || u.arguments().size() < 2)
                    return done(failure(QStringLiteral("failed"), u.errorMessage()));
                const QDBusObjectPath prompt = qvariant_cast<QDBusObjectPath>(u.arguments().at(1));
                // No prompt means the service needed nothing from the user, as when the collection
                // was already open.
                if (noPrompt(prompt))
                    return done(abi::MethodResult::success(true));
                runPrompt(prompt, done);
            });
        });
    }

    // Done goes to the waiter, which from here on is the one place that answers the operation.
    void runPrompt(const QDBusObjectPath &prompt, Done done) {
        auto *waiter = new PromptWaiter(this, prompt.path(), std::move(done));
        // Subscribed before Prompt is called, so a quick Completed signal cannot slip by.
        QDBusConnection::sessionBus().connect(kSecrets, prompt.path(), kPromptIface, QStringLiteral("Completed"), waiter,
                                              SLOT(completed(bool, QDBusVariant)));
        // The waiter is the timer's context: if it has been deleted by then, the limit does
        // nothing.
        QTimer::singleShot(kPromptLimitMs, waiter, [waiter] {
            waiter->finish(failure(QStringLiteral("failed"), QStringLiteral("The unlock prompt got no answer")));
        });
        QDBusMessage msg = QDBusMessage::createMethodCall(kSecrets, prompt.path(), kPromptIface, QStringLiteral("Prompt"));
        msg << QString();
        // The prompt can be completed and the waiter deleted before the answer to this call
        // arrives.
        QPointer<PromptWaiter> weak(waiter);
        send(msg, [weak](const QDBusMessage &r) {
            // A normal answer only says that the prompt was started; the user's decision comes
            // with Completed. Only an error ends the wait here.
            if (weak && r.type() != QDBusMessage::ReplyMessage)
                weak->finish(failure(QStringLiteral("failed"), r.errorMessage()));
        });
    }

private:
    QString m_service;
    KeyringWatch m_watch;
    std::deque<Op> m_queue;
    // True from the start of an operation until next finds the queue empty, the pause before a
    // queued next included. That keeps enqueue from starting a second one in between.
    bool m_busy = false;
};

SecureStoragePlugin::SecureStoragePlugin(QString service)
    : m_service(std::make_unique<SecureStorageService>(std::move(service))) {}

// Defined here because the unique_ptr's deleter needs the complete SecureStorageService, which
// only this source file has.
SecureStoragePlugin::~SecureStoragePlugin() = default;

void SecureStoragePlugin::registerWith(PluginRegistrar &registrar) { serve(registrar.messenger); }

void SecureStoragePlugin::serve(abi::Messenger *messenger) {
    if (!messenger)
        return;
    m_service->watch().tellTo(messenger);
    // The messenger can outlive the plug-in and keeps this handler. The weak pointer turns a late
    // call into "unavailable" instead of a use of the destroyed service.
    QPointer<SecureStorageService> service(m_service.get());
    messenger->setHandler(abi::Side::Host, QString::fromLatin1(kChannel),
                          [service](const abi::MethodCall &call, abi::Reply reply) {
                              if (!service)
                                  return reply(failure(QStringLiteral("unavailable"), QStringLiteral("The secure store is gone")));
                              service->handle(call, std::move(reply));
                          });
}

}  // namespace vexo::host

#include "secure_storage_plugin.moc"
