#pragma once
#include "platform/window_manager.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace zarvi::platform::linux_impl {

// Acts on the top-level window that holds the engine's view (or, for tests,
// the window `target` returns). Qt has no resizable flag: a window that is
// not resizable is held at a fixed size.
class LinuxWindowManager final : public WindowManager {
    Q_OBJECT
public:
    using TargetProvider = std::function<QWidget*()>;
    explicit LinuxWindowManager(TargetProvider target = {}, QObject* parent = nullptr);
    ~LinuxWindowManager() override;

    void ensureInitialized() override;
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
    void setPreventClose(bool prevent) override;
    bool isPreventClose() const override { return m_preventClose; }
    void destroy() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window() const; // null when there is none
    QWidget* require() const;
    void watch(QWidget* window) const;
    void applyConstraints(QWidget* window);
    void applyOptions(const WindowOptions& options);

    TargetProvider m_target;
    mutable QPointer<QWidget> m_watched;
    QSizeF m_minimumSize;
    bool m_resizable = true;
    bool m_preventClose = false;
    bool m_skipTaskbar = false;
};

} // namespace zarvi::platform::linux_impl
