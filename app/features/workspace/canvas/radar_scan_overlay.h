#pragma once
// The processing overlay over an image that waits for or runs a job: a
// beam of light sweeping from side to side over a dark tint, with the
// typed status text above it. It fills the rectangle its host paints it in
// and takes no pointer input.
#include "features/workspace/canvas/processing_message_overlay.h"

#include <QColor>
#include <QGradientStops>
#include <QImage>
#include <QObject>
#include <QRectF>

class QPainter;

namespace zarvi {

class LoadingMessageService;
class ZClockAnimation;

// One frame of the sweep. The two blurred lines of the leading edge are
// rendered once per height and scale and then only drawn at the beam, so a
// frame costs the rectangle and no blur.
class RadarSweepPainter {
public:
    static constexpr qreal kWideSigma = 14;
    static constexpr qreal kNarrowSigma = 4;
    static constexpr qreal kNarrowWidth = 4;
    static constexpr qreal kHighlightShare = 0.016;
    static inline const QColor kNavy = QColor(5, 10, 40);
    static inline const QColor kBlue = QColor(0x25, 0x57, 0xC7);
    static inline const QColor kCyan = QColor(0x21, 0xB5, 0xC7);

    // Where the beam is at p (0 to 1) on a width.
    static qreal beamX(qreal p, qreal width);
    // The glow's stops for the beam at t (x over the width, 0 to 1).
    static QGradientStops glowStops(qreal t);
    // The leading edge's hairline (wide) or 4-pixel line, blurred, for a
    // height at a scale (device pixels per unit): a column centred on the
    // image's middle.
    static QImage renderLeadingEdge(qreal height, qreal scale, bool wide);

    // Paints the opaque sweep over `rect`; `scale` is the device pixels per
    // unit of the painter.
    void paint(QPainter& painter, const QRectF& rect, qreal p, qreal scale);
    // How often the leading edge was rendered.
    int edgeRenders() const { return m_renders; }
    // Whether the last frame drew the highlight strip.
    bool highlightDrawn() const { return m_highlight; }
    // The x the leading edge was drawn at in the last frame, in the
    // rectangle's units from its left.
    qreal lastBeamX() const { return m_lastX; }

private:
    QImage m_wide;
    QImage m_narrow;
    qreal m_height = -1;
    qreal m_scale = -1;
    int m_renders = 0;
    bool m_highlight = false;
    qreal m_lastX = 0;
};

class RadarScanOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kOpacity = 0.7;
    static constexpr qint64 kPeriodMs = 1400;

    // `key` is the image's uuid (its ticker), `startTime` the job's start.
    RadarScanOverlay(const QString& key, std::optional<QDateTime> startTime, LoadingMessageService& service,
                     LoadingRandom random = {}, QObject* parent = nullptr);
    ~RadarScanOverlay() override;

    const QString& key() const { return m_key; }
    // The sweep's value now, 0 to 1 (eased).
    qreal sweep() const;
    ProcessingLoadingMessageOverlay* messages() const { return m_messages; }
    const RadarSweepPainter& sweepPainter() const { return m_sweep; }

    void paint(QPainter& painter, const QRectF& rect);

signals:
    void changed();

private:
    QString m_key;
    ZClockAnimation* m_motion;
    ProcessingLoadingMessageOverlay* m_messages;
    RadarSweepPainter m_sweep;
    QImage m_frame;
};

} // namespace zarvi
