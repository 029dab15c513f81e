#pragma once
// A widget's picture kept at its device size. What a widget paints that
// changes only with its size, its pixel ratio and a few values of its own
// (the key) is drawn once into a pixmap and copied on every later frame: a
// scrolled page repaints each visible widget on every step with nothing in
// it changed.
#include "common/widgets/z_paint.h"
#include "utils/helpers/background_task.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <cmath>
#include <functional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

template <typename Key>
class ZLayerPicture {
public:
    // Paints the kept picture at the widget's origin; first draws it with
    // `draw(QPainter&)` (over a transparent picture, in the widget's
    // coordinates) when there is none or the size, the ratio or `key`
    // changed.
    template <typename Draw>
    void paint(QPainter& painter, const QWidget& widget, const Key& key, Draw&& draw)
    {
        const QSize size = widget.size();
        const qreal ratio = widget.devicePixelRatioF();
        if (size.isEmpty())
            return;
        if (!holds(size, ratio, key)) {
            keep(QPixmap::fromImage(drawn(size, ratio, draw)), size, ratio, key);
            ++m_draws;
        }
        zpaint::pixmapInBands(painter, QPoint(0, 0), m_picture);
    }

    // Draws the picture for `key` on the draw-ahead pool, ahead of the
    // widget's next paint (a widget about to scroll into sight), and keeps
    // it when it is done, unless a picture was kept meanwhile; the widget is
    // then updated. `draw` runs on a pool thread: it must hold copies of
    // everything it draws and never touch the widget.
    void prepare(QWidget& widget, const Key& key, std::function<void(QPainter&)> draw)
    {
        const QSize size = widget.size();
        const qreal ratio = widget.devicePixelRatioF();
        if (size.isEmpty() || m_preparing || holds(size, ratio, key))
            return;
        m_preparing = true;
        prepareOnPool(QPointer<QWidget>(&widget), size, ratio, key, m_kept, std::move(draw)); // not awaited
    }
    bool isPreparing() const { return m_preparing; }

    // The key of the kept picture when one is kept at the widget's size and
    // ratio, else none.
    const Key* keptKey(const QWidget& widget) const
    {
        if (m_picture.isNull() || m_size != widget.size() || m_ratio != widget.devicePixelRatioF())
            return nullptr;
        return &m_key;
    }
    // Paints the kept picture as it is (while a newer one is drawn on the
    // pool).
    void paintKept(QPainter& painter) const { zpaint::pixmapInBands(painter, QPoint(0, 0), m_picture); }

    // Gives the pixmap back; the next paint draws it again.
    void release() { m_picture = QPixmap(); }
    bool isHeld() const { return !m_picture.isNull(); }
    // Times the picture was drawn (here or on the pool).
    int drawCount() const { return m_draws; }

private:
    bool holds(const QSize& size, qreal ratio, const Key& key) const
    {
        return !m_picture.isNull() && m_size == size && m_ratio == ratio && m_key == key;
    }
    void keep(QPixmap picture, const QSize& size, qreal ratio, const Key& key)
    {
        m_picture = std::move(picture);
        m_size = size;
        m_ratio = ratio;
        m_key = key;
        ++m_kept;
    }
    // The picture drawn over a transparent image at the device size (any
    // thread): the paint and the pool draw the same pixels.
    template <typename Draw>
    static QImage drawn(const QSize& size, qreal ratio, Draw&& draw)
    {
        QImage picture(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
                       QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        {
            QPainter layer(&picture);
            draw(layer);
        }
        return picture;
    }
    // The frame holds `this` only to come back to it while the widget that
    // owns this picture exists.
    QCoro::Task<> prepareOnPool(QPointer<QWidget> widget, QSize size, qreal ratio, Key key, quint64 kept,
                                std::function<void(QPainter&)> draw)
    {
        QImage picture;
        try {
            auto drawing = inPool(drawAheadPool(), [size, ratio, draw] { return drawn(size, ratio, draw); });
            picture = co_await drawing;
        } catch (...) {
            picture = QImage(); // the next paint draws it
        }
        if (!widget)
            co_return;
        m_preparing = false;
        if (picture.isNull() || m_kept != kept)
            co_return;
        keep(QPixmap::fromImage(std::move(picture)), size, ratio, key);
        ++m_draws;
        widget->update(); // shown at once when in sight
    }

    QPixmap m_picture;
    QSize m_size;
    qreal m_ratio = 0;
    Key m_key{};
    int m_draws = 0;
    quint64 m_kept = 0; // pictures kept so far
    bool m_preparing = false;
};

} // namespace zarvi
