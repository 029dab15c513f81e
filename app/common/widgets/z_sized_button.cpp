/*
 * Turns a button's height and optional width into Qt size constraints. Both setters store their
 * value and go through updateGeometryPolicy(), which applies them together and asks for a new
 * layout and repaint.
 */
#include "common/widgets/z_sized_button.h"

namespace zarvi {

ZSizedButton::ZSizedButton(QWidget* parent) : ZButtonBase(parent)
{
    updateGeometryPolicy();
}

void ZSizedButton::setFixedButtonWidth(std::optional<int> width)
{
    m_width = width;
    updateGeometryPolicy();
}

void ZSizedButton::setButtonHeight(int height)
{
    m_height = height;
    updateGeometryPolicy();
}

QSize ZSizedButton::minimumSizeHint() const
{
    return {m_width.value_or(0), m_height};
}

void ZSizedButton::updateGeometryPolicy()
{
    setFixedHeight(m_height);
    if (m_width) {
        setFixedWidth(*m_width);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else {
        // Lifts the equal minimum and maximum left by setFixedWidth(), which would keep the button
        // from stretching.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    updateGeometry();
    update();
}

} // namespace zarvi
