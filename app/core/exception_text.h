#pragma once
// The text of a caught failure for the debug log: its what(), or "unknown
// error" for one that is not a standard exception.
#include <QString>
#include <exception>

namespace zarvi {

inline QString exceptionText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace zarvi
