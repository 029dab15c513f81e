/*
 * Builds the surroundings of a Google sign-in on local servers and records what the flow does to
 * them. SetUp starts the servers first, then makes the clients from their addresses, and TearDown
 * drops the clients before it takes the hooks and the clock away. A controller made here gets raw
 * pointers to those clients, and its notices go into a list the tests compare. A test launches the
 * controller's coroutine, waits with settle() and plays the browser through finishConsent().
 */
#include "tests/google_sign_in/google_sign_in_fixture.h"

#include "core/service_container.h"
#include "data/repositories/authentication/session_hooks.h"
#include "localization/locale_settings.h"
#include "tests/support/wait.h"
#include "utils/network/network_hooks.h"

namespace zarvi::test {

namespace {

QCoro::Task<bool> answerNow(bool value)
{
    co_return value;
}

// Both parameters are taken by value, so the coroutine's frame owns them across suspensions. An
// exception is kept in the run instead of being lost, and `done` is set either way: it means
// ended, not succeeded.
QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<FlowRun> run)
{
    try {
        co_await task;
    } catch (...) {
        run->error = std::current_exception();
    }
    run->done = true;
}

} // namespace

void GoogleSignInTest::SetUp()
{
    LocalServiceFixture::SetUp();
    // The fake clock goes in before any client is built, so that none of them starts on the real
    // one.
    Clock::setInstance(&clock);
    LocaleSettings::instance().setLocale(AppLocale::en);
    ASSERT_TRUE(store.open(folder.path()));
    ASSERT_TRUE(google.start());
    identityProvider.google = &google;
    ASSERT_TRUE(identityProvider.start());

    NetworkHooks network;
    network.debugLog = [this](const QString& line) { debugLines.append(line); };
    network.textAt = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    network.translate = [](const QString&, const QJsonObject&) -> std::optional<QString> { return std::nullopt; };
    Network::install(network);

    SessionHooks hooks;
    hooks.replaceAllRoutes = [this](const QString& route) { routes.append(route); };
    // Session errors land in the same list as the controller's notices, so a test that compares
    // the whole list notices both.
    hooks.errorSnackBar = [this](const QString& title, const QString& message) {
        notices.append({QStringLiteral("error"), title, message});
    };
    Session::install(hooks);

    client = std::make_unique<HttpClient>();
    client->setBaseUrl(service().baseUrl());
    client->setStore(&store);
    client->setDevelopment(true);
    client->setAppVersion(QStringLiteral("2.3.1"));
    repository = std::make_unique<AuthenticationRepository>(ServiceContainer::instance(), client.get(), &store);
    repository->setTokenExchangeUrl(
        identityProvider.url(QStringLiteral("v1/token?key=") + identityProvider.apiKey).toString());

    googleClient = std::make_unique<GoogleSignInClient>(googleSettings(), &launcher);
    FirebaseIdentitySettings identitySettings;
    // The key is read once, here and in the exchange address above. A test that changes the
    // provider's key later leaves the clients with the old one, which is how a refusal is
    // arranged.
    identitySettings.apiKey = identityProvider.apiKey;
    identitySettings.identityUrl = identityProvider.url(QStringLiteral("v1")).toString();
    identity = std::make_unique<FirebaseIdentityClient>(identitySettings);
}

void GoogleSignInTest::TearDown()
{
    googleClient.reset();
    identity.reset();
    // The repository was given the HTTP client's raw pointer, so it goes first.
    repository.reset();
    client.reset();
    Session::reset();
    Network::reset();
    // The clock is a member of this fixture, so the global pointer must be cleared before the
    // fixture dies.
    Clock::setInstance(nullptr);
    LocalServiceFixture::TearDown();
}

GoogleSignInSettings GoogleSignInTest::googleSettings() const
{
    GoogleSignInSettings settings;
    settings.clientId = google.clientId;
    settings.clientSecret = google.clientSecret;
    settings.redirectPort = redirectPort;
    settings.authorizationUrl = google.url(QStringLiteral("auth"));
    settings.tokenUrl = google.url(QStringLiteral("token"));
    return settings;
}

std::unique_ptr<GoogleSignInController> GoogleSignInTest::makeController(GoogleSignInPage page)
{
    auto controller = makeController(page, ServiceContainer::instance());
    return controller;
}

std::unique_ptr<GoogleSignInController> GoogleSignInTest::makeController(GoogleSignInPage page,
                                                                         ServiceContainer& container)
{
    // Containers are compared by address. For the program's own one the check reads `online` at
    // each call, so a test can change it during a flow; for another one the check stays unset.
    const bool ownCheck = &container == &ServiceContainer::instance();
    GoogleSignInServices services;
    services.google = googleClient.get();
    services.identity = identity.get();
    services.repository = repository.get();
    services.store = &store;
    if (ownCheck)
        services.isConnected = [this] { return answerNow(online); };
    services.notices.warning = [this](const QString& title, const QString& message) {
        notices.append({QStringLiteral("warning"), title, message});
    };
    services.notices.error = [this](const QString& title, const QString& message) {
        notices.append({QStringLiteral("error"), title, message});
    };
    services.notices.toast = [this](const QString& message) { notices.append({QStringLiteral("toast"), {}, message}); };
    services.notices.stopLoading = [this] { ++loaderStops; };
    return std::make_unique<GoogleSignInController>(container, page, std::move(services));
}

std::shared_ptr<FlowRun> GoogleSignInTest::launch(QCoro::Task<> task)
{
    // A QCoro task starts at once and runs to its first suspension, so a flow that never waits is
    // already done when this returns. The run keeps the runner so that the task lives as long as
    // the test holds the run.
    auto run = std::make_shared<FlowRun>();
    auto runner = runInto(std::move(task), run);
    run->runner.emplace(std::move(runner));
    return run;
}

bool GoogleSignInTest::settle(const std::function<bool()>& done, int timeoutMs)
{
    return waitUntil(done, timeoutMs);
}

int GoogleSignInTest::finishConsent()
{
    // Returns 0, which is no HTTP status, when no consent page was opened. Otherwise the newest
    // address is used; older ones stay in the list until a test clears it.
    if (launcher.opened.isEmpty())
        return 0;
    return browser.open(launcher.opened.last());
}

bool GoogleSignInTest::logged(const QString& fragment) const
{
    for (const QString& line : debugLines)
        if (line.contains(fragment))
            return true;
    return false;
}

QJsonObject GoogleSignInTest::lastVerifyBody()
{
    const auto calls = service().requestsTo(QStringLiteral("auth/verify-user-google"));
    // An empty object makes a missing call show up as a failed comparison in the test instead of a
    // crash on last().
    return calls.isEmpty() ? QJsonObject{} : calls.last().jsonBody();
}

} // namespace zarvi::test
