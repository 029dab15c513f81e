#pragma once
#include <QObject>
#include <QPoint>

class QAbstractScrollArea;

namespace zarvi {

// Scrolling of a horizontal line (a chip row, a strip of cards): a wheel
// event moves it by its vertical delta, or by its horizontal delta when the
// vertical one is 0, clamped to the line's extent and applied at once; a
// press and drag on the line moves it too.
class HorizontalWheelScroll : public QObject {
    Q_OBJECT
public:
    // Installs the helper on the area (it becomes the helper's parent).
    static HorizontalWheelScroll* install(QAbstractScrollArea* area);
    // The offset after a wheel event of these deltas (pixels or eighths of
    // degrees, as the event gives them), clamped to 0 … maximum.
    static int nextOffset(int current, int maximum, QPoint angleDelta, QPoint pixelDelta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit HorizontalWheelScroll(QAbstractScrollArea* area);
    QAbstractScrollArea* m_area;
    bool m_dragging = false;
    int m_dragStartX = 0;
    int m_dragStartOffset = 0;
};

} // namespace zarvi
