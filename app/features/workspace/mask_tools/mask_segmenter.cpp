#include "features/workspace/mask_tools/mask_segmenter.h"

namespace zarvi {

// Tasks are named before they are awaited: g++ 12 mishandles temporaries
// inside a co_await expression.

QCoro::Task<> SamMaskSegmenter::ensureInitialized(std::function<void(double)> onDownloadProgress)
{
    QCoro::Task<> loading = m_service.ensureInitialized(std::move(onDownloadProgress));
    co_await std::move(loading);
}

QCoro::Task<SamImageEmbedding> SamMaskSegmenter::encodeImage(QByteArray bytes)
{
    QCoro::Task<SamImageEmbedding> encoding = m_service.encodeImage(std::move(bytes));
    SamImageEmbedding embedding = co_await std::move(encoding);
    co_return embedding;
}

QCoro::Task<MaskSegment> SamMaskSegmenter::segmentAtPoint(int borderRadiusPx, SamImageEmbedding embedding,
                                                          int featherRadiusPx, double x, double y)
{
    QCoro::Task<MaskSegment> cutting =
        m_service.segmentAtPoint(borderRadiusPx, std::move(embedding), featherRadiusPx, x, y);
    MaskSegment segment = co_await std::move(cutting);
    co_return segment;
}

QCoro::Task<> SamMaskSegmenter::dispose()
{
    // Closes only what was loaded; a service never used has nothing open.
    QCoro::Task<> disposing = m_service.dispose();
    co_await std::move(disposing);
}

} // namespace zarvi
