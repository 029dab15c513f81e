#pragma once
// The places where the two mask-painting add-ons ("remove-object" and
// "inpaint-white-mask"), and in places face swap, are treated apart from
// the others: which holder takes the canvas's mask input, which image the
// strip and the canvas show while a job runs, what "start over" does and
// which address an inpaint job sends when nothing is painted. They read
// the workspace state holder of the container they are handed.
#include "data/models/image_model.h"

#include <QString>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class MaskPaintInteraction;
class ServiceContainer;

bool isMaskPaintingAddon(const QString& addonKey);
// The mask-painting holder of the add-on open in the workspace of
// `container`, or none.
MaskPaintInteraction* resolveMaskPaintInteraction(ServiceContainer& container);
// The trimmed upload error of the image's mask, or none.
std::optional<QString> maskUploadErrorFor(const QString& addonKey, const QString& imageUuid);
// The previous result, else the uploaded image's address.
std::optional<QString> resolveInpaintNoMaskImageUrl(const ImageModelPtr& image);
// The first usable of the original file, the working copy, the preview and
// the service address (a web address, or a file that exists), trimmed.
std::optional<QString> addonOriginalDisplayPath(const ImageModelPtr& image);
// Whether the original is shown while the image is busy (processing or
// queued, prepared on the server, uploading): never for a mask add-on.
bool addonShowOriginalWhileProcessing(const QString& addonKey, bool busyA, bool busyB, bool busyC);
bool addonStripPreferEditedResult(const QString& addonKey, const ImageModelPtr& image, bool isPrepping,
                                  bool isUploading, bool isProcessing);
// Lets the holder of the add-on open in the workspace of `container` confirm
// and start the image over.
QCoro::Task<> confirmMaskPaintStartOver(ServiceContainer& container, ImageModelPtr image);

} // namespace zarvi
