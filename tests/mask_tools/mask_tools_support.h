#pragma once
// Fixtures of the mask tool tests: a segmenter whose steps a test opens one
// at a time, and helpers that paint through the holders' own operations.
#include "core/completer.h"
#include "features/workspace/mask_tools/mask_segmenter.h"
#include "features/workspace/settings/mask/remove_object_settings_controller.h"

#include <QImage>
#include <QString>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace zarvi::testing_masks {

// Counts its calls; a gate, when set, holds the step until the test opens it.
class FakeSegmenter final : public MaskSegmenter {
public:
    QCoro::Task<> ensureInitialized(std::function<void(double)> onDownloadProgress) override;
    QCoro::Task<SamImageEmbedding> encodeImage(QByteArray bytes) override;
    QCoro::Task<MaskSegment> segmentAtPoint(int borderRadiusPx, SamImageEmbedding embedding, int featherRadiusPx,
                                            double x, double y) override;
    QCoro::Task<> dispose() override
    {
        ++disposals;
        co_return;
    }

    int initializations = 0;
    int encodes = 0;
    int segments = 0;
    int disposals = 0;
    // The arguments of the last segmentAtPoint.
    int lastBorder = -1;
    int lastFeather = -1;
    double lastX = -1;
    double lastY = -1;
    float lastEmbeddingTag = -1;
    bool failSegment = false;
    // The start fails as a build without a checkable model list does.
    bool modelsUnavailable = false;
    std::optional<Completer<bool>> encodeGate;
    std::optional<Completer<bool>> segmentGate;
    // Completed when a step reaches its gate.
    Completer<bool> encodeEntered;
    Completer<bool> segmentEntered;
};

// A segment of `width` × `height` bytes with a preview.
MaskSegment makeSegment(int width = 8, int height = 6, uchar fill = 255);

// A dot (one-point stroke) on the image.
void paintDot(MaskPaintController& holder, const QString& uuid, double x = 0.5, double y = 0.5);
// A 0.4 × 0.4 marquee on the image.
void selectSquare(MaskPaintController& holder, const QString& uuid);
// A segment recorded as one step, as a click would.
void addSegment(MaskPaintController& holder, const QString& uuid, MaskSegment segment = makeSegment());

// A PNG of that size, written to `path`.
void writePng(const QString& path, int width, int height);

} // namespace zarvi::testing_masks
