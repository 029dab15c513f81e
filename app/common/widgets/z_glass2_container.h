#pragma once
#include <QImage>
#include <QWidget>

namespace zarvi {

// The frosted-glass card of the sign-in and account screens: radius 20,
// a near-black grey body under a red-to-white diagonal sheen, a 1 px dark
// red border and an inner glow along the edge.
//
// Widgets cannot sample what is painted behind them, so the card does not
// blur its backdrop: its body is a dense translucent grey that dims and
// softens what lies behind.
class ZGlass2Container : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 20;
    explicit ZGlass2Container(QWidget* child = nullptr, int padding = 32, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage edgeImage(const QSize& size, qreal dpr) const;
    QWidget* m_child;
    QImage m_edge;
};

} // namespace zarvi
