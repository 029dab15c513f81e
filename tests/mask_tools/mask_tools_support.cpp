/*
 * Plays a segmentation model whose steps a test can hold, and paints strokes, areas and segments
 * for the tests. Encoding and segmenting count the call, signal that they were entered and only
 * then wait at their gate if one is set, so a test can change something in between. Each embedding
 * carries the number of its encode, which segmentAtPoint reads back. The helpers use the holder's
 * own stroke, selection and edit calls, so undo steps arise along the way.
 */
#include "mask_tools_support.h"

#include "utils/segmentation/sam_model_downloader.h"

namespace zarvi::testing_masks {

QCoro::Task<> FakeSegmenter::ensureInitialized(std::function<void(double)> onDownloadProgress)
{
    ++initializations;
    if (modelsUnavailable)
        throw SamModelsUnavailableError(QStringLiteral("no model list with digests"));
    if (onDownloadProgress)
        onDownloadProgress(0.25);
    co_return;
}

QCoro::Task<SamImageEmbedding> FakeSegmenter::encodeImage(QByteArray bytes)
{
    ++encodes;
    const float tag = float(encodes);
    encodeEntered.complete(true);
    if (encodeGate) {
        QCoro::Task<bool> waiting = encodeGate->future();
        co_await std::move(waiting);
    }
    const QImage decoded = QImage::fromData(bytes);
    SamImageEmbedding embedding;
    embedding.values = {tag};
    embedding.preprocessedImage.originalWidth = decoded.width();
    embedding.preprocessedImage.originalHeight = decoded.height();
    co_return embedding;
}

QCoro::Task<MaskSegment> FakeSegmenter::segmentAtPoint(int borderRadiusPx, SamImageEmbedding embedding,
                                                       int featherRadiusPx, double x, double y)
{
    ++segments;
    lastBorder = borderRadiusPx;
    lastFeather = featherRadiusPx;
    lastX = x;
    lastY = y;
    lastEmbeddingTag = embedding.values.empty() ? -1 : embedding.values.front();
    segmentEntered.complete(true);
    if (segmentGate) {
        QCoro::Task<bool> waiting = segmentGate->future();
        co_await std::move(waiting);
    }
    // Checked after the gate, so a test can still switch the failure on while the step is held.
    if (failSegment)
        throw std::runtime_error("no mask at this point");
    co_return makeSegment();
}

MaskSegment makeSegment(int width, int height, uchar fill)
{
    QImage preview(width, height, QImage::Format_RGBA8888);
    preview.fill(QColor(255, 255, 255, fill));
    // One byte per pixel, 8 × 6 = 48 by default; the width is widened first so that the product
    // cannot overflow an int.
    return MaskSegment(width, height, QByteArray(qsizetype(width) * height, char(fill)), {1, 1}, preview);
}

void paintDot(MaskPaintController& holder, const QString& uuid, double x, double y)
{
    holder.beginStroke({x, y}, false, 0.02);
    holder.endStroke(uuid);
}

void selectSquare(MaskPaintController& holder, const QString& uuid)
{
    const RemoveObjectToolMode tool = holder.toolMode.value();
    const RemoveObjectSelectionSubMode shape = holder.selectionSubMode.value();
    holder.setSelectionSubMode(RemoveObjectSelectionSubMode::marquee);
    holder.beginSelection(uuid, {0.1, 0.1}, false);
    holder.updateSelection(uuid, {0.5, 0.5});
    holder.commitSelection(uuid, false);
    holder.setSelectionSubMode(shape);
    // Set directly, because selectTool would switch a tool that is already active back to
    // navigate.
    holder.toolMode.set(tool);
}

void addSegment(MaskPaintController& holder, const QString& uuid, MaskSegment segment)
{
    // Recorded before the new list is stored, so that undo returns to the mask without this
    // segment.
    holder._recordMaskLayersChange(uuid);
    RemoveObjectMaskStateChanges changes;
    changes.segments = holder.maskStateFor(uuid).segments();
    changes.segments->append(std::make_shared<const MaskSegment>(std::move(segment)));
    holder.storeEdit(uuid, std::move(changes));
}

void writePng(const QString& path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (!image.save(path, "PNG"))
        throw std::runtime_error("cannot write the test picture");
}

} // namespace zarvi::testing_masks
