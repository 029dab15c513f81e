/*
 * Provides the common parts of the tool panels: a padded frame with a painted background and a
 * content column, plus a selectable chip, a switch and a divider line. Panels add their widgets to
 * the content column, which the dimmer can cover without touching the frame's background. The chip
 * only reports a tap and waits for its owner to select it, while the switch writes directly to the
 * flag it observes.
 */
#include "features/editor/screens/panel_tools/tool_panel_frame.h"

#include "common/styles/z_gradient_background.h"
#include "features/editor/screens/panel_tools/editor_job_dimmer.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace zarvi {

namespace {
constexpr int kChipPadding = 14;
constexpr int kChipPx = 13;
} // namespace

// Delegates first, because the dimmer needs m_content, which the other constructor creates. A
// frame built through that constructor alone has no dimmer from here.
ToolPanelFrame::ToolPanelFrame(ServiceContainer& container, QWidget* parent) : ToolPanelFrame(parent)
{
    m_dimmer = new EditorJobDimmer(container, m_content);
}

ToolPanelFrame::ToolPanelFrame(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    outer->setSpacing(0);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("toolPanelContent"));
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(ZLayoutMetrics::groupGap);
    m_layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    outer->addWidget(m_content);
}

void ToolPanelFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ZGradientBackground::bgToolPanel(painter, QRectF(rect()));
}

ZChoiceChip::ZChoiceChip(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ZChoiceChip::setText(const QString& text)
{
    m_text = text;
    setAccessibleName(text);
    // The chip has a fixed size policy, so the layout must ask for sizeHint() again; otherwise a
    // longer translation would be drawn in the old width.
    updateGeometry();
    update();
}

void ZChoiceChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

// Measures with the same font as paintEvent(); a change to one must be made in both. A text 40
// pixels wide gives a chip of 40 + 2 * 14 = 68.
QSize ZChoiceChip::sizeHint() const
{
    const QFontMetrics metrics(ZAppTheme::font(kChipPx, QFont::Medium));
    return {metrics.horizontalAdvance(m_text) + 2 * kChipPadding, kHeight};
}

void ZChoiceChip::paintEvent(QPaintEvent*)
{
    const ZPalette& palette = zPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the centre of the 1 pixel outline on pixel centres, which keeps it
    // sharp and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.primary);
    } else {
        painter.setPen(QPen(palette.borderGrey, 1));
        painter.setBrush(palette.surfaceField);
    }
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(m_selected ? palette.white : palette.textMuted);
    painter.setFont(ZAppTheme::font(kChipPx, QFont::Medium));
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

// Leaves m_selected as it is, so the owner can keep a group of chips exclusive through
// setSelected().
void ZChoiceChip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

// Keeps a reference to the flag and no state of its own, so the flag must outlive the switch.
// Changes made elsewhere repaint it too.
ZSwitch::ZSwitch(Observable<bool>& flag, QWidget* parent) : QWidget(parent), m_flag(flag)
{
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    bindObservable(m_flag, this, [this] { update(); });
}

void ZSwitch::paintEvent(QPaintEvent*)
{
    const ZPalette& palette = zPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = m_flag.value();
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? palette.primary : palette.surfaceInactive);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // Leaves 3 pixels around the knob. In a switch 40 wide and 24 high, for example, the knob
    // would be 18 across and sit at x 3 when off and 40 - 3 - 18 = 19 when on.
    const qreal knob = height() - 6;
    const qreal x = on ? width() - 3 - knob : 3;
    painter.setBrush(palette.white);
    painter.drawEllipse(QRectF(x, 3, knob, knob));
}

void ZSwitch::mouseReleaseEvent(QMouseEvent* event)
{
    // No update() is needed here, since setting the flag repaints the switch through the binding
    // made in the constructor.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_flag.set(!m_flag.value());
}

ZToolDivider::ZToolDivider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(ZLayoutMetrics::dividerThickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ZToolDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), zPalette().borderChip);
}

} // namespace zarvi
