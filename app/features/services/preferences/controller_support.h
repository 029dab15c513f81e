#pragma once
// Small pieces the personalization holders share: their debug line, the
// text of a failed task and the route on screen.
#include "core/exception_text.h"
#include "core/navigator.h"
#include "utils/network/network_hooks.h"

#include <QString>
#include <exception>

namespace zarvi::personalization {

inline void debugLine(const QString& line)
{
    Network::debug(line);
}

inline QString failureText(std::exception_ptr failure)
{
    return exceptionText(failure);
}

// The name of the route on screen; empty without a navigator.
inline QString currentRoute()
{
    Navigator* navigator = Navigator::current();
    return navigator ? navigator->currentRouteName() : QString();
}

} // namespace zarvi::personalization
