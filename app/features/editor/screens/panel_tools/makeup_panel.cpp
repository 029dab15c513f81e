/*
 * Fills two tool frames, one with gender chips above a makeup grid and one with a lip grid alone.
 * A chip tap only writes the gender to the controller; the binding on that value then marks the
 * chips, so the controller stays the one source of the selection. Chips and the label get their
 * texts from retranslate(), both at construction and on a language change.
 */
#include "features/editor/screens/panel_tools/makeup_panel.h"

#include "core/service_container.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/editor/screens/panel_tools/template_grid.h"
#include "features/services/tool_state/tool_settings_holders.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_style_sheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zarvi {

namespace {

// The registration is checked before find(), and null stands for no editor.
EditController* registeredEditor(ServiceContainer& container)
{
    return container.isRegistered<EditController>() ? &container.find<EditController>() : nullptr;
}

} // namespace

MakeupPanel::MakeupPanel(ServiceContainer& container, QWidget* parent)
    : ToolPanelFrame(container, parent), m_holder(ensureEditorHolder<MakeupController>(container))
{
    setObjectName(QStringLiteral("makeupPanel"));
    contentLayout()->addWidget(_buildGenderChoice());
    contentLayout()->addWidget(new ZToolDivider(content()));
    m_templateLabel = new QLabel(content());
    m_templateLabel->setFont(ZAppTheme::font(14, QFont::Medium));
    m_templateLabel->setStyleSheet(ZStyleSheets::textColour(zPalette().textPrimary));
    contentLayout()->addWidget(m_templateLabel);
    m_grid = TemplateGrid::makeup(m_holder, content());
    contentLayout()->addWidget(m_grid);
    // Has to come after the chips and the label are built, because it writes into both.
    retranslate();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { retranslate(); });
    // A chip is matched by its index, so m_chips[1] is selected when the gender equals
    // GenderOption(1). The chips must therefore be created in the order of the enum's values.
    bindObservable(m_holder.selectedGender, this, [this] {
        for (int i = 0; i < m_chips.size(); ++i)
            m_chips[i]->setSelected(GenderOption(i) == m_holder.selectedGender.value());
    });
}

QWidget* MakeupPanel::_buildGenderChoice()
{
    auto* row = new QWidget(content());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ZSpacing::s);
    // This order fixes each chip's index, which both the selection binding and the texts in
    // retranslate() rely on.
    for (GenderOption option : {GenderOption::male, GenderOption::female, GenderOption::face}) {
        ZChoiceChip* chip = _buildChoiceItem(option);
        chip->setParent(row);
        layout->addWidget(chip);
        m_chips.append(chip);
    }
    // Takes up the spare width so that the chips stay together at the start of the row.
    layout->addStretch(1);
    return row;
}

// The chip is returned without text or parent; the caller places it in the row and retranslate()
// names it.
ZChoiceChip* MakeupPanel::_buildChoiceItem(GenderOption option)
{
    auto* chip = new ZChoiceChip;
    chip->setObjectName(QStringLiteral("genderChip_") + genderOptionName(option));
    chip->setOnTap([this, option] {
        // Tapping the selected chip keeps it: exactly one is always selected.
        if (m_holder.selectedGender.value() != option)
            m_holder.setGender(option);
    });
    return chip;
}

void MakeupPanel::retranslate()
{
    // Same order as the chips, so index 2 is the face chip and its text. Each chip needs an entry
    // here.
    const QString texts[] = {t().makeup().male(), t().makeup().female(), t().makeup().face()};
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setText(texts[i]);
    m_templateLabel->setText(t().makeup().template_());
}

// The grid is built in the initialiser list from m_holder and content(). The base frame is
// constructed first, so content() can be used, but m_holder must stay declared before m_grid. The
// editor passed to the grid may be null.
LipPanel::LipPanel(ServiceContainer& container, QWidget* parent)
    : ToolPanelFrame(container, parent),
      m_holder(ensureEditorHolder<LipController>(container)),
      m_grid(TemplateGrid::lip(m_holder, registeredEditor(container), content()))
{
    setObjectName(QStringLiteral("lipPanel"));
    contentLayout()->addWidget(m_grid);
}

} // namespace zarvi
