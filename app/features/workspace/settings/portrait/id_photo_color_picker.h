#pragma once
// The colour picker of the ID photo form's popover: two segments, "Primary"
// (a palette of primary colours with shades of the chosen one) and "Wheel"
// (a hue and saturation wheel over a shade slider). No buttons: every press
// and drag step reports the colour.
#include <QColor>
#include <QList>
#include <QWidget>

namespace zarvi {

class IdPhotoColorPicker : public QWidget {
    Q_OBJECT
public:
    enum class Segment { primary, wheel };
    static constexpr int kSegmentHeight = 32;
    static constexpr int kSwatch = 26;

    explicit IdPhotoColorPicker(QColor start, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    Segment segment() const { return m_segment; }
    void setSegment(Segment segment);
    // The primary palette and the shades of a colour, as drawn.
    static const QList<QColor>& primaryColors();
    static QList<QColor> shadesOf(const QColor& color);

    // Where things are, for a widget of the current size.
    QRect segmentRect(Segment segment) const;
    QRect wheelRect() const;
    QRect shadeSliderRect() const;
    QRect primarySwatchRect(int index) const;
    QRect shadeSwatchRect(int index) const;
    // The colour of the wheel at a point (none outside it), at the current shade.
    std::optional<QColor> wheelColorAt(const QPointF& point) const;

signals:
    void colorChanged(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Drag { none, wheel, shade };
    void pick(const QPointF& point, bool press);
    void choose(const QColor& color);

    QColor m_color;
    QColor m_base; // the primary colour whose shades are shown
    Segment m_segment = Segment::primary;
    Drag m_drag = Drag::none;
};

} // namespace zarvi
