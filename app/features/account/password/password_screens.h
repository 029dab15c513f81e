#pragma once
#include "features/account/verification/account_page_parts.h"

#include <QVariantMap>

namespace zarvi {

class ForgetPasswordController;
class ResetPasswordController;

// "/forgetPassword": the key icon over the card with the e-mail field,
// Submit and the way back to the sign-in page; the version line below.
class ForgetPassword : public AuthPageTemplate {
    Q_OBJECT
public:
    // `controller`: the page's state, registered by the route's binding.
    explicit ForgetPassword(ForgetPasswordController& controller, QWidget* parent = nullptr);
};

// "/resetPassword": the lock icon over the card with the new password
// twice, the two hints, Submit and the way back; the version line below.
class ResetPassword : public AuthPageTemplate {
    Q_OBJECT
public:
    // `controller`: the page's state, registered by the route's binding.
    explicit ResetPassword(ResetPasswordController& controller, QWidget* parent = nullptr);
};

// "/newPasswordSuccessfully": the logo over the confirmation card, whose
// Continue opens the sign-in page with the arguments this page received.
class ResetPasswordSuccessfullyScreen : public AuthPageTemplate {
    Q_OBJECT
public:
    // `arguments` none: those of the route being built.
    explicit ResetPasswordSuccessfullyScreen(std::optional<QVariantMap> arguments = std::nullopt,
                                             QWidget* parent = nullptr);
};

} // namespace zarvi
