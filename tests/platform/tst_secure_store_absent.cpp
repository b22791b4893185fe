// A Secret Service that has no default collection (a desktop that never made a login keyring):
// its own D-Bus session and keyring daemon, holding no collection at all.
#include "data/stores/profile_store.h"
#include "platform/host_link.h"
#include "platform/keyring_state.h"
#include "platform/secure_store.h"
#include "plugins/secure_storage_plugin.h"
#include "state/app_joins.h"
#include "state/app_state.h"
#include "support/fake_iptv_source.h"
#include "support/test_support.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

const char *const kService = "org.freedesktop.secrets";
const char *const kServicePath = "/org/freedesktop/secrets";
// Locks the throwaway collection that createDefaultCollection() makes; it is used for nothing
// else.
const QByteArray kPassword = "vexo-test";

// Blocks for up to 5 s and returns an error message on failure, so callers check the type before
// reading arguments. Qt opens the shared session bus connection once, at its first use, from the
// address in the environment. The first call must therefore come after start() has set that
// address.
QDBusMessage secretsCall(const QString &method, const QVariantList &args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kServicePath, "org.freedesktop.Secret.Service", method);
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 5000);
}

QString defaultCollection() {
    const QDBusMessage r = secretsCall("ReadAlias", {QString("default")});
    // An empty result also stands for a failed call. start() therefore waits for a proper reply
    // first, and only then takes empty to mean that there is no default collection.
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
        return {};
    const QString path = qvariant_cast<QDBusObjectPath>(r.arguments().first()).path();
    // The service answers with the path "/" when no collection has the alias.
    return path == "/" ? QString() : path;
}

// A session bus and a gnome-keyring-daemon of the test's own that keeps no collection at all:
// started without a login password, it makes none.
class BareKeyring {
public:
    ~BareKeyring() {
        // The keyring goes first because it is a client of the bus. Each process gets 3 s to end
        // by itself before it is killed. The members are destroyed after this body, so the
        // temporary directory is removed once the processes using it have been stopped.
        for (QProcess *p : {&m_keyring, &m_bus}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }
    // Points this process's session bus at it: call before anything opens the session bus.
    bool start(QString *error) {
        // Home, data and runtime directories all lie in the temporary directory, so the daemon
        // does not pick up the keyrings of the user running the test.
        const QString home = m_dir.filePath("home");
        QDir().mkpath(home + "/.local/share/keyrings");
        QDir().mkpath(m_dir.filePath("run"));
        // The XDG base directory standard wants the runtime directory to be open to its owner
        // only.
        QFile::setPermissions(m_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // --nofork keeps the bus a child that the destructor can stop, and --print-address=1
        // writes the address to standard output, where it is read below.
        m_bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1", "--address=unix:dir=" + m_dir.path()});
        if (!m_bus.waitForStarted() || !test::waitFor([&] { return m_bus.canReadLine() || m_bus.waitForReadyRead(100); }, 5000)) {
            *error = "dbus-daemon did not start";
            return false;
        }
        const QByteArray address = m_bus.readLine().trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");  // no prompt can ever show
        env.remove("GNOME_KEYRING_CONTROL");
        env.insert("HOME", home);
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address));
        m_keyring.setProcessEnvironment(env);
        m_keyring.start("gnome-keyring-daemon", {"--foreground", "--components=secrets"});
        if (!m_keyring.waitForStarted()) {
            *error = "gnome-keyring-daemon did not start";
            return false;
        }
        // Closes the daemon's standard input, so a read from it meets the end of the input and
        // does not wait for text.
        m_keyring.closeWriteChannel();
        // Has to come before the first secretsCall(), which is in the wait just below. Set any
        // later, the process would stay connected to the bus it started with.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        // The daemon needs a moment to claim its name on the bus. Until then calls come back as
        // errors, so the question is repeated for up to 10 s.
        if (!test::waitFor([] { return secretsCall("ReadAlias", {QString("default")}).type() == QDBusMessage::ReplyMessage; },
                           10000)) {
            *error = "the keyring service did not answer";
            return false;
        }
        // With a default collection present the test would be about a different case, so this
        // counts as a failed start.
        if (!defaultCollection().isEmpty()) {
            *error = "the keyring made a default collection of its own";
            return false;
        }
        return true;
    }

