#include "features/workspace/settings/shared/addon_tab_header.h"

#include "common/widgets/z_accessible.h"
#include "utils/theme/z_app_theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace zarvi {

namespace {

// What tells the two looks apart besides their sizes.
struct LookMetrics {
    // Added to the advance of the title's text.
    int textPadding;
    // Whether a title is at least as wide as its bar.
    bool widenToBar;
    int minHeight;
    // The height of a title beyond the font's, and the room below the
    // text's box.
    int roomBelow;
    int textBottom;
    // The bar: how far over the foot of the title, how round its corners.
    int barLift;
    qreal barRadius;
    // The text of the titles that are not current.
    QColor other;
};

LookMetrics metricsOf(AddonTabStyle::Look look)
{
    if (look == AddonTabStyle::Look::Underline)
        return {4, false, 36, 12, 6, 1, 1, QColor::fromRgba(0xFF98A2B3)};
    return {2, true, 0, 8, 8, 0, 0, zPalette().textHint};
}

} // namespace

AddonTabLabel::AddonTabLabel(const QString& text, bool current, const AddonTabStyle& style, QWidget* parent)
    : QWidget(parent), m_text(text), m_current(current), m_style(style)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    // A page tab: pressing it is a tap, the current one is selected.
    ZAccessibleControl control = ZAccessibleControl::button(
        [this] {
            if (m_onTap)
                m_onTap();
        },
        QAccessible::PageTab);
    control.selected = [this] { return m_current; };
    makeAccessible(this, std::move(control));
}

void AddonTabLabel::setCurrent(bool current)
{
    if (m_current == current)
        return;
    m_current = current;
    update();
}

QFont AddonTabLabel::labelFont() const
{
    QFont font = this->font();
    font.setPointSizeF(m_style.pointSize);
    // Both weights take the room of the medium one, so the strip keeps its
    // place when the tab changes.
    font.setWeight(QFont::Medium);
    return font;
}

QSize AddonTabLabel::sizeHint() const
{
    const LookMetrics look = metricsOf(m_style.look);
    const QFontMetrics metrics(labelFont());
    int width = metrics.horizontalAdvance(m_text) + look.textPadding;
    if (look.widenToBar)
        width = std::max(m_style.barWidth, width);
    return {width, std::max(look.minHeight, metrics.height() + look.roomBelow)};
}

void AddonTabLabel::paintEvent(QPaintEvent*)
{
    const LookMetrics look = metricsOf(m_style.look);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = labelFont();
    font.setWeight(m_current ? QFont::Medium : QFont::Normal);
    painter.setFont(font);
    painter.setPen(m_current ? zPalette().white : look.other);
    painter.drawText(QRect(0, 0, width(), height() - look.textBottom), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    if (!m_current)
        return;
    const QRect bar(0, height() - kBarHeight - look.barLift, std::min(m_style.barWidth, width()), kBarHeight);
    if (look.barRadius <= 0) {
        painter.fillRect(bar, zPalette().primary);
        return;
    }
    // In the strip's coordinates: the anti-aliased ends of a rounded bar
    // depend on them, and keep the look they had when the strip drew its
    // titles itself.
    painter.translate(-pos());
    painter.setPen(Qt::NoPen);
    painter.setBrush(zPalette().primary);
    painter.drawRoundedRect(QRectF(bar.translated(pos())), look.barRadius, look.barRadius);
}

void AddonTabLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        const auto tap = m_onTap;
        tap();
    }
}

AddonTabHeader::AddonTabHeader(const QStringList& labels, int current, std::function<void(int)> onTap,
                               const AddonTabStyle& style, QWidget* parent)
    : QWidget(parent), m_current(current), m_onTap(std::move(onTap))
{
    addLabels(labels, style);
}

AddonTabHeader::AddonTabHeader(const QStringList& labels, const Observable<int>* tab, std::function<void(int)> onTap,
                               const AddonTabStyle& style, QWidget* parent)
    : QWidget(parent), m_current(tab ? tab->value() : 0), m_onTap(std::move(onTap))
{
    addLabels(labels, style);
    if (tab)
        bindObservable(*tab, this, [this, tab] { setCurrent(tab->value()); });
}

void AddonTabHeader::addLabels(const QStringList& labels, const AddonTabStyle& style)
{
    setObjectName(QStringLiteral("addonTabHeader"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(style.spacing);
    for (int i = 0; i < labels.size(); ++i) {
        auto* label = new AddonTabLabel(labels.at(i), i == m_current, style, this);
        label->setObjectName(QStringLiteral("addonTab%1").arg(i));
        label->setOnTap([onTap = m_onTap, i] {
            if (onTap)
                onTap(i);
        });
        row->addWidget(label);
        m_labels.append(label);
    }
    row->addStretch(1);
}

void AddonTabHeader::setCurrent(int current)
{
    m_current = current;
    for (int i = 0; i < m_labels.size(); ++i)
        m_labels.at(i)->setCurrent(i == current);
}

QRect AddonTabHeader::titleRect(int index) const
{
    return index >= 0 && index < m_labels.size() ? m_labels.at(index)->geometry() : QRect();
}

void AddonTabHeader::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < m_labels.size(); ++i)
        if (m_labels.at(i)->geometry().contains(event->position().toPoint())) {
            // A copy: the tap may rebuild the form and this strip with it.
            const auto tap = m_onTap;
            if (tap)
                tap(i);
            return;
        }
}

} // namespace zarvi
