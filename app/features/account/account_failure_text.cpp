/*
 * Turns a caught failure into text for the user by rethrowing it and letting the first matching
 * catch choose the wording.
 */
#include "features/account/account_failure_text.h"

#include "utils/exceptions/z_exceptions.h"

namespace zarvi {

QString accountFailureText(std::exception_ptr failure, UnexpectedFailure style)
{
    const bool prefixed = style == UnexpectedFailure::Prefixed;
    try {
        // Rethrowing recovers the concrete type for the catches; `failure` must hold an exception,
        // as rethrowing a null pointer is undefined.
        std::rethrow_exception(failure);
    } catch (const ZApiException& e) {
        return e.message;
    } catch (const ZExceptions& e) {
        return e.message;
    } catch (const std::exception& e) {
        const QString what = QString::fromUtf8(e.what());
        return prefixed ? QStringLiteral("Unexpected error occurred: ") + what : what;
    } catch (...) {
        // No standard exception: nothing more than a fixed text can be said.
        return prefixed ? QStringLiteral("Unexpected error occurred") : QStringLiteral("unknown error");
    }
}

} // namespace zarvi
