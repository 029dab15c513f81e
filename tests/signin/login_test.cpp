/*
 * Runs the sign-in page's controller and form against a local HTTP service, with test doubles for
 * the clock, the credential storage, the system's user verification and the connection check. A
 * test opens a controller, usually builds its form, fills the fields and signs in; the call passes
 * the form's validators and the connection check before a request goes out. The outcome is read
 * from the places the fixture records: requests at the service, stored values, notices, debug
 * lines and the routes asked for. Notices depend on the fake clock, so it has to be advanced
 * before they are read.
 */
#include "common/widgets/button_primary.h"
#include "core/clock.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "data/repositories/authentication/session_hooks.h"
#include "data/storage/remembered_sign_in_store.h"
#include "features/account/google/google_sign_in_button.h"
#include "features/account/signin/login_controller.h"
#include "features/account/signin/login_screen.h"
#include "features/account/verification/account_page_parts.h"
#include "features/services/connectivity/network_manager.h"
#include "localization/locale_settings.h"
#include "platform/user_verification.h"
#include "routes/z_app_route.h"
#include "tests/signin/signin_support.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/temp_dir.h"
#include "tools/local_service/auth_state.h"
#include "utils/constants/z_routes.h"
#include "utils/network/http_client.h"
#include "utils/network/network_hooks.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/storage/key_value_store.h"

#include <QGraphicsOpacityEffect>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// An account of the local service whose address the form accepts.
constexpr const char* kDemoEmail = "tester@zarvi.com";
// The leading blank belongs to the password. Sign-in would fail if the page trimmed the field
// before sending it.
constexpr const char* kDemoPassword = " Demo@1234";
constexpr qint64 kDayMs = 86'400'000;

// User verification with a fixed answer.
class ScriptedVerification final : public platform::UserVerification {
public:
    bool isDeviceSupported() const override { return supported; }
    void authenticate(const QString& reason, Callback done) override
    {
        // Keeping each reason lets a test tell whether the system was asked at all: an empty list
        // means no prompt.
        reasons.append(reason);
        // The answer comes from the event loop and not from inside the call, as it would from a
        // real prompt. It is read when the timer fires, and with `this` as context object a
        // pending timer is dropped if the object goes away.
        QTimer::singleShot(0, this, [this, done = std::move(done)] { done(answer); });
    }
    bool supported = true;
    platform::VerificationResult answer;
    QStringList reasons;
};

// The operating system reports no link at all.
class NoLink final : public platform::Connectivity {
public:
    QList<platform::ConnectivityKind> checkConnectivity() const override { return {platform::ConnectivityKind::none}; }
    QString backendName() const override { return QStringLiteral("test"); }
};

// Builds the sign-in stack from real parts on top of the local service and keeps the doubles as
// members, so a test can change `connected`, `verification` or `credentials` even after the
// controller was opened.
class LoginTest : public LocalServiceFixture {
protected:
    void SetUp() override
    {
        LocalServiceFixture::SetUp();
        // The account has to exist at the service before a test signs in with it.
        local_service::AuthState::of(service()).addUser(QString::fromLatin1(kDemoEmail),
                                                        QString::fromLatin1(kDemoPassword));
        Clock::setInstance(&clock);
        // A failed assertion in SetUp makes gtest skip the test body, so no test runs on a store
        // that did not open.
        ASSERT_TRUE(store.open(folder.path()));
        // The expected messages are English literals, so the locale is fixed first.
        LocaleSettings::instance().setLocale(AppLocale::en);
        ZLoaders::resetForTests();
        ZFullScreenLoader::resetForTests();
        // The notices and the loading page are drawn over a navigator.
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window is the parent and owns the navigator; the member is just a pointer to it.
        navigator = new Navigator(ServiceContainer::instance(), window.get());
        navigator->setHomePage([] { return new QWidget; });
        layout->addWidget(navigator);
        window->show();
        navigator->start(QString());

        NetworkHooks network;
        network.debugLog = [this](const QString& line) { debugLines.append(line); };
        Network::install(network);

        SessionHooks hooks;
        // Route changes are recorded instead of carried out, so the end of a sign-in shows up as
        // an entry in `routes`.
        hooks.replaceAllRoutes = [this](const QString& route) { routes.append(route); };
        // Recorded in the same list, so a test expecting exactly "/addons" also proves that this
        // hook was not called. The coroutine finishes at once.
        hooks.lockCompact = [this](bool) -> QCoro::Task<> {
            routes.append(QStringLiteral("lockCompact"));
            co_return;
        };
        Session::install(hooks);

        client = std::make_unique<HttpClient>();
        client->setBaseUrl(service().baseUrl());
        client->setStore(&store);
        client->setDevelopment(true);
        repository = std::make_unique<AuthenticationRepository>(ServiceContainer::instance(), client.get(), &store);
    }
    void TearDown() override
    {
        // Torn down from the user to the used: the controller was given the repository, and the
        // repository was given the client.
        controller.reset();
        repository.reset();
        client.reset();
        // The installed hooks capture this fixture, so they must be gone before it is destroyed.
        Session::reset();
        Network::reset();
        ZLoaders::resetForTests();
        ZFullScreenLoader::resetForTests();
        // The window goes after the notices and the loader have been reset, since those are drawn
        // over its navigator.
        window.reset();
        Clock::setInstance(nullptr);
        LocalServiceFixture::TearDown();
    }

