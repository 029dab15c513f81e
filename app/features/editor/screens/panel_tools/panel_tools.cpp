/*
 * Stacks the editor's tool panels as expandable sections in a scroll area and swaps that area for
 * the step history while the history tool is active. The controller's active tools are the one
 * source of truth: a header toggle only reports to the controller, and follow() then brings
 * sections and stack into line with it. Sections and dimmers sit in lists parallel to the tool
 * list, so lookups go by index. The skin retouch panel works in a similar way, with switches that
 * write straight to the controller's flags and labels matched to them by position.
 */
#include "features/editor/screens/panel_tools/panel_tools.h"

#include "core/service_container.h"
#include "features/editor/controllers/tool_bar_controllers.h"
#include "features/editor/screens/history_panel.h"
#include "features/editor/screens/panel_tools/body_shape_panel.h"
#include "features/editor/screens/panel_tools/editor_job_dimmer.h"
#include "features/editor/screens/panel_tools/expand_section.h"
#include "features/editor/screens/panel_tools/eye_panel.h"
#include "features/editor/screens/panel_tools/makeup_panel.h"
#include "features/editor/services/undo_redo_controller.h"
#include "features/services/tool_state/tool_settings_holders.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_style_sheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zarvi {

// ---------------------------------------------------------------- skin retouch

SkinRetouchPanel::SkinRetouchPanel(ServiceContainer& container, QWidget* parent)
    : ToolPanelFrame(container, parent), m_controller(ensureEditorHolder<SkinRetouchController>(container))
{
    setObjectName(QStringLiteral("skinRetouchPanel"));
    contentLayout()->setSpacing(0);
    // The order here must match the texts in retranslate(): row i gets its switch from flags[i]
    // and its words from texts[i], with nothing else linking the two.
    Observable<bool>* flags[] = {&m_controller.skinSmoothSelected, &m_controller.skinLighteningSelected,
                                 &m_controller.skinWhitePinkSelected, &m_controller.facialDetailSelected};
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            contentLayout()->addWidget(new ZToolDivider(content()));
        contentLayout()->addWidget(_buildApplyTool(*flags[i]));
    }
    retranslate();
    // Passing this as the context ends the connection with the panel, so the lambda cannot run on
    // a destroyed one.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { retranslate(); });
}

// Appends the label and the switch together, so one index finds both parts of a row. The row comes
// back without text; retranslate() fills it in once all rows exist.
QWidget* SkinRetouchPanel::_buildApplyTool(Observable<bool>& flag)
{
    auto* row = new QWidget(content());
    row->setFixedHeight(44);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(row);
    label->setFont(ZAppTheme::font(14, QFont::Medium));
    label->setStyleSheet(ZStyleSheets::textColour(zPalette().textPrimary));
    layout->addWidget(label, 1);
    auto* toggle = new ZSwitch(flag, row);
    layout->addWidget(toggle);
    m_labels.append(label);
    m_switches.append(toggle);
    return row;
}

void SkinRetouchPanel::retranslate()
{
    const QString texts[] = {t().skinRetouch().skinSmooth(), t().skinRetouch().skinLightening(),
                             t().skinRetouch().skinWhitePink(), t().skinRetouch().facialDetail()};
    // Bounded by the number of rows, not of texts: a further flag in the constructor needs a
    // further text here, or the loop reads past the array.
    for (int i = 0; i < m_labels.size(); ++i) {
        m_labels[i]->setText(texts[i]);
        m_switches[i]->setAccessibleName(texts[i]);
    }
}

// ---------------------------------------------------------------- host

PanelTools::PanelTools(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_controller(RightToolController::registeredIn(container))
{
    setObjectName(QStringLiteral("panelTools"));
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The titles keep the language of this moment.
    m_tools = {
        {t().panelTools().skinRetouch(), new SkinRetouchPanel(container), FunctionTool::skinRetouch},
        {t().panelTools().makeup(), new MakeupPanel(container), FunctionTool::makeup},
        {t().panelTools().eye(), new EyePanel(container), FunctionTool::eye},
        {t().panelTools().lip(), new LipPanel(container), FunctionTool::lip},
        {t().panelTools().bodyShape(), new BodyShapePanel(container), FunctionTool::bodyShape},
    };
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Walks m_tools and uses m_controller, so it may run only after the tool list has been filled.
    m_sectionsView = _renderTool();
    m_scroll->setWidget(m_sectionsView);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The panel's own colour behind the sections (a viewport paints black).
    m_scroll->setStyleSheet(ZStyleSheets::toolPanelScrollArea());
    m_stack->addWidget(m_scroll);
    // The first pass adopts the tools that are already active, without animation. It needs the
    // sections and the stack, so it stays behind their construction.
    follow(false);
    connect(&m_controller.activeTools, &ObservableBase::changed, this, [this] { follow(true); });
}

QWidget* PanelTools::_renderTool()
{
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    RightToolController* controller = &m_controller;
    for (const ToolItem& item : m_tools) {
        auto* section = new ExpandSection(item.title, item.panel, list);
        const FunctionTool tool = item.tool;
        section->setObjectName(QStringLiteral("panelSection_") + enumName(tool));
        // The click does not open the section itself; follow() does that when activeTools changes.
        // The lambda holds the controller pointer and a copy of the tool, since the loop variable
        // is gone by the time of a click.
        section->setOnToggle([controller, tool](bool open) { controller->setOpen(tool, open); });
        // On the box around the panel: the panels dim their own content.
        m_dimmers.append(new EditorReadyDimmer(m_container, section->bodyBox()));
        // One dimmer and one section are appended for each entry of m_tools, in its order;
        // section(), readyDimmer() and follow() depend on these equal indexes.
        m_sections.append(section);
        column->addWidget(section);
    }
    // Takes up the spare height, so that collapsed sections stay together at the top.
    column->addStretch(1);
    return list;
}

HistoryPanel* PanelTools::_renderHistory()
{
    return new HistoryPanel(m_container.find<UndoRedoController>(), this);
}

// Returns null for a tool that has no section here, such as FunctionTool::history.
ExpandSection* PanelTools::section(FunctionTool tool) const
{
    for (int i = 0; i < m_tools.size(); ++i)
        if (m_tools[i].tool == tool)
            return m_sections[i];
    return nullptr;
}

EditorReadyDimmer* PanelTools::readyDimmer(FunctionTool tool) const
{
    for (int i = 0; i < m_tools.size(); ++i)
        if (m_tools[i].tool == tool)
            return m_dimmers[i];
    return nullptr;
}

// Brings the view into line with the controller and can be run repeatedly: m_history doubles as
// the record of which page is shown, so an unchanged state builds and removes nothing. The
// sections are updated even behind the history, which leaves them correct when it closes.
void PanelTools::follow(bool animate)
{
    const bool history = m_controller.isActive(FunctionTool::history);
    if (history && !m_history) {
        m_history = _renderHistory();
        m_stack->addWidget(m_history);
        m_stack->setCurrentWidget(m_history);
    } else if (!history && m_history) {
        // The sections come to the front before the history page leaves the stack. deleteLater()
        // lets a handler of that page that is still running finish first, and the cleared pointer
        // makes the next opening build a new view.
        m_stack->setCurrentWidget(m_scroll);
        m_stack->removeWidget(m_history);
        m_history->deleteLater();
        m_history = nullptr;
    }
    // Without an animation while the sections are not on screen.
    for (int i = 0; i < m_tools.size(); ++i)
        m_sections[i]->setExpanded(m_controller.isActive(m_tools[i].tool), animate && !history);
}

void PanelTools::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), zPalette().surfaceToolPanel);
}

} // namespace zarvi
