// The one dark theme: what it sets on the application, its text styles,
// its input borders, its check box and its scroll bars; pictures copied in
// bands.
#include "common/styles/z_text_input_style.h"
#include "common/widgets/z_paint.h"
#include "utils/theme/z_app_theme.h"
#include "widget_test_support.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRegion>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTransform>
#include <algorithm>
#include <gtest/gtest.h>

using namespace zarvi;

TEST(Theme, StaysDarkWhenTheSystemIsLight)
{
    // The palette belongs to the whole application, so it is saved here and put back at the end
    // for the tests that follow.
    const QPalette before = QApplication::palette();
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    // Stands in for a light system, so the dark colours checked below must come from apply() and
    // not from what was already set.
    QApplication::setPalette(light);

    // Compares addresses: both settings must return the very same theme object, not an equal copy.
    EXPECT_EQ(&ZAppTheme::forSystemDarkMode(false), &ZAppTheme::darkTheme());
    EXPECT_EQ(&ZAppTheme::forSystemDarkMode(true), &ZAppTheme::darkTheme());
    ZAppTheme::apply(*qApp);
    const QPalette applied = QApplication::palette();
    EXPECT_EQ(applied.color(QPalette::Window), QColor::fromRgba(0xFF0F0F0F));
    EXPECT_EQ(applied.color(QPalette::Highlight), QColor::fromRgba(0xFFCF2A1E));
    EXPECT_EQ(applied.color(QPalette::WindowText), QColor::fromRgba(0xFFF5F5F5));
    EXPECT_EQ(QApplication::font().families().value(0), QStringLiteral("Geomanist"));
    EXPECT_TRUE(ZAppTheme::darkTheme().isDark);
    QApplication::setPalette(before);
}

TEST(Theme, FallbackFontsCoverVietnameseAndChinese)
{
    const QStringList families = ZAppTheme::fontFamilies();
    ASSERT_GE(families.size(), 3);
    EXPECT_EQ(families.at(0), QStringLiteral("Geomanist"));
    // The packaged stand-ins must be installed, or text falls back silently.
    const QFont font = ZAppTheme::font(16, 400);
    // The characters are given as whole code points. Each must be covered by the font the theme
    // builds, not merely by a family named in its list.
    const QFontMetrics fm(font);
    EXPECT_TRUE(fm.inFontUcs4(U'ệ'));
    EXPECT_TRUE(fm.inFontUcs4(U'中'));
}

TEST(Theme, TextStylesFollowTheTable)
{
    const ZTextTheme& t = ZAppTheme::darkTheme().text;
    struct Row {
        const char* name;
        ZTextStyle style;
        int size;
        int weight;
        qreal lineHeight;
    };
    const Row rows[] = {
        {"displayLarge", t.displayLarge, 48, 500, 1.25},
        {"displayMedium", t.displayMedium, 36, 500, 44.0 / 36},
        {"displaySmall", t.displaySmall, 30, 500, 38.0 / 30},
        {"headlineLarge", t.headlineLarge, 24, 500, 0},
        {"headlineMedium", t.headlineMedium, 18, 500, 0},
        {"headlineSmall", t.headlineSmall, 16, 500, 0},
        {"titleLarge", t.titleLarge, 16, 500, 0},
        {"titleSmall", t.titleSmall, 16, 500, 0},
        {"bodyLarge", t.bodyLarge, 18, 500, 0},
        {"bodyMedium", t.bodyMedium, 16, 400, 0},
        {"bodySmall", t.bodySmall, 14, 400, 0},
        {"labelLarge", t.labelLarge, 12, 400, 0},
        {"labelMedium", t.labelMedium, 12, 400, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.style.pixelSize, r.size);
        EXPECT_EQ(r.style.weight, r.weight);
        EXPECT_DOUBLE_EQ(r.style.lineHeight, r.lineHeight);
        EXPECT_EQ(r.style.color, QColor::fromRgba(0xFFF5F5F5));
        // The size is checked again on the built QFont, because a correct table entry does not
        // prove that font() passes it on.
        EXPECT_EQ(r.style.font().pixelSize(), r.size);
    }
    // The factor turned into pixels: 48 times 1.25 is 60.
    EXPECT_DOUBLE_EQ(t.displayLarge.lineHeightPx(), 60.0);
}

