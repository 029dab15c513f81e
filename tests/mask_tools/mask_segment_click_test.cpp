// Click segmentation over a fake segmenter: one click at a time, failures,
// edits made meanwhile, results for a picture that changed, shared encodes;
// and the holders' registration for their slugs.
#include "bindings/mask_tool_seams.h"
#include "core/service_container.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/settings/mask/inpaint_white_mask_settings_controller.h"
#include "features/workspace/settings/mask/remove_object_settings_controller.h"
#include "mask_tools_support.h"
#include "utils/helpers/shell_services.h"
#include "utils/image/z_image_utils.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace zarvi {
namespace {

using namespace testing_masks;

// Gives each test a real picture on disk, an image model that points to it and a list of the
// warnings shown. The members are public because the change lambdas of one test reach them through
// a SegmentClickTest reference, which protected access would not allow from a derived test class.
class SegmentClickTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString source = dir.filePath(QStringLiteral("photo.png"));
        writePng(source, 120, 80);
        uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        image = ImageModel::create(uuid);
        image->originalFullPath = source;
        ShellServiceHooks hooks;
        hooks.warningSnackBar = [this](const QString& title, const QString& message) {
            warnings.append(title + QLatin1String(" | ") + message);
        };
        ShellServices::install(hooks);
    }
    void TearDown() override
    {
        // The installed hook captures this fixture, so it has to go before the fixture is
        // destroyed.
        ShellServices::reset();
        // The upload-size copy lands in the application's temporary folder.
        if (image->previewFullPath && *image->previewFullPath != image->originalFullPath)
            QFile::remove(*image->previewFullPath);
    }

    // Opens the gate and lets the click finish.
    static void open(std::optional<Completer<bool>>& gate)
    {
        // The copy shares its state with the gate, so completing it releases the waiting step. The
        // gate is emptied first because that step may go on at once, and later steps should then
        // pass without stopping.
        Completer<bool> held = *gate;
        gate.reset();
        held.complete(true);
    }

    QTemporaryDir dir;
    QString uuid;
    ImageModelPtr image;
    QStringList warnings;
    std::shared_ptr<FakeSegmenter> segmenter = std::make_shared<FakeSegmenter>();
    // Declared after the segmenter, since members are initialized in order of declaration and the
    // holder takes the pointer.
    RemoveObjectSettingsController holder{ServiceContainer::instance(), segmenter};
};

TEST_F(SegmentClickTest, AClickAddsOneUndoableSegmentScaledToTheWorkingPicture)
{
    holder.setClickBorderSlider(1);
    holder.setClickSmoothnessSlider(0);
    QCoro::waitFor(holder.onSegmentClick(uuid, image, {0.5, 0.25}));
    ASSERT_EQ(holder.segmentsFor(uuid).size(), 1);
    EXPECT_TRUE(holder.canUndo(uuid));
    EXPECT_TRUE(holder.maskStateFor(uuid).isDirty());
    EXPECT_EQ(segmenter->lastBorder, 3);
    EXPECT_EQ(segmenter->lastFeather, 0);
    // The working picture is the upload-size copy of the source.
    const QString working = image->previewFullPath.value_or(*image->originalFullPath);
    // The size is read from the file itself, so the expected coordinates hold whatever size the
    // copy was given.
    const std::optional<QSize> size = ZImageUtils::readImagePixelSizeSync(working);
    ASSERT_TRUE(size);
    EXPECT_DOUBLE_EQ(segmenter->lastX, 0.5 * size->width());
    EXPECT_DOUBLE_EQ(segmenter->lastY, 0.25 * size->height());
    EXPECT_FALSE(holder.isSegmenting.value());
    EXPECT_FALSE(holder.isSamInitializing.value());
    // The fake reports 0.25 once, and the value stays there after the click has finished.
    EXPECT_DOUBLE_EQ(holder.samDownloadProgress.value(), 0.25);
    EXPECT_TRUE(warnings.isEmpty());

    // The embedding is made once per picture.
    QCoro::waitFor(holder.onSegmentClick(uuid, image, {0.1, 0.1}));
    EXPECT_EQ(segmenter->encodes, 1);
    EXPECT_EQ(holder.segmentsFor(uuid).size(), 2);
}

