#include "core/request_scope.h"

namespace zarvi {

Q_LOGGING_CATEGORY(lcRequestScope, "zarvi.core")

void RequestScope::logFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        qCWarning(lcRequestScope) << "A launched request failed:" << e.what();
    } catch (...) {
        qCWarning(lcRequestScope) << "A launched request failed";
    }
}

} // namespace zarvi
