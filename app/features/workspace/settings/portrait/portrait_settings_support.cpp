/*
 * Supplies the image fields of a request row and the checks around them. serverAddressOf() is the
 * single test for a usable address: missingImageUrl() reports its failure as a value and
 * requireImageUrl() throws it, both with the same text.
 */
#include "features/workspace/settings/portrait/portrait_settings_support.h"

#include "features/workspace/settings/shared/addon_template_fetch.h"
#include "utils/exceptions/z_exceptions.h"

namespace zarvi {

namespace portrait_rows {

namespace {

QString serverAddressOf(const ImageModelPtr& image)
{
    // A null image, an absent URL and a blank one all become empty text.
    return image ? image->imageUrl.value_or(QString()).trimmed() : QString();
}

QString noServerAddressText(const ImageModelPtr& image, const QString& tool)
{
    // The name falls back from original file name to file name to uuid.
    const QString name = image ? image->originalFileName.value_or(image->fileName.value_or(image->uuid)) : QString();
    return QStringLiteral("%1: the image \"%2\" has no server address yet").arg(tool, name);
}

} // namespace

std::optional<ShownFailure> missingImageUrl(const QList<ImageModelPtr>& images, const QString& tool)
{
    for (const ImageModelPtr& image : images)
        if (serverAddressOf(image).isEmpty())
            return ShownFailure::plain(noServerAddressText(image, tool));
    return std::nullopt;
}

QString requireImageUrl(const ImageModelPtr& image, const QString& tool)
{
    const QString url = serverAddressOf(image);
    if (url.isEmpty())
        throw ZExceptions(noServerAddressText(image, tool));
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
    // With `target` as context object, Qt drops the connection when it is destroyed, so the
    // captured reference cannot dangle.
    for (const ObservableBase* source : sources)
        QObject::connect(source, &ObservableBase::changed, &target, [&target] { target.refresh(); });
}

bool currentAddonSupports(ServiceContainer& container, const QString& supportKey)
{
    const std::optional<AddonModel> addon = AddonTemplateFetch::currentAddon(container);
    // An unknown add-on hides nothing.
    if (!addon)
        return true;
    return addon->isConfigEnabled(supportKey);
}

} // namespace zarvi
