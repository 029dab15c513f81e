#include "common/widgets/layout/z_frame_services.h"

#include "core/service_container.h"
#include "core/shell_services.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "platform/package_info.h"
#include "platform/plugins.h"
#include "utils/popups/z_full_screen_loader.h"

#include <QDebug>
#include <QLoggingCategory>

namespace zarvi {

namespace {
Q_LOGGING_CATEGORY(lcNotices, "zarvi.notices")
} // namespace

FrameHooks& FrameServices::hooks()
{
    static FrameHooks installed;
    return installed;
}

FrameDefaults& FrameServices::defaults()
{
    static FrameDefaults installed;
    return installed;
}

void FrameServices::install(FrameHooks hooks)
{
    FrameServices::hooks() = std::move(hooks);
}

void FrameServices::reset()
{
    hooks() = FrameHooks{};
}

bool FrameServices::shouldWarnBeforeLeave(ServiceContainer& container, bool includeExport)
{
    if (hooks().shouldWarnBeforeLeave)
        return hooks().shouldWarnBeforeLeave(includeExport);
    return ZFullScreenLoader::shouldWarnBeforeLeave(container, includeExport);
}

void FrameServices::confirmLeaveAiProcessing(ServiceContainer& container, std::function<void()> onLeave,
                                             bool cancelExportQueue, std::optional<QString> secondaryButtonText)
{
    if (hooks().confirmLeaveAiProcessing) {
        hooks().confirmLeaveAiProcessing(std::move(onLeave), cancelExportQueue, std::move(secondaryButtonText));
        return;
    }
    ZFullScreenLoader::confirmLeaveAiProcessing(container, std::move(onLeave), cancelExportQueue,
                                                std::move(secondaryButtonText));
}

void FrameServices::confirmLeaveExport(ServiceContainer& container, std::function<void()> onLeave,
                                       std::optional<QString> secondaryButtonText)
{
    if (hooks().confirmLeaveExport) {
        hooks().confirmLeaveExport(std::move(onLeave), std::move(secondaryButtonText));
        return;
    }
    ZFullScreenLoader::confirmLeaveExport(container, std::move(onLeave), std::move(secondaryButtonText));
}

void FrameServices::logoutPopup(std::function<void()> onConfirm)
{
    if (hooks().logoutPopup) {
        hooks().logoutPopup(std::move(onConfirm));
        return;
    }
    ZFullScreenLoader::logoutPopup(std::move(onConfirm));
}

bool FrameServices::isSigningOut(ServiceContainer& container)
{
    if (hooks().isSigningOut)
        return hooks().isSigningOut();
    if (auto* session = container.findOrNull<SessionState>())
        return session->isSigningOut();
    return false;
}

void FrameServices::logout(ServiceContainer& container)
{
    if (hooks().logout) {
        hooks().logout();
        return;
    }
    if (auto* session = container.findOrNull<AuthenticationRepository>()) {
        session->logout(); // not awaited
        return;
    }
    qCDebug(lcNotices).noquote() << QStringLiteral("[Sidebar] sign-out is not available");
}

QString FrameServices::userPhotoUrl(ServiceContainer& container)
{
    if (hooks().userPhotoUrl)
        return hooks().userPhotoUrl();
    if (auto* session = container.findOrNull<AuthenticationRepository>())
        if (const std::optional<AuthUserProfile> user = session->authUser())
            return user->photoUrl.value_or(QString());
    return {};
}

void FrameServices::checkForUpdatesManually()
{
    if (hooks().checkForUpdatesManually) {
        hooks().checkForUpdatesManually();
        return;
    }
    if (defaults().checkForUpdatesManually)
        defaults().checkForUpdatesManually();
}

QString FrameServices::installedVersion()
{
    if (hooks().installedVersion)
        return hooks().installedVersion();
    auto* info = platform::plugin<platform::PackageInfo>();
    return info ? info->version() : QString();
}

} // namespace zarvi
