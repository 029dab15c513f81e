// The settings panel and Apply: the order of Apply's checks and what each
// refusal shows, the buttons and when they show, the export quota, and the
// form chosen by the add-on's key.
#include "common/widgets/button_primary.h"
#include "common/widgets/button_solid.h"
#include "common/widgets/layout/z_frame_services.h"
#include "common/widgets/photoshop/photoshop_icon_button.h"
#include "core/completer.h"
#include "core/service_container.h"
#include "features/services/external_editor/photoshop_open_action.h"
#include "features/workspace/addon_apply_actions.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_result_actions.h"
#include "features/workspace/apply_queue/addon_apply_steps.h"
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"
#include "features/workspace/screen/addon_settings_forms.h"
#include "features/workspace/screen/addon_settings_panel.h"
#include "tests/apply_queue/fake_apply_holder.h"
#include "tests/task_list/task_list_support.h"
#include "utils/constants/z_routes.h"
#include "utils/helpers/shell_services.h"
#include "utils/popups/z_loaders.h"

#include <QFile>
#include <QLabel>
#include <QMatrix4x4>
#include <QPointer>
#include <stdexcept>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// The head-swap holder: a reference image and its upload, held until the
// test answers.
class ReferenceHolder final : public AddonSettingsHolder, public AddonApplySettings, public AddonReferenceUpload {
public:
    // Registers itself under the HeadSwap kind through a lambda returning the raw `this`, so the
    // object must stay alive as long as anything may look that kind up. The destructor takes the
    // registration back.
    ReferenceHolder()
    {
        AddonSettingsHolders::install(AddonSettingsHolderKind::HeadSwap,
                                      [this]() -> AddonSettingsHolder* { return this; });
    }
    ~ReferenceHolder() override { AddonSettingsHolders::uninstall(AddonSettingsHolderKind::HeadSwap); }
    bool hasReferenceImage() const override { return hasReference; }
    // Gives one empty settings object per image, so the batch has the same length as the list
    // Apply hands in.
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override
    {
        return QList<QJsonObject>(images.size(), QJsonObject{});
    }
    // Stands in for the slow step of Apply. It suspends until the test completes `answer`, which
    // lets a test change the world between the start of Apply and its queueing.
    QCoro::Task<bool> ensureReferenceUploaded() override
    {
        // Counted ahead of the throw, so `uploads` also includes calls that fail.
        ++uploads;
        // Thrown inside a coroutine, so the exception is stored in the task and comes out where
        // the caller awaits it, not where it makes the call.
        if (throws)
            throw std::runtime_error("reference store unavailable");
        auto waiting = answer.future();
        co_return co_await waiting;
    }
    // Must be set before the panel is flushed if the Apply button is to reflect it; false makes
    // the settings invalid.
    bool hasReference = true;
    bool throws = false;
    int uploads = 0;
    // Completing it with true lets Apply go on to the queue; false is the refused upload.
    Completer<bool> answer;
};

// Records what would have been shown, so a test can count the requests and read their contents
// without a real dialog.
class FakeDownloadDialog final : public AddonDownloadDialog {
public:
    void open(QWidget*, const AddonDownloadRequest& request) override { requests.append(request); }
    QList<AddonDownloadRequest> requests;
};

// Export readings are empty until a test sets them, and the daily ones stay empty. Changing `used`
// or `limit` does not notify `changes`, so code under test sees new numbers only by reading them
// again.
class FakeQuota final : public HeaderQuotaReadings {
public:
    const ObservableBase& quotaChanges() const override { return changes; }
    std::optional<int> dailyUsed() const override { return std::nullopt; }
    std::optional<int> dailyLimit() const override { return std::nullopt; }
    std::optional<int> exportUsed() const override { return used; }
    std::optional<int> exportLimit() const override { return limit; }
    ObservableBase changes;
    std::optional<int> used;
    std::optional<int> limit;
};

