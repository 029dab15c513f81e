/*
 * Holds the choices of two retouch tools, told apart by the variant: one takes a template per
 * group, the other a single template, and both take a prompt and chosen faces. Templates are
 * fetched on init; taps change the observed choices, which raise the validity signal.
 * buildItemOptions turns the choices into options, and buildBatchData copies these into each
 * image's row beside its source and face boxes. finalizeRow brings a row, whichever of two shapes
 * it has, to that same final form.
 */
#include "features/workspace/settings/portrait/face_retouch_settings_controller.h"

#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/settings/portrait/portrait_settings_support.h"
#include "features/workspace/settings/scene/scene_settings_controller.h"
#include "features/workspace/settings/scene/style_transfer_settings_controller.h"

#include <QJsonArray>

namespace zarvi {

namespace {

// Template orders are kept as text and sent as numbers. " 12 " gives 12, while "12a" and an empty
// text give none.
std::optional<qint64> integerText(const QString& text)
{
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// Numbers get 17 significant digits, enough to read the same double back; 3 becomes "3". Null, a
// missing value, arrays and objects give an empty text.
QString textForm(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

} // namespace

FaceMakeupRetouchSettingsController::FaceMakeupRetouchSettingsController(ServiceContainer& container, Variant variant,
                                                                         QString slug)
    : m_container(container), m_variant(variant), m_fetch(container, std::move(slug), templates, isLoadingTemplates)
{
    // These are this holder's own fields that isValid reads, directly or through hasSelectedFaces;
    // a new one must be added here.
    relayChanges(applyValidity, {&currentTab, &selectedTemplate, &groupChoices, &promptField.prompt, &chosenFaces});
}

void FaceMakeupRetouchSettingsController::onInit()
{
    launch(fetchTemplates());
}

QCoro::Task<> FaceMakeupRetouchSettingsController::fetchTemplates()
{
    auto fetching = m_fetch.run();
    co_await fetching;
}

// Choosing the current template again clears the choice; an empty text stands for no template.
void FaceMakeupRetouchSettingsController::selectTemplate(const QString& order)
{
    selectedTemplate = order == selectedTemplate.value() ? QString() : order;
}

void FaceMakeupRetouchSettingsController::onTemplateTap(const AddonTemplateModel& model)
{
    promptField.followTemplateTap(selectedTemplate, model);
}

// Each group keeps at most one choice: another template replaces it, and the same one again
// removes it. The prompt is rebuilt afterwards because it is derived from all groups together.
void FaceMakeupRetouchSettingsController::selectTemplateInGroup(const QString& group, const AddonTemplateModel& model)
{
    const QString order = QString::number(model.order);
    if (groupChoices.value(group) == order && groupChoices.contains(group))
        groupChoices.remove(group);
    else
        groupChoices.insert(group, order);
    updateCombinedPrompt();
}

// Rebuilds the prompt from every group's choice instead of editing the old text, so a removed
// choice leaves no remnant. Choices with the prompts "soft skin" and "bright eyes" give "soft
// skin, bright eyes", in the order of the group keys; a template without a prompt adds nothing,
// not even a comma.
void FaceMakeupRetouchSettingsController::updateCombinedPrompt()
{
    QStringList prompts;
    for (const QString& group : groupChoices.keys()) {
        const QString order = groupChoices.value(group);
        for (const AddonTemplateModel& model : templates.values()) {
            if (QString::number(model.order) != order)
                continue;
            if (model.prompt && !model.prompt->isEmpty())
                prompts.append(*model.prompt);
            // The first template with the chosen order settles the group, even when it has no
            // prompt.
            break;
        }
    }
    if (prompts.isEmpty())
        promptField.clear();
    else
        promptField.setText(prompts.join(QStringLiteral(", ")));
}

void FaceMakeupRetouchSettingsController::toggleFilter(const QString& value)
{
    filters.assign(SceneSettingsController::toggledFilters(filters.values(), value));
}

// Filtering happens on reading; the fetched list stays whole, and updateCombinedPrompt searches
// that list, so a filtered-out choice still counts.
QList<AddonTemplateModel> FaceMakeupRetouchSettingsController::filteredTemplates() const
{
    return SceneSettingsController::templatesMatchingAny(templates.values(), filters.values(),
                                                         &StyleTransferSettingsController::templateMatches);
}

// The key under which an image's chosen faces are stored: its uuid, or its path while the uuid is
// blank.
QString FaceMakeupRetouchSettingsController::imageKey(const ImageModelPtr& image)
{
    if (!image)
        return {};
    const QString uuid = image->uuid.trimmed();
    return uuid.isEmpty() ? image->fullPath.trimmed() : uuid;
}

QSet<QString> FaceMakeupRetouchSettingsController::getSelectedPersonIds(const ImageModelPtr& image) const
{
    if (!image || image->persons.isEmpty())
        return {};
    // A lone person counts as chosen without a tap, and whatever is stored for the image is not
    // consulted. Stored choices matter from two persons on.
    if (image->persons.size() == 1)
        return {image->persons.first().id};
    return chosenFaces.value(imageKey(image));
}

void FaceMakeupRetouchSettingsController::toggleFaceSelection(const ImageModelPtr& image, const QString& personId)
{
    const QString key = imageKey(image);
    QSet<QString> chosen = chosenFaces.value(key);
    if (chosen.contains(personId))
        chosen.remove(personId);
    else
        chosen.insert(personId);
    // The changed copy is put back even when it has become empty; an empty set reads the same as
    // no choice.
    chosenFaces.insert(key, chosen);
}

// Tests the selected images, or the viewed one when none is selected. An image blocks Apply when
// it shows two or more persons and none is chosen; images with one person or none do not. Without
// a workspace the face test passes, but with a workspace and no image it fails.
bool FaceMakeupRetouchSettingsController::hasSelectedFaces() const
{
    AddonDetailController* workspace = AddonDetailController::existingIn(m_container);
    if (!workspace)
        return true;
    QList<ImageModelPtr> considered = workspace->selectedImages.values();
    // Two tests are needed: the observable may hold no value, and the pointer it holds may be
    // null.
    if (considered.isEmpty() && workspace->viewingImage.hasValue() && *workspace->viewingImage.value())
        considered = {*workspace->viewingImage.value()};
    if (considered.isEmpty())
        return false;
    for (const ImageModelPtr& image : considered)
        if (image && image->persons.size() >= 2 && getSelectedPersonIds(image).isEmpty())
            return false;
    return true;
}

bool FaceMakeupRetouchSettingsController::isValid() const
{
    if (!hasSelectedFaces())
        return false;
    // On tab 0 the templates decide, by group or singly depending on the variant; on any other tab
    // the prompt alone does.
    if (currentTab.value() == 0)
        return m_variant == Variant::face ? !groupChoices.isEmpty() : !selectedTemplate.value().isEmpty();
    return promptField.filled(kPromptLimit);
}

std::optional<QString> FaceMakeupRetouchSettingsController::selectedTemplateId() const
{
    if (selectedTemplate.value().isEmpty())
        return std::nullopt;
    return selectedTemplate.value();
}

QJsonObject FaceMakeupRetouchSettingsController::buildItemOptions() const
{
    QJsonObject options;
    const QString text = promptField.trimmed();
    // This variant sends both keys even when they are empty, and the template is an object from
    // group to number, such as {"eyes": 3}. A choice that is not a whole number is left out. The
    // other variant below leaves out a key that has nothing to say.
    if (m_variant == Variant::face) {
        QJsonObject chosen;
        for (const QString& group : groupChoices.keys())
            if (const std::optional<qint64> number = integerText(groupChoices.value(group)))
                chosen.insert(group, *number);
        options.insert(QStringLiteral("template"), chosen);
        options.insert(QStringLiteral("prompt"), text);
        return options;
    }
    if (const std::optional<qint64> number = integerText(selectedTemplate.value());
        number && !selectedTemplate.value().isEmpty())
        options.insert(QStringLiteral("template_id"), *number);
    if (!text.isEmpty())
        options.insert(QStringLiteral("prompt"), text);
    return options;
}

// One box for every "face" part of every chosen person, in the order of the image's persons, since
// the set of ids has no order of its own. An image without persons, or with several and none
// chosen, gives an empty array.
QJsonArray FaceMakeupRetouchSettingsController::faceBoxes(const ImageModelPtr& image) const
{
    QJsonArray boxes;
    if (!image)
        return boxes;
    const QSet<QString> chosen = getSelectedPersonIds(image);
    for (const Person& person : image->persons) {
        if (!chosen.contains(person.id))
            continue;
        for (const CropPart& part : person.cropParts) {
            if (part.type != QLatin1String("face"))
                continue;
            QJsonArray box;
            for (double coordinate : part.xyxy)
                box.append(coordinate);
            boxes.append(box);
        }
    }
    return boxes;
}

std::optional<ShownFailure> FaceMakeupRetouchSettingsController::rowsRefusal(const QList<ImageModelPtr>& images) const
{
    return portrait_rows::missingImageUrl(images, m_variant == Variant::face ? QStringLiteral("Face Retouch") : QStringLiteral("Makeup Retouch"));
}

QList<QJsonObject> FaceMakeupRetouchSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    const QJsonObject options = buildItemOptions();
    const QString tool = m_variant == Variant::face ? QStringLiteral("Face Retouch") : QStringLiteral("Makeup Retouch");
    QList<QJsonObject> rows;
    for (const ImageModelPtr& image : images) {
        // The options are the same for all images, so they are built once and copied; only the
        // source differs per row.
        QJsonObject row = options;
        row.insert(QStringLiteral("source_image"),
                   QJsonObject{{QStringLiteral("original_file"), portrait_rows::requireImageUrl(image, tool)},
                               {QStringLiteral("file_id"), portrait_rows::fileIdOrNull(image)},
                               {QStringLiteral("xyxy"), faceBoxes(image)}});
        rows.append(row);
    }
    return rows;
}

// Accepts a flat row, with the address, file id and boxes at the top level, or one already nested
// by buildBatchData. Finishing a finished row changes nothing.
QJsonObject FaceMakeupRetouchSettingsController::finalizeRow(Variant variant, const QJsonObject& row)
{
    QJsonObject done = row;
    done.remove(QStringLiteral("_enqueue_uuid"));
    if (done.contains(QStringLiteral("image_url"))) {
        const QJsonValue url = done.take(QStringLiteral("image_url"));
        const QJsonValue fileId = done.take(QStringLiteral("file_id"));
        QJsonValue boxes = done.take(QStringLiteral("xyxy"));
        // take gives an undefined value for an absent key, and a JSON object drops a key set to
        // undefined. Hence the empty array here and the explicit nulls below, which keep all three
        // keys present.
        if (boxes.isUndefined())
            boxes = QJsonArray{};
        done.insert(QStringLiteral("source_image"),
                    QJsonObject{{QStringLiteral("original_file"), url.isUndefined() ? QJsonValue() : url},
                                {QStringLiteral("file_id"), fileId.isUndefined() ? QJsonValue() : fileId},
                                {QStringLiteral("xyxy"), boxes}});
    }
    const QString text = textForm(done.value(QStringLiteral("prompt"))).trimmed();
    if (variant == Variant::face) {
        if (!done.value(QStringLiteral("template")).isObject())
            done.insert(QStringLiteral("template"), QJsonObject{});
        done.insert(QStringLiteral("prompt"), text);
        return done;
    }
    // A numeric id stays as it is and a text such as "12" becomes 12; null or a text that is no
    // whole number removes the key.
    if (done.contains(QStringLiteral("template_id"))) {
        const QJsonValue id = done.value(QStringLiteral("template_id"));
        if (id.isNull()) {
            done.remove(QStringLiteral("template_id"));
        } else if (id.isString()) {
            if (const std::optional<qint64> number = integerText(id.toString()))
                done.insert(QStringLiteral("template_id"), *number);
            else
                done.remove(QStringLiteral("template_id"));
        }
    }
    // The group object belongs to the face variant, which has returned by now.
    done.remove(QStringLiteral("template"));
    if (text.isEmpty())
        done.remove(QStringLiteral("prompt"));
    else
        done.insert(QStringLiteral("prompt"), text);
    return done;
}

// Pairs each group with its chosen order as text, in the key order the prompt uses.
QList<QPair<QString, QString>> FaceMakeupRetouchSettingsController::historyGroupChoices() const
{
    QList<QPair<QString, QString>> choices;
    for (const QString& group : groupChoices.keys())
        choices.append({group, groupChoices.value(group)});
    return choices;
}

} // namespace zarvi
