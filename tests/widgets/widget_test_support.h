#pragma once
#include <QColor>
#include <QImage>
#include <QString>

class QWidget;

namespace zarvi::test {

// Renders the widget (laid out at its current size) over black into an image.
QImage render(QWidget* widget);
// Saves a picture of the widget under the artefact folder; returns the path.
QString saveArtifact(QWidget* widget, const QString& name);
// True when the two colours differ by at most `tolerance` in every channel.
bool near(const QColor& a, const QColor& b, int tolerance = 6);
// Number of distinct colours (a blank picture has one).
int distinctColours(const QImage& image);

} // namespace zarvi::test
