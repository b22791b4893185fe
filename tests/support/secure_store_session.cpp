/*
 * Serves the secure storage plugin on its own messenger and keeps the host link attached to it
 * while the object lives.
 */
#include "support/secure_store_session.h"

#include "platform/host_link.h"
#include "plugins/secure_storage_plugin.h"

#include <QCoreApplication>

namespace vexo::test {

SecureStoreSession::SecureStoreSession(const QString &tag)
    : m_messenger(std::make_unique<abi::Messenger>()),
      m_plugin(std::make_unique<host::SecureStoragePlugin>(
          QStringLiteral("vexo-test-%1-%2").arg(tag).arg(QCoreApplication::applicationPid()))) {
    m_plugin->serve(m_messenger.get());
    HostLink::attachMessenger(m_messenger.get());
}

SecureStoreSession::~SecureStoreSession() {
    // Detached first, while the messenger still exists; m_messenger is destroyed after the plugin.
    HostLink::detach();
    m_plugin.reset();
}

}  // namespace vexo::test