// A scripted launcher: `installed` and `failure` decide the outcome, and the counters and `opened`
// tell which path was taken. Its coroutines do not suspend, so a call runs straight through.
class FakeEditor final : public ExternalEditorLauncher {
public:
    const Observable<bool>& isOpening() const override { return opening; }
    QCoro::Task<bool> findInstall() override { co_return installed; }
    QCoro::Task<std::optional<ExternalEditorFailure>> openAddonImage(ImageModelPtr image) override
    {
        // Appended whether or not a failure follows, so `opened` counts attempts and not
        // successes.
        opened.append(image);
        co_return failure;
    }
    QCoro::Task<> showNotFound() override
    {
        ++notFound;
        co_return;
    }
    QCoro::Task<> showAutomationDenied() override
    {
        ++denied;
        co_return;
    }
    Observable<bool> opening{false};
    bool installed = true;
    // Empty means the image opened without trouble.
    std::optional<ExternalEditorFailure> failure;
    QList<ImageModelPtr> opened;
    int notFound = 0;
    int denied = 0;
};

// Fixture for the panel and for Apply. It makes connectivity a plain flag, sends warnings to the
// notification list that shown() reads, and holds the fakes as members so that containers can hand
// out raw pointers to them.
class SettingsPanelTest : public TaskListTest {
protected:
    void SetUp() override
    {
        TaskListTest::SetUp();
        // Kept because the hooks are shared by the whole program; TearDown puts the old one back
        // for the tests that follow.
        m_previousWarning = ShellServices::hooks().warningSnackBar;
        ShellServices::hooks().warningSnackBar = [](const QString& title, const QString& message) {
            ZLoaders::warningSnackBar(title, message);
        };
        // The lambda reads `online` at the moment of each check, so a test can go offline after
        // the panel is open. It captures the fixture, which is why TearDown must clear it.
        AddonApplyActions::setConnectedSource([this] { return online; });
    }
    // Undoes SetUp in reverse: the global callbacks that point into this fixture go first, then
    // the settings holders are unregistered, and the base class tears down the window and
    // container last.
    void TearDown() override
    {
        AddonApplyActions::setConnectedSource({});
        ShellServices::hooks().warningSnackBar = m_previousWarning;
        holder.reset();
        reference.reset();
        TaskListTest::TearDown();
    }
    // The workspace of `key` with the tracker and a queue whose server
    // preparation never answers (so nothing queued leaves it).
    QList<ImageModelPtr> openPanel(int n, const QString& key = QStringLiteral("upscale"))
    {
        startTracker();
        ServiceContainer& container = ServiceContainer::instance();
        AddonLocalApplyQueueController::Options options;
        // Suspends on a completer that is not completed, so an item stays in `queue` even after
        // the queue has started. That is what lets tests assert on its size and contents after
        // Apply.
        options.ensureServerReady = [this](ImageModelPtr, bool) -> QCoro::Task<bool> {
            auto waiting = neverPrepared.future();
            co_return co_await waiting;
        };
        queue = container.put(new AddonLocalApplyQueueController(container, std::move(options)), true);
        // Makes a lookup of the image-state interface find this same controller, so the busy state
        // of images comes from the queue the test inspects.
        container.alias<ApplyQueueImageState, AddonLocalApplyQueueController>();
        // The holder is installed before the workspace opens, so it can already be found while the
        // panel is being built. Keys other than the two handled here get none.
        if (key == QStringLiteral("upscale"))
            holder = std::make_unique<FakeApplyHolder>(AddonSettingsHolderKind::Upscale);
        if (key == QStringLiteral("head-swap"))
            reference = std::make_unique<ReferenceHolder>();
        openWorkspace(key);
        return addImages(n);
    }
    AddonSettingsPanel* panel() const { return page()->settingsPanel(); }
    void apply()
    {
        // Runs to its first wait; the tests follow isApplyRunning.
        auto applying = AddonApplyActions::onApply(ServiceContainer::instance());
        // The task object dies at the end of this function, but a QCoro coroutine keeps running
        // after its task is dropped. A suspended Apply therefore goes on later, when the test
        // completes what it waits for.
        Q_UNUSED(applying);
        spin();
        advance(200); // the notifications show after 100 ms
    }
    // Reads the flag on the workspace, so the workspace must still exist when this is called.
    bool applyFinished() { return !workspace().isApplyRunning.value(); }
    // The notifications on screen: "<kind>|<title>|<message>".
    static QStringList shown()
    {
        // Keeps the order of the notification list, and kinds not named below come out as "info".
        // A toast without a title gives two bars in a row, as in "toast||No Internet Connection".
        QStringList out;
        for (const ZNotificationModel& model : ZLoaders::notifications()) {
            const char* kind = model.kind == ZNotificationKind::success   ? "success"
                               : model.kind == ZNotificationKind::warning ? "warning"
                               : model.kind == ZNotificationKind::error   ? "error"
                               : model.kind == ZNotificationKind::toast   ? "toast"
                                                                          : "info";
            out.append(QString::fromLatin1(kind) + QLatin1Char('|') + model.title + QLatin1Char('|') + model.message);
        }
        return out;
    }
    // The spin delivers the change and the flush brings the panel's buttons up to date, so button
    // states can be checked straight after this returns.
    void select(const QList<ImageModelPtr>& images)
    {
        workspace().selectedImages.assign(images);
        spin();
        panel()->flush();
    }

