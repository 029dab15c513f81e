/*
 * Builds the product retouch and house beautification forms, whose fields work directly on the
 * settings holder found in the container. The forms keep no values of their own: the prompt field
 * gets the holder's text document and prompt observable, and each check box gets the address of an
 * option state. The holder must therefore outlive its form. What is shown is decided once, in the
 * constructor, from the configuration at that moment.
 */
#include "features/workspace/settings/scene/scene_prompt_forms.h"

#include "common/widgets/z_option_checkbox.h"
#include "core/service_container.h"
#include "features/workspace/settings/scene/beautify_house_settings_controller.h"
#include "features/workspace/settings/scene/product_retouch_settings_controller.h"
#include "features/workspace/settings/shared/addon_prompt_section.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zarvi {

QLabel* scenePromptLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Lets a long translated label break over lines instead of widening the form.
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(14);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    QPalette palette = label->palette();
    // WindowText is the palette role a QLabel draws its text with; the colour is read once, when
    // the label is made.
    palette.setColor(QPalette::WindowText, zPalette().textPrimary);
    label->setPalette(palette);
    return label;
}

AddonPromptSection* scenePromptField(SceneSettingsController* holder, int maxLength, const QString& hint,
                                     QWidget* parent)
{
    AddonPromptSection::Params params;
    // Both are the holder's own objects, not copies: the document is what the user edits, the
    // observable is what validity and the built rows read.
    params.promptController = holder->promptController;
    params.prompt = &holder->prompt;
    params.maxLength = maxLength;
    params.hintText = hint;
    params.maxLines = 10;
    return new AddonPromptSection(holder->container(), std::move(params), parent);
}

// ---- ProductRetouchSettingsForm -----------------------------------------------

QString ProductRetouchSettingsForm::optionLabel(const QString& key)
{
    const auto& options = t().addons().productRetouch().options();
    if (key == QLatin1String("remove_scratches"))
        return options.removeScratches();
    if (key == QLatin1String("remove_dust"))
        return options.removeDust();
    if (key == QLatin1String("polish_surface"))
        return options.polishSurface();
    // An option configured under a key not listed above still gets a usable check box, labelled
    // with the raw key.
    return key;
}

ProductRetouchSettingsForm::ProductRetouchSettingsForm(ServiceContainer& container, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("productRetouchSettingsForm"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZSpacing::m);
    auto* holder = container.findOrNull<ProductRetouchSettingsController>();
    // Without a holder the form stays empty, and promptSection() and heading() return null.
    if (!holder)
        return;
    const auto& texts = t().addons().productRetouch();
    // m_prompt stays null when the add-on takes no prompt, so callers of promptSection() must test
    // it.
    if (holder->supportsPrompt()) {
        auto* label = scenePromptLabel(texts.promptOptional(), this);
        label->setObjectName(QStringLiteral("productRetouchPromptLabel"));
        column->addWidget(label);
        m_prompt = scenePromptField(holder, holder->maxPromptLength(), texts.hintPrompt(), this);
        column->addWidget(m_prompt);
        column->addSpacing(ZSpacing::s);
    }
    m_heading = scenePromptLabel(texts.editingOptions(), this);
    m_heading->setObjectName(QStringLiteral("productRetouchEditingOptions"));
    column->addWidget(m_heading);
    for (const QString& key : holder->optionKeys()) {
        // optionFor makes the state if it is missing. The hash stores pointers, so this address
        // stays good when later keys make the hash grow.
        auto* option = new ZOptionCheckbox(optionLabel(key), &holder->optionFor(key), this);
        option->setObjectName(QStringLiteral("productRetouchOption_") + key);
        column->addWidget(option);
        m_options.append(option);
    }
}

// ---- BeautifyHouseSettingsForm ------------------------------------------------

BeautifyHouseSettingsForm::BeautifyHouseSettingsForm(ServiceContainer& container, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("beautifyHouseSettingsForm"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZSpacing::m);
    auto* holder = container.findOrNull<BeautifyHouseSettingsController>();
    // As above, no holder leaves an empty form and a null promptSection().
    if (!holder)
        return;
    const auto& texts = t().addons().beautifyHouse();
    auto* label = scenePromptLabel(texts.promptOptional(), this);
    label->setObjectName(QStringLiteral("beautifyHousePromptLabel"));
    column->addWidget(label);
    m_prompt = scenePromptField(holder, holder->maxPromptLength(), texts.hintPrompt(), this);
    column->addWidget(m_prompt);
}

} // namespace zarvi
