// The browser sign-in on its own: the consent address, the loopback
// listener, PKCE, the code exchange, the wait and the sign-out.
#include "config/app_config.h"
#include "tests/google_sign_in/google_sign_in_fixture.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace zarvi::test {
namespace {

struct SignInOutcome {
    bool done = false;
    std::optional<GoogleCredentials> credentials;
    QString error;
};

QCoro::Task<> signInto(GoogleSignInClient& client, std::shared_ptr<SignInOutcome> out)
{
    auto signingIn = client.signIn();
    const Result<std::optional<GoogleCredentials>> answer = co_await signingIn;
    if (answer.isFailure())
        out->error = answer.failureText();
    else
        out->credentials = answer.value();
    out->done = true;
}

class GoogleSignInHelperTest : public GoogleSignInTest {
protected:
    std::shared_ptr<SignInOutcome> start()
    {
        auto out = std::make_shared<SignInOutcome>();
        runner.emplace(signInto(*googleClient, out));
        return out;
    }
    std::optional<QCoro::Task<>> runner;
};

TEST(PkceTest, ChallengeIsTheBase64UrlSha256OfTheVerifier)
{
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(PkcePair::challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    const PkcePair first = PkcePair::generate();
    const PkcePair second = PkcePair::generate();
    EXPECT_EQ(first.verifier.size(), 43);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$"))
                    .match(QString::fromLatin1(first.verifier))
                    .hasMatch());
    EXPECT_EQ(first.challenge, PkcePair::challengeFor(first.verifier));
    EXPECT_NE(first.verifier, second.verifier);
}

TEST(GoogleSignInSettingsTest, DefaultsAndConfiguredAddresses)
{
    const GoogleSignInSettings defaults =
        GoogleSignInSettings::fromConfig(AppConfig(BuildSettings{QStringLiteral("prod"), {}}));
    EXPECT_EQ(defaults.redirectPort, 8000);
    EXPECT_EQ(defaults.waitMs, 60000);
    EXPECT_EQ(defaults.scopes, (QStringList{"openid", "profile", "email"}));
    EXPECT_EQ(defaults.authorizationUrl, QUrl("https://accounts.google.com/o/oauth2/v2/auth"));
    EXPECT_EQ(defaults.tokenUrl, QUrl("https://oauth2.googleapis.com/token"));
    EXPECT_TRUE(defaults.clientId.isEmpty());
    EXPECT_TRUE(defaults.clientSecret.isEmpty());

    const AppConfig local(BuildSettings{QStringLiteral("dev"),
                                        {{"GOOGLE_CLIENT_ID", "id-1"},
                                         {"GOOGLE_CLIENT_SECRET", "secret-1"},
                                         {"GOOGLE_AUTHORIZATION_URL", "http://127.0.0.1:9/auth"},
                                         {"GOOGLE_TOKEN_URL", "http://127.0.0.1:9/token"},
                                         {"FIREBASE_IDENTITY_URL", "http://127.0.0.1:9/v1"},
                                         {"FIREBASE_SECURE_TOKEN_URL", "http://127.0.0.1:9/v1/token"},
                                         {"FIREBASE_API_KEY_WINDOWS", "key 1"}}});
    const GoogleSignInSettings configured = GoogleSignInSettings::fromConfig(local);
    EXPECT_EQ(configured.clientId, "id-1");
    EXPECT_EQ(configured.clientSecret, "secret-1");
    EXPECT_EQ(configured.authorizationUrl, QUrl("http://127.0.0.1:9/auth"));
    EXPECT_EQ(configured.tokenUrl, QUrl("http://127.0.0.1:9/token"));
    EXPECT_EQ(FirebaseIdentitySettings::fromConfig(local).identityUrl, "http://127.0.0.1:9/v1");
    EXPECT_EQ(FirebaseIdentitySettings::fromConfig(local).apiKey, "key 1");
    EXPECT_EQ(local.firebaseTokenUrl(), "http://127.0.0.1:9/v1/token?key=key%201");
}

TEST_F(GoogleSignInHelperTest, ConsentThroughTheLoopbackGivesCredentials)
{
    auto out = start();
    ASSERT_TRUE(consentOpened());
    EXPECT_TRUE(googleClient->isWaiting());
    const quint16 port = googleClient->listeningPort();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(listensOnLoopback(port));

    const QUrl consent = launcher.opened.first();
    const QUrlQuery query(consent);
    EXPECT_EQ(consent.adjusted(QUrl::RemoveQuery), google.url("auth"));
    EXPECT_EQ(query.queryItemValue("response_type"), "code");
    EXPECT_EQ(query.queryItemValue("client_id"), google.clientId);
    EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded),
              QStringLiteral("http://127.0.0.1:%1/").arg(port));
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), "openid profile email");
    EXPECT_EQ(query.queryItemValue("access_type"), "offline");
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");
    EXPECT_EQ(query.queryItemValue("code_challenge").size(), 43);
    EXPECT_FALSE(query.queryItemValue("state").isEmpty());
    EXPECT_FALSE(query.hasQueryItem("client_secret"));

    EXPECT_EQ(finishConsent(), 200);
    ASSERT_TRUE(settle([&] { return out->done; }));
    ASSERT_TRUE(out->credentials) << out->error.toStdString() << " / " << google.exchangeRefusal.toStdString();
    EXPECT_EQ(out->credentials->accessToken, google.lastAccessToken);
    EXPECT_TRUE(out->credentials->idToken.startsWith("google-id-"));
    EXPECT_TRUE(out->credentials->refreshToken.startsWith("1//google-refresh-"));
    EXPECT_EQ(out->credentials->tokenType, "Bearer");
    EXPECT_TRUE(out->credentials->scopes.contains("openid"));
    ASSERT_TRUE(googleClient->currentCredentials());
    EXPECT_EQ(googleClient->currentCredentials()->accessToken, google.lastAccessToken);

    // The listener is gone once the answer is in.
    EXPECT_FALSE(googleClient->isWaiting());
    EXPECT_FALSE(listensOnLoopback(port));
    // No token reaches the debug log.
    for (const QString& line : debugLines)
        EXPECT_FALSE(line.contains(google.lastAccessToken) || line.contains("google-id-")) << line.toStdString();
}

