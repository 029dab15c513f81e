#pragma once
#include "features/account/verification/account_page_parts.h"
#include "utils/theme/z_layout_metrics.h"

#include <QPointer>

class QVBoxLayout;

namespace zarvi {

class ButtonPrimary;
class LoginController;

// The sign-in form on its frosted card: title, e-mail, password with its
// eye button, "Remember for 30 days" and the forgotten-password link, Sign
// in, the place of the Google button, and the way to sign-up.
class LoginForm : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kInactiveOpacity = 0.7;
    explicit LoginForm(LoginController& controller, QWidget* parent = nullptr);

    // The buttons of other sign-in ways sit here, under Sign in (each 44 high).
    QVBoxLayout* socialButtons() const { return m_social; }
    ButtonPrimary* signInButton() const { return m_signIn; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_socialBox = nullptr;
    QPointer<LoginController> m_controller;
    QVBoxLayout* m_social = nullptr;
    ButtonPrimary* m_signIn = nullptr;
};

// The page of "/login": the logo (48 x 48, 32 above the card), the form in
// a column 456 wide and the version line, in the sign-in frame with its
// language menu; on mobile widths the dark page without them.
class LoginScreen : public AuthPageTemplate {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = ZLayoutMetrics::authColumnWidth;
    // `controller`: the page's state, registered by the route's binding.
    explicit LoginScreen(LoginController& controller, QWidget* parent = nullptr);
};

} // namespace zarvi