    // A controller started as its route would, with `arguments` as the route's.
    LoginController& open(const QVariant& arguments = {})
    {
        LoginServices services;
        services.repository = repository.get();
        services.store = &store;
        services.credentials = &credentials;
        services.verification = &verification;
        // Reads `connected` when the check runs, not when the controller is built, so a test can
        // cut the connection between two attempts.
        services.isConnected = [this]() -> QCoro::Task<bool> { co_return connected; };
        // A second call replaces the controller, so a reference or a form from an earlier call
        // must not be used afterwards.
        controller = std::make_unique<LoginController>(ServiceContainer::instance(), services);
        // The arguments have to be in place before `start()`, since they take precedence over the
        // remembered sign-in.
        controller->setInitialArguments(arguments);
        controller->start();
        // The remembered password arrives later than `start()` returns, so the fields are not
        // final until this settles. EXPECT is used because ASSERT can only return from a function
        // without a result.
        EXPECT_TRUE(waitUntil([&] { return controller->isRememberedPasswordSettled(); }));
        return *controller;
    }

    // The form the page shows, so the validators take part.
    std::unique_ptr<LoginForm> formFor(LoginController& login) { return std::make_unique<LoginForm>(login); }

    // Leaves the notices ready to be read: time passes on the fake clock, so no real waiting is
    // involved.
    void signIn(LoginController& login)
    {
        finishVoid(login.emailAndPasswordSignIn());
        clock.advance(200); // the snack bars come 100 ms after their call
    }

    // Takes each notice whatever its kind, as "title | message". A test that compares with a list
    // of one entry therefore also rules out an additional notice.
    QStringList errorMessages() const
    {
        QStringList messages;
        for (const ZNotificationModel& n : ZLoaders::notifications().values())
            messages.append(n.title + QStringLiteral(" | ") + n.message);
        return messages;
    }

    // Plants a remembered sign-in of the given age, split as the program keeps it: the address and
    // the save time in the key-value store, the password in the credential storage. The age is
    // taken from the fake clock, so it does not drift while a test runs.
    void rememberedAgo(qint64 ageMs)
    {
        store.write(RememberedSignInStore::kEmailKey, QStringLiteral("ana@example.com"));
        store.write(RememberedSignInStore::kSaveTimeKey,
                    RememberedSignInStore::formatSaveTime(clock.now().addMSecs(-ageMs)));
        credentials.secrets.insert(RememberedSignInStore::kPasswordEntry, QStringLiteral("Remembered1!"));
    }

    FakeClock clock;
    // Declared before the store, so the directory outlives it: members are destroyed in reverse
    // order.
    TempDir folder;
    KeyValueStore store;
    MemoryCredentialStore credentials;
    ScriptedVerification verification;
    bool connected = true;
    std::unique_ptr<HttpClient> client;
    std::unique_ptr<AuthenticationRepository> repository;
    std::unique_ptr<LoginController> controller;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    QStringList debugLines;
    QStringList routes;
};

