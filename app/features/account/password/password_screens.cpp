/*
 * Builds the pages for requesting a reset code, setting a new password and confirming that it was
 * set. Each page class passes AuthPageTemplate a function that makes a new widget tree for the
 * given `mobile` flag, reading the translations as it runs. The first two trees bind their fields
 * to a controller, which holds the typed text and does the submitting, so the widgets keep no
 * state that a new tree would need. The back link and the Continue button leave through
 * account_flow::replacePage().
 */
#include "features/account/password/password_screens.h"

#include "common/widgets/button_primary.h"
#include "features/account/password/forget_password_controller.h"
#include "features/account/password/reset_password_controller.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/validators/z_validator.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zarvi {

namespace {

// The column inside the card: title, centred subtitle, then the rest.
QVBoxLayout* cardColumn(QWidget* card, const QString& title, const QString& subtitle)
{
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    // With no default spacing, each addSpacing() here and in the callers is the whole gap between
    // two items.
    layout->setSpacing(0);
    layout->addWidget(account_ui::label(title, zText().displaySmall, Qt::AlignCenter));
    layout->addSpacing(ZSpacing::m);
    layout->addWidget(account_ui::label(subtitle, zText().bodyMedium.withColor(zPalette().textMuted), Qt::AlignCenter));
    layout->addSpacing(ZSpacing::xxl);
    // Callers append straight to this layout: the gap below the subtitle is already in it.
    return layout;
}

// Makes the link without a parent; the layout it is added to takes it over. It opens the sign-in
// page without arguments, unlike Continue on the confirmation page.
ZTextLink* backToLogin()
{
    auto* link = new ZTextLink(
        t().general().backToLogin(), [] { account_flow::replacePage(ZRoutes::login); },
        zText().bodySmall.withWeight(500).withColor(zPalette().white));
    link->setObjectName(QStringLiteral("backToLoginLink"));
    link->setIcon(QStringLiteral(":/zarvi/icons/arrow-left-icon.svg"), 20);
    return link;
}

QWidget* forgetPasswordForm(ForgetPasswordController& controller, bool mobile)
{
    const Translations& tr = t();
    // The callbacks are kept by the widgets and may run after the controller went, so they check
    // this guard first.
    QPointer<ForgetPasswordController> guard(&controller);
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("ForgetPasswordForm"));
    QVBoxLayout* layout = cardColumn(card, tr.forgetPassword().title(), tr.forgetPassword().subTitle());
    auto* email = new ZTextFormField;
    email->setObjectName(QStringLiteral("emailField"));
    email->setLabel(tr.general().email());
    email->setHint(tr.general().hintEmail());
    email->setValidator([](const QString& text) { return ZValidator::validateEmail(text); });
    email->setKeyboardType(Qt::ImhEmailCharactersOnly);
    email->setInputAction(ZTextFormField::InputAction::done);
    // Finishing the field by keyboard takes the same way as the Submit button; the controller's
    // beginSubmission() decides whether the request goes ahead.
    email->setOnSubmitted([guard](const QString&) {
        if (guard)
            guard->forgetPasswordSubmit();
    });
    // The binding also brings in the remembered e-mail that the controller's onInit() may have
    // stored.
    account_ui::bindText(email, controller.emailController);
    // The controller validates through this key before it sends, so a field left out of it would
    // not be checked on submit.
    controller.formKey.attach(email);
    layout->addWidget(email);
    layout->addSpacing(ZSpacing::xl);
    auto* submit = new ButtonPrimary(tr.general().submit(), [guard] {
        if (guard)
            guard->forgetPasswordSubmit();
    });
    submit->setObjectName(QStringLiteral("submitButton"));
    layout->addWidget(submit);
    layout->addSpacing(ZSpacing::xl);
    layout->addWidget(backToLogin(), 0, Qt::AlignHCenter);
    return account_ui::headerAndCard(card, ZLayoutMetrics::authColumnWidth,
                                     QStringLiteral(":/zarvi/icons/key-icon.svg"), false, !mobile, 24, mobile);
}

