#include "host/host_entry.h"

#include "engine/application.h"
#include "engine/engine_project.h"
#include "host/command_line.h"
#include "host/engine_window.h"
#include "platform/linux/register_linux_plugins.h"
#include "platform/linux/screen_info_linux.h"
#include "platform/linux/single_instance_guard_linux.h"
#include "platform/linux/window_theme_linux.h"
#include "platform/version_block.h"

#include <cstdio>

namespace zarvi::host {

int runHost(int argc, char** argv)
{
    // The arguments as the user gave them, before Qt takes its own options.
    const QStringList arguments = commandLineArguments(argc, argv);

    platform::linux_impl::LinuxSingleInstanceGuard guard;
    switch (guard.acquire()) {
    case platform::SingleInstanceGuard::Result::Failed:
        std::fprintf(stderr, "[Host] single-instance guard failed: %s\n", qPrintable(guard.errorString()));
        return 1;
    case platform::SingleInstanceGuard::Result::AlreadyRunning: {
        const bool activated = guard.activateRunning(kActivationAttempts, kActivationIntervalMs);
        std::fprintf(stderr, "[Host] another instance is running%s\n", activated ? ", activated it" : "");
        return 0;
    }
    case platform::SingleInstanceGuard::Result::Owner:
        break;
    }

    engine::Application application(argc, argv);
    application.setApplicationVersion(QString::fromLatin1(platform::version_block::kVersion));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(platform::version_block::kAppUserModelId));

    auto project = engine::EngineProject::besideExecutable(QCoreApplication::applicationDirPath());
    project.setEntrypointArguments(arguments);

    platform::linux_impl::LinuxScreenInfo screens;
    platform::linux_impl::LinuxWindowTheme theme;
    auto window =
        std::make_unique<EngineWindow>(project, &platform::linux_impl::registerLinuxPlugins, &screens, &theme);
    if (!window->create(QStringLiteral("Zarvi"), QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "[Host] cannot create the engine window\n");
        window.reset();
        guard.release();
        return 1;
    }
    window->setQuitOnClose(true);
    // Listening for a second start's activation request waits for the first
    // frame: until then a second start keeps trying to reach this one.
    window->afterFirstFrame([&guard, target = window.get()] {
        guard.listen([target] {
            std::fprintf(stderr, "[Host] activation requested\n");
            std::fflush(stderr);
            target->restoreAndRaise();
        });
    });

    application.exec();

    guard.release();
    window.reset();
    return 0;
}

} // namespace zarvi::host
