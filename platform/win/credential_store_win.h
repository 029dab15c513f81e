#pragma once
// Windows build only (not compiled on Linux).
#include "platform/credential_store.h"

namespace zarvi::platform::win_impl {

// Generic credentials in the signed-in user's Windows Credential Manager
// vault ("Zarvi/<name>", persisted for the local machine's user only).
// Requests finish on the next turn of the event loop.
class WinCredentialStore final : public CredentialStore {
    Q_OBJECT
public:
    static constexpr const wchar_t* kTargetPrefix = L"Zarvi/";
    using CredentialStore::CredentialStore;

    void writeSecret(const QString& name, const QString& secret, Callback done) override;
    void readSecret(const QString& name, Callback done) override;
    void deleteSecret(const QString& name, Callback done) override;
};

} // namespace zarvi::platform::win_impl
