/*
 * Writes the trimmed prompt as the only item option; a blank prompt gives an empty object, so no
 * "prompt" key is sent.
 */
#include "features/workspace/settings/scene/beautify_house_settings_controller.h"

namespace zarvi {

BeautifyHouseSettingsController::BeautifyHouseSettingsController(ServiceContainer& container)
    : SceneSettingsController(container, QStringLiteral("beautify-house"), false)
{
}

QJsonObject BeautifyHouseSettingsController::buildItemOptions() const
{
    const QString text = prompt.value().trimmed();
    if (text.isEmpty())
        return {};
    return {{QStringLiteral("prompt"), text}};
}

} // namespace zarvi
