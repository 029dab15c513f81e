// The profile page and its e-mail and phone code dialogs against the local
// photo service.
#include "common/widgets/button_primary.h"
#include "common/widgets/z_dropdown_app.h"
#include "common/widgets/z_text_form_field.h"
#include "core/service_container.h"
#include "features/account/profile/profile_controller.h"
#include "features/account/profile/profile_screen.h"
#include "features/account/verification/otp_code_form.h"
#include "features/account/verification/otp_text_field.h"
#include "localization/locale_settings.h"
#include "tests/account/account_fixture.h"
#include "utils/constants/countries.h"
#include "utils/constants/z_routes.h"
#include "utils/popups/z_loaders.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Edits the profile form and saves it against the local service. A changed name or country goes
// out at once, while a new phone number or e-mail first has to pass its code dialog, the phone
// before the e-mail. The fixture signs in, and openProfile() shows the page and waits for its
// first refresh, so that the tests count only the requests they cause. Results are read from the
// request log, the notices, the session's user and the controller, which outlives its page and
// ends with the sign-out. The last test checks the country list against the text tree.
class ProfileTest : public AccountTest {
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        signIn();
        userId = repository->authUser()->id.value_or(QString());
    }
    // Kept apart from SetUp() because some tests change the stored user or script the service's
    // reply before the page opens. The request log is cleared last, after the refresh, so that
    // request counts start from zero.
    void openProfile()
    {
        open(ZRoutes::profile);
        ASSERT_EQ(topPageName(), ZRoutes::profile);
        // The form refreshes the user once when first shown.
        ASSERT_TRUE(drive([&] { return profile().completedRefreshes() == 1; }));
        settle();
        service().clearRequestLog();
    }
    // Looked up on every call, since the sign-out and some tests remove the controller from the
    // container.
    ProfileController& profile() { return ServiceContainer::instance().find<ProfileController>(); }
    ButtonPrimary* saveButton() { return find<ButtonPrimary>(QStringLiteral("saveProfileButton")); }
    // Asks the form each time: the drop-down is made again after a choice, so a pointer kept from
    // before would be stale.
    ZDropdownAppBase* country() { return topPage()->findChild<ProfileForm*>()->countryDropdown(); }
    // Goes through the entries until one carries the code, then emits the signal of a user's
    // choice. A code that is not in the list emits nothing and leaves the last entry selected.
    void choose(const QString& code)
    {
        // The cast is unchecked and holds only while the form's country list has QString values.
        auto* typed = static_cast<ZDropdownApp<QString>*>(country());
        for (int i = 0; i < typed->count(); ++i) {
            typed->setCurrentIndex(i);
            if (typed->selectedValue() == code) {
                // The loop ends right after the signal, because the drop-down may be replaced in
                // response and must not be used any further.
                emit typed->entrySelected(i);
                break;
            }
        }
        settle();
    }
    // Counts only notices with both the success kind and the update text in the current language,
    // so errors and other successes do not disturb the count.
    int successNotices()
    {
        int count = 0;
        for (const ZNotificationModel& model : ZLoaders::notifications().values())
            count +=
                model.kind == ZNotificationKind::success && model.message == t().success().profile().updateProfile();
        return count;
    }
    // Empty when a plain page or nothing is on top, which the waits below read as "the dialog has
    // closed".
    QString dialogName() const
    {
        const auto top = navigator->top();
        return top && top->isModal() ? top->name : QString();
    }
    // The user's id is part of the purpose here, as in "phone:" followed by the id, and the new
    // number is the subject. With no code pending the result is empty, and the dialog cannot be
    // confirmed with it.
    QString code(const QString& purpose, const QString& subject)
    {
        return auth().pendingCode(purpose + userId, subject).value_or(QString());
    }
    QString userId;
};

