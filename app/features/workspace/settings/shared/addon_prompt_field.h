#pragma once
// The prompt field a settings holder owns: the text document that the prompt
// section's editor edits and its plain-text copy, refreshed on every change
// of the document.
#include "core/observable.h"

#include <QObject>
#include <QString>

class QTextDocument;

namespace zarvi {

struct AddonTemplateModel;

class AddonPromptField : public QObject {
    Q_OBJECT
public:
    explicit AddonPromptField(QObject* parent = nullptr);

    // The editor's document; owned by this field.
    QTextDocument* const promptController;
    // The document's plain text.
    Observable<QString> prompt;

    // Replaces the whole text (the copy follows).
    void setText(const QString& text);
    void clear() { setText(QString()); }
    QString trimmed() const { return prompt.value().trimmed(); }
    // The trimmed UTF-16 length is 1 … limit.
    bool filled(int limit) const;
    // The trimmed UTF-16 length is at most limit.
    bool within(int limit) const { return trimmed().size() <= limit; }

    // A tap on a template whose prompt fills this field: the template's
    // order becomes `selectedTemplate` and its prompt (when it has one) the
    // text; a tap on the chosen template clears both.
    void followTemplateTap(Observable<QString>& selectedTemplate, const AddonTemplateModel& model);
};

} // namespace zarvi
