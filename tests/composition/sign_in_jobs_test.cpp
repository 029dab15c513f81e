// Jobs of a session whose cancel fails at the sign-out, through the running
// application: after the next sign-in in the same run they are tracked
// again as at a start (polled until they end), and the header's task badge
// counts no more than the task list shows.
#include "common/widgets/layout/z_frame_services.h"
#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "data/repositories/local/process_repository.h"
#include "features/account/signin/login_controller.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "features/workspace/job_tracking/task_manager_header_badge_controller.h"
#include "features/workspace/screen/apply_queue_row_tile.h"
#include "features/workspace/task_manager/task_manager_modal.h"
#include "tests/composition/app_run.h"
#include "tests/support/await_task.h"
#include "tools/local_service/service_state.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

using namespace zarvi;

namespace {

class SignInJobs : public test::AppRun {
protected:
    static QString statusPath(const QString& id) { return QStringLiteral("ai/get-image-process/") + id; }
    static std::optional<ProcessEntity> row(const QString& id)
    {
        return test::awaitResult<std::optional<ProcessEntity>>(ProcessRepository::instance().getByProcessId(id));
    }
    static int badge()
    {
        return ServiceContainer::instance().findOrNull<TaskManagerHeaderBadgeController>()->badgeCountValue.value();
    }
    // The processing rows of the task list the header's button opens.
    int listed()
    {
        auto* modal = window->findChild<TaskManagerModal*>();
        if (!modal) {
            FrameServices::hooks().openTaskManager(window.get());
            modal = window->findChild<TaskManagerModal*>();
        }
        QCoreApplication::processEvents(); // its rebuilds are coalesced per turn
        int rows = 0;
        if (!modal || !modal->body())
            return rows;
        for (TaskManagerTabKind kind : modal->body()->visibleTabs())
            for (TaskManagerQueueRow* shown : modal->body()->page(kind)->rowWidgets())
                rows += shown->row().tab == ApplyQueueTab::processing ? 1 : 0;
        return rows;
    }
};

TEST_F(SignInJobs, JobsLeftRunningBySignOutAreTrackedAgainAtTheNextSignInAndTheBadgeCountsTheList)
{
    storePreviousSession();
    startApplication();
    ASSERT_TRUE(settle([&] { return test::logged(QStringLiteral("--- [SessionBootstrap] warmAfterLogin done ---")); }));
    AddonProcessManagementController* tracker = AddonProcessManagementController::existingIn(ServiceContainer::instance());
    ASSERT_NE(tracker, nullptr);

    // Three jobs of images of the session, running on the service.
    local_service::ServiceState& jobs = local_service::ServiceState::of(service());
    jobs.pollsToComplete = 1000000;
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        ids << jobs.startProcess(QStringLiteral("upscale"), QJsonObject{}, QString(), QString(), false).id;
        AddonProcessManagementController::NewProcess process;
        process.processId = ids.last();
        process.serviceName = QStringLiteral("upscale");
        process.status = QStringLiteral("pending");
        process.imageUuids = {QStringLiteral("image-%1").arg(i)};
        test::awaitResult<void>(tracker->createProcess(process));
    }
    for (const QString& id : ids) {
        ASSERT_TRUE(settle([&] { return requests(statusPath(id)) >= 1; })) << "never polled";
        // The service refuses their cancel at the sign-out.
        service().failNext(QStringLiteral("proceed/") + id + QStringLiteral("/cancel"), 500, 500,
                           QStringLiteral("Broken"), {}, 1);
    }
    EXPECT_EQ(tracker->countAddonJobsInFlight(), 3);

    // ---- the sign-out: the cancels fail, the rows stay active, polling stops
    FrameServices::logout(ServiceContainer::instance());
    ASSERT_TRUE(drive([&] { return !session()->isLoggingOut() && route() == QStringLiteral("/login"); }));
    QHash<QString, int> polled;
    for (const QString& id : ids) {
        EXPECT_EQ(requests(QStringLiteral("proceed/") + id + QStringLiteral("/cancel")), 1);
        const std::optional<ProcessEntity> stored = row(id);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->isActive);
        polled.insert(id, requests(statusPath(id)));
    }
    clock.advance(5 * 60 * 1000);
    QCoreApplication::processEvents();
    for (const QString& id : ids)
        EXPECT_EQ(requests(statusPath(id)), polled.value(id)) << "polled while signed out";

    // ---- the next sign-in: each job is polled again and reaches its end
    jobs.pollsToComplete = 1; // the next lookup of each ends it
    signInPage().emailAndPasswordSignIn();
    ASSERT_TRUE(settle([&] { return route() == QStringLiteral("/addons"); }))
        << "still on " << route().toStdString();
    // No workspace is open, so the list shows none of the jobs: nor does the badge.
    EXPECT_EQ(badge(), listed());
    ASSERT_TRUE(drive(
        [&] {
            for (const QString& id : ids) {
                const ProcessStatePtr state = tracker->processStates.value(id);
                if (!state || state->terminalStatus.value() != QStringLiteral("success"))
                    return false;
            }
            return true;
        },
        3000))
        << "nothing moved after the sign-in";
    for (const QString& id : ids) {
        EXPECT_GT(requests(statusPath(id)), polled.value(id));
        const std::optional<ProcessEntity> stored = row(id);
        ASSERT_TRUE(stored);
        EXPECT_FALSE(stored->isActive);
        EXPECT_EQ(stored->status, QStringLiteral("success"));
    }
    EXPECT_EQ(tracker->countAddonJobsInFlight(), 0);
    EXPECT_EQ(badge(), 0);
    EXPECT_EQ(listed(), 0);

    // ---- the window is closed
    window->close();
    ASSERT_TRUE(drive([&] { return !exitCodes.isEmpty(); }));
    EXPECT_EQ(exitCodes, QList<int>{0});
}

} // namespace