TEST_F(ProfileTest, CountryAloneIsSavedAtOnce)
{
    openProfile();
    EXPECT_EQ(field(QStringLiteral("nameField"))->text(), QStringLiteral("Pat Doe"));
    EXPECT_FALSE(saveButton()->isActive());

    choose(QStringLiteral("JP"));
    EXPECT_TRUE(profile().isFormChanged.value());
    EXPECT_TRUE(saveButton()->isActive());
    // The drop-down is made again for the new choice.
    EXPECT_EQ(country()->objectName(), QStringLiteral("country_JP_en"));

    // A reply that does not say success is no saved profile.
    service().script(QStringLiteral("auth/update-user-info"), 200, QJsonObject{{QStringLiteral("success"), false}}, 1);
    saveButton()->click();
    // The request count belongs to the condition: right after the click the loader may not be open
    // yet, and its absence alone would end the wait too early.
    ASSERT_TRUE(drive([&] { return requests(QStringLiteral("auth/update-user-info")) == 1 && !loaderOpen(); }));
    // Notices come up with a short delay, so time has to pass before their absence means anything.
    clock.advance(200);
    EXPECT_EQ(successNotices(), 0);
    // The edit is still unsaved, so the same button can send it again.
    EXPECT_TRUE(profile().isFormChanged.value());

    // The scripted reply was good for one request; this one reaches the service's own handling.
    saveButton()->click();
    ASSERT_TRUE(drive([&] { return requests(QStringLiteral("auth/update-user-info")) == 2 && !loaderOpen(); }));
    // The unchanged name is sent along with the new country, and nothing else is.
    EXPECT_EQ(lastBody(QStringLiteral("auth/update-user-info")),
              QJsonObject({{QStringLiteral("display_name"), QStringLiteral("Pat Doe")},
                           {QStringLiteral("country"), QStringLiteral("JP")}}));
    ASSERT_TRUE(drive([&] { return successNotices() == 1; }));
    // The saved values are now the ones edits are compared with, so the form counts as unchanged.
    EXPECT_FALSE(profile().isFormChanged.value());
    EXPECT_FALSE(saveButton()->isActive());
    EXPECT_EQ(auth().userByEmail(kPatEmail)->country, QStringLiteral("JP"));

    // Restoring an edited field to its saved text disables the button again.
    type(QStringLiteral("nameField"), QStringLiteral("Pat Does"));
    EXPECT_TRUE(saveButton()->isActive());
    type(QStringLiteral("nameField"), QStringLiteral("Pat Doe"));
    EXPECT_FALSE(saveButton()->isActive());
}

TEST_F(ProfileTest, NewPhoneAndNameWaitForThePhoneCode)
{
    openProfile();
    type(QStringLiteral("nameField"), QStringLiteral("Demo Two"));
    type(QStringLiteral("phoneField"), QStringLiteral("091 234 5670x"));
    // The phone field drops the blanks and the x while typing, so the request below carries bare
    // digits.
    EXPECT_EQ(field(QStringLiteral("phoneField"))->text(), QStringLiteral("0912345670"));
    saveButton()->click();
    ASSERT_TRUE(drive([&] { return dialogName() == QStringLiteral("PhoneVerificationModal"); }));
    EXPECT_EQ(lastBody(QStringLiteral("auth/send-phone-verification")),
              QJsonObject({{QStringLiteral("phone"), QStringLiteral("0912345670")}}));
    EXPECT_EQ(requests(QStringLiteral("auth/update-user-info")), 0) << "the name waits for the code";
    EXPECT_TRUE(profile().otp().isResendCoolingDown.value());
    // The first box has the focus.
    settle();
    EXPECT_EQ(QApplication::focusWidget(), codeForm()->box(0)->input());

    typeCode(code(QStringLiteral("phone:"), QStringLiteral("0912345670")));
    codeForm()->verifyButton()->click();
    ASSERT_TRUE(drive([&] { return dialogName().isEmpty() && !loaderOpen(); }));
    EXPECT_EQ(requests(QStringLiteral("auth/confirm-update-phone")), 1);
    // The name typed before the dialog is sent once the phone is confirmed; it was not lost while
    // the dialog was open.
    EXPECT_EQ(lastBody(QStringLiteral("auth/update-user-info")).value(QStringLiteral("display_name")).toString(),
              QStringLiteral("Demo Two"));
    ASSERT_TRUE(drive([&] { return successNotices() == 1; }));
    EXPECT_FALSE(profile().isFormChanged.value());
    // The session's own copy of the user has the new number too, not just the service's record.
    EXPECT_EQ(repository->authUser()->phone.value_or(QString()), QStringLiteral("0912345670"));
    EXPECT_EQ(profile().otpCode(), QString());
    for (const QString& line : debugLines)
        EXPECT_FALSE(line.contains(QStringLiteral("OTP Code: 1")) || line.contains(QStringLiteral("OTP Code: 2")))
            << line.toStdString();
}

