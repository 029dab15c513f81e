/*
 * Builds the change-password form as a widget tree bound to a controller, and the page that frames
 * it. build() runs once from the constructor and again on each language change, throwing away the
 * old content and making new fields, hints and button. The password texts, the hint flags and the
 * enabled flag live in the controller, so rebuilt widgets attach to the same state. Confirm hands
 * over to the controller's changePasswordSubmit(); the form sends nothing itself.
 */
#include "features/account/password/change_password_form.h"

#include "common/widgets/button_primary.h"
#include "common/widgets/header/z_section_header.h"
#include "common/widgets/layout/z_site_template.h"
#include "common/widgets/z_load_error_widget.h"
#include "features/account/password/change_password_controller.h"
#include "features/account/verification/account_page_parts.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/validators/z_validator.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarvi {

ChangePasswordForm::ChangePasswordForm(ChangePasswordController* controller, bool showTitle, QWidget* parent)
    : QWidget(parent),
      m_controller(controller),
      m_showTitle(showTitle)
{
    setObjectName(QStringLiteral("ChangePasswordForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The outer layout must exist by now, because build() reaches it through layout().
    build();
    // Texts are read once while building, so a new language needs a full rebuild. With `this` as
    // context the connection ends with the form.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { build(); });
}

// Replaces everything inside the form. The eye-button flags belong to the fields made here, so
// both passwords are hidden again after a rebuild.
void ChangePasswordForm::build()
{
    // Null on the first call only. Later the old content is taken out of the layout and hidden
    // first, since deleteLater() keeps it alive until control returns to the event loop and it
    // would otherwise show beside the new one.
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget;
    layout()->addWidget(m_content);
    // The pointer is empty when no controller was given or it has been destroyed; the form then
    // stays an empty widget.
    if (!m_controller)
        return;
    ChangePasswordController& controller = *m_controller;
    // The callbacks below outlive this call and may outlive the controller, so they hold this
    // guard and not the reference.
    QPointer<ChangePasswordController> guard(&controller);
    const Translations& tr = t();
    // Read once per build: a change of the account's address shows here at the next build.
    const bool relay = controller.isApplePrivateRelayEmail();

    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (relay) {
        column->addWidget(new ApplePrivateRelayNotification(true));
        column->addSpacing(ZSpacing::l);
    }
    if (m_showTitle) {
        column->addWidget(account_ui::label(tr.profile().changePassword().title(), zText().titleLarge.withSize(18)));
        column->addSpacing(20);
    } else {
        ZSectionHeader::Options header;
        header.title = tr.profile().changePassword().title();
        header.pushToHeader = true;
        column->addWidget(new ZSectionHeader(header));
        column->addSpacing(ZSpacing::l);
    }

    auto* password = new ZTextFormField;
    password->setObjectName(QStringLiteral("newPasswordField"));
    password->setLabel(tr.profile().changePassword().newPassword());
    password->setHint(tr.profile().changePassword().enterYourPassword());
    password->setFormatters(
        {account_ui::accentFormatter(), account_ui::printableAsciiFormatter(), account_ui::noWhitespaceFormatter()});
    password->setValidator([](const QString& text) { return ZValidator::validatePassword(text); });
    password->setAutoValidateMode(ZTextFormField::AutoValidateMode::onUserInteraction);
    password->setObscured(true);
    // With a private-relay address both fields stay visible but take no typing.
    password->lineEdit()->setReadOnly(relay);
    account_ui::bindText(password, controller.newPasswordController);
    controller.formKey.attach(password);
    // The form's own state: both fields start hidden.
    auto* hideNew = new Observable<bool>(true, password);
    // The flag is a child of the field, so it lives as long as the toggle that uses it and goes
    // with the old content.
    account_ui::addVisibilityToggle(password, *hideNew);
    column->addWidget(password);
    column->addSpacing(ZSpacing::l);

    // The pairs point at the controller's flags, so that the rows follow later changes. This order
    // also numbers the rows: length is hint1 and the special character is hint4.
    const QList<QPair<QString, const Observable<bool>*>> hints = {
        {tr.general().mustBeAtLeast6Characters(), &controller.hasMinLength},
        {tr.general().mustContainOneUppercaseLetter(), &controller.hasUppercase},
        {tr.general().mustContainOneNumber(), &controller.hasNumber},
        {tr.general().mustContainOneSpecialCharacter(), &controller.hasSpecialCharacter},
    };
    for (int i = 0; i < hints.size(); ++i) {
        auto* row = new RegisterLabelValidate(hints.at(i).first, *hints.at(i).second);
        row->setObjectName(QStringLiteral("hint%1").arg(i + 1));
        column->addWidget(row);
        // The wider gap follows the last row: with four hints, i = 3 gives 4 < 4, which is false,
        // so 20 is used.
        column->addSpacing(i + 1 < hints.size() ? 12 : 20);
    }

    auto* confirm = new ZTextFormField;
    confirm->setObjectName(QStringLiteral("confirmPasswordField"));
    confirm->setLabel(tr.profile().changePassword().confirmPassword());
    confirm->setHint(tr.profile().changePassword().enterYourPassword());
    // Reads the new password at the moment of validation, so an edit made after the build is
    // compared too.
    confirm->setValidator([guard](const QString& text) {
        return ZValidator::validateConfirmPassword(guard ? guard->newPasswordController.value() : QString(), text);
    });
    confirm->lineEdit()->setReadOnly(relay);
    account_ui::bindText(confirm, controller.confirmPasswordController);
    controller.formKey.attach(confirm);
    auto* hideConfirm = new Observable<bool>(true, confirm);
    account_ui::addVisibilityToggle(confirm, *hideConfirm);
    column->addWidget(confirm);
    column->addSpacing(ZSpacing::xl);

    auto* button = new ButtonPrimary(tr.profile().changePassword().confirm());
    button->setObjectName(QStringLiteral("changePasswordButton"));
    button->setFixedButtonWidth(160);
    auto* fade = new QGraphicsOpacityEffect(button);
    button->setGraphicsEffect(fade);
    // Action, disabled flag and opacity are all set from the one value, so they cannot disagree:
    // true gives the submit action at 1.0, false or a missing controller gives an empty action at
    // 0.5.
    bindObservable(controller.isChangePasswordEnabled, button, [button, fade, guard] {
        const bool enabled = guard && guard->isChangePasswordEnabled.value();
        button->setAction(enabled ? ZButtonBase::Action([guard] {
            // The returned task is dropped on purpose: a QCoro task starts at once and runs on
            // without its handle.
            if (guard)
                guard->changePasswordSubmit();
        })
                                  : ZButtonBase::Action());
        button->setDisabledFlag(!enabled);
        fade->setOpacity(enabled ? 1.0 : 0.5);
    });
    column->addWidget(button, 0, Qt::AlignLeft);
}

ChangePasswordScreen::ChangePasswordScreen(ServiceContainer& container, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ChangePasswordScreen"));
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(32, 24, 24, 32);
    // registeredIn() registers a controller when the container has none, so the form starts with
    // one. The title is off because the form then pushes it to the page header.
    auto* form = new ChangePasswordForm(&ChangePasswordController::registeredIn(container), false);
    form->setMaximumWidth(ZLayoutMetrics::accountFormMaxWidth);
    contentLayout->addWidget(form);
    // Takes up the spare height, which keeps the form at the top.
    contentLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width; without it the widget would keep its own size.
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    ZSiteTemplate::Options options;
    options.content = scroll;
    auto* site = new ZSiteTemplate(container, options);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(site);
}

} // namespace zarvi
