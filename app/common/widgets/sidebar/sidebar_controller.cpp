/*
 * Decides what a tap on a navigation entry does and publishes the active and hovered routes that
 * entries observe. menuOnTap filters the request and may ask for confirmation, then doNavigate
 * runs the entry's action, refreshes the open page or moves to another one. Page services are
 * looked up in the container at the time of use, and one that is not registered is skipped.
 * Sign-out is tested repeatedly along the way because it can begin between the steps.
 */
#include "common/widgets/sidebar/sidebar_controller.h"

#include "common/widgets/layout/z_frame_services.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"

#include <QPointer>

namespace zarvi {

SidebarController::SidebarController(ServiceContainer& container, QObject* parent)
    : Service(parent), m_container(container)
{
}

SidebarController& SidebarController::instance(ServiceContainer& container)
{
    if (auto* registered = container.findOrNull<SidebarController>())
        return *registered;
    SidebarController* controller = container.put(new SidebarController(container), true);
    container.alias<SidebarSelection, SidebarController>();
    return *controller;
}

void SidebarController::onInit()
{
    Service::onInit();
    // Without a navigator or a current route, the initial "/profile" stays active.
    if (Navigator* navigator = Navigator::current()) {
        const QString current = navigator->currentRouteName();
        if (!current.isEmpty())
            m_activeItem.set(current);
    }
}

bool SidebarController::isActive(const QString& route) const
{
    // Two pages light another entry: the add-on detail page counts as addons, and the saved images
    // as previewSetting.
    const QString& active = m_activeItem.value();
    if (route == ZRoutes::addons && active == ZRoutes::addonDetail)
        return true;
    if (route == ZRoutes::previewSetting && active == ZRoutes::savedImages)
        return true;
    return active == route;
}

void SidebarController::changeHoverItem(const QString& route)
{
    // An active entry is already lit, so hovering it leaves the hovered route unchanged.
    if (isActive(route))
        return;
    m_hoverItem.set(route);
}

void SidebarController::menuOnTap(const QString& route, Action action)
{
    if (FrameServices::isSigningOut(m_container))
        return;
    // Handled before the leave warning; logoutChain asks its own questions.
    if (route == kLogout) {
        if (action)
            action();
        return;
    }
    if (FrameServices::shouldWarnBeforeLeave(m_container, false)) {
        // The controller may be gone by the time the user answers, so the callback checks it
        // before navigating.
        QPointer<SidebarController> self(this);
        FrameServices::confirmLeaveAiProcessing(m_container, [self, route, action] {
            if (self)
                self->doNavigate(route, action);
        });
        return;
    }
    doNavigate(route, action);
}

void SidebarController::doNavigate(const QString& route, const Action& action)
{
    // Repeated here because a sign-out may have started while the confirmation was open.
    if (FrameServices::isSigningOut(m_container))
        return;
    // An action replaces navigation entirely: the active item stays as it was and no page is
    // refreshed.
    if (action) {
        action();
        return;
    }
    if (route.isEmpty())
        return;
    Navigator* navigator = Navigator::current();
    const QString current = navigator ? navigator->currentRouteName() : QString();
    ServiceContainer& c = m_container;
    const bool catalogue = route == ZRoutes::addons || route == ZRoutes::addonFavorite;
    // Compares with the navigator's route, not m_activeItem, which can be set without opening a
    // page.
    if (route == current) {
        // The page is open already: refresh it instead of reopening it.
        if (catalogue) {
            if (auto* addons = c.findOrNull<CatalogueRefresh>())
                addons->refreshAddons();
        } else if (route == ZRoutes::renderPhoto) {
            if (auto* photos = c.findOrNull<RenderPhotoRefresh>())
                photos->autoRefreshOnEnter(true);
        }
        return;
    }
    if (route == ZRoutes::profile)
        if (auto* profile = c.findOrNull<ProfileRefresh>())
            profile->fetchLatestUserInfo();
    if (FrameServices::isSigningOut(c))
        return;
    if (catalogue) {
        if (auto* addons = c.findOrNull<CatalogueRefresh>())
            addons->refreshAddons();
    } else if (route == ZRoutes::renderPhoto) {
        if (auto* photos = c.findOrNull<RenderPhotoRefresh>())
            photos->autoRefreshOnEnter(false);
    }
    if (FrameServices::isSigningOut(c))
        return;
    // Observers see the new route before the page changes; without a navigator, only the active
    // item moves.
    m_activeItem.set(route);
    if (navigator)
        navigator->offNamed(route);
}

void SidebarController::logoutChain()
{
    const QString logoutText = t().general().logout();
    ServiceContainer& c = m_container;
    // Captures the container rather than this, so the callback does not need the controller, but
    // the container must outlive the dialog.
    auto logout = [&c] { FrameServices::logout(c); };
    // The first matching case wins, so one dialog opens: the AI warning comes before the export
    // warning, and the plain popup is last.
    if (FrameServices::shouldWarnBeforeLeave(c, false)) {
        FrameServices::confirmLeaveAiProcessing(c, logout, true, logoutText);
        return;
    }
    if (FrameServices::shouldWarnBeforeLeave(c, true)) {
        FrameServices::confirmLeaveExport(c, logout, logoutText);
        return;
    }
    FrameServices::logoutPopup(logout);
}

} // namespace zarvi
