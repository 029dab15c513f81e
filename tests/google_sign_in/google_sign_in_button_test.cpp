// The Google button: its action, its busy state, and pictures of its looks.
#include "common/widgets/z_svg_icon.h"
#include "features/account/google/google_sign_in_button.h"
#include "localization/locale_settings.h"
#include "tests/support/pictures.h"

#include <QDir>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zarvi {
namespace {

// A new fixture object is made for each test, so the flag starts false and the count at zero every
// time. The flag is a member because the buttons in the test bodies observe it and go out of scope
// before it does.
class GoogleSignInButtonTest : public ::testing::Test {
protected:
    // The locale belongs to a process-wide singleton; without this line a language left by another
    // test would break the checks on the English text.
    void SetUp() override { LocaleSettings::instance().setLocale(AppLocale::en); }

    Observable<bool> busy{false};
    int taps = 0;
};

TEST_F(GoogleSignInButtonTest, RunsItsActionOnlyWhileIdle)
{
    GoogleSignInButton button(busy, [this] { ++taps; });
    button.resize(360, GoogleSignInButton::kHeight);
    button.show();
    EXPECT_EQ(button.text(), "Sign in with Google");
    EXPECT_EQ(button.sizeHint().height(), 44);
    EXPECT_TRUE(button.isActive());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    // Setting the observable is all it takes: the button turns itself off. Both a mouse click and
    // a direct click() must then leave the count at 1.
    busy.set(true);
    EXPECT_TRUE(button.isBusy());
    EXPECT_FALSE(button.isActive());
    EXPECT_FALSE(button.isEnabled());
    QTest::mouseClick(&button, Qt::LeftButton);
    button.click();
    EXPECT_EQ(taps, 1);

    busy.set(false);
    EXPECT_TRUE(button.isActive());
    button.click();
    EXPECT_EQ(taps, 2);
}

TEST_F(GoogleSignInButtonTest, FollowsTheLanguage)
{
    GoogleSignInButton button(busy, [] {});
    // The button already exists when the language changes, so a different text shows that it
    // follows the change and does not just read the locale when built.
    LocaleSettings::instance().setLocale(AppLocale::vi);
    const QString vietnamese = button.text();
    LocaleSettings::instance().setLocale(AppLocale::en);
    EXPECT_NE(vietnamese, button.text());
    EXPECT_EQ(button.text(), "Sign in with Google");
}

TEST_F(GoogleSignInButtonTest, BusyShowsARingAfterTheText)
{
    GoogleSignInButton button(busy, [] {});
    button.resize(360, GoogleSignInButton::kHeight);
    button.freezeRing(0.1);
    const QImage idle = button.grab().toImage();
    busy.set(true);
    button.freezeRing(0.1);
    const QImage working = button.grab().toImage();
    ASSERT_EQ(idle.size(), working.size());
    // The two looks differ only right of the text, where the ring is drawn.
    int leftDiff = 0, rightDiff = 0;
    // The picture is measured in device pixels, the split at 70 in logical ones. At a ratio of 2,
    // column 138 becomes 69 and counts as left, column 140 becomes 70 and counts as right.
    const qreal dpr = idle.devicePixelRatio();
    for (int y = 0; y < idle.height(); ++y)
        for (int x = 0; x < idle.width(); ++x)
            if (idle.pixel(x, y) != working.pixel(x, y))
                ++(x / dpr < 70 ? leftDiff : rightDiff);
    EXPECT_GT(rightDiff, 20);
    EXPECT_LT(leftDiff, rightDiff);
}

TEST_F(GoogleSignInButtonTest, BothStatesShowTheirTextWholeInEveryLanguage)
{
    for (const AppLocale locale : {AppLocale::vi, AppLocale::en, AppLocale::zhCn}) {
        LocaleSettings::instance().setLocale(locale);
        const QString tag = QLatin1String(appLocaleLanguageCode(locale).data());
        SCOPED_TRACE(tag.toStdString());
        QWidget panel;
        panel.setAttribute(Qt::WA_StyledBackground);
        panel.setStyleSheet(QStringLiteral("background: #1d1f24;"));
        auto* layout = new QVBoxLayout(&panel);
        // These margins and the spacing return in the panel's size below: 24 * 2 + 44 * 2 + 16 =
        // 152 high for two buttons of 44, and 408 - 48 = 360 wide for each. Change them together.
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(16);
        Observable<bool> idleFlag{false};
        Observable<bool> busyFlag{true};
        auto* idle = new GoogleSignInButton(idleFlag, [] {});
        auto* working = new GoogleSignInButton(busyFlag, [] {});
        working->freezeRing(0.15);
        // Adding a button to the panel's layout makes the panel its parent, which deletes it at
        // the end of the round.
        layout->addWidget(idle);
        layout->addWidget(working);
        // The sign-in card's width.
        panel.resize(408, 24 * 2 + 44 * 2 + 16);
        panel.show();
        QCoreApplication::processEvents();
        test::expectShowsWhole(&panel, QStringLiteral("google_button_") + tag);
        test::writePicture(test::grabPicture(&panel), QStringLiteral("google_sign_in"),
                           QStringLiteral("google_button_") + tag);
    }
    LocaleSettings::instance().setLocale(AppLocale::en);
    const QPixmap logo = ZSvgIcon::pixmap(GoogleSignInButton::kLogoPath, QSize(96, 96));
    ASSERT_FALSE(logo.isNull());
    EXPECT_GT(test::distinctColours(logo.toImage()), 4) << "the four-colour logo";
    test::writePicture(logo.toImage(), QStringLiteral("google_sign_in"), QStringLiteral("google_logo"));
}

} // namespace
} // namespace zarvi
