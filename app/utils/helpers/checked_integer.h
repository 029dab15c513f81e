#pragma once
#include <QtGlobal>
#include <limits>
#include <optional>

namespace zarvi {

// The integer part of `value` (truncated toward zero: 2.9 gives 2, -2.9
// gives -2) when `value` is a finite number inside the 64-bit range, else
// nothing. Every number that comes from outside (a JSON reply, a stored
// file, a setting) becomes an integer through this: a plain cast of a NaN,
// an infinity or a number beyond +-2^63 is undefined behaviour and gives
// INT64_MIN on x86, so 1e300 would read as a large negative count.
std::optional<qint64> checkedInt64(double value);

// `value` when it is a whole number inside the 64-bit range, else nothing.
inline std::optional<qint64> exactInt64(double value)
{
    const std::optional<qint64> whole = checkedInt64(value);
    if (whole && double(*whole) != value)
        return std::nullopt;
    return whole;
}

// The integer part of `value` when it fits an int, else nothing.
inline std::optional<int> checkedInt(double value)
{
    const std::optional<qint64> whole = checkedInt64(value);
    if (!whole || *whole < std::numeric_limits<int>::min() || *whole > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*whole);
}

} // namespace zarvi
