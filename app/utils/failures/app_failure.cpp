#include "utils/failures/app_failure.h"

namespace zarvi {

#define ZARVI_VALIDATION_FAILURE(name, key)                                                                            \
    const ValidationFailure& ValidationFailure::name()                                                                 \
    {                                                                                                                  \
        static const ValidationFailure failure(QStringLiteral(key));                                                   \
        return failure;                                                                                                \
    }

ZARVI_VALIDATION_FAILURE(photoshopMissingResult, "error.photoshop.missing_result")
ZARVI_VALIDATION_FAILURE(photoshopDownloadFailed, "error.photoshop.download_failed")
ZARVI_VALIDATION_FAILURE(photoshopMissingBase, "error.photoshop.missing_base")
ZARVI_VALIDATION_FAILURE(photoshopOpenFailed, "error.photoshop.open_failed")
ZARVI_VALIDATION_FAILURE(photoshopNotFound, "error.photoshop.not_found")
ZARVI_VALIDATION_FAILURE(photoshopUnsupportedPlatform, "error.photoshop.unsupported_platform")
ZARVI_VALIDATION_FAILURE(photoshopAutomationDenied, "error.photoshop.automation_denied")

#undef ZARVI_VALIDATION_FAILURE

} // namespace zarvi
