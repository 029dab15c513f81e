/*
 * Turns one clock animation into a beam position and paints a frame from it. The eased value goes
 * from sweep() into RadarSweepPainter, which fills an offscreen frame in layers: navy, glow,
 * highlight strip, then two blurred lines centred on the beam. RadarScanOverlay draws that frame
 * at reduced opacity and puts the message text over it without that reduction. Movement of either
 * the sweep or the text comes out as the same changed() signal, so a host needs one connection to
 * repaint.
 */
#include "features/workspace/canvas/radar_scan_overlay.h"

#include "features/workspace/canvas/overlay_motion.h"
#include "utils/popups/z_clock_animation.h"

#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace zarvi {

namespace {

constexpr qreal kMaxFrameSide = 4096;

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

} // namespace

// ---- RadarSweepPainter ----------------------------------------------------

qreal RadarSweepPainter::beamX(qreal p, qreal width)
{
    // Written as a negation so that a NaN width gives 0 too, as a zero or negative one does.
    if (!(width > 0))
        return 0;
    if (p >= 0.999999)
        return width;
    return std::clamp<qreal>(p, 0, 1) * width;
}

QGradientStops RadarSweepPainter::glowStops(qreal t)
{
    // The small offsets keep the stops in rising order with the beam at the left edge: t = 0 gives
    // 0.0001, 0.0002 and 0.0003. At t = 0.5 they are 0.175, 0.36 and 0.5, with the brightest one
    // at the beam.
    t = std::clamp<qreal>(t, 0, 1);
    const qreal s1 = std::clamp<qreal>(0.35 * t, 0.0001, 1);
    const qreal s2 = std::clamp<qreal>(0.72 * t, s1 + 0.0001, 1);
    const qreal s3 = std::clamp<qreal>(t, s2 + 0.0001, 1);
    return {{0, withAlpha(kBlue, 0)},
            {s1, withAlpha(kBlue, 0.2)},
            {s2, withAlpha(mix(kBlue, kCyan, 0.6), 0.5)},
            {s3, withAlpha(kCyan, 1.0)},
            {1, withAlpha(kCyan, 0)}};
}

