#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace zarvi::platform {

// The answer of one credential request. `ok` false means the storage could
// not carry the request out (locked, no secret service, denied); `error` then
// says why, in the storage's own words. A read of a name that holds nothing
// is ok with no secret.
struct CredentialResult {
    bool ok = true;
    std::optional<QString> secret;
    QString error;
};

// The operating system's per-user protected credential storage (on Windows
// the signed-in user's credential vault, on Linux the secret service through
// libsecret). It holds generic credentials by name; only the same user can
// read or delete them. A secret never passes through anything but this
// storage and its caller.
//
// Every request answers once, later, on the calling thread (never inside the
// call itself).
class CredentialStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "credential_store";
    using Callback = std::function<void(CredentialResult)>;
    using QObject::QObject;

    // Stores `secret` under `name`, replacing what was there.
    virtual void writeSecret(const QString& name, const QString& secret, Callback done) = 0;
    // The secret under `name`, or none.
    virtual void readSecret(const QString& name, Callback done) = 0;
    // Removes `name`; removing a name that holds nothing is ok.
    virtual void deleteSecret(const QString& name, Callback done) = 0;
};

} // namespace zarvi::platform
