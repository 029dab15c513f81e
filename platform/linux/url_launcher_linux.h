#pragma once
#include "platform/url_launcher.h"

namespace zarvi::platform::linux_impl {

// The desktop's default handler of an address: xdg-open, or Qt's desktop
// services where xdg-open is missing.
class LinuxUrlLauncher final : public UrlLauncher {
    Q_OBJECT
public:
    using UrlLauncher::UrlLauncher;

    // Refuses addresses that are not valid or have no scheme.
    bool launchUrl(const QUrl& url) override;
};

} // namespace zarvi::platform::linux_impl
