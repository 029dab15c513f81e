#pragma once
// Pieces the personalization pages share: their text labels and the framed
// box their sections sit in.
#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace zarvi {

// A label of that pixel size and colour, bold when asked.
QLabel* pageLabel(const QString& text, int pixelSize, const QColor& colour, bool bold = false);

// A box with a 1 px border and rounded corners over the glass surface.
class PageFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zarvi
