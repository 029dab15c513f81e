// The one dark theme: what it sets on the application, its text styles,
// its input borders and its check box.
#include "common/styles/z_text_input_style.h"
#include "common/widgets/z_paint.h"
#include "utils/theme/z_app_theme.h"
#include "widget_test_support.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <gtest/gtest.h>

using namespace zarvi;

TEST(Theme, StaysDarkWhenTheSystemIsLight)
{
    const QPalette before = QApplication::palette();
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    QApplication::setPalette(light);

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
        EXPECT_EQ(r.style.font().pixelSize(), r.size);
    }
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
    const auto draw = [&](bool checked) {
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        zpaint::checkbox(p, QRectF(0, 0, 24, 24), checked, theme);
        p.end();
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    const QImage on = draw(true);
    EXPECT_TRUE(test::near(on.pixelColor(4, 20), QColor::fromRgba(0xFFD92D20)));
    bool white = false;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            white = white || test::near(on.pixelColor(x, y), Qt::white, 30);
    EXPECT_TRUE(white);

    const QImage off = draw(false);
    EXPECT_EQ(off.pixelColor(12, 12).alpha(), 0); // no fill, no mark
    EXPECT_GT(off.pixelColor(0, 12).alpha(), 100); // the outline
}
