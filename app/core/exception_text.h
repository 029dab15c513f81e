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

// Whether a caught failure is an `E`; `with` is called with it when it is.
// The sorting of a kept failure by its type, without a handler that takes
// every other failure and does nothing.
template <typename E, typename F>
bool withFailureAs(const std::exception_ptr& failure, F&& with)
{
    try {
        std::rethrow_exception(failure);
    } catch (const E& e) {
        with(e);
        return true;
    } catch (...) {
        return false;
    }
}

template <typename E>
bool failureIs(const std::exception_ptr& failure)
{
    return withFailureAs<E>(failure, [](const E&) {});
}

// The one warning line a failure nobody expected leaves where it is caught
// and not passed on (a detached load, a best-effort step): "Unexpected
// failure in <where>: <its text>". A catch never swallows silently.
void logUnexpected(const QString& where, const std::exception_ptr& failure);

} // namespace zarvi