TEST_F(ProfileTest, NewEmailAndPhoneTakeThePhoneFirstThenTheEmail)
{
    openProfile();
    type(QStringLiteral("phoneField"), QStringLiteral("0913572468"));
    // The e-mail is read-only for an ordinary account: write the holder as
    // the relay accounts' field would.
    profile().emailController = QStringLiteral("pat.new@example.com");
    saveButton()->click();
    ASSERT_TRUE(drive([&] { return dialogName() == QStringLiteral("PhoneVerificationModal"); }));
    // With both values changed, one press of the button starts the phone's code and leaves the
    // e-mail alone.
    EXPECT_EQ(requests(QStringLiteral("auth/send-change-email-verification")), 0);
    typeCode(code(QStringLiteral("phone:"), QStringLiteral("0913572468")));
    codeForm()->verifyButton()->click();
    ASSERT_TRUE(drive([&] { return dialogName().isEmpty() && !loaderOpen(); }));
    // The e-mail differs still, so the second change can be saved.
    EXPECT_TRUE(profile().isFormChanged.value());
    // The name was not edited, yet it is sent after the phone's confirmation as well, with its
    // saved text.
    EXPECT_EQ(lastBody(QStringLiteral("auth/update-user-info")).value(QStringLiteral("display_name")).toString(),
              QStringLiteral("Pat Doe"));

    // Cancel empties the boxes and keeps the cool-down.
    saveButton()->click();
    ASSERT_TRUE(drive([&] { return dialogName() == QStringLiteral("EmailVerificationModal"); }));
    EXPECT_EQ(lastBody(QStringLiteral("auth/send-change-email-verification")),
              QJsonObject({{QStringLiteral("new_email"), QStringLiteral("pat.new@example.com")},
                           {QStringLiteral("language"), QStringLiteral("en")}}));
    typeCode(QStringLiteral("12"));
    codeForm()->exitLink()->click();
    settle();
    EXPECT_TRUE(dialogName().isEmpty());
    EXPECT_EQ(profile().otpCode(), QString());
    EXPECT_TRUE(profile().otp().isResendCoolingDown.value());
}

// A confirmation the service answers without success, and one it never
// answers within 30 s: no success notice, the dialog stays with its digits.
TEST_F(ProfileTest, ConfirmationsThatDoNotConfirm)
{
    // A case without a field name writes its value into the e-mail holder, as that field is
    // read-only for this account. The stall flag chooses between a reply without success and no
    // reply at all.
    struct Case {
        const char* name;
        const char* field;
        QString value;
        QString path;
        QString dialog;
        bool stall;
    } cases[] = {
        {"phone refused", "phoneField", QStringLiteral("0911222333"), QStringLiteral("auth/confirm-update-phone"),
         QStringLiteral("PhoneVerificationModal"), false},
        {"phone stalled", "phoneField", QStringLiteral("0911222333"), QStringLiteral("auth/confirm-update-phone"),
         QStringLiteral("PhoneVerificationModal"), true},
        {"e-mail refused", nullptr, QStringLiteral("pat.b@example.com"), QStringLiteral("auth/confirm-change-email"),
         QStringLiteral("EmailVerificationModal"), false},
        {"e-mail stalled", nullptr, QStringLiteral("pat.b@example.com"), QStringLiteral("auth/confirm-change-email"),
         QStringLiteral("EmailVerificationModal"), true},
    };
    openProfile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.field)
            type(QString::fromLatin1(c.field), c.value);
        else
            profile().emailController = c.value;
        saveButton()->click();
        ASSERT_TRUE(drive([&] { return dialogName() == c.dialog; }));
        // Six digits are enough to make the button active. Their value does not matter, as the
        // reply is scripted or held back.
        typeCode(QStringLiteral("123456"));
        if (c.stall)
            service().setStalled(c.path);
        else
            service().script(c.path, 200, QJsonObject{{QStringLiteral("success"), false}}, 1);
        codeForm()->verifyButton()->click();
        if (c.stall) {
            // The clock may move only once the request is held by the service; earlier the 30 s
            // would not be measured from a waiting request.
            ASSERT_TRUE(until([&] { return service().stalledCount() == 1; }));
            // 29,900 ms stay below the limit of 30,000; the further 200 ms make 30,100 and end the
            // wait.
            clock.advance(29900);
            EXPECT_TRUE(loaderOpen()) << "still waiting before 30 s";
            clock.advance(200);
        }
        ASSERT_TRUE(until([&] { return !loaderOpen(); }));
        // Gives a delayed success notice the time to show, so that the count of 0 below is
        // meaningful.
        clock.advance(200);
        EXPECT_EQ(successNotices(), 0);
        EXPECT_EQ(dialogName(), c.dialog);
        // The digits stay, so the user can try again without typing them anew.
        EXPECT_EQ(profile().otpCode(), QStringLiteral("123456"));
        EXPECT_TRUE(profile().isFormChanged.value());
        if (c.stall) {
            // The held request is let go and the path answers normally again; otherwise the next
            // case would meet the stall of this one.
            service().releaseStalled();
            service().setStalled(c.path, false);
        }
        codeForm()->exitLink()->click();
        settle();
        // The next case starts from the saved values and without a cool-down.
        profile().phoneController = profile().originalPhone;
        // Both values go back, not just the one this case changed: a phone number still differing
        // would bring up the phone dialog in the e-mail cases.
        profile().emailController = profile().originalEmail;
        // The cool-down belongs to the controller, which lives on through the whole loop, so it
        // has to be stopped by hand.
        profile().otp().stopResendCooldown(true);
    }
}

