#include "features/app/controllers/addons/settings/background_replace_settings_controller.h"

#include "core/service_container.h"

#include <QFileInfo>

namespace zarvi {

BackgroundReplaceSettingsController::BackgroundReplaceSettingsController()
    : SceneSettingsController(QStringLiteral("background-replace"), true)
{
}

BackgroundReplaceSettingsController* BackgroundReplaceSettingsController::instance()
{
    return ServiceContainer::instance().findOrNull<BackgroundReplaceSettingsController>();
}

bool BackgroundReplaceSettingsController::imageUsable(const ImageModelPtr& image)
{
    if (!image)
        return false;
    const QString path = image->fullPath.trimmed();
    if (!path.isEmpty() && !QFileInfo::exists(path))
        return false;
    return !image->imageUrl.value_or(QString()).trimmed().isEmpty() || !path.isEmpty();
}

bool BackgroundReplaceSettingsController::isValid() const
{
    switch (currentTab.value()) {
    case 0: return !selectedTemplateId.value().isEmpty();
    case 1: return imageUsable(chosenImage());
    default: return promptFilled();
    }
}

QList<QJsonObject> BackgroundReplaceSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    QJsonObject options;
    switch (currentTab.value()) {
    case 0: insertTemplateId(options); break;
    case 1:
        if (const ImageModelPtr target = chosenImage(); target && target->imageUrl)
            options.insert(QStringLiteral("reference_image_url"), *target->imageUrl);
        break;
    case 2: options.insert(QStringLiteral("prompt"), prompt.value().trimmed()); break;
    default: break;
    }
    QList<QJsonObject> rows;
    for (const ImageModelPtr& image : images)
        rows.append(imageRow(image, options));
    return rows;
}

void BackgroundReplaceSettingsController::resetWorkspaceFields()
{
    currentTab = 0;
    selectedTemplateId = QString();
    clearPrompt();
    targetImage.clear();
    isDraggingOver = false;
}

} // namespace zarvi
