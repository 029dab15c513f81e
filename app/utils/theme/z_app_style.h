#pragma once
#include <QProxyStyle>

namespace zarvi {

// The application's widget style: Fusion with the theme's thin scroll bars
// (3 px, rounded thumb on an always visible grey track) and menus without
// inner padding. Drawn in code rather than with a style sheet, so widgets
// keep the palettes they set.
class ZAppStyle : public QProxyStyle {
    Q_OBJECT
public:
    ZAppStyle();
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& pos,
                                     const QWidget* widget = nullptr) const override;

private:
    static void drawBar(QPainter& painter, const QRect& rect, const QColor& colour, qreal radius);
};

} // namespace zarvi
