#pragma once
// Windows host layer: plain Win32, no Qt.

namespace zarvi::platform::win_impl {

inline constexpr const wchar_t* kAppUserModelId = L"com.zarvi.desktop";

// Diagnostic output goes to the console of the process that started this one
// (a command prompt); without one, and with a debugger attached, to a new
// console. Otherwise there is none and output is lost.
void AttachOrOpenConsole();

// Opens a new console and points the standard output and error streams (C
// and C++) at it. Does nothing when no console can be allocated.
void OpenDebugConsole();

// The main thread as a single-threaded COM apartment for as long as the
// object lives. Uninitialises only what it initialised.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // Whether this thread is now in a single-threaded apartment because of
    // this object (false when the thread already had another one).
    bool initialised() const { return m_initialised; }
    // Leaves the apartment early; the destructor then does nothing.
    void uninitialise();

private:
    bool m_initialised = false;
};

// The taskbar identity of the process (its windows group under it).
bool SetProcessAppUserModelId(const wchar_t* id = kAppUserModelId);

} // namespace zarvi::platform::win_impl
