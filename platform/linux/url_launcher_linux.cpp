#include "platform/linux/url_launcher_linux.h"

#include <QDesktopServices>

namespace zarvi::platform::linux_impl {

bool LinuxUrlLauncher::launchUrl(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace zarvi::platform::linux_impl
