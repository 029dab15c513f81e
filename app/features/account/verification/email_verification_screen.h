#pragma once
#include "features/account/verification/account_page_parts.h"

namespace zarvi {

class EmailVerificationController;

// The page of "/emailVerification": the mail icon over the frosted card
// with the code form (at most 640 wide) in the sign-in frame, or on the
// dark page at mobile widths.
class EmailVerification : public AuthPageTemplate {
    Q_OBJECT
public:
    // `controller` null: the registered one.
    // `controller`: the page's state, registered by the route's binding.
    explicit EmailVerification(EmailVerificationController& controller, QWidget* parent = nullptr);

    // The header (icon) and the card with the form, at most 640 wide.
    static QWidget* headerAndForm(EmailVerificationController& controller, bool mobile = false);
};

} // namespace zarvi
