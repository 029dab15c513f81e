// The change-password form and its code dialog against the local photo
// service.
#include "common/widgets/button_primary.h"
#include "common/widgets/z_text_form_field.h"
#include "core/service_container.h"
#include "data/storage/remembered_sign_in_store.h"
#include "features/account/password/change_password_controller.h"
#include "features/account/profile/profile_controller.h"
#include "features/account/verification/account_page_parts.h"
#include "features/account/verification/otp_code_form.h"
#include "features/services/connectivity/network_manager.h"
#include "localization/locale_settings.h"
#include "tests/account/account_fixture.h"
#include "tests/support/await_task.h"
#include "utils/constants/z_routes.h"
#include "utils/popups/z_loaders.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Types into the change-password form, sends the code request and confirms the code, all against
// the local service. ChangePasswordTest signs in and opens the page before each of its tests;
// requestCode() then takes a test as far as the open code dialog, where typeCode() and the
// dialog's buttons go on. Two tests use the plain AccountTest and build their objects in a
// container of their own, to show that these look there and not in the program's container. The
// cool-down and the reopening delay run on the fixture's clock, which the tests move by hand.
const QString kDemo = AccountTest::kPatEmail;

class ChangePasswordTest : public AccountTest {
protected:
    // The sign-in comes first because authUser() is dereferenced without a check, and the page is
    // opened for that user. If another page is on top at the end, the fatal assertion keeps
    // GoogleTest from running the test body.
    void SetUp() override
    {
        AccountTest::SetUp();
        signIn();
        userId = repository->authUser()->id.value_or(QString());
        open(ZRoutes::changePassword);
        ASSERT_EQ(topPageName(), ZRoutes::changePassword);
    }
    // Looked up on every call: the controller goes away with its route, so a reference kept across
    // a page change would dangle.
    ChangePasswordController& controller() { return ServiceContainer::instance().find<ChangePasswordController>(); }
    ButtonPrimary* button() { return find<ButtonPrimary>(QStringLiteral("changePasswordButton")); }
    // An empty name means that the top route is a plain page or that there is none. A dialog lying
    // under the loader is not found this way; routeNames() has to be asked for that.
    QString dialogName() const
    {
        const auto top = navigator->top();
        return top && top->isModal() ? top->name : QString();
    }
    // Fills both fields with the same text, which must satisfy all password rules or the button
    // stays off, and returns once the code dialog is on top. A fatal failure in here leaves only
    // this helper; the calling test runs on, so the first reported error is the one to read.
    void requestCode(const QString& password)
    {
        type(QStringLiteral("newPasswordField"), password);
        type(QStringLiteral("confirmPasswordField"), password);
        ASSERT_TRUE(button()->isActive());
        button()->click();
        ASSERT_TRUE(drive([&] { return dialogName() == QStringLiteral("PasswordVerificationModal"); }));
    }
    // The subject under which pendingCode() finds this user's change-password code; empty if the
    // account has no id.
    QString userId;
};

