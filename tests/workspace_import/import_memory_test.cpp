// What an import gives back to the system once its thumbnails are made. It
// measures the C library's own heaps, which the sanitizer build replaces
// with its own, so that build leaves this file out.
#include "tests/support/scattered_heap_blocks.h"
#include "tests/workspace_import/import_support.h"

#include <QCoreApplication>

namespace zarvi::test {
namespace {

class ImportMemoryTest : public WorkspaceImportTest {
protected:
    void SetUp() override
    {
        WorkspaceImportTest::SetUp();
        openWorkspace(QStringLiteral("upscale"));
    }
};

// The import's decodes and encodes free their buffers in between blocks
// that live on (the scattered blocks stand in for them): once its last
// thumbnail is made, the heaps give those pages back.
TEST_F(ImportMemoryTest, TheHeapsGiveBackWhatTheImportFreedOnceItsThumbnailsAreMade)
{
    const ScatteredHeapBlocks scattered;
    const long heldKb = residentAnonymousKb();
    ASSERT_GT(heldKb, 0);

    const QList<ImageModelPtr> added = importPictures(2, QSize(1200, 800));
    ASSERT_EQ(added.size(), 2);
    ASSERT_TRUE(settle([&] {
        return workspace().stripThumbRunning == 0 && added[0]->stripThumbStatus == AddonStripThumbStatus::ready &&
               added[1]->stripThumbStatus == AddonStripThumbStatus::ready;
    }));
    QCoreApplication::sendPostedEvents(); // the turn after the last one

    EXPECT_LE(residentAnonymousKb(), heldKb - ScatteredHeapBlocks::kFreedKb * 3 / 4)
        << "what was freed stayed resident after the import's thumbnails were made";
}

} // namespace
} // namespace zarvi::test
