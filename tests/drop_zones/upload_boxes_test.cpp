// The two upload boxes and the uploaded-image card.
#include "common/widgets/button_primary.h"
#include "common/widgets/upload/drag_overlay.h"
#include "common/widgets/upload/upload_drop_zones.h"
#include "common/widgets/upload/uploaded_image_summary.h"
#include "drop_zones_support.h"

#include <QTest>

namespace zarvi::test {

namespace {

// The callbacks that config() hands out write into taps and drops below, so what a test did to a
// box is read from the fixture and not from the box.
class UploadBoxesTest : public DropZoneFixture {
protected:
    // Each call gives a new config, but the callbacks all point at the same two members. Several
    // boxes can therefore be counted together, and a second config passed to setConfig() keeps
    // what was recorded before.
    UploadDropZoneConfig config(bool busy, bool dragging)
    {
        UploadDropZoneConfig c;
        c.onTap = [this] { ++taps; };
        c.onDrop = [this](const FileDropDetails& details) { drops.append(details.files); };
        c.busy = busy;
        c.dragging = dragging;
        c.title = QStringLiteral("Upload an outfit");
        c.secondText = QStringLiteral("Choose image");
        return c;
    }
    int taps = 0;
    QList<QStringList> drops;
};

// Both boxes, busy or not: a tap on the box and (vertical box) on its button.
TEST_F(UploadBoxesTest, ABusyBoxIgnoresTapsShowsTheArrowAndASpinner)
{
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        // One fixture object serves both rounds, so without this the busy round would start from
        // the 3 taps of the idle one.
        taps = 0;
        auto* wide = new ImageUploadDropZone(config(busy, false));
        auto* tall = new VerticalImageUploadDropZone(config(busy, false));
        show(wide, QSize(360, 0));
        show(tall, QSize(360, 0));

        QTest::mouseClick(wide->box(), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseClick(tall->box(), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseClick(tall->button(), Qt::LeftButton);
        // Three clicks were sent: one to each box and one to the tall box's button. Idle must give
        // exactly 3; a button click that also counted as a tap on the box would make it 4.
        EXPECT_EQ(taps, busy ? 0 : 3);
        for (QWidget* box : {static_cast<QWidget*>(wide->box()), static_cast<QWidget*>(tall->box())})
            EXPECT_EQ(box->cursor().shape(), busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
        EXPECT_EQ(wide->icon()->isBusy(), busy);
        EXPECT_EQ(tall->icon()->isBusy(), busy);
        // On the button, busy shows as the disabled flag; the spinner belongs to the icon checked
        // above.
        EXPECT_EQ(tall->button()->isDisabledFlag(), busy);
        EXPECT_FALSE(tall->button()->isLoading()) << "never in its loading look";
        delete wide;
        delete tall;
    }
}

TEST_F(UploadBoxesTest, TheOwnersDraggingFlagShowsTheSmallOverlayAndTheDropStillArrives)
{
    auto* tall = new VerticalImageUploadDropZone(config(false, false));
    show(tall, QSize(360, 0));
    EXPECT_FALSE(tall->dropRegion()->isOverlayVisible());
    // No drag event is sent here, and the box was first shown with the flag off, so the overlay
    // can only come from the new config.
    tall->setConfig(config(false, true));
    spin();
    ASSERT_TRUE(tall->dropRegion()->isOverlayVisible());
    EXPECT_EQ(tall->overlay()->config().size, SizeVariant::small);
    EXPECT_EQ(tall->overlay()->config().radius, 8);
    // geometry() is relative to the parent widget, so this compares the position as well as the
    // size.
    EXPECT_EQ(tall->overlay()->geometry(), tall->box()->geometry()) << "the overlay covers the box";

    const QString file = writeImage(QStringLiteral("drop.png"), Qt::green);
    // The drop is aimed at the overlay, which now lies on the box, and must still end in the
    // onDrop of the config.
    EXPECT_TRUE(drop(centreOf(tall->overlay()), {file}));
    // Stops the test here if nothing came, as first() must not be called on an empty list.
    ASSERT_EQ(drops.size(), 1);
    EXPECT_EQ(drops.first(), QStringList{file});
}

TEST_F(UploadBoxesTest, TheCardShowsDefaultsForBlankLabelsAndOnlyTheActionsGiven)
{
    auto image = imageOf(writeImage(QStringLiteral("ref.png"), Qt::yellow), QStringLiteral("u1"));
    UploadedImageSummary::Config c;
    c.image = image;
    // Two spaces and not an empty string: a label of blanks must count as not given, so the
    // default text is expected below.
    c.replaceLabel = QStringLiteral("  ");
    c.previewHeight = 160;
    auto* card = new UploadedImageSummary(c);
    show(card, QSize(360, 0));
    EXPECT_EQ(card->titleText(), QStringLiteral("Background selected"));
    EXPECT_EQ(card->replaceText(), QStringLiteral("Change image"));
    EXPECT_EQ(card->removeTooltip(), QStringLiteral("Remove image"));
    // Neither onReplace nor onRemove is set yet, and an action without a callback has no visible
    // control.
    EXPECT_FALSE(card->replaceChip()->isVisible());
    EXPECT_FALSE(card->removeButton()->isVisible());
    EXPECT_TRUE(settle([&] { return card->hasPicture(); }));
    EXPECT_EQ(card->preview()->height(), 160);

    int replaced = 0;
    int removed = 0;
    // Both a file name and a selected label are given from here on; the title check below expects
    // the file name to win.
    image->fileName = QStringLiteral("outfit.png");
    c.onReplace = [&] { ++replaced; };
    c.onRemove = [&] { ++removed; };
    c.selectedLabel = QStringLiteral("Outfit selected");
    card->setConfig(c);
    spin();
    EXPECT_EQ(card->titleText(), QStringLiteral("outfit.png"));
    ASSERT_TRUE(card->replaceChip()->isVisible());
    ASSERT_TRUE(card->removeButton()->isVisible());
    QTest::mouseClick(card->replaceChip(), Qt::LeftButton);
    QTest::mouseClick(card->removeButton(), Qt::LeftButton);
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(removed, 1);
}

TEST_F(UploadBoxesTest, AnImageKnownOnlyByItsAddressOrWithAnUndecodableFileShowsTheMissingMark)
{
    auto remote = ImageModel::create(QStringLiteral("r1"));
    remote->imageUrl = QStringLiteral("https://cdn.example.com/a.png");
    const QString broken = temp.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    for (const ImageModelPtr& image : {remote, imageOf(broken, QStringLiteral("b1"))}) {
        UploadedImageSummary::Config c;
        c.image = image;
        auto* card = new UploadedImageSummary(c);
        show(card, QSize(360, 0));
        // The mark is awaited first, because hasPicture() could also be false just because loading
        // has not ended.
        EXPECT_TRUE(settle([&] { return card->showsMissingMark(); }));
        EXPECT_FALSE(card->hasPicture());
        delete card;
    }
}

} // namespace

} // namespace zarvi::test