// Built by a container of its own: that container's profile page decides
// the private-relay test (the program's container holds none here), and
// such an address keeps the button off.
TEST_F(AccountTest, AChangePasswordHolderOfALocalContainerAsksItsProfilePage)
{
    ServiceContainer local;
    auto* profile = local.put(new ProfileController(local, repository));
    auto* change = local.put(new ChangePasswordController(local, repository));
    const struct {
        const char* name;
        QString address;
        bool relay;
    } cases[] = {
        {"a private relay", QStringLiteral("abc123@privaterelay.appleid.com"), true},
        {"a plain address", kDemo, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        profile->originalEmail = c.address;
        change->newPasswordController = QStringLiteral("Abc12!");
        // In the second round the confirmation already holds "Abc12!". Emptying it first makes the
        // next line a real change of value, made after the new address is in place.
        change->confirmPasswordController = QString();
        change->confirmPasswordController = QStringLiteral("Abc12!");
        EXPECT_EQ(change->isApplePrivateRelayEmail(), c.relay);
        EXPECT_EQ(change->isChangePasswordEnabled.value(), !c.relay);
    }
    EXPECT_FALSE(ServiceContainer::instance().isRegistered<ProfileController>());
    local.clear();
    settle();
}

// The connection check of the account's pages asks the monitor of the
// container it is handed; the program's container has one with a link.
TEST_F(AccountTest, TheConnectionCheckAsksTheMonitorOfTheContainerHandedIn)
{
    // Answers at once with an empty address list, so that no name lookup can make the offline
    // monitor count as connected.
    NetworkManager::setHostResolver([](QString, qint64) -> QCoro::Task<QList<QHostAddress>> { co_return {}; });
    // The resolver belongs to the class, not to one monitor, so it would stay in force for later
    // tests. The guard resets it on every way out of this test.
    const auto restore = qScopeGuard([] { NetworkManager::setHostResolver({}); });
    // The monitor gets only a pointer to this object. Declared outside the loop, it outlives each
    // local container.
    FakeConnectivity offline;
    offline.kinds = {platform::ConnectivityKind::none};
    const struct {
        const char* name;
        bool monitor;
        bool connected;
    } cases[] = {{"no monitor", false, true}, {"a monitor without a link or a name lookup", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceContainer local;
        if (c.monitor)
            local.put(new NetworkManager(local, &offline), true);
        // Without a monitor the answer is "connected"; only a monitor that finds neither a link
        // nor an address turns it to false.
        EXPECT_EQ(awaitResult<bool>(account_flow::isConnected(local)), c.connected);
        local.clear();
        settle();
    }
    // The resolver still returns nothing here, so this answer rests on the link of the program's
    // own monitor.
    EXPECT_TRUE(awaitResult<bool>(account_flow::isConnected(ServiceContainer::instance())));
}

TEST_F(ChangePasswordTest, ButtonFollowsTheRules)
{
    // 6 + 27 = 33 characters. The text has an upper-case letter, a digit and a special character,
    // so its length alone keeps the button off.
    const QString long33 = QStringLiteral("Abc12!") + QString(27, QLatin1Char('x'));
    struct Case {
        const char* name;
        QString password;
        QString confirmation;
        bool enabled;
    } cases[] = {
        {"all rules met", QStringLiteral("Abc12!"), QStringLiteral("Abc12!"), true},
        {"33 characters", long33, long33, false},
        {"no upper-case letter", QStringLiteral("abc12!"), QStringLiteral("abc12!"), false},
        {"no digit", QStringLiteral("Abcde!"), QStringLiteral("Abcde!"), false},
        {"no special character", QStringLiteral("Abc123"), QStringLiteral("Abc123"), false},
        {"too short", QStringLiteral("Ab1!"), QStringLiteral("Ab1!"), false},
        {"confirmation differs", QStringLiteral("Abc12!"), QStringLiteral("Abc12?"), false},
        {"confirmation with a blank", QStringLiteral("Abc12!"), QStringLiteral("Abc12! "), false},
        {"empty", QString(), QString(), false},
    };
    // Both fields are typed over in each round, so no row depends on the one before. The
    // controller's value and the button on the page are checked side by side, since either could
    // lag behind the other.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type(QStringLiteral("newPasswordField"), c.password);
        type(QStringLiteral("confirmPasswordField"), c.confirmation);
        EXPECT_EQ(controller().isChangePasswordEnabled.value(), c.enabled);
        EXPECT_EQ(button()->isActive(), c.enabled);
    }
    // The 33 characters tick all four hints although the button stays off.
    type(QStringLiteral("newPasswordField"), long33);
    EXPECT_TRUE(controller().hasMinLength.value() && controller().hasUppercase.value() &&
                controller().hasNumber.value() && controller().hasSpecialCharacter.value());
    // The new password drops what the confirmation keeps.
    type(QStringLiteral("newPasswordField"), QStringLiteral("Ab c1!é"));
    // The blank goes and the é becomes an e: seven typed characters leave six.
    EXPECT_EQ(field(QStringLiteral("newPasswordField"))->text(), QStringLiteral("Abc1!e"));
    type(QStringLiteral("confirmPasswordField"), QStringLiteral("Ab c1!é"));
    EXPECT_EQ(field(QStringLiteral("confirmPasswordField"))->text(), QStringLiteral("Ab c1!é"));
    // "Abc1!e" meets every rule by itself; the button is off because the confirmation still reads
    // "Ab c1!é".
    EXPECT_FALSE(button()->isActive());
}

// The parameter tells whose sign-in is remembered: true for the signed-in user's e-mail, false for
// somebody else's.
class ChangePasswordFlow : public ChangePasswordTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ChangePasswordFlow, ConfirmedCodeSetsTheNewPassword)
{
    const bool sameEmail = GetParam();
    remember(sameEmail ? kDemo : QStringLiteral("someone@else.org"), QStringLiteral("Old#pass1"), 2);
    // Read before the change, as the last checks compare the stored time with it.
    const QString savedAt = store.readString(RememberedSignInStore::kSaveTimeKey);
    requestCode(QStringLiteral("Newer#42"));
    // The whole body is compared, so an additional key fails the test as well as a missing one.
    EXPECT_EQ(lastBody(QStringLiteral("auth/send-change-password-verification")),
              QJsonObject({{QStringLiteral("new_password"), QStringLiteral("Newer#42")},
                           {QStringLiteral("type"), QStringLiteral("change-password")},
                           {QStringLiteral("language"), QStringLiteral("en")}}));
    EXPECT_TRUE(codeForm()->subtitleLabel()->text().contains(kDemo));
    // The cool-down is already running when the dialog first shows, so the resend link starts out
    // as a countdown from 60.
    EXPECT_EQ(codeForm()->resendLink()->text(), t().verifyEmail().resendCode({.seconds = 60}));