    // Makes an open collection and names it the default, as the desktop's keyring tool does.
    static bool createDefaultCollection() {
        // A "plain" session passes secrets without encryption. The reply holds an output value and
        // then the session's path, hence the check for two arguments and the use of the second.
        const QDBusMessage open = secretsCall("OpenSession", {QString("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        if (open.type() != QDBusMessage::ReplyMessage || open.arguments().size() < 2)
            return false;
        QDBusArgument secret;
        secret.beginStructure();
        // The Secret Service standard fixes this order: session path, parameters, value, content
        // type. A plain session has no parameters, so that field is empty.
        secret << qvariant_cast<QDBusObjectPath>(open.arguments().at(1)) << QByteArray() << kPassword << QString("text/plain");
        secret.endStructure();
        // The standard call for a new collection may ask for its password in a prompt, and this
        // daemon has no display to show one. This interface of gnome-keyring takes the password in
        // the call itself.
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kServicePath,
                                                        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                                        "CreateWithMasterPassword");
        const QVariantMap props{{"org.freedesktop.Secret.Collection.Label", QString("Login")}};
        m << props << QVariant::fromValue(secret);
        const QDBusMessage made = QDBusConnection::sessionBus().call(m, QDBus::Block, 5000);
        if (made.type() != QDBusMessage::ReplyMessage || made.arguments().isEmpty())
            return false;
        const QDBusObjectPath collection = qvariant_cast<QDBusObjectPath>(made.arguments().first());
        // Making a collection does not by itself make it the default; ReadAlias finds it only once
        // the alias points to it.
        return secretsCall("SetAlias", {QString("default"), QVariant::fromValue(collection)}).type() ==
               QDBusMessage::ReplyMessage;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_bus, m_keyring;
};

}  // namespace

// The keyring is the first member and so the last to be destroyed, after the store, plugin and
// messenger. All of them are built before initTestCase() starts the bus, so nothing in their
// construction may open the session bus.
class TestSecureStoreAbsent : public QObject {
    Q_OBJECT
    BareKeyring m_keyring;
    abi::Messenger m_messenger;
    host::SecureStoragePlugin m_plugin{QStringLiteral("vexo-test-absent")};
    SecureStore m_store{&m_messenger};

private Q_SLOTS:
    void initTestCase() {
        QString error;
        QVERIFY2(m_keyring.start(&error), qPrintable(error));
        m_plugin.serve(&m_messenger);
    }

    // Said in the keyring banner with what to do; an account added meanwhile is refused, not
    // kept for this run only; once the user makes a keyring the app sees it from the service's
    // signal, and what is added then is saved.
    void noDefaultCollectionIsSaidAndAKeyringMadeLaterIsUsed() {
        test::DataDir data;
        HostLink::attachMessenger(&m_messenger);
        KeyringState::instance()->listen();
        AppState state;
        auto script = std::make_shared<test::FakeIptvSource::Script>();
        state.sourceFactory = [script](const Profile &) -> std::shared_ptr<IptvSource> {
            return std::make_shared<test::FakeIptvSource>(script);
        };
        QVERIFY(test::await(state.init()));
        QCOMPARE(state.profiles().loadState(), ProfileStore::LoadState::failed);
        KeyringState *status = KeyringState::instance();
        QVERIFY(status->unavailable());
        // Having no collection is a state apart from a locked one: there is nothing to unlock, so
        // the text and the button label differ too.
        QVERIFY(!status->locked());
        QVERIFY2(status->text(false).contains("Create a default keyring"), qPrintable(status->text(false)));
        QCOMPARE(status->unlockText(false), QString("Try again"));

        const Profile typed("typed", "Typed", "http://127.0.0.1:1", "u", "p", ProfileKind::xtream);
        const auto refused = test::await(state.profiles().upsert(typed));
        // The outer optional says that the call finished, the inner one holds the refusal. The
        // next line checks that the profile was not kept in memory either.
        QVERIFY(refused && *refused);
        QVERIFY(!state.profiles().byId("typed"));

        joinKeyringUnlock(&state);
        // Set up before the collection exists, so the single count covers the whole change: the
        // creation, the alias and the reads that follow must together report one unlock.
        QSignalSpy opened(KeyringStatus::instance(), &KeyringStatus::unlocked);
        QVERIFY(BareKeyring::createDefaultCollection());
        QVERIFY(test::waitFor([&] { return !status->unavailable(); }, 5000));
        // The status changes first and the profiles are read again after it, so each gets its own
        // wait.
        QVERIFY(test::waitFor([&] { return state.profiles().loadState() == ProfileStore::LoadState::loaded; }, 5000));
        QCOMPARE(opened.count(), 1);
        QVERIFY(!status->locked());
        const auto saved = test::await(state.profiles().upsert(typed));
        QVERIFY(saved && !*saved);
        // Reads the entry through a separate store, so the profile must really be in the keyring
        // and not only in the memory of `state`.
        const auto back = test::await(m_store.read(QString::fromLatin1(ProfileStore::kKey)));
        QVERIFY(back && back->ok() && back->value && back->value->contains("\"typed\""));
    }
};

QTEST_GUILESS_MAIN(TestSecureStoreAbsent)
#include "tst_secure_store_absent.moc"