TEST_F(GoogleSignInHelperTest, AnAnswerWithAnotherStateIsIgnored)
{
    auto out = start();
    ASSERT_TRUE(consentOpened());
    // Someone else on the machine calls the loopback address with a code of
    // their own: no exchange happens and the real answer still counts.
    QUrl forged(QStringLiteral("http://127.0.0.1:%1/").arg(googleClient->listeningPort()));
    forged.setQuery(QStringLiteral("code=forged&state=not-the-one"));
    browser.open(forged);
    EXPECT_EQ(google.exchanges, 0);
    EXPECT_FALSE(out->done);
    EXPECT_TRUE(googleClient->isWaiting());

    EXPECT_EQ(finishConsent(), 200);
    ASSERT_TRUE(settle([&] { return out->done; }));
    EXPECT_TRUE(out->credentials) << out->error.toStdString();
    EXPECT_EQ(google.exchanges, 1);
}

TEST_F(GoogleSignInHelperTest, AConsentPageLoadedAgainLeavesTheFirstAnswerGood)
{
    auto out = start();
    ASSERT_TRUE(consentOpened());
    // The browser loads the consent page twice (a reload, or a request its
    // network stack sent again) and goes back with the first answer.
    const QUrl first = browser.redirectOf(launcher.opened.first());
    ASSERT_TRUE(first.hasQuery()) << first.toString().toStdString();
    const QUrl second = browser.redirectOf(launcher.opened.first());
    ASSERT_NE(QUrlQuery(first).queryItemValue("code"), QUrlQuery(second).queryItemValue("code"));
    EXPECT_EQ(browser.open(first), 200);
    ASSERT_TRUE(settle([&] { return out->done; }));
    EXPECT_TRUE(out->credentials) << out->error.toStdString() << " / " << google.exchangeRefusal.toStdString();
    EXPECT_EQ(google.exchanges, 1);
}

