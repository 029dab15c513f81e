/*
 * Logs a caught failure under its own category; `failure` must not be null, since exceptionText()
 * rethrows it.
 */
#include "core/exception_text.h"

#include <QLoggingCategory>

namespace zarvi {

namespace {
Q_LOGGING_CATEGORY(lcUnexpected, "zarvi.unexpected")
} // namespace

void logUnexpected(const QString& where, const std::exception_ptr& failure)
{
    qCWarning(lcUnexpected).noquote()
        << QStringLiteral("Unexpected failure in %1: %2").arg(where, exceptionText(failure));
}

} // namespace zarvi
