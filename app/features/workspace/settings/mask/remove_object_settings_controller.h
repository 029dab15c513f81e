#pragma once
// The settings holder of the "remove-object" add-on: every mask tool (the
// brush, area selection and click segmentation with the on-device model).
//
// Click segmentation encodes the image's working picture once (cached per
// image; a preload and a click share a running encode) and cuts a segment
// per click. Each image has a picture generation, raised whenever the
// picture a cached or running encode was made from stops being the image's
// working picture; an encode or a segment that finishes for an older
// generation is dropped, so no segment of another picture reaches the mask.
#include "features/workspace/mask_tools/mask_paint_controller.h"
#include "features/workspace/mask_tools/mask_segmenter.h"

#include <QHash>
#include <memory>

#ifndef Q_MOC_RUN
#include "core/completer.h"

#include <exception>

#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class RemoveObjectSettingsController final : public MaskPaintController {
    Q_OBJECT
public:
    static constexpr double kClickBorderDefault = 5.5;
    static constexpr double kClickSmoothnessDefault = 2.5;

    // Over the shared segmentation service unless a segmenter is given.
    // `container` is the one it is registered in (the workspace's).
    explicit RemoveObjectSettingsController(ServiceContainer& container, std::shared_ptr<MaskSegmenter> segmenter = {});
    ~RemoveObjectSettingsController() override;

    bool hasAreaTools() const override { return true; }

    Observable<double> clickBorderSize{kClickBorderDefault};
    Observable<double> clickBorderSmoothness{kClickSmoothnessDefault};
    // The last reported model download fraction (0..1); never reset.
    Observable<double> samDownloadProgress{0};

    // Snapped to 0.5 within 1..10 and 0..5.
    void setClickBorderSlider(double value);
    void setClickSmoothnessSlider(double value);
    // The radii the next click uses.
    int clickBorderPx() const;
    int clickFeatherPx() const;

    // Cuts the segment under `point` (normalised) and adds it to the
    // image's mask; ignored while one runs or for an empty uuid. The task
    // ends when the click is done; callers need not await it.
    QCoro::Task<> onSegmentClick(QString uuid, ImageModelPtr image, MaskStrokePoint point) override;
    // Prepares the model and the image's embedding; failures are logged.
    QCoro::Task<> _preloadSamForImage(ImageModelPtr image);

    // Forgets the image's embedding and drops every encode or segment still
    // running for its current picture.
    void forgetEmbedding(const QString& uuid);
    bool hasEmbedding(const QString& uuid) const;
    // Raised by forgetEmbedding; a result of an older generation is stale.
    int pictureGeneration(const QString& uuid) const;

    void clearMask(const QString& uuid) override;

    MaskOutputProfile outputProfile() const override;
    // The viewed (apply target) image has mask content.
    bool isValid() const override;
    // {"image_url": the uploaded composite, "file_id" when known}; none
    // without an uploaded composite.
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
    const Observable<double>* modelDownloadProgress() const override { return &samDownloadProgress; }

protected:
    void onInit() override;
    void onClose() override;
    void onClickToolChosen() override;
    void onWorkingPictureReplaced(const QString& uuid) override;

private:
    struct EncodeOutcome {
        // The embedding, or why the working picture gave none.
        std::optional<Result<SamImageEmbedding>> encoded;
        // What the segmenter threw, or the end of a closed holder's encode.
        std::exception_ptr error;
    };
    struct PendingEncode {
        int generation = 0;
        QString picture;
        Completer<EncodeOutcome> done;
    };
    // The image's embedding, or the failure of its working picture; the
    // segmenter's failures are thrown.
    QCoro::Task<Result<SamImageEmbedding>> _ensureEmbedding(QString uuid, ImageModelPtr image);
    QCoro::Task<Result<SamImageEmbedding>> encodeWorkingPicture(ImageModelPtr image);
    QCoro::Task<> runEncode(QString uuid, ImageModelPtr image, int generation, Completer<EncodeOutcome> done);
    // The click's segment added to the mask (nothing when the picture
    // changed meanwhile), or the failure of the working picture.
    QCoro::Task<std::optional<ShownFailure>> cutSegmentAt(QString uuid, ImageModelPtr image, MaskStrokePoint point);
    // Forgets what was made of an older picture of the image (its result
    // changed since).
    void dropIfPictureChanged(const QString& uuid, const ImageModelPtr& image);
    bool isCurrent(const QString& uuid, int generation, const QString& picture, const ImageModelPtr& image) const;
    void followViewedImage();

    std::shared_ptr<MaskSegmenter> m_segmenter;
    QHash<QString, SamImageEmbedding> m_embeddings;
    // The result address each image's embedding was made for.
    QHash<QString, QString> m_embeddingPictures;
    QHash<QString, int> m_generations;
    QHash<QString, PendingEncode> m_pendingEncodes;
    QMetaObject::Connection m_viewedConnection;
    // Preloads running now: the flag stays up until the last one ends.
    int m_preloads = 0;
};

} // namespace zarvi
