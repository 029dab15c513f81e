// The Google button on the sign-in and sign-up pages: each page runs the
// flow of its kind, shows its busy state, and says what its kind says when
// the browser's answer does not come in time.
#include "core/navigator.h"
#include "core/service_container.h"
#include "features/account/google/google_sign_in_button.h"
#include "features/account/signin/login_controller.h"
#include "features/account/signin/login_screen.h"
#include "features/account/signup/register_controller.h"
#include "features/account/signup/register_screen.h"
#include "tests/google_sign_in/google_sign_in_fixture.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"

#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zarvi::test {
namespace {

QCoro::Task<bool> connectedNow(bool value)
{
    co_return value;
}

class GoogleSignInPagesTest : public GoogleSignInTest {
protected:
    void SetUp() override
    {
        GoogleSignInTest::SetUp();
        GoogleSignInHelper::setInstanceForTests(googleClient.get());
        FirebaseIdentityClient::setInstanceForTests(identity.get());
        ZLoaders::resetForTests();
        ZFullScreenLoader::resetForTests();
        // The notices are drawn over a navigator.
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* navigator = new Navigator(ServiceContainer::instance(), window.get());
        navigator->setHomePage([] { return new QWidget; });
        layout->addWidget(navigator);
        window->show();
        navigator->start(QString());
    }
    void TearDown() override
    {
        forms.clear();
        login.reset();
        signUp.reset();
        ZLoaders::resetForTests();
        ZFullScreenLoader::resetForTests();
        window.reset();
        GoogleSignInHelper::setInstanceForTests(nullptr);
        FirebaseIdentityClient::setInstanceForTests(nullptr);
        GoogleSignInTest::TearDown();
    }

    // The Google button of a page's form, with the page's busy flag.
    GoogleSignInButton* openSignInPage()
    {
        LoginServices services;
        services.repository = repository.get();
        services.store = &store;
        services.isConnected = [this] { return connectedNow(online); };
        login = std::make_unique<LoginController>(ServiceContainer::instance(), services);
        login->start();
        forms.push_back(std::make_unique<LoginForm>(*login));
        return forms.back()->findChild<GoogleSignInButton*>();
    }
    GoogleSignInButton* openSignUpPage()
    {
        signUp = std::make_unique<RegisterController>(ServiceContainer::instance(), *repository);
        signUp->start();
        forms.push_back(std::make_unique<RegisterForm>(*signUp));
        return forms.back()->findChild<GoogleSignInButton*>();
    }

    QStringList shown()
    {
        clock.advance(ZLoaders::kShowDelayMs);
        QStringList texts;
        for (const ZNotificationModel& n : ZLoaders::notifications().values())
            texts.append(n.title + QStringLiteral(" | ") + n.message);
        return texts;
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<LoginController> login;
    std::unique_ptr<RegisterController> signUp;
    std::vector<std::unique_ptr<QWidget>> forms;
};

TEST_F(GoogleSignInPagesTest, TheSignInPageWarnsWhenTheBrowserTakesTooLong)
{
    GoogleSignInButton* button = openSignInPage();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->height(), GoogleSignInButton::kHeight);
    button->click();
    ASSERT_TRUE(consentOpened());
    EXPECT_TRUE(login->isGoogleLoading.value());
    EXPECT_FALSE(button->isActive());
    button->click(); // no action while busy
    EXPECT_EQ(launcher.opened.size(), 1);

    clock.advance(GoogleSignInController::kBrowserWaitMs);
    EXPECT_FALSE(login->isGoogleLoading.value());
    EXPECT_TRUE(button->isActive());
    EXPECT_EQ(shown(), QStringList{"Notifications | Google Sign-In timed out. Please try again."});
}

TEST_F(GoogleSignInPagesTest, TheSignUpPageStaysSilentWhenTheBrowserTakesTooLong)
{
    GoogleSignInButton* button = openSignUpPage();
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(consentOpened());
    EXPECT_TRUE(signUp->isGoogleLoading.value());
    clock.advance(GoogleSignInController::kBrowserWaitMs);
    EXPECT_FALSE(signUp->isGoogleLoading.value());
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(GoogleSignInPagesTest, BothPagesSignInThroughTheBrowser)
{
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page == 0 ? "sign-in page" : "sign-up page");
        store.remove(AuthenticationRepository::kCurrentUserKey);
        routes.clear();
        launcher.opened.clear();
        GoogleSignInButton* button = page == 0 ? openSignInPage() : openSignUpPage();
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_TRUE(consentOpened());
        EXPECT_EQ(finishConsent(), 200);
        ASSERT_TRUE(settle([&] { return !routes.isEmpty(); }));
        EXPECT_EQ(routes, QStringList{"/addons"});
        EXPECT_TRUE(store.contains(AuthenticationRepository::kCurrentUserKey));
        EXPECT_TRUE(shown().isEmpty());
    }
}

} // namespace
} // namespace zarvi::test
