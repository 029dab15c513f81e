/*
 * Passes a combined error message to the error snack bar under the general error title, and shows
 * nothing for blank text.
 */
#include "utils/failures/addon_error_handler.h"

#include "utils/helpers/shell_services.h"

namespace zarvi {

void AddonErrorHandler::showCombinedErrorMessage(const QString& combinedMessage)
{
    if (combinedMessage.trimmed().isEmpty())
        return;
    ShellServices::errorSnackBar(ShellServices::text(QStringLiteral("error.general.title"), QStringLiteral("Error")),
                                 combinedMessage);
}

} // namespace zarvi
