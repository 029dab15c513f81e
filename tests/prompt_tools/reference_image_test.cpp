// The background image of background replacement and product background:
// drops, picks, the checks, the saved list and the one upload at Apply,
// against the local photo service.
#include "bindings/scene_tool_seams.h"
#include "common/services/file_operation/file_operation_service.h"
#include "data/repositories/file_repository.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/settings/scene/background_replace_settings_controller.h"
#include "features/workspace/settings/scene/product_background_settings_controller.h"
#include "tests/prompt_tools/prompt_tools_support.h"
#include "tests/support/queued_picks.h"
#include "utils/popups/z_loaders.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Answers the picks the test queues.
class ReferenceImage : public PromptToolsTest {
protected:
    // The base SetUp comes first because the steps after it use its open store, its client and the
    // shared container.
    void SetUp() override
    {
        PromptToolsTest::SetUp();
        SavedAddonImagesStore::setStore(&store);
        // The saved lists are cached outside the fixture, so the cache is dropped once the new
        // store is set; otherwise lists from the previous test could still be served.
        SavedAddonImagesStore::resetCache();
        ServiceContainer::instance().put(new FileRepository(*client), true);
        // The test keeps a plain pointer to the registered dialogs, to queue answers and read what
        // was asked.
        ServiceContainer::instance().put<IFileOperationService>(picks = new QueuedPicks, true);
        SceneToolSeams::install(ServiceContainer::instance());
        // Both controllers are looked up, not created here: the install above is what makes them
        // available in this container.
        background = ServiceContainer::instance().findOrNull<BackgroundReplaceSettingsController>();
        product = ServiceContainer::instance().findOrNull<ProductBackgroundSettingsController>();
        ASSERT_TRUE(background && product);
    }
    void TearDown() override
    {
        // The settings holders go while the container, client and store they work with still
        // exist, which the base TearDown then takes apart.
        AddonSettingsHolders::clear();
        PromptToolsTest::TearDown();
        // Unset after the base TearDown, so the store stays available while the container is
        // cleared, and before the fixture's store member is destroyed.
        SavedAddonImagesStore::setStore(nullptr);
        SavedAddonImagesStore::resetCache();
    }
    QString picture(const QString& name)
    {
        const QString path = folder.filePath(name);
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The format is given explicitly, so the bytes are PNG whatever the name says: "b.webp"
        // holds PNG data too. The tests thus exercise the extension without needing a writer for
        // each format.
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // The notices shown, taken: the next call sees only newer ones.
    QList<ZNotificationModel> shown()
    {
        // Hides the base method of the same name, which leaves the notices in place. Resetting
        // after the copy lets a test expect exactly one notice after each of several steps.
        QList<ZNotificationModel> notes = PromptToolsTest::shown();
        ZLoaders::resetForTests();
        return notes;
    }
    template <class Fn>
    void await(Fn&& start)
    {
        // run() stores the result in an optional, which cannot hold void, so the task is wrapped
        // in one that returns true. The wrapper takes the task as a parameter because parameters
        // live in the coroutine frame, while captures would die with the temporary lambda.
        run([](auto task) -> QCoro::Task<bool> {
            co_await std::move(task);
            co_return true;
        }(start()));
    }
    qsizetype saved(const QString& key) { return SavedAddonImagesStore::getRxSavedImages(key)->size(); }
    int uploads() { return int(service().requestsTo(QStringLiteral("file-streaming/upload-addons")).size()); }

    QueuedPicks* picks = nullptr;
    BackgroundReplaceSettingsController* background = nullptr;
    ProductBackgroundSettingsController* product = nullptr;
};

// The cap applies to the number of files, not to the drop as a whole: the surplus is cut off with
// a warning and the first twenty are still taken.
TEST_F(ReferenceImage, TwentyFiveDroppedFilesWarnAndTakeTheFirstTwenty)
{
    QStringList paths;
    // The number is padded to two digits, giving "bg-00.jpg" to "bg-24.jpg", of which the first
    // twenty end at "bg-19.jpg".
    for (int i = 0; i < 25; ++i)
        paths << picture(QStringLiteral("bg-%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
    // Set by hand as a drag would leave it, so the check below shows that the drop itself clears
    // it.
    background->isDraggingOver = true;
    await([&] { return background->onDropTargetImage(paths); });
    EXPECT_FALSE(background->isDraggingOver.value());
    ASSERT_TRUE(background->targetImage.hasValue());
    EXPECT_EQ((*background->targetImage.value())->fullPath, paths.first());
    EXPECT_EQ((*background->targetImage.value())->fileName, QStringLiteral("bg-00.jpg"));
    // One dropped file becomes the target, yet the whole accepted batch enters the saved list.
    EXPECT_EQ(saved(QStringLiteral("background-replace")), 20);
    const QList<ZNotificationModel> notes = shown();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.at(0).kind, ZNotificationKind::warning);
    EXPECT_EQ(notes.at(0).title, QStringLiteral("Retry"));
    EXPECT_EQ(notes.at(0).message, QStringLiteral("You can upload a maximum of 20 images at a time."));
    EXPECT_EQ(uploads(), 0); // nothing goes up before Apply
}

TEST_F(ReferenceImage, OnlyAPdfKeepsThePreviousChoice)
{
    const ImageModelPtr previous = ImageModel::create(QStringLiteral("prev"));
    product->referenceImage.set(previous);
    const QString pdf = folder.filePath("doc.pdf");
    // Opening for writing creates an empty file, and the temporary closes it at once. The
    // "noextension" path is not created at all.
    QFile(pdf).open(QIODevice::WriteOnly);
    await([&] { return product->onDropReferenceImage({pdf, folder.filePath("noextension")}); });
    // Compares with the very model set before the drop, so an equal-looking replacement would not
    // pass.
    EXPECT_EQ(product->referenceImage.value(), previous);
    QList<ZNotificationModel> notes = shown();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.at(0).message, QStringLiteral("No valid image files found. Supported: JPG, JPEG, PNG, WEBP."));
    // Background replacement reports the same refusal in shorter words, without the list of
    // formats.
    await([&] { return background->onDropTargetImage({pdf}); });
    notes = shown();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.at(0).message, QStringLiteral("No valid image files found."));
}

