/*
 * Collects a replacement background from one of three tabs and copies it into a row for each
 * workspace image. isValid() and buildBatchData() both switch on the current tab, so a new tab
 * needs a case in each. The image tab relies on the reference image choice that the constructor
 * sets up over this holder's own observables.
 */
#include "features/workspace/settings/scene/background_replace_settings_controller.h"

#include "core/service_container.h"
#include "localization/locale_settings.h"

namespace zarvi {

BackgroundReplaceSettingsController::BackgroundReplaceSettingsController(ServiceContainer& container)
    : SceneSettingsController(container, QStringLiteral("background-replace"), true)
{
    // The texts are passed as functions, so each is looked up when it is needed and not once at
    // construction.
    holdImageChoice(new ReferenceImageChoice(
        container,
        ReferenceImageChoice::Flavour{QStringLiteral("background-replace"), QStringLiteral("_uploadBackground"),
                                      QStringLiteral("pickAndUploadImageTarget"), false, true,
                                      [] { return t().addons().backgroundReplace().noValidImageFile(); },
                                      [] { return t().addons().backgroundReplace().selectBackgroundImage(); },
                                      [] { return t().addons().backgroundReplace().uploadFailed(); },
                                      [] { return t().addons().backgroundReplace().noUploadDataReturned(); }},
        targetImage, isUploadingTarget, isDraggingOver, this));
    relayValidity({&targetImage, &isUploadingTarget});
}

bool BackgroundReplaceSettingsController::isValid() const
{
    switch (currentTab.value()) {
    case 0:
        return !selectedTemplateId.value().isEmpty();
    case 1:
        return referenceImageUsable();
    default:
        return promptFilled();
    }
}

QList<QJsonObject> BackgroundReplaceSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    QJsonObject options;
    switch (currentTab.value()) {
    case 0:
        insertTemplateId(options);
        break;
    case 1:
        // Without an image or an address the key is left out altogether, not written as empty.
        if (const ImageModelPtr target = chosenImage(); target && target->imageUrl)
            options.insert(QStringLiteral("reference_image_url"), *target->imageUrl);
        break;
    case 2:
        options.insert(QStringLiteral("prompt"), prompt.value().trimmed());
        break;
    default:
        break;
    }
    // The options are the same for the whole batch; an empty image list gives no rows.
    QList<QJsonObject> rows;
    for (const ImageModelPtr& image : images)
        rows.append(imageRow(image, options));
    return rows;
}

void BackgroundReplaceSettingsController::resetWorkspaceFields()
{
    // Tab 0 with no template selected is the starting point, so isValid() is false after a reset.
    currentTab = 0;
    selectedTemplateId = QString();
    clearPrompt();
    targetImage.clear();
    isDraggingOver = false;
}

} // namespace zarvi