    bool online = true;
    // Shared by the fixture's queue and by the local queue of one test; each preparation asks it
    // for a future of its own.
    Completer<bool> neverPrepared;
    // Outlive the window and the container (both go in TearDown).
    FakeDownloadDialog dialog;
    FakeEditor editor;
    FakeQuota quota;
    std::unique_ptr<FakeApplyHolder> holder;
    std::unique_ptr<ReferenceHolder> reference;

private:
    std::function<void(const QString&, const QString&)> m_previousWarning;
};

} // namespace

// Connectivity is checked ahead of the steps that alter the workspace: the zoom of 2.5 survives,
// nothing is queued and no second message follows the toast.
TEST_F(SettingsPanelTest, OfflineShowsTheToastAloneAndKeepsTheZoom)
{
    const QList<ImageModelPtr> images = openPanel(2);
    select(images);
    QMatrix4x4 zoom;
    zoom.scale(2.5);
    workspace().viewTransform.set(zoom);
    online = false;
    apply();
    EXPECT_EQ(shown(), QStringList{QStringLiteral("toast||No Internet Connection")});
    EXPECT_EQ(workspace().viewTransform.value(), zoom);
    EXPECT_TRUE(queue->queue.isEmpty());
    EXPECT_TRUE(applyFinished());
}

// Missing files drop out one by one instead of stopping the batch. With images 0 and 2 deleted,
// only u1 remains, so the success text says 1 photo, and it comes after both warnings.
TEST_F(SettingsPanelTest, TwoOfThreeFilesGoneGiveTwoWarningsAndQueueTheThird)
{
    const QList<ImageModelPtr> images = openPanel(3);
    select(images);
    QMatrix4x4 zoom;
    zoom.scale(2.0);
    workspace().viewTransform.set(zoom);
    // Deleted after the images were added and selected, so the workspace still lists them and only
    // Apply's own look at the disk can notice.
    ASSERT_TRUE(QFile::remove(images[0]->fullPath));
    ASSERT_TRUE(QFile::remove(images[2]->fullPath));
    apply();
    // The placeholder is filled with the file name, not the full path, and the warnings follow the
    // order of the selection.
    const QString gone = QStringLiteral(
        "warning|AI Tools|The path for image '%1' has changed or the image is no longer available. Please select the "
        "image again.");
    EXPECT_EQ(shown(), (QStringList{gone.arg(images[0]->fileName.value()), gone.arg(images[2]->fileName.value()),
                                    QStringLiteral("success|AI Tools|Added 1 photos and waiting to process")}));
    ASSERT_EQ(queue->queue.size(), 1);
    EXPECT_EQ(queue->queue.at(0).imageUuid, QStringLiteral("u1"));
    EXPECT_EQ(workspace().viewTransform.value(), QMatrix4x4()) << "the zoom is reset once online";
    EXPECT_EQ(workspace().selectedImages.values(), QList<ImageModelPtr>{images[1]}) << "the applied image alone";
    // The queue starts at the next frame.
    spin();
    // The item is still in the queue at this point only because its preparation does not answer;
    // starting the queue is separate from adding to it.
    EXPECT_FALSE(queue->paused.value());
}

TEST_F(SettingsPanelTest, WithoutSelectionTheViewedImageAloneIsTheTarget)
{
    const QList<ImageModelPtr> images = openPanel(3);
    workspace().onImageTap(images[1], true);
    // Cleared after the tap, so the viewed image is all that is left to pick a target from.
    workspace().selectedImages.assign({});
    spin();
    EXPECT_EQ(AddonApplyActions::getNonBusySelectedImages(ServiceContainer::instance()),
              QList<ImageModelPtr>{images[1]});
    apply();
    ASSERT_EQ(queue->queue.size(), 1);
    EXPECT_EQ(queue->queue.at(0).imageUuid, QStringLiteral("u1"));
}

