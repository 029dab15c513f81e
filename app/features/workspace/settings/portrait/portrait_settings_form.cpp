/*
 * Shows a holder's observables as widgets and sends user actions back to it. A change of tab,
 * loading flag or template list runs rebuild(), which clears the content layout and creates the
 * current tab's widgets again, while a change of the chosen template only updates the grid in
 * place. Callbacks hold the holder through a QPointer and do nothing once it is gone. The
 * prompt-only form is built once in its constructor and has no rebuild step.
 */
#include "features/workspace/settings/portrait/portrait_settings_form.h"

#include "features/workspace/settings/portrait/portrait_settings_controller.h"
#include "features/workspace/settings/portrait/prompt_edit_settings_controller.h"
#include "features/workspace/settings/shared/addon_prompt_section.h"
#include "features/workspace/settings/shared/addon_tab_header.h"
#include "features/workspace/settings/shared/addon_template_grid.h"
#include "features/workspace/settings/shared/settings_form_parts.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_layout_metrics.h"

#include <QPointer>
#include <QVBoxLayout>

namespace zarvi {

PortraitSettingsForm::PortraitSettingsForm(PortraitSettingsController* holder, QWidget* parent)
    : QWidget(parent), m_holder(holder)
{
    setObjectName(QStringLiteral("portraitSettingsForm"));
    const TabbedFormFrame frame =
        tabbedFormFrame(this, holder, {t().addons().template_(), t().addons().prompt()}, AddonTabStyle::underline(), 0);
    m_header = frame.header;
    m_content = frame.content;
    // selectedTemplate is not in this list: a tap changes only the selection, which the connection
    // below passes on without recreating the grid.
    bindObservables({&holder->currentTab, &holder->isLoadingTemplates, &holder->templates}, this,
                    [this] { rebuild(); });
    connect(&holder->selectedTemplate, &ObservableBase::changed, this, [this] {
        // There is no grid on the prompt tab, while loading or with an empty list.
        if (m_grid)
            m_grid->setSelectedTemplateId(m_holder->selectedTemplate.value());
    });
}

void PortraitSettingsForm::rebuild()
{
    settings_form_parts::clear(m_content);
    // Reset with the cleared content, so the selection slot and the accessors do not reach widgets
    // of the previous tab.
    m_grid = nullptr;
    m_prompt = nullptr;
    QPointer<PortraitSettingsController> owner(m_holder);
    switch (m_holder->currentTab.value()) {
    case 0:
        // Loading is tested first, so the loader shows even when the list already has entries.
        if (m_holder->isLoadingTemplates.value()) {
            m_content->addWidget(settings_form_parts::centredLoader(this));
        } else if (!m_holder->templates.isEmpty()) {
            m_grid = new AddonTemplateGrid(this);
            m_grid->setTemplates(m_holder->templates.values());
            // A new grid has to be given the current choice, since selectedTemplate may not change
            // again after a rebuild.
            m_grid->setSelectedTemplateId(m_holder->selectedTemplate.value());
            m_grid->setOnTemplateSelected([owner](const AddonTemplateModel& model) {
                if (owner)
                    owner->onTemplateTap(model);
            });
            m_content->addWidget(m_grid);
        } else {
            m_content->addWidget(settings_form_parts::centredMessage(t().addons().noTemplatesAvailable(), this));
        }
        break;
    case 1: {
        m_prompt = AddonPromptSection::forField(
            m_holder->container(), m_holder->promptField, PortraitSettingsController::kPromptLimit,
            [owner] {
                if (owner)
                    owner->suggestPrompt();
            },
            this);
        m_content->addWidget(m_prompt);
        break;
    }
    // Any other tab number leaves the content empty.
    default:
        break;
    }
}

PromptEditSettingsForm::PromptEditSettingsForm(PromptEditSettingsController* holder, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("promptEditSettingsForm"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    QPointer<PromptEditSettingsController> owner(holder);
    m_prompt = AddonPromptSection::forField(
        holder->container(), holder->promptField, PromptEditSettingsController::kPromptLimit,
        [owner] {
            if (owner)
                owner->suggestPrompt();
        },
        this);
    column->addWidget(m_prompt);
}

} // namespace zarvi
