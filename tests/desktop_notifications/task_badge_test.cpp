// The header's task badge: the three counts, the pulse on a rise once the
// controller is ready, and the header button following it.
#include "common/widgets/header/z_header.h"
#include "core/service_container.h"
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"
#include "features/workspace/job_tracking/task_manager_header_badge_controller.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {

// Registers a badge controller in the program's container, with three plain numbers in place of
// the real queues. A test changes a number and then asks for a recount; the change alone does
// nothing.
class TaskBadge : public ::testing::Test {
protected:
    void SetUp() override
    {
        TaskManagerHeaderBadgeController::Sources sources;
        // Captured through this, so a recount reads the member's value at that moment and not the
        // one from SetUp.
        sources.queuedItems = [this] { return queued; };
        sources.addonJobsInFlight = [this] { return running; };
        sources.exportsRunning = [this] { return exports; };
        ServiceContainer& container = ServiceContainer::instance();
        badge = container.put(new TaskManagerHeaderBadgeController(container, std::move(sources)), true);
    }
    // The container outlives the test. Left registered, the controller would call into a destroyed
    // fixture and break the tests below that require the container to have no badge.
    void TearDown() override { ServiceContainer::instance().remove<TaskManagerHeaderBadgeController>(); }

    int queued = 0;
    int running = 0;
    int exports = 0;
    TaskManagerHeaderBadgeController* badge = nullptr;
};

TEST_F(TaskBadge, CountsRestoredBeforeReadyDoNotPulseLaterRisesDo)
{
    // Stands for work already there at start-up: 1 queued + 1 running + 0 exports = 2.
    queued = 1;
    running = 1;
    recomputeTaskManagerHeaderBadge(ServiceContainer::instance());
    EXPECT_EQ(badge->badgeCountValue.value(), 2);
    EXPECT_EQ(badge->badgePulseValue.value(), 0) << "not ready yet";
    // The pulse is enabled some time after construction, which is why the first recount could be
    // made before it. The wait lets that moment come.
    ASSERT_TRUE(test::waitUntil([&] { return badge->pulseEnabled(); }));

    exports = 1; // 2 -> 3
    recomputeTaskManagerHeaderBadge(ServiceContainer::instance());
    EXPECT_EQ(badge->badgeCountValue.value(), 3);
    EXPECT_EQ(badge->badgePulseValue.value(), 1);

    int changes = 0;
    QObject::connect(&badge->badgeCountValue, &ObservableBase::changed, [&] { ++changes; });
    // Equal counts must not signal a change, or widgets that follow the value would update for
    // nothing on each recount.
    recomputeTaskManagerHeaderBadge(ServiceContainer::instance()); // the same count again
    EXPECT_EQ(changes, 0);

    queued = 0; // 3 -> 2
    recomputeTaskManagerHeaderBadge(ServiceContainer::instance());
    EXPECT_EQ(badge->badgeCountValue.value(), 2);
    // The pulse value goes up by one for a rise and stays for a fall, so it remains at 1 while the
    // count drops from 3 to 2.
    EXPECT_EQ(badge->badgePulseValue.value(), 1) << "a fall does not pulse";
}

TEST_F(TaskBadge, TheHeaderButtonShowsTheCountOfTheRegisteredBadge)
{
    // The button asks for the general badge source and not for this controller. The alias makes
    // both lead to the same object and has to be in place before the button is built.
    ServiceContainer::instance().alias<TaskBadgeSource, TaskManagerHeaderBadgeController>();
    ZTaskManagerHeaderButton button(ServiceContainer::instance());
    EXPECT_EQ(button.badge(), nullptr) << "no badge while nothing runs";
    running = 3;
    recomputeTaskManagerHeaderBadge(ServiceContainer::instance());
    // The button is not told anything by the test: it follows the count, creates its badge on the
    // rise from 0 to 3 and removes it again at 0.
    ASSERT_NE(button.badge(), nullptr);
    EXPECT_EQ(button.badge()->count(), 3);
    running = 0;
    recomputeTaskManagerHeaderBadge(ServiceContainer::instance());
    EXPECT_EQ(button.badge(), nullptr);
}

