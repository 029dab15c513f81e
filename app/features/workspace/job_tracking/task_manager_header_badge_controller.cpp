/*
 * Keeps the number on the task manager's badge: images queued locally, plus add-on jobs in flight,
 * plus exports running. recompute() pulls all three afresh instead of tracking increments, so a
 * repeated call with nothing changed has no effect. It runs when the workspace's images change,
 * when that workspace is destroyed, and through the free function at the end.
 */
#include "features/workspace/job_tracking/task_manager_header_badge_controller.h"

#include "core/service_container.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"
#include "features/workspace/apply_queue/apply_queue_merged.h"
#include "features/workspace/export_queue/addon_local_export_queue_controller.h"

#include <QPointer>
#include <QTimer>

namespace zarvi {

TaskManagerHeaderBadgeController::TaskManagerHeaderBadgeController(ServiceContainer& container, Sources sources,
                                                                   QObject* parent)
    : Service(parent), m_container(container), m_sources(std::move(sources))
{
}

void TaskManagerHeaderBadgeController::onReady()
{
    // Pulses from the turn after the controller is ready: what start-up
    // restores before then is counted without one.
    QTimer::singleShot(0, this, [this] { m_pulseEnabled = true; });
}

int TaskManagerHeaderBadgeController::queuedItems() const
{
    // A source given at construction replaces the container lookup; without one, a queue the
    // container does not find counts as 0.
    if (m_sources.queuedItems)
        return m_sources.queuedItems();
    auto* queue = m_container.findOrNull<AddonLocalApplyQueueController>();
    return queue ? int(queue->queue.size()) : 0;
}

int TaskManagerHeaderBadgeController::addonJobsInFlight() const
{
    if (m_sources.addonJobsInFlight)
        return m_sources.addonJobsInFlight();
    return ApplyQueueMerged::runningAddonRowCount(ApplyQueueMerged::Sources::registered(m_container));
}

int TaskManagerHeaderBadgeController::exportsRunning() const
{
    if (m_sources.exportsRunning)
        return m_sources.exportsRunning();
    auto* exports = m_container.findOrNull<AddonLocalExportQueueController>();
    return exports ? exports->exportProcessingCountForBadge() : 0;
}

void TaskManagerHeaderBadgeController::followWorkspace()
{
    AddonDetailController* workspace = AddonDetailController::existingIn(m_container);
    // Connecting again to the same workspace would make one image change run recompute() several
    // times.
    if (workspace == m_workspace)
        return;
    disconnect(m_workspaceImages);
    disconnect(m_workspaceGone);
    m_workspace = workspace;
    if (!workspace)
        return;
    m_workspaceImages = connect(&workspace->workspaceImages, &ObservableBase::changed, this, [this] { recompute(); });
    // Gone with its route: the container no longer finds it by then.
    m_workspaceGone = connect(workspace, &QObject::destroyed, this, [this] { recompute(); });
}

void TaskManagerHeaderBadgeController::recompute()
{
    // Comes before the early return below, so a new workspace is followed even when the count
    // stays the same.
    followWorkspace();
    const int next = queuedItems() + addonJobsInFlight() + exportsRunning();
    const int previous = badgeCountValue.value();
    if (next == previous)
        return;
    badgeCountValue.set(next);
    // The count is already set, so whoever reacts to the pulse reads the new number. Going from 2
    // to 5 adds one pulse, not three; 3 to 2 adds none.
    if (m_pulseEnabled && next > previous)
        badgePulseValue.set(badgePulseValue.value() + 1);
}

void recomputeTaskManagerHeaderBadge(ServiceContainer& container)
{
    // Without a badge controller in the container the call does nothing.
    if (auto* badge = container.findOrNull<TaskManagerHeaderBadgeController>())
        badge->recompute();
}

} // namespace zarvi
