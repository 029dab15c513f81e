#pragma once
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

namespace zarvi::platform {
class ScreenInfo;
class WindowTheme;
} // namespace zarvi::platform

namespace zarvi::host {

// Origin and size scaled by dpi/96, each truncated toward zero.
QRect scaleToDpi(QPoint origin, QSize size, int dpi);

// The executable's top-level window: created hidden at a DPI-scaled place,
// hosts one child that fills it, follows the desktop's light or dark
// preference in its title bar, and can end the event loop when destroyed.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    HostWindow(platform::ScreenInfo* screens, platform::WindowTheme* theme);
    ~HostWindow() override;

    // True when the window was created and onCreate() succeeded.
    bool create(const QString& title, QPoint origin, QSize size);
    // Shows the window normally; returns whether it was visible before.
    bool showWindow();
    void destroyWindow();
    void setChildContent(QWidget* child);
    QRect clientArea() const { return rect(); }
    void setQuitOnClose(bool quit) { m_quitOnClose = quit; }
    bool quitOnClose() const { return m_quitOnClose; }
    bool isCreated() const { return m_created; }
    // Brings the window back: restored if minimised, raised and focused.
    void restoreAndRaise();

    static int activeWindowCount();

protected:
    virtual bool onCreate() { return true; }
    virtual void onDestroy() {}
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateTheme();

    bool m_quitOnClose = false;
    bool m_created = false;
    QPointer<QWidget> m_child;
    platform::ScreenInfo* m_screens;
    platform::WindowTheme* m_theme;
};

} // namespace zarvi::host
