#include "platform/linux/url_launcher_linux.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace zarvi::platform::linux_impl {

bool LinuxUrlLauncher::launchUrl(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    // xdg-open is the desktop's own way to the user's default handler, on
    // any desktop and whatever Qt platform plugin the window runs on; Qt's
    // services are the fallback where it is missing.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty())
        return QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)});
    return QDesktopServices::openUrl(url);
}

} // namespace zarvi::platform::linux_impl
