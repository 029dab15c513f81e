#pragma once
#include "common/widgets/layout/z_frame_services.h"
#include "core/controller.h"
#include "core/observable.h"

#include <QMetaObject>
#include <QPointer>
#include <functional>

namespace zarvi {

class ServiceContainer;

// The number on the header's task-manager button: queued images, running
// add-on jobs and running exports, counted as the task list shows them (an
// add-on job counts while its row is there: running, with an image in the
// workspace), so the number never counts a job the list leaves out. The
// pulse counter rises each time the number grows once the controller is
// ready, so counts restored at start-up do not pulse. Registered
// permanently at start-up.
class TaskManagerHeaderBadgeController : public Service, public TaskBadgeSource {
    Q_OBJECT
public:
    // Where the three counts come from; unset parts use the apply queue and
    // the export queue registered in the container the badge is given, and
    // the task list's running add-on rows (0 when a queue is not there).
    struct Sources {
        std::function<int()> queuedItems;
        std::function<int()> addonJobsInFlight;
        std::function<int()> exportsRunning;
    };

    explicit TaskManagerHeaderBadgeController(ServiceContainer& container, Sources sources = {},
                                              QObject* parent = nullptr);

    Observable<int> badgeCountValue{0};
    Observable<int> badgePulseValue{0};
    bool pulseEnabled() const { return m_pulseEnabled; }

    Observable<int>& badgeCount() override { return badgeCountValue; }
    Observable<int>& badgePulse() override { return badgePulseValue; }

    void recompute();

protected:
    void onReady() override;

private:
    int queuedItems() const;
    int addonJobsInFlight() const;
    int exportsRunning() const;
    // A job's row comes and goes with its image: the workspace's images
    // and its end recount too.
    void followWorkspace();

    ServiceContainer& m_container;
    Sources m_sources;
    bool m_pulseEnabled = false;
    QPointer<QObject> m_workspace;
    QMetaObject::Connection m_workspaceImages;
    QMetaObject::Connection m_workspaceGone;
};

// Recounts the badge registered in `container`; nothing without one.
void recomputeTaskManagerHeaderBadge(ServiceContainer& container);

} // namespace zarvi
