/*
 * Builds the editor's two vertical tool bars, the presets panel and the left panel with its
 * folding sections. The bars and the left panel keep no tool state of their own: taps and toggles
 * go to a controller taken from the container, and its change signals make the bars repaint and
 * the left panel show, hide or unfold. The left bar and the left panel both use
 * LeftToolController, which is how a tap in the one opens the other. The lists of items, sections
 * and tools are matched by index, so their order matters.
 */
#include "features/editor/screens/tool_bars/tool_bars.h"

#include "common/widgets/z_svg_icon.h"
#include "features/editor/controllers/tool_bar_controllers.h"
#include "features/editor/screens/panel_tools/expand_section.h"
#include "features/editor/screens/panel_tools/tool_panel_frame.h"
#include "features/editor/screens/tool_bars/z_tool_item.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarvi {

namespace {

// Opens its own painter on the widget, so it must be called from that widget's paintEvent() with
// no other painter active. The inset of 0.5 puts the border, 1 wide and centred on the path, over
// exactly the outermost pixel.
void paintBar(QWidget* bar)
{
    QPainter painter(bar);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(bar->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(box, zPalette().surfaceToolPanel);
    painter.setPen(QPen(zPalette().borderChip, 1));
    painter.drawPath(box);
}

} // namespace

// ---------------------------------------------------------------- left bar

LeftTool::LeftTool(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_controller(LeftToolController::registeredIn(container))
{
    setObjectName(QStringLiteral("leftTool"));
    setFixedWidth(kWidth);
    // Maximum makes the size hint the upper limit, so the bar ends below its last item instead of
    // stretching down the window as the right bar does.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    column->addWidget(
        item(QStringLiteral("assets/icons/left_tool/home-line.svg"), QStringLiteral("Home"), LeftFunctionTool::home));
    column->addWidget(new ZToolBarDivider(this));
    column->addWidget(item(QStringLiteral("assets/icons/left_tool/magic-wand-icon.svg"), QStringLiteral("Preset"),
                           LeftFunctionTool::showLeftPanel));
    column->addWidget(new ZToolBarDivider(this));
    column->addWidget(item(QStringLiteral("assets/icons/left_tool/star-icon.svg"), QStringLiteral("Ai Auto"),
                           LeftFunctionTool::aiAuto));
    // Every item is repainted because one change can affect two of them, the tool that was active
    // and the one that now is. The items' behaviours read the controller when called, so there is
    // no state to copy over.
    bindObservables({&m_controller.activeTools, &m_controller.hoverItem}, this, [this] {
        for (ZToolItem* each : m_items)
            each->update();
    });
}

// Makes an item owned by the bar and records it for the repaint above; the caller still has to
// place it in the column.
ZToolItem* LeftTool::item(const QString& icon, const QString& label, LeftFunctionTool tool)
{
    // The callbacks hold the controller and the tool, not the bar, so the controller has to
    // outlive the items.
    LeftToolController* controller = &m_controller;
    ZToolItem::Behaviour behaviour;
    behaviour.isActive = [controller, tool] { return controller->isActive(tool); };
    behaviour.isHovering = [controller, tool] { return controller->isHovering(tool); };
    behaviour.onTap = [controller, tool] { controller->menuOnTap(tool); };
    auto* made = new ZToolItem(icon, label, behaviour, this);
    m_items.append(made);
    return made;
}

void LeftTool::paintEvent(QPaintEvent*)
{
    paintBar(this);
}

// ---------------------------------------------------------------- right bar

const QList<ZRightTool::Entry>& ZRightTool::entries()
{
    // Built on the first call and kept for the whole run. base has to come first, as the list is
    // made from it. The order here is the order on screen and also the index that item() relies
    // on.
    static const QString base = QStringLiteral("assets/icons/right_tool/");
    // The label is only display text, so look tools up by their FunctionTool: "Witness", for one,
    // stands for eye. The last icon lies outside the base folder and gives its whole path.
    static const QList<Entry> list = {
        {QStringLiteral("Select"), FunctionTool::select, base + QStringLiteral("cursor-icon.svg")},
        {QStringLiteral("Crop"), FunctionTool::crop, base + QStringLiteral("crop-icon.svg")},
        {QStringLiteral("Back"), FunctionTool::back, base + QStringLiteral("flip-backward.svg")},
        {QStringLiteral("Pen"), FunctionTool::pen, base + QStringLiteral("brush-icon.svg")},
        {QStringLiteral("Skin Retouch"), FunctionTool::skinRetouch, base + QStringLiteral("skin-retouch.svg")},
        {QStringLiteral("Makeup"), FunctionTool::makeup, base + QStringLiteral("brush-icon-2.svg")},
        {QStringLiteral("Lip"), FunctionTool::lip, base + QStringLiteral("lip-icon.svg")},
        {QStringLiteral("Witness"), FunctionTool::eye, base + QStringLiteral("witness-icon.svg")},
        {QStringLiteral("Hair"), FunctionTool::hair, base + QStringLiteral("hair-icon.svg")},
        {QStringLiteral("Slim"), FunctionTool::slim, base + QStringLiteral("slim-fit.svg")},
        {QStringLiteral("Body Shape"), FunctionTool::bodyShape, base + QStringLiteral("fat.svg")},
        {QStringLiteral("History"), FunctionTool::history, QStringLiteral("assets/icons/refresh-icon.svg")},
    };
    return list;
}

ZRightTool::ZRightTool(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_controller(RightToolController::registeredIn(container))
{
    setObjectName(QStringLiteral("rightTool"));
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    RightToolController* controller = &m_controller;
    for (const Entry& entry : entries()) {
        // Copied so that each callback holds its own value and not a reference to the entry.
        const FunctionTool tool = entry.tool;
        ZToolItem::Behaviour behaviour;
        behaviour.isActive = [controller, tool] { return controller->isActive(tool); };
        behaviour.isHovering = [controller, tool] { return controller->isHovering(tool); };
        behaviour.onTap = [controller, tool] { controller->menuOnTap(tool); };
        // Hover goes through the controller as well: entering sets the hover item, leaving clears
        // it, and the resulting change repaints the bar.
        behaviour.onEnter = [controller, tool] { controller->changeHoverItem(tool); };
        behaviour.onLeave = [controller] { controller->resetHoverItem(); };
        auto* made = new ZToolItem(entry.icon, entry.label, behaviour, this);
        made->setObjectName(QStringLiteral("rightTool_") + enumName(tool));
        m_items.append(made);
        column->addWidget(made);
        // Splits the twelve tools into groups of four, three, four and one. The dividers are not
        // added to m_items, which would shift its indexes against entries().
        if (tool == FunctionTool::pen || tool == FunctionTool::lip || tool == FunctionTool::bodyShape)
            column->addWidget(new ZToolBarDivider(this));
    }
    // Takes the spare height of the expanding bar, so the items stay packed at the top.
    column->addStretch(1);
    bindObservables({&m_controller.activeTools, &m_controller.hoverItem}, this, [this] {
        for (ZToolItem* each : m_items)
            each->update();
    });
}

// Works because the constructor adds exactly one item for each entry in the same order: lip is
// entry 6 and so m_items[6]. A tool without an entry gives null.
ZToolItem* ZRightTool::item(FunctionTool tool) const
{
    for (int i = 0; i < entries().size(); ++i)
        if (entries()[i].tool == tool)
            return m_items[i];
    return nullptr;
}

void ZRightTool::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), zPalette().surfaceToolPanel);
    // The bar fills its whole rectangle without rounding, so the border is just a column one pixel
    // wide on its left side.
    painter.fillRect(QRect(0, 0, 1, height()), zPalette().borderChip);
}

