#pragma once
#include "platform/window_theme.h"

#include <QDBusVariant>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace zarvi::platform::linux_impl {

// Reads the desktop's colour-scheme preference from the XDG settings portal
// (org.freedesktop.appearance color-scheme: 1 dark, 2 light, 0 none), follows
// its changes, and on X11 sets the window's _GTK_THEME_VARIANT so that the
// window manager draws a dark or light title bar. It starts following the
// portal on the event loop's turn after it themes its first window, so the
// bus is not reached while the host creates its window (the preference
// comes in asynchronously either way).
class LinuxWindowTheme final : public WindowTheme {
    Q_OBJECT
public:
    explicit LinuxWindowTheme(QObject* parent = nullptr);

    std::optional<bool> prefersDark() const override { return m_prefersDark; }
    void apply(QWidget* window) override;

    // Maps the portal's colour-scheme value to a preference.
    static std::optional<bool> fromColorScheme(uint value);
    void setColorScheme(uint value);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void followSoon();
    void requestPreference();
    void applyToWindow(QWidget* window);

    std::optional<bool> m_prefersDark;
    QList<QPointer<QWidget>> m_windows;
    bool m_following = false;
};

} // namespace zarvi::platform::linux_impl
