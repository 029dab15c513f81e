#include "features/app/features/mask_tools/mask_segmenter.h"

namespace zarvi {

QCoro::Task<> SamMaskSegmenter::ensureInitialized(std::function<void(double)> onDownloadProgress)
{
    co_await SamSegmentService::instance().ensureInitialized(std::move(onDownloadProgress));
}

QCoro::Task<SamImageEmbedding> SamMaskSegmenter::encodeImage(QByteArray bytes)
{
    co_return co_await SamSegmentService::instance().encodeImage(std::move(bytes));
}

QCoro::Task<MaskSegment> SamMaskSegmenter::segmentAtPoint(int borderRadiusPx, SamImageEmbedding embedding,
                                                          int featherRadiusPx, double x, double y)
{
    co_return co_await SamSegmentService::instance().segmentAtPoint(borderRadiusPx, std::move(embedding),
                                                                    featherRadiusPx, x, y);
}

QCoro::Task<> SamMaskSegmenter::dispose()
{
    // Nothing to close when the service was never made.
    if (SamSegmentService* service = SamSegmentService::existing())
        co_await service->dispose();
}

} // namespace zarvi
