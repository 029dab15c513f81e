#include "features/workspace/settings/portrait/portrait_settings_support.h"

#include "features/workspace/settings/shared/addon_template_fetch.h"
#include "utils/exceptions/z_exceptions.h"

namespace zarvi {

namespace portrait_rows {

QString requireImageUrl(const ImageModelPtr& image, const QString& tool)
{
    const QString url = image ? image->imageUrl.value_or(QString()).trimmed() : QString();
    if (url.isEmpty()) {
        const QString name =
            image ? image->originalFileName.value_or(image->fileName.value_or(image->uuid)) : QString();
        throw ZExceptions(QStringLiteral("%1: the image \"%2\" has no server address yet").arg(tool, name));
    }
    return url;
}

QJsonValue fileIdOrNull(const ImageModelPtr& image)
{
    if (!image || !image->fileId)
        return QJsonValue(QJsonValue::Null);
    return QJsonValue(*image->fileId);
}

} // namespace portrait_rows

void relayChanges(ObservableBase& target, std::initializer_list<const ObservableBase*> sources)
{
    for (const ObservableBase* source : sources)
        QObject::connect(source, &ObservableBase::changed, &target, [&target] { target.refresh(); });
}

bool currentAddonSupports(ServiceContainer& container, const QString& supportKey)
{
    const std::optional<AddonModel> addon = AddonTemplateFetch::currentAddon(container);
    if (!addon)
        return true;
    return addon->isConfigEnabled(supportKey);
}

} // namespace zarvi
