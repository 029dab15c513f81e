// The Linux file-drop service and the drop region, with drags delivered to
// the window the way the system's drag-and-drop delivers them.
#include "common/widgets/upload/drag_overlay.h"
#include "common/widgets/upload/file_drop_region.h"
#include "drop_zones_support.h"
#include "platform/linux/file_drop_linux.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QUrl>
#include <QWindow>

namespace zarvi::test {

namespace {

// Keeps one file list per report in entered and dropped, so a test can check both how often a
// handler ran and what it received.
class FileDropTest : public DropZoneFixture {
protected:
    // A region with a plain content and the small overlay, recording what
    // it reports.
    FileDropRegion* makeRegion()
    {
        auto* region = new FileDropRegion;
        region->setContent(new QLabel(QStringLiteral("content")));
        region->setOverlay(new DragOverlay({std::nullopt, SizeVariant::small, 8}));
        region->setOnDragEntered([this](const FileDragEvent& event) { entered.append(event.files); });
        region->setOnDragExited([this](const FileDragEvent&) { ++exits; });
        region->setOnDrop([this](const FileDropDetails& details) { dropped.append(details.files); });
        show(region, QSize(320, 160));
        return region;
    }
    QList<QStringList> entered;
    QList<QStringList> dropped;
    int exits = 0;
};

TEST_F(FileDropTest, TheOverlayLetsAFileDropReachTheRegionBeneathIt)
{
    FileDropRegion* region = makeRegion();
    ASSERT_TRUE(region->isWatched());
    region->setOverlayVisible(true);
    spin();
    const QString a = writeImage(QStringLiteral("a.png"), Qt::red);
    const QString b = writeImage(QStringLiteral("b.png"), Qt::blue);
    // The pointer is over the overlay's panel.
    const QPoint point = centreOf(region->overlay());
    // childAt skips widgets that are transparent for mouse events, so getting the content back
    // shows that the visible overlay does not catch the pointer.
    ASSERT_EQ(region->window()->childAt(point), region->content()) << "the overlay takes no pointer input";

    EXPECT_TRUE(dragEnter(point, {a, b}));
    ASSERT_EQ(entered.size(), 1);
    EXPECT_EQ(entered.first(), (QStringList{a, b}));
    EXPECT_TRUE(drop(point, {a, b}));
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped.first(), (QStringList{a, b}));
    EXPECT_EQ(exits, 0) << "a drag that ends in a drop reports no exit";
}

TEST_F(FileDropTest, LeavingReportsAnExitAndDragsWithoutLocalFilesAreRefused)
{
    FileDropRegion* region = makeRegion();
    const QString a = writeImage(QStringLiteral("a.png"), Qt::red);
    EXPECT_TRUE(dragEnter(centreOf(region), {a}));
    dragLeave();
    EXPECT_EQ(exits, 1);

    // Web addresses only: the region does not take the drag.
    auto web = std::make_unique<QMimeData>();
    web->setUrls({QUrl(QStringLiteral("https://example.com/x.png"))});
    // The fixture's dragEnter takes file paths, so this drag goes through the helper below it with
    // its own MIME data.
    EXPECT_FALSE(drag.enter(window, centreOf(region), std::move(web)));
    spin();
    // The one entry is from the first drag; the refused one added none.
    EXPECT_EQ(entered.size(), 1);
    EXPECT_TRUE(dropped.isEmpty());
}

TEST_F(FileDropTest, AWatchEndsWithUnwatchOrTheArea)
{
    // A service of its own, apart from the one registered with the engine, so the flags checked
    // below come from these calls alone.
    platform::linux_impl::LinuxFileDrop drop;
    auto* area = new QWidget;
    int reports = 0;
    platform::FileDropHandlers handlers;
    handlers.entered = [&](const platform::FileDragEvent&) { ++reports; };
    drop.watch(area, handlers);
    // Qt delivers drag events only to widgets that accept drops, so watch has to turn this on and
    // unwatch turns it off again.
    EXPECT_TRUE(area->acceptDrops());
    drop.unwatch(area);
    EXPECT_FALSE(area->acceptDrops());
    // Watched again so that the area is deleted with a watch still active; the service outlives it
    // and is destroyed at the end of the test.
    drop.watch(area, {});
    delete area; // the watch goes with it
    EXPECT_EQ(reports, 0);
    // Of the two addresses only the file one remains, turned into a plain path.
    EXPECT_EQ(platform::linux_impl::LinuxFileDrop::localFiles(
                  {QUrl::fromLocalFile(QStringLiteral("/tmp/x.png")), QUrl(QStringLiteral("https://h/y.png"))}),
              QStringList{QStringLiteral("/tmp/x.png")});
}

} // namespace

} // namespace zarvi::test
