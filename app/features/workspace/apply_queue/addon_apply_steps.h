#pragma once
// The parts of Apply that some settings holders take besides
// AddonApplySettings: the reference upload of the reference-image tools,
// the preparation and payload of face swap, and the announcement of a
// change that may turn Apply on or off. A holder implements the ones that
// concern its add-on; Apply finds them on the registered holder.
#include "core/observable.h"
#include "data/models/image_model.h"
#include "features/workspace/addon_settings_holder.h"

#include <QJsonObject>
#include <QList>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

// Product background, background replace (its background image), fashion
// try-on and head swap: the chosen reference image is uploaded before the
// images are queued.
class AddonReferenceUpload {
public:
    virtual ~AddonReferenceUpload() = default;
    // True when the reference is on the server.
    virtual QCoro::Task<bool> ensureReferenceUploaded() = 0;
};

// Face swap builds its own payload after making both images ready.
class SwapFaceApplySteps {
public:
    virtual ~SwapFaceApplySteps() = default;
    virtual ImageModelPtr primarySourceImage() const = 0;
    virtual QCoro::Task<bool> ensureTargetServerReady() = 0;
    // The enqueue payload for the images; none when it cannot be made.
    virtual QCoro::Task<std::optional<QJsonObject>> buildEnqueueBatchPayload(QList<ImageModelPtr> images) = 0;
};

// Raised whenever a value that the holder's Apply test reads changes.
class AddonApplyValidityChanges {
public:
    virtual ~AddonApplyValidityChanges() = default;
    virtual const ObservableBase* applyValidityChanges() const = 0;
};

template <class Part>
Part* applyPartOf(const QString& slug)
{
    return dynamic_cast<Part*>(AddonSettingsHolders::forSlug(slug));
}

} // namespace zarvi