// Being selected is not enough: images already in the queue are left out of the targets. Both
// selected images are held here, so the target list is empty and Apply gives the same message as
// for no selection.
TEST_F(SettingsPanelTest, BusyTargetsDisableApplyAndAnApplyAnywayNamesNoSelection)
{
    const QList<ImageModelPtr> images = openPanel(2);
    workspace().onImageTap(images[0], true);
    select(images);
    holdInQueue(QStringLiteral("u0"));
    holdInQueue(QStringLiteral("u1"));
    // Brings the button up to date with the queue change, which select() could not have seen.
    panel()->flush();
    EXPECT_TRUE(panel()->applyButton()->isVisible());
    EXPECT_TRUE(panel()->applyButton()->isDisabledFlag());
    // Drops whatever the setup may have shown, so the check below sees Apply's own message alone.
    ZLoaders::resetForTests();
    apply();
    EXPECT_EQ(shown(), QStringList{QStringLiteral("warning|AI Tools|No image has been selected yet.")});
}

// The upload comes before queueing, and a false answer ends Apply there. The selection is kept, so
// the user can press Apply again without choosing the images anew.
TEST_F(SettingsPanelTest, FailedReferenceUploadShowsItsErrorAndQueuesNothing)
{
    const QList<ImageModelPtr> images = openPanel(2, QStringLiteral("head-swap"));
    select(images);
    apply();
    EXPECT_EQ(reference->uploads, 1);
    EXPECT_FALSE(applyFinished()) << "waiting for the upload";
    reference->answer.complete(false);
    spin();
    // Moves the clock past the 100 ms delay of notifications; without it the list would still be
    // empty.
    advance(200);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("error|Retry|Failed to upload reference image.")});
    EXPECT_TRUE(queue->queue.isEmpty());
    EXPECT_EQ(workspace().selectedImages.size(), 2) << "the selection stays";
    EXPECT_TRUE(applyFinished());
}

// Apply resumes after its workspace has left the container. Even a successful upload must then
// lead to no message and no queued image.
TEST_F(SettingsPanelTest, WorkspaceClosedDuringTheUploadEndsApplySilently)
{
    const QList<ImageModelPtr> images = openPanel(1, QStringLiteral("head-swap"));
    select(images);
    apply();
    ASSERT_EQ(reference->uploads, 1);
    navigator->offNamed(ZRoutes::addons);
    spin();
    advance(400);
    // Removed explicitly while Apply is suspended, so the resumed coroutine cannot find the
    // workspace it started from.
    ServiceContainer::instance().remove<AddonDetailController>();
    spin();
    // Clears messages caused by leaving the page, so an empty list afterwards speaks for the
    // resumed Apply only.
    ZLoaders::resetForTests();
    reference->answer.complete(true);
    spin();
    advance(200);
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_TRUE(queue->queue.isEmpty());
}

// An exception from a step becomes an error notification carrying its what() text. The running
// flag must be cleared on this path too, or the workspace would stay marked as applying.
TEST_F(SettingsPanelTest, AFailureInsideApplyIsShownAndClearsTheRunningFlag)
{
    const QList<ImageModelPtr> images = openPanel(1, QStringLiteral("head-swap"));
    select(images);
    reference->throws = true;
    apply();
    EXPECT_TRUE(applyFinished());
    EXPECT_EQ(shown(), QStringList{QStringLiteral("error|Error|reference store unavailable")});
    EXPECT_TRUE(queue->queue.isEmpty());
}