TEST_F(ProfileTest, UnknownCountryAndPrivateRelayAddress)
{
    // Changed in the store before the page opens, so that the form is already built from this
    // user.
    QJsonObject user = store.read(QStringLiteral("currentUser")).toObject();
    user.insert(QStringLiteral("country"), QStringLiteral("FI"));
    user.insert(QStringLiteral("email"), QStringLiteral("abc123@privaterelay.appleid.com"));
    store.write(QStringLiteral("currentUser"), user);
    // The refresh would bring back the service's record.
    service().script(QStringLiteral("auth/user-info"), 200,
                     QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), user}});
    open(ZRoutes::profile);
    ASSERT_TRUE(drive([&] { return profile().completedRefreshes() == 1; }));
    settle();
    EXPECT_EQ(country()->currentIndex(), -1) << "the hint shows";
    // The unlisted code stays in the holder although no entry is selected; it is not replaced by a
    // country of the list.
    EXPECT_EQ(profile().countryController.value(), QStringLiteral("FI"));
    EXPECT_TRUE(profile().isApplePrivateRelayEmail());
    // A relay address turns the rule round: the e-mail can be edited and the phone cannot, whereas
    // for an ordinary account the e-mail is the read-only one.
    EXPECT_FALSE(field(QStringLiteral("emailField"))->lineEdit()->isReadOnly());
    EXPECT_TRUE(field(QStringLiteral("phoneField"))->lineEdit()->isReadOnly());
    EXPECT_NE(find<QLabel>(QStringLiteral("phoneNote")), nullptr);
    // The change-password half cannot be used either.
    type(QStringLiteral("newPasswordField"), QStringLiteral("Abc12!"));
    // The typed text never arrives in the field, so the rules have nothing to accept and the
    // button stays off.
    EXPECT_EQ(field(QStringLiteral("newPasswordField"))->text(), QString());
    EXPECT_FALSE(find<ButtonPrimary>(QStringLiteral("changePasswordButton"))->isActive());

    // The Chinese locale lists the Chinese names of the text tree.
    LocaleSettings::instance().setLocale(AppLocale::zhCn);
    settle();
    // The names change with the locale but the order does not: the first entry is Vietnam in
    // Chinese and in Vietnamese alike.
    EXPECT_EQ(country()->itemText(0), QString::fromUtf8("越南"));
    EXPECT_EQ(country()->itemText(14), QString::fromUtf8("美国")) << "United States, under the key usa";
    LocaleSettings::instance().setLocale(AppLocale::vi);
    settle();
    EXPECT_EQ(country()->itemText(0), QStringLiteral("Việt Nam"));
    // The locale is program-wide, so it is set back for the tests that follow.
    LocaleSettings::instance().setLocale(AppLocale::en);
}

