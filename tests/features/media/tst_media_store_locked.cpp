// The saved servers over a keyring that gets locked: its own D-Bus session and keyring daemon,
// so locking it does not disturb the other tests. A locked keyring at load or at a write never
// costs a saved server.
#include "features/media/media_source_store.h"
#include "plugins/secure_storage_plugin.h"
#include "support/test_support.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

namespace {

QDBusMessage secretsCall(const QString &method, const QVariantList &args) {
    QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                    "org.freedesktop.Secret.Service", method);
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 2000);
}

QString defaultCollection() {
    const QDBusMessage r = secretsCall("ReadAlias", {QString("default")});
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
        return {};
    const QString path = qvariant_cast<QDBusObjectPath>(r.arguments().first()).path();
    return path == "/" ? QString() : path;
}

bool collectionLocked() {
    QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.secrets", defaultCollection(),
                                                    "org.freedesktop.DBus.Properties", "Get");
    m.setArguments({QString("org.freedesktop.Secret.Collection"), QString("Locked")});
    const QDBusMessage r = QDBusConnection::sessionBus().call(m, QDBus::Block, 2000);
    return r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() &&
           qvariant_cast<QDBusVariant>(r.arguments().first()).variant().toBool();
}

template <typename T>
QString codeOf(QCoro::Task<T> &&task) {
    auto wrapped = [](QCoro::Task<T> t) -> QCoro::Task<QString> {
        try {
            co_await std::move(t);
            co_return QString();
        } catch (const MediaStoreException &e) {
            co_return e.code();
        }
    };
    return test::await(wrapped(std::move(task))).value_or(QStringLiteral("unfinished"));
}

MediaConnection ftp(const QString &id) {
    return MediaConnection({.id = id, .name = "FTP " + id, .type = MediaSourceType::ftp, .host = "10.0.0.7", .port = 21,
                            .username = "u"});
}

QStringList idsOf(const MediaSourceStore &s) {
    QStringList out;
    for (const MediaConnection &c : s.servers())
        out << c.id();
    return out;
}

}  // namespace

