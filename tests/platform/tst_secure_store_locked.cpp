// The secure store over a keyring that gets locked: its own D-Bus session and keyring daemon,
// so locking it does not disturb the other tests.
#include "data/stores/profile_store.h"
#include "data/stores/user_store.h"
#include "desktop_startup.h"
#include "features/adult_lock.h"
#include "platform/host_link.h"
#include "platform/secure_store.h"
#include "plugins/secure_storage_plugin.h"
#include "state/app_state.h"
#include "support/adult_lock_fakes.h"
#include "support/fake_iptv_source.h"
#include "support/test_support.h"
#include "ui/widgets/adult_pin.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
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

bool setLocked(bool locked) {
    const QString collection = defaultCollection();
    if (locked)
        return secretsCall("Lock", {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)})}).type() ==
               QDBusMessage::ReplyMessage;
    // What the user does at the keyring's own prompt: the daemon's way in with the password.
    const QDBusMessage open = secretsCall("OpenSession", {QString("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (open.type() != QDBusMessage::ReplyMessage || open.arguments().size() < 2)
        return false;
    QDBusArgument secret;
    secret.beginStructure();
    secret << qvariant_cast<QDBusObjectPath>(open.arguments().at(1)) << QByteArray() << QByteArray("vexo-test")
           << QString("text/plain");
    secret.endStructure();
    QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                    "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                                    "UnlockWithMasterPassword");
    m << QVariant::fromValue(QDBusObjectPath(collection)) << QVariant::fromValue(secret);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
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

    void init() { QVERIFY(setLocked(false)); }

    void cleanup() { HostLink::detach(); }

    void deletingAProfileWhileTheKeyringIsLockedKeepsEverything() {
        test::DataDir data;
        HostLink::attachMessenger(&m_messenger);
        AppState state;
        auto script = std::make_shared<test::FakeIptvSource::Script>();
        state.sourceFactory = [script](const Profile &) -> std::shared_ptr<IptvSource> {
            return std::make_shared<test::FakeIptvSource>(script);
        };
        QVERIFY(test::await(state.init()));
        const Profile gone("gone", "Gone", "http://127.0.0.1:1", "u", "p", ProfileKind::xtream);
        QVERIFY(!test::await(state.profiles().upsert(gone)).value());
        QFuture<void> opened = state.openProfile(gone);
        QVERIFY(test::waitFor([&] { return opened.isFinished() && state.user(); }));
        state.user()->toggleFavorite("live:1");
        QVERIFY(test::await(state.flushAll()));
        QDir().mkpath(state.catalogDir("gone"));
        QFile list(state.catalogDir("gone") + "/get_live_streams.json");
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("[]");
        list.close();

        QVERIFY(setLocked(true));
        const auto refused = test::await(state.deleteProfile(gone));
        QVERIFY(refused && *refused);
        QCOMPARE((*refused)->code, QString("locked"));
        // Nothing is gone: the saved list, the open profile, its user file and its catalog.
        QVERIFY(state.profiles().byId("gone"));
        QVERIFY(state.active() && state.active()->id() == "gone");
        QVERIFY(state.user() && state.user()->isFavorite("live:1"));
        QVERIFY(QFile::exists(state.userFile("gone")));
        QVERIFY(QFile::exists(state.catalogDir("gone") + "/get_live_streams.json"));

        QVERIFY(setLocked(false));
        const auto done = test::await(state.deleteProfile(gone));
        QVERIFY(done && !*done);
        QVERIFY(!state.profiles().byId("gone"));
        QVERIFY(!state.active());
        QVERIFY(!QFile::exists(state.userFile("gone")));
        QVERIFY(!QDir(state.catalogDir("gone")).exists());
    }

    void aKeyringLockedAtStartIsSaidAndReadAgainOnceUnlocked() {
        test::DataDir data;
        HostLink::attachMessenger(&m_messenger);
        const Profile saved("kept", "Kept", "http://127.0.0.1:1", "u", "p", ProfileKind::xtream);
        QCOMPARE(codeOf(test::await(m_store.remove(QString::fromLatin1(ProfileStore::kKey)))), QString());
        {
            ProfileStore profiles(m_store);
            test::await(profiles.load());
            QVERIFY(!test::await(profiles.upsert(saved)).value());
        }
        QCOMPARE(codeOf(test::await(m_store.write(QString::fromLatin1(AdultLock::kRecordKey),
                                                  R"({"salt":"0123456789abcdef","hash":"ab","rounds":1000})"))),
                 QString());
        QVERIFY(setLocked(true));

        AppState state;
        auto script = std::make_shared<test::FakeIptvSource::Script>();
        state.sourceFactory = [script](const Profile &) -> std::shared_ptr<IptvSource> {
            return std::make_shared<test::FakeIptvSource>(script);
        };
        QVERIFY(test::await(state.init()));
        QCOMPARE(state.profiles().loadState(), ProfileStore::LoadState::failed);
        QVERIFY(KeyringStatus::instance()->locked());
        QCOMPARE(KeyringStatus::instance()->text(false), QString("Keyring locked"));

        SecurePinRecordStore pins(m_store);
        test::MemoryLockSettings settings(true, true, true);
        AdultLock lock(&pins, &settings);
        AdultLock::setInstance(&lock);
        QVERIFY(test::await(lock.load(), 15000));
        QVERIFY(lock.keyringLocked());
        QVERIFY(lock.gateUp());
        PinDialogModel gate;
        QCOMPARE(gate.errorText(), QString("Keyring locked"));  // not "Wrong PIN"

        joinKeyringUnlock(&state);
        QVERIFY(setLocked(false));
        QSignalSpy unlocked(KeyringStatus::instance(), &KeyringStatus::unlocked);
        QCOMPARE(test::await(KeyringStatus::instance()->requestUnlock(m_store)), std::optional<bool>(true));
        QCOMPARE(unlocked.count(), 1);
        QVERIFY(!KeyringStatus::instance()->locked());
        // The profiles and the PIN record are read again, and the start profile opens.
        QVERIFY(test::waitFor([&] { return state.active() && state.active()->id() == "kept"; }, 8000));
        QCOMPARE(state.profiles().loadState(), ProfileStore::LoadState::loaded);
        QVERIFY(test::waitFor([&] { return !lock.keyringLocked(); }));
        QVERIFY(lock.hasPin() && !lock.unreadable());
        QVERIFY(gate.errorText().isEmpty());
        AdultLock::setInstance(nullptr);
        test::await(state.profiles().remove("kept"));
        test::await(m_store.remove(QString::fromLatin1(AdultLock::kRecordKey)));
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
