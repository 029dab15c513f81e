// The saved reference-image zone: what it shows, the selection rules, the
// saved-images allowance and real drags over it.
#include "common/widgets/button_primary.h"
#include "common/widgets/upload/drag_overlay.h"
#include "common/widgets/upload/saved_addon_image_upload_zone.h"
#include "common/widgets/upload/saved_images_usage.h"
#include "common/widgets/upload/upload_drop_zones.h"
#include "common/widgets/upload/uploaded_image_summary.h"
#include "core/completer.h"
#include "drop_zones_support.h"
#include "utils/helpers/background_task.h"
#include "utils/popups/z_full_screen_loader.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTest>

namespace zarvi::test {

namespace {

// Tests save images under this key and the zone is configured with it; with differing keys the
// zone would not list them.
const QString kKey = QStringLiteral("head-swap");

// The form that embeds the zone: it keeps the reference image and gives
// the zone a new configuration whenever that changes.
struct Owner {
    // Not owned: the widget belongs to the page. A test that deletes the zone sets this to null,
    // because select() would otherwise use it.
    SavedAddonImageUploadZone* zone = nullptr;
    SavedAddonImageUploadZoneConfig config;
    QList<ImageModelPtr> selections;
    int picks = 0;
    QList<QStringList> drops;
    int dragEnters = 0;
    int dragExits = 0;

    // Runs inside the zone's own onSelect call and hands the new configuration straight back, so
    // the zone must cope with setConfig during its callback. A null image means the selection was
    // cleared and is recorded like any other.
    void select(const ImageModelPtr& image)
    {
        selections.append(image);
        config.selectedImage = image;
        if (zone)
            zone->setConfig(config);
    }
};

// Holds every thread of the background pool, so that work started
// meanwhile waits in the pool's queue until the hold ends.
class PoolHold {
public:
    // Starts one blocking job per pool thread. With 4 threads, 4 jobs each release m_running once
    // and then wait at the gate, so tryAcquire(4) succeeds only when all 4 threads are taken.
    PoolHold() : m_count(backgroundPool()->maxThreadCount())
    {
        for (int i = 0; i < m_count; ++i)
            backgroundPool()->start([running = m_running, gate = m_gate] {
                // The jobs hold their own shared pointers to both semaphores, since they may still
                // be finishing after the PoolHold is gone.
                running->release();
                gate->acquire();
            });
        // Only a hang guard: returns as soon as every thread is held.
        held = m_running->tryAcquire(m_count, 120000);
    }
    // Gives one permit per job, so jobs that had not started in time also pass the gate and none
    // keeps a thread blocked.
    ~PoolHold() { m_gate->release(m_count); }
    PoolHold(const PoolHold&) = delete;
    PoolHold& operator=(const PoolHold&) = delete;
    // False if some thread was not taken in time. Tests assert it, because a free thread could
    // finish a file check during the hold.
    bool held = false;

private:
    int m_count;
    std::shared_ptr<QSemaphore> m_running = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
};

class WorkspaceStub : public WorkspaceDropState {
public:
    // Keeps the order and number of calls, so a test can tell a single false from a true followed
    // by a false.
    void setDraggingOver(bool dragging) override { calls.append(dragging); }
    QList<bool> calls;
};

// A saved-images holder whose list is still loading.
class PendingUsage : public SavedImagesUsage {
public:
    // Counts the request, then stays suspended until the test completes loaded, which leaves the
    // time between asking and answering under the test's control.
    QCoro::Task<qint64> settledTotalUsedBytes() override
    {
        ++asked;
        auto pending = loaded.future();
        const qint64 total = co_await std::move(pending);
        co_return total;
    }
    Completer<qint64> loaded;
    int asked = 0;
};

class SavedImageZoneTest : public DropZoneFixture {
protected:
    // The base SetUp comes first, as the store must be open before images are saved. Tests change
    // owner.config before makeZone, or pass later changes on with setConfig.
    void SetUp() override
    {
        DropZoneFixture::SetUp();
        owner.config.addonKey = kKey;
        owner.config.onSelect = [this](const ImageModelPtr& image) { owner.select(image); };
        owner.config.onPick = [this] { ++owner.picks; };
        owner.config.onDrop = [this](const FileDropDetails& details) { owner.drops.append(details.files); };
        owner.config.onDragEntered = [this](const FileDragEvent&) { ++owner.dragEnters; };
        owner.config.onDragExited = [this](const FileDragEvent&) { ++owner.dragExits; };
        owner.config.uploadTitle = QStringLiteral("Upload a head");
        owner.config.pickLabel = QStringLiteral("Choose image");
        owner.config.previewHeight = 220;
    }

