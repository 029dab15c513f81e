// Every zone in its states and the preview at three divider positions: each
// is checked for what must be in it, shows its texts whole and fits its
// width. With --pictures=<folder> they are also written to
// <folder>/drop_zones/ for looking at (scripts/pictures).
#include "common/widgets/upload/addon_before_after_preview.h"
#include "common/widgets/upload/addon_preview_assets.h"
#include "common/widgets/upload/drag_overlay.h"
#include "common/widgets/upload/saved_addon_image_upload_zone.h"
#include "common/widgets/upload/upload_drop_zones.h"
#include "common/widgets/upload/uploaded_image_summary.h"
#include "common/widgets/z_spin_animation.h"
#include "drop_zones_support.h"
#include "localization/locale_settings.h"
#include "tests/support/pictures.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>

namespace zarvi::test {

namespace {

// The tests put widgets into a state, wait until their pictures are there and pass them to
// picture(), which checks and writes them. Colour counts by share() or single pixels then confirm
// what the checks of texts and width cannot see, such as the red of an overlay. This fixture sets
// no picture loader, so a test that needs one sets it and takes it out itself.
class DropZonePicturesTest : public DropZoneFixture {
protected:
    // A photo-like picture: a gradient with a word on it.
    QString writePhoto(const QString& name, const QColor& from, const QColor& to, const QString& word,
                       const QSize& size = QSize(480, 640))
    {
        const QString path = temp.filePath(name);
        // EXPECT, because the helper returns a value and ASSERT would not compile here.
        EXPECT_TRUE(photo(from, to, word, size).save(path));
        return path;
    }
    static QImage photo(const QColor& from, const QColor& to, const QString& word, const QSize& size)
    {
        QImage image(size, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient gradient(0, 0, size.width(), size.height());
        gradient.setColorAt(0, from);
        gradient.setColorAt(1, to);
        p.fillRect(image.rect(), gradient);
        p.setPen(Qt::white);
        QFont font = p.font();
        // The word scales with the picture: 80 px high for a height of 640, 60 px for 480.
        font.setPixelSize(size.height() / 8);
        font.setBold(true);
        p.setFont(font);
        p.drawText(image.rect(), Qt::AlignCenter, word);
        return image;
    }
    void picture(QWidget* widget, const QString& name)
    {
        // Lets pending events run first, so that the check and the picture see the finished
        // layout. The name serves both as the label of a failure and as the name of the written
        // picture.
        spin();
        test::expectShowsWhole(widget, name);
        test::writePicture(test::grabPicture(widget), QStringLiteral("drop_zones"), name);
    }
    UploadDropZoneConfig boxConfig(bool busy, bool dragging)
    {
        UploadDropZoneConfig c;
        // An empty function, not a null one, so the box has something to call on a tap.
        c.onTap = [] {};
        c.busy = busy;
        c.dragging = dragging;
        c.title = QStringLiteral("Upload the face to swap in");
        c.secondText = QStringLiteral("Choose image");
        return c;
    }
    // The share of pixels near `colour` in the picture of `widget`.
    static double share(QWidget* widget, const QColor& colour, const QRect& area = {})
    {
        const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Without an area the whole picture is counted. An area is given in the coordinates of the
        // widget that is grabbed.
        const QRect r = area.isNull() ? image.rect() : area;
        int hits = 0;
        int all = 0;
        // Looks at every second pixel in both directions, about a quarter of the area, which is
        // enough for a share.
        for (int y = r.top(); y <= r.bottom(); y += 2)
            for (int x = r.left(); x <= r.right(); x += 2) {
                const QColor c = image.pixelColor(x, y);
                ++all;
                // A pixel counts when its red, green and blue all differ by less than 30, which
                // lets blended edges in but not other colours.
                if (std::abs(c.red() - colour.red()) < 30 && std::abs(c.green() - colour.green()) < 30 &&
                    std::abs(c.blue() - colour.blue()) < 30)
                    ++hits;
            }
        // An empty area has no samples and gives 0 instead of dividing by zero.
        return all ? double(hits) / all : 0;
    }
};

TEST_F(DropZonePicturesTest, UploadBoxesAndCard)
{
    struct Box {
        const char* name;
        bool busy;
        bool dragging;
    };
    for (const Box b : {Box{"idle", false, false}, Box{"busy", true, false}, Box{"dragging", false, true}}) {
        auto* wide = new ImageUploadDropZone(boxConfig(b.busy, b.dragging));
        show(wide, QSize(380, 0));
        // Puts the spinner at a fixed point, so the picture does not depend on when it is taken.
        wide->icon()->spinner()->setProgress(0.3);
        picture(wide, QStringLiteral("image_upload_drop_zone_%1").arg(QLatin1String(b.name)));
        auto* tall = new VerticalImageUploadDropZone(boxConfig(b.busy, b.dragging));
        show(tall, QSize(380, 0));
        tall->icon()->spinner()->setProgress(0.3);
        picture(tall, QStringLiteral("vertical_image_upload_drop_zone_%1").arg(QLatin1String(b.name)));
        if (b.dragging) {
            // Measured within the overlay's own area. More than 3 in 1000 samples must be red, a
            // low bar that thin lines and small marks can still clear.
            EXPECT_GT(share(tall, zPalette().primary, tall->overlay()->geometry()), 0.003) << "the red overlay shows";
        }
        delete wide;
        delete tall;
    }

    UploadedImageSummary::Config c;
    c.image = imageOf(writePhoto(QStringLiteral("outfit.png"), QColor(120, 30, 60), QColor(20, 60, 140),
                                 QStringLiteral("OUTFIT"), QSize(640, 480)),
                      QStringLiteral("o1"), QStringLiteral("summer-outfit-with-a-rather-long-file-name.png"));
    c.onReplace = [] {};
    c.onRemove = [] {};
    c.previewHeight = 220;
    auto* card = new UploadedImageSummary(c);
    show(card, QSize(380, 0));
    // The file is read after the card is shown, so the picture must wait for it.
    ASSERT_TRUE(settle([&] { return card->hasPicture(); }));
    picture(card, QStringLiteral("uploaded_image_summary"));

    // The same configuration is used again with an image that has just a web address. It stands
    // for a picture that cannot be shown, and the missing mark is waited for below.
    c.image = ImageModel::create(QStringLiteral("remote"));
    c.image->imageUrl = QStringLiteral("https://cdn.example.com/a.png");
    c.busy = true;
    c.busyLabel = QStringLiteral("Loading...");
    // Without this callback the card is pictured in a state that offers removal but no
    // replacement.
    c.onReplace = nullptr;
    auto* missing = new UploadedImageSummary(c);
    show(missing, QSize(380, 0));
    missing->busySpinner()->spinner()->setProgress(0.3);
    ASSERT_TRUE(settle([&] { return missing->showsMissingMark(); }));
    picture(missing, QStringLiteral("uploaded_image_summary_missing"));

    // Over a workspace-like page, as it is shown while files are dragged over it.
    auto* workspace = new QWidget;
    // A plain child widget paints its palette's window colour only when this is set; the colour
    // chosen below would otherwise not be sure to appear.
    workspace->setAutoFillBackground(true);
    QPalette pal = workspace->palette();
    pal.setColor(QPalette::Window, zPalette().scaffold);
    workspace->setPalette(pal);
    auto* strip = new QLabel(workspace);
    strip->setPixmap(QPixmap::fromImage(
        photo(QColor(60, 60, 70), QColor(20, 20, 24), QStringLiteral("workspace"), QSize(720, 420))));
    strip->setGeometry(0, 0, 720, 420);
    // Created after the strip, so it lies above it; Qt stacks later siblings on top.
    auto* overlay = new DragOverlay({t().edit().toProcessImagesWithAddon(), SizeVariant::normal, 0}, workspace);
    overlay->setGeometry(0, 0, 720, 420);
    show(workspace, QSize(720, 420));
    picture(workspace, QStringLiteral("drag_overlay_workspace"));
    // Grabbing the overlay draws it and its children but not the strip beneath, so the red found
    // here is its own.
    EXPECT_GT(share(overlay, zPalette().primary), 0.005);
}

TEST_F(DropZonePicturesTest, SavedImageZone)
{
    const QColor colours[][2] = {
        {QColor(200, 80, 40), QColor(60, 20, 90)},   {QColor(30, 120, 200), QColor(10, 30, 60)},
        {QColor(40, 160, 90), QColor(200, 200, 60)}, {QColor(160, 40, 160), QColor(30, 30, 30)},
        {QColor(230, 180, 40), QColor(120, 40, 20)}, {QColor(90, 90, 200), QColor(200, 90, 90)}};
    QList<ImageModelPtr> images;
    for (int i = 0; i < 13; ++i) {
        // There are six pairs of colours for thirteen pictures, so they repeat from the seventh
        // on; the number drawn on a picture tells them apart.
        const auto& pair = colours[i % 6];
        const QString name = QStringLiteral("head-%1.png").arg(i + 1);
        images.append(imageOf(writePhoto(name, pair[0], pair[1], QString::number(i + 1), QSize(300, 300)),
                              QStringLiteral("h%1").arg(i), name));
    }
    auto remote = ImageModel::create(QStringLiteral("remote"));
    remote->imageUrl = QStringLiteral("https://cdn.example.com/head.png");
    // Makes fourteen entries and moves the later ones up by one: index 4 is now head-4.png, no
    // longer head-5.png.
    images.insert(2, remote);
    // Saved from last to first, because the zone shows the latest saved one first. The tiles then
    // stand in the order of this list, which the check of tile 4 below relies on.
    for (qsizetype i = images.size() - 1; i >= 0; --i)
        SavedAddonImagesStore::saveImage(QStringLiteral("head-swap"), images.at(i));

    SavedAddonImageUploadZoneConfig config;
    config.addonKey = QStringLiteral("head-swap");
    config.uploadTitle = QStringLiteral("Upload the head to swap in");
    config.pickLabel = QStringLiteral("Choose image");
    config.previewHeight = 220;
    config.onSelect = [](const ImageModelPtr&) {};
    config.onPick = [] {};

    auto* zone = new SavedAddonImageUploadZone(container, config);
    show(zone, QSize(400, 0));
    ASSERT_TRUE(settle([&] { return zone->isSettled(); }));
    // With no tiles at all this is true as well, so it is asked after the zone has settled. It
    // reads the grid anew on each call and so also serves after the configuration changes.
    const auto tilesLoaded = [&] {
        return std::none_of(zone->grid()->tiles().cbegin(), zone->grid()->tiles().cend(),
                            [](const SavedImageTile* tile) { return tile->isLoading(); });
    };
    ASSERT_TRUE(settle(tilesLoaded));
    picture(zone, QStringLiteral("saved_addon_image_zone_upload_box_and_grid"));

    config.selectedImage = images.at(4);
    zone->setConfig(config);
    // A new selection brings a card with a picture of its own, so the card is waited for along
    // with the tiles.
    ASSERT_TRUE(settle([&] { return zone->isSettled() && zone->card()->hasPicture() && tilesLoaded(); }));
    picture(zone, QStringLiteral("saved_addon_image_zone_selected"));
    EXPECT_TRUE(zone->grid()->tiles().at(4)->isSelected());

    // Calls the handler directly instead of sending a drag. The matching exit below ends the state
    // again.
    zone->dragEntered({});
    picture(zone, QStringLiteral("saved_addon_image_zone_dragging"));
    EXPECT_GT(share(zone, zPalette().primary, zone->cardRegion()->geometry()), 0.002);
    zone->dragExited({});

    // Another key, under which this test has saved nothing, so the zone shows its upload box
    // without saved pictures. It is processing, and its spinner is fixed before the picture is
    // taken.
    auto* empty = new SavedAddonImageUploadZone(container, [] {
        SavedAddonImageUploadZoneConfig c;
        c.addonKey = QStringLiteral("fashion-tryon");
        c.uploadTitle = QStringLiteral("Upload an outfit");
        c.pickLabel = QStringLiteral("Choose image");
        c.processing = true;
        return c;
    }());
    show(empty, QSize(400, 0));
    ASSERT_TRUE(settle([&] { return empty->isSettled(); }));
    empty->uploadBox()->icon()->spinner()->setProgress(0.3);
    picture(empty, QStringLiteral("saved_addon_image_zone_empty_processing"));
}

TEST_F(DropZonePicturesTest, PreviewAtThreeDividerPositions)
{
    // Twice the card's 258 by 344 and of the same shape, so the pictures fill it without
    // distortion and a place in the card matches the same place in the picture.
    const QImage before = photo(QColor(30, 70, 160), QColor(20, 20, 40), QStringLiteral("BEFORE"), QSize(516, 688));
    const QImage after = photo(QColor(240, 150, 40), QColor(150, 40, 30), QStringLiteral("AFTER"), QSize(516, 688));
    AddonPreviewNetworkImages::setLoader([before, after](QString url, int) -> QCoro::Task<QImage> {
        QImage image = url.contains(QLatin1String("before")) ? before : after;
        co_return image;
    });
    AddonModel model;
    model.key = QStringLiteral("relight");
    model.beforePreviewUrl = QStringLiteral("https://cdn.example.com/before.jpg");
    model.afterPreviewUrl = QStringLiteral("https://cdn.example.com/after.jpg");
    auto* preview = new AddonBeforeAfterPreview(model);
    show(preview, QSize(258, 344));
    ASSERT_TRUE(settle([&] { return preview->isSettled(); }));
    for (const qreal value : {0.25, 0.5, 0.75}) {
        preview->slider()->setValueFromView(value);
        picture(preview, QStringLiteral("addon_before_after_preview_%1").arg(int(value * 100)));
        // Left of the divider the (darkened) after picture, right of it the before one.
        const QImage shot = preview->grab().toImage();
        // Cut to whole pixels: 0.25 gives 64 from 64.5, 0.5 gives 129 and 0.75 gives 193 from
        // 193.5.
        const int x = int(value * 258);
        // Sampled 20 px to either side, clear of the divider line, and at y = 40, well above the
        // word in the middle. The limits keep the samples inside the card.
        const QColor left = shot.pixelColor(std::max(2, x - 20), 40);
        const QColor right = shot.pixelColor(std::min(255, x + 20), 40);
        EXPECT_GT(left.red(), left.blue()) << "after on the left";
        EXPECT_GT(right.blue(), right.red()) << "before on the right";
        // Demands strong red with little green and blue, which sets the line apart from the orange
        // and the blue of the two pictures.
        const auto red = [&](int px) {
            const QColor c = shot.pixelColor(px, 5);
            return c.red() > 150 && c.green() < 110 && c.blue() < 110;
        };
        // The line may fall on either column, because the cut above drops half a pixel: for 64.5
        // it is looked for at 63 and 64.
        EXPECT_TRUE(red(x - 1) || red(x)) << "the red divider line";
    }
    // The loader is shared by the whole program, so it is taken out before the placeholder is
    // tested and other tests run.
    AddonPreviewNetworkImages::setLoader({});

    AddonPreviewAssets::reset();
    awaitTask(AddonPreviewAssets::ensureLoaded()); // the engine's (empty) asset folder
    // A model with a key that has no assets and with no addresses leaves the card nothing but its
    // placeholder.
    AddonModel none;
    none.key = QStringLiteral("unknown");
    auto* placeholder = new AddonBeforeAfterPreview(none);
    show(placeholder, QSize(258, 344));
    ASSERT_TRUE(settle([&] { return placeholder->isSettled(); }));
    picture(placeholder, QStringLiteral("addon_before_after_preview_placeholder"));
    ASSERT_NE(placeholder->single(), nullptr);
    EXPECT_FALSE(placeholder->single()->image().isNull());
    // Clears what was loaded here, so that a later test does not start from it.
    AddonPreviewAssets::reset();
}

} // namespace

} // namespace zarvi::test
