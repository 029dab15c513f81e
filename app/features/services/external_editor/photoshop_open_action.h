#pragma once
// What an editor button does when pressed: the image's result goes to the
// external editor, or the user is told why not (no result, no install,
// refused automation, any other failure).
#include "data/models/image_model.h"
#include "utils/failures/result.h"

#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ServiceContainer;

class PhotoshopOpenAction {
public:
    PhotoshopOpenAction() = delete;

    // The keys the open's failures are worded by.
    static inline const QString kNotFound = QStringLiteral("error.photoshop.not_found");
    static inline const QString kDownloadFailed = QStringLiteral("error.photoshop.download_failed");
    static inline const QString kMissingBase = QStringLiteral("error.photoshop.missing_base");
    static inline const QString kMissingResult = QStringLiteral("error.photoshop.missing_result");
    static inline const QString kUnsupportedPlatform = QStringLiteral("error.photoshop.unsupported_platform");
    static inline const QString kAutomationDenied = QStringLiteral("error.photoshop.automation_denied");
    static inline const QString kOpenFailed = QStringLiteral("error.photoshop.open_failed");

    // 1. No image or no result: a warning, nothing else. 2. No install: the
    // not-found dialog. 3. The open service registered in `container` opens
    // it; its failures show the automation dialog, the not-found dialog or
    // an error notification with the failure's text.
    static QCoro::Task<> openInPhotoshop(ImageModelPtr image, ServiceContainer& container);
    // The text for an "error.photoshop." code (exact; any other code: the
    // open-failed text).
    static QString photoshopErrorMessage(const QString& code);
    // A failure of the open worded by `code` (the text as above).
    static ShownFailure photoshopFailure(const QString& code);
    // The busy flag of the open service registered in `container` (false
    // when there is none).
    static bool isOpening(ServiceContainer& container);
};

} // namespace zarvi