    // Saved images under the key, listed in the given order.
    QList<ImageModelPtr> saveImages(int count, const QString& prefix = QStringLiteral("img"))
    {
        QList<ImageModelPtr> images;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("%1-%2.png").arg(prefix).arg(i);
            // Steps of 37 degrees give each image its own hue; i = 10 gives 370 % 360 = 10. The
            // same index goes into the name and the uuid, so img-2.png has uuid img-2.
            images.append(imageOf(writeImage(name, QColor::fromHsv((i * 37) % 360, 180, 200)),
                                  QStringLiteral("%1-%2").arg(prefix).arg(i), name));
        }
        // The store lists the latest save first, so saving runs backwards: for three images 2, 1,
        // 0 are saved and the list reads 0, 1, 2. Tests rely on this to use one index for both the
        // returned list and the tiles.
        for (qsizetype i = images.size() - 1; i >= 0; --i) // newest first
            SavedAddonImagesStore::saveImage(kKey, images.at(i));
        return images;
    }

    SavedAddonImageUploadZone* makeZone()
    {
        owner.zone = new SavedAddonImageUploadZone(container, owner.config);
        show(owner.zone, QSize(420, 0));
        // File checks run in the background, so the zone's lists and visibility are not final
        // until it reports itself settled.
        EXPECT_TRUE(settle([this] { return owner.zone->isSettled(); }));
        return owner.zone;
    }
    bool settled()
    {
        return settle([this] { return owner.zone->isSettled(); });
    }

