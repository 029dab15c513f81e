#pragma once
// Windows host layer: plain Win32, no Qt.
#include <windows.h>

namespace zarvi::platform::win_impl {

// The executable's top-level window: registers the window class
// APP_RUNNER_WIN32_WINDOW once, creates the window hidden and scaled to its
// monitor's DPI, hosts one child window that fills its client area, follows
// the user's light or dark app mode in its title bar, and can end the message
// loop when it is destroyed. Subclasses host content in OnCreate.
class HostWindow {
public:
    struct Point {
        int x = 0;
        int y = 0;
    };
    struct Size {
        int width = 0;
        int height = 0;
    };

    HostWindow();
    virtual ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Creates the window (hidden) at `origin` with `size`, both in logical
    // units of the monitor nearest to the origin. True when the window exists
    // and OnCreate succeeded.
    bool Create(const wchar_t* title, Point origin, Size size);
    // Shows the window in its normal state; whether it was visible before.
    bool Show();
    // OnDestroy, then the window goes; the class is unregistered once no
    // host window object is left.
    void Destroy();
    // Makes `content` this window's child, filling the client area, with the
    // keyboard focus.
    void SetChildContent(HWND content);
    RECT GetClientArea() const;
    HWND GetHandle() const { return m_window; }
    // Destroying the window posts the quit message (code 0) when set.
    void SetQuitOnClose(bool quitOnClose) { m_quitOnClose = quitOnClose; }

    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // The title bar follows "AppsUseLightTheme".
    static void UpdateTheme(HWND window);

    // Host window objects alive in the process.
    static int ActiveWindowCount();
    // Whether the window class is registered.
    static bool ClassRegistered();

protected:
    // Every message of the window after WM_NCCREATE; the base handles
    // destroy, DPI change, size, activation and colourisation change.
    virtual LRESULT MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // The window exists (hidden); false fails Create.
    virtual bool OnCreate();
    // The window is going. Runs again when Destroy destroys the window
    // (WM_DESTROY), so it must do nothing the second time.
    virtual void OnDestroy();

private:
    bool m_quitOnClose = false;
    HWND m_window = nullptr;
    HWND m_childContent = nullptr;
};

} // namespace zarvi::platform::win_impl
