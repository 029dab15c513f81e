#include "features/workspace/photoshop_editor_launcher.h"

#include "common/widgets/photoshop/photoshop_dialogs.h"
#include "features/services/external_editor/photoshop_launcher.h"
#include "features/services/external_editor/photoshop_open_service.h"
#include "utils/failures/app_failure.h"

namespace zarvi {

const Observable<bool>& PhotoshopEditorLauncher::isOpening() const
{
    return PhotoshopOpenService::instance().isOpening;
}

QCoro::Task<bool> PhotoshopEditorLauncher::findInstall()
{
    auto finding = PhotoshopLauncher::findInstall();
    const std::optional<PhotoshopInstall> install = co_await finding;
    co_return install.has_value();
}

QCoro::Task<std::optional<ExternalEditorFailure>> PhotoshopEditorLauncher::openAddonImage(ImageModelPtr image)
{
    try {
        auto opening = PhotoshopOpenService::instance().openAddonImage(std::move(image));
        co_await opening;
    } catch (const ValidationFailure& failure) {
        co_return ExternalEditorFailure{true, failure.message};
    }
    co_return std::nullopt;
}

QCoro::Task<> PhotoshopEditorLauncher::showNotFound()
{
    PhotoshopNotFoundDialog::show();
    co_return;
}

QCoro::Task<> PhotoshopEditorLauncher::showAutomationDenied()
{
    auto showing = PhotoshopAutomationDialog::showDenied();
    co_await showing;
}

} // namespace zarvi