    Owner owner;
};

TEST_F(SavedImageZoneTest, WithoutSavedImagesOrASelectionOnlyTheUploadBoxShows)
{
    SavedAddonImageUploadZone* zone = makeZone();
    EXPECT_TRUE(zone->uploadBox()->isVisible());
    EXPECT_FALSE(zone->cardRegion()->isVisible());
    EXPECT_FALSE(zone->savedHeader()->isVisible());
    EXPECT_FALSE(zone->grid()->isVisible());
    EXPECT_FALSE(zone->seeMoreLink()->isVisible());
    EXPECT_EQ(zone->uploadBox()->config().title, QStringLiteral("Upload a head"));
}

TEST_F(SavedImageZoneTest, ThirteenImagesShowTwelveUntilSeeMoreAddsTwoRows)
{
    // Thirteen is one more than the 3 rows of 4 shown at first. See more raises the rows to 5,
    // room for 20, so all 13 fit and the link has nothing left to offer.
    saveImages(13);
    SavedAddonImageUploadZone* zone = makeZone();
    EXPECT_EQ(zone->availableImages().size(), 13);
    EXPECT_EQ(zone->savedTitle()->text(), QStringLiteral("Saved images (13) · tap to use"));
    EXPECT_EQ(zone->grid()->tiles().size(), 12);
    ASSERT_TRUE(zone->seeMoreLink()->isVisible());
    QTest::mouseClick(zone->seeMoreLink(), Qt::LeftButton);
    EXPECT_EQ(zone->visibleRows(), 5);
    EXPECT_EQ(zone->grid()->tiles().size(), 13);
    EXPECT_FALSE(zone->seeMoreLink()->isVisible());
    // Square cells, 4 to a row, 8 px apart.
    const QRect first = zone->grid()->tiles().at(0)->geometry();
    const QRect second = zone->grid()->tiles().at(1)->geometry();
    EXPECT_NEAR(first.width(), first.height(), 1);
    // QRect::right() is left + width - 1, hence the extra 1: a cell from 0 to 98 and the next at
    // 107 give 107 - 98 - 1 = 8. The tolerance allows for rounding the cell width to whole pixels.
    EXPECT_NEAR(second.left() - first.right() - 1, 8, 1);
}

TEST_F(SavedImageZoneTest, AnImageKnownByItsAddressCountsButShowsTheMissingMark)
{
    saveImages(1);
    auto remote = ImageModel::create(QStringLiteral("remote"));
    remote->imageUrl = QStringLiteral("https://cdn.example.com/head.png");
    // Only the record is made; no file is written at this path.
    auto gone = imageOf(temp.filePath(QStringLiteral("gone.png")), QStringLiteral("gone"));
    SavedAddonImagesStore::saveImage(kKey, gone); // a file that is not there: left out
    SavedAddonImagesStore::saveImage(kKey, remote);
    SavedAddonImageUploadZone* zone = makeZone();
    ASSERT_EQ(zone->availableImages().size(), 2);
    // The remote image was saved last and so comes first, leaving the image with a real file at
    // index 1.
    EXPECT_EQ(zone->availableImages().first(), remote);
    ASSERT_EQ(zone->grid()->tiles().size(), 2);
    EXPECT_TRUE(zone->grid()->tiles().at(0)->showsMissingMark());
    EXPECT_EQ(zone->grid()->tiles().at(0)->toolTip(), QStringLiteral("Image does not exist"));
    EXPECT_FALSE(zone->grid()->tiles().at(1)->showsMissingMark());
    // It can still be chosen.
    QTest::mouseClick(zone->grid()->tiles().at(0), Qt::LeftButton, {}, QPoint(5, 40));
    ASSERT_EQ(owner.selections.size(), 1);
    EXPECT_EQ(owner.selections.first(), remote);
    // The three are the saved image, the remote one and the record without a file, which the zone
    // hides but leaves in the store.
    EXPECT_EQ(SavedAddonImagesStore::getRxSavedImages(kKey)->size(), 3) << "the zone deletes nothing itself";
}

TEST_F(SavedImageZoneTest, ASelectionWhoseFileWasDeletedIsClearedAfterTheFrame)
{
    const QList<ImageModelPtr> saved = saveImages(1);
    owner.config.selectedImage = saved.first();
    SavedAddonImageUploadZone* zone = makeZone();
    EXPECT_TRUE(zone->cardRegion()->isVisible());
    ASSERT_TRUE(QFile::remove(saved.first()->fullPath));
    // The configuration is the same as before; passing it again makes the zone look at the file
    // once more and find it missing.
    zone->setConfig(owner.config);
    ASSERT_TRUE(settle([&] { return !owner.selections.isEmpty(); }));
    // Exactly one call with null: clearing feeds a new configuration back through Owner::select,
    // and that must not cause a second clear.
    EXPECT_EQ(owner.selections, (QList<ImageModelPtr>{nullptr}));
    EXPECT_TRUE(settled());
    EXPECT_TRUE(zone->uploadBox()->isVisible()) << "no saved image is left to show";
    EXPECT_FALSE(zone->cardRegion()->isVisible());
}

TEST_F(SavedImageZoneTest, ASelectionChosenElsewhereJoinsTheSavedListMarkedAsSelected)
{
    saveImages(2);
    auto elsewhere = imageOf(writeImage(QStringLiteral("picked.png"), Qt::cyan), QStringLiteral("picked"),
                             QStringLiteral("picked.png"));
    owner.config.selectedImage = elsewhere;
    SavedAddonImageUploadZone* zone = makeZone();
    // The test never saves this image itself; the zone adds it once its file has been checked, so
    // the count goes from 2 to 3.
    ASSERT_TRUE(settle([&] { return zone->availableImages().size() == 3; }));
    EXPECT_EQ(zone->availableImages().first(), elsewhere);
    ASSERT_FALSE(zone->grid()->tiles().isEmpty());
    EXPECT_TRUE(zone->grid()->tiles().first()->isSelected());
    EXPECT_FALSE(zone->grid()->tiles().at(1)->isSelected());
    EXPECT_EQ(zone->card()->titleText(), QStringLiteral("picked.png"));
    // Joining the list is no new choice, so the owner must not be told of one.
    EXPECT_TRUE(owner.selections.isEmpty());
}

// Changes that come while a file check runs: all their checks end at once,
// in whatever order the pool finishes them, and the steps taken only once
// everything is checked still run.
TEST_F(SavedImageZoneTest, ChangesWhileAFileCheckRunsStillEndInTheSettledSteps)
{
    const QList<ImageModelPtr> saved = saveImages(2);
    auto elsewhere = imageOf(writeImage(QStringLiteral("picked.png"), Qt::cyan), QStringLiteral("picked"),
                             QStringLiteral("picked.png"));
    SavedAddonImageUploadZone* zone = makeZone();
    ASSERT_EQ(zone->availableImages().size(), 2);
    {
        // The braces matter: the hold has to end before the settle below, which would otherwise
        // wait for checks that cannot run.
        PoolHold hold;
        ASSERT_TRUE(hold.held);
        // Three configurations follow each other without a pause: a saved image, the one from
        // elsewhere, and that one again. The last must win, whichever check finishes first.
        owner.select(saved.at(1));
        owner.select(elsewhere);
        zone->setConfig(owner.config);
        // No events run while the pool is held: nothing the checks started can end.
        EXPECT_FALSE(zone->isSettled());
        EXPECT_EQ(zone->availableImages().size(), 2) << "nothing joins before its file is checked";
    }
    ASSERT_TRUE(settle([&] { return zone->availableImages().size() == 3; }));
    EXPECT_EQ(zone->availableImages().first(), elsewhere);
    EXPECT_TRUE(zone->grid()->tiles().first()->isSelected());
    EXPECT_EQ(zone->card()->titleText(), QStringLiteral("picked.png"));
    EXPECT_TRUE(settled());
}

// Which image becomes the reference after a delete.
TEST_F(SavedImageZoneTest, DeletingPicksTheImageThatMovedIntoItsPlace)
{
    struct Case {
        const char* name;
        int count;
        int selected; // -1: none
        int deleted;
        int expected; // index in the original list; -1: cleared; -2: no call
    };
    // The next image slides into the freed index and becomes the reference: deleting 1 of 4
    // selects original 2. With nothing after it the one before is taken, so deleting 3 of 4
    // selects 2, and deleting the only image clears the selection. Deleting an image that is not
    // selected changes nothing.
    const Case cases[] = {
        {"selected in the middle", 4, 1, 1, 2}, {"selected first", 3, 0, 0, 1}, {"selected last", 4, 3, 3, 2},
        {"the only image", 1, 0, 0, -1},        {"another image", 4, 1, 3, -2}, {"nothing selected", 3, -1, 1, -2},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round has its own prefix, r0, r1 and so on, because images of earlier rounds stay
        // in the global list and equal uuids would make the check on that list meaningless.
        const QList<ImageModelPtr> images = saveImages(c.count, QStringLiteral("r%1").arg(round++));
        owner.selections.clear();
        owner.config.selectedImage = c.selected >= 0 ? images.at(c.selected) : nullptr;
        SavedAddonImageUploadZone* zone = makeZone();
        // Confirms that list order equals the order of images, so c.deleted names the same image
        // in both.
        ASSERT_EQ(zone->availableImages().mid(0, c.count), images);
        ASSERT_GT(zone->grid()->tiles().size(), c.deleted);
        zone->grid()->tiles().at(c.deleted)->chooseDelete();
        // No call at all is expected here, unlike -1, where one call with null must arrive.
        if (c.expected == -2) {
            EXPECT_TRUE(owner.selections.isEmpty());
        } else {
            ASSERT_EQ(owner.selections.size(), 1);
            EXPECT_EQ(owner.selections.first(), c.expected >= 0 ? images.at(c.expected) : nullptr);
        }
        EXPECT_TRUE(settled());
        EXPECT_FALSE(zone->availableImages().contains(images.at(c.deleted)));
        // Only this add-on's list loses it.
        bool inGlobal = false;
        // Compared by uuid, so the check does not depend on both lists holding the same object.
        for (const ImageModelPtr& image : *SavedAddonImagesStore::getRxSavedImages(SavedAddonImagesStore::kGlobalKey))
            inGlobal = inGlobal || image->uuid == images.at(c.deleted)->uuid;
        EXPECT_TRUE(inGlobal);
        // Clear the list for the next case.
        for (const ImageModelPtr& image : images)
            SavedAddonImagesStore::removeImage(kKey, image);
        // The next round builds a new zone on the same page, so this one has to go first, and the
        // owner must forget it before select() can run again.
        delete zone;
        owner.zone = nullptr;
    }
}

TEST_F(SavedImageZoneTest, TheTilesMenuDeletesTheImageFromThisAddonsList)
{
    const QList<ImageModelPtr> saved = saveImages(3);
    owner.config.selectedImage = saved.at(0);
    SavedAddonImageUploadZone* zone = makeZone();
    SavedImageTile* tile = zone->grid()->tiles().at(0);
    EXPECT_EQ(tile->menuButton()->toolTip(), QStringLiteral("Manage"));
    QTest::mouseClick(tile->menuButton(), Qt::LeftButton);
    spin();
    ASSERT_TRUE(navigator->isModalOpen());
    QAbstractButton* entry = nullptr;
    // The menu opens as a modal of the navigator and not inside the tile, so its entry is searched
    // by label in the topmost route.
    for (QAbstractButton* button : navigator->widgetOf(navigator->top()->id)->findChildren<QAbstractButton*>())
        if (button->text() == QStringLiteral("Delete Image"))
            entry = button;
    ASSERT_NE(entry, nullptr);
    entry->click();
    spin();
    EXPECT_FALSE(navigator->isModalOpen());
    ASSERT_EQ(owner.selections.size(), 1);
    // Index 0 was selected and deleted, so the former index 1 takes over, by the same rule as a
    // delete chosen directly on the tile.
    EXPECT_EQ(owner.selections.first(), saved.at(1)) << "the image that moved into its place";
    EXPECT_TRUE(settled());
    EXPECT_EQ(zone->availableImages(), (QList<ImageModelPtr>{saved.at(1), saved.at(2)}));
}

// The saved images' allowance: 5 GiB exactly is refused, one byte less is not.
TEST_F(SavedImageZoneTest, AtExactlyFiveGibibytesPicksAndDropsAreRefused)
{
    // The limit is 5 x 1024 x 1024 x 1024 = 5368709120 bytes. Reaching it already refuses, so the
    // two cases sit on either side of the comparison.
    struct Case {
        qint64 bytes;
        bool refused;
    };
    for (const Case c : {Case{5'368'709'120LL, true}, Case{5'368'709'119LL, false}}) {
        SCOPED_TRACE(c.bytes);
        ZFullScreenLoader::resetForTests();
        owner.picks = 0;
        owner.drops.clear();
        // A sparse file of that size: nothing is written.
        const QString big = temp.filePath(QStringLiteral("big-%1.png").arg(c.bytes));
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(c.bytes));
        file.close();
        const ImageModelPtr bigImage = imageOf(big, QStringLiteral("big-%1").arg(c.bytes));
        SavedAddonImagesStore::saveImage(kKey, bigImage);
        // Makes sure the meter sees exactly this size before any decision is tested; a few stray
        // bytes from another saved file would turn the second case into a refusal.
        EXPECT_EQ(awaitTask(SavedImagesMeter::measure()), c.bytes);

        SavedAddonImageUploadZone* zone = makeZone();
        QTest::mouseClick(zone->uploadBox()->button(), Qt::LeftButton);
        // Waits for either outcome, so a wrong decision shows up in the expectations below and not
        // as a timeout.
        ASSERT_TRUE(settle([&] { return owner.picks > 0 || ZFullScreenLoader::isStorageDialogOpen(); }));
        EXPECT_EQ(owner.picks, c.refused ? 0 : 1);
        EXPECT_EQ(ZFullScreenLoader::isStorageDialogOpen(), c.refused);
        // Closes the dialog of the pick, which would otherwise satisfy the wait for the drop
        // before the drop had been decided.
        ZFullScreenLoader::resetForTests();

        const QString dropped = writeImage(QStringLiteral("dropped.png"), Qt::magenta);
        // Calls the handler directly without a drag. Its task is not awaited; the settle below
        // watches for the effect.
        zone->_handleDropDone({{dropped}, {}});
        ASSERT_TRUE(settle([&] { return !owner.drops.isEmpty() || ZFullScreenLoader::isStorageDialogOpen(); }));
        EXPECT_EQ(owner.drops.size(), c.refused ? 0 : 1);
        EXPECT_EQ(ZFullScreenLoader::isStorageDialogOpen(), c.refused);

        SavedAddonImagesStore::removeImage(kKey, bigImage);
        // Saving also puts the image into the global list, which the meter counts too, so leaving
        // it there would spoil the next round's total.
        SavedAddonImagesStore::removeImage(QString::fromLatin1(SavedAddonImagesStore::kGlobalKey), bigImage);
        QFile::remove(big);
        delete zone;
        owner.zone = nullptr;
    }
}

