/*
 * Gathers a background from a template, a reference image or a prompt, and prepares rows in two
 * stages. buildItemOptions() writes the current tab's option, possibly empty, and finalizeRow()
 * removes what turned out empty. hasBackgroundMode() answers from the row alone whether it names
 * any background, so it does not depend on the holder's state.
 */
#include "features/workspace/settings/scene/product_background_settings_controller.h"

#include "core/service_container.h"
#include "localization/locale_settings.h"

#include <cmath>

namespace zarvi {

namespace {
// "No valid image files found. Supported: JPG, JPEG, PNG, WEBP."
QString noValidImageFoundText()
{
    // The names come from the list of accepted extensions, so the message follows that list: "jpg"
    // and "png" would read "JPG, PNG".
    QStringList upper;
    for (const QString& extension : ReferenceImageChoice::acceptedExtensions())
        upper << extension.toUpper();
    return t().addons().noValidImageFound({.extensions = upper.join(QStringLiteral(", "))});
}
} // namespace

ProductBackgroundSettingsController::ProductBackgroundSettingsController(ServiceContainer& container)
    : SceneSettingsController(container, QStringLiteral("product-background"), true)
{
    // The message texts are functions, looked up when called and not at construction.
    holdImageChoice(new ReferenceImageChoice(
        container,
        ReferenceImageChoice::Flavour{QStringLiteral("product-background"), QStringLiteral("_uploadReference"),
                                      QStringLiteral("pickAndUploadReferenceImage"), true, false,
                                      [] { return noValidImageFoundText(); },
                                      [] { return t().addons().productBackground().chooseFromDevice(); },
                                      [] { return t().addons().productBackground().uploadFailed(); },
                                      [] { return t().addons().productBackground().noUploadDataReturned(); }},
        referenceImage, isUploadingReference, isDraggingOver, this));
    relayValidity({&referenceImage, &isUploadingReference});
}

bool ProductBackgroundSettingsController::isValid() const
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

QJsonObject ProductBackgroundSettingsController::buildItemOptions() const
{
    QJsonObject options;
    switch (currentTab.value()) {
    case 0:
        insertTemplateId(options);
        break;
    case 1: {
        const ImageModelPtr reference = chosenImage();
        // A missing image or address is written as an empty string; finalizeRow() takes the key
        // out.
        options.insert(QStringLiteral("reference_image_url"),
                       reference ? reference->imageUrl.value_or(QString()).trimmed() : QString());
        break;
    }
    default:
        options.insert(QStringLiteral("prompt"), prompt.value().trimmed());
        break;
    }
    return options;
}

QList<QJsonObject> ProductBackgroundSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    return rowsWithItemOptions(images);
}

namespace {
bool isInteger(const QJsonValue& value)
{
    // 12 and 12.0 pass, while 12.5 and the text "12" do not. The finite test is needed because
    // infinity equals its own floor.
    return value.isDouble() && std::isfinite(value.toDouble()) && value.toDouble() == std::floor(value.toDouble());
}
} // namespace

QJsonObject ProductBackgroundSettingsController::finalizeRow(const QJsonObject& row)
{
    QJsonObject clean = row;
    clean.remove(QStringLiteral("_enqueue_uuid"));
    const QJsonValue templateId = clean.value(QStringLiteral("template_id"));
    if (templateId.isUndefined() || templateId.isNull())
        clean.remove(QStringLiteral("template_id"));
    for (const QString& key : {QStringLiteral("prompt"), QStringLiteral("reference_image_url")}) {
        // Skips a missing key, so that nothing is done for an option the row never had.
        if (!clean.contains(key))
            continue;
        // toString() gives an empty string for a value that is not text, so such a value is
        // removed as well.
        const QString text = clean.value(key).toString().trimmed();
        if (text.isEmpty())
            clean.remove(key);
        else
            clean.insert(key, text);
    }
    return clean;
}

bool ProductBackgroundSettingsController::hasBackgroundMode(const QJsonObject& row)
{
    // One of the three is enough: a template_id of 7 passes alone, while a prompt of blanks does
    // not. Texts are trimmed here, so the answer is the same before and after finalizeRow().
    return isInteger(row.value(QStringLiteral("template_id"))) ||
           !row.value(QStringLiteral("prompt")).toString().trimmed().isEmpty() ||
           !row.value(QStringLiteral("reference_image_url")).toString().trimmed().isEmpty();
}

void ProductBackgroundSettingsController::resetWorkspaceFields()
{
    // Returns to the template tab with nothing selected, which isValid() rejects until the user
    // chooses again.
    currentTab = 0;
    selectedTemplateId = QString();
    clearPrompt();
    referenceImage.clear();
    isUploadingReference = false;
    isDraggingOver = false;
}

} // namespace zarvi