TEST_F(ReferenceImage, TheSizeLimitIsInclusive)
{
    // One file sits exactly on the limit and the other one byte above it, which pins the
    // comparison. Neither holds picture data, so acceptance rests on name and size.
    const QString limit = sparse("limit.png", ReferenceImageChoice::kMaxFileBytes);
    const QString over = sparse("over.png", ReferenceImageChoice::kMaxFileBytes + 1);
    // The oversized file comes first, to show that it is skipped without ending the drop and that
    // the choice falls on the first accepted file.
    await([&] { return background->onDropTargetImage({over, limit}); });
    ASSERT_TRUE(background->targetImage.hasValue());
    EXPECT_EQ((*background->targetImage.value())->fullPath, limit);
    const QList<ZNotificationModel> notes = shown();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.at(0).message, QStringLiteral("Skipped 1 photos exceeding 100MB limit:\nover.png"));
}

TEST_F(ReferenceImage, FiveOversizedFilesNameThree)
{
    QStringList paths;
    // Sizes run from one to five bytes above the limit, so each of the five is refused for its
    // size.
    for (int i = 1; i <= 5; ++i)
        paths << sparse(QStringLiteral("big%1.png").arg(i), ReferenceImageChoice::kMaxFileBytes + i);
    // This file does not exist. It is neither counted among the five nor named in the message.
    paths << folder.filePath("missing.png");
    await([&] { return background->onDropTargetImage(paths); });
    EXPECT_FALSE(background->targetImage.hasValue());
    const QList<ZNotificationModel> notes = shown();
    // With nothing left to take, the size notice stands alone; no second notice about missing
    // valid files follows it.
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.at(0).message,
              QStringLiteral("Skipped 5 photos exceeding 100MB limit:\nbig1.png, big2.png, big3.png..."));
}

