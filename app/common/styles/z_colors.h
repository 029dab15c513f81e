#pragma once
#include <QColor>

namespace zarvi {

// Colours of single dialogs that the theme's palette does not name.
struct ZColors {
    // White at 10 %.
    static QColor darkContainer() { return QColor(255, 255, 255, 26); }
};

} // namespace zarvi
