#pragma once
// The workspace settings panel's view of the external editor: the install
// lookup, the open service and the two dialogs.
#include "features/workspace/addon_result_actions.h"

namespace zarvi {

class PhotoshopEditorLauncher final : public ExternalEditorLauncher {
public:
    const Observable<bool>& isOpening() const override;
    QCoro::Task<bool> findInstall() override;
    QCoro::Task<std::optional<ExternalEditorFailure>> openAddonImage(ImageModelPtr image) override;
    QCoro::Task<> showNotFound() override;
    QCoro::Task<> showAutomationDenied() override;
};

} // namespace zarvi
