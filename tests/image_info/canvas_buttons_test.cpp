// The compare and fit buttons of the strip's header: the compare mode's
// rules against the workspace of the container the button is given, and
// the fit button's reset at any time; pictures of their states.
#include "core/service_container.h"
#include "features/services/process_management/process_state.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/canvas/compare_button.h"
#include "localization/locale_settings.h"
#include "tests/support/pictures.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

namespace zarvi::test {
namespace {

class CanvasButtonsTest : public ::testing::Test {
protected:
    // Theme and language are set before a test builds its buttons, because the tooltips are
    // compared with English texts.
    void SetUp() override
    {
        ZAppTheme::apply(*qApp);
        LocaleSettings::instance().setLocale(AppLocale::en);
        workspace = container.put(new AddonDetailController(container), true);
    }
    // The controller was built with a reference to the container, so it is removed while the
    // container still exists. The locale is shared by the whole process, so it is put back for the
    // tests that follow.
    void TearDown() override
    {
        container.remove<AddonDetailController>();
        LocaleSettings::instance().setLocale(AppLocale::vi);
    }
    // Makes an image that counts as having a result by giving it an edited address, and lists it
    // in the workspace. It doesn't become the viewed image; the caller sets that.
    ImageModelPtr withResult(const QString& uuid)
    {
        ImageModelPtr image = ImageModel::create(uuid);
        image->imageEditedUrl = QStringLiteral("https://cdn.test/") + uuid + QStringLiteral(".png");
        workspace->workspaceImages.append(image);
        return image;
    }
    // The workspace's own container, not the program's.
    ServiceContainer container;
    AddonDetailController* workspace = nullptr;
};

TEST_F(CanvasButtonsTest, CompareIgnoresTapsWithoutAResultAndTwoTapsGoBack)
{
    // With nothing registered program-wide, a button that looked there instead of in the container
    // it was given could not pass unnoticed.
    ASSERT_FALSE(ServiceContainer::instance().isRegistered<AddonDetailController>());
    CompareButton compare(container);
    compare.show();
    EXPECT_EQ(compare.toolTip(), QStringLiteral("Split-screen preview"));
    EXPECT_FALSE(compare.isActive());
    QTest::mouseClick(&compare, Qt::LeftButton);
    EXPECT_EQ(workspace->compareMode.value(), QStringLiteral("slider"));

    // This image is viewed but has no edited address, so the button stays inactive and a click
    // must leave the mode at "slider".
    const ImageModelPtr plain = ImageModel::create(QStringLiteral("plain"));
    workspace->viewingImage.set(plain);
    EXPECT_FALSE(compare.isActive());
    QTest::mouseClick(&compare, Qt::LeftButton);
    EXPECT_EQ(workspace->compareMode.value(), QStringLiteral("slider"));

    // With a result the clicks take effect: the first turns "slider" into "split" and lights the
    // button, the second undoes both.
    workspace->viewingImage.set(withResult(QStringLiteral("a")));
    EXPECT_TRUE(compare.isActive());
    QTest::mouseClick(&compare, Qt::LeftButton);
    EXPECT_EQ(workspace->compareMode.value(), QStringLiteral("split"));
    EXPECT_TRUE(compare.isHighlighted());
    QTest::mouseClick(&compare, Qt::LeftButton);
    EXPECT_EQ(workspace->compareMode.value(), QStringLiteral("slider"));
    EXPECT_FALSE(compare.isHighlighted());
}

TEST_F(CanvasButtonsTest, DrivenCompareTakesItsValues)
{
    int taps = 0;
    // No container is passed, so the button lives on its inputs alone. The first value sets the
    // highlight, and with nullopt as the third the button is active even though no image is
    // viewed.
    CompareButton compare(CompareButton::Inputs{true, [&] { ++taps; }, std::nullopt});
    compare.show();
    EXPECT_TRUE(compare.isActive());
    EXPECT_TRUE(compare.isHighlighted());
    QTest::mouseClick(&compare, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    // Now the third value is false, so the click is ignored and taps stays at 1; the missing first
    // value leaves the button unlit.
    compare.setInputs({std::nullopt, [&] { ++taps; }, false});
    EXPECT_FALSE(compare.isHighlighted());
    QTest::mouseClick(&compare, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(workspace->compareMode.value(), QStringLiteral("slider"));
}

TEST_F(CanvasButtonsTest, FitResetsTheViewAlsoWithNoImageViewed)
{
    // A scale of 2 makes the transform differ from identity, so the final check can't pass without
    // a reset. No image is set at any point.
    QMatrix4x4 zoomed;
    zoomed.scale(2.0f);
    workspace->viewTransform.set(zoomed);
    FitScreenButton fit([this] { workspace->resetTransformation(); });
    fit.show();
    EXPECT_EQ(fit.toolTip(), QStringLiteral("Fit to screen (Ctrl+0)"));
    QTest::mouseClick(&fit, Qt::LeftButton);
    EXPECT_TRUE(workspace->viewTransform.value().isIdentity());
}

struct Language {
    AppLocale locale;
    // Ends the picture's name, as in "buttons_zh_CN".
    const char* suffix;
};

TEST_F(CanvasButtonsTest, ButtonStatePictures)
{
    for (const Language& language :
         {Language{AppLocale::vi, "vi"}, Language{AppLocale::en, "en"}, Language{AppLocale::zhCn, "zh_CN"}}) {
        // The language is set before the buttons are made, and each round makes new ones, so no
        // text is carried over from the round before.
        LocaleSettings::instance().setLocale(language.locale);
        QWidget row;
        row.setStyleSheet(QStringLiteral("background:#0F0F0F;"));
        auto* layout = new QHBoxLayout(&row);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(8);
        workspace->viewingImage.clear();
        auto* off = new CompareButton(CompareButton::Inputs{false, {}, false});
        auto* slider = new CompareButton(CompareButton::Inputs{false, {}, true});
        auto* split = new CompareButton(CompareButton::Inputs{true, {}, true});
        auto* fit = new FitScreenButton({});
        // The list type is spelled out because the pointers are of two classes and have no common
        // type to deduce. Adding them to the layout gives them row as parent, so they are deleted
        // with it at the end of the round.
        for (QWidget* button : std::initializer_list<QWidget*>{off, slider, split, fit})
            layout->addWidget(button);
        row.show();
        // Lets the show and layout events run, so that the checks and the picture see the final
        // sizes.
        QApplication::processEvents();
        expectShowsWhole(&row, QStringLiteral("buttons_%1").arg(QString::fromLatin1(language.suffix)));
        writePicture(grabPicture(&row), QStringLiteral("image_info"),
                     QStringLiteral("buttons_%1").arg(QString::fromLatin1(language.suffix)));
    }
}

} // namespace
} // namespace zarvi::test