TEST_F(LoginTest, RememberedSignInFillsTheFieldsUntilItExpires)
{
    // 30 days and 23 hours are 743 hours, one hour short of the 31 days used below. The two ages
    // enclose the limit: the first is still filled in, the second is not.
    rememberedAgo(30 * kDayMs + 23 * 3'600'000);
    LoginController& kept = open();
    EXPECT_EQ(kept.emailController.value(), QStringLiteral("ana@example.com"));
    EXPECT_EQ(kept.passwordController.value(), QStringLiteral("Remembered1!"));
    EXPECT_TRUE(kept.hasEmail.value() && kept.hasPassword.value());
    EXPECT_FALSE(kept.rememberMe.value()) << "the box is not ticked by the remembered sign-in";

    // Writes over the same entries and opens a new controller, which ends the life of `kept`.
    rememberedAgo(31 * kDayMs);
    LoginController& expired = open();
    EXPECT_TRUE(expired.emailController.value().isEmpty());
    EXPECT_TRUE(expired.passwordController.value().isEmpty());
    EXPECT_FALSE(expired.hasEmail.value() || expired.hasPassword.value());
    // The secret is removed asynchronously, so the test waits for it instead of checking once.
    ASSERT_TRUE(waitUntil([&] { return !credentials.secrets.contains(RememberedSignInStore::kPasswordEntry); }));
    EXPECT_FALSE(store.contains(RememberedSignInStore::kEmailKey));
    EXPECT_FALSE(store.contains(RememberedSignInStore::kSaveTimeKey));
}

// Without a store in its services it reads the remembered sign-in from the
// store of the container it is built with, not the program's.
TEST_F(LoginTest, TheRememberedSignInComesFromTheStoreOfItsContainer)
{
    // The program's store is emptied of these keys first, so an address found later can only come
    // from the fixture's store.
    KeyValueStore::instance().remove(RememberedSignInStore::kEmailKey);
    KeyValueStore::instance().remove(RememberedSignInStore::kSaveTimeKey);
    rememberedAgo(kDayMs);
    ServiceContainer own;
    own.lazyPutShared<KeyValueStore>([this] { return &store; });
    // `store` is deliberately left unset; that is what sends the controller to its container.
    LoginServices services;
    services.repository = repository.get();
    services.credentials = &credentials;
    services.verification = &verification;
    services.isConnected = [this]() -> QCoro::Task<bool> { co_return connected; };
    controller = std::make_unique<LoginController>(own, services);
    controller->start();
    ASSERT_TRUE(waitUntil([&] { return controller->isRememberedPasswordSettled(); }));
    EXPECT_EQ(controller->emailController.value(), QStringLiteral("ana@example.com"));
    EXPECT_EQ(controller->passwordController.value(), QStringLiteral("Remembered1!"));
    EXPECT_FALSE(KeyValueStore::instance().contains(RememberedSignInStore::kEmailKey));
    // The container `own` is local to this test, so the controller built on it has to go now and
    // not in TearDown, when the container no longer exists.
    controller.reset();
}

TEST_F(LoginTest, RouteArgumentsWinOverTheRememberedSignIn)
{
    rememberedAgo(kDayMs);
    LoginController& login = open(QVariantMap{{QStringLiteral("email"), QStringLiteral("new@example.com")},
                                              {QStringLiteral("password"), QStringLiteral("Typed9#x")}});
    EXPECT_EQ(login.emailController.value(), QStringLiteral("new@example.com"));
    EXPECT_EQ(login.passwordController.value(), QStringLiteral("Typed9#x"));
    EXPECT_TRUE(login.hasEmail.value() && login.hasPassword.value());
    // Arguments that are not a map are ignored.
    LoginController& other = open(QStringLiteral("email=x"));
    // With the arguments ignored, the remembered address planted above shows again.
    EXPECT_EQ(other.emailController.value(), QStringLiteral("ana@example.com"));
}

TEST_F(LoginTest, FlagsFollowTheFields)
{
    LoginController& login = open();
    EXPECT_FALSE(login.canSignIn());
    // The flags look for text and not for validity: the validators refuse this address, as its
    // last label has one letter, yet the button becomes usable.
    login.emailController = QStringLiteral("a@b.c");
    EXPECT_TRUE(login.hasEmail.value());
    EXPECT_FALSE(login.canSignIn());
    login.passwordController = QStringLiteral("x");
    EXPECT_TRUE(login.canSignIn());
    login.emailController = QString();
    EXPECT_FALSE(login.hasEmail.value());
}

