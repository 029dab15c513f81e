/*
 * Builds the visual-effect settings form: scrolling tab content above a divider and a fixed row of
 * amount chips. Taps only write to the holder; the amount chips are repainted through a binding on
 * the amount, and the category chips take their state from the selected filters when the line is
 * built. The amount row is made once in the constructor, outside the tabs, so it stays in view on
 * both.
 */
#include "features/workspace/settings/scene/visual_effect_settings_form.h"

#include "core/service_container.h"
#include "features/workspace/settings/scene/scene_prompt_forms.h"
#include "features/workspace/settings/scene/visual_effect_settings_controller.h"
#include "features/workspace/settings/shared/addon_prompt_section.h"
#include "features/workspace/settings/shared/addon_tab_header.h"
#include "features/workspace/settings/shared/addon_template_grid.h"
#include "features/workspace/settings/shared/addon_template_selector.h"
#include "features/workspace/settings/shared/horizontal_wheel_scroll.h"
#include "localization/locale_settings.h"
#include "utils/helpers/shell_services.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarvi {

namespace {

constexpr int kChipHeight = 36;
constexpr int kChipSpacing = 8;
constexpr int kGridGap = 16;

} // namespace

// ---- EffectAmountChip ---------------------------------------------------------

EffectAmountChip::EffectAmountChip(const QString& value, const QString& label, QWidget* parent)
    : QWidget(parent), m_value(value), m_label(label)
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void EffectAmountChip::setChosen(bool chosen)
{
    // An unchanged state is dropped early, since the binding calls this on every chip although at
    // most a few change.
    if (m_chosen == chosen)
        return;
    m_chosen = chosen;
    update();
}

QFont EffectAmountChip::chipFont(bool chosen) const
{
    QFont font = this->font();
    font.setPointSizeF(13);
    font.setWeight(chosen ? QFont::DemiBold : QFont::Normal);
    return font;
}

QSize EffectAmountChip::sizeHint() const
{
    // Measured in the bolder chosen font whatever the state, so choosing a chip neither cuts its
    // label nor shifts the row. A label 50 wide gives 74 by 36.
    return {QFontMetrics(chipFont(true)).horizontalAdvance(m_label) + 24, kChipHeight};
}

QSize EffectAmountChip::minimumSizeHint() const
{
    // Equal to the size hint, so the layout does not squeeze a chip below the width of its label.
    return sizeHint();
}

void EffectAmountChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the outline on pixel centres, so the 1-wide border stays sharp and
    // inside the widget: a chip 100 by 36 is outlined from 0.5 to 99.5 and from 0.5 to 35.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, ZLayoutMetrics::controlRadius, ZLayoutMetrics::controlRadius);
    const QColor red = zPalette().primary;
    if (m_chosen) {
        QColor tint = red;
        tint.setAlphaF(0.15);
        painter.fillPath(path, tint);
        painter.setPen(QPen(red, 1.5));
    } else {
        painter.fillPath(path, zPalette().surfaceField);
        painter.setPen(QPen(QColor(0x3A, 0x3A, 0x3C), 1));
    }
    painter.drawPath(path);
    painter.setFont(chipFont(m_chosen));
    painter.setPen(m_chosen ? red : zPalette().textMuted);
    painter.drawText(rect(), Qt::AlignCenter, m_label);
}

void EffectAmountChip::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the chip does nothing, so a press can be called off by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        // Called through a copy, so the function stays alive even if the tap replaces the callback
        // or destroys the chip.
        const auto tap = m_onTap;
        tap();
    }
}

// ---- VisualEffectSettingsForm ---------------------------------------------------

VisualEffectSettingsForm::VisualEffectSettingsForm(ServiceContainer& container, QWidget* parent)
    : SceneSettingsForm(container.findOrNull<VisualEffectSettingsController>(),
                        {t().addons().template_(), t().addons().prompt()}, parent),
      m_tool(static_cast<VisualEffectSettingsController*>(holder()))
{
    setObjectName(QStringLiteral("visualEffectSettingsForm"));
    // Without a holder the form stays without content, and neither the binding nor start() is
    // reached; the code after this point uses m_tool unchecked.
    if (!m_tool)
        return;
    // Below the strip: the scrolling tab content, a divider, the amount.
    auto* inner = new QWidget;
    m_contentColumn = new QVBoxLayout(inner);
    m_contentColumn->setContentsMargins(0, 0, 0, 0);
    m_contentColumn->setSpacing(0);
    m_scroll = scene_forms::scrollArea(inner, this);
    m_scroll->setObjectName(QStringLiteral("visualEffectContentScroll"));
    // The stretch of 1 gives spare height to the scroll area, which keeps the amount row at the
    // bottom.
    column()->addWidget(m_scroll, 1);
    column()->addWidget(scene_forms::divider(this));

    auto* amount = new QWidget(this);
    amount->setObjectName(QStringLiteral("visualEffectAmount"));
    auto* amountColumn = new QVBoxLayout(amount);
    amountColumn->setContentsMargins(0, 0, 0, 0);
    amountColumn->setSpacing(ZLayoutMetrics::groupGap);
    auto* label = new QLabel(t().addons().effectAmount(), amount);
    label->setObjectName(QStringLiteral("visualEffectAmountLabel"));
    QFont labelFont = label->font();
    labelFont.setPointSizeF(14);
    labelFont.setWeight(QFont::Medium);
    label->setFont(labelFont);
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::WindowText, zPalette().textPrimary);
    label->setPalette(labelPalette);
    amountColumn->addWidget(label);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(kChipSpacing);
    const auto& texts = t().addons();
    const QList<QPair<QString, QString>> amounts = {{QStringLiteral("low"), texts.effectAmountLow()},
                                                    {QStringLiteral("medium"), texts.effectAmountMedium()},
                                                    {QStringLiteral("high"), texts.effectAmountHigh()}};
    // The callbacks hold a guarded pointer, which turns null if the holder is destroyed first; a
    // late tap then does nothing.
    const QPointer<VisualEffectSettingsController> tool(m_tool);
    for (const auto& [value, text] : amounts) {
        auto* chip = new EffectAmountChip(value, text, amount);
        chip->setObjectName(QStringLiteral("effectAmount_") + value);
        // The value is captured by an explicit copy, because it is a structured binding and the
        // callback outlives this loop.
        chip->setOnTap([tool, value = value] {
            if (tool)
                tool->setAmount(value);
        });
        // Equal stretch shares the row's width evenly among the chips.
        chips->addWidget(chip, 1);
        m_amountChips.append(chip);
    }
    amountColumn->addLayout(chips);
    column()->addWidget(amount);
    // Closes the loop from a tap: setAmount() changes the holder, and this marks the chip whose
    // value equals the amount. An amount that matches no chip leaves all of them unmarked.
    bindObservable(m_tool->amount, this, [this] {
        for (EffectAmountChip* chip : std::as_const(m_amountChips))
            chip->setChosen(chip->value() == m_tool->amount.value());
    });
    // Comes last, when the content column, the scroll area and the amount row are all in place.
    start();
}

