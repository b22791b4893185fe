// The secure key-value store: text values by key in the Secret Service (freedesktop.org
// Secret Service API over D-Bus), in the default collection.
//
// Channel "vexotv/secure_storage":
//   "read"   {key}        -> the text, or null when no entry exists
//   "write"  {key, value} -> null
//   "delete" {key}        -> null (also when no entry existed)
//   "unlock" {}           -> true once the keyring is unlocked (the service may ask the user),
//                            false when the user dismissed its prompt
// A store that cannot be reached or is locked answers an error ("unavailable", "locked",
// "denied", "failed"), never an empty value. Bad arguments answer "bad_args".
#pragma once

#include "plugins/host_plugin.h"

#include <QObject>

#include <memory>

namespace vexo::host {

class SecureStorageService;

class SecureStoragePlugin : public HostPlugin {
public:
    static constexpr const char *kChannel = "vexotv/secure_storage";
    static constexpr const char *kDefaultService = "vexo-player";

    // `service` names this app's entries in the keyring; tests use their own.
    explicit SecureStoragePlugin(QString service = QString::fromLatin1(kDefaultService));
    ~SecureStoragePlugin() override;

    QString registrationKey() const override { return QStringLiteral("SecureStoragePlugin"); }
    void registerWith(PluginRegistrar &registrar) override;
    // Serves the channel on `messenger` (what registerWith does; tests call it directly).
    void serve(abi::Messenger *messenger);

private:
    std::unique_ptr<SecureStorageService> m_service;
};

}  // namespace vexo::host
