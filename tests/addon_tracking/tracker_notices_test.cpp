// What the tracker tells outside the job rows: the desktop notifications of
// a batch (started per registered process, counted per success, closed when
// the last job fails) and the header's task badge, which counts the jobs the
// task list shows.
#include "core/service_container.h"
#include "features/services/notifications/desktop_notification_service.h"
#include "features/workspace/apply_queue/apply_queue_merged.h"
#include "features/workspace/job_tracking/task_manager_header_badge_controller.h"
#include "localization/locale_settings.h"
#include "platform/desktop_notifications.h"
#include "tests/addon_tracking/tracker_support.h"
#include "tools/local_service/job_runner.h"

#include <gtest/gtest.h>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// A notification centre that keeps what it was asked.
class KeptNotifications final : public platform::DesktopNotifications {
public:
    QCoro::Task<> setUp() override { co_return; }
    QCoro::Task<> show(platform::DesktopNotification notification) override
    {
        shown.append(notification.body);
        co_return;
    }
    QCoro::Task<> close(QString identifier) override
    {
        closed.append(identifier);
        co_return;
    }
    QStringList shown;
    QStringList closed;
};

class TrackerNotices : public TrackerTest {
protected:
    void SetUp() override
    {
        TrackerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        LocaleSettings::instance().setLocale(AppLocale::en);
        ServiceContainer& container = ServiceContainer::instance();
        DesktopNotificationService::Options options;
        options.notifications = [this] { return &centre; };
        options.window = [] { return nullptr; }; // no window: nothing is shown
        notifications = container.put(new DesktopNotificationService(std::move(options)), true);
        badge = container.put(new TaskManagerHeaderBadgeController(container), true);
        startTracker();
    }
    void TearDown() override
    {
        ServiceContainer::instance().remove<TaskManagerHeaderBadgeController>();
        ServiceContainer::instance().remove<DesktopNotificationService>();
        TrackerTest::TearDown();
    }
    bool ended(const QString& processId)
    {
        return settle([&] {
            const ProcessStatePtr s = stateOf(processId);
            return s && s->terminalStatus.hasValue() && tracker->reportsInProgress() == 0;
        });
    }

    KeptNotifications centre;
    DesktopNotificationService* notifications = nullptr;
    TaskManagerHeaderBadgeController* badge = nullptr;
};

TEST_F(TrackerNotices, ABatchIsCountedPerProcessAndTheBadgeFollowsTheJobs)
{
    addImage(QStringLiteral("a"));
    addImage(QStringLiteral("b"));
    const QString first = startJob({QStringLiteral("a")});
    const QString second = startJob({QStringLiteral("b")});
    ASSERT_TRUE(settle([&] { return notifications->batchTotal() == 2; }));
    EXPECT_EQ(badge->badgeCountValue.value(), 2);

    runner().finish(first);
    ASSERT_TRUE(ended(first));
    ASSERT_TRUE(settle([&] { return notifications->batchDone() == 1; }));
    EXPECT_EQ(badge->badgeCountValue.value(), 1);

    runner().finish(second);
    ASSERT_TRUE(ended(second));
    // The last success leaves nothing in flight: the batch is over.
    ASSERT_TRUE(settle([&] { return notifications->batchTotal() == 0; }));
    EXPECT_EQ(notifications->batchDone(), 0);
    EXPECT_EQ(badge->badgeCountValue.value(), 0);
}

TEST_F(TrackerNotices, TheLastJobFailingKeepsTheBatchOpen)
{
    addImage(QStringLiteral("a"));
    const QString p = startJob({QStringLiteral("a")});
    ASSERT_TRUE(settle([&] { return notifications->batchTotal() == 1; }));
    runner().setSwitches({.ending = local_service::JobRunner::Ending::failure});
    runner().finish(p);
    ASSERT_TRUE(ended(p));
    EXPECT_EQ(notifications->batchTotal(), 1) << "only successes end a batch";
    EXPECT_EQ(notifications->batchDone(), 0);
    EXPECT_EQ(badge->badgeCountValue.value(), 0);
}

