#pragma once
// The workspace settings panel's view of the external editor: the install
// lookup, the open service and the two dialogs.
#include "features/workspace/addon_result_actions.h"

namespace zarvi {

class ServiceContainer;

class PhotoshopEditorLauncher final : public ExternalEditorLauncher {
public:
    // `container` holds the open service (registered there at first use)
    // and the key-value store the editor's folder is remembered in.
    explicit PhotoshopEditorLauncher(ServiceContainer& container) : m_container(container) {}

    const Observable<bool>& isOpening() const override;
    QCoro::Task<bool> findInstall() override;
    QCoro::Task<std::optional<ExternalEditorFailure>> openAddonImage(ImageModelPtr image) override;
    QCoro::Task<> showNotFound() override;
    QCoro::Task<> showAutomationDenied() override;

private:
    ServiceContainer& m_container;
};

} // namespace zarvi
