/*
 * Declares the image helpers' logging category; one source file must define it.
 */
#pragma once
#include <QLoggingCategory>

namespace zarvi {
Q_DECLARE_LOGGING_CATEGORY(lcImageUtils)
} // namespace zarvi
