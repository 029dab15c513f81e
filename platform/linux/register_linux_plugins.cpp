#include "platform/linux/register_linux_plugins.h"

#include "platform/linux/connectivity_linux.h"
#include "platform/linux/credential_store_linux.h"
#include "platform/linux/desktop_notifications_linux.h"
#include "platform/linux/file_dialogs_linux.h"
#include "platform/linux/file_drop_linux.h"
#include "platform/linux/folder_opener_linux.h"
#include "platform/linux/model_runtime_linux.h"
#include "platform/linux/package_info_linux.h"
#include "platform/linux/process_signals_linux.h"
#include "platform/linux/screen_info_linux.h"
#include "platform/linux/updater_linux.h"
#include "platform/linux/url_launcher_linux.h"
#include "platform/linux/user_verification_linux.h"
#include "platform/linux/window_manager_linux.h"
#include "platform/linux/window_theme_linux.h"
#include "platform/plugins.h"

namespace zarvi::platform::linux_impl {

void registerLinuxPlugins(engine::PluginRegistrar* registrar)
{
    registerPlugin<WindowTheme>(registrar, new LinuxWindowTheme);
    registerPlugin<ScreenInfo>(registrar, new LinuxScreenInfo);
    registerPlugin<PackageInfo>(registrar, new LinuxPackageInfo);
    registerPlugin<WindowManager>(registrar, new LinuxWindowManager);
    registerPlugin<Connectivity>(registrar, new LinuxConnectivity);
    registerPlugin<Updater>(registrar, new LinuxUpdater);
    registerPlugin<FileDialogs>(registrar, new LinuxFileDialogs);
    registerPlugin<UrlLauncher>(registrar, new LinuxUrlLauncher);
    registerPlugin<FolderOpener>(registrar, new LinuxFolderOpener);
    registerPlugin<DesktopNotifications>(registrar, new LinuxDesktopNotifications);
    registerPlugin<FileDrop>(registrar, new LinuxFileDrop);
    registerPlugin<CredentialStore>(registrar, new LinuxCredentialStore);
    registerPlugin<UserVerification>(registrar, new LinuxUserVerification);
    registerPlugin<ProcessSignals>(registrar, new LinuxProcessSignals);
    registerPlugin<ModelRuntime>(registrar, new LinuxModelRuntime);
}

} // namespace zarvi::platform::linux_impl