TEST_F(LoginTest, SignInSendsTheBodyAndEchoesItMasked)
{
    LoginController& login = open();
    // The form is held for the whole test, because it has to exist while the sign-in runs for its
    // validators to take part.
    auto form = formFor(login);
    login.emailController = QString::fromLatin1(kDemoEmail);
    login.passwordController = QString::fromLatin1(kDemoPassword);
    signIn(login);

    const auto requests = service().requestsTo(QStringLiteral("auth/signin"));
    ASSERT_EQ(requests.size(), 1) << debugLines.join(QLatin1Char('\n')).toStdString()
                                  << errorMessages().join(QLatin1Char('\n')).toStdString();
    const QJsonObject body = QJsonDocument::fromJson(requests.first().body).object();
    // The whole object is compared, so an additional field in the request would fail just like a
    // missing one.
    EXPECT_EQ(body, (QJsonObject{{QStringLiteral("email"), QString::fromLatin1(kDemoEmail)},
                                 {QStringLiteral("password"), QString::fromLatin1(kDemoPassword)},
                                 {QStringLiteral("platform"), QStringLiteral("Windows")}}));
    for (const auto& [name, value] : requests.first().headers)
        EXPECT_NE(name.toLower(), QByteArrayLiteral("authorization")) << "the sign-in sends no bearer token";

    // The echo carries six dots whatever the length, here for a password of 10 characters, so not
    // even its length can be read from the log.
    const QString expectedEcho =
        QStringLiteral("[DEBUG_PRINT] curl -X POST \"") + client->fullAddress(QStringLiteral("auth/signin")) +
        QStringLiteral("\" -H \"Content-Type: application/json\" -d '{\"email\":\"") + QString::fromLatin1(kDemoEmail) +
        QStringLiteral("\",\"password\":\"••••••\",\"platform\":\"Windows\"}'");
    EXPECT_TRUE(debugLines.contains(expectedEcho)) << debugLines.join(QLatin1Char('\n')).toStdString();
    // Goes through all recorded lines, not just the echo, since another message could carry the
    // password too.
    for (const QString& line : debugLines)
        EXPECT_FALSE(line.contains(QString::fromLatin1(kDemoPassword))) << line.toStdString();

    // Token stored, user read, then the catalogue.
    EXPECT_FALSE(store.readString(AuthenticationRepository::kTokenKey).isEmpty());
    EXPECT_FALSE(store.readString(AuthenticationRepository::kRefreshTokenKey).isEmpty());
    EXPECT_TRUE(store.contains(AuthenticationRepository::kCurrentUserKey));
    // Exactly one route change is expected, so a second navigation would fail here.
    EXPECT_EQ(routes, QStringList{QStringLiteral("/addons")});
}

TEST_F(LoginTest, RememberedOnlyAfterTheServiceAcceptedThePair)
{
    LoginController& login = open();
    auto form = formFor(login);
    login.rememberMe = true;
    login.emailController = QString::fromLatin1(kDemoEmail);
    // The box is ticked, but the pair is wrong. Saving before the service has answered would leave
    // traces that the next checks find.
    login.passwordController = QStringLiteral("Wrong@1234");
    signIn(login);
    EXPECT_FALSE(store.contains(RememberedSignInStore::kSaveTimeKey));
    EXPECT_FALSE(credentials.secrets.contains(RememberedSignInStore::kPasswordEntry));
    EXPECT_TRUE(routes.isEmpty());

    // The same controller tries again, so a refused attempt must not block the next one.
    login.passwordController = QString::fromLatin1(kDemoPassword);
    signIn(login);
    EXPECT_EQ(store.readString(RememberedSignInStore::kEmailKey), QString::fromLatin1(kDemoEmail));
    EXPECT_TRUE(store.contains(RememberedSignInStore::kSaveTimeKey));
    EXPECT_EQ(credentials.secrets.value(RememberedSignInStore::kPasswordEntry), QString::fromLatin1(kDemoPassword));
    // The password never reaches the key-value file.
    ASSERT_TRUE(store.flush());
    // The store was flushed just before, so the file holds the current values and not an earlier
    // state, and its raw bytes can be searched.
    QFile file(store.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(kDemoPassword));
}

TEST_F(LoginTest, UntickedSignInKeepsAnEarlierRememberedOne)
{
    rememberedAgo(kDayMs);
    LoginController& login = open();
    auto form = formFor(login);
    // The box stays unticked while another account signs in. The earlier pair must be neither
    // replaced by this one nor deleted.
    login.emailController = QString::fromLatin1(kDemoEmail);
    login.passwordController = QString::fromLatin1(kDemoPassword);
    signIn(login);
    EXPECT_EQ(routes, QStringList{QStringLiteral("/addons")});
    EXPECT_EQ(store.readString(RememberedSignInStore::kEmailKey), QStringLiteral("ana@example.com"));
    EXPECT_EQ(credentials.secrets.value(RememberedSignInStore::kPasswordEntry), QStringLiteral("Remembered1!"));
}

// One scripted reply to the sign-in request; `name` labels the failing row in the trace.
struct FailureCase {
    const char* name;
    int status;
    QJsonObject body;
    QString expected; // the notice's message
};

