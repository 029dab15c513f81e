#pragma once
// What the click tool needs of the segmentation model: prepare it, encode a
// picture once, and cut the segment under a click. A SamSegmentService
// answers it in the application (the shared one); tests put their own.
#include "utils/segmentation/sam_segment_service.h"

#include <QByteArray>
#include <functional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class MaskSegmenter {
public:
    virtual ~MaskSegmenter() = default;
    virtual QCoro::Task<> ensureInitialized(std::function<void(double)> onDownloadProgress) = 0;
    virtual QCoro::Task<SamImageEmbedding> encodeImage(QByteArray bytes) = 0;
    virtual QCoro::Task<MaskSegment> segmentAtPoint(int borderRadiusPx, SamImageEmbedding embedding,
                                                    int featherRadiusPx, double x, double y) = 0;
    // Closes the model sessions; the next use loads them again.
    virtual QCoro::Task<> dispose() = 0;
};

// Over a segmentation service that outlives it.
class SamMaskSegmenter final : public MaskSegmenter {
public:
    explicit SamMaskSegmenter(SamSegmentService& service) : m_service(service) {}
    QCoro::Task<> ensureInitialized(std::function<void(double)> onDownloadProgress) override;
    QCoro::Task<SamImageEmbedding> encodeImage(QByteArray bytes) override;
    QCoro::Task<MaskSegment> segmentAtPoint(int borderRadiusPx, SamImageEmbedding embedding, int featherRadiusPx,
                                            double x, double y) override;
    QCoro::Task<> dispose() override;

private:
    SamSegmentService& m_service;
};

} // namespace zarvi