// The form for the new password. Its two eye flags belong to the controller, so the visibility
// chosen by the user carries over to a new tree, which it does not in the change-password form.
QWidget* resetPasswordForm(ResetPasswordController& controller, bool mobile)
{
    const Translations& tr = t();
    QPointer<ResetPasswordController> guard(&controller);
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("ResetPasswordForm"));
    QVBoxLayout* layout = cardColumn(card, tr.resetPassword().title(), tr.resetPassword().subTitle());

    auto* password = new ZTextFormField;
    password->setObjectName(QStringLiteral("newPasswordField"));
    password->setLabel(tr.general().password());
    password->setHint(tr.general().password());
    password->setFormatters({account_ui::accentFormatter(), account_ui::printableAsciiFormatter()});
    password->setValidator([](const QString& text) { return ZValidator::validatePassword(text); });
    // Here the keyboard action leads on to the confirmation; there it is `done` and submits.
    password->setInputAction(ZTextFormField::InputAction::next);
    account_ui::bindText(password, controller.newPasswordController);
    account_ui::addVisibilityToggle(password, controller.hideNewPassword);
    controller.formKey.attach(password);
    layout->addWidget(password);
    layout->addSpacing(ZSpacing::l);

    auto* confirm = new ZTextFormField;
    confirm->setObjectName(QStringLiteral("confirmPasswordField"));
    confirm->setLabel(tr.general().confirmPassword());
    confirm->setHint(tr.general().hintConfirmPassword());
    // Looks up the new password when the validator runs, not when the field is made, so the two
    // current texts are compared.
    confirm->setValidator([guard](const QString& text) {
        return ZValidator::validateConfirmPassword(guard ? guard->newPasswordController.value() : QString(), text);
    });
    confirm->setInputAction(ZTextFormField::InputAction::done);
    confirm->setOnSubmitted([guard](const QString&) {
        if (guard)
            guard->resetPasswordSubmit();
    });
    account_ui::bindText(confirm, controller.confirmPasswordController);
    account_ui::addVisibilityToggle(confirm, controller.hideConfirmPassword);
    controller.formKey.attach(confirm);
    layout->addWidget(confirm);
    layout->addSpacing(20);

    // The two rows only show the controller's flags: "abc12" has 5 characters and leaves this one
    // off, "abc123" has 6 and turns it on. Whether a submission goes ahead depends on the
    // validators reached through formKey, not on these flags.
    auto* length = new RegisterLabelValidate(tr.general().mustBeAtLeast6Characters(), controller.hasMinLength);
    length->setObjectName(QStringLiteral("hint1"));
    layout->addWidget(length);
    layout->addSpacing(ZSpacing::m);
    auto* special =
        new RegisterLabelValidate(tr.general().mustContainOneSpecialCharacter(), controller.hasSpecialCharacter);
    special->setObjectName(QStringLiteral("hint2"));
    layout->addWidget(special);
    layout->addSpacing(ZSpacing::xl);

    auto* submit = new ButtonPrimary(tr.general().submit(), [guard] {
        if (guard)
            guard->resetPasswordSubmit();
    });
    submit->setObjectName(QStringLiteral("submitButton"));
    layout->addWidget(submit);
    layout->addSpacing(ZSpacing::xl);
    layout->addWidget(backToLogin(), 0, Qt::AlignHCenter);
    return account_ui::headerAndCard(card, ZLayoutMetrics::authColumnWidth, QStringLiteral(":/zarvi/icons/lock.svg"),
                                     false, !mobile, 24, mobile);
}

} // namespace

ForgetPassword::ForgetPassword(ForgetPasswordController& controller, QWidget* parent)
    : AuthPageTemplate(
          [controller = QPointer<ForgetPasswordController>(&controller)](bool mobile) -> QWidget* {
              // The template keeps this function, so it captures a guarded pointer and not the
              // reference. Once the controller is gone it still returns a widget, an empty one.
              return controller ? forgetPasswordForm(*controller, mobile) : new QWidget;
          },
          parent)
{
    setObjectName(QStringLiteral("ForgetPassword"));
}

ResetPassword::ResetPassword(ResetPasswordController& controller, QWidget* parent)
    : AuthPageTemplate(
          [controller = QPointer<ResetPasswordController>(&controller)](bool mobile) -> QWidget* {
              // Guarded in the same way as the function of ForgetPassword.
              return controller ? resetPasswordForm(*controller, mobile) : new QWidget;
          },
          parent)
{
    setObjectName(QStringLiteral("ResetPassword"));
}

// The arguments are settled here, while the route is being built, and copied into the function.
// Later trees and the Continue button use that copy, whatever route is being built by then. An
// empty map that is passed in counts as given and is not replaced by the route's arguments.
ResetPasswordSuccessfullyScreen::ResetPasswordSuccessfullyScreen(std::optional<QVariantMap> arguments, QWidget* parent)
    : AuthPageTemplate(
          [arguments = arguments.value_or(account_flow::buildingArguments())](bool mobile) -> QWidget* {
              // Read inside the function, so each new tree takes the language current at that
              // time.
              const Translations& tr = t();
              auto* text = new QWidget;
              // The text column has a fixed width of its own and is centred below in a wider outer
              // card.
              text->setFixedWidth(ZLayoutMetrics::authCardWidth);
              QVBoxLayout* layout =
                  cardColumn(text, tr.resetPasswordSuccessfully().title(), tr.resetPasswordSuccessfully().subTitle());
              // The sign-in page fills its fields from these.
              auto* next = new ButtonPrimary(tr.resetPasswordSuccessfully().continueButton(),
                                             [arguments] { account_flow::replacePage(ZRoutes::login, arguments); });
              next->setObjectName(QStringLiteral("continueButton"));
              // After a reset the arguments hold the e-mail and the new password, as
              // ResetPasswordController passes them on.
              layout->addWidget(next);
              auto* card = new QWidget;
              auto* centre = new QVBoxLayout(card);
              centre->setContentsMargins(0, 0, 0, 0);
              centre->addWidget(text, 0, Qt::AlignHCenter);
              QWidget* column = account_ui::headerAndCard(card, 500, {}, true, false, 32, mobile);
              column->setObjectName(QStringLiteral("ResetPasswordSuccessfullyContent"));
              return column;
          },
          parent)
{
    setObjectName(QStringLiteral("ResetPasswordSuccessfullyScreen"));
}

} // namespace zarvi
