#pragma once
#include "utils/theme/z_app_theme.h"

namespace zarvi {

// The dark input decoration of the profile, password and colour fields, and
// the vertical place of the text in the shared fields.
struct ZTextInputStyle {
    // Filled dark, 1.2 wide outline: dark grey enabled or disabled, brand red
    // focused, red with an error.
    static ZInputDecoration commonInputDecoration();
    // Vertical alignment of a single-line field's text: -1 top, 1 bottom.
    static constexpr qreal textAlignVertical = 0.1;
    // The top of a text line of `lineHeight` inside `area` at `alignment`.
    static qreal alignedTop(qreal areaTop, qreal areaHeight, qreal lineHeight, qreal alignment = textAlignVertical);
};

} // namespace zarvi
