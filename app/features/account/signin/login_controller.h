#pragma once
#include "core/controller.h"
#include "core/observable.h"
#include "features/account/verification/account_page_parts.h"

#include <QPointer>
#include <QVariant>
#include <functional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AuthenticationRepository;
class KeyValueStore;
namespace platform {
class CredentialStore;
class UserVerification;
} // namespace platform

// Whom the sign-in page talks to; every unset member is the application's
// own (the registered session repository, the container's store, the
// registered credential storage and user verification, and the connection
// check of the container the page's controller is registered in).
struct LoginServices {
    AuthenticationRepository* repository = nullptr;
    KeyValueStore* store = nullptr;
    platform::CredentialStore* credentials = nullptr;
    platform::UserVerification* verification = nullptr;
    std::function<QCoro::Task<bool>()> isConnected;
};

// The state of the sign-in page ("/login"): the two fields, the password's
// visibility, the remember-me box, and the e-mail and password sign-in. The
// remembered sign-in pre-fills the fields; route arguments {"email",
// "password"} replace them.
class LoginController : public Controller {
    Q_OBJECT
public:
    static inline const QString kVerificationReason = QStringLiteral("Please authenticate to show password");
    static inline const QString kVerificationErrorTitle = QStringLiteral("Authentication Error");
    static constexpr int kRememberDays = 30;

    // `container` is the one it is registered in.
    explicit LoginController(ServiceContainer& container, LoginServices services = {}, QObject* parent = nullptr);
    ~LoginController() override;

    Observable<bool> hidePassword{true};
    Observable<bool> rememberMe{false};
    Observable<bool> isGoogleLoading{false};
    TextHolder emailController;
    TextHolder passwordController;
    Observable<bool> hasEmail{false};
    Observable<bool> hasPassword{false};
    FormKey formKey;

    // Both fields hold text: the sign-in button and Enter do something.
    bool canSignIn() const { return hasEmail.value() && hasPassword.value(); }

    // The sign-in with the two fields; never fails (failures end in a notice).
    QCoro::Task<> emailAndPasswordSignIn();
    // Hides the password, or shows it once the user is verified (at once on
    // a device without user verification).
    QCoro::Task<> togglePasswordVisibility();
    // The Google sign-in of this page (features/account/google/
    // google_sign_in_pages.cpp); isGoogleLoading follows it. Never fails.
    QCoro::Task<> loginWithGoogle();

    // Route arguments to apply at init instead of the route being built (tests).
    void setInitialArguments(const QVariant& arguments)
    {
        m_arguments = arguments;
        m_hasArguments = true;
    }
    // True once the remembered password, when one was due, has been filled in.
    bool isRememberedPasswordSettled() const { return m_rememberedSettled; }

protected:
    void onInit() override;

private:
    QCoro::Task<> fillRememberedPassword();
    QCoro::Task<bool> isConnected();
    AuthenticationRepository* repository() const;
    KeyValueStore& store() const;
    platform::UserVerification* verification() const;

    ServiceContainer& m_container;
    LoginServices m_services;
    QVariant m_arguments;
    bool m_hasArguments = false;
    bool m_rememberedSettled = true;
    bool m_running = false;
};

} // namespace zarvi
