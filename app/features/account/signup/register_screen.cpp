/*
 * Builds the sign-up page and the page that confirms a finished registration. RegisterScreen gives
 * the page frame a builder that places RegisterForm on a card under the logo; the form binds its
 * fields to RegisterController, shows the controller's password hints live, and starts the
 * registration from Enter or the button. Whether a submission may go ahead is decided in the
 * controller, not in the form. RegisterSuccessfullyScreen needs no controller, as its one button
 * just opens the sign-in page.
 */
#include "features/account/signup/register_screen.h"

#include "common/widgets/app_version_widget.h"
#include "common/widgets/button_primary.h"
#include "common/widgets/z_glass2_container.h"
#include "common/widgets/z_svg_icon.h"
#include "features/account/google/google_sign_in_button.h"
#include "features/account/signup/register_controller.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/validators/z_validator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zarvi {

RegisterForm::RegisterForm(RegisterController& controller, QWidget* parent) : QWidget(parent), m_controller(&controller)
{
    setObjectName(QStringLiteral("RegisterForm"));
    const Translations& tr = t();
    const ZPalette& pal = zPalette();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(account_ui::label(tr.register_().title(), zText().displaySmall));
    column->addSpacing(ZSpacing::s);
    column->addWidget(account_ui::label(tr.register_().subTitle(), zText().bodyMedium.withColor(pal.textMuted)));
    column->addSpacing(ZSpacing::xl);

    // For the callbacks that run after construction: it turns null when the controller is
    // destroyed, and they test it before use. The constructor itself can use the reference.
    QPointer<RegisterController> guard(&controller);
    // Makes one field with what the four have in common and appends it at once, so the order of
    // the calls below is the order on the page and the order in which the form key gets the
    // fields. It captures locals by reference and must not be kept beyond this constructor.
    const auto field = [&](const char* name, const QString& label, const QString& hint, TextHolder& holder) {
        auto* f = new ZTextFormField;
        f->setObjectName(QString::fromLatin1(name));
        f->setLabel(label);
        f->setHint(hint);
        account_ui::bindText(f, holder);
        controller.formKey.attach(f);
        column->addWidget(f);
        column->addSpacing(ZSpacing::l);
        return f;
    };

    ZTextFormField* name = field("nameField", tr.general().name(), tr.general().hintName(), controller.nameController);
    name->setFormatters({account_ui::nameFormatter()});
    name->setValidator([](const QString& text) { return ZValidator::validateUsername(text); });
    // Name, phone and password validate as the user interacts with them. The e-mail field does not
    // ask for this and keeps the default mode.
    name->setAutoValidateMode(ZTextFormField::AutoValidateMode::onUserInteraction);
    name->setInputAction(ZTextFormField::InputAction::next);

    ZTextFormField* email =
        field("emailField", tr.general().email(), tr.general().hintEmail(), controller.emailController);
    email->setFormatters({account_ui::accentFormatter(), account_ui::lowerCaseFormatter()});
    email->setValidator([](const QString& text) { return ZValidator::validateEmail(text); });
    email->setKeyboardType(Qt::ImhEmailCharactersOnly);
    email->setInputAction(ZTextFormField::InputAction::next);

    ZTextFormField* phone = field("phoneField", tr.general().phoneNumber(), tr.general().hintPhoneNumber(),
                                  controller.phoneNumberController);
    phone->setFormatters({account_ui::phoneFormatter()});
    phone->setValidator([](const QString& text) { return ZValidator::validatePhoneNumber(text); });
    phone->setAutoValidateMode(ZTextFormField::AutoValidateMode::onUserInteraction);
    phone->setKeyboardType(Qt::ImhDialableCharactersOnly);
    phone->setInputAction(ZTextFormField::InputAction::next);

    ZTextFormField* password =
        field("passwordField", tr.general().password(), tr.general().password(), controller.passwordController);
    // Spaces are kept out while typing, which matters because the controller sends the password
    // without trimming it.
    password->setFormatters({account_ui::accentFormatter(), account_ui::noWhitespaceFormatter()});
    password->setValidator([](const QString& text) { return ZValidator::validatePassword(text); });
    password->setAutoValidateMode(ZTextFormField::AutoValidateMode::onUserInteraction);
    password->setInputAction(ZTextFormField::InputAction::done);
    // No test for filled fields here, unlike the sign-in form: the controller checks the
    // connection and the whole form before it sends anything, so Enter with empty fields starts
    // the check and not a request.
    password->setOnSubmitted([guard](const QString&) {
        if (guard)
            guard->emailAndPasswordRegister();
    });
    // The eye button is left as this helper sets it up; the sign-in form rewires its own so that
    // the user can be verified before a password is shown.
    account_ui::addVisibilityToggle(password, controller.hidePassword);

    // The list is local, but its pointers lead to members of the controller, so the rows can go on
    // referring to the flags after the list is gone. The order here sets both the order on the
    // page and the object names below: hint1 is the length, hint2 the uppercase letter, hint3 the
    // number and hint4 the special character.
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
        // Spacing goes between rows only: four rows get three gaps of m, and the wider xl gap
        // follows the last one.
        if (i + 1 < hints.size())
            column->addSpacing(ZSpacing::m);
    }
    column->addSpacing(ZSpacing::xl);

    // Calls the same coroutine as Enter in the password field, so both ways pass the same checks.
    // The button is not dimmed while fields are empty.
    auto* signUp = new ButtonPrimary(tr.login().signUp(), [guard] {
        if (guard)
            guard->emailAndPasswordRegister();
    });
    signUp->setObjectName(QStringLiteral("signUpButton"));
    column->addWidget(signUp);

    // ---- Other sign-in ways (the Google button, 44 high) go into this
    // column, 16 below Sign up; it takes no room while empty.
    m_social = new QVBoxLayout;
    m_social->setContentsMargins(0, 16, 0, 0);
    m_social->setSpacing(ZSpacing::l);
    auto* socialBox = new QWidget;
    socialBox->setLayout(m_social);
    column->addWidget(socialBox);
    // Takes the controller's own busy flag, which the Google sign-in sets while it runs, so the
    // button needs no state from this form.
    m_social->addWidget(new GoogleSignInButton(controller.isGoogleLoading, [guard] {
        if (guard)
            guard->loginWithGoogle(); // not awaited: the busy flag follows the flow
    }));

    column->addSpacing(ZSpacing::xl);
    // A stretch on either side keeps the question and its link together in the middle of the row.
    auto* back = new QHBoxLayout;
    back->setSpacing(ZSpacing::xs);
    back->addStretch(1);
    back->addWidget(account_ui::inlineLabel(tr.register_().haveAAccount(), zText().bodySmall.withColor(pal.textMuted)));
    // The callback captures nothing, so it needs no guard and works whether or not the controller
    // still exists.
    auto* signIn = new ZTextLink(
        tr.login().signIn(), [] { account_flow::replacePage(ZRoutes::login); },
        zText().bodySmall.withWeight(600).withColor(pal.textRed));
    signIn->setObjectName(QStringLiteral("signInLink"));
    back->addWidget(signIn);
    back->addStretch(1);
    column->addLayout(back);
}

