#pragma once
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <functional>
#include <optional>
#include <stdexcept>

namespace zarvi::platform {

// A window-manager request that cannot be carried out (no window yet, or the
// window is gone).
class WindowManagerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Options applied to the window once it is ready to be shown.
struct WindowOptions {
    std::optional<QSizeF> size;
    bool center = false;
    std::optional<QSizeF> minimumSize;
    bool skipTaskbar = false;
};

// The application's main window, as the application controls it. Sizes and
// positions are in logical pixels (the unit of the screen information).
// Requests throw WindowManagerError when there is no window to act on.
class WindowManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "window_manager";
    using QObject::QObject;

    virtual void ensureInitialized() = 0;
    // Applies `options` once the window is ready, then runs `ready` (on a
    // later turn of the event loop, never inside this call).
    virtual void waitUntilReadyToShow(const WindowOptions& options, std::function<void()> ready) = 0;

    virtual void setMinimumSize(QSizeF size) = 0;
    virtual QSizeF minimumSize() const = 0;
    virtual void setSize(QSizeF size) = 0;
    virtual QSizeF size() const = 0;
    virtual void setPosition(QPointF position) = 0;
    virtual QPointF position() const = 0;
    // Centres the window on the work area of the display it is on.
    virtual void center() = 0;

    virtual bool isMaximized() const = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual bool isResizable() const = 0;

    virtual bool isMinimized() const = 0;
    // Brings a minimised window back to the state it had before.
    virtual void restore() = 0;

    virtual void show() = 0;
    virtual bool isVisible() const = 0;
    virtual void focus() = 0;
    virtual bool isFocused() const = 0;
    // Asks the window to close, as the user's close button does (and so
    // subject to close interception).
    virtual void close() = 0;
    // While on, a close request is not carried out but reported through
    // windowClose().
    virtual void setPreventClose(bool prevent) = 0;
    virtual bool isPreventClose() const = 0;
    // Destroys the window without asking anything.
    virtual void destroy() = 0;

signals:
    void windowFocus();
    void windowBlur();
    void windowClose();
    void windowMaximize();
    void windowUnmaximize();
    void windowResize();
    void windowMove();
};

} // namespace zarvi::platform