TEST_F(SegmentClickTest, AClickWhileOneRunsIsIgnored)
{
    // Set before the click starts: a QCoro task runs at once up to its first suspension, and
    // without a gate the step would not stop. Waiting for segmentEntered then makes sure that the
    // click has really reached the segmenter.
    segmenter->segmentGate = Completer<bool>();
    QCoro::Task<> first = holder.onSegmentClick(uuid, image, {0.5, 0.5});
    QCoro::waitFor(segmenter->segmentEntered.future());
    EXPECT_TRUE(holder.isSegmenting.value());
    // The gate is still shut here, so this wait could not end if the second click joined the first
    // one or queued behind it.
    QCoro::waitFor(holder.onSegmentClick(uuid, image, {0.2, 0.2})); // returns at once
    open(segmenter->segmentGate);
    QCoro::waitFor(std::move(first));
    EXPECT_EQ(segmenter->segments, 1);
    EXPECT_EQ(holder.segmentsFor(uuid).size(), 1);
    EXPECT_FALSE(holder.isSegmenting.value());
}

TEST_F(SegmentClickTest, AFailureWarnsAndChangesNothing)
{
    struct Case {
        const char* name;
        bool failSegment;
        bool missingSource;
        bool modelsUnavailable;
        const char* text; // the key of the failure text
    };
    for (const Case& c :
         {Case{"no mask found", true, false, false, "addons.removeObjectSegmentFailed"},
          Case{"no picture", false, true, false, "addons.removeObjectSegmentFailed"},
          // A build without a checkable model list: the tool says it cannot
          // work here, not that this spot failed.
          Case{"no model list", false, false, true, "addons.removeObjectClickUnavailable"}}) {
        SCOPED_TRACE(c.name);
        warnings.clear();
        segmenter->failSegment = c.failSegment;
        segmenter->modelsUnavailable = c.modelsUnavailable;
        // The path is not put back afterwards, so the last case runs without its source file as
        // well and must still report that the tool is unavailable, not that the spot failed.
        if (c.missingSource)
            image->originalFullPath = dir.filePath(QStringLiteral("gone.png"));
        const int history = holder.maskHistoryRevision.value();
        QCoro::waitFor(holder.onSegmentClick(uuid, image, {0.5, 0.5}));
        // The click tool's title and the failure text, in the current language.
        EXPECT_EQ(warnings,
                  QStringList({ShellServices::text(QStringLiteral("addons.removeObjectToolClick"), QString()) +
                               QLatin1String(" | ") + ShellServices::text(QString::fromLatin1(c.text), QString())}));
        // The expected text comes from the same lookup as the shown one, so an empty title would
        // match above; this check rules it out.
        EXPECT_FALSE(warnings.first().startsWith(QLatin1String(" |")));
        EXPECT_FALSE(holder.hasMask(uuid));
        EXPECT_FALSE(holder.canUndo(uuid));
        EXPECT_EQ(holder.maskHistoryRevision.value(), history);
        EXPECT_FALSE(holder.isSegmenting.value());
        EXPECT_FALSE(holder.isSamInitializing.value());
    }
}

TEST_F(SegmentClickTest, AnEditMadeMeanwhileStays)
{
    segmenter->segmentGate = Completer<bool>();
    QCoro::Task<> click = holder.onSegmentClick(uuid, image, {0.5, 0.5});
    QCoro::waitFor(segmenter->segmentEntered.future());
    // The dot is stored while the segment is still being computed. The click has to add its result
    // to the mask as it is at the end, not to the one it started from, or the dot would be lost.
    paintDot(holder, uuid);
    open(segmenter->segmentGate);
    QCoro::waitFor(std::move(click));
    EXPECT_EQ(holder.strokesFor(uuid).size(), 1);
    EXPECT_EQ(holder.segmentsFor(uuid).size(), 1);
    EXPECT_EQ(holder._undoStackFor(uuid).size(), 2);
    holder.undo(uuid); // the segment goes first, the dot stays
    EXPECT_EQ(holder.strokesFor(uuid).size(), 1);
    EXPECT_TRUE(holder.segmentsFor(uuid).isEmpty());
}

