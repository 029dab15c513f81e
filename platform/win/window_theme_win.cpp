// Windows build only (not compiled on Linux): the title bar follows the
// per-user "AppsUseLightTheme" value.
#include "platform/window_theme.h"

#include <QWidget>
#include <dwmapi.h>
#include <windows.h>

namespace zarvi::platform::win_impl {

class WinWindowTheme final : public WindowTheme {
public:
    using WindowTheme::WindowTheme;

    std::optional<bool> prefersDark() const override
    {
        DWORD light = 1;
        DWORD size = sizeof(light);
        if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                           L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return light == 0;
    }

    void apply(QWidget* window) override
    {
        const auto dark = prefersDark();
        if (!window || !dark)
            return;
        BOOL value = *dark ? TRUE : FALSE;
        ::DwmSetWindowAttribute(reinterpret_cast<HWND>(window->winId()), 20 /* immersive dark mode */, &value,
                                sizeof(value));
    }
};

} // namespace zarvi::platform::win_impl
