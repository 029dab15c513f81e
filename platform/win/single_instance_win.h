#pragma once
// Windows host layer: plain Win32, no Qt.
#include <functional>

namespace zarvi::platform::win_impl {

// "Local\" keeps the mutex inside the user's session: another user signed in
// on the same machine starts an instance of their own.
inline constexpr const wchar_t* kSingleInstanceMutexName = L"Local\\ZarviSingleInstanceMutex";
inline constexpr const wchar_t* kWindowClassName = L"APP_RUNNER_WIN32_WINDOW";
inline constexpr const wchar_t* kWindowTitle = L"Zarvi";
inline constexpr int kActivationAttempts = 40;
inline constexpr unsigned kActivationIntervalMs = 50;

// The named mutex that lets one instance run. The first process creates it
// already owned and holds it for its whole run.
class SingleInstanceMutex {
public:
    enum class Result { Owner, AlreadyRunning, Failed };

    SingleInstanceMutex() = default;
    ~SingleInstanceMutex();
    SingleInstanceMutex(const SingleInstanceMutex&) = delete;
    SingleInstanceMutex& operator=(const SingleInstanceMutex&) = delete;

    // Owner: this process holds the mutex until release(). AlreadyRunning:
    // another process holds it (the handle is closed again). Failed: no
    // handle, for instance when the system denies access.
    Result acquire(const wchar_t* name = kSingleInstanceMutexName);
    // The system's error code of the last failed acquire.
    unsigned long lastError() const { return m_lastError; }
    bool owned() const { return m_handle != nullptr; }
    // Releases ownership and closes the handle; nothing when not owned.
    void release();

private:
    void* m_handle = nullptr;
    unsigned long m_lastError = 0;
};

// Waits between two searches; the default sleeps.
using ActivationPause = std::function<void(unsigned milliseconds)>;

// Looks for the running instance's top-level window (class and title) up to
// `attempts` times, pausing `intervalMs` between two tries. A window found is
// restored when minimised and brought to the foreground. True when found.
bool ActivateRunningWindow(const wchar_t* className = kWindowClassName, const wchar_t* title = kWindowTitle,
                           int attempts = kActivationAttempts, unsigned intervalMs = kActivationIntervalMs,
                           const ActivationPause& pause = {});

} // namespace zarvi::platform::win_impl
