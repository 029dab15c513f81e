/*
 * Connects a fresh HTTP client to a local service, a fake clock, a temporary store and recorded
 * hooks for each test. The hook callbacks write into the recorder's counters and lists, which a
 * test reads afterwards. Set-up starts the service before the client, which needs its address, and
 * tear-down runs in reverse order.
 */
#include "tests/network/network_fixture.h"

namespace zarvi::test {

NetworkHooks HookRecorder::hooks()
{
    NetworkHooks hooks;
    // The callbacks capture this, so the recorder must outlive the installed hooks.
    hooks.isMaintenanceActive = [this] { return maintenanceActive; };
    hooks.ensureMaintenanceModalShown = [this] { ++modalShows; };
    hooks.checkMaintenanceForced = [this] { ++forcedChecks; };
    hooks.successSnackBar = [this](const QString& title, const QString& message) {
        snackBars.append({title, message});
    };
    hooks.handleAccountNotFound = [this]() -> QCoro::Task<> {
        ++signOuts;
        co_return;
    };
    hooks.translate = [this](const QString& key, const QJsonObject&) -> std::optional<QString> {
        if (translations.contains(key))
            return translations.value(key);
        return std::nullopt;
    };
    hooks.textAt = [this](const QString& key) -> std::optional<QString> {
        if (texts.contains(key))
            return texts.value(key);
        return std::nullopt;
    };
    hooks.debugLog = [this](const QString& line) { debugLines.append(line); };
    return hooks;
}

bool HookRecorder::logged(const QString& fragment) const
{
    for (const QString& line : debugLines)
        if (line.contains(fragment))
            return true;
    return false;
}

void NetworkTest::SetUp()
{
    LocalServiceFixture::SetUp();
    Clock::setInstance(&clock);
    // A fatal failure here skips the test body, but TearDown still runs and copes with a null
    // client.
    ASSERT_TRUE(store.open(folder.path()));
    store.write(QStringLiteral("token"), kToken);
    Network::install(recorder.hooks());
    client = std::make_unique<HttpClient>();
    client->setBaseUrl(service().baseUrl());
    client->setStore(&store);
    client->setDevelopment(true);
    client->setAppVersion(QStringLiteral("1.21.1 (dev)"));
}

void NetworkTest::TearDown()
{
    // The client goes first, while the service and hooks it uses still exist.
    client.reset();
    Network::reset();
    Clock::setInstance(nullptr);
    LocalServiceFixture::TearDown();
}

} // namespace zarvi::test
