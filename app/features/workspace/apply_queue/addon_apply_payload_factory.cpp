/*
 * Turns a slug and a list of images into the JSON payload that is queued, driven by one table of
 * rules. buildForEnqueue finds the slug's rule, checks the number of images, the holder and the
 * precondition in that order, and only then reads the options. The rule's row shape decides which
 * settings are read and whether they are read once for the batch or again for each image. Each row
 * is a copy of those options tagged with its image's uuid, in the order of the images given. No
 * state is kept between calls; the settings come from the holder at the moment of the call.
 */
#include "features/workspace/apply_queue/addon_apply_payload_factory.h"

#include "features/workspace/apply_queue/addon_apply_settings.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <cmath>

namespace zarvi {

namespace {

using Kind = AddonSettingsHolderKind;

// How a slug's rows are made.
enum class RowShape {
    // Only "scale", a whole number parsed from the holder's choice.
    upscale,
    // Only "prompt", trimmed.
    promptEdit,
    itemOptionsOnce, // buildItemOptions, asked once
    itemOptions, // buildItemOptions, asked per image
    // Tab 0 sends a template, tab 1 a reference image, tab 2 a prompt.
    backgroundReplace,
    // Tab 0 sends a template, every other tab a prompt; without a usable template number the key
    // is left out.
    portrait,
    lighting,
    weather,
    productBackground, // item options, reference metadata on tab 1
    fashionTryon, // item options, garment metadata on tab 1
    headSwap, // item options plus reference metadata
    none, // no options
    inpaint, // one image, item options
    removeObject, // one image, no options
};

// What the holder must confirm before anything is queued. It is checked once for the batch, not
// per image.
enum class Precondition { none, isValid, promptWithinLimit, hasReferenceImage, hasMask };

// One slug's recipe. A rule without a holder must use the shape none or removeObject, because the
// other shapes read the holder without a null check.
struct SlugRule {
    // None for an add-on without settings; the precondition is then not looked at.
    std::optional<Kind> holder;
    Precondition precondition;
    RowShape shape;
    // True refuses the apply unless exactly one image is given.
    bool oneImage = false;
};

// Every accepted spelling needs its own row, and the rows of one add-on should agree in holder,
// precondition and shape. This table is separate from the one that maps slugs to holder kinds:
// "ai_enhancement" is known only here, and "swapface" has no row here.
const QHash<QString, SlugRule>& slugRules()
{
    static const QHash<QString, SlugRule> rules{
        {QStringLiteral("upscale"), {Kind::Upscale, Precondition::none, RowShape::upscale}},
        {QStringLiteral("prompt-edit"), {Kind::PromptEdit, Precondition::isValid, RowShape::promptEdit}},
        {QStringLiteral("restore-colorize"), {Kind::RestoreColorize, Precondition::none, RowShape::itemOptionsOnce}},
        {QStringLiteral("background-replace"),
         {Kind::BackgroundReplace, Precondition::isValid, RowShape::backgroundReplace}},
        {QStringLiteral("portrait"), {Kind::Portrait, Precondition::isValid, RowShape::portrait}},
        {QStringLiteral("lighting-effect"), {Kind::LightingEffect, Precondition::isValid, RowShape::lighting}},
        {QStringLiteral("weather-effect"), {Kind::WeatherEffect, Precondition::isValid, RowShape::weather}},
        {QStringLiteral("visual-effect"), {Kind::VisualEffect, Precondition::isValid, RowShape::itemOptions}},
        {QStringLiteral("visual_effect"), {Kind::VisualEffect, Precondition::isValid, RowShape::itemOptions}},
        {QStringLiteral("beautify-surface"), {Kind::BeautifySurface, Precondition::isValid, RowShape::itemOptions}},
        {QStringLiteral("beautify-house"),
         {Kind::BeautifyHouse, Precondition::promptWithinLimit, RowShape::itemOptions}},
        {QStringLiteral("inpaint-white-mask"),
         {Kind::InpaintWhiteMask, Precondition::isValid, RowShape::inpaint, true}},
        {QStringLiteral("product-background"),
         {Kind::ProductBackground, Precondition::isValid, RowShape::productBackground}},
        {QStringLiteral("product-retouch"), {Kind::ProductRetouch, Precondition::isValid, RowShape::itemOptions}},
        {QStringLiteral("fashion-tryon"), {Kind::FashionTryon, Precondition::isValid, RowShape::fashionTryon}},
        {QStringLiteral("head-swap"), {Kind::HeadSwap, Precondition::hasReferenceImage, RowShape::headSwap}},
        {QStringLiteral("head_swap"), {Kind::HeadSwap, Precondition::hasReferenceImage, RowShape::headSwap}},
        {QStringLiteral("bodyshape"), {Kind::BodyShape, Precondition::isValid, RowShape::itemOptions}},
        {QStringLiteral("body-shape"), {Kind::BodyShape, Precondition::isValid, RowShape::itemOptions}},
        {QStringLiteral("body_shape"), {Kind::BodyShape, Precondition::isValid, RowShape::itemOptions}},
        {QStringLiteral("id-photo"), {Kind::IDPhoto, Precondition::isValid, RowShape::itemOptionsOnce}},
        {QStringLiteral("enhance-face"), {Kind::EnhanceFace, Precondition::isValid, RowShape::none}},
        {QStringLiteral("ai_enhancement"), {Kind::EnhanceFace, Precondition::isValid, RowShape::none}},
        {QStringLiteral("reflected-glass"), {std::nullopt, Precondition::none, RowShape::none}},
        {QStringLiteral("add-detail"), {std::nullopt, Precondition::none, RowShape::none}},
        {QStringLiteral("remove-object"), {Kind::RemoveObject, Precondition::hasMask, RowShape::removeObject, true}},
        {QStringLiteral("style-transfer"), {Kind::StyleTransfer, Precondition::isValid, RowShape::itemOptions}},
        {QStringLiteral("face-retouch"), {Kind::FaceRetouch, Precondition::isValid, RowShape::itemOptions}},
        {QStringLiteral("face_retouch"), {Kind::FaceRetouch, Precondition::isValid, RowShape::itemOptions}},
        {QStringLiteral("makeup-retouch"), {Kind::MakeupRetouch, Precondition::isValid, RowShape::itemOptions}},
        {QStringLiteral("makeup_retouch"), {Kind::MakeupRetouch, Precondition::isValid, RowShape::itemOptions}},
        {QStringLiteral("skin-retouch"), {Kind::SkinRetouch, Precondition::isValid, RowShape::itemOptions}},
        {QStringLiteral("skin_retouch"), {Kind::SkinRetouch, Precondition::isValid, RowShape::itemOptions}},
    };
    return rules;
}

// The selected template's number; none when nothing is selected or the
// selection is not a number.
std::optional<qint64> templateNumber(const AddonApplySettings& holder)
{
    const std::optional<QString> id = holder.selectedTemplateId();
    if (!id)
        return std::nullopt;
    bool ok = false;
    // Blanks around the number are allowed: " 42 " gives 42, while "abc" and an empty text leave
    // ok false and give none.
    const qint64 number = id->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// "template_id" present, holding null when the selection is not a number.
QJsonValue templateIdOrNull(const AddonApplySettings& holder)
{
    // Nothing selected also ends as null, so the key stays in the row either way.
    const std::optional<qint64> number = templateNumber(holder);
    return number ? QJsonValue(*number) : QJsonValue(QJsonValue::Null);
}

// A null image and a blank uuid both give an empty string, which callers take as no uuid.
QString trimmedUuid(const ImageModelPtr& image)
{
    return image ? image->uuid.trimmed() : QString();
}

bool holds(const AddonApplySettings& holder, Precondition precondition, const QList<ImageModelPtr>& images)
{
    switch (precondition) {
    case Precondition::none:
        return true;
    case Precondition::isValid:
        return holder.isValid();
    case Precondition::promptWithinLimit:
        return holder.promptWithinLimit();
    case Precondition::hasReferenceImage:
        return holder.hasReferenceImage();
    case Precondition::hasMask:
        // The mask belongs to an image, so the first one is asked about. The rule that uses this
        // also demands exactly one image, so no other image goes unchecked. value(0) gives a null
        // pointer for an empty list instead of failing.
        return holder.hasMask(trimmedUuid(images.value(0)));
    }
    return false;
}

// The holder may be null only for the shapes none and removeObject. The result carries no uuid;
// _stubRow adds that for each image.
QJsonObject optionsFor(RowShape shape, const AddonApplySettings* holder)
{
    switch (shape) {
    case RowShape::upscale:
        return {{QStringLiteral("scale"), AddonApplyPayloadFactory::parseScale(holder->scaleChoice())}};
    case RowShape::promptEdit:
        return {{QStringLiteral("prompt"), holder->prompt().trimmed()}};
    case RowShape::itemOptionsOnce:
    case RowShape::itemOptions:
    case RowShape::inpaint:
        return holder->buildItemOptions();
    case RowShape::backgroundReplace: {
        QJsonObject options;
        switch (holder->tab()) {
        case 0:
            options.insert(QStringLiteral("template_id"), templateIdOrNull(*holder));
            break;
        // The url is left out when blank, but path, name and sizes are still added, so a reference
        // known only as a local file is described too. Without a reference the options stay empty.
        case 1: {
            const ImageModelPtr reference = holder->referenceImage();
            const QString url = reference ? reference->imageUrl.value_or(QString()).trimmed() : QString();
            if (!url.isEmpty())
                options.insert(QStringLiteral("reference_image_url"), url);
            AddonApplyPayloadFactory::_addRefMetadata(options, reference);
            break;
        }
        case 2:
            options.insert(QStringLiteral("prompt"), holder->prompt().trimmed());
            break;
        // An unknown tab sends empty options; it does not stop the apply.
        default:
            break;
        }
        return options;
    }
    case RowShape::portrait: {
        QJsonObject options;
        if (holder->tab() == 0) {
            // Unlike the other template shapes, which send null, a missing number leaves
            // "template_id" out.
            if (const std::optional<qint64> number = templateNumber(*holder))
                options.insert(QStringLiteral("template_id"), *number);
        } else {
            options.insert(QStringLiteral("prompt"), holder->prompt().trimmed());
        }
        return options;
    }
    case RowShape::lighting: {
        // The light position is a fixed text, sent on both tabs.
        QJsonObject options{{QStringLiteral("light_position"), QStringLiteral("Top Light")},
                            {QStringLiteral("no_runray"), holder->noRunray()}};
        if (holder->tab() == 0)
            options.insert(QStringLiteral("template_id"), templateIdOrNull(*holder));
        else
            options.insert(QStringLiteral("prompt"), holder->prompt().trimmed());
        return options;
    }
    case RowShape::weather: {
        // The prompt goes as typed: the service keeps its blanks.
        if (holder->tab() == 0)
            return {{QStringLiteral("template_id"), templateIdOrNull(*holder)}};
        return {{QStringLiteral("prompt"), holder->prompt()}};
    }
    case RowShape::productBackground:
    case RowShape::fashionTryon: {
        QJsonObject options = holder->buildItemOptions();
        // The metadata goes in after the item options, so it replaces any value the holder stored
        // under the same key. On other tabs a reference image that is still set is not described.
        if (holder->tab() == 1)
            AddonApplyPayloadFactory::_addRefMetadata(options, holder->referenceImage());
        return options;
    }
    case RowShape::headSwap: {
        QJsonObject options = holder->buildItemOptions();
        // Added whatever the tab, as the precondition has already asked for a reference image.
        AddonApplyPayloadFactory::_addRefMetadata(options, holder->referenceImage());
        return options;
    }
    case RowShape::none:
    case RowShape::removeObject:
        return {};
    }
    return {};
}

// True where one answer serves all rows. For three images, itemOptionsOnce calls buildItemOptions
// once and shares the result, while itemOptions calls it three times, so a holder may answer
// differently each time. A new shape is read per image until it is listed here.
bool readsOptionsOnce(RowShape shape)
{
    return shape == RowShape::upscale || shape == RowShape::promptEdit || shape == RowShape::itemOptionsOnce ||
           shape == RowShape::none || shape == RowShape::removeObject;
}

} // namespace

int AddonApplyPayloadFactory::parseScale(const QString& choice)
{
    QString digits = choice;
    // Removes every small x wherever it stands, so "4x" and "x4" both give 4. A capital X or a
    // fraction such as "1.5x" does not parse and gives 2. The number is not limited to a range:
    // "0x" gives 0.
    digits.remove(QLatin1Char('x'));
    bool ok = false;
    const int scale = digits.trimmed().toInt(&ok);
    return ok ? scale : 2;
}

QString AddonApplyPayloadFactory::fileSizeText(qint64 bytes)
{
    constexpr qint64 kMiB = 1048576;
    // 1,572,864 bytes give "1.5 MB". Just below the limit, 1,048,575 bytes round up to "1024 KB",
    // not "1.0 MB".
    if (bytes >= kMiB)
        return QString::number(double(bytes) / double(kMiB), 'f', 1) + QStringLiteral(" MB");
    // Rounds to the nearest kilobyte with halves going up: 512 bytes give "1 KB" and 511 give "0
    // KB".
    return QString::number(std::llround(double(bytes) / 1024.0)) + QStringLiteral(" KB");
}

QJsonObject AddonApplyPayloadFactory::_stubRow(const ImageModelPtr& image, const QJsonObject& options)
{
    // A copy, so options shared by the whole batch never pick up one image's uuid. The uuid is
    // inserted last and wins over an option of the same name.
    QJsonObject row = options;
    const QString uuid = trimmedUuid(image);
    if (!uuid.isEmpty())
        row.insert(kEnqueueUuidKey, uuid);
    return row;
}

// Each key is added only when its value is known, so a missing key means unknown, not empty or
// zero. Keys already in the options are overwritten.
void AddonApplyPayloadFactory::_addRefMetadata(QJsonObject& options, const ImageModelPtr& reference)
{
    if (!reference)
        return;
    const QString path = reference->fullPath;
    if (!path.isEmpty())
        options.insert(QStringLiteral("reference_image_path"), path);
    // The original file name is preferred; when it is absent or empty, the current file name takes
    // its place.
    QString name = reference->originalFileName.value_or(QString());
    if (name.isEmpty())
        name = reference->fileName.value_or(QString());
    if (!name.isEmpty())
        options.insert(QStringLiteral("reference_image_name"), name);
    if (reference->imageWidth)
        options.insert(QStringLiteral("reference_image_width"), *reference->imageWidth);
    if (reference->imageHeight)
        options.insert(QStringLiteral("reference_image_height"), *reference->imageHeight);
    if (!path.isEmpty()) {
        // The size is read from disk during the call. A path that no longer exists or names a
        // folder still appears in the row, but without a size.
        const QFileInfo file(path);
        if (file.exists() && file.isFile())
            options.insert(QStringLiteral("reference_file_size"), fileSizeText(file.size()));
    }
}

// For "upscale" with the choice "4x" and one image with uuid "a1", the result is {"addonFunction":
// "upscale", "data": [{"scale": 4, "_enqueue_uuid": "a1"}]}.
std::optional<QJsonObject> AddonApplyPayloadFactory::buildForEnqueue(const QString& slug,
                                                                     const QList<ImageModelPtr>& images)
{
    if (images.isEmpty())
        return std::nullopt;
    const auto found = slugRules().constFind(slug);
    if (found == slugRules().cend())
        return std::nullopt;
    // The reference stays valid because the table is static and constant.
    const SlugRule& rule = *found;
    // The mask tools count the images before they look for the holder.
    if (rule.oneImage && images.size() != 1)
        return std::nullopt;
    // Stays null for a rule without a holder, which is no failure: "add-detail" still gives one
    // row per image holding just the uuid.
    const AddonApplySettings* holder = nullptr;
    if (rule.holder) {
        holder = applySettingsOf(*rule.holder);
        if (!holder || !holds(*holder, rule.precondition, images))
            return std::nullopt;
    }

    QJsonArray rows;
    if (readsOptionsOnce(rule.shape)) {
        const QJsonObject options = optionsFor(rule.shape, holder);
        for (const ImageModelPtr& image : images)
            rows.append(_stubRow(image, options));
    } else {
        for (const ImageModelPtr& image : images)
            rows.append(_stubRow(image, optionsFor(rule.shape, holder)));
    }
    // The slug goes out as it was given, not unified: "head_swap" stays "head_swap" although
    // "head-swap" has the same rule.
    return QJsonObject{{QStringLiteral("addonFunction"), slug}, {QStringLiteral("data"), rows}};
}

} // namespace zarvi
