/*
 * Tests the host window against the real window system: creation and placement, child content, DPI
 * changes, destruction, the life of the window class, and drop messages. A subclass counts the
 * calls it receives, and the checks compare these counts and what the system reports with what
 * HostWindow says of itself. The cases share the thread's message queue and the one window class,
 * so each has to leave no window behind.
 */
#include "dpi_win.h"
#include "host_window_win.h"
#include "message_filter_win.h"
#include "single_instance_win.h"
#include "win_check.h"

#include <memory>

using namespace zarvi::platform::win_impl;

namespace {

class RecordingWindow : public HostWindow {
public:
    // What OnCreate answers; it has to be set before Create is called.
    bool createResult = true;
    int created = 0;
    int destroyed = 0;
    int fontChanges = 0;

protected:
    bool OnCreate() override
    {
        ++created;
        return createResult;
    }
    void OnDestroy() override { ++destroyed; }
    // Counts the message and still passes it on, so the window behaves as it would without the
    // subclass.
    LRESULT MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override
    {
        if (message == WM_FONTCHANGE)
            ++fontChanges;
        return HostWindow::MessageHandler(window, message, wparam, lparam);
    }
};

// Asks the system itself, independent of what HostWindow::ClassRegistered reports.
bool classExists()
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    return ::GetClassInfoExW(::GetModuleHandleW(nullptr), kWindowClassName, &info);
}

RECT windowRect(HWND window)
{
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

// Takes the quit message if one was posted; its exit code, or -1.
int takeQuitMessage()
{
    MSG message;
    // Messages ahead of the quit message are dispatched, not dropped. -1 stands for no quit
    // message, since 0 is a real exit code.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            return int(message.wParam);
        ::DispatchMessageW(&message);
    }
    return -1;
}

} // namespace

WIN_TEST(CreatedWindowIsHiddenTitledAndPlacedForTheMonitorDpi)
{
    auto window = std::make_unique<RecordingWindow>();
    REQUIRE(window->Create(kWindowTitle, {10, 10}, {320, 200}));
    HWND handle = window->GetHandle();
    REQUIRE(handle != nullptr);
    CHECK_EQ(window->created, 1);
    CHECK(!::IsWindowVisible(handle));
    CHECK(::FindWindowW(kWindowClassName, kWindowTitle) == handle);
    CHECK(HostWindow::ClassRegistered());
    CHECK(::GetClassLongPtrW(handle, GCLP_HICON) != 0);
    // Compares with the whole mask because the style is several bits: a plain non-zero test would
    // pass with one of them set.
    CHECK_EQ(::GetWindowLongW(handle, GWL_STYLE) & WS_OVERLAPPEDWINDOW, LONG(WS_OVERLAPPEDWINDOW));

    // The expected rectangle follows the machine's DPI: at 96 it stays {10, 10, 320, 200}, at 144
    // it is {15, 15, 480, 300}.
    const WindowPlacement expected = ScalePlacementForDpi({10, 10, 320, 200}, DpiOfMonitorNearest(POINT{10, 10}));
    const RECT rect = windowRect(handle);
    CHECK_EQ(WindowPlacement({rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top}), expected);

    // Show tells whether the window was visible before.
    CHECK(!window->Show());
    CHECK(::IsWindowVisible(handle));
    CHECK(window->Show());
}

WIN_TEST(ChildContentFillsTheClientAreaAndFollowsResizes)
{
    RecordingWindow window;
    REQUIRE(window.Create(kWindowTitle, {0, 0}, {300, 200}));
    // Starts at 10 by 10, so a match with the client area must come from SetChildContent.
    HWND child = ::CreateWindowExW(0, L"STATIC", L"content", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window.GetHandle(),
                                   nullptr, nullptr, nullptr);
    REQUIRE(child != nullptr);
    window.SetChildContent(child);
    CHECK(::GetParent(child) == window.GetHandle());
    auto childSize = [child] {
        RECT rect{};
        ::GetClientRect(child, &rect);
        return WindowPlacement{0, 0, rect.right, rect.bottom};
    };
    auto clientSize = [&window] {
        const RECT rect = window.GetClientArea();
        return WindowPlacement{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    };
    CHECK_EQ(childSize(), clientSize());
    ::SetWindowPos(window.GetHandle(), nullptr, 0, 0, 400, 350, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    // Without this, two sizes of zero would count as equal.
    CHECK(clientSize().width > 0);
    CHECK_EQ(childSize(), clientSize());
}

WIN_TEST(DpiChangeTakesTheSuggestedRectangle)
{
    RecordingWindow window;
    REQUIRE(window.Create(kWindowTitle, {10, 10}, {300, 200}));
    // 450 by 300 is the 300 by 200 window at 144/96 = 1.5. The position differs from the one at
    // creation, so the move is tested as well.
    RECT suggested{30, 40, 30 + 450, 40 + 300};
    CHECK_EQ(
        ::SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)),
        LRESULT(0));
    const RECT rect = windowRect(window.GetHandle());
    CHECK_EQ(WindowPlacement({rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top}),
             WindowPlacement({30, 40, 450, 300}));
}