    // With no code pending, an empty text is typed, the verify button stays without effect and the
    // wait below fails, instead of an empty optional being read.
    typeCode(auth().pendingCode(QStringLiteral("change-password"), userId).value_or(QString()));
    codeForm()->verifyButton()->click();
    // Both conditions are needed: while the loader is on top, dialogName() cannot see the dialog
    // beneath it.
    ASSERT_TRUE(drive([&] { return dialogName().isEmpty() && !loaderOpen(); }));
    EXPECT_TRUE(auth().checkPassword(*auth().userByEmail(kDemo), QStringLiteral("Newer#42")));
    EXPECT_EQ(field(QStringLiteral("newPasswordField"))->text(), QString());
    EXPECT_EQ(field(QStringLiteral("confirmPasswordField"))->text(), QString());
    EXPECT_EQ(controller().otpCode(), QString());
    // The notice is waited for separately, because it may come up later than the dialog closes.
    ASSERT_TRUE(drive([&] {
        for (const ZNotificationModel& m : ZLoaders::notifications().values())
            if (m.message == t().profile().changePassword().passwordChangedSuccessfully())
                return true;
        return false;
    }));
    // Only this user's remembered sign-in takes the new password.
    EXPECT_EQ(credentials.secrets.value(RememberedSignInStore::kPasswordEntry),
              sameEmail ? QStringLiteral("Newer#42") : QStringLiteral("Old#pass1"));
    // A change keeps the 30 days where they were.
    EXPECT_EQ(store.readString(RememberedSignInStore::kSaveTimeKey), savedAt);
    // By now the password has passed through the form, the request and the storage, so the log
    // lines of all three steps are searched.
    for (const QString& line : debugLines)
        EXPECT_FALSE(line.contains(QStringLiteral("Newer#42"))) << line.toStdString();
}

// A storage slow to keep the new password (one that asks the user to
// unlock it): the form stays covered until it answered, so that it is never
// shown again with the change still in it.
TEST_F(ChangePasswordTest, TheFormStaysBusyUntilTheRememberedPasswordIsKept)
{
    remember(kDemo, QStringLiteral("Old#pass1"), 2);
    requestCode(QStringLiteral("Newer#42"));
    typeCode(auth().pendingCode(QStringLiteral("change-password"), userId).value_or(QString()));
    // Set before the code is verified, so that the write caused by the confirmation is the one
    // held back.
    credentials.hold();
    codeForm()->verifyButton()->click();
    // One held request marks the moment in between: the service has taken the new password, the
    // device's storage has not answered yet.
    ASSERT_TRUE(drive([&] { return credentials.heldRequests() == 1; }));
    EXPECT_TRUE(auth().checkPassword(*auth().userByEmail(kDemo), QStringLiteral("Newer#42")));
    EXPECT_TRUE(loaderOpen());
    EXPECT_TRUE(routeNames().contains(QStringLiteral("PasswordVerificationModal"))) << "under the loader";
    EXPECT_EQ(field(QStringLiteral("newPasswordField"))->text(), QStringLiteral("Newer#42"));

    credentials.release();
    // Only after the release does the dialog close and do the fields empty; the checks above saw
    // the old text still in place.
    ASSERT_TRUE(drive([&] { return dialogName().isEmpty() && !loaderOpen(); }));
    EXPECT_EQ(field(QStringLiteral("newPasswordField"))->text(), QString());
    EXPECT_EQ(field(QStringLiteral("confirmPasswordField"))->text(), QString());
    EXPECT_EQ(credentials.secrets.value(RememberedSignInStore::kPasswordEntry), QStringLiteral("Newer#42"));
}

