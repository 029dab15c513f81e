#include "features/services/update/app_controller.h"

#include "common/widgets/layout/z_frame_services.h"
#include "core/exception_text.h"
#include "core/service_container.h"
#include "core/service_container.h"
#include "features/services/update/app_update_service.h"
#include "utils/version/app_repository.h"

namespace zarvi {

AppController::AppController(AppRepository* repository, AppUpdateService* updates, QObject* parent)
    : Service(parent), m_repository(repository), m_updates(updates)
{
}

AppController::AppController(ServiceContainer& container, AppUpdateService* updates, QObject* parent)
    : Service(parent), m_container(&container), m_updates(updates)
{
}

AppController::~AppController() = default;

AppRepository& AppController::repository() const
{
    return m_repository ? *m_repository : m_container->find<AppRepository>();
}

QCoro::Task<> AppController::fetchLatestRelease()
{
    m_isLoadingRelease.set(true);
    try {
        AppReleaseModel release = co_await whileOpen([this] { return repository().fetchLatestRelease(); });
        m_latestRelease.set(std::move(release));
    } catch (...) {
        m_isLoadingRelease.set(false);
        throw;
    }
    m_isLoadingRelease.set(false);
}

void AppController::onInit()
{
    Service::onInit();
    // The sidebar's version label reads the latest release through the
    // frame: this controller's from its registration on, none once it is gone.
    FrameServices::defaults().latestRelease = [self = QPointer<AppController>(this)]() -> Observable<AppReleaseModel>* {
        return self ? &self->latestRelease() : nullptr;
    };
    // The frame's manual update check (the version label, the sidebar entry).
    if (m_updates)
        FrameServices::defaults().checkForUpdatesManually = [updates = QPointer<AppUpdateService>(m_updates)] {
            if (updates)
                updates->checkForUpdatesManually(); // not awaited
        };
    launch(loadReleaseAndMaybePrompt());
}

QCoro::Task<> AppController::loadReleaseAndMaybePrompt()
{
    try {
        co_await whileOpen(fetchLatestRelease());
        if (m_updates)
            co_await m_updates->maybePromptOnStartup();
    } catch (...) {
        logUnexpected(QStringLiteral("the update prompt at start-up"), std::current_exception());
        // the prompt waits for the next sign-in
    }
}

} // namespace zarvi
