#pragma once
// What an editor button does when pressed: the image's result goes to the
// external editor, or the user is told why not (no result, no install,
// refused automation, any other failure).
#include "data/models/image_model.h"

#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ServiceContainer;

class PhotoshopOpenAction {
public:
    PhotoshopOpenAction() = delete;

    // 1. No image or no result: a warning, nothing else. 2. No install: the
    // not-found dialog. 3. The open service registered in `container` opens
    // it; its failures show the automation dialog, the not-found dialog or
    // an error notification.
    static QCoro::Task<> openInPhotoshop(ImageModelPtr image, ServiceContainer& container);
    // The text for an "error.photoshop." code (exact; any other code: the
    // open-failed text).
    static QString photoshopErrorMessage(const QString& code);
    // The busy flag of the open service registered in `container` (false
    // when there is none).
    static bool isOpening(ServiceContainer& container);
};

} // namespace zarvi