TEST_F(ReferenceImage, PicksCancelledOrMade)
{
    // No answer is queued at this point, which the fake dialogs treat as a cancel. That leaves the
    // choice unset and raises no notice.
    await([&] { return background->pickAndUploadImageTarget(); }); // cancelled
    EXPECT_FALSE(background->targetImage.hasValue());
    EXPECT_TRUE(shown().isEmpty());
    // Stops the test here if nothing was asked, since the checks below index the first entry.
    ASSERT_EQ(picks->asked.size(), 1);
    EXPECT_TRUE(picks->asked.at(0).allowMultiple);
    EXPECT_EQ(picks->kinds.at(0), FilePickKind::custom);
    EXPECT_EQ(picks->asked.at(0).allowedExtensions, ReferenceImageChoice::acceptedExtensions());
    EXPECT_EQ(picks->asked.at(0).dialogTitle, QStringLiteral("Select background image"));

    const QStringList three{picture("a.png"), picture("b.webp"), picture("c.jpeg")};
    // One queued answer stands for one dialog, here with three files selected at once. The first
    // becomes the reference image and all three are saved.
    picks->answers.append(three);
    await([&] { return product->pickAndUploadReferenceImage(); });
    ASSERT_TRUE(product->referenceImage.hasValue());
    EXPECT_EQ((*product->referenceImage.value())->fullPath, three.first());
    EXPECT_EQ(saved(QStringLiteral("product-background")), 3);
    EXPECT_EQ(picks->asked.last().dialogTitle, QStringLiteral("Choose image from device"));
}

// A holder registered in a container of its own picks with that
// container's file dialogs and uploads through that container's file
// repository; the program's dialogs are not asked and the program's
// container has no repository.
TEST_F(ReferenceImage, AHolderOfALocalContainerPicksWithItsDialogs)
{
    ServiceContainer local;
    auto* ownPicks = new QueuedPicks;
    local.put<IFileOperationService>(ownPicks, true);
    local.put(new FileRepository(*client), true);
    // With the program's repository gone, the upload further down can succeed only through the one
    // registered in the local container.
    ServiceContainer::instance().remove<FileRepository>();
    // A second install, into another container, gives that container its own holder, separate from
    // the fixture's.
    SceneToolSeams::install(local);
    auto* own = local.findOrNull<ProductBackgroundSettingsController>();
    ASSERT_TRUE(own);
    EXPECT_NE(own, product);
    const QString chosen = picture("own.png");
    ownPicks->answers.append(QStringList{chosen});
    await([&] { return own->pickAndUploadReferenceImage(); });
    ASSERT_EQ(ownPicks->asked.size(), 1);
    EXPECT_EQ(ownPicks->asked.at(0).dialogTitle, QStringLiteral("Choose image from device"));
    EXPECT_TRUE(picks->asked.isEmpty());
    ASSERT_TRUE(own->referenceImage.hasValue());
    EXPECT_EQ((*own->referenceImage.value())->fullPath, chosen);
    // The pick must not leak into the holder of the program's container.
    EXPECT_FALSE(product->referenceImage.hasValue());
    EXPECT_TRUE(run(own->ensureReferenceUploaded()));
    EXPECT_EQ(uploads(), 1);
    ASSERT_TRUE(own->referenceImage.hasValue());
    EXPECT_TRUE((*own->referenceImage.value())->fileId.has_value());
    // The holders are cleared before the container they were installed in, which is a local
    // variable and ends with this test.
    AddonSettingsHolders::clear();
    local.clear();
}