// The image is free when Apply starts but taken by the time the upload ends. The queue must then
// refuse the duplicate, and Apply must neither report success nor start the queue.
TEST_F(SettingsPanelTest, QueueTakingNoneShowsNoMessageAndKeepsTheSelection)
{
    const QList<ImageModelPtr> images = openPanel(1, QStringLiteral("head-swap"));
    select(images);
    apply();
    // While the reference uploads, the image is queued by another Apply.
    ASSERT_EQ(queue->enqueueBatch(QStringLiteral("head-swap"), QJsonObject{}, images), 1);
    ZLoaders::resetForTests();
    reference->answer.complete(true);
    spin();
    advance(200);
    // Only the success kind is ruled out; a notification of another kind would not fail this loop.
    for (const QString& line : shown())
        EXPECT_FALSE(line.startsWith(QStringLiteral("success|"))) << line.toStdString();
    // Still the single entry made by the other enqueue, so the image was not added twice.
    EXPECT_EQ(queue->queue.size(), 1);
    EXPECT_EQ(workspace().selectedImages.size(), 1);
    EXPECT_TRUE(queue->paused.value()) << "not started";
}

TEST_F(SettingsPanelTest, InvalidSettingsStopSilently)
{
    const QList<ImageModelPtr> images = openPanel(1, QStringLiteral("head-swap"));
    // Set ahead of select(), whose flush is what recomputes the disabled state checked next.
    reference->hasReference = false;
    select(images);
    EXPECT_TRUE(panel()->applyButton()->isDisabledFlag());
    // Calls the action directly, past the disabled button, to show that Apply checks the settings
    // itself and stops before the upload.
    apply();
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(reference->uploads, 0);
}

// Walks one workspace through its states: empty, viewing an image without a result, viewing one
// with a result, then zero, one and two images selected, and finally the editor busy opening. The
// editor button needs exactly one selected image and an idle launcher.
TEST_F(SettingsPanelTest, ButtonsFollowTheWorkspace)
{
    // The factories return pointers to fixture members, which outlive the container.
    ServiceContainer::instance().lazyPutShared<AddonDownloadDialog>([this] { return &dialog; });
    ServiceContainer::instance().lazyPutShared<ExternalEditorLauncher>([this] { return &editor; });
    startTracker();
    installQueue();
    holder = std::make_unique<FakeApplyHolder>(AddonSettingsHolderKind::Upscale);
    openWorkspace();
    panel()->flush();
    EXPECT_FALSE(panel()->applyButton()->isVisible()) << "empty workspace";
    EXPECT_FALSE(panel()->downloadButton()->isVisible());
    EXPECT_FALSE(panel()->editorButton()->isVisible());

    const QList<ImageModelPtr> images = addImages(3);
    images[0]->imageEditedUrl = QStringLiteral("https://cdn.example/r.png");
    // The same address as image 0 but with blanks around it. The URL list checked further down
    // holds the address once, without blanks.
    images[2]->imageEditedUrl = QStringLiteral(" https://cdn.example/r.png ");
    workspace().onImageTap(images[1], true);
    panel()->flush();
    EXPECT_TRUE(panel()->applyButton()->isVisible());
    EXPECT_FALSE(panel()->downloadButton()->isVisible()) << "the viewed image has no result";

    workspace().onImageTap(images[0], true);
    // Cleared so that the viewed image alone makes the result buttons show, while the editor
    // button stays disabled for lack of a selection.
    workspace().selectedImages.assign({});
    panel()->flush();
    EXPECT_TRUE(panel()->downloadButton()->isVisible());
    EXPECT_TRUE(panel()->editorButton()->isVisible());
    EXPECT_FALSE(panel()->editorButton()->isEnabled()) << "none selected";
    EXPECT_EQ(AddonApplyActions::collectSuccessImageUrls(ServiceContainer::instance()),
              QStringList{QStringLiteral("https://cdn.example/r.png")});
    workspace().selectedImages.assign({images[0]});
    panel()->flush();
    EXPECT_TRUE(panel()->editorButton()->isEnabled());
    workspace().selectedImages.assign({images[0], images[2]});
    panel()->flush();
    EXPECT_FALSE(panel()->editorButton()->isEnabled()) << "two selected";
    // Back to one selected image, the state that enabled the button before, so the opening flag is
    // the only thing left that can disable it.
    workspace().selectedImages.assign({images[0]});
    editor.opening.set(true);
    panel()->flush();
    EXPECT_FALSE(panel()->editorButton()->isEnabled()) << "while opening";
    EXPECT_TRUE(panel()->editorButton()->isLoading());

    panel()->downloadButton()->click();
    ASSERT_EQ(dialog.requests.size(), 1);
    EXPECT_EQ(dialog.requests[0].initialUrl, QStringLiteral("https://cdn.example/r.png"));
    // The request carries both images that have a result, although only image 0 is selected.
    EXPECT_EQ(dialog.requests[0].images, (QList<ImageModelPtr>{images[0], images[2]}));
    EXPECT_EQ(dialog.requests[0].addonFunction, QStringLiteral("upscale"));
}