TEST_F(LoginTest, FailuresEndInTheirNotice)
{
    // The rows show where the text comes from: a translated `i18nKey` wins over the `message`
    // beside it ("x"), then the `message` itself, and without either the status goes into a
    // general text. A reply with status 200 still fails if `success` is false or the token is
    // missing or no text.
    const FailureCase cases[] = {
        {"no token", 200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), QJsonObject{}}},
         QStringLiteral("Unexpected error occurred: the reply carries no token")},
        {"token not a text", 200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("token"), 42}},
         QStringLiteral("Unexpected error occurred: token is not a text")},
        {"refused with a message", 401,
         QJsonObject{{QStringLiteral("success"), false},
                     {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), 401},
                                                           {QStringLiteral("message"), QStringLiteral("Wrong pair")}}}},
         QStringLiteral("Wrong pair")},
        {"refused with a translated key", 400,
         QJsonObject{{QStringLiteral("success"), false},
                     {QStringLiteral("error"),
                      QJsonObject{{QStringLiteral("code"), 400},
                                  {QStringLiteral("message"), QStringLiteral("x")},
                                  {QStringLiteral("i18nKey"), QStringLiteral("error.auth.user_not_found")}}}},
         QStringLiteral("User not found")},
        {"success false on 200", 200, QJsonObject{{QStringLiteral("success"), false}},
         QStringLiteral("Server Error (200)")},
        {"bare server error", 502, QJsonObject{}, QStringLiteral("Server Error (502)")},
    };
    LoginController& login = open();
    auto form = formFor(login);
    login.emailController = QString::fromLatin1(kDemoEmail);
    login.passwordController = QString::fromLatin1(kDemoPassword);
    // Knows a single key and answers nothing for others. TearDown resets the network hooks, so it
    // does not reach other tests.
    Network::hooks().translate = [](const QString& key, const QJsonObject&) -> std::optional<QString> {
        if (key == QStringLiteral("error.auth.user_not_found"))
            return QStringLiteral("User not found");
        return std::nullopt;
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One controller serves all rows, so the notices of the previous row are cleared first;
        // otherwise the comparison with a single entry could not hold.
        ZLoaders::resetForTests();
        store.remove(AuthenticationRepository::kTokenKey);
        service().script(QStringLiteral("auth/signin"), c.status, c.body, 1);
        signIn(login);
        EXPECT_EQ(errorMessages(), QStringList{QStringLiteral("Error | ") + c.expected});
        EXPECT_FALSE(store.contains(AuthenticationRepository::kTokenKey));
        // `routes` is not cleared between the rows, so it has to stay empty through the whole
        // loop.
        EXPECT_TRUE(routes.isEmpty());
        EXPECT_TRUE(debugLines.contains(QStringLiteral("Login error: ") + c.expected));
    }
}

// A reply that the service accepted but whose "success" is no truth value
// is not taken as a sign-in: the general text, worded by the text tree.
TEST_F(LoginTest, AReplyWhoseSuccessIsNoTruthValueShowsTheGeneralText)
{
    LoginController& login = open();
    auto form = formFor(login);
    login.emailController = QString::fromLatin1(kDemoEmail);
    login.passwordController = QString::fromLatin1(kDemoPassword);
    // The reply does carry a token, so a check for the token alone would let it through. The text
    // "yes" is not a JSON boolean and must not be read as one.
    service().script(QStringLiteral("auth/signin"), 200,
                     QJsonObject{{QStringLiteral("success"), QStringLiteral("yes")},
                                 {QStringLiteral("token"), QStringLiteral("token-1")}},
                     1);
    signIn(login);
    const QString text = t().error().general().something_went_wrong();
    EXPECT_EQ(errorMessages(), QStringList{t().error().general().title() + QStringLiteral(" | ") + text});
    EXPECT_TRUE(debugLines.contains(QStringLiteral("Login error: ") + text));
    EXPECT_TRUE(routes.isEmpty());
    // A loading page left open would keep covering the form after the failure.
    EXPECT_FALSE(ZFullScreenLoader::isLoaderOpen());
}

