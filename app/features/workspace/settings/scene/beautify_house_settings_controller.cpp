#include "features/workspace/settings/scene/beautify_house_settings_controller.h"

namespace zarvi {

BeautifyHouseSettingsController::BeautifyHouseSettingsController()
    : SceneSettingsController(QStringLiteral("beautify-house"), false)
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