// A panel made for a container of its own reads that container, not the
// program's (which holds another workspace and no external editor): the
// form is built again for its workspace's add-on, the editor button
// follows its launcher.
TEST_F(SettingsPanelTest, APanelReadsTheContainerItIsGiven)
{
    // Declared before the panel, so it is destroyed after it, and the panel does not outlive the
    // services it reads.
    ServiceContainer own;
    AddonDetailController* ownWorkspace = own.put(new AddonDetailController(own), true);
    own.lazyPutShared<ExternalEditorLauncher>([this] { return &editor; });
    // This and the next check guard the premise: were the two containers to share a workspace or a
    // launcher, the test could not tell which one the panel reads.
    ASSERT_NE(AddonDetailController::existingIn(ServiceContainer::instance()), ownWorkspace);
    ASSERT_FALSE(ServiceContainer::instance().isRegistered<ExternalEditorLauncher>());
    AddonSettingsPanel panel(own);
    spin();
    EXPECT_FALSE(panel.editorButton()->isLoading());
    // No flush follows, only a spin, so the button can change only if the panel itself listens to
    // the launcher.
    editor.opening.set(true);
    spin();
    EXPECT_TRUE(panel.editorButton()->isLoading()) << "the launcher's change refreshes the buttons";

    // A QPointer turns null when its widget is deleted, which is how the rebuild is detected
    // further down.
    const QPointer<QWidget> form = panel.form();
    ASSERT_TRUE(form);
    workspace().currentAddon.set(AddonModel::fromJson({{QStringLiteral("key"), QStringLiteral("upscale")}}));
    spin();
    EXPECT_EQ(panel.form(), form.data()) << "the program's workspace is not this panel's";
    ownWorkspace->currentAddon.set(AddonModel::fromJson({{QStringLiteral("key"), QStringLiteral("upscale")}}));
    spin();
    EXPECT_FALSE(form) << "its own workspace's add-on builds the form again";
    EXPECT_TRUE(panel.form());
}

// Refusal needs a limit above zero and a use that has reached it. With limit 0 and 5 used the
// dialog opens; with limit 20 and 20 used it does not, so being equal already counts as reached.
TEST_F(SettingsPanelTest, ExportQuotaRefusesOnlyAtItsLimit)
{
    ServiceContainer::instance().lazyPutShared<AddonDownloadDialog>([this] { return &dialog; });
    ServiceContainer::instance().lazyPutShared<HeaderQuotaReadings>([this] { return &quota; });
    const QList<ImageModelPtr> images = openPanel(1);
    images[0]->imageEditedUrl = QStringLiteral("https://cdn.example/r.png");
    const QStringList urls{QStringLiteral("https://cdn.example/r.png")};

    quota.limit = 0;
    quota.used = 5;
    AddonApplyActions::openAddonDownloadModal(ServiceContainer::instance(), urls, window);
    EXPECT_EQ(dialog.requests.size(), 1) << "limit 0: no refusal";

    quota.limit = 20;
    quota.used = 20;
    AddonApplyActions::openAddonDownloadModal(ServiceContainer::instance(), urls, window);
    advance(200);
    EXPECT_EQ(dialog.requests.size(), 1);
    ASSERT_EQ(shown().size(), 1);
    // Compares only the start of the message, leaving the rest of its wording free to change.
    EXPECT_TRUE(shown()[0].startsWith(QStringLiteral("error|Retry|You've reached the daily export limit of 20 images")))
        << shown()[0].toStdString();

    AddonApplyActions::openAddonDownloadModal(ServiceContainer::instance(), {}, window);
    EXPECT_EQ(dialog.requests.size(), 1) << "no URL: nothing";
}

