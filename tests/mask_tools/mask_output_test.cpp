// The mask tools' output against the local photo service: working pictures
// (a result's copy downloaded once and kept while its address holds), the
// composite rendered and uploaded only when the mask changed, an edit made
// during an upload, the replies of both holders, the composite's pixels,
// the apply rows and the inpaint limit, the inpaint completion, and the
// start-over.
#include "core/clock.h"
#include "core/service_container.h"
#include "data/repositories/file_repository.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/settings/mask/inpaint_white_mask_settings_controller.h"
#include "features/workspace/settings/mask/remove_object_settings_controller.h"
#include "localization/locale_settings.h"
#include "mask_tools_support.h"
#include "tests/support/held_pool.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/wait.h"
#include "tools/local_service/media_files.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/shell_services.h"
#include "utils/network/http_client.h"
#include "utils/storage/key_value_store.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarvi::test {
namespace {

using namespace testing_masks;

// Both holders send their masks to this one path, so stalling, scripting or counting it covers
// remove-object and inpaint alike.
const QString kUpload = QStringLiteral("file-streaming/upload-addons");

// The picture is encoded in memory: the buffer writes straight into bytes, so no file is left to
// clean up. RGB32 carries no transparency, which keeps every pixel of the picture the plain
// colour.
QByteArray pngOf(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// gtest builds a fresh fixture for each test, and both holders are members, so they are
// constructed before SetUp fills the program's container. Whatever they need from it, such as the
// file repository, has to be found when it is used, not in their constructors.
class MaskOutput : public LocalServiceFixture {
protected:
    // The order matters. The base starts the local service whose address the client takes, the
    // store is opened before the token is written, and the container is filled after the client
    // exists because the repository is built on it.
    void SetUp() override
    {
        LocalServiceFixture::SetUp();
        Clock::setInstance(&clock);
        // The tests compare warnings and errors word for word in English, so the language is fixed
        // here.
        LocaleSettings::instance().setLocale(AppLocale::en);
        ASSERT_TRUE(folder.isValid());
        // Composites and working copies then land below the temporary folder, which removes itself
        // with the fixture. Tests also build the expected paths from this support folder.
        MaskPaintController::setSupportFolderForTests(folder.filePath(QStringLiteral("support")));
        ASSERT_TRUE(store.open(folder.path()));
        // An upload needs this token. The signed-out case takes it away and puts it back
        // afterwards.
        store.write(QStringLiteral("token"), QStringLiteral("tok-masks-secret"));
        client = std::make_unique<HttpClient>();
        client->setBaseUrl(service().baseUrl());
        client->setStore(&store);
        // The container is one per process, so anything an earlier test left in it is dropped
        // before this test's services go in.
        ServiceContainer::instance().clear();
        ServiceContainer::instance().put(new FileRepository(*client), true);
        workspace = ServiceContainer::instance().put(new AddonDetailController(ServiceContainer::instance()), true);
        ShellServiceHooks hooks;
        // Each warning is kept as one row, "title | message", so a single comparison checks the
        // title, the text, the number of warnings and their order.
        hooks.warningSnackBar = [this](const QString& title, const QString& message) {
            warnings.append(title + QLatin1String(" | ") + message);
        };
        ShellServices::install(hooks);
        // The uuid becomes part of file names, for example <uuid>_mask.png, and the holders refuse
        // one that is not canonical. A new one per test keeps states and files apart.
        uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        image = ImageModel::create(uuid);
        image->originalFullPath = folder.filePath(QStringLiteral("photo.png"));
        writePng(*image->originalFullPath, 120, 80);
    }
    // Takes down in the reverse direction: background work first, then the hooks and services,
    // then the client they use, and the local service last.
    void TearDown() override
    {
        // Jobs still in the pool may be using files, services or the client, so they have to end
        // before any of these goes away.
        backgroundPool()->waitForDone();
        ShellServices::reset();
        ServiceContainer::instance().clear();
        client.reset();
        MaskPaintController::setSupportFolderForTests({});
        // A preview written to the system's temporary directory, outside this test's own folder,
        // would outlive the test. The second check leaves files inside the folder to
        // QTemporaryDir, since that folder normally lies under the same directory.
        if (image->previewFullPath && image->previewFullPath->startsWith(QDir::tempPath()) &&
            !image->previewFullPath->startsWith(folder.path()))
            QFile::remove(*image->previewFullPath);
        // The clock is a member of the fixture. Resetting the instance here keeps a pointer to a
        // destroyed clock from reaching the next test.
        Clock::setInstance(nullptr);
        LocalServiceFixture::TearDown();
    }
    // Waits for a task from plain test code. The wrapper coroutine starts at once, stores the
    // result in out when the task ends, and waitUntil keeps checking for it. A task that throws or
    // does not end in time leaves out empty and records a test failure.
    template <class T>
    std::optional<T> runToEnd(QCoro::Task<T> task)
    {
        std::optional<T> out;
        // The lambda takes the task and the result as parameters and captures nothing. Parameters
        // live in the coroutine's frame, while captures would belong to the temporary lambda,
        // which is gone once this statement ends although the coroutine may still be suspended.
        auto wrapper = [](QCoro::Task<T> t, std::optional<T>& result) -> QCoro::Task<> {
            result = co_await std::move(t);
        }(std::move(task), out);
        EXPECT_TRUE(waitUntil([&] { return out.has_value(); }));
        return out;
    }
    // A task without a result gives T{}, that is false for a bool and an empty optional for a
    // path. The test can go on without crashing, and runToEnd has already recorded the failure.
    template <class T>
    T run(QCoro::Task<T> task)
    {
        return runToEnd(std::move(task)).value_or(T{});
    }
    // A published result of `size`; its address.
    QString publish(const QString& name, QSize size, QColor colour = Qt::darkGreen)
    {
        return local_service::MediaFiles::of(service())
            .publish(QStringLiteral("results/") + name + QStringLiteral(".png"), pngOf(size, colour))
            .toString();
    }
    // The holder's working picture of the image; empty on a failure.
    QString workingPath(MaskPaintController& holder)
    {
        auto working = holder.ensureWorkingImagePath(image);
        const std::optional<Result<QString>> found = runToEnd(std::move(working));
        if (!found)
            return {};
        // The failure's own text goes into the test log here, so a caller that compares the path
        // need not look for the cause.
        EXPECT_FALSE(found->isFailure()) << found->failureText().toStdString();
        return found->valueOr(QString());
    }
    // Counts requests that reached the service, refused ones included: two refused replies for
    // each of two holders count as 4. The cast is there because the counter is const while
    // service() is called on a non-const fixture.
    int uploads() const { return int(const_cast<MaskOutput*>(this)->service().requestsTo(kUpload).size()); }
    // Publishing "first" stores results/first.png, which the service hands out under
    // media/results/first.png. That is the path counted here.
    int downloadsOf(const QString& name)
    {
        return int(service().requestsTo(QStringLiteral("media/results/") + name + QStringLiteral(".png")).size());
    }
    // Reading also empties the list, so each check sees just the warnings raised since the
    // previous one.
    QStringList takeWarnings()
    {
        QStringList w = warnings;
        warnings.clear();
        return w;
    }
    // For the folder "remove_object_masks" this gives support/remove_object_masks/<uuid>_mask.png,
    // the place where the holder is expected to write.
    QString compositePath(const QString& maskFolder) const
    {
        return QDir(folder.filePath(QStringLiteral("support/") + maskFolder)).filePath(uuid + "_mask.png");
    }

    // Members are destroyed from the bottom up, so the holders go first, while the segmenter,
    // client, store, folder and clock still exist. Keep that order when adding a member that
    // another one uses.
    FakeClock clock;
    QTemporaryDir folder;
    KeyValueStore store;
    std::unique_ptr<HttpClient> client;
    AddonDetailController* workspace = nullptr;
    QStringList warnings;
    QString uuid;
    ImageModelPtr image;
    // Shared with the remove-object holder, so a test can read the encode count from the same
    // object the holder calls. It has to stand before remover, whose initializer uses it.
    std::shared_ptr<FakeSegmenter> segmenter = std::make_shared<FakeSegmenter>();
    RemoveObjectSettingsController remover{ServiceContainer::instance(), segmenter};
    InpaintWhiteMaskSettingsController inpaint{ServiceContainer::instance()};
};

// The composite is deleted between the first two calls as a probe: a call that rendered again
// would bring the file back, and one that uploaded again would raise the count to 2. After a new
// dot both have to happen.
TEST_F(MaskOutput, AnUnchangedUploadedMaskIsReadyWithoutWorkAndAChangedOneUploadsAgain)
{
    paintDot(remover, uuid);
    EXPECT_FALSE(remover.isReadyForApply(uuid));
    ASSERT_TRUE(run(remover.ensureMaskUploaded(image)));
    EXPECT_EQ(uploads(), 1);
    EXPECT_TRUE(remover.isReadyForApply(uuid));
    const RemoveObjectMaskState ready = remover.maskStateFor(uuid);
    EXPECT_FALSE(ready.isDirty());
    EXPECT_FALSE(ready.maskImageUrl().value_or(QString()).isEmpty());
    EXPECT_FALSE(ready.maskFileId().value_or(QString()).isEmpty());
    const QString composite = compositePath("remove_object_masks");
    ASSERT_EQ(ready.localCompositePath(), composite);
    const QDateTime written = QFileInfo(composite).lastModified();
    // The working picture is kept as the image's preview.
    ASSERT_TRUE(image->previewFullPath.has_value());
    EXPECT_NE(*image->previewFullPath, *image->originalFullPath);

    // Unchanged: no render, no request.
    QFile::remove(composite);
    ASSERT_TRUE(run(remover.ensureMaskUploaded(image)));
    EXPECT_EQ(uploads(), 1);
    EXPECT_FALSE(QFileInfo::exists(composite)) << "no file work for a ready mask";
    Q_UNUSED(written);

    // Changed: the edit empties the upload fields, the next call renders
    // over the old file and uploads.
    paintDot(remover, uuid, 0.2, 0.2);
    EXPECT_FALSE(remover.isReadyForApply(uuid));
    EXPECT_FALSE(remover.maskStateFor(uuid).maskImageUrl().has_value());
    ASSERT_TRUE(run(remover.ensureMaskUploaded(image)));
    EXPECT_EQ(uploads(), 2);
    EXPECT_TRUE(QFileInfo::exists(composite));
    EXPECT_TRUE(remover.isReadyForApply(uuid));
    // Index 1 is the second upload, the one made after the edit. The tool's name in the body tells
    // the service which mask this is; the inpaint holder sends "inpaint-white-mask" instead.
    EXPECT_TRUE(service().requestsTo(kUpload).at(1).body.contains("remove-object"));
    EXPECT_TRUE(takeWarnings().isEmpty());
}

// A holder made for a container of its own uploads its composite through
// that container's file repository; the program's container has none.
TEST_F(MaskOutput, AHolderOfALocalContainerUploadsThroughItsRepository)
{
    ServiceContainer local;
    local.put(new FileRepository(*client), true);
    local.put(new AddonDetailController(local), true);
    // With the repository gone from the program's container, an upload that looked there instead
    // of in the holder's own container would find none and the test would fail.
    ServiceContainer::instance().remove<FileRepository>();
    {
        // The inner block ends the holder before its container is cleared, because the holder was
        // built on that container.
        RemoveObjectSettingsController own{local, segmenter};
        paintDot(own, uuid);
        ASSERT_TRUE(run(own.ensureMaskUploaded(image)));
        EXPECT_EQ(uploads(), 1);
        EXPECT_TRUE(own.isReadyForApply(uuid));
        EXPECT_TRUE(service().requestsTo(kUpload).at(0).body.contains("remove-object"));
    }
    // Work the holder started may still be in the pool, so it is finished before the services it
    // could use are cleared.
    backgroundPool()->waitForDone();
    local.clear();
}

TEST_F(MaskOutput, AnEditDuringAStalledUploadLeavesTheMaskNotReady)
{
    paintDot(remover, uuid);
    // The service keeps the request unanswered, which holds the upload open for as long as the
    // test needs to make its edit.
    service().setStalled(kUpload);
    std::optional<bool> done;
    // The holder and the result are passed by reference and outlive the wait below. The image is
    // passed by value, so the coroutine's frame keeps its own share of it.
    auto uploading = [](RemoveObjectSettingsController& h, ImageModelPtr i, std::optional<bool>& out) -> QCoro::Task<> {
        out = co_await h.ensureMaskUploaded(i);
    }(remover, image, done);
    // Waiting until the request has arrived makes sure the composite of the first dot is already
    // on its way. An edit made earlier could still become part of that upload.
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    EXPECT_EQ(remover.maskStateFor(uuid).uploadStatus(), MaskUploadStatus::uploading);
    paintDot(remover, uuid, 0.8, 0.8);
    service().setStalled(kUpload, false);
    // The reply is a complete success with an id and an address, so the edit is the one thing that
    // can make the call return false. Storing this address would mark a picture of the old strokes
    // as the current mask.
    service().releaseStalledWith(
        200, QJsonObject{{"success", true},
                         {"files", QJsonArray{QJsonObject{{"id", "f-late"}, {"url", "http://127.0.0.1/late.png"}}}}});
    ASSERT_TRUE(waitUntil([&] { return done.has_value(); }));
    EXPECT_FALSE(*done);
    const RemoveObjectMaskState state = remover.maskStateFor(uuid);
    EXPECT_TRUE(state.isDirty());
    EXPECT_FALSE(state.maskImageUrl().has_value());
    EXPECT_FALSE(remover.isReadyForApply(uuid));
    EXPECT_EQ(remover.strokesFor(uuid).size(), 2) << "the edit made meanwhile stays";
}

// A tool that closes while its mask upload is on its way ends the upload
// with it: the late reply marks nothing and warns of nothing.
TEST_F(MaskOutput, AnUploadUnderWayEndsWithTheClosedTool)
{
    // The closing tool ends the waiting coroutine with an exception. The test therefore checks
    // three things: the wait ends before any reply comes, it ends by throwing, and the state has
    // no address afterwards.
    paintDot(remover, uuid);
    service().setStalled(kUpload);
    bool ended = false;
    std::exception_ptr failure;
    auto uploading = [](RemoveObjectSettingsController& h, ImageModelPtr i, bool& end,
                        std::exception_ptr& error) -> QCoro::Task<> {
        try {
            auto sending = h.ensureMaskUploaded(i);
            (void)co_await sending;
        } catch (...) {
            // Keeping the exception tells an upload that was ended apart from one that merely
            // returned false. Without the catch, end would not be set and the wait below would run
            // out.
            error = std::current_exception();
        }
        end = true;
    }(remover, image, ended, failure);
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    remover.close();
    ASSERT_TRUE(waitUntil([&] { return ended; })) << "the upload ends with the tool";
    EXPECT_TRUE(failure != nullptr);
    service().setStalled(kUpload, false);
    service().releaseStalledWith(
        200, QJsonObject{{"success", true},
                         {"files", QJsonArray{QJsonObject{{"id", "f-late"}, {"url", "http://127.0.0.1/late.png"}}}}});
    EXPECT_FALSE(remover.maskStateFor(uuid).maskImageUrl().has_value());
    EXPECT_TRUE(takeWarnings().isEmpty());
}

// A tool that closes while its click encode reads the working picture ends
// the encode there: the model is not asked and nothing is kept.
TEST_F(MaskOutput, AnEncodeUnderWayEndsWithTheClosedTool)
{
    // Fetching the copy beforehand means the preload finds it under the same address and needs no
    // download, so the step left to interrupt is the read in the background pool.
    image->imageEditedUrl = publish("first", QSize(64, 48));
    ASSERT_FALSE(workingPath(remover).isEmpty()) << "the working copy is at hand: only its read is left";
    HeldPool pool; // the read cannot end before the tool closes
    bool ended = false;
    auto preloading = [](RemoveObjectSettingsController& h, ImageModelPtr i, bool& end) -> QCoro::Task<> {
        auto loading = h._preloadSamForImage(i);
        co_await loading;
        // Reached when the preload returns normally. A preload ended by an exception or left
        // suspended keeps end false, which is what the test expects.
        end = true;
    }(remover, image, ended);
    // Shows that the preload has started and is waiting for the held pool. Otherwise closing the
    // tool would interrupt nothing and the checks below would pass without meaning.
    ASSERT_TRUE(remover.isSamInitializing.value());
    remover.close();
    pool.release();
    // The read's answer, posted by the pool, is delivered here.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ended) << "the preload ends with the tool, not after its read";
    EXPECT_EQ(segmenter->encodes, 0);
    EXPECT_FALSE(remover.hasEmbedding(uuid));
}

// The working copy is named after the image's uuid, so two results of one image share a path.
// Whether the file can be reused is decided by the address it came from and by whether it still
// exists.
TEST_F(MaskOutput, AResultsWorkingCopyIsDownloadedOnceAndAgainWhenGoneOrReplaced)
{
    image->imageEditedUrl = publish("first", QSize(64, 48));
    const QString path = workingPath(remover);
    EXPECT_EQ(path, QDir(folder.filePath("support/remove_object_working")).filePath(uuid + "_edited_working.png"));
    EXPECT_EQ(downloadsOf("first"), 1);
    EXPECT_EQ(workingPath(remover), path);
    EXPECT_EQ(downloadsOf("first"), 1) << "reused while the address holds";

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(workingPath(remover), path);
    EXPECT_EQ(downloadsOf("first"), 2) << "a deleted copy is fetched again";

    // Taken before the result is replaced, so the later comparison shows that the new address
    // raised it.
    const int generation = remover.pictureGeneration(uuid);
    image->imageEditedUrl = publish("second", QSize(32, 24), Qt::darkRed);
    EXPECT_EQ(workingPath(remover), path);
    EXPECT_EQ(downloadsOf("second"), 1);
    EXPECT_GT(remover.pictureGeneration(uuid), generation) << "the embedding of the old result is dropped";
    // The path is the same as before, so the size proves the content was replaced: 64 by 48 came
    // from the first result, 32 by 24 from the second.
    EXPECT_EQ(QImage(path).size(), QSize(32, 24));

    // A uuid that is no canonical uuid names no file.
    auto odd = ImageModel::create(QStringLiteral("../escape"));
    odd->imageEditedUrl = image->imageEditedUrl;
    // The odd image needs mask content too, or the upload would stop at the missing mask and not
    // get as far as the check of the uuid.
    paintDot(remover, odd->uuid);
    EXPECT_FALSE(run(remover.uploadMask(odd)));
    EXPECT_EQ(remover.maskStateFor(odd->uuid).uploadError(), QStringLiteral("The photo has no id yet"));
    // Joined to support/remove_object_working, the name "../escape_edited_working.png" would lead
    // one folder up, to exactly this path.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("support/escape_edited_working.png")));
}

// The image has no result, so its working picture depends on the source file. The remove-object
// state keeps the exact cause, while the user gets a more general warning from each tool.
TEST_F(MaskOutput, AMovedSourceFailsTheRenderWithTheSaveWarning)
{
    QFile::remove(*image->originalFullPath);
    paintDot(remover, uuid);
    paintDot(inpaint, uuid);
    EXPECT_FALSE(run(remover.uploadMask(image)));
    EXPECT_EQ(remover.maskStateFor(uuid).uploadStatus(), MaskUploadStatus::error);
    EXPECT_EQ(remover.maskStateFor(uuid).uploadError(), QStringLiteral("The photo file could not be read"));
    EXPECT_FALSE(run(inpaint.uploadMask(image)));
    // The warnings of both calls are taken together, so their order follows the order of the
    // uploads: remove-object first, then inpaint.
    EXPECT_EQ(takeWarnings(), (QStringList{QStringLiteral("Remove Object | The mask file could not be saved."),
                                           QStringLiteral("AI Tools | Mask upload failed")}));
    EXPECT_EQ(uploads(), 0);
}

// A working picture that cannot be made is a failure with the text the
// user is shown, worded by its key where the text is ours.
TEST_F(MaskOutput, AWorkingPictureThatCannotBeMadeSaysWhy)
{
    // The image is a function so that each row builds its own when its turn comes. The key is left
    // out where the words come from the failed download and not from the translations.
    struct Case {
        const char* name;
        std::function<ImageModelPtr()> image;
        QString key;
        QString text;
    };
    const QString source = *image->originalFullPath;
    // Swapping the name inside a valid address gives one of the same form that was not published,
    // so the service answers 404.
    const QString missing = publish("published", QSize(8, 8)).replace("published", "never-published");
    const std::vector<Case> cases{
        {"no image", [] { return ImageModelPtr(); }, "addons.mask.cannotRead", "The photo file could not be read"},
        {"a source that is gone",
         [&] {
             auto gone = ImageModel::create(uuid);
             gone->originalFullPath = folder.filePath("gone.png");
             return gone;
         },
         "addons.mask.cannotRead", "The photo file could not be read"},
        {"a result of an image without a uuid",
         [&] {
             auto nameless = ImageModel::create(QString());
             nameless->imageEditedUrl = publish("first", QSize(8, 8));
             return nameless;
         },
         "addons.mask.missingImageId", "The photo has no id yet"},
        {"a result the service no longer has",
         [&] {
             auto result = ImageModel::create(uuid);
             result->originalFullPath = source;
             result->imageEditedUrl = missing;
             return result;
         },
         QString(), "Download overlay failed: 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto working = remover.ensureWorkingImagePath(c.image());
        const std::optional<Result<QString>> found = runToEnd(std::move(working));
        // The checks after this one read the value inside, so a missing result has to end the test
        // here.
        ASSERT_TRUE(found.has_value());
        ASSERT_TRUE(found->isFailure()) << found->valueOr(QString()).toStdString();
        EXPECT_EQ(found->failureKey(), c.key);
        EXPECT_EQ(found->failureText(), c.text);
    }
}

// A result whose download fails: the state shows the download's failure,
// the user gets the save warning, nothing is uploaded.
TEST_F(MaskOutput, AResultThatCannotBeDownloadedShowsTheDownloadsFailure)
{
    image->imageEditedUrl = publish("published", QSize(8, 8)).replace("published", "never-published");
    paintDot(remover, uuid);
    EXPECT_FALSE(run(remover.uploadMask(image)));
    const RemoveObjectMaskState state = remover.maskStateFor(uuid);
    EXPECT_EQ(state.uploadStatus(), MaskUploadStatus::error);
    EXPECT_EQ(state.uploadError(), QStringLiteral("Download overlay failed: 404"));
    EXPECT_EQ(takeWarnings(), QStringList{QStringLiteral("Remove Object | The mask file could not be saved.")});
    EXPECT_EQ(uploads(), 0);
    // The path is remembered once a download has succeeded. Remembering it earlier would let the
    // next call take a missing file for a usable copy.
    EXPECT_TRUE(remover.workingCopyPathFor(uuid).isEmpty()) << "nothing is remembered of a failed download";
}

// A composite that cannot be written: the state shows why, the user gets
// the save warning, nothing is uploaded.
TEST_F(MaskOutput, ACompositeThatCannotBeWrittenShowsWhy)
{
    QDir().mkpath(folder.filePath(QStringLiteral("support")));
    // A plain file with the folder's name keeps the folder from being created, so writing the
    // composite fails whatever rights the test runs with.
    QFile blocking(folder.filePath(QStringLiteral("support/remove_object_masks")));
    ASSERT_TRUE(blocking.open(QIODevice::WriteOnly)) << "a file where the mask folder goes";
    blocking.close();
    paintDot(remover, uuid);
    EXPECT_FALSE(run(remover.uploadMask(image)));
    const RemoveObjectMaskState state = remover.maskStateFor(uuid);
    EXPECT_EQ(state.uploadStatus(), MaskUploadStatus::error);
    const QString shown = state.uploadError().value_or(QString());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The file could not be written: "))) << shown.toStdString();
    // The reason after the prefix comes from the system and differs between platforms, so the test
    // asks just that there is one.
    EXPECT_GT(shown.size(), QStringLiteral("The file could not be written: ").size()) << "with the reason";
    EXPECT_EQ(takeWarnings(), QStringList{QStringLiteral("Remove Object | The mask file could not be saved.")});
    EXPECT_EQ(uploads(), 0);
}

TEST_F(MaskOutput, RepliesOfBothHolders)
{
    // "Stored" is the error kept in the mask's state, "shown" the warning row the user gets. An
    // empty removeShown means the remove-object holder stores the error without a warning.
    struct Case {
        const char* name;
        QJsonObject reply;
        QString removeStored, removeShown, inpaintStored, inpaintShown;
    };
    // The two holders differ in two rows. For a reply without an id, inpaint warns and
    // remove-object stays quiet; for a reply without files, each has its own wording. The blanks
    // around "Too dark" show that a service error is trimmed.
    const QList<Case> cases = {
        {"per-file error",
         QJsonObject{{"success", true}, {"files", QJsonArray{QJsonObject{{"id", "f"}, {"error", "  Too dark  "}}}}},
         "Too dark", QStringLiteral("Remove Object | Too dark"), "Too dark", "AI Tools | Too dark"},
        {"no id", QJsonObject{{"success", true}, {"files", QJsonArray{QJsonObject{{"url", "http://127.0.0.1/m.png"}}}}},
         "The service gave no address or file id", QString(), "The service gave no address or file id",
         QStringLiteral("AI Tools | The service gave no address or file id")},
        {"no files", QJsonObject{{"success", true}, {"files", QJsonArray{}}}, QStringLiteral("Upload failed"),
         QStringLiteral("Remove Object | Uploading the mask failed."), "Mask upload failed",
         "AI Tools | Mask upload failed"},
        {"not successful with an error", QJsonObject{{"success", false}, {"error", "quota"}}, "quota",
         QStringLiteral("Remove Object | quota"), "quota", "AI Tools | quota"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paintDot(remover, uuid);
        paintDot(inpaint, uuid);
        // The reply is scripted twice because both holders upload in each round.
        service().script(kUpload, 200, c.reply, 2);
        EXPECT_FALSE(run(remover.uploadMask(image)));
        EXPECT_EQ(remover.maskStateFor(uuid).uploadError(), QString::fromUtf8(c.removeStored.toUtf8()));
        EXPECT_EQ(remover.maskStateFor(uuid).uploadStatus(), MaskUploadStatus::error);
        EXPECT_EQ(takeWarnings(), c.removeShown.isEmpty() ? QStringList{} : QStringList{c.removeShown});
        // Cleared first, so the value checked below must come from this round's inpaint upload and
        // not from the row before.
        image->prepError.reset();
        EXPECT_FALSE(run(inpaint.uploadMask(image)));
        EXPECT_EQ(inpaint.maskStateFor(uuid).uploadError(), c.inpaintStored);
        EXPECT_EQ(image->prepError, c.inpaintStored) << "inpaint keeps its failure as the image's prepError";
        EXPECT_EQ(takeWarnings(), QStringList{c.inpaintShown});
        service().clearSwitches();
    }
    // A success clears the inpaint prepError.
    paintDot(inpaint, uuid);
    EXPECT_TRUE(run(inpaint.uploadMask(image)));
    EXPECT_FALSE(image->prepError.has_value());
    EXPECT_TRUE(service().requestsTo(kUpload).last().body.contains("inpaint-white-mask"));

    // Without a uuid or without mask content nothing goes up.
    const int before = uploads();
    // A uuid made of blanks counts as none. The warning list further down holds a single row, the
    // one for the unpainted mask, so this refusal is silent.
    auto blank = ImageModel::create(QStringLiteral("  "));
    EXPECT_FALSE(run(remover.uploadMask(blank)));
    remover.clearMask(uuid);
    EXPECT_FALSE(run(remover.uploadMask(image)));
    EXPECT_EQ(takeWarnings(),
              QStringList{QStringLiteral("Remove Object | Please paint over the object before uploading.")});
    inpaint.clearMask(uuid);
    EXPECT_FALSE(run(inpaint.uploadMask(image)));
    EXPECT_TRUE(takeWarnings().isEmpty()) << "inpaint says nothing without a mask";
    EXPECT_EQ(uploads(), before);
}

// An upload that fails (the service refuses it, nobody is signed in) ends
// the mask in its error state with the failure's own words: shown to the
// user, and kept as the inpaint image's prepError.
TEST_F(MaskOutput, AFailedUploadIsShownInItsOwnWords)
{
    struct Case {
        const char* name;
        int status;
        QJsonValue body;
        bool signedIn;
        QString text;
    };
    // A message in the reply is shown as it is, and a reply without one falls back to the status,
    // as in "Server Error (409)". In the signed-out row the status and body are not used, because
    // no request is made.
    const QList<Case> cases = {
        {"refused with a message", 422, QJsonObject{{"message", "Mask store is full"}}, true,
         QStringLiteral("Mask store is full")},
        {"refused without words", 409, QJsonValue(QStringLiteral("conflict")), true,
         QStringLiteral("Server Error (409)")},
        {"signed out", 200, QJsonObject{}, false,
         QStringLiteral("Authentication token not found. Please login again.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paintDot(remover, uuid);
        paintDot(inpaint, uuid);
        if (c.signedIn)
            service().script(kUpload, c.status, c.body, 2);
        else
            store.remove(QStringLiteral("token"));
        EXPECT_FALSE(run(remover.uploadMask(image)));
        EXPECT_EQ(remover.maskStateFor(uuid).uploadStatus(), MaskUploadStatus::error);
        EXPECT_EQ(remover.maskStateFor(uuid).uploadError(), c.text);
        EXPECT_EQ(takeWarnings(), QStringList{QStringLiteral("Remove Object | ") + c.text});
        image->prepError.reset();
        EXPECT_FALSE(run(inpaint.uploadMask(image)));
        EXPECT_EQ(inpaint.maskStateFor(uuid).uploadStatus(), MaskUploadStatus::error);
        EXPECT_EQ(inpaint.maskStateFor(uuid).uploadError(), c.text);
        EXPECT_EQ(image->prepError, c.text);
        EXPECT_EQ(takeWarnings(), QStringList{QStringLiteral("AI Tools | ") + c.text});
        service().clearSwitches();
        // Puts the token back after each round, so a row added after the signed-out one starts
        // signed in.
        store.write(QStringLiteral("token"), QStringLiteral("tok-masks-secret"));
    }
    // Two refused rows times two holders make 4.
    EXPECT_EQ(uploads(), 4) << "the signed-out uploads never left";
}

TEST_F(MaskOutput, TheCompositeIsWhiteWherePaintedAndCutWhereErased)
{
    // The composite takes its size from the working picture, so this result sets the 64 by 48
    // pixels that the positions below are worked out for.
    image->imageEditedUrl = publish("fixture", QSize(64, 48), Qt::black);
    // A stroke across the middle, an eraser stroke cutting it at x = 0.5,
    // and a square region at the top left.
    remover.beginStroke({0.1, 0.5}, false, 0.05);
    // Points are fractions of the picture. The stroke runs from x = 0.1 * 64 = 6.4 to 0.9 * 64 =
    // 57.6 at y = 0.5 * 48 = 24.
    remover.appendStrokePoint({0.9, 0.5});
    remover.endStroke(uuid);
    // The eraser runs down x = 0.5 * 64 = 32 from y = 14.4 to 33.6, so it crosses the stroke at
    // (32, 24). It has to come after the stroke to cut it.
    remover.beginStroke({0.5, 0.3}, true, 0.05);
    remover.appendStrokePoint({0.5, 0.7});
    remover.endStroke(uuid);
    selectSquare(remover, uuid);
    const std::optional<QString> path = run(remover.renderAndSaveComposite(image));
    ASSERT_TRUE(path.has_value());
    const QImage composite(*path);
    ASSERT_EQ(composite.size(), QSize(64, 48));
    struct Pixel {
        QPoint at;
        bool white;
    };
    // (12, 24) and (52, 24) lie on the stroke on either side of the cut, and (32, 24) lies in the
    // cut. The last two points are far from the strokes.
    const Pixel pixels[] = {
        {{12, 24}, true}, // the stroke
        {{52, 24}, true}, // the stroke
        {{32, 24}, false}, // erased
        {{32, 4}, false}, // untouched
        {{60, 44}, false}, // untouched
    };
    // A threshold of 200 is used instead of exact white, so slight smoothing of the edges does not
    // matter.
    for (const Pixel& p : pixels)
        EXPECT_EQ(qGray(composite.pixel(p.at)) > 200, p.white) << p.at.x() << "," << p.at.y();
    // Rendering alone leaves the state idle; the composite's path is recorded without claiming an
    // upload.
    EXPECT_EQ(remover.maskStateFor(uuid).uploadStatus(), MaskUploadStatus::idle);
    EXPECT_EQ(remover.maskStateFor(uuid).localCompositePath(), path);
}

TEST_F(MaskOutput, ApplyRows)
{
    // The blanks around the address and the id are there on purpose: the rows expected below have
    // them trimmed.
    image->imageUrl = QStringLiteral(" http://127.0.0.1/source.png ");
    image->fileId = QStringLiteral(" file-1 ");
    const QList<ImageModelPtr> one{image};

    // Remove-object: the uploaded composite; a URL without id has no "file_id".
    EXPECT_TRUE(remover.buildBatchData(one).isEmpty());
    paintDot(remover, uuid);
    RemoveObjectMaskStateChanges url;
    url.maskImageUrl = QStringLiteral(" http://127.0.0.1/mask.png ");
    // The state is written directly because an upload cannot produce it: a reply with an address
    // but no id ends in an error. The row is then built from the address alone.
    remover._putState(uuid, remover.maskStateFor(uuid).copyWith(MaskUploadStatus::ready, url));
    EXPECT_EQ(remover.buildBatchData(one), (QList<QJsonObject>{{{"image_url", "http://127.0.0.1/mask.png"}}}));

    // Inpaint.
    inpaint.prompt.set(QStringLiteral("  a red kite  "));
    EXPECT_EQ(inpaint.buildItemOptions(), (QJsonObject{{"prompt", "a red kite"}}));
    EXPECT_EQ(inpaint.buildBatchData(one),
              (QList<QJsonObject>{
                  {{"image_url", "http://127.0.0.1/source.png"}, {"file_id", "file-1"}, {"prompt", "a red kite"}}}))
        << "no mask, no result: the server copy and its id";
    image->imageEditedUrl = publish("result", QSize(64, 48));
    EXPECT_EQ(inpaint.buildBatchData(one),
              (QList<QJsonObject>{{{"image_url", image->imageEditedUrl}, {"prompt", "a red kite"}}}))
        << "on a result: no file_id";
    // From here the mask decides. Sending the row with the result's address would run the job
    // without the area the user painted, so there is no row until the upload is done.
    paintDot(inpaint, uuid);
    EXPECT_TRUE(inpaint.buildBatchData(one).isEmpty()) << "painted but not uploaded: no row";
    EXPECT_FALSE(inpaint.buildBatchDataForQueueSlice(one).has_value());
    ASSERT_TRUE(run(inpaint.ensureMaskUploaded(image)));
    const RemoveObjectMaskState ready = inpaint.maskStateFor(uuid);
    EXPECT_EQ(inpaint.buildBatchData(one),
              (QList<QJsonObject>{
                  {{"image_url", *ready.maskImageUrl()}, {"file_id", *ready.maskFileId()}, {"prompt", "a red kite"}}}));
    // The same ready image is given twice, so the number of images is the one reason left for the
    // refusal.
    EXPECT_FALSE(inpaint.buildBatchDataForQueueSlice({image, image}).has_value()) << "one image per job";
    auto bare = ImageModel::create(QUuid::createUuid().toString(QUuid::WithoutBraces));
    EXPECT_TRUE(inpaint.buildBatchData({bare}).isEmpty()) << "neither result nor address";
    // A prompt of blanks counts as empty, so even the ready mask gives no row.
    inpaint.prompt.set(QStringLiteral("   "));
    EXPECT_FALSE(inpaint.isValid());
    EXPECT_TRUE(inpaint.buildBatchData(one).isEmpty());
}

TEST_F(MaskOutput, ThePromptLimitAndTheRemoveObjectTarget)
{
    struct Case {
        QJsonValue configured;
        int limit;
    };
    // Zero, a negative number and a number given as text fall back to 4000. A fraction is cut, not
    // rounded: 2500.7 gives 2500.
    const Case cases[] = {{0, 4000}, {-5, 4000}, {"2500", 4000}, {2500, 2500}, {2500.7, 2500}};
    for (const Case& c : cases) {
        AddonModel addon;
        addon.config = QJsonObject{{"prompt_max_length", c.configured}};
        // The last round leaves the limit at 2500, which the prompt checks after the loop rely on.
        workspace->currentAddon.set(addon);
        EXPECT_EQ(inpaint.maxPromptLength(), c.limit);
    }
    // The limit itself is allowed: 2500 characters pass and 2501 do not.
    inpaint.prompt.set(QString(2500, QLatin1Char('a')));
    EXPECT_TRUE(inpaint.isValid());
    inpaint.prompt.set(QString(2501, QLatin1Char('a')));
    EXPECT_FALSE(inpaint.isValid());

    // Remove-object looks at the mask-paint target: the viewed image when
    // two are selected.
    auto other = ImageModel::create(QUuid::createUuid().toString(QUuid::WithoutBraces));
    workspace->workspaceImages.assign({image, other});
    workspace->selectedImages.assign({image, other});
    // With two images selected the viewed one is the target, so a mask on the first image does not
    // make the tool valid and one on the second does.
    workspace->viewingImage.set(other);
    paintDot(remover, uuid);
    EXPECT_FALSE(remover.isValid());
    paintDot(remover, other->uuid);
    EXPECT_TRUE(remover.isValid());
}

TEST_F(MaskOutput, AFinishedInpaintJobClearsTheMaskAsOneUndoableStep)
{
    paintDot(inpaint, uuid);
    inpaint.selectTool();
    ASSERT_EQ(inpaint.toolMode.value(), RemoveObjectToolMode::draw);
    // The depth of the undo stack before the job ends; clearing the mask has to add exactly one
    // step to it.
    const int steps = int(inpaint._undoStackFor(uuid).size());
    // The blanks before the uuid show that the id is trimmed before the mask is looked up.
    inpaint.onApplyCompleted(QStringLiteral("  ") + uuid);
    EXPECT_FALSE(inpaint.hasMask(uuid));
    EXPECT_EQ(int(inpaint._undoStackFor(uuid).size()), steps + 1);
    EXPECT_EQ(inpaint.toolMode.value(), RemoveObjectToolMode::navigate);
    inpaint.undo(uuid);
    EXPECT_TRUE(inpaint.hasMask(uuid)) << "the painted layers come back";
}

TEST_F(MaskOutput, StartOverForgetsTheResultItsFilesAndHistory)
{
    image->imageEditedUrl = publish("done", QSize(64, 48));
    paintDot(remover, uuid);
    ASSERT_TRUE(run(remover.ensureMaskUploaded(image)));
    // Both paths are taken and checked before the start-over, since it forgets the working copy's
    // path and the later checks need the files to have existed.
    const QString working = remover.workingCopyPathFor(uuid);
    const QString composite = compositePath("remove_object_masks");
    ASSERT_TRUE(QFileInfo::exists(working));
    ASSERT_TRUE(QFileInfo::exists(composite));
    // Another file in the folder stays.
    const QString neighbour = QFileInfo(working).dir().filePath("other_edited_working.png");
    // The neighbour has the same ending and another image's name, so it would be lost if the
    // start-over cleaned by pattern or emptied the folder. Opening it for writing is enough to
    // create an empty file.
    QFile(neighbour).open(QIODevice::WriteOnly);
    workspace->workspaceImages.assign({image});
    workspace->viewingImage.set(image);
    remover.selectTool(RemoveObjectToolMode::draw);

    // run() needs a task with a value, and the start-over is awaited without one, so this wrapper
    // returns true once it has finished.
    run([](RemoveObjectSettingsController& h, ImageModelPtr i) -> QCoro::Task<bool> {
        co_await h.resetFromBeginning(i);
        co_return true;
    }(remover, image));
    EXPECT_TRUE(image->imageEditedUrl.isEmpty());
    EXPECT_FALSE(remover.hasMask(uuid));
    // Unlike a finished inpaint job, a start-over cannot be undone: the history is empty in both
    // directions.
    EXPECT_FALSE(remover.canUndo(uuid));
    EXPECT_FALSE(remover.canRedo(uuid));
    EXPECT_FALSE(QFileInfo::exists(working));
    EXPECT_FALSE(QFileInfo::exists(composite));
    EXPECT_TRUE(QFileInfo::exists(neighbour));
    EXPECT_TRUE(remover.workingCopyPathFor(uuid).isEmpty());
    ASSERT_TRUE(image->previewFullPath.has_value());
    // After the upload the preview was the working copy, which is now deleted, so the image must
    // point to another file that exists or it would have nothing to show.
    EXPECT_TRUE(QFileInfo::exists(*image->previewFullPath)) << "the source's reference preview";
    EXPECT_EQ(remover.toolMode.value(), RemoveObjectToolMode::navigate);
}

} // namespace
} // namespace zarvi::test
