// The checks that every rendered screen passes find what they are for: a
// cut text, a widget beyond the stated size, a blank picture; and stay quiet
// for a screen that shows everything.
#include "common/widgets/button_primary.h"
#include "tests/support/pictures.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace zarvi;

namespace {

// At 68 characters it cannot fit one line of the 80 px label below, yet wrapped in the 320 px
// column it fits, so length alone must not count as a fault.
const QString kLong = QStringLiteral("A sentence far too long to fit into the small room it was given here");

// The counts are exact, so a case also fails when a check reports one fault twice or files it
// under the other check.
struct CheckCase {
    const char* name;
    std::function<void(QWidget& root)> build;
    int clipped; // faults clippedTexts must find
    int overflows; // faults layoutOverflows must find
};

// Processing events after show() lets pending layout work run, so the checks measure final
// positions and sizes.
void show(QWidget& root)
{
    root.show();
    QApplication::processEvents();
}

TEST(PictureChecks, FindCutTextsAndOverflowsAndNothingElse)
{
    ZAppTheme::apply(*qApp);
    const CheckCase cases[] = {
        {"everything fits",
         [](QWidget& root) {
             auto* column = new QVBoxLayout(&root);
             column->addWidget(new QLabel(QStringLiteral("Short")));
             auto* wrapped = new QLabel(kLong);
             wrapped->setWordWrap(true);
             column->addWidget(wrapped);
             column->addWidget(new ButtonPrimary(QStringLiteral("Apply"), [] {}));
             root.setFixedSize(320, 240);
         },
         0, 0},
        {"a one-line label narrower than its text",
         [](QWidget& root) {
             auto* label = new QLabel(kLong, &root);
             // No layout manages this label, so the geometry set by hand stays as it is.
             label->setGeometry(0, 0, 80, 30);
             root.setFixedSize(320, 240);
         },
         1, 0},
        {"a word-wrapped label lower than its lines",
         [](QWidget& root) {
             auto* label = new QLabel(kLong + kLong, &root);
             label->setWordWrap(true);
             // The doubled text wraps to many lines at 120 px, and a height of 20 px has no room
             // for them.
             label->setGeometry(0, 0, 120, 20);
             root.setFixedSize(320, 240);
         },
         1, 0},
        {"a button narrower than its text",
         [](QWidget& root) {
             auto* button = new ButtonPrimary(
                 QStringLiteral("Apply every change at once"), [] {}, &root);
             button->setGeometry(0, 0, 60, 44);
             root.setFixedSize(320, 240);
         },
         1, 0},
        {"a label cut by the edge of its parent",
         [](QWidget& root) {
             auto* box = new QWidget(&root);
             box->setGeometry(0, 0, 100, 40);
             auto* label = new QLabel(QStringLiteral("Whole text"), box);
             // The label itself is wide enough for its text. It runs from x = 60 to 180 while its
             // parent ends at 100, so the check has to look at the ancestors too. The fault counts
             // as a cut text, not as an overflow.
             label->setGeometry(60, 0, 120, 30);
             root.setFixedSize(320, 240);
         },
         1, 0},
        {"a row laid out in less room than its widgets need",
         [](QWidget& root) {
             // Three blocks of at least 150 px in a 300 px row: they overlap
             // (twice) and the last one reaches beyond the stated width.
             auto* container = new QWidget(&root);
             // On a top-level window a layout would by default raise the minimum size to what the
             // blocks need; a child container keeps its 300 px.
             container->setGeometry(0, 0, 300, 100);
             auto* row = new QHBoxLayout(container);
             row->setContentsMargins(0, 0, 0, 0);
             row->setSpacing(0);
             for (int i = 0; i < 3; ++i) {
                 auto* block = new QWidget;
                 // The row can give a block 100 px, but the minimum holds it at 150. The blocks
                 // then cover 0 to 150, 100 to 250 and 200 to 350: two overlaps and one reach past
                 // 300, which makes 3.
                 block->setMinimumWidth(150);
                 row->addWidget(block);
             }
             root.setFixedSize(300, 100);
         },
         0, 3},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case, destroyed with its children at the end of the pass.
        auto root = std::make_unique<QWidget>();
        c.build(*root);
        show(*root);
        const QStringList clipped = test::clippedTexts(root.get());
        const QStringList overflows = test::layoutOverflows(root.get());
        EXPECT_EQ(clipped.size(), c.clipped) << clipped.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(overflows.size(), c.overflows) << overflows.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(PictureChecks, ABlankPictureHasOneColour)
{
    QImage blank(64, 64, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it must be filled before colours are counted.
    blank.fill(Qt::black);
    EXPECT_EQ(test::distinctColours(blank), 1);
    // One pixel among 4096 must already raise the count.
    blank.setPixel(10, 10, qRgb(255, 0, 0));
    EXPECT_EQ(test::distinctColours(blank), 2);
}

TEST(PictureChecks, PicturesAreWrittenOnlyWhenWanted)
{
    // The folder is shared by the whole test program, so its value is kept here and put back at
    // the end.
    const QString before = test::picturesFolder();
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    // With an empty folder name nothing is written, and the empty return value says so.
    test::setPicturesFolder(QString());
    EXPECT_TRUE(test::writePicture(picture, QStringLiteral("area"), QStringLiteral("name")).isEmpty());
    QTemporaryDir folder;
    test::setPicturesFolder(folder.path());
    const QString path = test::writePicture(picture, QStringLiteral("area"), QStringLiteral("name"));
    // The area becomes a subfolder. The temporary folder starts empty, so writePicture has to
    // create it.
    EXPECT_EQ(path, folder.filePath(QStringLiteral("area/name.png")));
    EXPECT_EQ(QImage(path).pixel(3, 3), qRgb(255, 0, 0));
    test::setPicturesFolder(before);
}

} // namespace
