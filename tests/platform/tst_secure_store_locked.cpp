// The secure store over a keyring that gets locked: its own D-Bus session and keyring daemon,
// so locking it does not disturb the other tests.
#include "data/stores/profile_store.h"
#include "platform/secure_store.h"
#include "plugins/secure_storage_plugin.h"
#include "support/test_support.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QProcess>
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

QString codeOf(const std::optional<SecureStoreWrite> &w) {
    if (!w)
        return QStringLiteral("unfinished");
    return *w ? (*w)->code : QString();
}

}  // namespace

class TestSecureStoreLocked : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
    abi::Messenger m_messenger;
    host::SecureStoragePlugin m_plugin{QStringLiteral("vexo-test-locked")};
    SecureStore m_store{&m_messenger};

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

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");  // no unlock prompt can ever show
        env.insert("HOME", home);
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address));
        m_keyring.setProcessEnvironment(env);
        m_keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        QVERIFY(m_keyring.waitForStarted());
        m_keyring.write("vexo-test");
        m_keyring.closeWriteChannel();
        QVERIFY(test::waitFor([] { return !defaultCollection().isEmpty(); }, 10000));
        m_plugin.serve(&m_messenger);
    }

    void cleanupTestCase() {
        for (QProcess *p : {&m_keyring, &m_bus}) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
        }
    }

    void aLockedKeyringAnswersErrorsNeverEmptyValues() {
        const QString saved = R"([{"id":"keep","name":"n","url":"u"}])";
        QCOMPARE(codeOf(test::await(m_store.write(QString::fromLatin1(ProfileStore::kKey), saved))), QString());
        const QDBusMessage lock =
            secretsCall("Lock", {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(defaultCollection())})});
        QCOMPARE(lock.type(), QDBusMessage::ReplyMessage);

        auto read = test::await(m_store.read(QString::fromLatin1(ProfileStore::kKey)));
        QVERIFY(read && !read->ok());
        QCOMPARE(read->error->code, QString("locked"));
        // An entry that was never written cannot be told absent while the keyring is locked.
        read = test::await(m_store.read(QStringLiteral("never_written_v1")));
        QVERIFY(read && !read->ok());
        QCOMPARE(read->error->code, QString("locked"));
        QCOMPARE(codeOf(test::await(m_store.write(QStringLiteral("other_v1"), "x"))), QString("locked"));
        QCOMPARE(codeOf(test::await(m_store.remove(QString::fromLatin1(ProfileStore::kKey)))), QString("locked"));

        // The profile store keeps its hands off the saved list.
        ProfileStore profiles(m_store);
        test::await(profiles.load());
        QCOMPARE(profiles.loadState(), ProfileStore::LoadState::failed);
        QCOMPARE(profiles.loadError()->code, QString("locked"));
        QCOMPARE(codeOf(test::await(profiles.upsert(Profile("new", "n", "u", "", "", ProfileKind::xtream)))),
                 QString("unreadable"));
    }
};

QTEST_GUILESS_MAIN(TestSecureStoreLocked)
#include "tst_secure_store_locked.moc"