TEST_F(LoginTest, NothingIsSentWithoutBothFieldsOrAConnection)
{
    LoginController& login = open();
    auto form = formFor(login);
    login.emailController = QString::fromLatin1(kDemoEmail);
    // Tries the two obstacles separately: first the password is missing while the connection is
    // up, then both fields are filled while it is down. Both attempts end without a request and
    // without an error notice.
    signIn(login);
    connected = false;
    login.passwordController = QString::fromLatin1(kDemoPassword);
    signIn(login);
    EXPECT_TRUE(service().requestsTo(QStringLiteral("auth/signin")).isEmpty());
    EXPECT_TRUE(errorMessages().isEmpty());
    // An e-mail that is no address stops at the form.
    connected = true;
    // Field and connection are fine now, so the form's address check is the one thing left that
    // can stop the request.
    login.emailController = QStringLiteral("not-an-address");
    signIn(login);
    EXPECT_TRUE(service().requestsTo(QStringLiteral("auth/signin")).isEmpty());
}

// Without a check of its own, the page asks the connectivity monitor of the
// container it is registered in; the program's container holds none.
TEST_F(LoginTest, TheConnectionCheckAsksTheMonitorOfTheControllersContainer)
{
    // Answers each lookup with no address, so the monitor finds no host and the test does not
    // depend on real name resolution.
    NetworkManager::setHostResolver([](QString, qint64) -> QCoro::Task<QList<QHostAddress>> { co_return {}; });
    // A scope guard runs on every way out, including the early return of a failed ASSERT.
    const auto restore = qScopeGuard([] { NetworkManager::setHostResolver({}); });
    // If the program's container held a monitor, the test could not tell which of the two was
    // asked.
    ASSERT_FALSE(ServiceContainer::instance().isRegistered<NetworkManager>());
    NoLink offline;
    ServiceContainer local;
    local.put(new NetworkManager(local, &offline), true);
    {
        // `isConnected` is deliberately not set, which leaves the controller to the monitor of its
        // container.
        LoginServices services;
        services.repository = repository.get();
        services.store = &store;
        services.credentials = &credentials;
        services.verification = &verification;
        LoginController login(local, services);
        login.start();
        ASSERT_TRUE(waitUntil([&] { return login.isRememberedPasswordSettled(); }));
        auto form = formFor(login);
        login.emailController = QString::fromLatin1(kDemoEmail);
        login.passwordController = QString::fromLatin1(kDemoPassword);
        signIn(login);
        EXPECT_TRUE(service().requestsTo(QStringLiteral("auth/signin")).isEmpty());
        EXPECT_TRUE(routes.isEmpty());
        EXPECT_FALSE(ZFullScreenLoader::isLoaderOpen());
    }
    // Emptied after the block has destroyed the controller and its form, which were built on this
    // container. `offline` was declared before it and still exists at this point.
    local.clear();
}

TEST_F(LoginTest, PasswordFieldTakesAnyTextAndNeedsOne)
{
    LoginController& login = open();
    auto form = formFor(login);
    auto* password = form->findChild<ZTextFormField*>(QStringLiteral("passwordField"));
    ASSERT_TRUE(password);
    // Each of these would fail the rules for a new password, but signing in has to accept whatever
    // an existing account uses. The controller must receive the text unchanged, blanks included.
    for (const QString& text : {QStringLiteral(" a "), QStringLiteral("ä"), QStringLiteral("x")}) {
        password->setText(text);
        EXPECT_TRUE(password->validate()) << text.toStdString();
        EXPECT_EQ(login.passwordController.value(), text) << "no input filter on the sign-in password";
    }
    password->setText(QString());
    // Empty is the one input refused here, with the text of the missing password.
    EXPECT_FALSE(password->validate());
    EXPECT_EQ(password->errorText(), QStringLiteral("Please enter password."));
}

// One row of expected hints; `special` and `resetSpecial` differ where a character belongs to the
// full set only.
struct HintCase {
    const char* text;
    bool minLength, special, upper, number, resetSpecial;
};

