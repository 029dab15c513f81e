#pragma once
#include <QObject>
#include <QString>
#include <functional>

namespace zarvi::platform {

// How one verification of the user ended.
struct VerificationResult {
    enum class Outcome {
        Verified, // the user proved who they are
        Refused, // the user did not (wrong PIN, no match)
        Cancelled, // the user closed the prompt or chose the fallback: nothing to report
        Failed, // the request could not run; `error` says why
    };
    Outcome outcome = Outcome::Refused;
    QString error; // the system's text for Failed
    bool verified() const { return outcome == Outcome::Verified; }
};

// The operating system's verification of the signed-in user (Windows Hello:
// PIN, fingerprint, face) before something sensitive is shown.
class UserVerification : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "local_auth";
    using Callback = std::function<void(VerificationResult)>;
    using QObject::QObject;

    // Whether this device can verify the user at all.
    virtual bool isDeviceSupported() const = 0;
    // Asks the user to verify themselves, showing `reason`; answers once,
    // later, on the calling thread.
    virtual void authenticate(const QString& reason, Callback done) = 0;
};

} // namespace zarvi::platform
