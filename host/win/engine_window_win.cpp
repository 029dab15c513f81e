#include "host/win/engine_window_win.h"

#include "engine/engine.h"
#include "engine/view.h"
#include "engine/view_controller.h"
#include "platform/win/message_filter_win.h"
#include "platform/win/window_manager_win.h"
#include "platform/win/window_theme_qt_win.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cstdio>
#include <utility>

namespace zarvi::host::win {

EngineWindow::EngineWindow(engine::EngineProject project) : m_project(std::move(project)) {}

EngineWindow::~EngineWindow()
{
    Destroy();
}

bool EngineWindow::OnCreate()
{
    if (!HostWindow::OnCreate())
        return false;
    const RECT area = GetClientArea();
    const qreal ratio = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
    m_controller = std::make_unique<engine::ViewController>(m_project, int((area.right - area.left) / ratio),
                                                            int((area.bottom - area.top) / ratio));
    if (!m_controller->engine() || !m_controller->view())
        return false;
    m_plugins = platform::win_impl::registerWindowsPlugins(m_controller->engine()->registrar(),
                                                           [this] { return GetHandle(); });

    engine::View* view = m_controller->view();
    view->setAcceptDrops(true);
    view->setWindowFlags(Qt::FramelessWindowHint);
    // The view's native window becomes a child of this one: Qt places it
    // inside the foreign window, the host keeps it filling the client area.
    m_hostForQt.reset(QWindow::fromWinId(reinterpret_cast<WId>(GetHandle())));
    view->winId();
    view->windowHandle()->setParent(m_hostForQt.get());
    HWND content = reinterpret_cast<HWND>(view->winId());
    platform::win_impl::AdmitDropMessagesForWindow(GetHandle());
    platform::win_impl::AdmitDropMessagesForWindow(content);
    SetChildContent(content);
    if (m_plugins.windowTheme)
        m_plugins.windowTheme->themeChanged();

    m_controller->engine()->setNextFrameCallback([this] { showOnFirstFrame(); });
    m_controller->forceRedraw();
    return true;
}

void EngineWindow::showOnFirstFrame()
{
    std::fprintf(stderr, "[Host] first frame\n");
    std::fflush(stderr);
    if (m_controller && m_controller->view()) {
        m_controller->view()->show();
        SetChildContent(reinterpret_cast<HWND>(m_controller->view()->winId()));
    }
    Show();
    m_shown = true;
    for (auto& work : std::exchange(m_afterFirstFrame, {}))
        work();
}

void EngineWindow::afterFirstFrame(std::function<void()> work)
{
    if (m_shown)
        work();
    else
        m_afterFirstFrame.push_back(std::move(work));
}

LRESULT EngineWindow::MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    LRESULT result = 0;
    if (m_plugins.windowManager && m_plugins.windowManager->handleMessage(message, wparam, lparam, &result))
        return result;
    switch (message) {
    case WM_FONTCHANGE:
        if (m_controller && m_controller->engine())
            m_controller->engine()->reloadSystemFonts();
        return 0;
    case WM_SETTINGCHANGE:
        if (m_plugins.windowTheme)
            m_plugins.windowTheme->themeChanged();
        break;
    default:
        break;
    }
    return HostWindow::MessageHandler(window, message, wparam, lparam);
}

void EngineWindow::OnDestroy()
{
    if (m_controller) {
        // The view's native window goes with the view, before the host's.
        auto controller = std::move(m_controller);
        controller.reset();
    }
    m_hostForQt.reset();
    HostWindow::OnDestroy();
}

} // namespace zarvi::host::win