TEST(PasswordHints, SignUpAndResetSetsDiffer)
{
    // The rows sit at the borders of the sets. "Zz9=" has an uppercase letter, a number and a
    // special character of the full set, but it is 4 characters long and "=" is not in the short
    // set. ">" is in both.
    const HintCase cases[] = {
        {"Abc12!", true, true, true, true, true},      {"abcdef", true, false, false, false, false},
        {"abc_12", true, true, false, true, false}, // "_" is in the full set only
        {"a>", false, true, false, false, true}, // the last of the short set
        {"Zz9=", false, true, true, true, false}, // "=" is the last of the full set
        {"x\\/~`+-", true, true, false, false, false},
    };
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(text.size() >= 6, c.minLength);
        EXPECT_EQ(PasswordRules::hasSpecialCharacter(text), c.special);
        EXPECT_EQ(PasswordRules::hasUppercase(text), c.upper);
        EXPECT_EQ(PasswordRules::hasNumber(text), c.number);
        EXPECT_EQ(PasswordRules::hasResetHintSpecialCharacter(text), c.resetSpecial);
    }
    // The short set is the first 20 of the full set.
    const QString full = QStringLiteral("!@#$%^&*(),.?\":{}|<>[]\\/~`_+-=");
    ASSERT_EQ(full.size(), 30);
    // Takes the set one character at a time. ">" at index 19 is the last that counts for the reset
    // hint and "[" at index 20 the first that does not.
    for (int i = 0; i < full.size(); ++i) {
        EXPECT_TRUE(PasswordRules::hasSpecialCharacter(full.mid(i, 1))) << full.mid(i, 1).toStdString();
        EXPECT_EQ(PasswordRules::hasResetHintSpecialCharacter(full.mid(i, 1)), i < 20) << full.mid(i, 1).toStdString();
    }
}

TEST_F(LoginTest, RevealingThePasswordAsksTheSystemFirst)
{
    // A row gives the system's answer and what should follow from it: whether the password is
    // shown, and the notice, where an empty text stands for none.
    struct Case {
        const char* name;
        bool supported;
        platform::VerificationResult::Outcome outcome;
        QString error;
        bool shown;
        QString notice;
    };
    using Outcome = platform::VerificationResult::Outcome;
    const Case cases[] = {
        {"unsupported", false, Outcome::Failed, QString(), true, QString()},
        {"verified", true, Outcome::Verified, QString(), true, QString()},
        {"refused", true, Outcome::Refused, QString(), false, QString()},
        {"cancelled", true, Outcome::Cancelled, QStringLiteral("UserCancel"), false, QString()},
        {"fallback", true, Outcome::Cancelled, QStringLiteral("User fallback chosen"), false, QString()},
        // Only the outcome tells a cancellation: a failure whose text names one is reported.
        {"failure naming a cancel", true, Outcome::Failed, QStringLiteral("Cancelled by policy"), false,
         QStringLiteral("Authentication Error | Cancelled by policy")},
        {"other", true, Outcome::Failed, QStringLiteral("Hello is locked"), false,
         QStringLiteral("Authentication Error | Hello is locked")},
    };
    LoginController& login = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZLoaders::resetForTests();
        // The reasons pile up in the double, so they are cleared to judge this row alone.
        verification.reasons.clear();
        verification.supported = c.supported;
        verification.answer = {c.outcome, c.error};
        // A row that succeeded leaves the password visible, and toggling then would just hide it.
        // Each row has to start from hidden.
        login.hidePassword = true;
        finishVoid(login.togglePasswordVisibility());
        clock.advance(200);
        EXPECT_EQ(!login.hidePassword.value(), c.shown);
        // The system is asked exactly when the device supports it. The "unsupported" row shows the
        // password although its scripted outcome is a failure, because that answer is never
        // requested.
        EXPECT_EQ(verification.reasons.isEmpty(), !c.supported);
        if (c.supported) {
            EXPECT_EQ(verification.reasons.first(), QStringLiteral("Please authenticate to show password"));
        }
        EXPECT_EQ(errorMessages(), c.notice.isEmpty() ? QStringList() : QStringList{c.notice});
    }
    // Shown: the eye hides it without asking.
    login.hidePassword = false;
    // The loop left a reason behind, which would spoil the check that hiding asks for nothing.
    verification.reasons.clear();
    finishVoid(login.togglePasswordVisibility());
    EXPECT_TRUE(login.hidePassword.value());
    EXPECT_TRUE(verification.reasons.isEmpty());
}

