/*
 * Keeps one process-wide set of session hooks, handed out by reference, replaced whole or emptied
 * again.
 */
#include "data/repositories/authentication/session_hooks.h"

namespace zarvi {

SessionHooks& Session::hooks()
{
    static SessionHooks installed;
    return installed;
}

void Session::install(SessionHooks hooks)
{
    Session::hooks() = std::move(hooks);
}

void Session::reset()
{
    Session::hooks() = SessionHooks{};
}

} // namespace zarvi
