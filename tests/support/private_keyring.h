// A session bus and a keyring daemon of the test's own, so a test may lock the keyring without
// disturbing the other tests. The static calls work on this process's session bus: a test that
// uses the keyring itself calls `useInThisProcess` before anything opens the session bus.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace vexo::test {

class PrivateKeyring {
public:
    static constexpr const char *kPassword = "vexo-test";

    PrivateKeyring() = default;
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    // Starts dbus-daemon and an unlocked gnome-keyring-daemon on it, and waits until the
    // keyring's default collection exists; false with the reason.
    bool start(QString *error);
    QByteArray address() const { return m_address; }
    // Points this process's session bus at the private one.
    void useInThisProcess() const;

    // The keyring's default collection, empty before the daemon made it.
    static QString defaultCollection();
    static bool isLocked();
    // Locks the collection, or opens it as the user does at the keyring's own prompt.
    static bool setLocked(bool locked);

private:
    QTemporaryDir m_dir;
    QProcess m_bus, m_keyring;
    QByteArray m_address;
};

}  // namespace vexo::test