QList<const ObservableBase*> VisualEffectSettingsForm::tabSources(int tab) const
{
    // These are the observables that buildTab() reads for the template tab. The hovered id is only
    // written there, so it is not listed, and the prompt tab names none.
    if (tab == 0)
        return {&m_tool->templates, &m_tool->isLoadingTemplates, &m_tool->selectedFilters};
    return {};
}

QList<TemplateCategoryChip*> VisualEffectSettingsForm::categoryChips() const
{
    // No line exists on the prompt tab, during loading, or without templates or categories; the
    // result is then empty. Otherwise it includes the "all" chip.
    if (!m_categoryLine || !m_categoryLine->widget())
        return {};
    return m_categoryLine->widget()->findChildren<TemplateCategoryChip*>();
}

QWidget* VisualEffectSettingsForm::buildCategoryLine()
{
    const QList<TemplateCategory> categories = m_tool->categoriesList();
    if (categories.isEmpty())
        return nullptr;
    const QPointer<VisualEffectSettingsController> tool(m_tool);
    auto onTap = [tool](const QString& value) {
        if (tool)
            tool->toggleFilter(value);
    };
    // Read once, while the chips are made. A chip does not follow later changes, so a new
    // selection shows only when the line is built again.
    const QList<QString>& chosen = m_tool->selectedFilters.values();
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kChipSpacing);
    auto* all = new TemplateCategoryChip(QStringLiteral("all"), t().general().all(),
                                         chosen.contains(QStringLiteral("all")), line);
    all->setOnTap(onTap);
    row->addWidget(all);
    const QString language = ShellServices::languageCode();
    for (const TemplateCategory& category : categories) {
        auto* chip = new TemplateCategoryChip(category.value, AddonTemplateFilter::categoryTitle(category, language),
                                              chosen.contains(category.value), line);
        chip->setOnTap(onTap);
        row->addWidget(chip);
    }
    // Takes up the spare width, so the chips keep their own size at the left.
    row->addStretch(1);
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("visualEffectCategoryLine"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // Both bars are hidden, so a row wider than the panel is moved with the wheel handler
    // installed below.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette clear = area->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    area->setPalette(clear);
    area->viewport()->setAutoFillBackground(false);
    line->setAutoFillBackground(false);
    area->setWidget(line);
    // The height is taken from the finished row, so this must follow the adding of the chips; the
    // area then takes no more height than one line of them.
    area->setFixedHeight(line->sizeHint().height());
    HorizontalWheelScroll::install(area);
    m_categoryLine = area;
    return area;
}

QWidget* VisualEffectSettingsForm::buildTab(int tab)
{
    // Forgets the line of the previous content first, since only one of the paths below makes a
    // new one.
    m_categoryLine = nullptr;
    QWidget* content = nullptr;
    if (tab == 1) {
        m_prompt = scenePromptField(m_tool, m_tool->maxPromptLength(), t().addons().hintPrompt());
        content = m_prompt;
    } else if (tab == 0) {
        // Loading is tested before emptiness, so a list still being fetched shows progress and not
        // the message that there are no templates.
        if (m_tool->isLoadingTemplates.value()) {
            content = scene_forms::progressIndicator();
        } else if (m_tool->templates.isEmpty()) {
            content = scene_forms::centredText(t().addons().noTemplatesAvailable());
        } else {
            content = new QWidget;
            auto* tabColumn = new QVBoxLayout(content);
            tabColumn->setContentsMargins(0, 0, 0, 0);
            tabColumn->setSpacing(kGridGap);
            if (QWidget* line = buildCategoryLine())
                tabColumn->addWidget(line);
            // The cast is unchecked, so it relies on buildTemplateGrid() returning an
            // AddonTemplateGrid; it is needed to reach the hover callback.
            auto* grid = static_cast<AddonTemplateGrid*>(buildTemplateGrid(m_tool->filteredTemplates()));
            const QPointer<VisualEffectSettingsController> tool(m_tool);
            grid->setOnTemplateHover([tool](const QString& id) {
                if (tool)
                    tool->hoveredTemplateId = id;
            });
            tabColumn->addWidget(grid);
        }
    }
    if (!content)
        return nullptr;
    // The content sits at the top of the scrolling area.
    auto* box = new QWidget;
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    boxColumn->addWidget(content);
    // Absorbs the height left over, so short content is not stretched or centred.
    boxColumn->addStretch(1);
    return box;
}

} // namespace zarvi
