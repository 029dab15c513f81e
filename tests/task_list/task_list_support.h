#pragma once
// The workspace on its route with the real tracker and apply queue (see
// screen_support.h), and processes put into the states the task list shows.
#include "features/workspace/apply_queue/apply_queue_merged.h"
#include "tests/workspace_screen/screen_support.h"

namespace zarvi::test {

class TaskListTest : public WorkspaceScreenTest {
protected:
    // The workspace with `n` images, the tracker and the (paused) queue.
    QList<ImageModelPtr> openWithImages(int n, const QString& addonKey = QStringLiteral("upscale"))
    {
        startTracker();
        installQueue();
        openWorkspace(addonKey);
        return addImages(n);
    }
    ApplyQueueMerged::Sources sources() const
    {
        return {AddonDetailController::existingIn(ServiceContainer::instance()), tracker, queue};
    }
    // A process of the images whose state then reads as given.
    ProcessStatePtr process(const QString& id, const QStringList& uuids, double progress, bool inFlight = true,
                            const QString& service = QStringLiteral("upscale"))
    {
        ProcessStatePtr state = registerProcess(id, uuids, 0, service);
        if (!state)
            return nullptr;
        state->progress.set(progress);
        state->isProcessing.set(inFlight);
        return state;
    }
    static void end(const ProcessStatePtr& state, const QString& status, std::optional<QString> error = {})
    {
        state->isProcessing.set(false);
        state->terminalStatus.set(status);
        if (error) {
            state->isError.set(true);
            state->errorMessage.set(*error);
        }
    }
    static QStringList ids(const QList<ApplyQueueRowUi>& rows)
    {
        QStringList out;
        for (const ApplyQueueRowUi& row : rows)
            out.append(row.id);
        return out;
    }
};

} // namespace zarvi::test
