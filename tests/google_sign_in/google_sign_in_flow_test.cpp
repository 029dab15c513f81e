// The Google sign-in of the sign-in and sign-up pages against the fake
// consent page, the fake identity provider and the local photo service.
#include "bootstrap/app_wiring.h"
#include "core/service_container.h"
#include "data/repositories/authentication/firebase_exceptions.h"
#include "features/services/connectivity/network_manager.h"
#include "features/services/maintenance/maintenance_service.h"
#include "tests/google_sign_in/google_sign_in_fixture.h"
#include "tests/support/network_catch_up.h"

#include <QScopeGuard>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace zarvi::test {
namespace {

// The result becomes the last part of the generated test names, so it must be unique for each page
// and hold only letters, digits or underscores.
const char* pageName(GoogleSignInPage page)
{
    return page == GoogleSignInPage::signIn ? "signIn" : "signUp";
}

// Runs every TEST_P below once for each page. Where the pages behave differently, the test
// branches on signInPage().
class GoogleSignInFlowTest : public GoogleSignInTest, public ::testing::WithParamInterface<GoogleSignInPage> {
protected:
    void SetUp() override
    {
        GoogleSignInTest::SetUp();
        // Comes after the base SetUp, which creates the clients whose pointers the controller is
        // given.
        controller = makeController(GetParam());
    }
    void TearDown() override
    {
        // The controller holds raw pointers to the clients, so it must be gone before the base
        // TearDown destroys them.
        controller.reset();
        GoogleSignInTest::TearDown();
    }
    bool signInPage() const { return GetParam() == GoogleSignInPage::signIn; }

    // Starts the flow and lets the browser answer at once.
    std::shared_ptr<FlowRun> signInThroughTheBrowser()
    {
        // The flow runs up to its first wait inside launch(), so the loading flag can be checked
        // right after it, without settling.
        auto run = launch(controller->loginWithGoogle());
        EXPECT_TRUE(controller->isGoogleLoading().value());
        EXPECT_TRUE(consentOpened());
        // The 200 comes from the loopback listener that takes the browser's answer. A 0 would mean
        // that no consent page had been opened.
        EXPECT_EQ(finishConsent(), 200);
        EXPECT_TRUE(settle([&] { return run->done; }));
        return run;
    }

