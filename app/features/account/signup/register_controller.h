#pragma once
#include "features/account/account_form_controller.h"
#include "core/observable.h"
#include "features/account/verification/account_page_parts.h"

#include <QPointer>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AuthenticationRepository;

// The state of the sign-up page ("/register"): the four fields, the
// password's visibility and four live hints, and the sign-up itself, which
// creates the account, has the first code mailed and opens the code page.
class RegisterController : public AccountFormController {
    Q_OBJECT
public:
    // `container` is the one it is registered in (its connection check).
    RegisterController(ServiceContainer& container, AuthenticationRepository& repository, QObject* parent = nullptr);

    Observable<bool> hidePassword{true};
    TextHolder nameController;
    TextHolder emailController;
    TextHolder phoneNumberController;
    TextHolder passwordController;
    FormKey formKey;
    // Google and Apple sign-in set these while they run.
    Observable<bool> isGoogleLoading{false};
    Observable<bool> isAppleLoading{false};
    Observable<bool> hasMinLength{false};
    Observable<bool> hasSpecialCharacter{false};
    Observable<bool> hasUppercase{false};
    Observable<bool> hasNumber{false};

    void togglePasswordVisibility() { hidePassword = !hidePassword.value(); }
    QCoro::Task<> emailAndPasswordRegister();
    // The Google sign-in of this page (features/account/google/
    // google_sign_in_pages.cpp); isGoogleLoading follows it. Never fails.
    QCoro::Task<> loginWithGoogle();


protected:
    void onInit() override;

private:
    void updateHints();
};

} // namespace zarvi
