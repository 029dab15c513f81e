// Windows build only: the entry point of Zarvi.exe.
#include "engine/application.h"
#include "engine/engine_project.h"
#include "host/win/engine_window_win.h"
#include "platform/version_block.h"
#include "platform/win/command_line_win.h"
#include "platform/win/host_entry_win.h"
#include "platform/win/message_filter_win.h"

#include <QCoreApplication>
#include <QStringList>
#include <memory>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    using namespace zarvi;
    // Qt reads its own options from the process's command line; the
    // application gets the user's arguments as they were given.
    static char programName[] = "Zarvi";
    int argc = 1;
    char* argv[] = {programName, nullptr};
    std::unique_ptr<engine::Application> application;
    platform::win_impl::AdmitDropMessagesForProcess();
    return platform::win_impl::RunHost(
        [&application, &argc, &argv](const std::vector<std::string>& arguments) {
            application = std::make_unique<engine::Application>(argc, argv);
            application->setApplicationVersion(QString::fromLatin1(platform::version_block::kVersion));
            auto project = engine::EngineProject::besideExecutable(QCoreApplication::applicationDirPath());
            QStringList utf8;
            for (const std::string& argument : arguments)
                utf8 << QString::fromStdString(argument);
            project.setEntrypointArguments(utf8);
            return std::make_unique<host::win::EngineWindow>(project);
        },
        // Qt's event loop runs the messages: its deferred work (deleteLater,
        // queued calls) needs a loop of its own.
        [] { QCoreApplication::exec(); });
}
