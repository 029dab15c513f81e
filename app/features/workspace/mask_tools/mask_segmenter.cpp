#include "features/workspace/mask_tools/mask_segmenter.h"

namespace zarvi {

QCoro::Task<> SamMaskSegmenter::ensureInitialized(std::function<void(double)> onDownloadProgress)
{
    // Tasks are named before they are awaited: g++ 12 mishandles temporaries
    // inside a co_await expression.
    QCoro::Task<> loading = SamSegmentService::instance().ensureInitialized(std::move(onDownloadProgress));
    co_await std::move(loading);
}

QCoro::Task<SamImageEmbedding> SamMaskSegmenter::encodeImage(QByteArray bytes)
{
    QCoro::Task<SamImageEmbedding> encoding = SamSegmentService::instance().encodeImage(std::move(bytes));
    SamImageEmbedding embedding = co_await std::move(encoding);
    co_return embedding;
}

QCoro::Task<MaskSegment> SamMaskSegmenter::segmentAtPoint(int borderRadiusPx, SamImageEmbedding embedding,
                                                          int featherRadiusPx, double x, double y)
{
    QCoro::Task<MaskSegment> cutting =
        SamSegmentService::instance().segmentAtPoint(borderRadiusPx, std::move(embedding), featherRadiusPx, x, y);
    MaskSegment segment = co_await std::move(cutting);
    co_return segment;
}

QCoro::Task<> SamMaskSegmenter::dispose()
{
    // Nothing to close when the service was never made.
    if (SamSegmentService* service = SamSegmentService::existing()) {
        QCoro::Task<> disposing = service->dispose();
        co_await std::move(disposing);
    }
}

} // namespace zarvi
