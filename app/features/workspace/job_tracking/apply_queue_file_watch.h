#pragma once
// What the add-on process tracker's file watchdog asks of the local apply
// queue (AddonLocalApplyQueueController registers itself under this
// interface, or aliases its registration): the items the next submissions
// take, and their removal when an image's file vanished. While nothing is
// registered there is no queue to watch.
#include <QList>
#include <QString>

namespace zarvi {

class ApplyQueueFileWatch {
public:
    struct QueuedImage {
        QString imageUuid;
        QString displayName; // shown when the workspace image has no file name
    };

    virtual ~ApplyQueueFileWatch() = default;
    virtual bool isQueuePaused() const = 0;
    // The first `count` items, head first.
    virtual QList<QueuedImage> queueHead(int count) const = 0;
    // Removes every item of the image and tells the queue's observers.
    virtual void removeQueuedImage(const QString& imageUuid) = 0;
};

} // namespace zarvi
