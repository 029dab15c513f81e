#pragma once
#include "features/account/verification/account_page_parts.h"

#include <QPointer>

class QVBoxLayout;

namespace zarvi {

class RegisterController;

// The sign-up form on its frosted card: title, name, e-mail, phone and
// password with its four live hints, the Sign up button, the place of the
// Google button, and the way back to the sign-in page.
class RegisterForm : public QWidget {
    Q_OBJECT
public:
    explicit RegisterForm(RegisterController& controller, QWidget* parent = nullptr);

    // The buttons of other sign-in ways sit here, under Sign up (each 44 high).
    QVBoxLayout* socialButtons() const { return m_social; }

private:
    QPointer<RegisterController> m_controller;
    QVBoxLayout* m_social = nullptr;
};

// The page of "/register": the logo and the form (456 wide) with the
// version line, in the sign-in frame; on mobile widths the dark page.
class RegisterScreen : public AuthPageTemplate {
    Q_OBJECT
public:
    // `controller`: the page's state, registered by the route's binding.
    explicit RegisterScreen(RegisterController& controller, QWidget* parent = nullptr);
};

// The page of "/registerSuccessfully": the logo and a card with the
// confirmation and Get Started, which opens the sign-in page.
class RegisterSuccessfullyScreen : public AuthPageTemplate {
    Q_OBJECT
public:
    explicit RegisterSuccessfullyScreen(QWidget* parent = nullptr);
};

} // namespace zarvi
