#include "utils/theme/z_app_theme.h"

#include "utils/theme/z_app_style.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPalette>

namespace zarvi {

QFont ZTextStyle::font() const
{
    return ZAppTheme::font(pixelSize, weight);
}

qreal ZTextStyle::lineHeightPx() const
{
    if (lineHeight > 0)
        return pixelSize * lineHeight;
    return QFontMetricsF(font()).height();
}

QStringList ZAppTheme::fontFamilies()
{
    return {QStringLiteral("Geomanist"), QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei")};
}

QFont ZAppTheme::font(int pixelSize, int weight)
{
    QFont f;
    f.setFamilies(fontFamilies());
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

ZTextTheme ZTextTheme::darkTextTheme()
{
    const QColor c = ZPalette{}.textPrimary;
    ZTextTheme t;
    t.displayLarge = {48, 500, 1.25, c};
    t.displayMedium = {36, 500, 44.0 / 36.0, c};
    t.displaySmall = {30, 500, 38.0 / 30.0, c};
    t.headlineLarge = {24, 500, 0, c};
    t.headlineMedium = {18, 500, 0, c};
    t.headlineSmall = t.titleLarge = t.titleMedium = t.titleSmall = {16, 500, 0, c};
    t.bodyLarge = {18, 500, 0, c};
    t.bodyMedium = {16, 400, 0, c};
    t.bodySmall = {14, 400, 0, c};
    t.labelLarge = t.labelMedium = {12, 400, 0, c};
    return t;
}

ZButtonStyle ZElevatedButtonTheme::darkElevatedButtonTheme()
{
    const ZPalette p;
    ZButtonStyle s;
    s.background = p.danger;
    s.foreground = p.white;
    s.disabledBackground = p.surfaceDisabledButton;
    s.disabledForeground = p.textDisabledButton;
    s.borderColor = p.transparent;
    s.radius = 6;
    s.padding = QMargins(0, 8, 0, 8);
    s.text = {16, 500, 0, p.white};
    return s;
}

ZButtonStyle ZElevatedButtonTheme::solidElevatedButtonTheme()
{
    const ZPalette p;
    ZButtonStyle s = darkElevatedButtonTheme();
    s.background = p.surfaceSolid;
    s.padding = QMargins(8, 8, 8, 8);
    s.text = {14, 500, 0, p.white};
    return s;
}

ZButtonStyle ZOutlinedButtonTheme::darkOutlinedButtonTheme()
{
    const ZPalette p;
    ZButtonStyle s;
    s.background = p.transparent;
    s.foreground = p.white;
    s.disabledBackground = p.transparent;
    s.disabledForeground = p.white;
    s.borderColor = p.transparent;
    s.borderWidth = 4;
    s.radius = 8;
    s.padding = QMargins(0, 8, 0, 8);
    s.text = {14, 500, 0, p.white};
    return s;
}

ZButtonStyle ZOutlinedButtonTheme::signWithGoogleButtonTheme()
{
    const ZPalette p;
    ZButtonStyle s = darkOutlinedButtonTheme();
    s.background = s.disabledBackground = p.white;
    s.foreground = s.disabledForeground = p.nearBlack;
    s.text = {14, 500, 0, p.nearBlack};
    return s;
}

ZButtonStyle ZOutlinedButtonTheme::signWithAppleButtonTheme()
{
    const ZPalette p;
    ZButtonStyle s = darkOutlinedButtonTheme();
    s.background = s.disabledBackground = p.nearBlack;
    s.foreground = s.disabledForeground = p.white;
    s.text = {14, 500, 0, p.white};
    return s;
}

ZChipTheme ZChipTheme::darkChipTheme()
{
    const ZPalette p;
    return {p.surfaceInactive, p.primary, p.white, QMargins(12, 12, 12, 12), {14, 400, 0, p.white}};
}

ZCheckboxTheme ZCheckboxTheme::darkCheckboxTheme()
{
    const ZPalette p;
    ZCheckboxTheme t;
    t.radius = 4;
    t.selectedFill = p.primary;
    t.selectedCheck = p.white;
    t.unselectedFill = p.transparent;
    t.unselectedCheck = p.transparent;
    t.outline = p.borderGrey;
    t.outlineWidth = 1.5;
    return t;
}

ZBottomSheetTheme ZBottomSheetTheme::darkBottomSheetTheme()
{
    const ZPalette p;
    return {p.nearBlack, p.nearBlack, 16, true};
}

QColor ZInputDecoration::borderFor(bool enabled, bool focused, bool hasError) const
{
    if (hasError)
        return focused ? focusedErrorBorder : errorBorder;
    if (!enabled)
        return disabledBorder;
    return focused ? focusedBorder : border;
}

ZInputDecoration ZTextFormFieldTheme::darkInputDecorationTheme()
{
    const ZPalette p;
    ZInputDecoration d;
    d.fill = p.white;
    d.radius = 8;
    d.borderWidth = 1;
    d.border = d.disabledBorder = d.focusedBorder = p.white;
    d.errorBorder = p.borderError;
    d.focusedErrorBorder = p.borderFocusedError;
    d.contentPadding = QMargins(16, 4, 16, 0);
    d.label = {16, 400, 0, p.textDark};
    d.hint = {16, 400, 0, p.textHint};
    d.floatingLabel = {16, 400, 0, p.white};
    d.floatingLabelBackground = p.surfaceFloatingLabel;
    d.error = {16, 400, 0, p.textErrorSoft};
    d.errorMaxLines = 2;
    d.iconColor = p.textDark;
    return d;
}

ZAppTheme::ZAppTheme()
{
    text = ZTextTheme::darkTextTheme();
    appBar.background = appBar.surfaceTint = palette.scaffold;
    appBar.title = {18, 600, 0, palette.white};
    appBar.iconSize = 20;
    appBar.iconColor = palette.nearBlack;
    appBar.actionIconColor = palette.white;
    chip = ZChipTheme::darkChipTheme();
    checkbox = ZCheckboxTheme::darkCheckboxTheme();
    bottomSheet = ZBottomSheetTheme::darkBottomSheetTheme();
    elevatedButton = ZElevatedButtonTheme::darkElevatedButtonTheme();
    outlinedButton = ZOutlinedButtonTheme::darkOutlinedButtonTheme();
    input = ZTextFormFieldTheme::darkInputDecorationTheme();
    scrollbar = {3, 3, palette.surfaceInactive, palette.scrollTrack};
}

const ZAppTheme& ZAppTheme::darkTheme()
{
    static const ZAppTheme theme;
    return theme;
}

QPalette ZAppTheme::qtPalette() const
{
    const ZPalette& p = palette;
    QPalette q;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        q.setColor(group, QPalette::Window, p.scaffold);
        q.setColor(group, QPalette::WindowText, p.textPrimary);
        q.setColor(group, QPalette::Base, p.surfaceField);
        q.setColor(group, QPalette::AlternateBase, p.surfaceSolid);
        q.setColor(group, QPalette::Text, p.textPrimary);
        q.setColor(group, QPalette::PlaceholderText, p.textHint);
        q.setColor(group, QPalette::Button, p.surfaceSolid);
        q.setColor(group, QPalette::ButtonText, p.white);
        q.setColor(group, QPalette::BrightText, p.white);
        q.setColor(group, QPalette::Highlight, p.selectionFill);
        q.setColor(group, QPalette::HighlightedText, p.white);
        q.setColor(group, QPalette::ToolTipBase, p.surfaceSolid);
        q.setColor(group, QPalette::ToolTipText, p.textPrimary);
        q.setColor(group, QPalette::Link, p.primary);
        q.setColor(group, QPalette::Light, p.surfaceInactive);
        q.setColor(group, QPalette::Midlight, p.surfaceInactive);
        q.setColor(group, QPalette::Mid, p.borderDark);
        q.setColor(group, QPalette::Dark, p.nearBlack);
        q.setColor(group, QPalette::Shadow, p.black);
    }
    q.setColor(QPalette::Disabled, QPalette::Text, p.textHint);
    q.setColor(QPalette::Disabled, QPalette::WindowText, p.textHint);
    q.setColor(QPalette::Disabled, QPalette::ButtonText, p.textDisabledButton);
    return q;
}

void ZAppTheme::apply(QApplication& app)
{
    Q_UNUSED(app);
    const ZAppTheme& theme = darkTheme();
    QApplication::setStyle(new ZAppStyle);
    QApplication::setPalette(theme.qtPalette());
    QApplication::setFont(theme.text.bodyMedium.font());
}

} // namespace zarvi
