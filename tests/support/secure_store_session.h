// The real secure store served on a private channel messenger that the app's host link uses,
// under a keyring service name of this test process, so tests never touch each other's entries.
#pragma once

#include <vexo/abi/method_channel.h>

#include <QString>

#include <memory>

namespace vexo::host {
class SecureStoragePlugin;
}

namespace vexo::test {

class SecureStoreSession {
public:
    // The keyring service is "vexo-test-<tag>-<pid>".
    explicit SecureStoreSession(const QString &tag);
    ~SecureStoreSession();  // detaches the host link
    abi::Messenger &messenger() { return *m_messenger; }

private:
    std::unique_ptr<abi::Messenger> m_messenger;
    std::unique_ptr<host::SecureStoragePlugin> m_plugin;
};

}  // namespace vexo::test
