// The signed-out screens (language selection, welcome, introduction,
// sign-in) in Vietnamese, English and Chinese at the sign-in window's size:
// each shows its texts whole, fits the window and is not blank. With
// --pictures=<folder> they are also written to <folder>/signin/ for looking
// at (scripts/pictures).
#include "core/clock.h"
#include "core/service_container.h"
#include "features/account/language/language_selection_screen.h"
#include "features/account/onboarding/on_boarding_controller.h"
#include "features/account/onboarding/on_boarding_screen.h"
#include "features/account/signin/login_controller.h"
#include "features/account/signin/login_screen.h"
#include "localization/locale_settings.h"
#include "tests/signin/signin_support.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/pictures.h"
#include "tests/support/temp_dir.h"
#include "utils/storage/key_value_store.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

using namespace zarvi;
using namespace zarvi::test;

namespace {

const QSize kWindow(1200, 800);

// The screen at the window's size, laid out and painted.
QImage show(QWidget& widget)
{
    // Sized before it is shown, so the first layout already has the final size.
    widget.resize(kWindow);
    widget.show();
    // Showing and laying out can post further events, so the queue is worked through several times
    // before the picture is taken.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    return widget.grab().toImage();
}

// Share of pixels that differ from the top-left one: a blank picture has none.
double variety(const QImage& image)
{
    // Needs a non-empty image, since it reads the corner pixel at once. Every seventh pixel in
    // both directions is compared: 1200 by 800 pixels give 172 by 115, or 19,780 samples.
    const QRgb corner = image.pixel(0, 0);
    int differing = 0, total = 0;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7, ++total)
            differing += image.pixel(x, y) != corner;
    return total ? double(differing) / total : 0;
}

// Runs each test once per locale, with fresh stores and a fake clock.
class Screenshots : public ::testing::TestWithParam<AppLocale> {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        ASSERT_TRUE(store.open(folder.path()));
        // Set before the test body builds its screen, so the texts are made in the locale under
        // test.
        LocaleSettings::instance().setLocale(GetParam());
    }
    void TearDown() override
    {
        // The locale setting is shared by the whole process, so it goes back to English and later
        // tests do not inherit this one's language.
        LocaleSettings::instance().setLocale(AppLocale::en);
        Clock::setInstance(nullptr);
    }
    QString tag() const { return QString::fromLatin1(appLocaleLanguageCode(GetParam())); }
    void expectPicture(QWidget& widget, const QString& name)
    {
        const QString tagged = name + QLatin1Char('_') + tag();
        const QImage picture = show(widget);
        // Has to come before variety, which cannot read a pixel from a null image.
        ASSERT_FALSE(picture.isNull()) << tagged.toStdString();
        // More than a twentieth of the samples must differ from the corner, so at 19,780 samples
        // at least 990.
        EXPECT_GT(variety(picture), 0.05) << tagged.toStdString() << " looks blank";
        // Checked after show, when the widget has its final size and layout.
        test::expectShowsWhole(&widget, tagged);
        test::writePicture(picture, QStringLiteral("signin"), tagged);
    }
    FakeClock clock;
    TempDir folder;
    KeyValueStore store;
    MemoryCredentialStore credentials;
};

TEST_P(Screenshots, LanguageSelection)
{
    ServiceContainer container;
    LanguageSelectionScreen screen(container, &store);
    expectPicture(screen, QStringLiteral("language_selection"));
}

TEST_P(Screenshots, Welcome)
{
    WelcomeScreen screen;
    expectPicture(screen, QStringLiteral("welcome"));
}

TEST_P(Screenshots, Introduction)
{
    ServiceContainer container;
    OnBoardingController controller(container, &store);
    OnBoardingScreen screen(controller);
    expectPicture(screen, QStringLiteral("onboarding_page1"));
    // Pages count from zero, so index 2 is the third page. The same screen is pictured again,
    // which also shows that it follows its controller.
    controller.pageController.jumpToPage(2);
    expectPicture(screen, QStringLiteral("onboarding_page3"));
}

TEST_P(Screenshots, SignIn)
{
    LoginServices services;
    services.store = &store;
    services.credentials = &credentials;
    LoginController controller(ServiceContainer::instance(), services);
    // The email argument is handed over before start, and the screen is built on the controller
    // already started.
    controller.setInitialArguments(QVariantMap{{QStringLiteral("email"), QStringLiteral("ana@example.com")}});
    controller.start();
    LoginScreen screen(controller);
    expectPicture(screen, QStringLiteral("login"));
}

INSTANTIATE_TEST_SUITE_P(Locales, Screenshots, ::testing::Values(AppLocale::vi, AppLocale::en, AppLocale::zhCn),
                         [](const ::testing::TestParamInfo<AppLocale>& info) {
                             // The language code becomes the end of the test name, where
                             // GoogleTest accepts only letters, digits and underscores and needs
                             // each name to be unique.
                             return std::string(appLocaleLanguageCode(info.param).data());
                         });

} // namespace
