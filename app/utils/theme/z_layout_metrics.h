#pragma once
// The layout numbers that several screens share, named by their role, so a
// screen says which measure it follows rather than repeating the number.
// Part of the theme (z_app_theme.h has the colours, text styles and the
// spacing steps); a header of its own, so that a change here rebuilds only
// the screens that use it.
#include <QMargins>
#include <QSize>

namespace zarvi {

struct ZLayoutMetrics {
    // Height of the standard controls: the primary and secondary buttons,
    // the Google button, the sidebar's menu entries.
    static constexpr int controlHeight = 44;
    // Height of the dark solid buttons of the tool panels and the editor's
    // bottom bar.
    static constexpr int compactButtonHeight = 36;
    // Corner radius of buttons and plain fields.
    static constexpr int controlRadius = 8;
    // Corner radius of pictures, tiles and the cards that hold them.
    static constexpr int cardRadius = 8;
    // Inner margin of a page's content column (catalogue, account pages,
    // the page-not-found screen).
    static constexpr int pageMargin = 24;
    static constexpr QMargins pageMargins() { return {pageMargin, pageMargin, pageMargin, pageMargin}; }
    // The sign-in and account column, and the card inside it.
    static constexpr int authColumnWidth = 456;
    static constexpr int authCardWidth = 392;
    // The narrowest the column gets in a phone-sized window.
    static constexpr int authColumnMinWidth = 280;
    // Widest an account form (password change, code entry) grows.
    static constexpr int accountFormMaxWidth = 640;
    // Width of the common dialog panel.
    static constexpr int dialogWidth = 520;

    // A listing page's column (the catalogue, the gallery, the saved
    // prompts, the collections): the page margin at the sides, a smaller
    // one above the title, none below, where the list scrolls away.
    static constexpr int listPageTop = 20;
    static constexpr QMargins listPageMargins() { return {pageMargin, listPageTop, pageMargin, 0}; }
    // The scrolled list of such a page ends a page margin above the bottom.
    static constexpr QMargins listContentMargins() { return {0, 0, 0, pageMargin}; }
    // Padding inside a settings card and an information panel.
    static constexpr QMargins cardPadding() { return {16, 14, 16, 14}; }
    // Padding inside a tinted notice box (hints, tips, summaries, steps).
    static constexpr QMargins noticePadding() { return {12, 10, 12, 10}; }
    // Padding inside a small count or state badge.
    static constexpr QMargins badgePadding() { return {6, 1, 6, 1}; }
    // A list row's or a settings line's inset above and below.
    static constexpr QMargins rowInset() { return {0, 4, 0, 4}; }
    // The side inset of a bar's row (the editor's bottom bar and strip,
    // the workspace strip, the export button).
    static constexpr QMargins barInset() { return {12, 0, 12, 0}; }

    // Corner radius of the floating panels (output history, image
    // information, task manager, the workspace strip, the settings box).
    static constexpr int panelRadius = 12;
    // Their content keeps clear of their 1 px border.
    static constexpr QMargins panelBorderInset() { return {1, 1, 1, 1}; }
    // Thickness of a divider line.
    static constexpr int dividerThickness = 1;

    // Icons inside buttons, fields and rows: the small one (clear, card
    // actions, marks beside a text), the medium one (tool buttons,
    // chevrons, warnings) and the large one (close, show password, the
    // preferences' tiles).
    static constexpr int iconSmall = 16;
    static constexpr int iconMedium = 18;
    static constexpr int iconLarge = 20;
    static constexpr QSize iconSmallSize() { return {iconSmall, iconSmall}; }
    static constexpr QSize iconMediumSize() { return {iconMedium, iconMedium}; }
    static constexpr QSize iconLargeSize() { return {iconLarge, iconLarge}; }
    // The square button around one icon (close, clear, chevrons).
    static constexpr int iconButtonSide = 28;
    static constexpr QSize iconButtonSize() { return {iconButtonSide, iconButtonSide}; }
    // The logo above the sign-in and account cards.
    static constexpr int logoSide = 48;
    static constexpr QSize logoSize() { return {logoSide, logoSide}; }
    // The gap between the sections of a workspace settings form.
    static constexpr int settingsSectionGap = 14;
    // The gap between the items of a line or of a tight column: an icon or
    // a mark and its text, a label and its field, the lines of a summary.
    static constexpr int itemGap = 6;
    // The gap between the rows of a card, a panel or a group of options.
    static constexpr int groupGap = 10;
    // The on/off switch of the forms.
    static constexpr QSize switchSize() { return {40, 22}; }
};

} // namespace zarvi
