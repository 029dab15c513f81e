/*
 * Checks how window sizes follow from a display's work area, which display they are taken from,
 * and where a window of a given size is placed. Displays come from a fake query object whose
 * primary and list queries can each be made to throw, so one test can walk the fallbacks from
 * primary display to display list to a fixed default. The debug line is compared too, which makes
 * its wording and number format part of the checked behaviour.
 */
#include "platform/linux/window_manager_linux.h"
#include "tests/framework/framework_support.h"
#include "utils/device/window_display_helper.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {

struct SizingCase {
    QSizeF work;
    QSizeF initial;
    QSizeF minimum;
    QSizeF auth;
};

// Up to a cap, initial is 95 %, minimum 80 % and auth 88 % of the work area. For 1366 x 728, 1366
// * 0.95 = 1297.7 and 728 * 0.95 = 691.6, while 80 % of 1366 is 1092.8 and is capped at 1024.
// Small areas meet a floor as well: 680 * 0.95 = 646 becomes 650, and on 800 x 600 the auth size
// 704 x 528 becomes 800 x 550.
const SizingCase kSizing[] = {
    {{1920, 1032}, {1400, 900}, {1024, 650}, {1200, 800}},
    {{2560, 1400}, {1400, 900}, {1024, 650}, {1200, 800}},
    {{1440, 900}, {1368, 855}, {1024, 650}, {1200, 792}},
    {{1366, 728}, {1297.7, 691.6}, {1024, 582.4}, {1200, 640.64}},
    {{1280, 680}, {1216, 650}, {1024, 544}, {1126.4, 598.4}},
    {{800, 600}, {800, 600}, {640, 480}, {800, 550}},
};

void expectSize(QSizeF actual, QSizeF expected, const char* what)
{
    // The shares are floating-point products, so they need not equal the literals bit for bit; the
    // tolerance absorbs that and still catches rounding to whole pixels.
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

// Screen information with fixed answers; a query may fail.
class Screens : public platform::ScreenInfo {
public:
    int dpiNearest(QPoint) const override { return 96; }
    qreal devicePixelRatioNearest(QPoint) const override { return 1; }
    platform::Display primaryDisplay() const override
    {
        if (!primary)
            throw platform::ScreenInfoError("primary display unknown");
        return *primary;
    }
    QList<platform::Display> allDisplays() const override
    {
        if (listFails)
            throw platform::ScreenInfoError("display list unknown");
        return others;
    }
    std::optional<platform::Display> primary;
    QList<platform::Display> others;
    bool listFails = false;
};

platform::Display display(QSizeF full, std::optional<QSizeF> visible, std::optional<QPointF> origin = QPointF(0, 0))
{
    platform::Display d;
    d.id = QStringLiteral("screen-1");
    d.name = QStringLiteral("Studio");
    d.size = full;
    d.visibleSize = visible;
    d.visiblePosition = origin;
    d.scaleFactor = 1.25;
    return d;
}

} // namespace

TEST(WindowSizing, SizesFollowTheWorkArea)
{
    for (const SizingCase& c : kSizing) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.work.width()).arg(c.work.height()).toStdString());
        const WindowSizingInfo info = WindowDisplayHelper::sizesForWorkArea(c.work);
        expectSize(info.initialSize, c.initial, "initial");
        expectSize(info.minimumSize, c.minimum, "minimum");
        expectSize(info.authSize, c.auth, "auth");
    }
}

TEST(WindowSizing, DisplayChoiceFallsBackAndWritesTheSizingLine)
{
    Screens screens;
    screens.others = {display({2560, 1440}, QSizeF(1366, 728))};
    test::DebugLines lines;
    // No primary display: the first of the list.
    WindowSizingInfo info = WindowDisplayHelper::calculateWindowSizes(&screens);
    expectSize(info.initialSize, {1297.7, 691.6}, "from the listed display");
    // The line cuts fractions off instead of rounding: 1297.7 x 691.6 is written 1297x691.
    EXPECT_EQ(lines.matching(QStringLiteral("[WindowDisplay] Sizing:")).value(0),
              QStringLiteral("[WindowDisplay] Sizing: display=Studio (2560x1440, scale=1.25, visible=1366x728) -> "
                             "initial=1297x691, min=1024x582, auth=1200x640"));

    // A visible size of zero height: sized from the full size.
    screens.primary = display({1280, 680}, QSizeF(1280, 0));
    info = WindowDisplayHelper::calculateWindowSizes(&screens);
    // 1280 * 0.88 = 1126.4 also shows that the primary display wins over the 1366 x 728 one still
    // in the list.
    expectSize(info.authSize, {1126.4, 598.4}, "from the full size");

    // Nothing known at all: 1440 x 900.
    screens.primary.reset();
    screens.listFails = true;
    info = WindowDisplayHelper::calculateWindowSizes(&screens);
    expectSize(info.initialSize, {1368, 855}, "default display");
    EXPECT_TRUE(lines.lines().last().startsWith(
        QStringLiteral("[WindowDisplay] Sizing: display=default (1440x900, scale=1.0, visible=1440x900)")));
}

TEST(WindowSizing, CentringUsesTheWorkAreaAndMayGoNegative)
{
    const platform::Display panelOnLeft = display({1920, 1080}, QSizeF(1856, 1080), QPointF(64, 0));
    const QPointF centred = WindowDisplayHelper::centerOnDisplay({1200, 800}, panelOnLeft);
    // Left edge of the work area plus half its width minus half the window: 64 + 1856 / 2 - 1200 /
    // 2 = 392.
    EXPECT_DOUBLE_EQ(centred.x(), 64 + 928 - 600);
    EXPECT_DOUBLE_EQ(centred.y(), 140);
    const QPointF tooLarge =
        WindowDisplayHelper::centerOnDisplay({1400, 900}, display({800, 600}, std::nullopt, std::nullopt));
    // Without a visible size or position the full size at the origin counts: 400 - 700 = -300 and
    // 300 - 450 = -150, with no clamping to the screen.
    EXPECT_DOUBLE_EQ(tooLarge.x(), -300);
    EXPECT_DOUBLE_EQ(tooLarge.y(), -150);

    QWidget window;
    platform::linux_impl::LinuxWindowManager windows([&] { return &window; });
    Screens screens;
    screens.primary = panelOnLeft;
    test::DebugLines lines;
    WindowDisplayHelper::centerWindow({1200, 800}, &windows, &screens);
    EXPECT_EQ(window.pos(), QPoint(392, 140));
    EXPECT_EQ(lines.lines().last(),
              QStringLiteral("[WindowDisplay] Căn cửa sổ trên màn \"Studio\" ((64.0, 0.0), 1856.0x1080.0)"));
}
