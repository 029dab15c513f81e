/*
 * Wraps a top-level window and routes its messages to the object. Create() passes the object to
 * the system, WndProc stores it with the window at WM_NCCREATE, and later messages reach
 * MessageHandler through it. A window ends through Destroy() or by WM_DESTROY from the system, and
 * both paths meet in Destroy(). The count of live objects decides when the shared window class is
 * unregistered.
 */
#include "host_window_win.h"

#include "dpi_win.h"
#include "resources_win.h"
#include "single_instance_win.h"
#include "window_theme_win.h"

namespace zarvi::platform::win_impl {

namespace {

// Only the main thread creates and destroys host windows.
int gActiveWindows = 0;

class WindowClassRegistrar {
public:
    static WindowClassRegistrar& instance()
    {
        static WindowClassRegistrar registrar;
        return registrar;
    }

    const wchar_t* className()
    {
        if (!m_registered) {
            WNDCLASSW windowClass{};
            windowClass.style = CS_HREDRAW | CS_VREDRAW;
            windowClass.lpfnWndProc = HostWindow::WndProc;
            windowClass.hInstance = ::GetModuleHandleW(nullptr);
            windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kAppIconResource));
            windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
            windowClass.lpszClassName = kWindowClassName;
            // A failed registration shows as a failed window creation.
            ::RegisterClassW(&windowClass);
            m_registered = true;
        }
        return kWindowClassName;
    }

    void unregister()
    {
        ::UnregisterClassW(kWindowClassName, ::GetModuleHandleW(nullptr));
        m_registered = false;
    }

    bool registered() const { return m_registered; }

private:
    bool m_registered = false;
};

} // namespace

HostWindow::HostWindow()
{
    // Objects are counted, not system windows: one that is not yet created, or already closed,
    // still keeps the class registered.
    ++gActiveWindows;
}

HostWindow::~HostWindow()
{
    // Counted down first, so that Destroy() of the last object sees 0 and unregisters the class.
    --gActiveWindows;
    Destroy();
}

int HostWindow::ActiveWindowCount()
{
    return gActiveWindows;
}

bool HostWindow::ClassRegistered()
{
    return WindowClassRegistrar::instance().registered();
}

bool HostWindow::Create(const wchar_t* title, Point origin, Size size)
{
    // A second Create() replaces the first window. The class survives this, since the object
    // itself is still counted.
    Destroy();
    const wchar_t* className = WindowClassRegistrar::instance().className();

    const UINT dpi = DpiOfMonitorNearest(POINT{origin.x, origin.y});
    // At 144 DPI the origin (10, 10) becomes (15, 15) and 1280 x 720 becomes 1920 x 1080.
    const WindowPlacement placement = ScalePlacementForDpi({origin.x, origin.y, size.width, size.height}, dpi);
    HWND window = ::CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW, placement.x, placement.y, placement.width,
                                    placement.height, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    UpdateTheme(window);
    // If this gives false the window still exists; Destroy() or the destructor removes it.
    return OnCreate();
}

bool HostWindow::Show()
{
    // The result tells whether the window was visible before, so the first call on a new window
    // gives false.
    return ::ShowWindow(m_window, SW_SHOWNORMAL);
}

void HostWindow::Destroy()
{
    // Runs on each pass, including one before creation and a nested one during DestroyWindow, so
    // an implementation must bear repeated calls.
    OnDestroy();
    if (m_window) {
        HWND window = m_window;
        // Cleared first: DestroyWindow sends WM_DESTROY at once, whose handler calls Destroy()
        // again and must find no window.
        m_window = nullptr;
        ::DestroyWindow(window);
    }
    // Comes after DestroyWindow, as a class cannot be unregistered while one of its windows
    // exists.
    if (gActiveWindows == 0)
        WindowClassRegistrar::instance().unregister();
}

void HostWindow::SetChildContent(HWND content)
{
    // Call after Create(): without a window, SetParent would make the desktop the parent.
    m_childContent = content;
    ::SetParent(content, m_window);
    const RECT frame = GetClientArea();
    ::MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    ::SetFocus(m_childContent);
}

RECT HostWindow::GetClientArea() const
{
    RECT frame{};
    ::GetClientRect(m_window, &frame);
    return frame;
}

LRESULT CALLBACK HostWindow::WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<HostWindow*>(create->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableNonClientDpiScalingIfPresent(window);
        // Set here because more messages arrive before CreateWindowExW returns, and their handlers
        // already need the handle.
        if (self)
            self->m_window = window;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto* self = reinterpret_cast<HostWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->MessageHandler(window, message, wparam, lparam);
    return ::DefWindowProcW(window, message, wparam, lparam);
}

void HostWindow::UpdateTheme(HWND window)
{
    // The qualified name selects the free function; without it the method would call itself.
    win_impl::UpdateTheme(window);
}

LRESULT HostWindow::MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // The window is going: it must not come back here through Destroy.
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        m_window = nullptr;
        Destroy();
        if (m_quitOnClose)
            ::PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // The system's rectangle already fits the new DPI, so nothing is scaled here.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (m_childContent) {
            const RECT frame = GetClientArea();
            ::MoveWindow(m_childContent, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                         TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (m_childContent)
            ::SetFocus(m_childContent);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        UpdateTheme(window);
        return 0;
    default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

bool HostWindow::OnCreate()
{
    return true;
}

void HostWindow::OnDestroy() {}

} // namespace zarvi::platform::win_impl
