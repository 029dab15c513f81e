/*
 * Derives the shared dark input look from the current theme's decoration and computes where a text
 * line sits in its field.
 */
#include "common/styles/z_text_input_style.h"

namespace zarvi {

ZInputDecoration ZTextInputStyle::commonInputDecoration()
{
    const ZPalette& p = zPalette();
    ZInputDecoration d = ZAppTheme::current().input;
    d.fill = p.surfaceField;
    d.radius = 8;
    d.borderWidth = 1.2;
    d.border = d.disabledBorder = p.borderDark;
    d.focusedBorder = p.primary;
    d.errorBorder = d.focusedErrorBorder = p.danger;
    return d;
}

qreal ZTextInputStyle::alignedTop(qreal areaTop, qreal areaHeight, qreal lineHeight, qreal alignment)
{
    const qreal free = areaHeight - lineHeight;
    // A 20 high line in a 44 high area at 0.1 starts 24 * 1.1 / 2 = 13.2 below its top.
    return areaTop + free * (alignment + 1.0) / 2.0;
}

} // namespace zarvi
