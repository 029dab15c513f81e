/*
 * Keeps a small widget at set distances from its parent's edges. New insets, a resize of the
 * parent and each showing all lead to reposition(), which takes the size from sizeHint().
 */
#include "common/widgets/z_stack_overlay.h"

#include <QEvent>
#include <cmath>

namespace zarvi {

ZStackOverlay::ZStackOverlay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (parent)
        parent->installEventFilter(this);
}

void ZStackOverlay::setInsets(Insets insets)
{
    m_insets = insets;
    reposition();
}

void ZStackOverlay::reposition()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    // The size comes first because right and bottom insets subtract it: 40 wide in a 300 wide
    // parent with right 10 lands at x = 250.
    const QSize size = sizeHint();
    resize(size);
    const QSize area = parent->size();
    int x = 0, y = 0;
    // Left wins over right, and top over bottom; an axis with neither stays at 0.
    if (m_insets.left)
        x = int(std::lround(*m_insets.left));
    else if (m_insets.right)
        x = area.width() - size.width() - int(std::lround(*m_insets.right));
    if (m_insets.top)
        y = int(std::lround(*m_insets.top));
    else if (m_insets.bottom)
        y = area.height() - size.height() - int(std::lround(*m_insets.bottom));
    move(x, y);
    raise();
}

bool ZStackOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        reposition();
    return QWidget::eventFilter(watched, event);
}

void ZStackOverlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reposition();
}

} // namespace zarvi