// The generated names must be unique and made of letters, digits or underscores, as GoogleTest
// demands; they end in "/Same" and "/Other".
INSTANTIATE_TEST_SUITE_P(RememberedEmail, ChangePasswordFlow, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Same" : "Other"; });

TEST_F(ChangePasswordTest, PressingAgainDuringTheCooldownReopensWithoutANewCode)
{
    requestCode(QStringLiteral("Newer#42"));
    typeCode(QStringLiteral("98"));
    codeForm()->exitLink()->click();
    settle();
    EXPECT_TRUE(dialogName().isEmpty());
    EXPECT_EQ(controller().otpCode(), QString()) << "Cancel empties the boxes";

    // Half of the 60 seconds pass with the dialog closed, so the next press falls into the running
    // cool-down.
    clock.advance(30000);
    button()->click();
    settle();
    EXPECT_TRUE(dialogName().isEmpty()) << "the dialog comes back 200 ms later";
    // The 200 ms are taken in two steps: after the first the notice is up, after the second the
    // dialog.
    clock.advance(100);
    bool noticed = false;
    for (const ZNotificationModel& m : ZLoaders::notifications().values())
        noticed |= m.kind == ZNotificationKind::info && m.title == t().profile().changePassword().title() &&
                   m.message == t().profile().changePassword().otpSentToEmail();
    EXPECT_TRUE(noticed);
    clock.advance(100);
    settle();
    EXPECT_EQ(dialogName(), QStringLiteral("PasswordVerificationModal"));
    EXPECT_EQ(requests(QStringLiteral("auth/send-change-password-verification")), 1);
    // 30,000 + 100 + 100 ms have passed. That is 30 full seconds, and 60 - 30 = 30; the remaining
    // 200 ms do not reach the next tick.
    EXPECT_EQ(controller().otp().resendCountdown.value(), 30) << "the countdown goes on where it was";

    // A wrong code leaves the dialog with its digits.
    typeCode(QStringLiteral("000000") == auth().pendingCode(QStringLiteral("change-password"), userId)
                 ? QStringLiteral("111111")
                 : QStringLiteral("000000"));
    // The code typed above is sure to be wrong: 000000, or 111111 should the service have drawn
    // 000000.
    codeForm()->verifyButton()->click();
    // Waiting for the request too keeps the wait from ending before the loader has opened at all.
    ASSERT_TRUE(drive([&] { return requests(QStringLiteral("auth/confirm-change-password")) == 1 && !loaderOpen(); }));
    EXPECT_EQ(dialogName(), QStringLiteral("PasswordVerificationModal"));
    EXPECT_EQ(controller().otpCode().size(), 6);
    EXPECT_FALSE(auth().checkPassword(*auth().userByEmail(kDemo), QStringLiteral("Newer#42")));
}

TEST_F(ChangePasswordTest, ComingBackMakesAFreshForm)
{
    requestCode(QStringLiteral("Newer#42"));
    codeForm()->exitLink()->click();
    settle();
    // Becomes null when the controller is destroyed, which a plain pointer could not show.
    QPointer<ChangePasswordController> first(&controller());
    EXPECT_TRUE(first->otp().isResendCoolingDown.value());
    // Away to a page without timers of its own (the catalogue loads and
    // notifies on the clock), then back.
    open(ZRoutes::pageNotFound);
    // The form opened here gets a new controller, so its cool-down is off although the first one
    // was still running when its page was left.
    open(ZRoutes::changePassword);
    EXPECT_TRUE(first.isNull()) << "the old controller went with its route";
    EXPECT_FALSE(controller().otp().isResendCoolingDown.value());
    EXPECT_EQ(field(QStringLiteral("newPasswordField"))->text(), QString());
    EXPECT_EQ(clock.pendingTimers(), 0) << "the old cool-down ended with its controller";
}

} // namespace