QImage RadarSweepPainter::renderLeadingEdge(qreal height, qreal scale, bool wide)
{
    const qreal sigma = (wide ? kWideSigma : kNarrowSigma) * scale;
    // Three sigmas hold nearly all of a Gaussian, so the blur isn't visibly cut at the sides. The
    // wide line at scale 1 has sigma 14, hence a margin of 43 and an image 1 + 86 = 87 pixels
    // across.
    const int margin = int(std::ceil(3 * sigma)) + 1;
    const int line = wide ? 1 : std::max(1, int(std::lround(kNarrowWidth * scale)));
    const int rows = std::max(1, int(std::ceil(height * scale)));
    QImage image(line + 2 * margin, rows, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        QLinearGradient g(0, 0, 0, rows);
        if (wide)
            g.setStops({{0, withAlpha(kBlue, 0)},
                        {0.25, withAlpha(kCyan, 0.5)},
                        {0.5, withAlpha(kCyan, 0.8)},
                        {0.75, withAlpha(kCyan, 0.5)},
                        {1, withAlpha(kBlue, 0)}});
        else
            g.setStops({{0, withAlpha(kBlue, 0.3)},
                        {0.33, withAlpha(kCyan, 0.9)},
                        {0.67, withAlpha(kCyan, 0.9)},
                        {1, withAlpha(kBlue, 0.3)}});
        p.fillRect(QRect(margin, 0, line, rows), g);
    }
    // The matrix borrows the image's own pixels, so the blur lands in the image without a copy.
    // Premultiplied channels can be blurred one by one without transparent neighbours darkening
    // the line.
    cv::Mat mat(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
    cv::GaussianBlur(mat, mat, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
    return image;
}

void RadarSweepPainter::paint(QPainter& painter, const QRectF& rect, qreal p, qreal scale)
{
    const qreal w = rect.width();
    const qreal h = rect.height();
    const qreal x = beamX(p, w);
    m_lastX = x;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(Qt::NoPen);
    painter.fillRect(rect, kNavy);
    if (w > 0) {
        QLinearGradient glow(rect.left(), 0, rect.right(), 0);
        glow.setStops(glowStops(x / w));
        painter.fillRect(rect, glow);
    }
    const qreal strip = kHighlightShare * w;
    m_highlight = strip > 0 && x > 0;
    if (m_highlight) {
        QLinearGradient light(rect.left() + x - strip, 0, rect.left() + x, 0);
        light.setStops({{0, QColor(255, 255, 255, 0)},
                        {0.4, withAlpha(Qt::white, 0.04)},
                        {0.7, withAlpha(Qt::white, 0.1)},
                        {1, withAlpha(Qt::white, 0.16)}});
        painter.fillRect(QRectF(rect.left() + x - strip, rect.top(), strip, h), light);
    }
    if (h > 0) {
        // The initial height and scale of -1 match no real frame, so the first paint renders both
        // lines.
        if (h != m_height || scale != m_scale) {
            m_wide = renderLeadingEdge(h, scale, true);
            m_narrow = renderLeadingEdge(h, scale, false);
            m_height = h;
            m_scale = scale;
            ++m_renders;
        }
        for (const QImage* edge : {&m_wide, &m_narrow}) {
            const qreal width = edge->width() / scale;
            painter.drawImage(QRectF(rect.left() + x - width / 2, rect.top(), width, h), *edge);
        }
    }
    painter.restore();
}

// ---- RadarScanOverlay -----------------------------------------------------

RadarScanOverlay::RadarScanOverlay(const QString& key, std::optional<QDateTime> startTime,
                                   LoadingMessageService& service, LoadingRandom random, QObject* parent)
    : QObject(parent),
      m_key(key),
      m_motion(new ZClockAnimation(kPeriodMs, this)),
      m_messages(new ProcessingLoadingMessageOverlay(key, std::move(startTime), service, std::move(random), this))
{
    connect(m_motion, &ZClockAnimation::valueChanged, this, &RadarScanOverlay::changed);
    connect(m_messages, &ProcessingLoadingMessageOverlay::changed, this, &RadarScanOverlay::changed);
    runBackAndForth(m_motion);
}

RadarScanOverlay::~RadarScanOverlay() = default;

qreal RadarScanOverlay::sweep() const
{
    return easeInOut(m_motion->value());
}

void RadarScanOverlay::paint(QPainter& painter, const QRectF& rect)
{
    if (rect.isEmpty() && rect.height() <= 0)
        return;
    // The sweep is drawn whole into a frame of the rectangle's pixels, then
    // onto the picture at the overlay's opacity.
    qreal scale = paintScaleOf(painter);
    const qreal longest = std::max(rect.width(), rect.height());
    // Caps the frame's memory: 3000 units at scale 2 would need 6000 pixels, so the scale drops to
    // about 1.365 and the frame is stretched when drawn.
    if (longest * scale > kMaxFrameSide)
        scale = kMaxFrameSide / longest;
    const QSize pixels(std::max(1, int(std::ceil(rect.width() * scale))),
                       std::max(1, int(std::ceil(rect.height() * scale))));
    if (m_frame.size() != pixels)
        m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // Lets the sweep be painted in the rectangle's units while it fills the frame's pixels.
    m_frame.setDevicePixelRatio(scale);
    {
        // The block ends this painter before the frame is used as a source below.
        QPainter frame(&m_frame);
        m_sweep.paint(frame, QRectF(QPointF(0, 0), rect.size()), sweep(), scale);
    }
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    const qreal opacity = painter.opacity();
    // Multiplied with the host's opacity instead of replacing it: a host at 0.5 gets the sweep at
    // 0.35 and the text at 0.5.
    painter.setOpacity(opacity * kOpacity);
    painter.drawImage(rect, m_frame);
    painter.setOpacity(opacity);
    m_messages->paint(painter, rect);
    painter.restore();
}

} // namespace zarvi
