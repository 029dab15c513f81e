/*
 * Builds the sign-in page out of widgets and leaves its state to LoginController. LoginScreen
 * hands the page frame a builder, which puts the logo and, off mobile, the version line around the
 * card that holds LoginForm. The form ties its fields, the remember-me box and the dimming of its
 * button to the controller's observables, while its buttons and Enter start the controller's
 * coroutines without waiting for them. The box for other sign-in ways starts hidden and is
 * revealed by an event filter, which therefore has to be installed before the first button goes
 * in.
 */
#include "features/account/signin/login_screen.h"

#include "common/widgets/app_version_widget.h"
#include "common/widgets/button_primary.h"
#include "common/widgets/z_glass2_container.h"
#include "common/widgets/z_option_checkbox.h"
#include "common/widgets/z_svg_icon.h"
#include "features/account/google/google_sign_in_button.h"
#include "features/account/signin/login_controller.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/validators/z_validator.h"

#include <QChildEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarvi {

LoginForm::LoginForm(LoginController& controller, QWidget* parent) : QWidget(parent), m_controller(&controller)
{
    setObjectName(QStringLiteral("LoginForm"));
    const Translations& tr = t();
    const ZPalette& pal = zPalette();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(account_ui::label(tr.login().title(), zText().displaySmall));
    column->addSpacing(ZSpacing::s);
    column->addWidget(account_ui::label(tr.login().subTitle(), zText().bodyMedium.withColor(pal.textMuted)));
    column->addSpacing(ZSpacing::xl);

    // Turns null once the controller is destroyed. The callbacks below that need the controller
    // copy this pointer and test it before use, as the form does not own the controller and may
    // outlive it.
    QPointer<LoginController> guard(&controller);

    auto* email = new ZTextFormField;
    email->setObjectName(QStringLiteral("emailField"));
    email->setLabel(tr.general().email());
    email->setHint(tr.general().hintEmail());
    email->setFormatters({account_ui::accentFormatter(), account_ui::lowerCaseFormatter()});
    email->setValidator([](const QString& text) { return ZValidator::validateEmail(text); });
    email->setKeyboardType(Qt::ImhEmailCharactersOnly);
    email->setInputAction(ZTextFormField::InputAction::next);
    account_ui::bindText(email, controller.emailController);
    controller.formKey.attach(email);
    column->addWidget(email);
    column->addSpacing(ZSpacing::l);

    auto* password = new ZTextFormField;
    password->setObjectName(QStringLiteral("passwordField"));
    password->setLabel(tr.general().password());
    password->setHint(tr.general().password());
    // Any text will do at sign-in; only an empty field is refused.
    password->setValidator([](const QString& text) -> std::optional<QString> {
        // The text is not trimmed, so a password of one space passes and only zero characters are
        // refused. The message is looked up when validation runs, which gives it the language in
        // use at that moment.
        if (text.isEmpty())
            return t().validation().passwordIsRequired();
        return std::nullopt;
    });
    password->setInputAction(ZTextFormField::InputAction::done);
    // Enter passes the same canSignIn() test as the button, so with either field empty it does
    // nothing.
    password->setOnSubmitted([guard](const QString&) {
        if (guard && guard->canSignIn())
            guard->emailAndPasswordSignIn(); // not awaited
    });
    account_ui::bindText(password, controller.passwordController);
    controller.formKey.attach(password);
    // The eye button asks the controller, which may verify the user first.
    account_ui::addVisibilityToggle(password, controller.hidePassword);
    // The click must reach the controller alone. The disconnect removes only those clicked
    // connections whose receiver or context is hidePassword; one made with another context would
    // stay, and a click would then run both handlers. The new connection has the form as context
    // and ends with it.
    if (auto* eye = password->findChild<QToolButton*>(QStringLiteral("visibilityToggle"))) {
        QObject::disconnect(eye, &QToolButton::clicked, &controller.hidePassword, nullptr);
        connect(eye, &QToolButton::clicked, this, [guard] {
            if (guard)
                guard->togglePasswordVisibility(); // not awaited
        });
    }
    column->addWidget(password);
    column->addSpacing(ZSpacing::l);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    auto* remember =
        new ZOptionCheckbox(tr.login().rememberMe({.days = LoginController::kRememberDays}), &controller.rememberMe);
    remember->setObjectName(QStringLiteral("rememberMe"));
    // Keeps the layout from squeezing the box below its full text when the column is narrow. The
    // stretch of 1 then gives it the spare width, which pushes the link to the right edge.
    remember->setMinimumWidth(remember->sizeHint().width());
    row->addWidget(remember, 1);
    row->addSpacing(ZSpacing::m);
    auto* forgot = new ZTextLink(
        tr.general().forgotPassword(), [] { account_flow::replacePage(ZRoutes::forgetPassword); },
        zText().bodySmall.withWeight(600).withColor(pal.textRed));
    forgot->setObjectName(QStringLiteral("forgotPasswordLink"));
    row->addWidget(forgot);
    column->addLayout(row);
    column->addSpacing(ZSpacing::xl);

    // The button is dimmed but never disabled here, so it still receives clicks while a field is
    // empty; the canSignIn() test is what stops them.
    m_signIn = new ButtonPrimary(tr.login().signIn(), [guard] {
        if (guard && guard->canSignIn())
            guard->emailAndPasswordSignIn(); // not awaited
    });
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    auto* fade = new QGraphicsOpacityEffect(m_signIn);
    m_signIn->setGraphicsEffect(fade);
    // Bound to both flags, because either one can change the answer. With an e-mail but no
    // password canSignIn() is false and the opacity is 0.7; once the password holds text it
    // becomes 1.0. The effect is a child of the button and lives as long as it does.
    const auto follow = [guard, fade] {
        if (guard)
            fade->setOpacity(guard->canSignIn() ? 1.0 : kInactiveOpacity);
    };
    bindObservable(controller.hasEmail, m_signIn, follow);
    bindObservable(controller.hasPassword, m_signIn, follow);
    column->addWidget(m_signIn);

    // ---- Other sign-in ways (the Google button, 44 high) go into this
    // column, 16 below Sign in; it takes no room while empty.
    m_social = new QVBoxLayout;
    m_social->setContentsMargins(0, 16, 0, 0);
    m_social->setSpacing(ZSpacing::l);
    auto* socialBox = new QWidget;
    socialBox->setObjectName(QStringLiteral("socialButtons"));
    socialBox->setLayout(m_social);
    // Hidden, so it takes no room, until a button is added to it.
    socialBox->setVisible(false);
    // The filter and m_socialBox must both be set before the button is added below: adding it
    // sends ChildAdded at once, and eventFilter() compares against m_socialBox. Set later, the box
    // would stay hidden with the button inside.
    socialBox->installEventFilter(this);
    m_socialBox = socialBox;
    column->addWidget(socialBox);
    m_social->addWidget(new GoogleSignInButton(controller.isGoogleLoading, [guard] {
        if (guard)
            guard->loginWithGoogle(); // not awaited: the busy flag follows the flow
    }));

    column->addSpacing(ZSpacing::xl);
    auto* signUpRow = new QHBoxLayout;
    signUpRow->setSpacing(ZSpacing::xs);
    signUpRow->addStretch(1);
    QLabel* question = account_ui::label(tr.login().dontHaveAccount(), zText().bodySmall.withColor(pal.textMuted));
    question->setWordWrap(false);
    signUpRow->addWidget(question);
    auto* signUp = new ZTextLink(
        tr.login().signUp(), [] { account_flow::replacePage(ZRoutes::registerRoute); },
        zText().bodySmall.withWeight(600).withColor(pal.textRed));
    signUp->setObjectName(QStringLiteral("signUpLink"));
    signUpRow->addWidget(signUp);
    signUpRow->addStretch(1);
    column->addLayout(signUpRow);
}

