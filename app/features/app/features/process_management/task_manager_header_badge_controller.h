#pragma once
#include "common/widgets/layout/z_frame_services.h"
#include "core/controller.h"
#include "core/observable.h"

#include <functional>

namespace zarvi {

// The number on the header's task-manager button: queued images, running
// add-on jobs and running exports. The pulse counter rises each time the
// number grows once the controller is ready, so counts restored at start-up
// do not pulse. Registered permanently at start-up.
class TaskManagerHeaderBadgeController : public Service, public TaskBadgeSource {
    Q_OBJECT
public:
    // Where the three counts come from; unset parts use the registered
    // apply queue, tracker and export queue (0 when one is not registered).
    struct Sources {
        std::function<int()> queuedItems;
        std::function<int()> addonJobsInFlight;
        std::function<int()> exportsRunning;
    };

    explicit TaskManagerHeaderBadgeController(Sources sources = {}, QObject* parent = nullptr);

    // The registered controller, or null.
    static TaskManagerHeaderBadgeController* instance();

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

    Sources m_sources;
    bool m_pulseEnabled = false;
};

// Recounts the badge of the registered controller; nothing without one.
void recomputeTaskManagerHeaderBadge();

} // namespace zarvi
