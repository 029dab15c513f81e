#include "utils/image/mask_layers.h"

#include <algorithm>

namespace zarvi {

QString toString(MaskRegionKind kind)
{
    switch (kind) {
    case MaskRegionKind::lasso:
        return QStringLiteral("MaskRegionKind.lasso");
    case MaskRegionKind::marquee:
        return QStringLiteral("MaskRegionKind.marquee");
    case MaskRegionKind::polygon:
        return QStringLiteral("MaskRegionKind.polygon");
    }
    return {};
}

QString toString(MaskUploadStatus status)
{
    switch (status) {
    case MaskUploadStatus::idle:
        return QStringLiteral("MaskUploadStatus.idle");
    case MaskUploadStatus::saving:
        return QStringLiteral("MaskUploadStatus.saving");
    case MaskUploadStatus::uploading:
        return QStringLiteral("MaskUploadStatus.uploading");
    case MaskUploadStatus::ready:
        return QStringLiteral("MaskUploadStatus.ready");
    case MaskUploadStatus::error:
        return QStringLiteral("MaskUploadStatus.error");
    }
    return {};
}

MaskRegion::MaskRegion(MaskRegionKind kind, QList<MaskStrokePoint> points, bool isEraser)
    : m_kind(kind), m_points(std::move(points)), m_isEraser(isEraser)
{
}

MaskRegion MaskRegion::cloneDeep() const
{
    QList<MaskStrokePoint> copy(m_points.cbegin(), m_points.cend());
    return MaskRegion(m_kind, std::move(copy), m_isEraser);
}

QPainterPath MaskRegion::toPixelPath(double width, double height) const
{
    QPainterPath path;
    if (m_points.isEmpty())
        return path;
    path.moveTo(m_points.first().x * width, m_points.first().y * height);
    for (qsizetype i = 1; i < m_points.size(); ++i)
        path.lineTo(m_points.at(i).x * width, m_points.at(i).y * height);
    path.closeSubpath();
    return path;
}

MaskSegment::MaskSegment(int width, int height, QByteArray maskBytes, MaskStrokePoint clickPoint,
                         std::optional<QImage> previewImage)
    : m_width(width),
      m_height(height),
      m_maskBytes(std::move(maskBytes)),
      m_clickPoint(clickPoint),
      m_previewImage(std::move(previewImage))
{
}

bool MaskSegment::isEmpty() const
{
    return std::all_of(m_maskBytes.cbegin(), m_maskBytes.cend(), [](char byte) { return byte == 0; });
}

MaskSegment MaskSegment::clone() const
{
    QByteArray bytes(m_maskBytes.constData(), m_maskBytes.size());
    return MaskSegment(m_width, m_height, std::move(bytes), m_clickPoint, m_previewImage);
}

void MaskSegment::attachPreviewImage(QImage preview)
{
    m_previewImage.reset();
    m_previewImage = std::move(preview);
}

void MaskSegment::dispose(bool releasePreview)
{
    // Only this segment's hold goes, whatever the flag: the picture's pixels
    // are freed with their last holder, never under a clone still drawing.
    Q_UNUSED(releasePreview);
    m_previewImage.reset();
}

} // namespace zarvi
