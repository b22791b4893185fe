#include "plugins/secure_storage_plugin.h"

#include <qt6keychain/keychain.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

#include <deque>
#include <functional>

namespace vexo::host {

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceIface = QStringLiteral("org.freedesktop.Secret.Service");

using Done = std::function<void(abi::MethodResult)>;

abi::MethodResult keychainError(const QKeychain::Job *job) {
    switch (job->error()) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return abi::MethodResult::error(QStringLiteral("unavailable"), job->errorString());
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return abi::MethodResult::error(QStringLiteral("denied"), job->errorString());
    default:
        return abi::MethodResult::error(QStringLiteral("failed"), job->errorString());
    }
}

}  // namespace

// Runs the channel's operations one after another, so a later write always lands last.
//
// Before QtKeychain touches the keyring, each operation asks the Secret Service itself whether
// the entry (or, for a write, the default collection) is locked. A locked keyring would
// otherwise raise an unlock prompt, or let a read come back as "not found", which callers
// would take for an empty store.
class SecureStorageService : public QObject {
public:
    explicit SecureStorageService(QString service) : m_service(std::move(service)) {
        qDBusRegisterMetaType<QMap<QString, QString>>();
    }

    void handle(const abi::MethodCall &call, abi::Reply reply) {
        const QVariantMap args = call.arguments.toMap();
        const QVariant keyArg = args.value(QStringLiteral("key"));
        const QString key = keyArg.toString();
        const bool keyOk = keyArg.typeId() == QMetaType::QString && !key.isEmpty();
        if (call.method == QLatin1String("read") || call.method == QLatin1String("delete")) {
            if (!keyOk)
                return reply(abi::MethodResult::error(QStringLiteral("bad_args"), QStringLiteral("key must be a text")));
            const bool read = call.method == QLatin1String("read");
            enqueue([this, key, read](Done done) { read ? readEntry(key, done) : deleteEntry(key, done); },
                    std::move(reply));
            return;
        }
        if (call.method == QLatin1String("write")) {
            const QVariant value = args.value(QStringLiteral("value"));
            if (!keyOk || value.typeId() != QMetaType::QString)
                return reply(abi::MethodResult::error(QStringLiteral("bad_args"),
                                                      QStringLiteral("key and value must be texts")));
            const QString text = value.toString();
            enqueue([this, key, text](Done done) { writeEntry(key, text, done); }, std::move(reply));
            return;
        }
        reply(abi::MethodResult::notImplemented());
    }

private:
    struct Op {
        std::function<void(Done)> run;
        abi::Reply reply;
    };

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
        Op op = std::move(m_queue.front());
        m_queue.pop_front();
        QPointer<SecureStorageService> self(this);
        op.run([self, reply = std::move(op.reply)](abi::MethodResult r) {
            if (reply)
                reply(std::move(r));
            if (self)
                QMetaObject::invokeMethod(self.data(), [self] { if (self) self->next(); }, Qt::QueuedConnection);
        });
    }

    // Asks the Secret Service which items of ours under `key` exist and whether any is locked.
    void searchItems(const QString &key, std::function<void(QString error, bool anyUnlocked, bool anyLocked)> then) {
        QDBusMessage msg = QDBusMessage::createMethodCall(kSecrets, kSecretsPath, kServiceIface,
                                                          QStringLiteral("SearchItems"));
        QMap<QString, QString> attrs{{QStringLiteral("user"), key}, {QStringLiteral("server"), m_service}};
        msg << QVariant::fromValue(attrs);
        auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(msg), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [then](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> r = *w;
            if (r.isError())
                return then(r.error().message().isEmpty() ? r.error().name() : r.error().message(), false, false);
            then(QString(), !r.argumentAt<0>().isEmpty(), !r.argumentAt<1>().isEmpty());
        });
    }

    // Whether the default collection exists and is unlocked.
    void checkDefaultCollection(std::function<void(abi::MethodResult)> onProblem, std::function<void()> onOk) {
        QDBusMessage msg = QDBusMessage::createMethodCall(kSecrets, kSecretsPath, kServiceIface,
                                                          QStringLiteral("ReadAlias"));
        msg << QStringLiteral("default");
        auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(msg), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, onProblem, onOk](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            QDBusPendingReply<QDBusObjectPath> r = *w;
            if (r.isError())
                return onProblem(abi::MethodResult::error(QStringLiteral("unavailable"), r.error().message()));
            const QString path = r.value().path();
            if (path.isEmpty() || path == QLatin1String("/"))
                return onProblem(abi::MethodResult::error(QStringLiteral("unavailable"),
                                                          QStringLiteral("The keyring has no default collection")));
            QDBusMessage get = QDBusMessage::createMethodCall(kSecrets, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("Get"));
            get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
            auto *w2 = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
            connect(w2, &QDBusPendingCallWatcher::finished, this, [onProblem, onOk](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                QDBusPendingReply<QDBusVariant> locked = *w;
                if (locked.isError())
                    return onProblem(abi::MethodResult::error(QStringLiteral("unavailable"), locked.error().message()));
                if (locked.value().variant().toBool())
                    return onProblem(abi::MethodResult::error(QStringLiteral("locked"), QStringLiteral("The keyring is locked")));
                onOk();
            });
        });
    }

    template <typename JobT>
    JobT *makeJob(const QString &key) {
        auto *job = new JobT(m_service, this);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);  // never a plain-text file
        job->setKey(key);
        return job;
    }

    void readEntry(const QString &key, Done done) {
        searchItems(key, [this, key, done](const QString &error, bool anyUnlocked, bool anyLocked) {
            if (!error.isNull())
                return done(abi::MethodResult::error(QStringLiteral("unavailable"),
                                                     QStringLiteral("The secret service cannot be reached: ") + error));
            if (anyLocked && !anyUnlocked)
                return done(abi::MethodResult::error(QStringLiteral("locked"), QStringLiteral("The keyring is locked")));
            if (!anyUnlocked) {
                // No entry seen: "absent" is only believed while the keyring is open.
                return checkDefaultCollection(done, [done] { done(abi::MethodResult::success(QVariant())); });
            }
            auto *job = makeJob<QKeychain::ReadPasswordJob>(key);
            connect(job, &QKeychain::Job::finished, this, [done](QKeychain::Job *j) {
                auto *rj = static_cast<QKeychain::ReadPasswordJob *>(j);
                if (rj->error() == QKeychain::NoError)
                    return done(abi::MethodResult::success(rj->textData()));
                done(keychainError(rj));  // the service saw the entry: "not found" is a failure here
            });
            job->start();
        });
    }

    void writeEntry(const QString &key, const QString &value, Done done) {
        checkDefaultCollection(done, [this, key, value, done] {
            auto *job = makeJob<QKeychain::WritePasswordJob>(key);
            job->setTextData(value);
            connect(job, &QKeychain::Job::finished, this, [done](QKeychain::Job *j) {
                done(j->error() == QKeychain::NoError ? abi::MethodResult::success() : keychainError(j));
            });
            job->start();
        });
    }

    void deleteEntry(const QString &key, Done done) {
        searchItems(key, [this, key, done](const QString &error, bool anyUnlocked, bool anyLocked) {
            if (!error.isNull())
                return done(abi::MethodResult::error(QStringLiteral("unavailable"),
                                                     QStringLiteral("The secret service cannot be reached: ") + error));
            if (anyLocked)
                return done(abi::MethodResult::error(QStringLiteral("locked"), QStringLiteral("The keyring is locked")));
            if (!anyUnlocked)
                return done(abi::MethodResult::success());
            auto *job = makeJob<QKeychain::DeletePasswordJob>(key);
            connect(job, &QKeychain::Job::finished, this, [done](QKeychain::Job *j) {
                const bool gone = j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound;
                done(gone ? abi::MethodResult::success() : keychainError(j));
            });
            job->start();
        });
    }

    QString m_service;
    std::deque<Op> m_queue;
    bool m_busy = false;
};

SecureStoragePlugin::SecureStoragePlugin(QString service)
    : m_service(std::make_unique<SecureStorageService>(std::move(service))) {}

SecureStoragePlugin::~SecureStoragePlugin() = default;

void SecureStoragePlugin::registerWith(PluginRegistrar &registrar) { serve(registrar.messenger); }

void SecureStoragePlugin::serve(abi::Messenger *messenger) {
    if (!messenger)
        return;
    QPointer<SecureStorageService> service(m_service.get());
    messenger->setHandler(abi::Side::Host, QString::fromLatin1(kChannel),
                          [service](const abi::MethodCall &call, abi::Reply reply) {
                              if (!service)
                                  return reply(abi::MethodResult::error(QStringLiteral("unavailable"),
                                                                        QStringLiteral("The secure store is gone")));
                              service->handle(call, std::move(reply));
                          });
}

}  // namespace vexo::host
