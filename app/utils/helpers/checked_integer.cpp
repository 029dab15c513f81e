#include "utils/helpers/checked_integer.h"

#include <cmath>

namespace zarvi {

std::optional<qint64> checkedInt64(double value)
{
    // -2^63 and 2^63 are exact doubles; every double in [-2^63, 2^63) has an
    // integer part that fits. NaN fails both comparisons.
    constexpr double lowest = -9223372036854775808.0;
    constexpr double beyond = 9223372036854775808.0;
    if (!(value >= lowest && value < beyond))
        return std::nullopt;
    return qint64(std::trunc(value));
}

} // namespace zarvi