TEST_F(LoginTest, SignInRouteBuildsItsPageWithTheRouteArguments)
{
    // The route builds its controller itself, so the test cannot pass services in; the default is
    // the way to hand it the in-memory credentials.
    RememberedSignInStore::setDefaultCredentialStore(&credentials);
    // The page's store is the program's, as the program registers it.
    ServiceContainer::instance().lazyPutShared<KeyValueStore>([] { return &KeyValueStore::instance(); });
    navigator->setRoutes(ZAppRoute::pages());
    navigator->offAllNamed(ZRoutes::login, QVariantMap{{QStringLiteral("email"), QStringLiteral("from@route.com")}});
    ASSERT_EQ(navigator->currentRouteName(), ZRoutes::login);
    QWidget* page = navigator->widgetOf(navigator->topPage()->id);
    // The page is dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->findChild<LoginScreen*>() || qobject_cast<LoginScreen*>(page));
    LoginController* registered = ServiceContainer::instance().findOrNull<LoginController>();
    ASSERT_TRUE(registered);
    // The arguments have to reach the registered controller, and the check after this one shows
    // that the field on the page displays the same value.
    EXPECT_EQ(registered->emailController.value(), QStringLiteral("from@route.com"));
    auto* email = page->findChild<ZTextFormField*>(QStringLiteral("emailField"));
    ASSERT_TRUE(email);
    EXPECT_EQ(email->text(), QStringLiteral("from@route.com"));
    // Leaving the route disposes its controller.
    QPointer<LoginController> guard(registered);
    navigator->offAllNamed(ZRoutes::welcome);
    // Lets disposal that was deferred to the event loop happen before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(!guard || guard->isClosed());
    // Withdraws the pointer to a member of this fixture, which would otherwise outlive it.
    RememberedSignInStore::setDefaultCredentialStore(nullptr);
}

TEST_F(LoginTest, OtherSignInWaysAppearUnderSignIn)
{
    LoginController& login = open();
    LoginForm form(login);
    // The form is never shown, so `isVisible()` would be false for its children in any case.
    // `isHidden()` tells whether the box itself was hidden.
    QWidget* box = form.findChild<QWidget*>(QStringLiteral("socialButtons"));
    ASSERT_TRUE(box);
    // The Google button is the page's other sign-in way.
    EXPECT_FALSE(box->isHidden());
    EXPECT_TRUE(box->findChild<GoogleSignInButton*>());
    // The Sign in button is faded until both fields hold text.
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(form.signInButton()->graphicsEffect());
    ASSERT_TRUE(fade);
    // Read before the fields are filled, as the controller starts with both empty.
    EXPECT_DOUBLE_EQ(fade->opacity(), LoginForm::kInactiveOpacity);
    login.emailController = QStringLiteral("a@b.com");
    login.passwordController = QStringLiteral("x");
    // The opacity has to follow the fields directly: no event loop turn and no clock step lies
    // between filling them and this check.
    EXPECT_DOUBLE_EQ(fade->opacity(), 1.0);
}

} // namespace

TEST_F(LoginTest, AnUnavailableCredentialStorageIsToldAndLosesNothing)
{
    // Signing in with "remember me" while the storage refuses: the sign-in
    // goes on, the user is told the password was not kept.
    credentials.failWith = QStringLiteral("The keyring is locked.");
    {
        // The inner block ends the form before the test opens another controller, which destroys
        // the one this form was built on.
        LoginController& login = open();
        auto form = formFor(login);
        login.rememberMe = true;
        login.emailController = QString::fromLatin1(kDemoEmail);
        login.passwordController = QString::fromLatin1(kDemoPassword);
        signIn(login);
        EXPECT_FALSE(routes.isEmpty()) << "the sign-in did not go on";
        // `contains` on a string list compares whole entries, so this also fixes that the notice
        // has an empty title.
        EXPECT_TRUE(errorMessages().contains(QStringLiteral(" | ") + t().login().keyringUnavailable()))
            << errorMessages().join(QStringLiteral("; ")).toStdString();
    }
    // Clears the first half's notices, so they cannot satisfy the checks of the second half.
    ZLoaders::resetForTests();

    // A remembered password the storage cannot read now: the e-mail is
    // filled, the user is told, and the stored password stays where it is.
    credentials.failWith.clear();
    // Plants another pair, so the address expected below cannot stem from the sign-in above.
    rememberedAgo(kDayMs);
    credentials.failWith = QStringLiteral("The keyring is locked.");
    LoginController& again = open();
    // The notice about the unreadable password is delayed like the others and needs the clock to
    // move on.
    clock.advance(200);
    EXPECT_EQ(again.emailController.value(), QStringLiteral("ana@example.com"));
    // The address and the password come from different places, so one can be filled while the
    // other fails.
    EXPECT_TRUE(again.passwordController.value().isEmpty());
    EXPECT_TRUE(errorMessages().contains(QStringLiteral(" | ") + t().login().rememberedPasswordUnavailable()))
        << errorMessages().join(QStringLiteral("; ")).toStdString();
    // Looks into the double's map directly, past its scripted failure. A failed read must not be
    // treated like an expired sign-in, which deletes the password and the save time.
    EXPECT_EQ(credentials.secrets.value(RememberedSignInStore::kPasswordEntry), QStringLiteral("Remembered1!"));
    EXPECT_TRUE(store.contains(RememberedSignInStore::kSaveTimeKey));
}