// ---------------------------------------------------------------- presets

PresetPanel::PresetPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("presetPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(ZSpacing::m);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(ZSpacing::s);
    for (const QString& text : {QStringLiteral("Suggest"), QStringLiteral("My preset")}) {
        auto* chip = new ZChoiceChip(this);
        chip->setText(text);
        // Never selected; choosing one does nothing.
        chip->setOnTap({});
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    column->addWidget(new ZToolDivider(this));
    auto* row = new QHBoxLayout;
    auto* all = new QLabel(QStringLiteral("All presets"), this);
    all->setFont(ZAppTheme::font(14, QFont::Medium));
    all->setStyleSheet(ZStyleSheets::textColour(zPalette().textPrimary));
    row->addWidget(all);
    row->addStretch(1);
    auto* plus = new QLabel(this);
    // Rendered once, with the palette colour and pixel ratio that hold during construction. It is
    // a plain label and reacts to no tap.
    plus->setPixmap(ZSvgIcon::pixmap(QStringLiteral("assets/icons/plus-circle-icon.svg"),
                                     ZLayoutMetrics::iconLargeSize(), zPalette().textPrimary, devicePixelRatioF()));
    plus->setFixedSize(ZLayoutMetrics::iconLargeSize());
    row->addWidget(plus);
    column->addLayout(row);
}

void PresetPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), zPalette().surfaceToolPanel);
}

