#include "routes/loading_home_page.h"
#include "routes/z_page_not_found.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {
// Pictures of the pages for a look by eye, in the build's test output (not
// a folder that another checkout's suite running at the same time shares).
QString picturePath(const char* name)
{
    const QString folder = QStringLiteral(ZARVI_FRAMEWORK_PICTURES_DIR);
    QDir().mkpath(folder);
    return QDir(folder).filePath(QString::fromLatin1(name));
}
} // namespace

TEST(Pages, NotFoundPageShowsItsTextsAndTheHomeButton)
{
    ZPageNotFound page;
    page.resize(1280, 800);
    page.show();
    const QImage picture = page.grab().toImage();
    ASSERT_TRUE(picture.save(picturePath("not_found.png")));
    EXPECT_EQ(picture.pixelColor(5, 5), QColor(0x0C, 0x0C, 0x0E));
    QPushButton* home = page.homeButton();
    EXPECT_EQ(home->text(), QStringLiteral("Take Me Home!"));
    EXPECT_EQ(home->width(), 250);
    const QPoint inButton = home->mapTo(&page, QPoint(6, home->height() / 2));
    EXPECT_EQ(picture.pixelColor(inButton), QColor(0xD9, 0x2D, 0x20));
}

TEST(Pages, StartScreenIsTheBrandColourWithAWhiteSpinner)
{
    LoadingHomePage page;
    page.resize(1200, 800);
    page.show();
    const QImage picture = page.grab().toImage();
    ASSERT_TRUE(picture.save(picturePath("start_screen.png")));
    EXPECT_EQ(picture.pixelColor(10, 10), QColor(0xD9, 0x2D, 0x20));
    int white = 0;
    for (int y = 380; y < 420; ++y)
        for (int x = 580; x < 620; ++x)
            if (picture.pixelColor(x, y).lightness() > 240)
                ++white;
    EXPECT_GT(white, 20) << "the spinner is drawn in the centre";
}
