/*
 * Runs a dbus-daemon and a gnome-keyring-daemon as child processes in a temporary folder and
 * drives the keyring with D-Bus calls. start() has to bring them up in that order, because the
 * keyring needs the address that the bus prints. It then polls over a connection of its own until
 * the default collection is there and open. The static calls use the process-wide session bus
 * instead, so the helpers at the top take the connection as an argument and serve both.
 */
#include "support/private_keyring.h"

#include "support/test_support.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

namespace vexo::test {

namespace {

const char *const kService = "org.freedesktop.secrets";
const char *const kServicePath = "/org/freedesktop/secrets";

// Blocks for at most two seconds. A failure or a timeout comes back as an error message and not as
// an exception, so callers test the type before they read the arguments.
QDBusMessage secretsCall(const QDBusConnection &bus, const QString &method, const QVariantList &args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kServicePath, "org.freedesktop.Secret.Service", method);
    m.setArguments(args);
    return bus.call(m, QDBus::Block, 2000);
}

// ReadAlias answers with the path "/" when no collection has the alias. That and a failed call
// both become an empty string, so callers need one test only.
QString defaultCollectionOn(const QDBusConnection &bus) {
    const QDBusMessage r = secretsCall(bus, "ReadAlias", {QString("default")});
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
        return {};
    const QString path = qvariant_cast<QDBusObjectPath>(r.arguments().first()).path();
    return path == "/" ? QString() : path;
}

// A failed call counts as not locked, so false alone does not prove that there is a collection.
bool lockedOn(const QDBusConnection &bus) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(kService, defaultCollectionOn(bus), "org.freedesktop.DBus.Properties", "Get");
    m.setArguments({QString("org.freedesktop.Secret.Collection"), QString("Locked")});
    const QDBusMessage r = bus.call(m, QDBus::Block, 2000);
    // Properties.Get wraps the value in a variant: the first argument is a QDBusVariant and the
    // bool sits one level further in.
    return r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() &&
           qvariant_cast<QDBusVariant>(r.arguments().first()).variant().toBool();
}

bool fail(QString *error, const char *why) {
    if (error)
        *error = QString::fromUtf8(why);
    return false;
}

}  // namespace

// The keyring goes before the bus it is connected to. Each process gets three seconds to end by
// itself before it is killed. m_dir is destroyed after this body, so the folder outlasts both of
// them.
PrivateKeyring::~PrivateKeyring() {
    for (QProcess *p : {&m_keyring, &m_bus}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("vexo-private-keyring"));
}

// On a false return, whatever was already started keeps running until the destructor stops it.
bool PrivateKeyring::start(QString *error) {
    const QString home = m_dir.filePath("home");
    QDir().mkpath(home + "/.local/share/keyrings");
    QDir().mkpath(m_dir.filePath("run"));
    QFile::setPermissions(m_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile conf(m_dir.filePath("bus.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return fail(error, "no bus configuration");
    // The bus makes its socket inside the temporary folder. The policy lets a client own any name,
    // which the keyring needs to claim org.freedesktop.secrets.
    conf.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
               "<listen>unix:dir=" +
               m_dir.path().toUtf8() +
               "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    conf.close();
    // With --nofork the daemon stays the direct child of m_bus, so the destructor's terminate()
    // reaches it.
    m_bus.start("dbus-daemon", {"--config-file=" + conf.fileName(), "--nofork", "--print-address=1"});
    if (!m_bus.waitForStarted())
        return fail(error, "dbus-daemon did not start");
    if (!waitFor([&] { return m_bus.canReadLine() || m_bus.waitForReadyRead(100); }, 5000))
        return fail(error, "dbus-daemon gave no address");
    m_address = m_bus.readLine().trimmed();

    // A copy of the environment: only the keyring daemon sees these changes, and this process
    // keeps its own bus address until useInThisProcess().
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");                // no unlock prompt can ever show
    env.remove("GNOME_KEYRING_CONTROL");  // never the daemon of the other tests
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(m_address));
    m_keyring.setProcessEnvironment(env);
    m_keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
    if (!m_keyring.waitForStarted())
        return fail(error, "gnome-keyring-daemon did not start");
    // --unlock takes everything up to the end of input as the password. So no newline is written,
    // and the channel must be closed before the daemon can go on.
    m_keyring.write(kPassword);
    m_keyring.closeWriteChannel();

    // A named connection leaves the shared sessionBus() unopened, so useInThisProcess() can still
    // redirect it afterwards.
    const QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromUtf8(m_address), QStringLiteral("vexo-private-keyring"));
    // The path is tested first, because lockedOn() would also answer false while there is no
    // collection yet.
    if (!waitFor([&] { return !defaultCollectionOn(bus).isEmpty() && !lockedOn(bus); }, 10000))
        return fail(error, "the keyring made no open default collection");
    return true;
}

void PrivateKeyring::useInThisProcess() const {
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
}

QString PrivateKeyring::defaultCollection() {
    return defaultCollectionOn(QDBusConnection::sessionBus());
}

bool PrivateKeyring::isLocked() {
    return lockedOn(QDBusConnection::sessionBus());
}

// True means that the calls were answered; isLocked() tells the state that came of it.
bool PrivateKeyring::setLocked(bool locked) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QString collection = defaultCollection();
    if (collection.isEmpty())
        return false;
    if (locked)
        return secretsCall(bus, "Lock", {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)})})
                   .type() == QDBusMessage::ReplyMessage;
    const QDBusMessage open =
        secretsCall(bus, "OpenSession", {QString("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (open.type() != QDBusMessage::ReplyMessage || open.arguments().size() < 2)
        return false;
    // The fields must come in this order: session path, algorithm parameters, value, content type.
    // A plain session has no parameters and carries the value unencrypted.
    QDBusArgument secret;
    secret.beginStructure();
    secret << qvariant_cast<QDBusObjectPath>(open.arguments().at(1)) << QByteArray() << QByteArray(kPassword)
           << QString("text/plain");
    secret.endStructure();
    // This call takes the password itself and needs no prompt, which the daemon could not show
    // without a DISPLAY.
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kServicePath,
                                                    "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                                    "UnlockWithMasterPassword");
    m << QVariant::fromValue(QDBusObjectPath(collection)) << QVariant::fromValue(secret);
    return bus.call(m, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

}  // namespace vexo::test