// ---------------------------------------------------------------- left panel

LeftPanel::LeftPanel(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_controller(LeftToolController::registeredIn(container))
{
    setObjectName(QStringLiteral("leftPanel"));
    setFixedWidth(kWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel's own colour behind the sections (a viewport paints black).
    scroll->setStyleSheet(ZStyleSheets::toolPanelScrollArea());
    auto* list = new QWidget(scroll);
    // Kept because sizeHint() measures the height of this list.
    m_list = list;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_renderTool(QStringLiteral("Presets"), new PresetPanel, LeftFunctionTool::preset));
    // The LUT section has a body of height 0, so unfolding it reveals nothing below its heading.
    auto* lut = new QWidget;
    lut->setFixedHeight(0);
    column->addWidget(_renderTool(QStringLiteral("LUT"), lut, LeftFunctionTool::lut));
    column->addStretch(1);
    // Set after the list has its layout, as QScrollArea requires for the content to be laid out.
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    // The sections must exist by now, since follow() goes through them. The first pass takes over
    // the controller's state without animation; later changes are animated.
    follow(false);
    connect(&m_controller.activeTools, &ObservableBase::changed, this, [this] { follow(true); });
}

// Adds to m_sections and m_tools together, as follow() pairs them by index. A toggle is reported
// to the controller, and the change of activeTools then comes back through follow(), so a section
// also follows when its tool is opened from elsewhere.
ExpandSection* LeftPanel::_renderTool(const QString& label, QWidget* view, LeftFunctionTool tool)
{
    auto* section = new ExpandSection(label, view, this);
    LeftToolController* controller = &m_controller;
    section->setOnToggle([controller, tool](bool open) { controller->setOpen(tool, open); });
    m_sections.append(section);
    m_tools.append(tool);
    // Tells the parent's layout to ask for the size hint again, so the panel grows and shrinks
    // with its sections.
    connect(section, &ExpandSection::heightChanged, this, [this] { updateGeometry(); });
    return section;
}

// Asks for the full height of the list, so scrolling is needed only when the parent grants less.
// The check covers a call made before the list exists.
QSize LeftPanel::sizeHint() const
{
    return {kWidth, m_list ? m_list->sizeHint().height() : 0};
}

// showLeftPanel decides whether the panel is visible at all, while preset and lut each decide
// about one section. Calling show() without a parent would open the panel as a window of its own.
void LeftPanel::follow(bool animate)
{
    // Shown only while Preset is open (a panel without a parent is shown
    // by whoever holds it).
    if (!m_controller.isActive(LeftFunctionTool::showLeftPanel))
        hide();
    else if (parentWidget())
        show();
    // Runs for a hidden panel as well, so its sections are already right when it appears.
    for (int i = 0; i < m_sections.size(); ++i)
        m_sections[i]->setExpanded(m_controller.isActive(m_tools[i]), animate);
}

void LeftPanel::paintEvent(QPaintEvent*)
{
    paintBar(this);
}

} // namespace zarvi