TEST_F(ReferenceImage, AnAcceptedUploadIsSavedWithItsAddress)
{
    await([&] { return background->onDropTargetImage({picture("bg.png")}); });
    const ImageModelPtr chosen = *background->targetImage.value();
    bool ready = false;
    // The lambda has no captures: the controller and the result flag are parameters, so they
    // remain valid in the coroutine frame after the call returns.
    auto first = [](BackgroundReplaceSettingsController* h, bool& out) -> QCoro::Task<> {
        out = co_await h->ensureTargetUploaded();
    };
    // Two readiness calls at once share one upload.
    bool readyToo = false;
    // A QCoro task starts running when it is called, so the second call arrives while the first
    // one's upload is still under way.
    auto a = first(background, ready);
    auto b = first(background, readyToo);
    // Waits for both results to be true; a refusal of either would show as a timeout.
    ASSERT_TRUE(waitUntil([&] { return ready && readyToo; }));
    EXPECT_EQ(uploads(), 1);
    // The upload fills in the model that was chosen, so the pointer taken before it sees the
    // address and id.
    EXPECT_FALSE(chosen->imageUrl.value_or(QString()).isEmpty());
    EXPECT_TRUE(chosen->fileId.has_value());
    EXPECT_FALSE(background->isUploadingTarget.value());
    const auto list = SavedAddonImagesStore::getRxSavedImages(QStringLiteral("background-replace"));
    ASSERT_EQ(list->size(), 1);
    // The saved entry must carry the address as well, so that picking it again later needs no new
    // upload.
    EXPECT_EQ(list->at(0)->imageUrl, chosen->imageUrl);
    EXPECT_EQ(
        service().requestsTo(QStringLiteral("file-streaming/upload-addons")).at(0).body.contains("background-replace"),
        true);

    // An image with an address uploads nothing again.
    EXPECT_TRUE(run(background->ensureTargetUploaded()));
    EXPECT_EQ(uploads(), 1);
}

// The two controllers differ on failure: background replacement keeps its image for another try,
// while product background goes back to none. Each case is run against both.
TEST_F(ReferenceImage, RefusedEmptyAndFailedUploadsKeepOrClear)
{
    const QString path = QStringLiteral("file-streaming/upload-addons");
    struct Case {
        const char* name;
        std::function<void()> script;
        QString message;
    };
    // All three cases answer with status 200, so the failure has to be read from the body: a file
    // marked as not uploaded, an empty file list, and an overall refusal. An empty message here
    // means that the service's own error text is expected, trimmed: "  Picture too dark  " becomes
    // "Picture too dark".
    const QList<Case> cases = {
        {"refused",
         [&] {
             service().script(
                 path, 200,
                 QJsonObject{{"success", true},
                             {"files", QJsonArray{QJsonObject{
                                           {"id", "f1"}, {"is_uploaded", false}, {"error", "  Picture too dark  "}}}}},
                 1);
         },
         {}},
        {"empty",
         [&] {
             service().script(path, 200, QJsonObject{{"success", true}, {"files", QJsonArray{}}}, 1);
         },
         QStringLiteral("No upload data returned.")},
        {"not successful",
         [&] {
             service().script(path, 200, QJsonObject{{"success", false}}, 1);
         },
         QStringLiteral("Upload failed.")},
    };
    for (const Case& c : cases) {
        // Background replacement keeps its image.
        const ImageModelPtr mine = ImageModel::create(QStringLiteral("bg"));
        // The file has to exist, since a missing one is turned down before any request is made and
        // the scripted answer would go unused.
        mine->fullPath = picture("keep.png");
        background->targetImage.set(mine);
        c.script();
        EXPECT_FALSE(run(background->ensureTargetUploaded())) << c.name;
        EXPECT_EQ(background->targetImage.value(), mine) << c.name;
        // Takes the notices away, so the count after the product upload below covers that upload
        // alone.
        QList<ZNotificationModel> notes = shown();
        ASSERT_EQ(notes.size(), 1) << c.name;
        EXPECT_EQ(notes.at(0).kind, ZNotificationKind::error) << c.name;
        EXPECT_EQ(notes.at(0).message, c.message.isEmpty() ? QStringLiteral("Picture too dark") : c.message) << c.name;

        // Product background returns to none.
        const ImageModelPtr reference = ImageModel::create(QStringLiteral("ref"));
        reference->fullPath = picture("ref.png");
        product->referenceImage.set(reference);
        // Scripted again because the first upload has used its answer.
        c.script();
        EXPECT_FALSE(run(product->ensureReferenceUploaded())) << c.name;
        EXPECT_FALSE(product->referenceImage.hasValue()) << c.name;
        // The busy flag has to drop on failure too, or the holder would look as if it were still
        // uploading.
        EXPECT_FALSE(product->isUploadingReference.value()) << c.name;
        notes = shown();
        ASSERT_EQ(notes.size(), 1) << c.name;
    }
    // A failed request: kept for background replacement.
    const ImageModelPtr mine = ImageModel::create(QStringLiteral("bg"));
    mine->fullPath = picture("keep.png");
    background->targetImage.set(mine);
    // Here the HTTP request itself fails, unlike the cases above. The check asks for some notice
    // without pinning its text.
    service().failNext(path, 500, 500, QStringLiteral("disk full"));
    EXPECT_FALSE(run(background->ensureTargetUploaded()));
    EXPECT_EQ(background->targetImage.value(), mine);
    EXPECT_FALSE(shown().isEmpty());
}

