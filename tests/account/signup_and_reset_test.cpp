// Sign-up, the code page and the forgotten-password flow against the local
// photo service, which keeps the codes it mails (the tests read them there,
// as a user reads the e-mail).
#include "common/widgets/button_primary.h"
#include "common/widgets/z_text_form_field.h"
#include "core/service_container.h"
#include "data/storage/remembered_sign_in_store.h"
#include "features/account/password/forget_password_controller.h"
#include "features/account/verification/account_page_parts.h"
#include "features/account/verification/otp_code_form.h"
#include "features/account/verification/otp_text_field.h"
#include "features/services/connectivity/network_manager.h"
#include "localization/locale_settings.h"
#include "tests/account/account_fixture.h"
#include "tests/support/await_task.h"
#include "utils/constants/z_routes.h"
#include "utils/popups/z_loaders.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// An account the service already holds, which is why signing up with it is refused and why its
// password can be reset.
const QString kDemo = AccountTest::kPatEmail;

// Sign-up goes through three routes (registration, code page, sign-in), and the helper is meant
// for the end of that path. routeNames() gives the stack as it stands at the call, so it sees the
// names left there at that moment.
class SignUpTest : public AccountTest {
protected:
    // Neither the e-mail nor the password ever shows in a route's name or
    // in the debug log.
    void expectNotInRoutesOrLog(const QStringList& secrets)
    {
        for (const QString& name : routeNames())
            for (const QString& secret : secrets)
                EXPECT_FALSE(name.contains(secret)) << name.toStdString();
        for (const QString& line : debugLines)
            for (const QString& secret : secrets)
                EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
};

// Follows one account from the form to the sign-in page. The values typed at the top are followed
// through the field, the request body and the route arguments, so a change to a filter must be
// carried through the later expectations too.
TEST_F(SignUpTest, NewAccountGoesThroughTheCodePageToTheSignInPage)
{
    open(ZRoutes::registerRoute);
    ASSERT_EQ(topPageName(), ZRoutes::registerRoute);
    type(QStringLiteral("nameField"), QStringLiteral("Ann Lee 2"));
    type(QStringLiteral("emailField"), QStringLiteral("Ann.Lee@Example.com"));
    type(QStringLiteral("phoneField"), QStringLiteral("+84 (912) 345-670"));
    type(QStringLiteral("passwordField"), QStringLiteral("Secret#1 x"));
    // The input filters as typed: digits dropped from the name, the e-mail
    // lower-cased, blanks dropped from the phone and the password.
    EXPECT_EQ(field(QStringLiteral("nameField"))->text(), QStringLiteral("Ann Lee "));
    EXPECT_EQ(field(QStringLiteral("emailField"))->text(), QStringLiteral("ann.lee@example.com"));
    // The two blanks go, while the plus sign, the brackets and the dash stay and are sent as they
    // are.
    EXPECT_EQ(field(QStringLiteral("phoneField"))->text(), QStringLiteral("+84(912)345-670"));
    EXPECT_EQ(field(QStringLiteral("passwordField"))->text(), QStringLiteral("Secret#1x"));

    click(QStringLiteral("signUpButton"));
    // An ASSERT, because the lines below read the request bodies and the arguments of the new
    // page, which mean nothing if the page did not change.
    ASSERT_TRUE(drive([&] { return topPageName() == ZRoutes::emailVerification; }));
    EXPECT_FALSE(loaderOpen());

    const QJsonObject signup = lastBody(QStringLiteral("auth/signup"));
    EXPECT_EQ(signup.value(QStringLiteral("email")).toString(), QStringLiteral("ann.lee@example.com"));
    EXPECT_EQ(signup.value(QStringLiteral("password")).toString(), QStringLiteral("Secret#1x"));
    // The field still held "Ann Lee " with the blank left by the dropped digit. The body has none,
    // so the trimming happens on the way out and not in the input filter.
    EXPECT_EQ(signup.value(QStringLiteral("displayName")).toString(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(signup.value(QStringLiteral("phoneNumber")).toString(), QStringLiteral("+84(912)345-670"));
    const QJsonObject mail = lastBody(QStringLiteral("auth/send-verification-email"));
    // The same word is the key for pendingCode() below. The reset flow sends "reset-password"
    // instead, so the codes of the two purposes are looked up apart.
    EXPECT_EQ(mail.value(QStringLiteral("type")).toString(), QStringLiteral("verify-email"));
    EXPECT_EQ(mail.value(QStringLiteral("language")).toString(), QStringLiteral("en"));
    // Nobody is signed in at this point, so neither request may carry a session.
    for (const QString& path : {QStringLiteral("auth/signup"), QStringLiteral("auth/send-verification-email")})
        EXPECT_FALSE(service().requestsTo(path).last().hasHeader("Authorization")) << path.toStdString();
    EXPECT_TRUE(drive([&] { return noticeTitles().contains(t().registerSuccessfully().title()); }));

    // The address and the password travel as the route's arguments.
    EXPECT_EQ(topPageArguments().value(QStringLiteral("email")).toString(), QStringLiteral("ann.lee@example.com"));
    // The code page has no use for the password on screen; it hands it on, and the sign-in page
    // receives it at the end of this test.
    EXPECT_EQ(topPageArguments().value(QStringLiteral("password")).toString(), QStringLiteral("Secret#1x"));
    EXPECT_TRUE(codeForm()->subtitleLabel()->text().contains(QStringLiteral("ann.lee@example.com")));

    // Looked up under the lower-cased address, as it was sent, not as it was typed. The ASSERT
    // guards the dereferences of the optional that follow.
    const std::optional<QString> code =
        auth().pendingCode(QStringLiteral("verify-email"), QStringLiteral("ann.lee@example.com"));
    ASSERT_TRUE(code.has_value());
    typeCode(*code);
    // Boxes count from 0, so Return is pressed in the third of six. The form must submit the whole
    // code from there, not just from the last box.
    QTest::keyClick(codeForm()->box(2)->input(), Qt::Key_Return);
    ASSERT_TRUE(drive([&] { return topPageName() == ZRoutes::login; }));

    // The whole stack went; the sign-in page gets both values.
    EXPECT_EQ(routeNames(), QStringList{ZRoutes::login});
    EXPECT_EQ(topPageArguments().value(QStringLiteral("email")).toString(), QStringLiteral("ann.lee@example.com"));
    EXPECT_EQ(topPageArguments().value(QStringLiteral("password")).toString(), QStringLiteral("Secret#1x"));
    // Left behind by a sign-up code that was accepted. The reset test checks that a reset code,
    // entered on the same page, does not leave it.
    EXPECT_TRUE(store.readBool(QStringLiteral("SHOW_FIRST_LOGIN_WARNING")));
    EXPECT_TRUE(auth().userByEmail(QStringLiteral("ann.lee@example.com"))->verified);
    EXPECT_FALSE(store.contains(QStringLiteral("token"))) << "sign-up stores no session";
    // Comes last so that the log covers the steps up to the sign-in page. The code counts as a
    // secret here, like the address and the password.
    expectNotInRoutesOrLog({QStringLiteral("ann.lee@example.com"), QStringLiteral("Secret#1x"), *code});
}

// Three refusals in turn: the empty form, the phone rule while typing, and the service's own
// answer. The count of sign-up requests goes from 0 to 1 and shows which side refused.
TEST_F(SignUpTest, RefusedOrInvalidSignUpStaysOnThePage)
{
    open(ZRoutes::registerRoute);
    // Invalid: nothing is sent, the fields say why.
    click(QStringLiteral("signUpButton"));
    ASSERT_TRUE(drive([&] { return !loaderOpen(); }));
    EXPECT_EQ(requests(QStringLiteral("auth/signup")), 0);
    // Every field is checked and says why.
    for (const char* name : {"nameField", "emailField", "phoneField", "passwordField"})
        EXPECT_FALSE(field(QString::fromLatin1(name))->errorText().isEmpty()) << name;

    // A phone number with eight rising digits is refused while typing.
    type(QStringLiteral("phoneField"), QStringLiteral("12345678"));
    EXPECT_EQ(field(QStringLiteral("phoneField"))->errorText(),
              QStringLiteral("Phone number must not contain sequential digits."));

    // The service refuses an address it knows: its translated error, titled "Error".
    type(QStringLiteral("nameField"), QStringLiteral("Demo"));
    type(QStringLiteral("emailField"), kDemo);
    // The digits 1 to 7 rise in a run of seven, one short of the eight refused above, so this
    // number passes the rule.
    type(QStringLiteral("phoneField"), QStringLiteral("0912345670"));
    type(QStringLiteral("passwordField"), QStringLiteral("Secret#1"));
    QTest::keyClick(field(QStringLiteral("passwordField"))->lineEdit(), Qt::Key_Return); // Enter signs up
    // Kept in a variable instead of asserted at once: if a field refuses its input, no request
    // goes out, and the loop below then names that field before the ASSERT ends the test.
    const bool sent = drive([&] { return requests(QStringLiteral("auth/signup")) == 1 && !loaderOpen(); });
    // The errors from the empty attempt must be gone as well, not just the one about the phone
    // number.
    for (const char* name : {"nameField", "emailField", "phoneField", "passwordField"})
        EXPECT_EQ(field(QString::fromLatin1(name))->errorText(), QString()) << name;
    ASSERT_TRUE(sent);
    // last() needs a non-empty list, so the test stops here if no notice comes up.
    ASSERT_TRUE(drive([&] { return !ZLoaders::notifications().values().isEmpty(); }));
    const ZNotificationModel notice = ZLoaders::notifications().values().last();
    EXPECT_EQ(notice.kind, ZNotificationKind::error);
    EXPECT_EQ(notice.title, t().error().general().title());
    EXPECT_EQ(notice.message, t().error().auth().email_already_exists());
    EXPECT_EQ(topPageName(), ZRoutes::registerRoute);
    // The mail is asked for after a successful sign-up, so a refused one must not cause a request
    // for it.
    EXPECT_EQ(requests(QStringLiteral("auth/send-verification-email")), 0);
}

// Opens the code page directly with nothing but an address, so the page must work without a
// password among its arguments.
TEST_F(SignUpTest, CodePageRefusalsAndResendCooldown)
{
    open(ZRoutes::emailVerification,
         QVariantMap{{QStringLiteral("email"), QStringLiteral("  ") + kDemo + QStringLiteral(" ")}});
    // Shown as given, sent trimmed.
    EXPECT_TRUE(codeForm()->subtitleLabel()->text().contains(QStringLiteral("  ") + kDemo));
    // Issued at the service by hand, since no sign-up took place. With a code pending, the refusal
    // below is about a wrong code and not about an address that has none.
    auth().issueCode(QStringLiteral("verify-email"), kDemo);
    // Picks a code that is sure to be wrong: "000000", unless that happens to be the pending one,
    // in which case "111111" is typed.
    typeCode(QStringLiteral("000000") == auth().pendingCode(QStringLiteral("verify-email"), kDemo)
                 ? QStringLiteral("111111")
                 : QStringLiteral("000000"));
    codeForm()->verifyButton()->click();
    // The request is counted at the service while its answer may still be on the way, so the
    // closed loader is part of the condition.
    ASSERT_TRUE(drive([&] { return requests(QStringLiteral("auth/verify-verification-code")) == 1 && !loaderOpen(); }));
    EXPECT_EQ(lastBody(QStringLiteral("auth/verify-verification-code")).value(QStringLiteral("email")).toString(),
              kDemo);
    EXPECT_EQ(topPageName(), ZRoutes::emailVerification) << "a wrong code keeps the page";
    EXPECT_EQ(codeForm()->box(5)->input()->text().size(), 1) << "the digits stay";

    // A failed resend: a debug line only, the link stays usable.
    service().failNext(QStringLiteral("auth/resend-verification-code"), 500, 500, QStringLiteral("mail down"));
    // The failure set above is spent on this click; the second click below gets through without
    // anything being reset.
    codeForm()->resendLink()->click();
    ASSERT_TRUE(drive([&] { return logged(QStringLiteral("Resend code error: ")); }));
    // The countdown starts after a successful resend. If it started on the click, a failed one
    // would lock the user out for a minute with no mail sent.
    EXPECT_EQ(codeForm()->resendLink()->text(), t().verifyEmail().clickResend());

    // A resend that works: the notice, then 60 to 0, usable again at 61 s.
    codeForm()->resendLink()->click();
    ASSERT_TRUE(until([&] { return codeForm()->resendLink()->text() == QStringLiteral("Resend in 60s"); }));
    // Compares the whole object, so an extra member would fail too. The address is the trimmed
    // one, although the page was opened with blanks around it.
    EXPECT_EQ(lastBody(QStringLiteral("auth/resend-verification-code")),
              QJsonObject({{QStringLiteral("email"), kDemo}}));
    clock.advance(100);
    EXPECT_TRUE(noticeTitles().contains(t().verifyCodeResent().title()));
    // 100 ms and 59900 ms make 60000 ms, where the text reads 0 s but the link is not back yet. It
    // takes another 1000 ms, 61000 in total, for the normal text to return.
    clock.advance(59900);
    EXPECT_EQ(codeForm()->resendLink()->text(), QStringLiteral("Resend in 0s"));
    clock.advance(1000);
    EXPECT_EQ(codeForm()->resendLink()->text(), t().verifyEmail().clickResend());
}

// The reset, with the remembered sign-in belonging to the same e-mail or to
// another one.
class ResetTest : public AccountTest, public ::testing::WithParamInterface<bool> {};

// Runs the whole path twice: address page, code page, new password, success page, sign-in page.
// The account that is reset is the same in both runs; what differs is whose sign-in was remembered
// beforehand.
TEST_P(ResetTest, ForgottenPasswordIsResetThroughTheCode)
{
    const bool sameEmail = GetParam();
    const QString rememberedEmail = sameEmail ? kDemo : QStringLiteral("someone@else.org");
    // Three days old, well inside the 30 days for which a remembered sign-in is kept, so the
    // address page finds it.
    remember(rememberedEmail, QStringLiteral("Old#pass1"), 3);
    // Read before the flow starts, as the baseline for the comparison of save times near the end.
    const QString savedAt = store.readString(RememberedSignInStore::kSaveTimeKey);

    open(ZRoutes::forgetPassword);
    auto& forget = ServiceContainer::instance().find<ForgetPasswordController>();
    // The field's text is settled once the controller reports this, so it is neither read nor
    // typed over before.
    ASSERT_TRUE(until([&] { return forget.isPrefilled(); }));
    EXPECT_EQ(field(QStringLiteral("emailField"))->text(), rememberedEmail) << "filled from the remembered sign-in";
    if (!sameEmail)
        type(QStringLiteral("emailField"), kDemo);
    click(QStringLiteral("submitButton"));
    ASSERT_TRUE(drive([&] { return topPageName() == ZRoutes::emailVerification; }));
    EXPECT_EQ(requests(QStringLiteral("auth/reset-password")), 1);
    const QJsonObject asked = lastBody(QStringLiteral("auth/reset-password"));
    EXPECT_EQ(asked.value(QStringLiteral("type")).toString(), QStringLiteral("reset-password"));
    EXPECT_EQ(asked.value(QStringLiteral("language")).toString(), QStringLiteral("en"));

    const std::optional<QString> code = auth().pendingCode(QStringLiteral("reset-password"), kDemo);
    ASSERT_TRUE(code.has_value());
    typeCode(*code);
    codeForm()->verifyButton()->click();
    // The code page leads on to the new-password page here, whereas a sign-up code ends at the
    // sign-in page.
    ASSERT_TRUE(drive([&] { return topPageName() == ZRoutes::resetPassword; }));
    EXPECT_FALSE(store.contains(QStringLiteral("SHOW_FIRST_LOGIN_WARNING")));
    EXPECT_EQ(topPageArguments().value(QStringLiteral("email")).toString(), kDemo);

    // The hints: six characters with "!" tick both; a blank is dropped.
    type(QStringLiteral("newPasswordField"), QStringLiteral("New Pass9"));
    EXPECT_EQ(field(QStringLiteral("newPasswordField"))->text(), QStringLiteral("NewPass9"));
    EXPECT_TRUE(find<RegisterLabelValidate>(QStringLiteral("hint1"))->isChecked());
    // "NewPass9" ticks the first hint but not the second; the "!" added next is the sole
    // difference and ticks it.
    EXPECT_FALSE(find<RegisterLabelValidate>(QStringLiteral("hint2"))->isChecked());
    // type() replaces the field's content: the request further down holds this text alone, not
    // both entries joined.
    type(QStringLiteral("newPasswordField"), QStringLiteral("NewPass9!"));
    EXPECT_TRUE(find<RegisterLabelValidate>(QStringLiteral("hint2"))->isChecked());
    // A different confirmation is refused before any request.
    type(QStringLiteral("confirmPasswordField"), QStringLiteral("NewPass9?"));
    click(QStringLiteral("submitButton"));
    ASSERT_TRUE(drive([&] { return !loaderOpen(); }));
    EXPECT_EQ(field(QStringLiteral("confirmPasswordField"))->errorText(), QStringLiteral("The passwords do not match"));
    EXPECT_EQ(requests(QStringLiteral("auth/confirm-reset-password")), 0);

    // Just the confirmation is typed again, so the refused attempt must have left the new password
    // in its field.
    type(QStringLiteral("confirmPasswordField"), QStringLiteral("NewPass9!"));
    click(QStringLiteral("submitButton"));
    ASSERT_TRUE(drive([&] { return topPageName() == ZRoutes::newPasswordSuccessfully; }));
    // The body has no code in it. The service relies on having checked one for this address
    // shortly before, which the next test shows from the other side.
    EXPECT_EQ(
        lastBody(QStringLiteral("auth/confirm-reset-password")),
        QJsonObject({{QStringLiteral("email"), kDemo}, {QStringLiteral("new_password"), QStringLiteral("NewPass9!")}}));
    auto* user = auth().userByEmail(kDemo);
    EXPECT_TRUE(auth().checkPassword(*user, QStringLiteral("NewPass9!")));

    // Only a sign-in remembered for this e-mail takes the new password.
    EXPECT_EQ(credentials.secrets.value(RememberedSignInStore::kPasswordEntry),
              sameEmail ? QStringLiteral("NewPass9!") : QStringLiteral("Old#pass1"));
    // Holds in both runs: resetting one account does not put its address in the place of another
    // that was remembered.
    EXPECT_EQ(store.readString(RememberedSignInStore::kEmailKey), rememberedEmail);
    if (sameEmail)
        EXPECT_NE(store.readString(RememberedSignInStore::kSaveTimeKey), savedAt) << "the 30 days start again";
    else
        EXPECT_EQ(store.readString(RememberedSignInStore::kSaveTimeKey), savedAt);

    click(QStringLiteral("continueButton"));
    // Checked without waiting, so the route change must be complete when click() returns.
    EXPECT_EQ(topPageName(), ZRoutes::login);
    EXPECT_EQ(topPageArguments(), QVariantMap({{QStringLiteral("email"), kDemo},
                                               {QStringLiteral("password"), QStringLiteral("NewPass9!")}}));
    for (const QString& name : routeNames())
        EXPECT_FALSE(name.contains(kDemo) || name.contains(QStringLiteral("NewPass9!")));
    for (const QString& line : debugLines)
        EXPECT_FALSE(line.contains(QStringLiteral("NewPass9!")) || line.contains(*code)) << line.toStdString();
}

// The generator turns the flag into the suffix of the test's name, so the runs end in "/Same" and
// "/Other". Such names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(RememberedEmail, ResetTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Same" : "Other"; });

// Tests the rule twice: first through the page, then with direct requests to the service, where
// the order of check and reset can be controlled step by step.
TEST_F(AccountTest, ResetWithoutAJustCheckedCodeIsRefused)
{
    // Straight to the new-password page: the service has not seen the code.
    open(ZRoutes::resetPassword, QVariantMap{{QStringLiteral("email"), kDemo}});
    // Both entries are valid and equal, so the form lets them through and the refusal comes from
    // the service.
    type(QStringLiteral("newPasswordField"), QStringLiteral("NewPass9!"));
    type(QStringLiteral("confirmPasswordField"), QStringLiteral("NewPass9!"));
    click(QStringLiteral("submitButton"));
    ASSERT_TRUE(drive([&] { return requests(QStringLiteral("auth/confirm-reset-password")) == 1 && !loaderOpen(); }));
    ASSERT_TRUE(drive([&] { return !ZLoaders::notifications().values().isEmpty(); }));
    EXPECT_EQ(ZLoaders::notifications().values().last().title, QStringLiteral("Oh Snap"));
    EXPECT_EQ(ZLoaders::notifications().values().last().message, t().error().auth().password_reset_confirm_failed());
    EXPECT_EQ(topPageName(), ZRoutes::resetPassword);
    // The old password still opens the account, so the refused request changed nothing.
    EXPECT_TRUE(auth().checkPassword(*auth().userByEmail(kDemo), AccountTest::kPatPassword));

    // A checked code allows one reset, not two.
    const QString code = auth().issueCode(QStringLiteral("reset-password"), kDemo);
    // Checking the code is what permits the reset, so this request has to come before the two
    // below.
    EXPECT_EQ(post(QStringLiteral("auth/verify-verification-code"),
                   QJsonObject{{QStringLiteral("email"), kDemo}, {QStringLiteral("code"), code}})
                  .status,
              200);
    const QJsonObject reset{{QStringLiteral("email"), kDemo},
                            {QStringLiteral("new_password"), QStringLiteral("Other#9x")}};
    EXPECT_EQ(post(QStringLiteral("auth/confirm-reset-password"), reset).status, 200);
    // The body is the same as in the line above; the one difference is that the first reset has
    // used up the permission, hence 403 instead of 200.
    EXPECT_EQ(post(QStringLiteral("auth/confirm-reset-password"), reset).status, 403);
}

TEST_F(AccountTest, ForgetPasswordForgetsAnExpiredRememberedSignIn)
{
    // The limit includes its last day: a sign-in saved 30 days ago is kept, one saved 31 days ago
    // is dropped.
    struct Case {
        int daysAgo;
        bool kept;
    } cases[] = {{30, true}, {31, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.daysAgo);
        remember(kDemo, QStringLiteral("Old#pass1"), c.daysAgo);
        open(ZRoutes::forgetPassword);
        auto& forget = ServiceContainer::instance().find<ForgetPasswordController>();
        // The flag says that the look-up has ended, not that it found an address: with 31 days it
        // turns true as well, and the field stays empty.
        ASSERT_TRUE(until([&] { return forget.isPrefilled(); }));
        settle();
        EXPECT_EQ(field(QStringLiteral("emailField"))->text(), c.kept ? kDemo : QString());
        EXPECT_EQ(store.contains(RememberedSignInStore::kEmailKey), c.kept);
        // The password must go together with the address; an expired sign-in may not leave its
        // secret behind.
        EXPECT_EQ(credentials.secrets.contains(RememberedSignInStore::kPasswordEntry), c.kept);
        // Leaves the page so that the next case opens it anew and looks up the sign-in again.
        open(ZRoutes::login);
    }
}

// Built by a container of its own, given the sign-in service: the page's
// state holder reads the remembered address without the program's one.
TEST_F(AccountTest, AForgetPasswordHolderOfALocalContainerFillsTheRememberedAddress)
{
    remember(kDemo, QStringLiteral("Old#pass1"), 3);
    ServiceContainer local;
    ForgetPasswordController* forget = local.put(new ForgetPasswordController(local, *repository));
    // Read at once, unlike in the page tests: with the repository handed in, the address is in
    // place when put() returns.
    EXPECT_TRUE(forget->isPrefilled());
    EXPECT_EQ(forget->emailController.value(), kDemo);
    // Shows that the address cannot have come through a holder in the program's own container.
    EXPECT_FALSE(ServiceContainer::instance().isRegistered<ForgetPasswordController>());
}

// The form's connection check asks the monitor of the container its
// controller is registered in: the program's has a link, this one none.
TEST_F(AccountTest, AFormOfALocalContainerAsksThatContainersConnectionMonitor)
{
    // Replaces the look-up for the whole class, not for one monitor, and answers with an empty
    // list without using the network. The guard below puts the default back however the test ends.
    NetworkManager::setHostResolver([](QString, qint64) -> QCoro::Task<QList<QHostAddress>> { co_return {}; });
    const auto restore = qScopeGuard([] { NetworkManager::setHostResolver({}); });
    // Declared before the container, so it is destroyed after it: the monitor put in there keeps a
    // pointer to this object.
    FakeConnectivity offline;
    offline.kinds = {platform::ConnectivityKind::none};
    ServiceContainer local;
    local.put(new NetworkManager(local, &offline), true);
    ForgetPasswordController* forget = local.put(new ForgetPasswordController(local, *repository));
    // An address is set so that an empty field cannot be what stops the submit.
    forget->emailController = kDemo;
    // The program's monitor reports a link. Had the controller asked that one, the request count
    // below would not be 0.
    EXPECT_TRUE(awaitResult<bool>(account_flow::isConnected(ServiceContainer::instance())));
    awaitResult<void>(forget->forgetPasswordSubmit());
    EXPECT_EQ(requests(QStringLiteral("auth/reset-password")), 0);
    EXPECT_FALSE(loaderOpen());
    // Emptied while the fake connectivity and the replaced look-up still exist; settle() then lets
    // leftover work finish inside the test.
    local.clear();
    settle();
}

// The page's state holder goes while its request waits: the request ends
// at the service, the loader it opened goes with it, and nothing of the
// answer is shown.
TEST_F(AccountTest, AForgottenPasswordRequestEndsWithItsStateHolder)
{
    open(ZRoutes::forgetPassword);
    auto& forget = ServiceContainer::instance().find<ForgetPasswordController>();
    ASSERT_TRUE(until([&] { return forget.isPrefilled(); }));
    settle();
    type(QStringLiteral("emailField"), kPatEmail);
    service().setStalled(QStringLiteral("auth/reset-password"));
    click(QStringLiteral("submitButton"));
    // The request must have reached the service before the holder goes, otherwise there would be
    // nothing under way to end.
    ASSERT_TRUE(until([&] { return service().stalledCount() == 1; }));
    ASSERT_TRUE(loaderOpen());
    // A snapshot, since earlier notices may be in the list; the later comparison shows that none
    // was added.
    const QStringList notices = noticeTitles();
    // Removes just the state holder. The page itself stays on the stack, as the last check on the
    // route confirms.
    ServiceContainer::instance().remove<ForgetPasswordController>();
    EXPECT_TRUE(until([&] { return service().stalledCount() == 0; })) << "the service saw the request end";
    EXPECT_TRUE(drive([&] { return !loaderOpen(); }));
    settle();
    EXPECT_EQ(noticeTitles(), notices);
    EXPECT_EQ(topPageName(), ZRoutes::forgetPassword);
    // Lifted after the checks, so that no late answer could take part in them.
    service().setStalled(QStringLiteral("auth/reset-password"), false);
}

} // namespace
