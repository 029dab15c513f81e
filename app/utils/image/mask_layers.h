#pragma once
// The mask vocabulary the canvas, the mask tools and the composite share:
// stroke points, painted strokes, committed area selections (regions) and
// click segments from the segmentation model, and the state of a mask's
// composite on its way to the service. All of it lives in memory while the
// workspace is open; nothing is stored or sent as it is.
//
// Stroke and region points are normalised (0..1 of the picture's width and
// height); a point with a coordinate outside 0..1 is read as picture pixels
// by every consumer, so a layer made of pixel points still renders. A
// segment's click point is in pixels of the working picture.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QString>
#include <optional>

namespace zarvi {

struct MaskStrokePoint {
    double x = 0;
    double y = 0;

    // Both coordinates in 0..1 inclusive.
    bool isNormalized() const { return x >= 0 && x <= 1 && y >= 0 && y <= 1; }
    friend bool operator==(const MaskStrokePoint&, const MaskStrokePoint&) = default;
};

// One painted stroke. `radius` is a fraction of the picture's width when it
// is at most 1 and every point is normalised, else picture pixels; the band
// drawn is twice the radius wide. The mask tools fill it.
struct MaskStroke {
    QList<MaskStrokePoint> points;
    double radius = 0;
    bool isEraser = false;
};

enum class MaskRegionKind { lasso, marquee, polygon };
enum class MaskUploadStatus { idle, saving, uploading, ready, error };

// "MaskRegionKind.lasso", "MaskUploadStatus.ready" and so on.
QString toString(MaskRegionKind kind);
QString toString(MaskUploadStatus status);

// One committed area selection: a closed outline (the edge from the last
// point back to the first is implied) that adds mask, or removes it when it
// is an eraser. The points never change once the region is made.
class MaskRegion {
public:
    MaskRegion(MaskRegionKind kind, QList<MaskStrokePoint> points, bool isEraser = false);

    MaskRegionKind kind() const { return m_kind; }
    const QList<MaskStrokePoint>& points() const { return m_points; }
    bool isEraser() const { return m_isEraser; }

    // The same kind and eraser flag with its own copy of the points.
    MaskRegion cloneDeep() const;
    // The closed outline in picture pixels: every point scaled by the
    // picture's size (the points are taken as normalised here); empty
    // without points.
    QPainterPath toPixelPath(double width, double height) const;

private:
    MaskRegionKind m_kind;
    QList<MaskStrokePoint> m_points;
    bool m_isEraser;
};

// One click of the segmentation tool: a width × height coverage mask of the
// working picture (0 outside, 255 inside, feathered between) and its
// ready-to-draw preview (white, alpha = coverage, at most 1920 pixels on its
// long side).
//
// The preview is a QImage, whose pixels are reference-counted: a segment and
// its clones share one picture, each holding it, and the pixels go when the
// last holder lets go. `dispose` therefore only ever drops this segment's
// hold, so a clone in an undo snapshot keeps drawing whatever another owner
// disposed.
class MaskSegment {
public:
    MaskSegment(int width, int height, QByteArray maskBytes, MaskStrokePoint clickPoint,
                std::optional<QImage> previewImage = std::nullopt);

    int width() const { return m_width; }
    int height() const { return m_height; }
    const QByteArray& maskBytes() const { return m_maskBytes; }
    QByteArray& maskBytes() { return m_maskBytes; }
    MaskStrokePoint clickPoint() const { return m_clickPoint; }
    const std::optional<QImage>& previewImage() const { return m_previewImage; }

    // No byte above 0.
    bool isEmpty() const;
    // The same size and click point, its own mask bytes, the same preview.
    MaskSegment clone() const;
    // Lets go of the preview held, if any, and holds `preview`.
    void attachPreviewImage(QImage preview);
    // Lets go of the preview. With `releasePreview` the owner says it is done
    // with the picture; clones that still hold it keep it either way.
    void dispose(bool releasePreview = true);

private:
    int m_width;
    int m_height;
    QByteArray m_maskBytes;
    MaskStrokePoint m_clickPoint;
    std::optional<QImage> m_previewImage;
};

} // namespace zarvi