namespace {

// Builds the content for one layout and returns it without a parent, so whoever receives it has to
// place it or delete it. It makes a new RegisterForm each time, while the typed text lives in the
// controller's holders.
QWidget* registerHeaderAndForm(RegisterController& controller, bool mobile)
{
    auto* column = new QWidget;
    column->setMaximumWidth(ZLayoutMetrics::authColumnWidth);
    // Off mobile the minimum and maximum are equal and the column cannot change width; on mobile
    // it may shrink down to authColumnMinWidth.
    column->setMinimumWidth(mobile ? ZLayoutMetrics::authColumnMinWidth : ZLayoutMetrics::authColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // RegisterHeader: the logo, then 32 of space.
    auto* logo = new QLabel;
    logo->setPixmap(ZSvgIcon::pixmap(QStringLiteral(":/zarvi/images/logo.svg"), ZLayoutMetrics::logoSize(), {},
                                     column->devicePixelRatioF()));
    logo->setFixedSize(ZLayoutMetrics::logoSize());
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(ZSpacing::xxl);
    layout->addWidget(new ZGlass2Container(new RegisterForm(controller), 32));
    // The version line is left out on mobile.
    if (!mobile)
        layout->addWidget(new AppVersionWidget, 0, Qt::AlignHCenter);
    return column;
}

} // namespace

RegisterScreen::RegisterScreen(RegisterController& controller, QWidget* parent)
    : AuthPageTemplate(
          [controller = QPointer<RegisterController>(&controller)](bool mobile) -> QWidget* {
              // The captured guarded pointer hides the constructor's reference of the same name.
              // If the controller is gone when the builder runs, the page gets an empty widget and
              // the null pointer is never followed.
              return controller ? registerHeaderAndForm(*controller, mobile) : new QWidget;
          },
          parent)
{
    setObjectName(QStringLiteral("RegisterScreen"));
}

RegisterSuccessfullyScreen::RegisterSuccessfullyScreen(QWidget* parent)
    : AuthPageTemplate(
          [](bool mobile) -> QWidget* {
              // Texts and palette are fetched inside the builder, so each run uses the language
              // and colours in force at that time, not those from when the screen was constructed.
              const Translations& tr = t();
              auto* card = new QWidget;
              card->setFixedWidth(ZLayoutMetrics::authCardWidth);
              auto* layout = new QVBoxLayout(card);
              layout->setContentsMargins(0, 0, 0, 0);
              layout->setSpacing(0);
              layout->addWidget(
                  account_ui::label(tr.registerSuccessfully().title(), zText().displaySmall, Qt::AlignCenter));
              layout->addSpacing(ZSpacing::m);
              layout->addWidget(account_ui::label(tr.registerSuccessfully().subTitle(),
                                                  zText().bodyMedium.withColor(zPalette().textMuted), Qt::AlignCenter));
              layout->addSpacing(ZSpacing::xxl);
              // Replaces the page with sign-in and passes no arguments, so nothing from the
              // registration is handed over here.
              auto* start = new ButtonPrimary(tr.registerSuccessfully().getStarted(),
                                              [] { account_flow::replacePage(ZRoutes::login); });
              start->setObjectName(QStringLiteral("getStartedButton"));
              layout->addWidget(start);
              return account_ui::headerAndCard(card, ZLayoutMetrics::authColumnWidth, {}, true, false, 74, mobile);
          },
          parent)
{
    setObjectName(QStringLiteral("RegisterSuccessfullyScreen"));
}

} // namespace zarvi
