#pragma once
// The Windows API headers the host layer uses, <windows.h> first: the others
// need its definitions, so their order is fixed here once.
// clang-format off
#include <windows.h>
#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <shobjidl.h>
// clang-format on
