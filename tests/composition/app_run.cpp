/*
 * Builds a whole running application for a test and takes it down again. SetUp redirects the home
 * folders and process-wide hooks, then puts an engine view in a window; startApplication runs the
 * entry point there and waits for the root widget. Tests then move it forward with real waiting,
 * fake time or both, and judge it by the captured log, the current route and the service's
 * requests. A stored session has to be written before the start, because the application picks it
 * up while starting. The hooks point into the fixture, so TearDown detaches them before the
 * fixture goes.
 */
#include "tests/composition/app_run.h"

#include "bootstrap/app.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "features/account/signin/login_controller.h"
#include "features/services/connectivity/network_manager.h"
#include "main.h"
#include "platform/linux/register_linux_plugins.h"
#include "platform/plugins.h"
#include "platform/window_manager.h"
#include "tests/support/log_lines.h"
#include "tools/local_service/auth_state.h"
#include "utils/network/http_client.h"
#include "utils/storage/key_value_store.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>
#include <sys/stat.h>

namespace zarvi::test {

QStringList linesSoFar()
{
    return log_lines::all();
}

bool logged(const QString& fragment)
{
    return count(fragment) > 0;
}

// Counts lines, not occurrences: a line holding the fragment twice adds one. Matching is
// case-sensitive, and an empty fragment matches each line.
int count(const QString& fragment)
{
    int found = 0;
    for (const QString& line : linesSoFar())
        found += line.contains(fragment) ? 1 : 0;
    return found;
}

void AppRun::SetUp()
{
    // The warm-up connects the broker: the suite's, handed over as the
    // run command hands its own (a development build reads it at start).
    const QByteArray broker = qgetenv("ZARVI_TEST_AMQP_URL");
    // Fails while the saved list is still empty. GoogleTest then skips the test body but still
    // calls TearDown, which takes the empty list as its sign to undo nothing.
    if (broker.isEmpty())
        GTEST_FAIL() << "no suite broker (ZARVI_TEST_AMQP_URL unset): run the suite through scripts/test, which starts one";
    // The user's folders (Documents holds the store and the database).
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR", "ZARVI_RABBITMQ_URL"})
        saved.append({name, qgetenv(name)});
    qputenv("ZARVI_RABBITMQ_URL", broker);
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(".config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(".local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.filePath(".cache").toLocal8Bit());
    // The application's temporary folder too: its clean-ups run.
    QDir().mkpath(home.filePath("tmp"));
    qputenv("TMPDIR", home.filePath("tmp").toLocal8Bit());
    // Runs after the folders are redirected and before the service's base URL is read below.
    LocalServiceFixture::SetUp();
    previousHandler = log_lines::install();
    Clock::setInstance(&clock);
    // The one REST client talks to the local service; connectivity is
    // decided by a local name.
    HttpClient::instance().setBaseUrl(service().baseUrl());
    NetworkManager::setLookupHost(QStringLiteral("localhost"));
    // The handler captures this fixture, so it must not outlive it; TearDown replaces it with an
    // empty one.
    App::setExitHandler([this](int code) { exitCodes.append(code); });

    // The engine with the host's plugins and a window holding its view.
    engine = std::make_unique<engine::Engine>(engine::EngineProject(home.filePath("data")));
    platform::linux_impl::registerLinuxPlugins(engine->registrar());
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout gives the view to the window as its child, so the window deletes it and this raw
    // pointer must not be used after that.
    view = new engine::View;
    layout->addWidget(view);
    engine->setView(view);
    window->resize(1280, 720);
}

void AppRun::TearDown()
{
    if (saved.isEmpty())
        return; // skipped before anything was set up
    // Takes the view with it, so the view is gone before the engine it was set on.
    window.reset();
    engine.reset();
    App::setExitHandler({});
    Clock::setInstance(nullptr);
    qInstallMessageHandler(previousHandler);
    LocalServiceFixture::TearDown();
    for (const auto& [name, value] : saved)
        qputenv(name, value);
}

void AppRun::storePreviousSession()
{
    const HttpReply reply =
        post(QStringLiteral("auth/signin"),
             QJsonObject{{QStringLiteral("email"), QString::fromLatin1(local_service::AuthState::kDemoEmail)},
                         {QStringLiteral("password"), QString::fromLatin1(local_service::AuthState::kDemoPassword)}});
    ASSERT_EQ(reply.status, 200);
    const QJsonObject data = reply.body.value(QStringLiteral("data")).toObject();
    previousToken = data.value(QStringLiteral("access_token")).toString().toUtf8();
    previousRefresh = data.value(QStringLiteral("refresh_token")).toString().toUtf8();
    // The test later searches files for these bytes, and a search for an empty array succeeds in
    // any content, so an empty token would make those checks meaningless.
    ASSERT_FALSE(previousToken.isEmpty());
    ASSERT_FALSE(previousRefresh.isEmpty());
    const QString folder = home.filePath("Documents/zarvi");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(QDir(folder).filePath(QString::fromLatin1(KeyValueStore::kDefaultFileName)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The tokens come from a real sign-in, so the service can accept the refresh at start-up. The
    // version "none" is a marker: the test expects the version check to have replaced it.
    const QJsonObject stored{
        {QStringLiteral("token"), QString::fromUtf8(previousToken)},
        {QStringLiteral("refresh_token"), QString::fromUtf8(previousRefresh)},
        {QStringLiteral("currentUser"),
         QJsonObject{{QStringLiteral("id"), QStringLiteral("user-local-0001")},
                     {QStringLiteral("email"), QString::fromLatin1(local_service::AuthState::kDemoEmail)}}},
        {QStringLiteral("APP_LOCALE"), QStringLiteral("en")},
        {QStringLiteral("has_selected_language"), true},
        {QStringLiteral("LAST_APP_VERSION"), QStringLiteral("none")},
    };
    file.write(QJsonDocument(stored).toJson());
    // Closing writes out what QFile still buffers, so the application finds the complete store.
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(file.fileName()).constData(), 0644), 0); // as an earlier version left it
}

void AppRun::startApplication()
{
    window->show();
    zarvi::main();
    // Waits with the fake clock standing still, so no timer on that clock comes due before the
    // root exists. The cast also yields null while the view has no content.
    ASSERT_TRUE(settle([&] { return qobject_cast<App*>(view->content()) != nullptr; }))
        << "the root never started:\n"
        << linesSoFar().join('\n').toStdString();
}

// Fills in the fields without submitting; the caller triggers the sign-in. The wait uses EXPECT
// because ASSERT cannot be used in a function that returns a value.
LoginController& AppRun::signInPage()
{
    EXPECT_TRUE(settle([] { return ServiceContainer::instance().hasInstance<LoginController>(); }));
    LoginController& login = ServiceContainer::instance().find<LoginController>();
    login.emailController.set(QString::fromLatin1(local_service::AuthState::kDemoEmail));
    login.passwordController.set(QString::fromLatin1(local_service::AuthState::kDemoPassword));
    return login;
}

// Waits for real I/O first and moves the clock only if the condition still fails, so one that
// already holds costs no fake time. The default 100 steps cover at most 100 × 100 ms = 10 s of
// fake time.
bool AppRun::drive(const std::function<bool()>& done, int steps)
{
    for (int i = 0; i < steps; ++i) {
        if (waitUntil(done, 20))
            return true;
        clock.advance(100);
    }
    // Checks once more, since the last advance may have been the one that met the condition.
    return done();
}

QString AppRun::route()
{
    Navigator* navigator = Navigator::current();
    // Without a navigator the route is empty, so a comparison with a route name fails instead of
    // dereferencing null.
    return navigator ? navigator->currentRouteName() : QString();
}

AuthenticationRepository* AppRun::session()
{
    return AuthenticationRepository::find();
}

platform::WindowManager* AppRun::windows()
{
    return platform::plugin<platform::WindowManager>();
}

} // namespace zarvi::test
