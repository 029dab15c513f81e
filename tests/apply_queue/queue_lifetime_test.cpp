// The local apply queue as the application registers it: looked up first
// by whatever screen is open (the catalogue, the header's task badge), it
// keeps its waiting photos when that screen leaves the navigation stack,
// and only the sign-out's removal empties it.
#include "bootstrap/apply_queue_wiring.h"
#include "bootstrap/session_bootstrap.h"
#include "core/service_container.h"
#include "features/services/shutdown/app_shutdown_service.h"
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace zarvi::test {
namespace {

using Queue = AddonLocalApplyQueueController;

class QueueLifetime : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedParts = SessionBootstrap::parts();
        savedSteps = AppShutdownService::steps();
        ServiceContainer::instance().remove<Queue>();
        installApplyQueue();
    }
    void TearDown() override
    {
        ServiceContainer& container = ServiceContainer::instance();
        container.remove<Queue>();
        container.setCurrentRoute(0);
        SessionBootstrap::parts() = savedParts;
        AppShutdownService::steps() = savedSteps;
    }

    static void leave(quint64 route)
    {
        ServiceContainer& container = ServiceContainer::instance();
        container.beginRouteRemoval(route);
        container.finishRouteRemoval(route);
        QCoreApplication::processEvents();
    }

    SessionBootstrap::JobParts savedParts;
    ShutdownSteps savedSteps;
};

TEST_F(QueueLifetime, WaitingPhotosOutliveTheScreenThatFirstLookedTheQueueUp)
{
    ServiceContainer& container = ServiceContainer::instance();
    constexpr quint64 kCatalogue = 41;
    constexpr quint64 kWorkspace = 42;
    container.setCurrentRoute(kCatalogue);
    Queue* first = &container.find<Queue>();
    ASSERT_EQ(Queue::existingIn(container), first);
    first->queue.append(LocalApplyQueueItem{QStringLiteral("batch"), QStringLiteral("uuid-1"),
                                            QStringLiteral("photo1.jpg"), false});

    // The workspace replaces the catalogue: the catalogue's route leaves.
    container.setCurrentRoute(kWorkspace);
    leave(kCatalogue);
    ASSERT_EQ(Queue::existingIn(container), first);
    EXPECT_EQ(first->queue.size(), 1);
    EXPECT_TRUE(first->isImageBusyForNewApply(QStringLiteral("uuid-1")));
    leave(kWorkspace);
    EXPECT_EQ(Queue::existingIn(container), first);

    // The sign-out removes it; the next lookup makes a new, empty, paused queue.
    EXPECT_TRUE(container.remove<Queue>());
    EXPECT_EQ(Queue::existingIn(container), nullptr);
    Queue& next = container.find<Queue>();
    EXPECT_TRUE(next.queue.isEmpty());
    EXPECT_TRUE(next.paused.value());
}

} // namespace
} // namespace zarvi::test
