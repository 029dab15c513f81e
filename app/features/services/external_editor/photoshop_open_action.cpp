/*
 * Runs the press of an editor button from the first checks to the message the user sees.
 * openInPhotoshop tests the image, then the install, then the registered opener, and stops at the
 * first one missing. What the opener gives back is sorted by its failure key into a dialog or a
 * notification, while a success stays silent. The wording of the keys is kept here for the other
 * callers too.
 */
#include "features/services/external_editor/photoshop_open_action.h"

#include "common/widgets/photoshop/photoshop_dialogs.h"
#include "core/exception_text.h"
#include "core/service_container.h"
#include "features/services/external_editor/photoshop_launcher.h"
#include "features/services/external_editor/photoshop_result_opener.h"
#include "localization/locale_settings.h"
#include "utils/network/network_hooks.h"
#include "utils/popups/z_loaders.h"
#include "utils/storage/key_value_store.h"

namespace zarvi {

bool PhotoshopOpenAction::isOpening(ServiceContainer& container)
{
    auto* opener = container.findOrNull<PhotoshopResultOpener>();
    return opener && opener->openingFlag().value();
}

// The comparison is exact, and the text is fetched at the time of the call, so it is in the
// language then in use.
QString PhotoshopOpenAction::photoshopErrorMessage(const QString& code)
{
    const auto& errors = t().error().photoshop();
    if (code == kNotFound)
        return errors.not_found();
    if (code == kDownloadFailed)
        return errors.download_failed();
    if (code == kMissingBase)
        return errors.missing_base();
    if (code == kMissingResult)
        return errors.missing_result();
    if (code == kUnsupportedPlatform)
        return errors.unsupported_platform();
    if (code == kAutomationDenied)
        return errors.automation_denied();
    return errors.open_failed();
}

ShownFailure PhotoshopOpenAction::photoshopFailure(const QString& code)
{
    return ShownFailure::worded(code, photoshopErrorMessage(code));
}

QCoro::Task<> PhotoshopOpenAction::openInPhotoshop(ImageModelPtr image, ServiceContainer& container)
{
    ImageModelPtr viewed = image;
    if (!viewed || viewed->imageEditedUrl.trimmed().isEmpty()) {
        ZLoaders::warningSnackBar(t().general().retry(), t().error().photoshop().missing_result());
        co_return;
    }
    // Looked up before the opener is asked, so that without an install the dialog appears and no
    // work on the result is begun.
    auto lookup = PhotoshopLauncher::findInstall(container.find<KeyValueStore>());
    const std::optional<PhotoshopInstall> install = co_await lookup;
    if (!install) {
        PhotoshopNotFoundDialog::show();
        co_return;
    }
    // Fetched after the wait above, so no pointer to it is held while the lookup is suspended.
    auto* opener = container.findOrNull<PhotoshopResultOpener>();
    if (!opener) {
        Network::debug(QStringLiteral("[PhotoshopOpenAction] no open service"));
        ZLoaders::errorSnackBar(t().general().retry(), QVariant(t().error().photoshop().open_failed()));
        co_return;
    }
    std::optional<PhotoshopOpenOutcome> outcome;
    try {
        auto open = opener->openResult(viewed);
        outcome = co_await open;
    } catch (...) {
        logUnexpected(QStringLiteral("opening the result in Photoshop"), std::current_exception());
    }
    // Still empty only when the open threw; the log has the cause and the user gets the general
    // text.
    if (!outcome) {
        ZLoaders::errorSnackBar(t().general().retry(), QVariant(t().error().photoshop().open_failed()));
        co_return;
    }
    // An open that did nothing but reported no failure ends here as well, without a message.
    if (!outcome->isFailure())
        co_return;
    const QString code = outcome->failureKey();
    if (code == kAutomationDenied) {
        auto dialog = PhotoshopAutomationDialog::showDenied();
        co_await dialog;
    } else if (code == kNotFound) {
        PhotoshopNotFoundDialog::show();
    } else {
        ZLoaders::errorSnackBar(t().general().retry(), QVariant(outcome->failureText()));
    }
}

} // namespace zarvi