// A tracker made for a container of its own counts its job on the badge
// and the notifications registered there, for the image of that
// container's workspace; the program's, whose workspace lacks the image,
// count nothing.
TEST_F(TrackerNotices, ATrackerOfALocalContainerCountsOnTheBadgeAndNoticesRegisteredThere)
{
    KeptNotifications localCentre;
    ServiceContainer local;
    local.lazyPutShared<RabbitMQHandlerService>([this] { return handler; });
    DesktopNotificationService::Options options;
    options.notifications = [&localCentre] { return &localCentre; };
    options.window = [] { return nullptr; };
    auto* localNotices = local.put(new DesktopNotificationService(std::move(options)), true);
    auto* own = local.put(new AddonDetailController(local), true);
    own->workspaceImages.assign({ImageModel::create(QStringLiteral("l0"))});
    auto* localBadge = local.put(new TaskManagerHeaderBadgeController(local), true);
    auto* localTracker = local.put(new AddonProcessManagementController(local, processes.get(), ai.get()), true);

    AddonProcessManagementController::NewProcess process;
    process.processId = QStringLiteral("p-local");
    process.serviceName = QStringLiteral("portrait");
    process.status = QStringLiteral("pending");
    process.imageUuids = {QStringLiteral("l0")};
    process.polling = false;
    auto done = std::make_shared<bool>(false);
    [](AddonProcessManagementController* t, AddonProcessManagementController::NewProcess p,
       std::shared_ptr<bool> finished) -> QCoro::Task<> {
        auto creating = t->createProcess(p);
        co_await creating;
        *finished = true;
    }(localTracker, process, done);
    ASSERT_TRUE(settle([&] { return *done && localNotices->batchTotal() == 1; }));

    EXPECT_EQ(localBadge->badgeCountValue.value(), 1);
    EXPECT_EQ(badge->badgeCountValue.value(), 0);
    EXPECT_EQ(notifications->batchTotal(), 0);
    local.clear();
}

TEST_F(TrackerNotices, TheBadgeCountsTheRunningJobsTheTaskListShowsAndNoOther)
{
    const auto listed = [this] {
        int running = 0;
        for (const ApplyQueueRowUi& row : ApplyQueueMerged::rowsForProcessingTab(
                 ApplyQueueMerged::Sources::registered(ServiceContainer::instance())))
            running += ApplyQueueMerged::isTaskManagerExportProcessRow(row, tracker) ? 0 : 1;
        return running;
    };
    addImage(QStringLiteral("a"));
    addImage(QStringLiteral("b"));
    const ImageModelPtr gone = addImage(QStringLiteral("c"));
    startJob({QStringLiteral("a")});
    startJob({QStringLiteral("b")});
    startJob({QStringLiteral("c")});
    // A job whose image left the workspace, and one taken up from its stored
    // row (its images are not known): both run on, neither has a row.
    workspace->workspaceImages.removeIf([&](const ImageModelPtr& image) { return image == gone; });
    const QString stored = state().startProcess(QStringLiteral("upscale"), QJsonObject{}, QString(), QString(), false).id;
    ASSERT_FALSE(run(storeRow(stored, QStringLiteral("processing"), QStringLiteral("upscale")))->error);
    ASSERT_TRUE(settle([&] { return stateOf(stored) != nullptr; }));
    ASSERT_EQ(tracker->countAddonJobsInFlight(), 4);

    EXPECT_EQ(listed(), 2);
    EXPECT_EQ(badge->badgeCountValue.value(), listed());
    // The list follows the workspace's images, and so does the badge.
    workspace->workspaceImages.removeIf([](const ImageModelPtr& image) { return image->uuid == QStringLiteral("b"); });
    EXPECT_EQ(listed(), 1);
    EXPECT_EQ(badge->badgeCountValue.value(), listed());
}

} // namespace