TEST_F(SegmentClickTest, AResultForAChangedPictureIsDropped)
{
    struct Case {
        const char* name;
        std::function<void(SegmentClickTest&)> change;
    };
    // Each change alone has to make the running click out of date. The mask is still empty when it
    // is cleared, so clearing counts even when there is nothing to remove.
    const Case cases[] = {
        {"embedding forgotten (a new result, start-over)",
         [](SegmentClickTest& t) { t.holder.forgetEmbedding(t.uuid); }},
        {"mask cleared", [](SegmentClickTest& t) { t.holder.clearMask(t.uuid); }},
        {"result arrived",
         [](SegmentClickTest& t) { t.image->imageEditedUrl = QStringLiteral("https://cdn.example/r.png"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        image->imageEditedUrl.clear();
        // The completer of the previous round is already completed, and waiting on it would return
        // before the new click has reached the segmenter. The change would then come too early to
        // test anything.
        segmenter->segmentEntered = Completer<bool>();
        segmenter->segmentGate = Completer<bool>();
        QCoro::Task<> click = holder.onSegmentClick(uuid, image, {0.5, 0.5});
        QCoro::waitFor(segmenter->segmentEntered.future());
        c.change(*this);
        open(segmenter->segmentGate);
        QCoro::waitFor(std::move(click));
        EXPECT_TRUE(holder.segmentsFor(uuid).isEmpty());
        EXPECT_TRUE(warnings.isEmpty());
        EXPECT_FALSE(holder.isSegmenting.value());
        // Leaves no embedding behind, so that each round starts with an encode of its own.
        holder.forgetEmbedding(uuid);
    }
}

TEST_F(SegmentClickTest, APreloadAndAClickShareOneEncode)
{
    segmenter->encodeGate = Completer<bool>();
    QCoro::Task<> preload = holder._preloadSamForImage(image);
    QCoro::waitFor(segmenter->encodeEntered.future());
    EXPECT_TRUE(holder.isSamInitializing.value());
    // The preload is held inside its encode, so the click finds no finished embedding and has to
    // wait for the running one instead of starting a second.
    QCoro::Task<> click = holder.onSegmentClick(uuid, image, {0.5, 0.5});
    open(segmenter->encodeGate);
    QCoro::waitFor(std::move(preload));
    QCoro::waitFor(std::move(click));
    EXPECT_EQ(segmenter->encodes, 1);
    EXPECT_TRUE(holder.hasEmbedding(uuid));
    EXPECT_EQ(holder.segmentsFor(uuid).size(), 1);
    EXPECT_FALSE(holder.isSamInitializing.value());
}

TEST_F(SegmentClickTest, AnEmbeddingOfAChangedPictureIsNotKept)
{
    segmenter->encodeGate = Completer<bool>();
    QCoro::Task<> preload = holder._preloadSamForImage(image);
    QCoro::waitFor(segmenter->encodeEntered.future());
    // Forgetting while the encode runs must also cover the result that is still to come.
    holder.forgetEmbedding(uuid);
    open(segmenter->encodeGate);
    QCoro::waitFor(std::move(preload));
    EXPECT_FALSE(holder.hasEmbedding(uuid));
    // The next click encodes anew, and its segment is kept.
    QCoro::waitFor(holder.onSegmentClick(uuid, image, {0.5, 0.5}));
    EXPECT_EQ(segmenter->encodes, 2);
    // The tag is the number of the encode that made the embedding, so 2 shows that the segment was
    // computed from the new one and not from the forgotten first.
    EXPECT_FLOAT_EQ(segmenter->lastEmbeddingTag, 2);
    EXPECT_EQ(holder.segmentsFor(uuid).size(), 1);
}

TEST_F(SegmentClickTest, AFailedPreloadOnlyLogs)
{
    image->originalFullPath = dir.filePath(QStringLiteral("gone.png"));
    // An exception leaving the task would be thrown again by waitFor and fail the test, so the
    // preload has to handle the missing file itself. A click on a missing file does warn.
    QCoro::waitFor(holder._preloadSamForImage(image));
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_FALSE(holder.hasEmbedding(uuid));
    EXPECT_FALSE(holder.isSamInitializing.value());
}

TEST_F(SegmentClickTest, ViewingAnImageOrChoosingTheClickToolPreloadsInRemoveObject)
{
    auto* workspace = ServiceContainer::instance().put(
        new AddonDetailController(ServiceContainer::instance(), AddonDetailController::Options{}), true);
    workspace->currentAddonKey.set(QStringLiteral("inpaint-white-mask"));
    workspace->viewingImage.set(image);
    holder.start();
    EXPECT_FALSE(holder.isSamInitializing.value()); // another add-on: nothing
    EXPECT_EQ(segmenter->initializations, 0);

    segmenter->encodeGate = Completer<bool>(); // held until checked
    workspace->currentAddonKey.set(QStringLiteral("remove-object"));
    // Passing through no image makes the next line a real change of the viewed image, now with
    // remove-object open.
    workspace->viewingImage.set(std::nullopt);
    workspace->viewingImage.set(image);
    QCoro::waitFor(segmenter->encodeEntered.future());
    EXPECT_TRUE(holder.isSamInitializing.value());
    // The running preload was started by the holder, so the test has no task to wait for; joining
    // it provides one.
    QCoro::Task<> joining = holder._preloadSamForImage(image); // joins the running encode
    open(segmenter->encodeGate);
    QCoro::waitFor(std::move(joining));
    EXPECT_EQ(segmenter->encodes, 1);
    EXPECT_TRUE(holder.hasEmbedding(uuid));
    EXPECT_FALSE(holder.isSamInitializing.value());

    // The click tool prepares the viewed image when it has no embedding.
    holder.forgetEmbedding(uuid);
    // Already completed by the first encode, so it is renewed to wait for the second.
    segmenter->encodeEntered = Completer<bool>();
    segmenter->encodeGate = Completer<bool>(); // held until checked
    holder.selectTool(RemoveObjectToolMode::clickSelect);
    QCoro::waitFor(segmenter->encodeEntered.future());
    EXPECT_TRUE(holder.isSamInitializing.value());
    open(segmenter->encodeGate);
    QCoro::waitFor(holder._preloadSamForImage(image));
    EXPECT_EQ(segmenter->encodes, 2);
    EXPECT_TRUE(holder.hasEmbedding(uuid));
    // Closed while the workspace it follows is still registered; the container is emptied only
    // afterwards.
    holder.close();
    ServiceContainer::instance().clear();
}

TEST_F(SegmentClickTest, CloseDisposesTheModelSessions)
{
    holder.start();
    holder.close();
    // Read without waiting: the fake's dispose has nothing to wait for and counts as soon as it is
    // called.
    EXPECT_EQ(segmenter->disposals, 1);
}

TEST(MaskToolSeamsTest, TheHoldersAnswerForTheirSlugs)
{
    MaskToolSeams::install(ServiceContainer::instance());
    AddonSettingsHolder* removeObject = AddonSettingsHolders::forSlug(QStringLiteral("remove-object"));
    AddonSettingsHolder* inpaint = AddonSettingsHolders::forSlug(QStringLiteral("inpaint-white-mask"));
    ASSERT_NE(removeObject, nullptr);
    ASSERT_NE(inpaint, nullptr);
    EXPECT_NE(dynamic_cast<RemoveObjectSettingsController*>(removeObject), nullptr);
    EXPECT_NE(dynamic_cast<InpaintWhiteMaskSettingsController*>(inpaint), nullptr);
    EXPECT_NE(removeObject->maskPaintInteraction(), nullptr);
    EXPECT_NE(inpaint->maskPaintInteraction(), nullptr);
    EXPECT_EQ(AddonSettingsHolders::forSlug(QStringLiteral("remove-object")), removeObject); // one instance

    // The holder of the open add-on, as the canvas finds it.
    auto* workspace = ServiceContainer::instance().put(
        new AddonDetailController(ServiceContainer::instance(), AddonDetailController::Options{}), true);
    EXPECT_EQ(MaskPaintController::current(ServiceContainer::instance()), nullptr);
    workspace->currentAddonKey.set(QStringLiteral("remove-object"));
    // The holder is known here by another base class. The cast finds its MaskPaintController part,
    // so both sides point to the same base of the same object.
    EXPECT_EQ(MaskPaintController::current(ServiceContainer::instance()),
              dynamic_cast<MaskPaintController*>(removeObject));
    workspace->currentAddonKey.set(QStringLiteral("inpaint-white-mask"));
    EXPECT_EQ(MaskPaintController::current(ServiceContainer::instance()), dynamic_cast<MaskPaintController*>(inpaint));
    // The container and the holder registry are shared by all tests in the process, so both are
    // emptied for the next one.
    ServiceContainer::instance().clear();
    AddonSettingsHolders::clear();
}

} // namespace
} // namespace zarvi
