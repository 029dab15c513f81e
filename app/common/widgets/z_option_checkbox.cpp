/*
 * Draws and drives a one-row check box whose state lives in an outside Observable<bool>, not in
 * the widget. Left clicks, the space and enter keys and the accessibility action all end in
 * toggle(), which writes the flipped value. The binding made in the constructor then repaints the
 * row and tells assistive tools. Painting reads the value back through isChecked(); without an
 * observable the row stays unticked and toggling does nothing.
 */
#include "common/widgets/z_option_checkbox.h"

#include "common/widgets/z_accessible.h"
#include "common/widgets/z_paint.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zarvi {

namespace {
constexpr int kGap = 8;
constexpr qreal kMark = 18; // the drawn box inside the 24 x 24 tap area

ZTextStyle labelStyle()
{
    return zText().bodySmall.withColor(zPalette().textMuted);
}
} // namespace

ZOptionCheckbox::ZOptionCheckbox(const QString& label, Observable<bool>* value, QWidget* parent)
    : QWidget(parent), m_label(label), m_value(value)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(m_label);
    makeAccessible(this, ZAccessibleControl::checkable([this] { toggle(); }, [this] { return isChecked(); }));
    if (m_value)
        bindObservable(*m_value, this, [this] {
            update();
            QAccessible::State changed;
            // The event carries a mask of which states changed, not their new values.
            changed.checked = true;
            QAccessibleStateChangeEvent event(this, changed);
            QAccessible::updateAccessibility(&event);
        });
}

QRect ZOptionCheckbox::boxRect() const
{
    return QRect(0, (height() - kBox) / 2, kBox, kBox);
}

QSize ZOptionCheckbox::sizeHint() const
{
    const QFontMetrics fm(labelStyle().font());
    return {kBox + kGap + fm.horizontalAdvance(m_label), qMax(kBox, fm.height())};
}

void ZOptionCheckbox::toggle()
{
    if (m_value)
        m_value->set(!m_value->value());
}

void ZOptionCheckbox::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the release counts, so dragging off the row before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        toggle();
}

void ZOptionCheckbox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        toggle();
        // Skipping the base call leaves the event accepted, so the parent does not handle the key
        // too.
        return;
    }
    QWidget::keyPressEvent(event);
}

void ZOptionCheckbox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF box = QRectF(boxRect());
    const QRectF mark(box.center().x() - kMark / 2, box.center().y() - kMark / 2, kMark, kMark);
    ZCheckboxTheme theme = ZAppTheme::current().checkbox;
    theme.outlineWidth = 1;
    zpaint::checkbox(p, mark, isChecked(), theme);
    // The label starts at 24 + 8 = 32, so a 200 wide row leaves it 168 before it is elided.
    const QRectF text(box.right() + kGap, 0, width() - box.right() - kGap, height());
    const ZTextStyle style = labelStyle();
    zpaint::text(p, text, Qt::AlignLeft | Qt::AlignVCenter,
                 QFontMetrics(style.font()).elidedText(m_label, Qt::ElideRight, int(text.width())), style);
}

} // namespace zarvi
