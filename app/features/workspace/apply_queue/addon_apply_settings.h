#pragma once
// What Apply and the queue's submission read of an add-on's settings
// holder. Each holder (one per add-on, found through AddonSettingsHolders)
// implements the part that concerns its add-on; the defaults answer "no
// options", "valid" and "nothing to build". Rows are JSON objects: a key
// that holds null stays apart from a key that is absent.
#include "data/models/image_model.h"
#include "features/workspace/addon_settings_holder.h"
#include "utils/failures/result.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AddonApplySettings {
public:
    virtual ~AddonApplySettings() = default;

    // ---- the tests Apply runs before it freezes the options
    virtual bool isValid() const { return true; }
    // The prompt is within the 4000-character limit (beautify house).
    virtual bool promptWithinLimit() const { return true; }
    // A reference image is chosen (head swap).
    virtual bool hasReferenceImage() const { return false; }
    // The image with that uuid has mask content (the mask tools).
    virtual bool hasMask(const QString& imageUuid) const
    {
        Q_UNUSED(imageUuid);
        return false;
    }

    // ---- what the options of a row are made of
    // The add-on's own options for one image.
    virtual QJsonObject buildItemOptions() const { return {}; }
    // The observable tab index (0 = template; 1 = image, 2 = prompt where
    // there are three tabs; any other value = prompt where there are two).
    virtual int tab() const { return 0; }
    // The selected template's id as the holder keeps it; none without one.
    virtual std::optional<QString> selectedTemplateId() const { return std::nullopt; }
    virtual QString prompt() const { return {}; }
    // "2x", "4x", ... (upscale).
    virtual QString scaleChoice() const { return {}; }
    virtual bool noRunray() const { return false; }
    // The reference image (background replace, product background, head
    // swap) or the garment image (fashion try-on); none when not chosen.
    virtual ImageModelPtr referenceImage() const { return {}; }

    // ---- submission when no stored row can be used
    // Why no rows can be built for `images` (the slice fails with its
    // text); none when they can.
    virtual std::optional<ShownFailure> rowsRefusal(const QList<ImageModelPtr>& images) const
    {
        Q_UNUSED(images);
        return std::nullopt;
    }
    virtual QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const
    {
        Q_UNUSED(images);
        return {};
    }
    // None when no batch can be made (face enhancement, inpaint).
    virtual std::optional<QList<QJsonObject>> buildBatchDataForQueueSlice(const QList<ImageModelPtr>& images) const
    {
        return buildBatchData(images);
    }
    // The row the service receives, without "_enqueue_uuid".
    virtual QJsonObject finalizeBatchRow(const QJsonObject& row) const
    {
        QJsonObject finished = row;
        finished.remove(QStringLiteral("_enqueue_uuid"));
        return finished;
    }
    // The image's mask composite is uploaded and ready (remove object).
    virtual bool isReadyForApply(const QString& imageUuid) const
    {
        Q_UNUSED(imageUuid);
        return true;
    }
    // Uploads the image's mask composite when needed; true when it is ready.
    virtual QCoro::Task<bool> ensureMaskUploaded(ImageModelPtr image)
    {
        Q_UNUSED(image);
        co_return false;
    }
    // The persons whose faces are retouched on the image (face and makeup
    // retouch): the only person's id when there is one, none of them when
    // there is none, else the ones chosen for the image.
    virtual QSet<QString> getSelectedPersonIds(const ImageModelPtr& image) const
    {
        Q_UNUSED(image);
        return {};
    }
};

// The registered holder of that kind as Apply sees it, or none (no holder
// registered, or one that takes no part in Apply).
inline AddonApplySettings* applySettingsOf(AddonSettingsHolderKind kind)
{
    return dynamic_cast<AddonApplySettings*>(AddonSettingsHolders::find(kind));
}

} // namespace zarvi
