/*
 * Assembles the code page: a form wired to the controller, set in the shared column and frame. The
 * form's callbacks and the page's builder hold the controller through guarded pointers, because
 * either may run after it is gone.
 */
#include "features/account/verification/email_verification_screen.h"

#include "features/account/verification/email_verification_controller.h"
#include "features/account/verification/otp_code_form.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"

#include <QPointer>

namespace zarvi {

QWidget* EmailVerification::headerAndForm(EmailVerificationController& controller, bool mobile)
{
    QPointer<EmailVerificationController> guard(&controller);
    OtpCodeForm::Options options;
    // Read when the form is built, so the controller must know its address before then.
    options.address = controller.email();
    options.onVerify = [guard] {
        if (guard)
            guard->verifyEmailSubmit();
    };
    options.onResend = [guard] {
        if (guard)
            guard->resendCode();
    };
    // Fixed English in every language.
    options.cooldownText = [](int seconds) { return QStringLiteral("Resend in %1s").arg(seconds); };
    options.exitText = t().general().backToLogin();
    options.exitIcon = QStringLiteral(":/zarvi/icons/arrow-left-icon.svg");
    options.onExit = [] { account_flow::replacePage(ZRoutes::login); };
    // The digits stay in the controller's state, so a form rebuilt for another language picks them
    // up again.
    auto* form = new OtpCodeForm(controller.otp(), options);
    return account_ui::headerAndCard(form, 640, QStringLiteral(":/zarvi/icons/mail-icon.svg"), false, false, 24,
                                     mobile);
}

EmailVerification::EmailVerification(EmailVerificationController& controller, QWidget* parent)
    : AuthPageTemplate(
          [controller = QPointer<EmailVerificationController>(&controller)](bool mobile) -> QWidget* {
              // The builder still has to return a widget for the frame, so a vanished controller
              // gives an empty one.
              if (!controller)
                  return new QWidget;
              return headerAndForm(*controller, mobile);
          },
          parent)
{
    setObjectName(QStringLiteral("EmailVerification"));
}

} // namespace zarvi