TEST(TaskBadgeAlone, WithoutAControllerRecountingDoesNothing)
{
    // Checks the precondition first: a controller left over from another test would make the rest
    // of this one meaningless.
    ASSERT_EQ(ServiceContainer::instance().findOrNull<TaskManagerHeaderBadgeController>(), nullptr);
    recomputeTaskManagerHeaderBadge(ServiceContainer::instance()); // must not crash or register anything
    EXPECT_EQ(ServiceContainer::instance().findOrNull<TaskManagerHeaderBadgeController>(), nullptr);
    ServiceContainer empty;
    // Built with no sources and an empty container, and never registered. Its counts have to come
    // out as 0, not fail on a missing queue.
    TaskManagerHeaderBadgeController unregistered(empty);
    EXPECT_EQ(unregistered.badgeCountValue.value(), 0);
    unregistered.recompute(); // nothing registered: every source counts 0
    EXPECT_EQ(unregistered.badgeCountValue.value(), 0);
}

// The badge counts the queues of the container it is given, not of the
// program's one container.
TEST(TaskBadgeAlone, CountsTheQueueOfTheContainerItIsGiven)
{
    // Were a queue registered in the program's container too, the result could not show which of
    // the two was counted.
    ASSERT_FALSE(ServiceContainer::instance().isRegistered<AddonLocalApplyQueueController>());
    ServiceContainer local;
    auto* queue = local.put(new AddonLocalApplyQueueController(local), true);
    queue->queue.append(LocalApplyQueueItem{QStringLiteral("b-1"), QStringLiteral("u-1"), QStringLiteral("one.png")});
    queue->queue.append(LocalApplyQueueItem{QStringLiteral("b-1"), QStringLiteral("u-2"), QStringLiteral("two.png")});
    TaskManagerHeaderBadgeController::Sources sources;
    // Only this source is replaced. The queued items are left to the controller's default, which
    // is the lookup in the given container under test.
    sources.addonJobsInFlight = [] { return 0; };
    TaskManagerHeaderBadgeController badge(local, std::move(sources));
    // The badge is a local object that was never put into the container, so the queue cannot find
    // it and the recount has to be asked for.
    badge.recompute();
    EXPECT_EQ(badge.badgeCountValue.value(), 2);
    // Takes out one of the two items, so the next recount gives 2 - 1 = 1 and proves the queue is
    // read afresh.
    queue->queue.removeIf([](const LocalApplyQueueItem& item) { return item.imageUuid == QLatin1String("u-1"); });
    badge.recompute();
    EXPECT_EQ(badge.badgeCountValue.value(), 1);
}

// A queue registered next to a badge recounts that badge as it changes;
// the program's container holds none and is never asked.
TEST(TaskBadgeAlone, AQueueRecountsTheBadgeOfItsOwnContainer)
{
    ASSERT_EQ(ServiceContainer::instance().findOrNull<TaskManagerHeaderBadgeController>(), nullptr);
    ServiceContainer local;
    TaskManagerHeaderBadgeController::Sources sources;
    sources.addonJobsInFlight = [] { return 0; };
    // Registered this time, unlike in the test above, which is what lets the queue find it.
    auto* badge = local.put(new TaskManagerHeaderBadgeController(local, std::move(sources)), true);
    auto* queue = local.put(new AddonLocalApplyQueueController(local), true);
    queue->queue.append(LocalApplyQueueItem{QStringLiteral("b-1"), QStringLiteral("u-1"), QStringLiteral("one.png")});
    // No recount is asked for here: the append alone has to bring the badge up to date.
    EXPECT_EQ(badge->badgeCountValue.value(), 1);
    queue->queue.append(LocalApplyQueueItem{QStringLiteral("b-1"), QStringLiteral("u-2"), QStringLiteral("two.png")});
    EXPECT_EQ(badge->badgeCountValue.value(), 2);
    // A recount aimed at the other container has to leave this badge as it was.
    recomputeTaskManagerHeaderBadge(ServiceContainer::instance()); // the program's: no badge there
    EXPECT_EQ(badge->badgeCountValue.value(), 2);
    local.clear();
}

} // namespace