// A refresh the service fails leaves the user signed in and shows the
// failure's text under the general error title.
TEST_F(ProfileTest, AFailedRefreshShowsTheFailureText)
{
    struct Case {
        const char* name;
        int status;
        QJsonObject body;
        QString expected;
    };
    // The expected texts come from t() and so follow the current language. A reply with an error
    // object shows its message; one without falls back to the general text.
    const QList<Case> cases{
        {"the service's message", 500,
         QJsonObject{{QStringLiteral("success"), false},
                     {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), 500},
                                                           {QStringLiteral("message"), QStringLiteral("Store is down")}}}},
         QStringLiteral("Store is down")},
        {"no error object", 500, QJsonObject{{QStringLiteral("success"), false}},
         t().error().general().something_went_wrong()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Notices of the round before would otherwise be found at once and end the wait below.
        ZLoaders::resetForTests();
        // The controller outlives its page. Left in the container, it would already report one
        // completed refresh from the first round, and the wait below could end before the new
        // request.
        if (ServiceContainer::instance().isRegistered<ProfileController>())
            ServiceContainer::instance().remove<ProfileController>();
        service().script(QStringLiteral("auth/user-info"), c.status, c.body, 1);
        open(ZRoutes::profile);
        ASSERT_TRUE(drive([&] { return profile().completedRefreshes() == 1; }));
        QStringList shown;
        // The notice comes up after its short delay.
        ASSERT_TRUE(drive([&] {
            // The condition is tried repeatedly; starting from an empty list keeps one notice from
            // being collected twice.
            shown.clear();
            for (const ZNotificationModel& model : ZLoaders::notifications().values())
                if (model.kind == ZNotificationKind::error)
                    shown << model.title + QStringLiteral(" | ") + model.message;
            return !shown.isEmpty();
        }));
        // The lists must be equal, so a second error notice for the same failure would fail here.
        EXPECT_EQ(shown, QStringList{t().error().general().title() + QStringLiteral(" | ") + c.expected});
        EXPECT_TRUE(repository->authUser().has_value()) << "still signed in";
        EXPECT_TRUE(logged(QStringLiteral("Failed to fetch fresh user info: ") + c.expected));
    }
}

// Built by a container of its own: the session service is looked for
// there, and the sign-out takes the state out of that container.
TEST_F(ProfileTest, AProfileStateOfALocalContainerLivesInIt)
{
    ServiceContainer local;
    auto* without = local.put(new ProfileController(local));
    EXPECT_EQ(without->nameController.value(), QString()) << "no session service in that container: empty form";
    EXPECT_EQ(without->originalEmail, QString());
    // Takes the empty controller out before the next one of the same type is put in.
    local.remove<ProfileController>();
    settle();

    QPointer<ProfileController> profile(local.put(new ProfileController(local, repository)));
    // With the session service passed in, the new controller takes the signed-in user's address at
    // once, without a page or a refresh.
    EXPECT_EQ(profile->originalEmail, kPatEmail);
    EXPECT_FALSE(ServiceContainer::instance().isRegistered<ProfileController>());
    // Taking the current user out of the store is the sign-out here; settle() then lets the
    // controller's removal finish.
    store.remove(QStringLiteral("currentUser"));
    settle();
    EXPECT_FALSE(local.isRegistered<ProfileController>()) << "the sign-out ends the local state";
    // The controller is destroyed, not just taken off the container's list.
    EXPECT_TRUE(profile.isNull());
    local.clear();
    settle();
}

TEST_F(ProfileTest, SignOutRemovesTheProfileState)
{
    openProfile();
    // Follows the object itself, so the test can tell a surviving controller from a new one made
    // for the reopened page.
    QPointer<ProfileController> first(&profile());
    // Leaving the page keeps the state holder (and its cool-down).
    profile().startResendCooldown();
    open(ZRoutes::changePassword);
    EXPECT_TRUE(ServiceContainer::instance().isRegistered<ProfileController>());
    open(ZRoutes::profile);
    EXPECT_FALSE(first.isNull());
    // Together with the check above this proves one and the same object: a new controller at a
    // reused address would have left the pointer null.
    EXPECT_EQ(&profile(), first.data());
    // Because the holder survives, leaving the page and coming back does not end the wait for a
    // new code. The change-password form differs here: its controller, and the cool-down with it,
    // goes with the route.
    EXPECT_TRUE(profile().otp().isResendCoolingDown.value());
    store.remove(QStringLiteral("currentUser"));
    settle();
    EXPECT_FALSE(ServiceContainer::instance().isRegistered<ProfileController>());
}

} // namespace

namespace zarvi {
namespace {

// The list and the text tree are kept apart and joined only by the key, so a country added to one
// of them must be added to the other.
TEST(Countries, EveryCountryOfTheListHasItsNameInTheTextTree)
{
    QSet<QString> keys;
    for (const Country& country : countryList()) {
        // For the United States, whose text key is usa, this gives "countries.usa".
        const QString key = QStringLiteral("countries.") + country.textKey;
        EXPECT_TRUE(LocaleSettings::instance().translations(AppLocale::zhCn)[key].isText()) << key.toStdString();
        EXPECT_EQ(LocaleSettings::instance().translations(AppLocale::en)[key].text(), country.nameEn)
            << "the key's English text is the list's English name";
        // A set keeps equal keys once, so two countries sharing a key would make the size below
        // smaller than the list.
        keys.insert(key);
    }
    // Counts distinct keys; the number has to change together with the list.
    EXPECT_EQ(keys.size(), 55);
}

} // namespace
} // namespace zarvi
