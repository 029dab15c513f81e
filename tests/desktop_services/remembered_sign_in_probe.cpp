// One start of the sign-in page as the program has it, in a process of its
// own: the real key-value store, the real credential store on the session's
// secret service and the local photo service at the given address.
//
//   remembered_sign_in_probe <store folder> <service address> sign-in <email> <password>
//     signs in with "remember me" ticked, flushes the store, prints "SIGNED-IN";
//   remembered_sign_in_probe <store folder> <service address> show
//     opens the page and prints the filled fields as "EMAIL <e>" and "PASSWORD <p>".
#include "core/clock.h"
#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "data/repositories/authentication/session_hooks.h"
#include "features/account/signin/login_controller.h"
#include "localization/locale_settings.h"
#include "platform/linux/credential_store_linux.h"
#include "platform/linux/user_verification_linux.h"
#include "utils/network/http_client.h"
#include "utils/storage/key_value_store.h"

#include <QApplication>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

using namespace zarvi;

namespace {

QCoro::Task<int> run(QStringList args)
{
    const QString folder = args.value(1);
    const QString address = args.value(2);
    const QString mode = args.value(3);
    QTextStream out(stdout);

    KeyValueStore store;
    if (!store.open(folder))
        co_return 2;
    SessionHooks hooks;
    hooks.replaceAllRoutes = [](const QString&) {};
    hooks.lockCompact = [](bool) -> QCoro::Task<> { co_return; };
    Session::install(hooks);

    HttpClient client;
    client.setBaseUrl(QUrl(address));
    client.setStore(&store);
    ServiceContainer container;
    AuthenticationRepository repository(container, &client, &store);
    platform::linux_impl::LinuxCredentialStore credentials;
    platform::linux_impl::LinuxUserVerification verification;

    LoginServices services;
    services.repository = &repository;
    services.store = &store;
    services.credentials = &credentials;
    services.verification = &verification;
    services.isConnected = []() -> QCoro::Task<bool> { co_return true; };
    LoginController login(container, services);
    login.start();
    while (!login.isRememberedPasswordSettled()) {
        auto tick = Clock::instance().sleep(10);
        co_await std::move(tick);
    }

    int status = 0;
    if (mode == QLatin1String("sign-in")) {
        login.rememberMe = true;
        login.emailController = args.value(4);
        login.passwordController = args.value(5);
        auto signIn = login.emailAndPasswordSignIn();
        co_await std::move(signIn);
        // The remembered values are written once the service accepted them.
        const bool remembered = store.contains(QStringLiteral("REMEMBER_ME_SAVE_TIME"));
        status = remembered && store.flush() ? 0 : 3;
        if (status == 0)
            out << "SIGNED-IN\n";
    } else if (mode == QLatin1String("show")) {
        out << "EMAIL " << login.emailController.value() << "\n";
        out << "PASSWORD " << login.passwordController.value() << "\n";
    } else {
        status = 4;
    }
    out.flush();
    login.close();
    Session::reset();
    co_return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LocaleSettings::instance().setLocale(AppLocale::en);
    int status = 1;
    QTimer::singleShot(0, &app, [&] {
        auto task = run(app.arguments());
        QCoro::connect(std::move(task), &app, [&](int code) {
            status = code;
            app.quit();
        });
    });
    app.exec();
    return status;
}
