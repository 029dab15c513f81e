#pragma once
// Freezes the settings of the active add-on into one stored row per image
// when Apply is pressed: the enqueue payload {"addonFunction": slug,
// "data": rows}, each row tagged with its image's uuid under
// "_enqueue_uuid". The queue keeps it with the batch and the submission
// sends these rows, so a change of the settings after Apply never reaches
// images already queued. Face swap builds its own payload of this shape.
#include "data/models/image_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace zarvi {

class AddonApplyPayloadFactory {
public:
    AddonApplyPayloadFactory() = delete;

    static inline const QString kEnqueueUuidKey = QStringLiteral("_enqueue_uuid");

    // None when the apply must not be queued: no images, an unknown slug,
    // no registered holder, a failed precondition, or a mask tool given
    // other than one image. The slug is compared exactly.
    static std::optional<QJsonObject> buildForEnqueue(const QString& slug, const QList<ImageModelPtr>& images);

    // A copy of `options` with the image's trimmed uuid under
    // "_enqueue_uuid" (left out for a blank uuid).
    static QJsonObject _stubRow(const ImageModelPtr& image, const QJsonObject& options);
    // Adds what is known of the reference image (path, name, pixel size,
    // file size); nothing for none.
    static void _addRefMetadata(QJsonObject& options, const ImageModelPtr& reference);
    // 1,048,576 bytes and more: "1.0 MB"; less: whole kilobytes, "1024 KB".
    static QString fileSizeText(qint64 bytes);
    // "4x" gives 4; text that does not parse gives 2.
    static int parseScale(const QString& choice);
};

} // namespace zarvi
