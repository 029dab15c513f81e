#pragma once
// Windows host layer: plain Win32, no Qt.
#include <array>
#include <windows.h>

namespace zarvi::platform::win_impl {

// The messages a file drag and drop from a process of another integrity level
// needs (dropped files, copy data, the shell's drag helper messages 0x0049 and
// 0x0048, window position changed), in the order they are admitted.
inline constexpr std::array<UINT, 5> kAdmittedMessages = {0x0233, 0x004A, 0x0049, 0x0047, 0x0048};

// Admits the messages through the process's message filter. True when every
// one was admitted.
bool AdmitDropMessagesForProcess();

// Admits the messages through `window`'s own filter and makes the window
// accept dropped files. True when every message was admitted.
bool AdmitDropMessagesForWindow(HWND window);

} // namespace zarvi::platform::win_impl
