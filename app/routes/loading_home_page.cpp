/*
 * Draws a turning arc on a filled background. A looping animation writes m_angle and requests a
 * repaint, and paintEvent derives the arc from that angle alone. The animation runs only between
 * showEvent and hideEvent, so a hidden page is not kept busy.
 */
#include "routes/loading_home_page.h"

#include <QPainter>
#include <QVariantAnimation>

namespace zarvi {

LoadingHomePage::LoadingHomePage(QWidget* parent) : QWidget(parent), m_spin(new QVariantAnimation(this))
{
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(1400);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
}

void LoadingHomePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_spin->start();
}

void LoadingHomePage::hideEvent(QHideEvent* event)
{
    m_spin->stop();
    QWidget::hideEvent(event);
}

void LoadingHomePage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor::fromRgba(kBackground));
    const qreal diameter = 36;
    const QRectF circle(width() / 2.0 - diameter / 2, height() / 2.0 - diameter / 2, diameter, diameter);
    QPen pen(Qt::white, 4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // An arc that travels round and breathes between a quarter and three
    // quarters of the circle.
    const qreal phase = m_angle / 360.0;
    const qreal span = 90 + 180 * (phase < 0.5 ? phase * 2 : (1 - phase) * 2);
    // drawArc counts in sixteenths of a degree, counter-clockwise, so the minus sign turns the arc
    // clockwise. At m_angle 90 the phase is 0.25, the span 180 degrees and the start -180 degrees.
    painter.drawArc(circle, int(-m_angle * 2 * 16), int(span * 16));
}

} // namespace zarvi