class TestMediaStoreLocked : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
    QProcessEnvironment m_keyringEnv;
    abi::Messenger m_messenger;
    host::SecureStoragePlugin m_plugin{QStringLiteral("vexo-test-media-locked")};
    SecureStore m_store{&m_messenger};

    bool startKeyring() {
        m_keyring.setProcessEnvironment(m_keyringEnv);
        m_keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        if (!m_keyring.waitForStarted())
            return false;
        m_keyring.write("vexo-test");
        m_keyring.closeWriteChannel();
        return test::waitFor([] { return !defaultCollection().isEmpty() && !collectionLocked(); }, 10000);
    }
    void stopKeyring() {
        m_keyring.terminate();
        if (!m_keyring.waitForFinished(3000)) {
            m_keyring.kill();
            m_keyring.waitForFinished(3000);
        }
    }
    void lock() {
        const QDBusMessage r =
            secretsCall("Lock", {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(defaultCollection())})});
        QCOMPARE(r.type(), QDBusMessage::ReplyMessage);
        QVERIFY(collectionLocked());
    }
    // Unlocks the collection with its password, as the desktop's unlock dialog would.
    void unlock() {
        const QDBusMessage opened = secretsCall("OpenSession", {QString("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        QCOMPARE(opened.type(), QDBusMessage::ReplyMessage);
        const QDBusObjectPath session = qvariant_cast<QDBusObjectPath>(opened.arguments().at(1));
        QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                                        "UnlockWithMasterPassword");
        QDBusArgument secret;
        secret.beginStructure();
        secret << session << QByteArray() << QByteArray("vexo-test") << QString("text/plain");
        secret.endStructure();
        m.setArguments({QVariant::fromValue(QDBusObjectPath(defaultCollection())), QVariant::fromValue(secret)});
        const QDBusMessage r = QDBusConnection::sessionBus().call(m, QDBus::Block, 5000);
        QVERIFY2(r.type() == QDBusMessage::ReplyMessage, qPrintable(r.errorMessage()));
        QVERIFY(!collectionLocked());
    }
    QString raw(const QString &key = QString::fromLatin1(MediaSourceStore::kKey)) {
        auto r = test::await(m_store.read(key));
        if (!r || !r->ok())
            return QStringLiteral("<error>");
        return r->value.value_or(QStringLiteral("<none>"));
    }

private Q_SLOTS:
    void initTestCase() {
        const QString home = m_dir.filePath("home");
        QDir().mkpath(home + "/.local/share/keyrings");
        QDir().mkpath(m_dir.filePath("run"));
        QFile::setPermissions(m_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile conf(m_dir.filePath("bus.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QString("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(m_dir.path())
                       .toUtf8());
        conf.close();
        m_bus.start("dbus-daemon", {"--config-file=" + conf.fileName(), "--nofork", "--print-address=1"});
        QVERIFY(m_bus.waitForStarted());
        QVERIFY(test::waitFor([&] { return m_bus.canReadLine(); }, 5000) || m_bus.waitForReadyRead(5000));
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Before anything in this process opens the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        m_keyringEnv = QProcessEnvironment::systemEnvironment();
        m_keyringEnv.remove("DISPLAY");  // no unlock prompt can ever show
        m_keyringEnv.remove("GNOME_KEYRING_CONTROL");  // never the daemon of the other tests
        m_keyringEnv.insert("HOME", home);
        m_keyringEnv.insert("XDG_DATA_HOME", home + "/.local/share");
        m_keyringEnv.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
        m_keyringEnv.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address));
        QVERIFY(startKeyring());
        m_plugin.serve(&m_messenger);
    }

    void cleanupTestCase() {
        stopKeyring();
        m_bus.terminate();
        if (!m_bus.waitForFinished(3000))
            m_bus.kill();
    }

    void aLockedKeyringAtLoadKeepsEveryServer() {
        MediaSourceStore saving(m_store);
        QCOMPARE(codeOf(saving.upsert(ftp("a"), QString("pa"))), QString());
        QCOMPARE(codeOf(saving.upsert(ftp("b"))), QString());
        const QString saved = raw();
        lock();

        MediaSourceStore store(m_store);
        QSignalSpy changed(&store, &MediaSourceStore::changed);
        QVERIFY(test::await(store.load()));
        QVERIFY(store.loaded());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(store.loadState(), MediaSourceStore::LoadState::failed);
        QVERIFY(store.servers().isEmpty());
        // Each write first tries to read the list again, and is refused while it cannot.
        QCOMPARE(codeOf(store.upsert(ftp("n"), QString("pn"))), QString("unreadable"));
        QCOMPARE(codeOf(store.remove("a")), QString("unreadable"));

        unlock();
        QCOMPARE(raw(), saved);
        QCOMPARE(raw("server_secret_n"), QString("<none>"));
        // Once the keyring opens again the same store reads the list before it writes.
        QCOMPARE(codeOf(store.upsert(ftp("n"))), QString());
        QCOMPARE(store.loadState(), MediaSourceStore::LoadState::loaded);
        QCOMPARE(idsOf(store), QStringList({"a", "b", "n"}));
        MediaSourceStore again(m_store);
        QVERIFY(test::await(again.load()));
        QCOMPARE(idsOf(again), QStringList({"a", "b", "n"}));
        QCOMPARE(raw("server_secret_a"), QString("pa"));
    }

    void aLockedKeyringAtWriteLeavesTheListAsItWas() {
        MediaSourceStore store(m_store);
        QVERIFY(test::await(store.load()));
        const QStringList before = idsOf(store);
        QVERIFY(before.contains("a"));
        const QString saved = raw();
        lock();
        QSignalSpy changed(&store, &MediaSourceStore::changed);
        QCOMPARE(codeOf(store.upsert(ftp("z"), QString("pz"))), QString("locked"));
        QCOMPARE(codeOf(store.upsert(ftp("y"))), QString("locked"));
        QCOMPARE(codeOf(store.remove("a")), QString("locked"));
        QCOMPARE(idsOf(store), before);
        QCOMPARE(changed.size(), 0);
        unlock();
        QCOMPARE(raw(), saved);
        // The password of a removal that failed is still there.
        QCOMPARE(raw("server_secret_a"), QString("pa"));
        QCOMPARE(raw("server_secret_z"), QString("<none>"));
    }
};

QTEST_GUILESS_MAIN(TestMediaStoreLocked)
#include "tst_media_store_locked.moc"
