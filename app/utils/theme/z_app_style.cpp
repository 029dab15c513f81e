#include "utils/theme/z_app_style.h"

#include "common/widgets/z_paint.h"
#include "utils/theme/z_app_theme.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QtMath>
#include <map>
#include <tuple>

namespace zarvi {

ZAppStyle::ZAppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int ZAppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return ZAppTheme::current().scrollbar.thickness;
    case PM_ScrollBarSliderMin:
        return 24;
    case PM_MenuVMargin:
    case PM_MenuHMargin:
    case PM_MenuPanelWidth:
        return 0;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int ZAppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const
{
    if (hint == SH_ScrollBar_Transient)
        return 0; // the track is always shown
    if (hint == SH_ScrollBar_LeftClickAbsolutePosition)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect ZAppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    // No arrow buttons: the groove is the whole bar.
    const QRect r = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? r.width() : r.height();
    const int range = bar->maximum - bar->minimum;
    int thumb = range > 0 ? int(qint64(length) * bar->pageStep / (range + bar->pageStep)) : length;
    thumb = qBound(qMin(length, 24), thumb, length);
    const int pos = range > 0 ? sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - thumb,
                                                        bar->upsideDown)
                              : 0;
    const QRect slider =
        horizontal ? QRect(r.x() + pos, r.y(), thumb, r.height()) : QRect(r.x(), r.y() + pos, r.width(), thumb);
    switch (sub) {
    case SC_ScrollBarSlider:
        return slider;
    case SC_ScrollBarGroove:
        return r;
    case SC_ScrollBarAddPage:
        return horizontal ? QRect(slider.right() + 1, r.y(), r.right() - slider.right(), r.height())
                          : QRect(r.x(), slider.bottom() + 1, r.width(), r.bottom() - slider.bottom());
    case SC_ScrollBarSubPage:
        return horizontal ? QRect(r.x(), r.y(), slider.left() - r.x(), r.height())
                          : QRect(r.x(), r.y(), r.width(), slider.top() - r.y());
    default:
        return QRect();
    }
}

QStyle::SubControl ZAppStyle::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                                    const QPoint& pos, const QWidget* widget) const
{
    if (control != CC_ScrollBar)
        return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
    for (SubControl sub : {SC_ScrollBarSlider, SC_ScrollBarAddPage, SC_ScrollBarSubPage})
        if (subControlRect(control, option, sub, widget).contains(pos))
            return sub;
    return SC_None;
}

// A bar of the scroll bar: its rounded rectangle drawn once into a pixmap
// and copied in bands (see zpaint::pixmapInBands). Filled directly, the few
// hundred pixels of a tall thin bar cost every scrolled frame a round of
// thread wake-ups, twice.
void ZAppStyle::drawBar(QPainter& painter, const QRect& rect, const QColor& colour, qreal radius)
{
    if (rect.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The bars drawn once for each size, colour and pixel ratio: a list
    // repaints its bar on every scrolled frame. (Kept here rather than in
    // the pixmap cache, whose text key cost more to build than the copy.)
    using Key = std::tuple<int, int, QRgb, qreal, qreal>;
    static std::map<Key, QPixmap> bars;
    static const bool cleared = [] {
        // Pixmaps are let go while the application still stands.
        qAddPostRoutine([] { bars.clear(); });
        return true;
    }();
    Q_UNUSED(cleared);
    const Key key{rect.width(), rect.height(), colour.rgba(), radius, ratio};
    auto found = bars.find(key);
    if (found == bars.end()) {
        if (bars.size() >= 64) // the lengths of a window being resized
            bars.clear();
        QPixmap bar(QSize(qCeil(rect.width() * ratio), qCeil(rect.height() * ratio)));
        bar.setDevicePixelRatio(ratio);
        bar.fill(Qt::transparent);
        QPainter p(&bar);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(rect.size())), radius, radius);
        p.end();
        found = bars.emplace(key, bar).first;
    }
    zpaint::pixmapInBands(painter, rect.topLeft(), found->second);
}

void ZAppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                   const QWidget* widget) const
{
    if (control != CC_ScrollBar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const ZScrollbarTheme& theme = ZAppTheme::current().scrollbar;
    const qreal radius = qMin<qreal>(theme.radius, theme.thickness / 2.0);
    drawBar(*painter, option->rect, theme.track, radius);
    drawBar(*painter, subControlRect(control, option, SC_ScrollBarSlider, widget), theme.thumb, radius);
}

} // namespace zarvi
