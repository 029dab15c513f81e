#pragma once
// What the workspace state holder asks of the job machinery about single
// images. The apply queue, the add-on process tracker, server preparation,
// the face-detect polling and the broker client register themselves in the
// service container under these interfaces (or alias their own
// registration). One that is not registered, or registered but not yet
// created, has nothing running: every image counts as not busy and the
// stop and cancel calls have nothing to do.
#include "data/models/image_model.h"

#include <QList>
#include <QString>

namespace zarvi {

// The local apply queue (AddonLocalApplyQueueController).
class ApplyQueueImageState {
public:
    virtual ~ApplyQueueImageState() = default;
    // Queued, or with add-on work in flight; false for an empty uuid.
    virtual bool isImageBusyForNewApply(const QString& uuid) const = 0;
    // Items waiting in the queue.
    virtual int queuedItemCount() const = 0;
    // Removes every queued item of the image and refreshes the queue.
    virtual void removeQueuedItemByUuid(const QString& uuid) = 0;
};

// The add-on process tracker (AddonProcessManagementController).
class AddonJobImageState {
public:
    virtual ~AddonJobImageState() = default;
    virtual bool hasInFlightAddonWorkForUuid(const QString& uuid) const = 0;
    // Add-on jobs in flight, 4K exports not counted.
    virtual int countAddonJobsInFlight() const = 0;
};

// Server preparation of workspace images (AddonServerPrepController).
class WorkspaceServerPrep {
public:
    virtual ~WorkspaceServerPrep() = default;
    virtual void prefetchForView(const ImageModelPtr& image) = 0;
    // The images just imported; prepared in the background for face add-ons.
    virtual void enqueueForBackgroundPrep(const QList<ImageModelPtr>& images) = 0;
    virtual void cancelAllForAddonSwitch() = 0;
    virtual bool isPreppingForImage(const QString& uuid) const = 0;
    // Takes the image out of the background preparation queue.
    virtual void removeFromBackgroundQueue(const QString& uuid) = 0;
};

// The face-detect polling (FaceDetectPollingService).
class FaceDetectPolling {
public:
    virtual ~FaceDetectPolling() = default;
    virtual void stopAllPolling() = 0;
};

// The broker client's side the workspace uses for face-detect job queues
// (RabbitMQClient): ending the consumption of one queue drops its handler,
// so no later message reaches a holder that is gone.
class FaceDetectQueueConsumer {
public:
    virtual ~FaceDetectQueueConsumer() = default;
    virtual void stopConsuming(const QString& queueName) = 0;
};

} // namespace zarvi
