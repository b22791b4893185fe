// A session bus and a keyring of the test's own, so a run may lock the keyring without
// disturbing the other tests: the app processes of the run get its bus address.
#pragma once

#include "support/test_support.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace vexo::test {

// Runs two child daemons over one temporary folder, then drives the keyring with D-Bus calls. The
// object belongs to the test process: start() brings the bus up first, because its printed address
// goes into the keyring's environment, and address() hands the same address on to app processes.
// The static methods hold no state and run in those app processes, where the session bus is the
// one at that address. The password is the link between both sides, since start() feeds it to the
// daemon and setLocked(false) sends it back.
class RoadKeyring {
public:
    static constexpr const char *kPassword = "vexo-road";

    ~RoadKeyring() {
        // The keyring goes first, as it is a client of the bus. A process that never started is
        // skipped, so a failed start() cleans up the same way.
        for (QProcess *p : {&m_keyring, &m_bus}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
        }
    }

    // Starts dbus-daemon and an unlocked gnome-keyring-daemon on it; false with the reason.
    bool start(QString *error) {
        const QString home = m_dir.filePath("home");
        QDir().mkpath(home + "/.local/share/keyrings");
        QDir().mkpath(m_dir.filePath("run"));
        // A runtime directory has to be accessible to its owner alone.
        QFile::setPermissions(m_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile conf(m_dir.filePath("bus.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return fail(error, "no bus configuration");
        conf.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                   "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
                   "<listen>unix:dir=" +
                   m_dir.path().toUtf8() +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                   "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        conf.close();
        // Without forking, the daemon stays this QProcess's own child, so the destructor's
        // terminate() reaches it. Descriptor 1 is the stdout read below.
        m_bus.start("dbus-daemon", {"--config-file=" + conf.fileName(), "--nofork", "--print-address=1"});
        if (!m_bus.waitForStarted())
            return fail(error, "dbus-daemon did not start");
        if (!waitFor([&] { return m_bus.canReadLine() || m_bus.waitForReadyRead(100); }, 5000))
            return fail(error, "dbus-daemon gave no address");
        // The daemon names its socket itself under m_dir, so the address is known only from this
        // line; its newline must not get into the environment variable.
        m_address = m_bus.readLine().trimmed();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");  // no unlock prompt can ever show
        env.insert("HOME", home);
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(m_address));
        m_keyring.setProcessEnvironment(env);
        m_keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        if (!m_keyring.waitForStarted())
            return fail(error, "gnome-keyring-daemon did not start");
        m_keyring.write(kPassword);
        // The daemon reads the password up to end of file, so closing the pipe completes it. No
        // newline is written, as it would count as part of the password.
        m_keyring.closeWriteChannel();
        return true;
    }
    QByteArray address() const { return m_address; }

    // In an app process on that bus: the keyring's default collection, once the daemon made it.
    static QString defaultCollection() {
        const QDBusMessage r = secretsCall("ReadAlias", {QString("default")});
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            return {};
        const QString path = qvariant_cast<QDBusObjectPath>(r.arguments().first()).path();
        // ReadAlias answers "/" when no collection has the alias; callers get an empty string for
        // that and for a failed call alike.
        return path == "/" ? QString() : path;
    }
    // Locks the collection, or opens it as the user does at the keyring's own prompt.
    static bool setLocked(bool locked) {
        const QString collection = defaultCollection();
        if (collection.isEmpty())
            return false;
        if (locked)
            return secretsCall("Lock", {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)})})
                       .type() == QDBusMessage::ReplyMessage;
        // The reply holds the algorithm's output and then the session's path, hence at(1) below.
        const QDBusMessage open =
            secretsCall("OpenSession", {QString("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        if (open.type() != QDBusMessage::ReplyMessage || open.arguments().size() < 2)
            return false;
        // One D-Bus struct: session, parameters, value, content type. The parameters are empty
        // because a plain session encrypts nothing.
        QDBusArgument secret;
        secret.beginStructure();
        secret << qvariant_cast<QDBusObjectPath>(open.arguments().at(1)) << QByteArray() << QByteArray(kPassword)
               << QString("text/plain");
        secret.endStructure();
        // This goes to another interface than secretsCall() uses, one that takes the password
        // directly instead of prompting.
        QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                                        "UnlockWithMasterPassword");
        m << QVariant::fromValue(QDBusObjectPath(collection)) << QVariant::fromValue(secret);
        return QDBusConnection::sessionBus().call(m, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

private:
    static QDBusMessage secretsCall(const QString &method, const QVariantList &args) {
        QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                        "org.freedesktop.Secret.Service", method);
        m.setArguments(args);
        return QDBusConnection::sessionBus().call(m, QDBus::Block, 2000);
    }
    static bool fail(QString *error, const char *why) {
        if (error)
            *error = QString::fromUtf8(why);
        return false;
    }

    // Declared before the processes, so it is destroyed after them and the folder outlives its
    // users.
    QTemporaryDir m_dir;
    QProcess m_bus, m_keyring;
    QByteArray m_address;
};

}  // namespace vexo::test
