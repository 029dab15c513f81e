/*
 * Keeps a text document and its observable plain copy in step, and lets a template tap set or
 * clear the text together with the choice.
 */
#include "features/workspace/settings/shared/addon_prompt_field.h"

#include "data/models/addon_model.h"

#include <QTextDocument>

namespace zarvi {

AddonPromptField::AddonPromptField(QObject* parent)
    : QObject(parent), promptController(new QTextDocument(this)), prompt(QString(), this)
{
    connect(promptController, &QTextDocument::contentsChanged, this,
            [this] { prompt = promptController->toPlainText(); });
}

void AddonPromptField::setText(const QString& text)
{
    promptController->setPlainText(text);
    // The document's signal has refreshed the copy by now; this leaves it holding the text exactly
    // as given.
    prompt = text;
}

void AddonPromptField::followTemplateTap(Observable<QString>& selectedTemplate, const AddonTemplateModel& model)
{
    const QString key = QString::number(model.order);
    if (key == selectedTemplate.value()) {
        selectedTemplate = QString();
        clear();
        return;
    }
    selectedTemplate = key;
    // A template without a prompt is still chosen, and the text already there stays.
    if (model.prompt)
        setText(*model.prompt);
}

bool AddonPromptField::filled(int limit) const
{
    const qsizetype length = trimmed().size();
    return length >= 1 && length <= limit;
}

} // namespace zarvi
