#pragma once
// Windows build only (Qt side, not compiled on Linux).
#include "platform/window_manager.h"

#include <windows.h>

namespace zarvi::platform::win_impl {

// Acts on the program's top-level Win32 window (the host window the
// engine's view is embedded in), in logical pixels: physical ones divided
// by the window's DPI / 96. The host hands it the window's messages first
// (handleMessage): a close request while closing is prevented becomes
// windowClose(), the minimum size answers WM_GETMINMAXINFO, and activation,
// size, move and maximise changes become its signals.
class WinWindowManager final : public WindowManager {
    Q_OBJECT
public:
    using TargetProvider = std::function<HWND()>;
    explicit WinWindowManager(TargetProvider target, QObject* parent = nullptr);

    // True when the message is handled and `result` is the answer.
    bool handleMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

    void ensureInitialized() override {}
    void waitUntilReadyToShow(const WindowOptions& options, std::function<void()> ready) override;

    void setMinimumSize(QSizeF size) override;
    QSizeF minimumSize() const override { return m_minimumSize; }
    void setSize(QSizeF size) override;
    QSizeF size() const override;
    void setPosition(QPointF position) override;
    QPointF position() const override;
    void center() override;

    bool isMaximized() const override;
    void maximize() override;
    void unmaximize() override;
    void setResizable(bool resizable) override;
    bool isResizable() const override { return m_resizable; }

    bool isMinimized() const override;
    void restore() override;

    void show() override;
    bool isVisible() const override;
    void focus() override;
    bool isFocused() const override;
    void close() override;
    void setPreventClose(bool prevent) override { m_preventClose = prevent; }
    bool isPreventClose() const override { return m_preventClose; }
    void destroy() override;

private:
    HWND require() const;
    double scale(HWND window) const;

    TargetProvider m_target;
    QSizeF m_minimumSize;
    bool m_resizable = true;
    bool m_preventClose = false;
    bool m_maximized = false;
};

} // namespace zarvi::platform::win_impl
