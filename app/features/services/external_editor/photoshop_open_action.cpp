#include "features/services/external_editor/photoshop_open_action.h"

#include "common/widgets/photoshop/photoshop_dialogs.h"
#include "core/exception_text.h"
#include "core/service_container.h"
#include "features/services/external_editor/photoshop_launcher.h"
#include "features/services/external_editor/photoshop_result_opener.h"
#include "localization/locale_settings.h"
#include "utils/failures/app_failure.h"
#include "utils/network/network_hooks.h"
#include "utils/popups/z_loaders.h"

namespace zarvi {

bool PhotoshopOpenAction::isOpening(ServiceContainer& container)
{
    auto* opener = container.findOrNull<PhotoshopResultOpener>();
    return opener && opener->openingFlag().value();
}

QString PhotoshopOpenAction::photoshopErrorMessage(const QString& code)
{
    const auto& errors = t().error().photoshop();
    if (code == QLatin1String("error.photoshop.not_found"))
        return errors.not_found();
    if (code == QLatin1String("error.photoshop.download_failed"))
        return errors.download_failed();
    if (code == QLatin1String("error.photoshop.missing_base"))
        return errors.missing_base();
    if (code == QLatin1String("error.photoshop.missing_result"))
        return errors.missing_result();
    if (code == QLatin1String("error.photoshop.unsupported_platform"))
        return errors.unsupported_platform();
    if (code == QLatin1String("error.photoshop.automation_denied"))
        return errors.automation_denied();
    return errors.open_failed();
}

QCoro::Task<> PhotoshopOpenAction::openInPhotoshop(ImageModelPtr image, ServiceContainer& container)
{
    ImageModelPtr viewed = image;
    if (!viewed || viewed->imageEditedUrl.trimmed().isEmpty()) {
        ZLoaders::warningSnackBar(t().general().retry(), t().error().photoshop().missing_result());
        co_return;
    }
    auto lookup = PhotoshopLauncher::findInstall();
    const std::optional<PhotoshopInstall> install = co_await lookup;
    if (!install) {
        PhotoshopNotFoundDialog::show();
        co_return;
    }
    auto* opener = container.findOrNull<PhotoshopResultOpener>();
    if (!opener) {
        Network::debug(QStringLiteral("[PhotoshopOpenAction] no open service"));
        ZLoaders::errorSnackBar(t().general().retry(), QVariant(t().error().photoshop().open_failed()));
        co_return;
    }
    QString code;
    bool failedOtherwise = false;
    try {
        auto open = opener->openResult(viewed);
        co_await open;
        co_return;
    } catch (const ValidationFailure& failure) {
        code = failure.message;
    } catch (...) {
        logUnexpected(QStringLiteral("opening the result in Photoshop"), std::current_exception());
        failedOtherwise = true;
    }
    if (failedOtherwise) {
        ZLoaders::errorSnackBar(t().general().retry(), QVariant(t().error().photoshop().open_failed()));
        co_return;
    }
    if (code == QLatin1String("error.photoshop.automation_denied")) {
        auto dialog = PhotoshopAutomationDialog::showDenied();
        co_await dialog;
    } else if (code == QLatin1String("error.photoshop.not_found")) {
        PhotoshopNotFoundDialog::show();
    } else {
        ZLoaders::errorSnackBar(t().general().retry(), QVariant(photoshopErrorMessage(code)));
    }
}

} // namespace zarvi
