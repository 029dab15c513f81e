/*
 * Builds a strip of self-painted tab labels and reports a left click on one by its index. A click
 * does not move the mark: the owner has to answer the tap by calling setCurrent, which passes the
 * new state to each label. The strip keeps its own copy of the current number and does not watch
 * the owner's.
 */
#include "features/app/screens/addon_detail/widgets/right_panel/settings_forms/addon_tab_header.h"

#include "utils/theme/z_app_theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace zarvi {

AddonTabLabel::AddonTabLabel(const QString& text, bool current, QWidget* parent)
    : QWidget(parent), m_text(text), m_current(current)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The text is painted rather than held by a child label, so assistive tools need it given
    // here.
    setAccessibleName(text);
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
    font.setPointSizeF(kPointSize);
    // Both weights take the room of the medium one, so the strip keeps its
    // place when the tab changes.
    font.setWeight(QFont::Medium);
    return font;
}

// The bar sets the least width: a text of 30 pixels gets 40, one of 55 gets 57. The height adds 8
// to the text for the gap and the bar.
QSize AddonTabLabel::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    const int width = std::max(kBarWidth, metrics.horizontalAdvance(m_text) + 2);
    return {width, metrics.height() + kBarGap + kBarHeight};
}

void AddonTabLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = labelFont();
    // Changes only the drawn weight; the size hint keeps measuring in medium.
    font.setWeight(m_current ? QFont::Medium : QFont::Normal);
    painter.setFont(font);
    painter.setPen(m_current ? zPalette().white : zPalette().textHint);
    const QFontMetrics metrics(font);
    painter.drawText(QRect(0, 0, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    if (m_current)
        painter.fillRect(QRect(0, height() - kBarHeight, kBarWidth, kBarHeight), zPalette().primary);
}

void AddonTabLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A release can arrive from outside the label after a press on it; the rectangle test lets the
    // user cancel that way.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        // Runs a copy, so the function stays alive even if the tap replaces it or deletes the
        // label.
        const auto tap = m_onTap;
        tap();
    }
}

AddonTabHeader::AddonTabHeader(const QStringList& labels, int current, std::function<void(int)> onTap, int spacing,
                               QWidget* parent)
    : QWidget(parent), m_current(current)
{
    setObjectName(QStringLiteral("addonTabHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (int i = 0; i < labels.size(); ++i) {
        auto* label = new AddonTabLabel(labels.at(i), i == current, this);
        label->setObjectName(QStringLiteral("addonTab%1").arg(i));
        label->setOnTap([onTap, i] {
            if (onTap)
                onTap(i);
        });
        row->addWidget(label);
        m_labels.append(label);
    }
    // Takes up the spare width and keeps the labels at the left.
    row->addStretch(1);
}

// Labels whose state stays the same skip the repaint.
void AddonTabHeader::setCurrent(int current)
{
    m_current = current;
    for (int i = 0; i < m_labels.size(); ++i)
        m_labels.at(i)->setCurrent(i == current);
}

} // namespace zarvi