TEST_F(GoogleSignInHelperTest, NoAnswerWithinTheWaitGivesNothingAndClosesThePort)
{
    auto out = start();
    ASSERT_TRUE(consentOpened());
    const quint16 port = googleClient->listeningPort();
    ASSERT_TRUE(listensOnLoopback(port));
    clock.advance(GoogleSignInSettings::kWaitMs - 1);
    EXPECT_FALSE(out->done);
    clock.advance(1);
    ASSERT_TRUE(settle([&] { return out->done; }));
    EXPECT_FALSE(out->credentials);
    EXPECT_TRUE(out->error.isEmpty());
    EXPECT_FALSE(listensOnLoopback(port));
}

TEST_F(GoogleSignInHelperTest, ARefusedConsentSendsNoCodeSoTheWaitRunsOut)
{
    google.refuseConsent = true;
    auto out = start();
    ASSERT_TRUE(consentOpened());
    finishConsent();
    EXPECT_FALSE(out->done);
    EXPECT_EQ(google.exchanges, 0);
    clock.advance(GoogleSignInSettings::kWaitMs);
    ASSERT_TRUE(settle([&] { return out->done; }));
    EXPECT_FALSE(out->credentials);
    EXPECT_TRUE(out->error.isEmpty());
}

TEST_F(GoogleSignInHelperTest, FailuresOfTheBrowserSignIn)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* expected;
    };
    QTcpServer squatter;
    const Case cases[] = {
        {"port taken",
         [&] {
             // Someone else holds the port the client is set to.
             ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
             redirectPort = squatter.serverPort();
             googleClient = std::make_unique<GoogleSignInClient>(googleSettings(), &launcher);
         },
         "port %1 on 127.0.0.1 is already in use"},
        {"no browser", [this] { launcher.accept = false; }, "could not open the browser"},
        {"not configured",
         [this] {
             GoogleSignInSettings settings = googleSettings();
             settings.clientId.clear();
             googleClient = std::make_unique<GoogleSignInClient>(settings, &launcher);
         },
         "not configured"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        googleClient = std::make_unique<GoogleSignInClient>(googleSettings(), &launcher);
        launcher.accept = true;
        c.arrange();
        auto out = start();
        ASSERT_TRUE(settle([&] { return out->done; }));
        EXPECT_FALSE(out->credentials);
        QString expected = QString::fromLatin1(c.expected);
        if (expected.contains(QLatin1String("%1")))
            expected = expected.arg(squatter.serverPort());
        EXPECT_TRUE(out->error.contains(expected)) << out->error.toStdString();
        EXPECT_FALSE(googleClient->isWaiting());
        squatter.close();
        redirectPort = 0;
    }
}

TEST_F(GoogleSignInHelperTest, ARefusedExchangeFailsAtOnce)
{
    google.clientSecret = QStringLiteral("another-secret"); // the exchange refuses this client
    auto out = start();
    ASSERT_TRUE(consentOpened());
    finishConsent();
    ASSERT_TRUE(settle([&] { return out->done; }));
    EXPECT_FALSE(out->credentials);
    EXPECT_EQ(google.exchangeRefusal, "client");
    EXPECT_TRUE(out->error.contains("HTTP 400")) << out->error.toStdString();
}

TEST_F(GoogleSignInHelperTest, SignOutGivesUpTheWaitAndForgetsTheCredentials)
{
    auto first = start();
    ASSERT_TRUE(consentOpened());
    finishConsent();
    ASSERT_TRUE(settle([&] { return first->done; }));
    ASSERT_TRUE(googleClient->currentCredentials());

    auto second = start();
    ASSERT_TRUE(consentOpened(2));
    const quint16 port = googleClient->listeningPort();
    ASSERT_TRUE(listensOnLoopback(port));
    auto signingOut = GoogleSignInHelper::signOut(*googleClient);
    ASSERT_TRUE(settle([&] { return second->done; }));
    EXPECT_FALSE(second->credentials);
    EXPECT_FALSE(googleClient->currentCredentials());
    EXPECT_FALSE(listensOnLoopback(port));

    // A new sign-in listens again and supersedes nothing but its own wait.
    auto third = start();
    ASSERT_TRUE(consentOpened(3));
    EXPECT_EQ(finishConsent(), 200);
    ASSERT_TRUE(settle([&] { return third->done; }));
    EXPECT_TRUE(third->credentials) << third->error.toStdString();
}

} // namespace
} // namespace zarvi::test
