#pragma once
#include "platform/credential_store.h"

namespace zarvi::platform::linux_impl {

// Credentials in the user's secret service (GNOME Keyring, KWallet) through
// QtKeychain and libsecret, under the service name of the application. No
// plain-file fallback: without a secret service every request fails.
class LinuxCredentialStore final : public CredentialStore {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "com.zarvi.desktop";
    using CredentialStore::CredentialStore;

    void writeSecret(const QString& name, const QString& secret, Callback done) override;
    void readSecret(const QString& name, Callback done) override;
    void deleteSecret(const QString& name, Callback done) override;
};

} // namespace zarvi::platform::linux_impl