    std::unique_ptr<GoogleSignInController> controller;
};

INSTANTIATE_TEST_SUITE_P(Pages, GoogleSignInFlowTest,
                         ::testing::Values(GoogleSignInPage::signIn, GoogleSignInPage::signUp),
                         [](const auto& info) { return std::string(pageName(info.param)); });

TEST_P(GoogleSignInFlowTest, ConsentSignsInAtTheServiceAndOpensTheCatalogue)
{
    auto run = signInThroughTheBrowser();
    // The controller deals with failures itself: a flow that went wrong shows up in the notices,
    // not as an exception leaving the coroutine.
    EXPECT_FALSE(run->error);
    EXPECT_FALSE(controller->isGoogleLoading().value());
    EXPECT_TRUE(notices.isEmpty()) << notices.first().message.toStdString();

    // The identity provider got the Google credential, the service got the
    // token exchanged from the provider's refresh token.
    const auto idp = identityProvider.requestsTo("v1/accounts:signInWithIdp");
    // Must be an ASSERT, because first() below needs an entry.
    ASSERT_EQ(idp.size(), 1);
    // The credential is a form-encoded query held in one JSON string, so it is parsed a second
    // time to reach its id_token and access_token.
    const QUrlQuery postBody(idp.first().json().value("postBody").toString());
    EXPECT_TRUE(postBody.queryItemValue("id_token").startsWith("google-id-"));
    EXPECT_EQ(postBody.queryItemValue("access_token"), google.lastAccessToken);
    EXPECT_EQ(identityProvider.requestsTo("v1/accounts:lookup").size(), 1);

    const auto verify = service().requestsTo("auth/verify-user-google");
    ASSERT_EQ(verify.size(), 1);
    const QJsonObject body = verify.first().jsonBody();
    EXPECT_EQ(body.value("token").toString(), identityProvider.exchangedAccessToken);
    EXPECT_EQ(body.value("email").toString(), identityProvider.email);
    EXPECT_EQ(body.value("platform").toString(), "Windows");
    EXPECT_EQ(body.value("user").toObject().value("email").toString(), identityProvider.email);
    // No phone number on the account: an empty text, not a missing member.
    ASSERT_TRUE(body.value("user").toObject().value("phoneNumber").isString());
    EXPECT_EQ(body.value("user").toObject().value("phoneNumber").toString(), "");
    EXPECT_EQ(verify.first().header("app-version"), "2.3.1");
    // No session exists yet at this point, so the call that creates one carries no authorization.
    EXPECT_FALSE(verify.first().hasHeader("Authorization"));

    // The session: the service's tokens, the user record, the catalogue.
    EXPECT_FALSE(store.readString(AuthenticationRepository::kTokenKey).isEmpty());
    EXPECT_FALSE(store.readString(AuthenticationRepository::kRefreshTokenKey).isEmpty());
    // Without a stored user the fallback is an empty profile, so the check fails on the e-mail
    // instead of throwing.
    EXPECT_EQ(repository->authUser().value_or(AuthUserProfile{}).email, identityProvider.email);
    // Comparing the whole list also catches a second route change.
    EXPECT_EQ(routes, QStringList{"/addons"});

    // The request echo masks the token; no token is logged anywhere.
    EXPECT_TRUE(logged("[DEBUG_PRINT] curl -X POST"));
    EXPECT_TRUE(logged("\"token\":\"••••••\""));
    for (const QString& line : debugLines)
        EXPECT_FALSE(line.contains(identityProvider.exchangedAccessToken) ||
                     line.contains(identityProvider.issuedIdToken) || line.contains(google.lastAccessToken))
            << line.toStdString();
}

// Counterpart of the account without a number above: the number must arrive complete, with its
// leading plus sign.
TEST_P(GoogleSignInFlowTest, ThePhoneNumberOfTheProviderUserIsSent)
{
    identityProvider.phoneNumber = QStringLiteral("+84901234567");
    signInThroughTheBrowser();
    EXPECT_EQ(lastVerifyBody().value("user").toObject().value("phoneNumber").toString(), "+84901234567");
}

// Two ways lead to the provider's ID token being sent to the service. A failed exchange logs why
// it fell back; without a refresh token there is no exchange to fail, so nothing is logged.
TEST_P(GoogleSignInFlowTest, AnExchangeWithoutAccessTokenFallsBackToTheIdToken)
{
    struct Case {
        const char* name;
        bool withoutAccessToken;
        bool withoutRefreshToken;
        const char* logLine; // null: no fall-back line
    };
    const Case cases[] = {
        {"exchange answers without access_token", true, false,
         "Failed to get token from refreshToken, using ID token: access_token is missing"},
        {"no refresh token at all", false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        identityProvider.exchangeWithoutAccessToken = c.withoutAccessToken;
        identityProvider.omitRefreshToken = c.withoutRefreshToken;
        // The checks below read whole lists, so each case starts with empty ones. With the routes
        // kept, the second case would find "/addons" twice.
        debugLines.clear();
        routes.clear();
        service().clearRequestLog();
        auto run = signInThroughTheBrowser();
        EXPECT_FALSE(run->error);
        EXPECT_EQ(lastVerifyBody().value("token").toString(), identityProvider.issuedIdToken);
        // Both sides must agree. With a log line given, that exact line must be there; with null,
        // even the common start of the message must be absent.
        EXPECT_EQ(c.logLine != nullptr, logged(c.logLine ? c.logLine : "Failed to get token from refreshToken"));
        EXPECT_EQ(routes, QStringList{"/addons"});
        EXPECT_TRUE(notices.isEmpty());
        // If the address stayed, consentOpened() would be true at once in the next case and
        // finishConsent() could open the old page.
        launcher.opened.clear();
    }
}

TEST_P(GoogleSignInFlowTest, BrowserTimeOutWarnsOnlyOnTheSignInPageAndALateAnswerIsIgnored)
{
    auto run = launch(controller->loginWithGoogle());
    ASSERT_TRUE(consentOpened());
    // Pins the bound to the millisecond: one short of it the flow still waits, and the next step
    // ends it. The clock moves only by these calls, so the speed of the machine plays no part.
    clock.advance(GoogleSignInController::kBrowserWaitMs - 1);
    EXPECT_TRUE(controller->isGoogleLoading().value());
    clock.advance(1);
    ASSERT_TRUE(settle([&] { return run->done; }));
    EXPECT_FALSE(controller->isGoogleLoading().value());
    if (signInPage())
        EXPECT_EQ(notices,
                  (QList<Notice>{{"warning", "Notifications", "Google Sign-In timed out. Please try again."}}));
    else
        EXPECT_TRUE(notices.isEmpty());

    // The browser answers after the bound, while the client still listens:
    // nothing further happens.
    EXPECT_EQ(finishConsent(), 200);
    // The result is left unchecked on purpose: the wait only gives the late answer time to get as
    // far as it can. What matters is checked below, that nothing reaches the identity provider or
    // the service.
    settle([&] { return google.exchanges > 0; });
    clock.advance(100);
    EXPECT_TRUE(identityProvider.requestsTo("v1/accounts:signInWithIdp").isEmpty());
    EXPECT_TRUE(service().requestsTo("auth/verify-user-google").isEmpty());
    EXPECT_FALSE(store.contains(AuthenticationRepository::kTokenKey));
    EXPECT_TRUE(routes.isEmpty());
    // The late answer adds no notice: the sign-in page keeps its one warning, the sign-up page
    // still has none.
    EXPECT_EQ(notices.size(), signInPage() ? 1 : 0);
}

// On the sign-in page the time-out stays silent if a user was stored meanwhile, and tells of the
// missing connection instead of the time-out when offline. The sign-up page is silent in both
// cases.
TEST_P(GoogleSignInFlowTest, TimeOutAfterASignInElsewhereOrOfflineSaysTheRightThing)
{
    struct Case {
        const char* name;
        bool userStoredMeanwhile;
        bool onlineAtTimeOut;
        QList<Notice> signInNotices;
    };
    const Case cases[] = {
        {"signed in meanwhile", true, true, {}},
        {"offline at the time-out", false, false, {{"toast", "", "No Internet Connection"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        // The first case stores a user; left in place, it would make the second case look signed
        // in as well.
        store.remove(AuthenticationRepository::kCurrentUserKey);
        online = true;
        auto run = launch(controller->loginWithGoogle());
        // Waits for the client, not for consentOpened(): the opened addresses are not cleared
        // between the cases, so the second round would pass on the first round's page.
        ASSERT_TRUE(settle([&] { return googleClient->isWaiting(); }));
        if (c.userStoredMeanwhile)
            store.write(AuthenticationRepository::kCurrentUserKey, QJsonObject{{"email", "someone@example.com"}});
        // Changed only once the browser wait has begun. Offline any earlier, the sign-in page
        // would already stop at its first connection check.
        online = c.onlineAtTimeOut;
        clock.advance(GoogleSignInController::kBrowserWaitMs);
        ASSERT_TRUE(settle([&] { return run->done; }));
        EXPECT_FALSE(controller->isGoogleLoading().value());
        EXPECT_EQ(notices, signInPage() ? c.signInNotices : QList<Notice>{});
    }
}

TEST_P(GoogleSignInFlowTest, OfflineAtTheStart)
{
    online = false;
    auto run = launch(controller->loginWithGoogle());
    if (signInPage()) {
        ASSERT_TRUE(settle([&] { return run->done; }));
        EXPECT_TRUE(launcher.opened.isEmpty());
        EXPECT_EQ(notices, (QList<Notice>{{"toast", "", "No Internet Connection"}}));
    } else {
        // The sign-up page does not ask: the browser opens.
        EXPECT_TRUE(consentOpened());
        // Nobody answers the consent page here, so the time-out ends the flow. On the sign-up page
        // that is silent, which keeps the list of notices empty.
        clock.advance(GoogleSignInController::kBrowserWaitMs);
        ASSERT_TRUE(settle([&] { return run->done; }));
        EXPECT_TRUE(notices.isEmpty());
    }
    EXPECT_FALSE(controller->isGoogleLoading().value());
}

// The texts come back as the service's refusal at the very end of a complete browser round. The
// wording alone decides that the refusal counts as a cancellation: it is logged, but not shown.
TEST_P(GoogleSignInFlowTest, ACancellationInAnyLetterCaseIsSilent)
{
    const QString texts[] = {QStringLiteral("Sign-in CANCELLED by the user"), QStringLiteral("canceled"),
                             QStringLiteral("The request was Aborted"), QStringLiteral("User Fallback chosen")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        notices.clear();
        debugLines.clear();
        launcher.opened.clear();
        // Arranged anew in each round, as it covers just the next request to this path.
        service().failNext(QStringLiteral("auth/verify-user-google"), 400, 400, text);
        auto run = signInThroughTheBrowser();
        EXPECT_FALSE(run->error);
        EXPECT_TRUE(notices.isEmpty()) << notices.first().message.toStdString();
        EXPECT_TRUE(logged("Google sign in cancelled by user."));
        EXPECT_FALSE(controller->isGoogleLoading().value());
        EXPECT_FALSE(store.contains(AuthenticationRepository::kTokenKey));
    }
}

// A refusal whose text does not read as a cancellation reaches the user unchanged, under the
// general error title. It is also logged, and no session is left behind.
TEST_P(GoogleSignInFlowTest, AServiceRefusalIsShownWithItsText)
{
    service().failNext(QStringLiteral("auth/verify-user-google"), 403, 403, QStringLiteral("This account is locked"));
    auto run = signInThroughTheBrowser();
    EXPECT_EQ(notices, (QList<Notice>{{"error", "Oh Snap", "This account is locked"}}));
    EXPECT_TRUE(logged("error This account is locked"));
    // A lower bound: the loader has to be stopped, but how often is left open.
    EXPECT_GE(loaderStops, 1);
    EXPECT_FALSE(controller->isGoogleLoading().value());
    EXPECT_FALSE(store.contains(AuthenticationRepository::kTokenKey));
    EXPECT_TRUE(routes.isEmpty());
}

// The two pages word the same failure differently, so each case carries both texts. Either way the
// flow ends before the photo service is asked.
TEST_P(GoogleSignInFlowTest, MissingIdTokenOrProviderUser)
{
    struct Case {
        const char* name;
        bool omitIdToken;
        bool forgetUser;
        const char* signInText;
        const char* signUpText;
    };
    const Case cases[] = {
        {"no ID token from Google", true, false, "Failed to get ID token from Google Sign-In",
         "Google token is invalid"},
        {"provider forgets the user on reload", false, true, "Something went wrong. Please try again later",
         "Something went wrong."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both switches are set in every round, so that the second case turns the first one's
        // omission off again.
        google.omitIdToken = c.omitIdToken;
        identityProvider.forgetUserOnLookup = c.forgetUser;
        notices.clear();
        launcher.opened.clear();
        signInThroughTheBrowser();
        EXPECT_EQ(notices, (QList<Notice>{{"error", "Oh Snap", signInPage() ? c.signInText : c.signUpText}}));
        EXPECT_TRUE(service().requestsTo("auth/verify-user-google").isEmpty());
        EXPECT_FALSE(controller->isGoogleLoading().value());
    }
}

TEST_P(GoogleSignInFlowTest, TheServiceNotAnsweringWithinSixtySeconds)
{
    service().setStalled(QStringLiteral("auth/verify-user-google"));
    auto run = launch(controller->loginWithGoogle());
    ASSERT_TRUE(consentOpened());
    EXPECT_EQ(finishConsent(), 200);
    // The clock may move only when the request has reached the service; before that the flow would
    // still be in an earlier step, and another wait could run out instead.
    ASSERT_TRUE(settle([&] { return !service().requestsTo("auth/verify-user-google").isEmpty(); }));
    // Otherwise the client's connect wait, due at the same time as the
    // flow's, can still be running and win.
    ASSERT_TRUE(catchUpWithTheNetwork(*client));
    // One millisecond short of the bound the flow must still be running, so the message below can
    // be put down to this wait.
    clock.advance(GoogleSignInController::kVerifyWaitMs - 1);
    EXPECT_FALSE(run->done);
    clock.advance(1);
    ASSERT_TRUE(settle([&] { return run->done; }));
    EXPECT_EQ(notices, (QList<Notice>{{"error", "Oh Snap",
                                       "Connection timeout during registration. Please check your internet."}}));
    // The held answer is let go only after the checks, so it cannot finish the flow in place of
    // the time-out.
    service().releaseStalled();
}

TEST_P(GoogleSignInFlowTest, AnUnreachableIdentityProvider)
{
    // Only the identity provider goes down. The consent page and the code exchange still work, so
    // the flow fails at the step after the browser, and each page words that in its own way.
    identityProvider.stop();
    signInThroughTheBrowser();
    ASSERT_EQ(notices.size(), 1);
    if (signInPage())
        EXPECT_EQ(notices.first(),
                  (Notice{"error", "No Internet Connection",
                          "Unable to connect to the server. Please check your network connection and try again."}));
    else
        EXPECT_EQ(notices.first(),
                  (Notice{"error", "Oh Snap", "Connection error: the identity provider did not answer."}));
}

TEST_P(GoogleSignInFlowTest, TheIdentityProvidersRefusalIsShownInItsWords)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString code; // the provider's error code the notice words
    };
    // The fake now expects a key other than the one the client was built with, so it refuses the
    // credential. Nothing sets the key back: a case added after this one would still run with the
    // changed key.
    const Case cases[] = {
        {"the credential sign-in refused", [&] { identityProvider.apiKey = QStringLiteral("another-key"); },
         QStringLiteral("app-not-authorized")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        notices.clear();
        launcher.opened.clear();
        signInThroughTheBrowser();
        // The expected text is looked up by the code, so the test pins which error was recognised
        // and leaves its wording free to change.
        EXPECT_EQ(notices, (QList<Notice>{{"error", "Oh Snap", ZFirebaseAuthException::messageForCode(c.code)}}));
        EXPECT_TRUE(service().requestsTo("auth/verify-user-google").isEmpty());
        EXPECT_FALSE(controller->isGoogleLoading().value());
        EXPECT_FALSE(store.contains(AuthenticationRepository::kTokenKey));
    }
}

TEST_P(GoogleSignInFlowTest, ATakenLoopbackPortIsReported)
{
    // Someone else holds the port the client is set to.
    QTcpServer squatter;
    // Port 0 lets the system pick a free port, which the local server then holds until the test
    // ends.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    redirectPort = squatter.serverPort();
    // The client from SetUp was built with port 0, so a new one has to take up the port set above.
    // The controller must follow, because it was given the old client's pointer and that client is
    // destroyed here.
    googleClient = std::make_unique<GoogleSignInClient>(googleSettings(), &launcher);
    controller = makeController(GetParam());
    auto run = launch(controller->loginWithGoogle());
    ASSERT_TRUE(settle([&] { return run->done; }));
    // The port is tried before the browser is opened, so the user never sees a consent page whose
    // answer could not be received.
    EXPECT_TRUE(launcher.opened.isEmpty());
    EXPECT_EQ(notices,
              (QList<Notice>{{"error", "Oh Snap",
                              QStringLiteral("Google Sign-In cannot receive the browser's answer: port %1 on 127.0.0.1 "
                                             "is already in use.")
                                  .arg(redirectPort)}}));
    EXPECT_FALSE(controller->isGoogleLoading().value());
}

TEST_P(GoogleSignInFlowTest, EachSignInStartsSignedOutAndASecondTapWhileBusyDoesNothing)
{
    auto first = signInThroughTheBrowser();
    ASSERT_TRUE(googleClient->currentCredentials());
    store.remove(AuthenticationRepository::kCurrentUserKey);

    auto second = launch(controller->loginWithGoogle());
    // The first round's address is still in the list, so the second page is the one that brings
    // the count to 2. finishConsent() then opens the newer of the two.
    ASSERT_TRUE(consentOpened(2));
    EXPECT_FALSE(googleClient->currentCredentials()); // signed out before the browser opened
    auto extra = launch(controller->loginWithGoogle());
    // No settle() is needed: a call made while the flow is busy returns without waiting for
    // anything, so its run is done as soon as it is launched.
    EXPECT_TRUE(extra->done);
    EXPECT_EQ(launcher.opened.size(), 2);
    EXPECT_EQ(finishConsent(), 200);
    ASSERT_TRUE(settle([&] { return second->done; }));
    // One call for each of the two completed sign-ins, and none for the extra tap.
    EXPECT_EQ(service().requestsTo("auth/verify-user-google").size(), 2);
}

TEST_P(GoogleSignInFlowTest, AClosedControllerIgnoresTheRestOfItsFlow)
{
    auto run = launch(controller->loginWithGoogle());
    ASSERT_TRUE(consentOpened());
    // Closed while the browser is still out. The coroutine is not cut off: it takes the answer,
    // runs to its end and sets `done`, but the credential goes no further and no notice appears.
    controller->close();
    EXPECT_EQ(finishConsent(), 200);
    ASSERT_TRUE(settle([&] { return run->done; }));
    EXPECT_TRUE(identityProvider.requestsTo("v1/accounts:signInWithIdp").isEmpty());
    EXPECT_TRUE(notices.isEmpty());
}

// Checks the wording rule without a flow. Letter case does not matter and the words may stand
// inside a longer text, but "user" and "fallback" have to be next to each other: "user chose
// another fallback" does not count.
TEST(GoogleSignInCancellationTest, CancellationTexts)
{
    EXPECT_TRUE(GoogleSignInController::isCancellation("USER_CANCELLED"));
    EXPECT_TRUE(GoogleSignInController::isCancellation("popup canCelled"));
    EXPECT_TRUE(GoogleSignInController::isCancellation("ABORTED"));
    EXPECT_TRUE(GoogleSignInController::isCancellation("took the user FALLBACK"));
    EXPECT_FALSE(GoogleSignInController::isCancellation("Account is locked"));
    EXPECT_FALSE(GoogleSignInController::isCancellation("user chose another fallback"));
}

// The maintenance check that start-up wires asks with the identity
// provider's ID token while the store holds no token of the service.
// The operating system reports no link at all.
class NoLink final : public platform::Connectivity {
public:
    // A fixed answer, so that the result does not depend on the network of the machine running the
    // tests.
    QList<platform::ConnectivityKind> checkConnectivity() const override { return {platform::ConnectivityKind::none}; }
    QString backendName() const override { return QStringLiteral("test"); }
};

// The sign-in page's flow asks the connectivity monitor of the container it
// runs for; the program's container holds none.
TEST_F(GoogleSignInTest, TheConnectionCheckAsksTheMonitorOfTheFlowsContainer)
{
    // Resolving to an empty list keeps real name lookups out of the test. The resolver is static,
    // so the guard below puts it back even when an ASSERT leaves the test early.
    NetworkManager::setHostResolver([](QString, qint64) -> QCoro::Task<QList<QHostAddress>> { co_return {}; });
    const auto restore = qScopeGuard([] { NetworkManager::setHostResolver({}); });
    // Precondition: with a monitor in the program's container as well, the result would not tell
    // which of the two was asked.
    ASSERT_FALSE(ServiceContainer::instance().isRegistered<NetworkManager>());
    // Declared before the container, so that it outlives the monitor that is given its address.
    NoLink offline;
    ServiceContainer local;
    local.put(new NetworkManager(local, &offline), true);

    // `online` is still true but is not read here, since makeController() leaves the connection
    // check unset for a foreign container. The toast below can therefore only come from the
    // monitor.
    auto controller = makeController(GoogleSignInPage::signIn, local);
    auto run = launch(controller->loginWithGoogle());
    ASSERT_TRUE(settle([&] { return run->done; }));
    EXPECT_FALSE(run->error);
    EXPECT_TRUE(launcher.opened.isEmpty()) << "no consent page without a connection";
    EXPECT_EQ(notices, (QList<Notice>{{"toast", "", "No Internet Connection"}}));
    EXPECT_FALSE(controller->isGoogleLoading().value());
    // The controller was built on the local container, so it goes before the container is emptied.
    controller.reset();
    local.clear();
}

TEST_F(GoogleSignInTest, WithoutAStoredTokenTheMaintenanceCheckSendsTheProviderUsersIdToken)
{
    // Makes the fixture's client the shared instance, so that the user who signs in through the
    // controller below is the one the token source finds.
    FirebaseIdentityClient::setInstanceForTests(identity.get());
    ServiceContainer local; // the check shows nothing: no prompts are needed
    MaintenanceService maintenance(local, client.get(), &store);
    maintenance.setIdTokenSource(&AppWiring::identityIdToken);
    // Tells three outcomes apart: "none" if no check was sent, an empty value if one went out
    // without authorization, else the header itself. The empty value expected first thus also
    // proves that a check took place.
    auto bearerOfLastCheck = [&] {
        const auto checks = service().requestsTo(QStringLiteral("maintenance"));
        return checks.isEmpty() ? QByteArray("none") : checks.last().header("Authorization");
    };

    // Kept in a variable while its runs last (its captures live in it).
    auto check = [&maintenance]() -> QCoro::Task<> {
        auto checking = maintenance.checkMaintenanceStatus(true);
        (void)co_await checking;
    };

    // No provider user: no token at all.
    auto first = launch(check());
    ASSERT_TRUE(settle([&] { return first->done; }));
    EXPECT_EQ(bearerOfLastCheck(), QByteArray());

    auto controller = makeController(GoogleSignInPage::signIn);
    auto run = launch(controller->loginWithGoogle());
    ASSERT_TRUE(consentOpened());
    ASSERT_EQ(finishConsent(), 200);
    ASSERT_TRUE(settle([&] { return run->done; }));
    // Guards the dereference in the last comparison, and makes sure that an empty token cannot
    // pass as a match.
    ASSERT_TRUE(identity->currentUser() && !identity->currentUser()->idToken.isEmpty());
    // The sign-in has just stored the service's own token. It has to go, because the provider's
    // token is sent only while the store holds none.
    store.remove(QStringLiteral("token"));

    // Moves past the throttle span counted from the first check; without this the second one could
    // be held back and the old request would be read again.
    clock.advance(MaintenanceService::kThrottleMs);
    auto second = launch(check());
    ASSERT_TRUE(settle([&] { return second->done; }));
    EXPECT_EQ(bearerOfLastCheck(), "Bearer " + identity->currentUser()->idToken.toUtf8());
    // The fixture destroys this client in TearDown, so the shared pointer must not keep it.
    FirebaseIdentityClient::setInstanceForTests(nullptr);
}

} // namespace
} // namespace zarvi::test