WIN_TEST(DestroyingTheWindowQuitsTheLoopOnlyWhenAskedTo)
{
    // Without quit on close no message may be found (-1); with it, the quit message carries exit
    // code 0.
    for (const bool quitOnClose : {false, true}) {
        RecordingWindow window;
        REQUIRE(window.Create(kWindowTitle, {0, 0}, {200, 100}));
        window.SetQuitOnClose(quitOnClose);
        HWND handle = window.GetHandle();
        ::DestroyWindow(handle);
        CHECK(!::IsWindow(handle));
        CHECK(window.GetHandle() == nullptr);
        // At least once: the check leaves room for OnDestroy being called more than once.
        CHECK(window.destroyed >= 1);
        CHECK_EQ(takeQuitMessage(), quitOnClose ? 0 : -1);
        // The class stays while a host window object exists.
        CHECK(classExists());
    }
}

WIN_TEST(ClassIsUnregisteredWhenTheLastHostWindowGoes)
{
    // Held by pointer so that each window can be ended at a chosen point.
    auto first = std::make_unique<RecordingWindow>();
    auto second = std::make_unique<RecordingWindow>();
    REQUIRE(first->Create(kWindowTitle, {0, 0}, {200, 100}));
    REQUIRE(second->Create(L"Other", {0, 0}, {200, 100}));
    // The counts are compared with this starting value, but the class checks below need these two
    // to be the last host windows in the process.
    const int before = HostWindow::ActiveWindowCount();
    first.reset();
    CHECK_EQ(HostWindow::ActiveWindowCount(), before - 1);
    CHECK(classExists());
    CHECK(::IsWindow(second->GetHandle()));
    second.reset();
    CHECK_EQ(HostWindow::ActiveWindowCount(), before - 2);
    CHECK(!classExists());
    CHECK(!HostWindow::ClassRegistered());

    // A later window registers it again.
    RecordingWindow third;
    // Registration has to work again after the class was removed, not just the first time.
    CHECK(third.Create(kWindowTitle, {0, 0}, {200, 100}));
    CHECK(classExists());
}

WIN_TEST(FailingOnCreateFailsCreate)
{
    RecordingWindow window;
    window.createResult = false;
    CHECK(!window.Create(kWindowTitle, {0, 0}, {200, 100}));
    // OnCreate was reached, so Create failed because of its answer and not earlier.
    CHECK_EQ(window.created, 1);
}

WIN_TEST(MessagesReachTheSubclassHandler)
{
    RecordingWindow window;
    REQUIRE(window.Create(kWindowTitle, {0, 0}, {200, 100}));
    ::SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0);
    // SendMessageW returns after the handler has run, so the count can be read at once.
    CHECK_EQ(window.fontChanges, 1);
}

WIN_TEST(DropMessagesAreAdmittedAndFilesAccepted)
{
    CHECK(AdmitDropMessagesForProcess());
    RecordingWindow window;
    REQUIRE(window.Create(kWindowTitle, {0, 0}, {200, 100}));
    // The style is absent at first, which shows that the call below is what adds it.
    CHECK(!(::GetWindowLongW(window.GetHandle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES));
    CHECK(AdmitDropMessagesForWindow(window.GetHandle()));
    CHECK(::GetWindowLongW(window.GetHandle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    CHECK(!AdmitDropMessagesForWindow(nullptr));
}