TEST_F(SavedImageZoneTest, TheMeasureCountsEachSavedFileOnce)
{
    const QString thumbnails = temp.filePath(QStringLiteral("documents/prompt_thumbnails"));
    ASSERT_TRUE(QDir().mkpath(thumbnails));
    // Makes a file of the given length without writing content, since only the size matters to the
    // meter, and returns the path for use in the same expression.
    const auto sized = [](const QString& path, qint64 bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(bytes));
        return path;
    };
    const QString thumb = sized(thumbnails + QStringLiteral("/p1.png"), 1000);
    sized(thumbnails + QStringLiteral("/addon_cache.png"), 7000); // not a prompt thumbnail
    sized(thumbnails + QStringLiteral("/notes.gif"), 9000); // not an accepted picture
    sized(thumbnails + QStringLiteral("/empty.png"), 0);
    const QString listed = sized(temp.filePath(QStringLiteral("listed.png")), 300);
    SavedAddonImagesStore::saveImage(kKey, imageOf(listed, QStringLiteral("l1"))); // also in the global list
    // This file already counts as a thumbnail in the documents folder; listing it under an add-on
    // as well must not add its 1000 bytes again.
    SavedAddonImagesStore::saveImage(QStringLiteral("fashion-tryon"), imageOf(thumb, QStringLiteral("t1")));
    auto original = ImageModel::create(QStringLiteral("o1"));
    original->imageUrl = QStringLiteral("https://cdn.example.com/o.png");
    // The record has a web address but no fullPath, so its 20 bytes can only be found through
    // originalFullPath.
    original->originalFullPath = sized(temp.filePath(QStringLiteral("original.png")), 20);
    SavedAddonImagesStore::saveImage(kKey, original);
    SavedAddonImagesStore::saveImage(kKey, imageOf(temp.filePath(QStringLiteral("missing.png")), QStringLiteral("m1")));
    // Adds up the thumbnail, the listed file that sits in two lists, and the original. The addon_
    // file, the gif, the empty file and the missing one add nothing.
    EXPECT_EQ(awaitTask(SavedImagesMeter::measure()), 1000 + 300 + 20);

    struct Case {
        qint64 bytes;
        const char* text;
    };
    // The unit is chosen from the bytes before rounding: 1572864 / 1048576 = 1.5 MB, while one
    // byte under 1 GiB is still shown in MB and rounds up to 1024.0. One byte more switches to 1.0
    // GB.
    for (const Case c : {Case{0, "0.0 MB"}, Case{1'572'864, "1.5 MB"}, Case{1'073'741'823, "1024.0 MB"},
                         Case{1'073'741'824, "1.0 GB"}, Case{5'368'709'120LL, "5.0 GB"}})
        EXPECT_EQ(SavedImagesAllowance::formatUsedStorage(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST_F(SavedImageZoneTest, APickWaitsForTheSavedImagesListToFinishLoading)
{
    PendingUsage* usage = container.put(new PendingUsage, true);
    // The alias lets a lookup of the base type find this stub, so it is set up before the zone is
    // built.
    container.alias<SavedImagesUsage, PendingUsage>();
    SavedAddonImageUploadZone* zone = makeZone();
    QTest::mouseClick(zone->uploadBox()->button(), Qt::LeftButton);
    spin();
    EXPECT_EQ(usage->asked, 1);
    EXPECT_EQ(owner.picks, 0) << "no decision on a list that has not loaded";
    QTest::mouseClick(zone->uploadBox()->button(), Qt::LeftButton);
    spin();
    EXPECT_EQ(usage->asked, 1) << "a second tap while measuring is dropped";
    // Six billion bytes is above the 5368709120 limit, so the waiting pick ends in the storage
    // dialog and onPick is not called.
    usage->loaded.complete(6'000'000'000LL);
    ASSERT_TRUE(settle([] { return ZFullScreenLoader::isStorageDialogOpen(); }));
    EXPECT_EQ(owner.picks, 0);
}

TEST_F(SavedImageZoneTest, WhileProcessingTapsAndDropsDoNothingAndTheCardOffersNoActions)
{
    const QList<ImageModelPtr> saved = saveImages(2);
    owner.config.processing = true;
    SavedAddonImageUploadZone* zone = makeZone();
    QTest::mouseClick(zone->uploadBox()->button(), Qt::LeftButton);
    // Aims near the corner, to hit the box itself and not the button tested just before.
    QTest::mouseClick(zone->uploadBox()->box(), Qt::LeftButton, {}, QPoint(8, 8));
    // The handlers are also called directly, so the test covers their own check of processing and
    // not just what the widgets let through. Awaiting them proves that they finish.
    awaitTask(zone->_handleTapUpload());
    awaitTask(zone->_handleDropDone({{saved.first()->fullPath}, {}}));
    spin();
    EXPECT_EQ(owner.picks, 0);
    EXPECT_TRUE(owner.drops.isEmpty());
    EXPECT_TRUE(zone->uploadBox()->icon()->isBusy());

    // Brings up the card while processing stays true. The selection recorded by the test's own
    // call is then cleared away.
    owner.select(saved.first());
    owner.selections.clear();
    EXPECT_TRUE(settled());
    ASSERT_TRUE(zone->cardRegion()->isVisible());
    EXPECT_FALSE(zone->card()->replaceChip()->isVisible());
    EXPECT_FALSE(zone->card()->removeButton()->isVisible());
    EXPECT_TRUE(zone->card()->busySpinner()->isVisible());
    EXPECT_EQ(zone->card()->busyLabel()->text(), QStringLiteral("Loading..."));
}

TEST_F(SavedImageZoneTest, ARealDragOverTheCardHidesTheWorkspaceOverlayAndTheDropReachesTheOwner)
{
    auto* workspace = new WorkspaceStub;
    // Registered and aliased before the zone exists, so that the drag below reports to this stub.
    container.put(workspace, true);
    container.alias<WorkspaceDropState, WorkspaceStub>();
    const QList<ImageModelPtr> saved = saveImages(3);
    owner.config.selectedImage = saved.at(1);
    SavedAddonImageUploadZone* zone = makeZone();
    ASSERT_TRUE(zone->cardRegion()->isVisible());
    EXPECT_FALSE(zone->cardRegion()->isOverlayVisible());

    const QString file = writeImage(QStringLiteral("new-head.png"), Qt::darkGreen);
    const QPoint point = centreOf(zone->card()->preview());
    EXPECT_TRUE(dragEnter(point, {file}));
    // One call with false as the drag enters: the zone shows its own overlay, so the workspace
    // must not show one as well.
    EXPECT_EQ(workspace->calls, QList<bool>{false});
    EXPECT_TRUE(zone->localDragging());
    EXPECT_EQ(owner.dragEnters, 1);
    ASSERT_TRUE(zone->cardRegion()->isOverlayVisible());
    EXPECT_EQ(zone->cardOverlay()->config().radius, 12);
    EXPECT_EQ(zone->cardOverlay()->config().size, SizeVariant::small);

    EXPECT_TRUE(drop(point, {file}));
    EXPECT_FALSE(zone->localDragging());
    EXPECT_FALSE(zone->cardRegion()->isOverlayVisible());
    // The drop is accepted at once, but the owner hears of it only after the allowance has been
    // measured, hence the wait.
    ASSERT_TRUE(settle([&] { return !owner.drops.isEmpty(); }));
    EXPECT_EQ(owner.drops.first(), QStringList{file});

    // Into the upload box and out again.
    owner.select(nullptr);
    // Without a selection the card gives way to the upload box, so the zone must settle before the
    // box can be a target.
    EXPECT_TRUE(settled());
    ASSERT_TRUE(zone->uploadBox()->isVisible());
    EXPECT_TRUE(dragEnter(centreOf(zone->uploadBox()), {file}));
    EXPECT_TRUE(zone->uploadBox()->dropRegion()->isOverlayVisible());
    dragLeave();
    EXPECT_FALSE(zone->localDragging());
    EXPECT_FALSE(zone->uploadBox()->dropRegion()->isOverlayVisible());
    // Only the second drag left the zone; the first ended in a drop and counts as no exit.
    EXPECT_EQ(owner.dragExits, 1);
}

TEST_F(SavedImageZoneTest, TheCardsRemoveActionForgetsTheImageAndClearsTheSelection)
{
    const QList<ImageModelPtr> saved = saveImages(2);
    owner.config.selectedImage = saved.first();
    SavedAddonImageUploadZone* zone = makeZone();
    ASSERT_TRUE(zone->card()->removeButton()->isVisible());
    QTest::mouseClick(zone->card()->removeButton(), Qt::LeftButton);
    // Unlike deleting the selected tile, removing through the card picks no neighbour: the
    // selection becomes null although another saved image remains.
    EXPECT_EQ(owner.selections, (QList<ImageModelPtr>{nullptr}));
    EXPECT_TRUE(settled());
    // The removed image has also left the saved list, so only the second one is still offered.
    EXPECT_EQ(zone->availableImages(), QList<ImageModelPtr>{saved.at(1)});
}

} // namespace

} // namespace zarvi::test
