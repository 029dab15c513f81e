#pragma once
#include "core/controller.h"
#include "core/observable.h"
#include "utils/version/app_release_model.h"

#include <QPointer>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AppRepository;
class AppUpdateService;
class ServiceContainer;

// Holds the latest release of the client for the whole run; registered
// permanently at start, when it fetches the release and lets the update
// service prompt once per session.
class AppController : public Service {
    Q_OBJECT
public:
    // Reads the release through `repository`; `updates` null: no update
    // prompt and no manual check through the frame.
    explicit AppController(AppRepository* repository, AppUpdateService* updates = nullptr, QObject* parent = nullptr);
    // Reads it through the AppRepository registered in `container` (found
    // at each fetch: the container may make it again).
    explicit AppController(ServiceContainer& container, AppUpdateService* updates = nullptr,
                           QObject* parent = nullptr);
    ~AppController() override;

    Observable<AppReleaseModel>& latestRelease() { return m_latestRelease; }
    Observable<bool>& isLoadingRelease() { return m_isLoadingRelease; }

    // Stores the latest release (the empty release when the lookup fails).
    QCoro::Task<> fetchLatestRelease();

protected:
    void onInit() override;

private:
    QCoro::Task<> loadReleaseAndMaybePrompt();
    AppRepository& repository() const;

    AppRepository* m_repository = nullptr;
    ServiceContainer* m_container = nullptr;
    AppUpdateService* m_updates;
    Observable<AppReleaseModel> m_latestRelease{AppReleaseModel::empty()};
    Observable<bool> m_isLoadingRelease{false};
};

} // namespace zarvi
