#include "platform/linux/register_linux_plugins.h"

#include "platform/linux/package_info_linux.h"
#include "platform/linux/screen_info_linux.h"
#include "platform/linux/window_theme_linux.h"
#include "platform/plugins.h"

namespace zarvi::platform::linux_impl {

void registerLinuxPlugins(engine::PluginRegistrar* registrar)
{
    registerPlugin<WindowTheme>(registrar, new LinuxWindowTheme);
    registerPlugin<ScreenInfo>(registrar, new LinuxScreenInfo);
    registerPlugin<PackageInfo>(registrar, new LinuxPackageInfo);
}

} // namespace zarvi::platform::linux_impl
