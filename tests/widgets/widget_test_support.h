#pragma once
#include <QColor>
#include <QImage>
#include <QString>

class QWidget;

namespace zarvi::test {

// Renders the widget (laid out at its current size) over black into an image.
QImage render(QWidget* widget);
// True when the two colours differ by at most `tolerance` in every channel.
bool near(const QColor& a, const QColor& b, int tolerance = 6);

} // namespace zarvi::test