TEST(Theme, InputBordersByState)
{
    const ZInputDecoration form = ZAppTheme::darkTheme().input;
    const ZInputDecoration common = ZTextInputStyle::commonInputDecoration();
    struct Row {
        bool enabled, focused, error;
        quint32 form, common;
    };
    // The two decorations differ in more than colour values. With an error, the form border
    // changes again on focus, while the common one stays the same. The disabled row matches the
    // resting one in both.
    const Row rows[] = {
        {true, false, false, 0xFFFFFFFF, 0xFF222222}, {false, false, false, 0xFFFFFFFF, 0xFF222222},
        {true, true, false, 0xFFFFFFFF, 0xFFD92D20},  {true, false, true, 0xFFF57474, 0xFFD02727},
        {true, true, true, 0xFFF04437, 0xFFD02727},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.enabled << r.focused << r.error);
        EXPECT_EQ(form.borderFor(r.enabled, r.focused, r.error), QColor::fromRgba(r.form));
        EXPECT_EQ(common.borderFor(r.enabled, r.focused, r.error), QColor::fromRgba(r.common));
    }
    EXPECT_DOUBLE_EQ(common.borderWidth, 1.2);
    EXPECT_EQ(common.fill, QColor::fromRgba(0xFF161618));
    EXPECT_EQ(form.contentPadding, QMargins(16, 4, 16, 0));
    // Text sits slightly below the middle: 0.1 on a -1..1 axis.
    EXPECT_DOUBLE_EQ(ZTextInputStyle::alignedTop(0, 100, 20), 44.0);
}

TEST(Theme, CheckBoxSelectedIsRedWithWhiteMarkUnselectedOnlyOutline)
{
    const ZCheckboxTheme theme = ZAppTheme::darkTheme().checkbox;
    // Paints one box on a transparent image, so a pixel the painter never touched keeps alpha 0.
    // The unselected case relies on this.
    const auto draw = [&](bool checked) {
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        zpaint::checkbox(p, QRectF(0, 0, 24, 24), checked, theme);
        p.end();
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    const QImage on = draw(true);
    // A point near the lower left corner, inside the box but clear of the mark, so it shows the
    // fill.
    EXPECT_TRUE(test::near(on.pixelColor(4, 20), QColor::fromRgba(0xFFD92D20)));
    // Searches the whole image instead of one point, so the test does not depend on the exact
    // shape of the mark. The tolerance of 30 accepts channels from 225 up, for softened edges.
    bool white = false;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            white = white || test::near(on.pixelColor(x, y), Qt::white, 30);
    EXPECT_TRUE(white);

    const QImage off = draw(false);
    EXPECT_EQ(off.pixelColor(12, 12).alpha(), 0); // no fill, no mark
    EXPECT_GT(off.pixelColor(0, 12).alpha(), 100); // the outline
}

namespace {

// A translucent picture with a gradient and a rounded edge, `height` device
// rows tall at `ratio`.
QPixmap bandedPicture(int width, int height, qreal ratio)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs diagonally, so neighbouring rows differ and a band copied from or to the
    // wrong row shows up. As the colours are translucent, a row painted twice would show as well.
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(200, 40, 30, 220));
    gradient.setColorAt(1, QColor(20, 90, 200, 120));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(0, 0, width, height), 9, 9);
    p.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    // Set after painting, so the drawing above works in device pixels. At ratio 2, a picture of
    // 402 rows is 201 units high when drawn.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace

