// The account pages and the code dialogs: each shows its texts whole, fits
// the window and is not blank; the signed-out pages in the three languages.
// With --pictures=<folder> they are also written to <folder>/account/ for
// looking at (scripts/pictures).
#include "common/widgets/z_text_form_field.h"
#include "core/service_container.h"
#include "features/account/password/change_password_controller.h"
#include "features/account/profile/profile_controller.h"
#include "localization/locale_settings.h"
#include "tests/account/account_fixture.h"
#include "tests/support/pictures.h"
#include "utils/constants/z_routes.h"
#include "utils/popups/z_loaders.h"

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Adds the picture step to the account fixture: save() brings the window to rest, checks it and
// then writes it out, so each picture taken has also been through the layout check.
class AccountPictures : public AccountTest {
protected:
    void save(const QString& name)
    {
        settle();
        // The floating labels' 200 ms move, at its end.
        for (ZTextFormField* f : window->findChildren<ZTextFormField*>()) {
            // A label caught halfway would make the picture depend on timing. The end depends on
            // the direction: a 200 ms move running forward jumps to 200, one running backward
            // jumps to 0.
            QVariantAnimation* move = f->labelAnimation();
            if (move->state() == QAbstractAnimation::Running)
                move->setCurrentTime(move->direction() == QAbstractAnimation::Forward ? move->duration() : 0);
        }
        window->repaint();
        // More than a flat page, every text whole, nothing beyond the window.
        test::expectShowsWhole(window.get(), name, 8);
        test::writePicture(test::grabPicture(window.get()), QStringLiteral("account"), name);
    }
    // Empty when nothing is open or the top route is an ordinary page, so a drive() condition can
    // compare names without a null check while the dialog is still on its way.
    QString dialogName() const
    {
        const auto top = navigator->top();
        return top && top->isModal() ? top->name : QString();
    }
};

TEST_F(AccountPictures, SignedOutPages)
{
    struct Page {
        const char* name;
        QString route;
        QVariantMap arguments;
        QSize size;
    };
    const QVariantMap email{{QStringLiteral("email"), QStringLiteral("ann.lee@example.com")}};
    const QList<Page> pages = {
        {"register", ZRoutes::registerRoute, {}, {1200, 900}},
        {"register_mobile", ZRoutes::registerRoute, {}, {600, 900}},
        {"register_successfully", ZRoutes::registerSuccessfully, {}, {1200, 800}},
        {"email_verification", ZRoutes::emailVerification, email, {1200, 800}},
        {"email_verification_mobile", ZRoutes::emailVerification, email, {600, 800}},
        {"forget_password", ZRoutes::forgetPassword, {}, {1200, 800}},
        {"reset_password", ZRoutes::resetPassword, email, {1200, 800}},
        {"new_password_successfully", ZRoutes::newPasswordSuccessfully, email, {1200, 800}},
    };
    // Eight entries in three languages give 24 pictures, with the language code in the name
    // keeping them apart. Language and size are set before open(), so each page is built in its
    // final language and laid out for its final width.
    for (const AppLocale locale : {AppLocale::vi, AppLocale::en, AppLocale::zhCn}) {
        LocaleSettings::instance().setLocale(locale);
        const QString tag = QLatin1String(appLocaleLanguageCode(locale).data());
        for (const Page& page : pages) {
            SCOPED_TRACE(page.name);
            window->resize(page.size);
            open(page.route, page.arguments);
            // Without this check, a redirect or an unknown route would be pictured under the wrong
            // name.
            ASSERT_EQ(topPageName(), page.route);
            save(QString::fromLatin1(page.name) + QLatin1Char('_') + tag);
        }
    }
    // The loop ends in Chinese, so English is put back for the last picture.
    LocaleSettings::instance().setLocale(AppLocale::en);
    // The sign-up page with hints ticked and a field message.
    window->resize(1200, 900);
    open(ZRoutes::registerRoute);
    type(QStringLiteral("nameField"), QStringLiteral("Ann Lee"));
    type(QStringLiteral("emailField"), QStringLiteral("ann@"));
    type(QStringLiteral("passwordField"), QStringLiteral("Secret1"));
    // "ann@" has no domain, and validating by hand brings up the message without submitting the
    // form.
    field(QStringLiteral("emailField"))->validate();
    save(QStringLiteral("register_typed"));
}

TEST_F(AccountPictures, SignedInPagesAndCodeDialogs)
{
    signIn();
    window->resize(1440, 900);
    open(ZRoutes::profile);
    // The profile comes from the service, so the picture waits for the first refresh to complete.
    // The test is for exactly one: a second refresh finishing before the check would leave it
    // false.
    ASSERT_TRUE(
        drive([&] { return ServiceContainer::instance().find<ProfileController>().completedRefreshes() == 1; }));
    save(QStringLiteral("profile"));

    type(QStringLiteral("phoneField"), QStringLiteral("0912345670"));
    // Saving with a changed phone number is what leads to the code dialog. It opens only after the
    // controller's work, hence the wait by name.
    ServiceContainer::instance().find<ProfileController>().updateUserProfile();
    ASSERT_TRUE(drive([&] { return dialogName() == QStringLiteral("PhoneVerificationModal"); }));
    // Three of the six characters, so the picture shows a partly filled form.
    typeCode(QStringLiteral("482"));
    clock.advance(12000);
    save(QStringLiteral("dialog_phone"));
    codeForm();
    navigator->removeRoute(navigator->top()->id);
    // The dialog was removed from outside, without a code being confirmed, and the controller
    // lives on. Its resend cooldown is therefore ended by hand before the next dialog is asked
    // for.
    ServiceContainer::instance().find<ProfileController>().otp().stopResendCooldown(true);

    // With the phone number back at its original value, the e-mail address is the only one of the
    // two that differs, so this save leads to the e-mail dialog instead of the phone one.
    ServiceContainer::instance().find<ProfileController>().phoneController =
        ServiceContainer::instance().find<ProfileController>().originalPhone;
    ServiceContainer::instance().find<ProfileController>().emailController = QStringLiteral("pat.new@example.com");
    ServiceContainer::instance().find<ProfileController>().updateUserProfile();
    ASSERT_TRUE(drive([&] { return dialogName() == QStringLiteral("EmailVerificationModal"); }));
    // All six boxes are filled this time.
    typeCode(QStringLiteral("482913"));
    save(QStringLiteral("dialog_email"));
    navigator->removeRoute(navigator->top()->id);

    // open() replaces the whole stack, so the profile page is gone before the password page is
    // shown.
    open(ZRoutes::changePassword);
    type(QStringLiteral("newPasswordField"), QStringLiteral("Newer#42"));
    type(QStringLiteral("confirmPasswordField"), QStringLiteral("Newer#42"));
    save(QStringLiteral("change_password"));
    ServiceContainer::instance().find<ChangePasswordController>().changePasswordSubmit();
    ASSERT_TRUE(drive([&] { return dialogName() == QStringLiteral("PasswordVerificationModal"); }));
    // No code is typed, so this picture has the boxes empty. The dialog stays open, and TearDown()
    // destroys it with the window.
    save(QStringLiteral("dialog_password"));
}

} // namespace