// Sends one image through the failures in turn: no result, no installation, then four failures
// returned by the launcher. Two of the codes lead to the launcher's own dialogs, the others to an
// error notification.
TEST_F(SettingsPanelTest, ExternalEditorReportsEachFailure)
{
    ServiceContainer::instance().lazyPutShared<ExternalEditorLauncher>([this] { return &editor; });
    const QList<ImageModelPtr> images = openPanel(1);
    // One spin is enough because the fake's coroutines finish without waiting.
    auto run = [] {
        auto opening = AddonApplyActions::openInPhotoshop(ServiceContainer::instance());
        Q_UNUSED(opening);
        spin();
    };
    workspace().onImageTap(images[0], true);
    run();
    advance(200);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("warning|Retry|No result image available to open in Photoshop.")});
    images[0]->imageEditedUrl = QStringLiteral("https://cdn.example/r.png");

    editor.installed = false;
    run();
    EXPECT_EQ(editor.notFound, 1);
    editor.installed = true;
    editor.failure = ExternalEditorFailure{true, QStringLiteral("error.photoshop.automation_denied")};
    run();
    EXPECT_EQ(editor.denied, 1);
    // Ends in the same dialog as a missing installation, so its count goes from 1 to 2.
    editor.failure = ExternalEditorFailure{true, QStringLiteral("error.photoshop.not_found")};
    run();
    EXPECT_EQ(editor.notFound, 2);
    // Leaves only the two notifications of the runs below in the list, to be compared in order.
    ZLoaders::resetForTests();
    editor.failure = ExternalEditorFailure{true, QStringLiteral("error.photoshop.download_failed")};
    run();
    // A failure that is not one of the known codes falls back to the general text.
    editor.failure = ExternalEditorFailure{false, QStringLiteral("anything")};
    run();
    advance(200);
    EXPECT_EQ(shown(),
              (QStringList{
                  QStringLiteral("error|Retry|Could not download the result image. Check your network and try again."),
                  QStringLiteral(
                      "error|Retry|Could not open Photoshop. Check Automation permission (macOS) or try again.")}));
    // Of six runs, the one without a result and the one without an installation stop before the
    // launcher is asked to open the image, which leaves four.
    EXPECT_EQ(editor.opened.size(), 4);
}

// Handed a container of their own, the actions read that container's
// workspace, export dialog and editor, and Apply queues into that
// container's queue; the program's workspace and queue are left alone.
TEST_F(SettingsPanelTest, ActionsHandedALocalContainerWorkOnItsWorkspaceAndQueue)
{
    const QList<ImageModelPtr> program = openPanel(2);
    select(program);
    // Both fakes are declared before the container whose factories point at them, so they are
    // destroyed after it.
    FakeDownloadDialog localDialog;
    FakeEditor localEditor;
    ServiceContainer local;
    local.lazyPutShared<AddonDownloadDialog>([&localDialog] { return &localDialog; });
    local.lazyPutShared<ExternalEditorLauncher>([&localEditor] { return &localEditor; });
    AddonLocalApplyQueueController::Options options;
    options.ensureServerReady = [this](ImageModelPtr, bool) -> QCoro::Task<bool> {
        auto waiting = neverPrepared.future();
        co_return co_await waiting;
    };
    auto* localQueue = local.put(new AddonLocalApplyQueueController(local, std::move(options)), true);
    auto* own = local.put(new AddonDetailController(local), true);
    // Set directly, because no page is opened for this workspace.
    own->currentAddonKey.set(QStringLiteral("upscale"));
    const ImageModelPtr viewed = makeImage(QStringLiteral("l0"));
    viewed->imageEditedUrl = QStringLiteral("https://cdn.example/local.png");
    // Only the viewed l0 has a result and nothing is selected by hand, so l0 is expected as the
    // single target throughout, and l1 must not be queued.
    own->workspaceImages.assign({viewed, makeImage(QStringLiteral("l1"))});
    own->onImageTap(viewed, true);

    EXPECT_EQ(AddonApplyActions::addonFunction(local), QStringLiteral("upscale"));
    EXPECT_EQ(AddonApplyActions::getNonBusySelectedImages(local), QList<ImageModelPtr>{viewed});
    EXPECT_EQ(AddonApplyActions::collectSuccessImageUrls(local), QStringList{"https://cdn.example/local.png"});
    EXPECT_TRUE(AddonApplyActions::showResultActions(local));
    EXPECT_FALSE(AddonApplyActions::showResultActions(ServiceContainer::instance())) << "the program's has no result";
    EXPECT_TRUE(AddonApplyActions::hasExternalEditor(local));
    EXPECT_FALSE(AddonApplyActions::hasExternalEditor(ServiceContainer::instance()));
    EXPECT_TRUE(AddonApplyActions::externalEditorEnabled(local));

    // The window is still the program's, yet the dialog must come from the container handed in.
    AddonApplyActions::openAddonDownloadModal(local, AddonApplyActions::collectSuccessImageUrls(local), window);
    ASSERT_EQ(localDialog.requests.size(), 1);
    EXPECT_EQ(localDialog.requests[0].images, QList<ImageModelPtr>{viewed});
    EXPECT_TRUE(dialog.requests.isEmpty());

    auto applying = AddonApplyActions::onApply(local);
    Q_UNUSED(applying);
    spin();
    ASSERT_EQ(localQueue->queue.size(), 1);
    EXPECT_EQ(localQueue->queue.at(0).imageUuid, QStringLiteral("l0"));
    EXPECT_FALSE(own->isApplyRunning.value());
    EXPECT_TRUE(queue->queue.isEmpty());
    EXPECT_EQ(workspace().selectedImages.values(), program);
    local.clear();
}

