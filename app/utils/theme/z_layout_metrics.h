#pragma once
// The layout numbers that several screens share, named by their role, so a
// screen says which measure it follows rather than repeating the number.
// Part of the theme (z_app_theme.h has the colours, text styles and the
// spacing steps); a header of its own, so that a change here rebuilds only
// the screens that use it.
#include <QMargins>

namespace zarvi {

struct ZLayoutMetrics {
    // Height of the standard controls: the primary and secondary buttons,
    // the Google button, the sidebar's menu entries.
    static constexpr int controlHeight = 44;
    // Height of the dark solid buttons of the tool panels.
    static constexpr int compactButtonHeight = 36;
    // Corner radius of buttons and plain fields.
    static constexpr int controlRadius = 8;
    // Inner margin of a page's content column (catalogue, account pages,
    // the page-not-found screen).
    static constexpr int pageMargin = 24;
    static constexpr QMargins pageMargins() { return {pageMargin, pageMargin, pageMargin, pageMargin}; }
    // The sign-in and account column, and the card inside it.
    static constexpr int authColumnWidth = 456;
    static constexpr int authCardWidth = 392;
    // Widest an account form (password change, code entry) grows.
    static constexpr int accountFormMaxWidth = 640;
    // Width of the common dialog panel.
    static constexpr int dialogWidth = 520;
};

} // namespace zarvi