// Copied in bands or in one call, a picture gives the same pixels: whatever
// the clip, the pixel ratio, an odd last band, or a transform under which
// it is drawn whole.
TEST(BandPainting, TheSamePixelsAsOneCopy)
{
    struct Case {
        const char* name;
        qreal ratio;
        int rows;
        QRegion clip;
        QTransform world;
    };
    // Two strips with a gap of 10 between them, so a band is cut into separate pieces.
    const QRegion twoSideBySide = QRegion(0, 0, 60, 300) + QRegion(70, 0, 60, 300);
    // The hole lies inside the picture, from y 50 to 170. Bands beside it are split in two, while
    // those above and below are whole.
    const QRegion holed = QRegion(0, 0, 160, 300) - QRegion(30, 50, 40, 120);
    const Case cases[] = {
        {"no clip", 1.0, 301, {}, {}},
        {"shorter than a band", 1.0, 25, {}, {}},
        {"two rectangles side by side", 1.0, 260, twoSideBySide, {}},
        {"a clip with a hole", 1.0, 260, holed, {}},
        {"twice the pixels", 2.0, 402, holed, {}},
        {"between device pixels", 1.0, 260, {}, QTransform::fromTranslate(0.5, 3)},
        {"scaled", 1.0, 200, {}, QTransform::fromScale(1.5, 0.75)},
        {"a whole translation", 1.0, 200, twoSideBySide, QTransform::fromTranslate(7, -11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The width is 120 units at any ratio, while rows already counts device pixels and is
        // passed on unscaled.
        const QPixmap picture = bandedPicture(int(120 * c.ratio), c.rows, c.ratio);
        const auto drawn = [&](bool banded) {
            QImage target(QSize(int(170 * c.ratio), int(320 * c.ratio)), QImage::Format_ARGB32_Premultiplied);
            target.setDevicePixelRatio(c.ratio);
            target.fill(QColor(30, 30, 30));
            QPainter p(&target);
            // An empty region here means no clip. Setting it on the painter would clip everything
            // away.
            if (!c.clip.isEmpty())
                p.setClipRegion(c.clip);
            // Set after the clip, so the clip stays in untransformed coordinates and only the
            // picture moves or scales.
            p.setWorldTransform(c.world);
            if (banded)
                zpaint::pixmapInBands(p, QPoint(5, 9), picture);
            else
                p.drawPixmap(QPoint(5, 9), picture);
            p.end();
            return target;
        };
        const QImage once = drawn(false);
        EXPECT_EQ(drawn(true), once);
        // Two blank images would also be equal, so this makes sure the picture really covers a
        // point that is background otherwise.
        EXPECT_NE(once.pixel(int(20 * c.ratio), int(20 * c.ratio)), QColor(30, 30, 30).rgb()) << "the picture is there";
    }
}

// The theme's scroll bar: the grey track and the thumb as rounded bars, as
// drawn directly with antialiasing, at every length the thumb takes.
TEST(Theme, ScrollBarsDrawTheirRoundedTrackAndThumb)
{
    ZAppTheme::apply(*qApp);
    const ZScrollbarTheme& theme = ZAppTheme::current().scrollbar;
    // The corner radius cannot exceed half the thickness, where the ends become half circles.
    const qreal radius = std::min<qreal>(theme.radius, theme.thickness / 2.0);
    // The page is 480 throughout, so a larger range means a shorter thumb. Page over range plus
    // page gives about 397 pixels of 480 for 100, and under 6 for 40000, where the minimum length
    // asserted below matters.
    for (const int maximum : {100, 2000, 40000}) {
        SCOPED_TRACE(maximum);
        QScrollBar bar(Qt::Vertical);
        bar.resize(theme.thickness, 480);
        bar.setRange(0, maximum);
        bar.setPageStep(480);
        // A third of the way along, so the thumb is compared away from the start of the track.
        bar.setValue(maximum / 3);
        QImage shown(bar.size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::black);
        // Without the flag for the window background, the black fill stays visible around the
        // rounded ends, just as in the expected image.
        bar.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);

        QStyleOptionSlider option;
        // The slider option is filled by hand from the bar, because the style needs the range,
        // page and position to work out where the thumb is.
        option.initFrom(&bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.sliderPosition = bar.sliderPosition();
        option.sliderValue = bar.value();
        option.pageStep = bar.pageStep();
        option.singleStep = bar.singleStep();
        // The thumb's rectangle comes from the style itself, so the comparison below tests how the
        // bar is painted, not where the thumb is placed.
        const QRect thumb = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
        ASSERT_GE(thumb.height(), 24);
        QImage expected(bar.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::black);
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.track);
        // The track goes first and the thumb over it. With antialiased edges that order affects
        // the blended pixels.
        p.drawRoundedRect(QRectF(bar.rect()), radius, radius);
        p.setBrush(theme.thumb);
        p.drawRoundedRect(QRectF(thumb), radius, radius);
        p.end();
        // An exact comparison with no tolerance, so the bar must match direct antialiased drawing
        // down to the edge pixels.
        EXPECT_EQ(shown, expected);
    }
}