// The last two cases share one text: the code for a failed opening and a code that is not known
// both give the general advice.
TEST_F(SettingsPanelTest, PhotoshopMessagesByCode)
{
    const std::pair<const char*, const char*> cases[] = {
        {"error.photoshop.not_found", "Check the Photoshop install folder in Preferences."},
        {"error.photoshop.missing_base",
         "Uploaded image URL was not found. Apply again or wait for upload to finish, then open Photoshop."},
        {"error.photoshop.unsupported_platform", "Open in Photoshop is only supported on macOS and Windows."},
        {"error.photoshop.open_failed", "Could not open Photoshop. Check Automation permission (macOS) or try again."},
        {"something.else", "Could not open Photoshop. Check Automation permission (macOS) or try again."},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(PhotoshopOpenAction::photoshopErrorMessage(QString::fromLatin1(code)), QString::fromLatin1(text))
            << code;
}

TEST_F(SettingsPanelTest, FormIsChosenByKeyWithTheGenericFormWhereNoToolFormExists)
{
    struct Case {
        const char* key;
        const char* hint; // empty: the add-on's description
    };
    // A key without a form of its own, such as "some-new-tool", gets the same hint as
    // "ai_enhancement". The empty hint stands for the description passed to create().
    const Case cases[] = {
        {"reflected-glass",
         "Best results with photos taken through window glass, car windows, or display glass with clear reflections, "
         "helping to restore details behind naturally."},
        {"ai_enhancement",
         "Best results when using portrait photos or photos with clear faces.\nThe closer the face, the better the "
         "enhancement effect."},
        {"some-new-tool",
         "Best results when using portrait photos or photos with clear faces.\nThe closer the face, the better the "
         "enhancement effect."},
        {"upscale", ""},
    };
    for (const Case& c : cases) {
        // The form is created without a parent, so the test owns it.
        std::unique_ptr<QWidget> form(
            AddonSettingsForms::create(QString::fromLatin1(c.key), QStringLiteral("Sharper photos")));
        auto* base = qobject_cast<BaseSettingsForm*>(form.get());
        ASSERT_TRUE(base) << c.key;
        // `*c.hint` looks at the first character: for "upscale" it is the terminating zero, so the
        // expected text is "Sharper photos".
        EXPECT_EQ(base->hint(), *c.hint ? QString::fromUtf8(c.hint) : QStringLiteral("Sharper photos")) << c.key;
    }
    // Installed before the panel opens, so the factory is in place when the form for "upscale" is
    // built and wins over the generic form seen in the loop.
    AddonSettingsForms::install({QStringLiteral("upscale")}, [] {
        auto* form = new QLabel(QStringLiteral("upscale form"));
        form->setObjectName(QStringLiteral("upscaleForm"));
        return form;
    });
    openPanel(1);
    EXPECT_EQ(panel()->form()->objectName(), QStringLiteral("upscaleForm"));
    EXPECT_TRUE(panel()->formScroll()) << "not a self-scrolling form";
    EXPECT_EQ(panel()->header()->text(), QStringLiteral("AI Tool Settings"));
    // The registry is static and would carry this factory into later tests. The checks after the
    // install are EXPECTs, which do not return early, so this line is reached even when one fails.
    AddonSettingsForms::clear();
}