// Shows the box when its first child widget arrives. Layouts and other plain objects also cause
// ChildAdded, hence the isWidgetType() test; the cast is valid because the type is checked first.
// The event is passed on, and removing a button does not hide the box again.
bool LoginForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_socialBox && event->type() == QEvent::ChildAdded &&
        static_cast<QChildEvent*>(event)->child()->isWidgetType())
        m_socialBox->setVisible(true);
    return QWidget::eventFilter(watched, event);
}

namespace {

QWidget* loginHeaderAndForm(LoginController& controller, bool mobile)
{
    auto* column = new QWidget;
    column->setMaximumWidth(LoginScreen::kColumnWidth);
    // Off mobile the minimum equals the maximum, which fixes the column's width; on mobile it may
    // shrink to the smaller minimum.
    column->setMinimumWidth(mobile ? ZLayoutMetrics::authColumnMinWidth : LoginScreen::kColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // LoginHeader: the logo, then 32 of space.
    auto* logo = new QLabel;
    logo->setObjectName(QStringLiteral("loginLogo"));
    logo->setPixmap(ZSvgIcon::pixmap(QStringLiteral(":/zarvi/images/logo.svg"), ZLayoutMetrics::logoSize(), {},
                                     column->devicePixelRatioF()));
    logo->setFixedSize(ZLayoutMetrics::logoSize());
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(ZSpacing::xxl);
    layout->addWidget(new ZGlass2Container(new LoginForm(controller), 32));
    if (!mobile)
        layout->addWidget(new AppVersionWidget, 0, Qt::AlignHCenter);
    return column;
}

} // namespace

LoginScreen::LoginScreen(LoginController& controller, QWidget* parent)
    : AuthPageTemplate(
          [guard = QPointer<LoginController>(&controller)](bool mobile) -> QWidget* {
              // The builder holds a guarded pointer, not the reference, so if it runs after the
              // controller is gone it yields an empty widget.
              if (!guard)
                  return new QWidget;
              return loginHeaderAndForm(*guard, mobile);
          },
          parent)
{
    setObjectName(QStringLiteral("LoginScreen"));
}

} // namespace zarvi
