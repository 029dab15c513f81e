#pragma once
// Windows build only (Qt side, not compiled on Linux).
#include "platform/window_theme.h"

namespace zarvi::platform::win_impl {

// The user's app mode ("AppsUseLightTheme" under the Personalize key) and
// the dark or light title bar of a window's top-level Win32 window (the
// host window the engine's view is embedded in). themeChanged() is the
// host's word that the setting may have changed (WM_SETTINGCHANGE).
class WinWindowTheme final : public WindowTheme {
    Q_OBJECT
public:
    using WindowTheme::WindowTheme;

    std::optional<bool> prefersDark() const override;
    void apply(QWidget* window) override;
    void themeChanged();

private:
    std::optional<bool> m_last;
    bool m_read = false;
};

} // namespace zarvi::platform::win_impl
