#pragma once
#include <QObject>
#include <optional>

class QWidget;

namespace zarvi::platform {

// The desktop's light or dark app preference, applied to a window's title bar.
class WindowTheme : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "window_theme";
    using QObject::QObject;

    // True for dark, false for light, none when the desktop reports nothing.
    virtual std::optional<bool> prefersDark() const = 0;
    // Sets the title bar of `window` to the preference; without one the
    // window keeps the system default.
    virtual void apply(QWidget* window) = 0;

signals:
    void preferenceChanged();
};

} // namespace zarvi::platform