TEST_F(ReferenceImage, AFailedUploadClearsOnlyTheImageItUploaded)
{
    const QString path = QStringLiteral("file-streaming/upload-addons");
    const ImageModelPtr first = ImageModel::create(QStringLiteral("first"));
    first->fullPath = picture("first.png");
    product->referenceImage.set(first);
    // Holds back the answer, which gives the test time to change the choice while the upload is in
    // flight.
    service().setStalled(path);
    // ready starts as true, so the later check for false proves that the coroutine wrote its
    // result.
    bool done = false, ready = true;
    auto waiting = [](ProductBackgroundSettingsController* h, bool& out, bool& finished) -> QCoro::Task<> {
        out = co_await h->ensureReferenceUploaded();
        finished = true;
    }(product, ready, done);
    // The request must have reached the service before the choice changes; otherwise the second
    // image could be the one uploaded.
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    // The user chooses another image meanwhile.
    const ImageModelPtr second = ImageModel::create(QStringLiteral("second"));
    second->fullPath = picture("second.png");
    product->selectReferenceImage(second);
    // Lifts the stall for later requests; the one already held gets its refusal from the next
    // line.
    service().setStalled(path, false);
    service().releaseStalledWith(200, QJsonObject{{"success", false}});
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(ready);
    // The failure belongs to the first image. Clearing without comparing it to the current choice
    // would throw away the second.
    EXPECT_EQ(product->referenceImage.value(), second);
}

// Walks through readiness without an upload: no choice, a choice whose file is missing, and the
// same choice once it has an address.
TEST_F(ReferenceImage, MissingFilesAreNotReady)
{
    EXPECT_FALSE(run(background->ensureTargetUploaded())); // nothing chosen
    const ImageModelPtr gone = ImageModel::create(QStringLiteral("gone"));
    gone->fullPath = folder.filePath("gone.png");
    background->targetImage.set(gone);
    EXPECT_FALSE(run(background->ensureTargetUploaded()));
    // A missing file is noticed before anything is sent.
    EXPECT_EQ(uploads(), 0);
    // A saved image that carries its address is ready without a file.
    gone->imageUrl = QStringLiteral(" https://cdn.test/saved.png ");
    // The file is still missing, so the address alone makes the image ready, even with spaces
    // around it.
    EXPECT_TRUE(run(background->ensureTargetUploaded()));
    EXPECT_EQ(uploads(), 0);
}

} // namespace
