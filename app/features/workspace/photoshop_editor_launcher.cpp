/*
 * Passes the settings panel's editor requests on to the install lookup, the open service and the
 * dialogs, and reduces their answers to what the panel asks for: found or not, a failure or
 * nothing.
 */
#include "features/workspace/photoshop_editor_launcher.h"

#include "common/widgets/photoshop/photoshop_dialogs.h"
#include "core/service_container.h"
#include "features/services/external_editor/photoshop_launcher.h"
#include "features/services/external_editor/photoshop_open_service.h"
#include "utils/storage/key_value_store.h"

namespace zarvi {

const Observable<bool>& PhotoshopEditorLauncher::isOpening() const
{
    return PhotoshopOpenService::registeredIn(m_container).isOpening;
}

QCoro::Task<bool> PhotoshopEditorLauncher::findInstall()
{
    auto finding = PhotoshopLauncher::findInstall(m_container.find<KeyValueStore>());
    const std::optional<PhotoshopInstall> install = co_await finding;
    co_return install.has_value();
}

QCoro::Task<std::optional<ExternalEditorFailure>> PhotoshopEditorLauncher::openAddonImage(ImageModelPtr image)
{
    auto opening = PhotoshopOpenService::registeredIn(m_container).openAddonImage(std::move(image));
    const PhotoshopOpenOutcome outcome = co_await opening;
    // Only a failure is reported, with its key; for any other outcome the caller gets nullopt.
    if (outcome.isFailure())
        co_return ExternalEditorFailure{true, outcome.failureKey()};
    co_return std::nullopt;
}

QCoro::Task<> PhotoshopEditorLauncher::showNotFound()
{
    // Nothing is awaited here, so the task ends as soon as show() returns, while
    // showAutomationDenied() waits for its dialog's task.
    PhotoshopNotFoundDialog::show();
    co_return;
}

QCoro::Task<> PhotoshopEditorLauncher::showAutomationDenied()
{
    auto showing = PhotoshopAutomationDialog::showDenied();
    co_await showing;
}

} // namespace zarvi
