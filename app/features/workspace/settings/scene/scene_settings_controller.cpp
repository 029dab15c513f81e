/*
 * Holds what the scene add-ons' settings share: the prompt, the chosen template, the template list
 * and the building of rows. Typed text runs from the text document into the prompt observable,
 * which the length tests read. The chosen template is kept as text and turned into a number when a
 * row is built. A change in any relayed source has validity worked out again, and derived holders
 * add their own sources through relayValidity.
 */
#include "features/workspace/settings/scene/scene_settings_controller.h"

#include "features/workspace/settings/portrait/portrait_settings_support.h"

#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <limits>

namespace zarvi {

// The fetcher is given m_slug because slug has been moved from by then; it also works on this
// holder's template list and loading flag.
SceneSettingsController::SceneSettingsController(ServiceContainer& container, QString slug, bool templated,
                                                 QObject* parent)
    : Controller(parent),
      promptController(new QTextDocument(this)),
      m_container(container),
      m_slug(std::move(slug)),
      m_templated(templated),
      m_fetch(container, m_slug, templates, isLoadingTemplates)
{
    relayValidity({&currentTab, &selectedTemplateId, &templates, &prompt});
}

void SceneSettingsController::relayValidity(std::initializer_list<const ObservableBase*> sources)
{
    relayChanges(applyValidity, sources);
}

SceneSettingsController::~SceneSettingsController() = default;

void SceneSettingsController::onInit()
{
    // From here on each edit of the document is copied to the prompt; a derived onInit must call
    // this one or typing has no effect on validity.
    connect(promptController, &QTextDocument::contentsChanged, this,
            [this] { prompt = promptController->toPlainText(); });
    if (m_templated)
        launch(fetchTemplates());
}

void SceneSettingsController::setPromptText(const QString& text)
{
    promptController->setPlainText(text);
    // Set directly as well, so the prompt is right even before onInit has connected the document.
    prompt = text;
}

void SceneSettingsController::selectTemplate(const QString& text)
{
    // Choosing the selected template again deselects it; empty text stands for none.
    selectedTemplateId = text == selectedTemplateId.value() ? QString() : text;
}

// A template is identified by its order number as text, so order 4 is kept as "4". A second tap
// deselects it and empties the prompt, including text the user typed. Selecting a template without
// a prompt leaves the present text alone.
void SceneSettingsController::tapTemplate(const AddonTemplateModel& model)
{
    const QString text = QString::number(model.order);
    if (text == selectedTemplateId.value()) {
        selectedTemplateId = QString();
        clearPrompt();
        return;
    }
    selectedTemplateId = text;
    if (model.prompt && !model.prompt->isEmpty())
        setPromptText(*model.prompt);
}

void SceneSettingsController::clearPrompt()
{
    setPromptText(QString());
}

std::optional<AddonModel> SceneSettingsController::currentAddon() const
{
    return m_fetch.currentAddon();
}

bool SceneSettingsController::promptFilled(int limit) const
{
    // Surrounding blanks do not count, so a prompt of spaces alone is not filled.
    const qsizetype length = prompt.value().trimmed().size();
    return length >= 1 && length <= limit;
}

bool SceneSettingsController::promptWithin(int limit) const
{
    return prompt.value().trimmed().size() <= limit;
}

int SceneSettingsController::configuredPromptLimit(const std::optional<AddonModel>& addon)
{
    if (!addon || !addon->config)
        return kPromptLimit;
    const QJsonValue value = addon->config->value(QStringLiteral("prompt_max_length"));
    // A limit given as text, as zero or as a negative number falls back to kPromptLimit.
    if (!value.isDouble() || !(value.toDouble() > 0))
        return kPromptLimit;
    // The service's own limit, its fraction cut off: one below 1 leaves
    // room for no prompt at all, which is what the service accepts.
    const double whole = std::floor(value.toDouble());
    // 250.9 gives 250 and 0.5 gives 0. The cap comes before the conversion, as turning a double
    // beyond the int range into an int is undefined.
    return int(std::min<double>(whole, std::numeric_limits<int>::max()));
}

std::optional<qint64> SceneSettingsController::templateNumber() const
{
    bool ok = false;
    const qint64 number = selectedTemplateId.value().toLongLong(&ok, 10);
    // Empty or non-numeric text gives no number, and insertTemplateId then leaves "template_id"
    // out of the row.
    if (!ok)
        return std::nullopt;
    return number;
}

void SceneSettingsController::insertTemplateId(QJsonObject& row) const
{
    if (const std::optional<qint64> number = templateNumber())
        row.insert(QStringLiteral("template_id"), *number);
}

std::optional<QString> SceneSettingsController::chosenTemplateText() const
{
    if (selectedTemplateId.value().isEmpty())
        return std::nullopt;
    return selectedTemplateId.value();
}

QJsonObject SceneSettingsController::imageRow(const ImageModelPtr& image, const QJsonObject& options)
{
    QJsonObject row{{QStringLiteral("image_url"), image ? image->imageUrl.value_or(QString()) : QString()},
                    {QStringLiteral("file_id"), image ? image->fileId.value_or(QString()) : QString()}};
    // Options go in last, so one named like an image field replaces it.
    for (auto it = options.begin(); it != options.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

QList<QJsonObject> SceneSettingsController::rowsWithItemOptions(const QList<ImageModelPtr>& images) const
{
    // Built once, so all rows of a batch carry the same options.
    const QJsonObject options = buildItemOptions();
    QList<QJsonObject> rows;
    for (const ImageModelPtr& image : images)
        rows.append(imageRow(image, options));
    return rows;
}

QCoro::Task<> SceneSettingsController::fetchTemplates()
{
    m_fetch.setErrorLead(fetchErrorLead());
    auto fetching = m_fetch.run();
    co_await fetching;
}

// "all" and single values exclude each other, and the result is never empty: from "all", toggling
// "modern" gives just "modern", and toggling it again returns to "all".
QList<QString> SceneSettingsController::toggledFilters(QList<QString> chosen, const QString& value)
{
    if (value == QLatin1String("all"))
        return {QStringLiteral("all")};
    chosen.removeAll(QStringLiteral("all"));
    if (chosen.contains(value))
        chosen.removeAll(value);
    else
        chosen.append(value);
    if (chosen.isEmpty())
        chosen = {QStringLiteral("all")};
    return chosen;
}

QList<AddonTemplateModel>
SceneSettingsController::templatesMatchingAny(const QList<AddonTemplateModel>& all, const QList<QString>& chosen,
                                              bool (*matches)(const AddonTemplateModel&, const QString&))
{
    if (chosen.isEmpty() || chosen.contains(QStringLiteral("all")))
        return all;
    QList<AddonTemplateModel> shown;
    for (const AddonTemplateModel& model : all)
        for (const QString& value : chosen)
            if (matches(model, value)) {
                shown.append(model);
                // One match is enough; without the stop a template matching two chosen values
                // would be listed twice.
                break;
            }
    return shown;
}

} // namespace zarvi
