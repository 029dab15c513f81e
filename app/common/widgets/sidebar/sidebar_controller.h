#pragma once
#include "core/controller.h"
#include "core/observable.h"
#include "core/shell_services.h"

#include <QString>
#include <functional>

namespace zarvi {

class ServiceContainer;

// Which sidebar entry is active and which is hovered, and every navigation
// that starts in the sidebar or the header: nothing while a sign-out runs,
// a confirmation before leaving running AI work, a refresh instead of
// reopening the page already shown, and a refresh of the target page's data
// (not awaited) before it replaces the current page.
class SidebarController : public Service, public SidebarSelection {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    static inline const QString kCheckForUpdates = QStringLiteral("check-for-updates");
    static inline const QString kLogout = QStringLiteral("logout");

    // `container`: the one it is registered in; the pages it refreshes and
    // the session it asks are found there.
    explicit SidebarController(ServiceContainer& container, QObject* parent = nullptr);

    // The controller registered in `container`; registers one (permanent,
    // also under SidebarSelection) when none is.
    static SidebarController& instance(ServiceContainer& container);

    Observable<QString>& activeItem() { return m_activeItem; }
    Observable<QString>& hoverItem() { return m_hoverItem; }

    bool isActive(const QString& route) const;
    bool isHovering(const QString& route) const { return m_hoverItem.value() == route; }
    void changeHoverItem(const QString& route);
    // Marks the saved images as active, just before they open.
    void changeActiveItem() { m_activeItem.set(QStringLiteral("/savedImages")); }
    void setActiveItem(const QString& route) override { m_activeItem.set(route); }

    // The one entry point of sidebar navigation; returns once the navigation
    // (or the action) has been started.
    void menuOnTap(const QString& route, Action action = {});

    // The sign-out chain of the "Logout" entry.
    void logoutChain();

protected:
    void onInit() override;

private:
    void doNavigate(const QString& route, const Action& action);

    ServiceContainer& m_container;
    Observable<QString> m_activeItem{QStringLiteral("/profile")};
    Observable<QString> m_hoverItem{QString()};
};

} // namespace zarvi
