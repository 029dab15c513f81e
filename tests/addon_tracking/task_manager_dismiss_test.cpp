// Dismissing a 4K export's row in the task manager while it runs cancels
// its process on the service, and the row then lists it as failed.
#include "core/request_scope.h"
#include "core/service_container.h"
#include "features/workspace/task_manager/task_manager_export_rows.h"
#include "features/workspace/task_manager/task_manager_modal.h"
#include "localization/locale_settings.h"
#include "tests/addon_tracking/tracker_support.h"
#include "tools/local_service/local_photo_service.h"

#include <gtest/gtest.h>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// The fixture starts the tracker in SetUp, so the test can begin a job with startJob and see it
// from two sides. exportRow rebuilds the task manager's rows from the workspace and the tracker on
// each call and returns a copy, so a row must be fetched again after a change. The test dismisses
// the first copy, waits until the tracker's state reads cancelled, then looks at the service's
// requests and a fresh row.
class TaskManagerDismiss : public TrackerTest {
protected:
    void SetUp() override
    {
        TrackerTest::SetUp();
        // A skip in the base SetUp only returns from that method, so it has to be asked for here
        // before the tracker starts.
        if (!IsSkipped())
            startTracker();
    }
    static QString cancelPath(const QString& id) { return QStringLiteral("proceed/") + id + QStringLiteral("/cancel"); }
    std::optional<ApplyQueueRowUi> exportRow(const QString& id) const
    {
        for (const ApplyQueueRowUi& row : TaskManagerExportRows::build({workspace, tracker, nullptr}))
            if (row.id == id)
                return row;
        return std::nullopt;
    }
};

} // namespace

TEST_F(TaskManagerDismiss, DismissingARunningFourKExportCancelsItOnTheService)
{
    addImage(QStringLiteral("k1"));
    const QString p = startJob({QStringLiteral("k1")}, AddonProcessManagementController::kExport4kKey);
    ASSERT_TRUE(tracker->isExport4kProcess(p));
    const std::optional<ApplyQueueRowUi> row = exportRow(p);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->tab, ApplyQueueTab::processing);
    ASSERT_TRUE(TaskManagerQueueRow::canDismissRow(*row));

    RequestScope scope;
    TaskManagerQueueRow::dismiss(ServiceContainer::instance(), *row, scope);
    ASSERT_TRUE(
        settle([&] { return stateOf(p) && stateOf(p)->terminalStatus.value() == QStringLiteral("cancelled"); }));
    // The count matters because a cancel sent twice would also end as cancelled and pass the wait
    // above.
    EXPECT_EQ(service().requestsTo(cancelPath(p)).size(), 1);
    const std::optional<ApplyQueueRowUi> after = exportRow(p);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->tab, ApplyQueueTab::failed);
    EXPECT_EQ(after->errorMessage, t().processingComplete().export4kFailed());
}
