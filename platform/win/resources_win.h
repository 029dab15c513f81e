#pragma once
// Identifiers of the executable's resources; included by the resource script
// too, so only preprocessor definitions here.
#define ZARVI_APP_ICON_RESOURCE 101
// The native updater reads its signing key from this resource.
#define ZARVI_UPDATER_KEY_TYPE "DSAPEM"
#define ZARVI_UPDATER_KEY_NAME "DSAPUB"

#ifndef RC_INVOKED
namespace zarvi::platform::win_impl {
inline constexpr int kAppIconResource = ZARVI_APP_ICON_RESOURCE;
inline constexpr const wchar_t* kUpdaterKeyResourceType = L"" ZARVI_UPDATER_KEY_TYPE;
inline constexpr const wchar_t* kUpdaterKeyResourceName = L"" ZARVI_UPDATER_KEY_NAME;
} // namespace zarvi::platform::win_impl
#endif
