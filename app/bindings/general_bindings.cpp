#include "bindings/general_bindings.h"

#include "common/services/file_operation/file_operation_service.h"
#include "common/widgets/header/z_header_controller.h"
#include "common/widgets/sidebar/sidebar_controller.h"
#include "core/service_container.h"
#include "data/local/local_database_service.h"
#include "data/local/merged_image_store.h"
#include "data/repositories/addon_repository.h"
#include "data/repositories/ai_repository.h"
#include "data/repositories/file_repository.h"
#include "data/repositories/local/image_repository.h"
#include "data/repositories/local/person_repository.h"
#include "data/repositories/local/process_repository.h"
#include "data/repositories/local/undo_repository.h"
#include "features/services/connectivity/network_manager.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "features/services/preferences/z_debug_log_controller.h"
#include "features/services/quota/quota_controller.h"
#include "features/services/update/app_controller.h"
#include "features/services/update/app_update_service.h"
#include "utils/network/http_client.h"
#include "utils/popups/lifecycle_prompts.h"
#include "utils/storage/key_value_store.h"
#include "utils/version/app_repository.h"

namespace zarvi {

void GeneralBindings::registerLocalStores(ServiceContainer& container)
{
    container.lazyPutShared<LocalDatabaseService>([] { return &LocalDatabaseService::instance(); });
    container.lazyPutShared<ImageRepository>([] { return &ImageRepository::instance(); });
    container.lazyPutShared<CollectionRepository>([] { return &CollectionRepository::instance(); });
    container.lazyPutShared<PersonRepository>([] { return &PersonRepository::instance(); });
    container.lazyPutShared<ProcessRepository>([] { return &ProcessRepository::instance(); });
    container.lazyPutShared<UndoRepository>([] { return &UndoRepository::instance(); });
    container.lazyPutShared<MergedImageStore>([] { return &MergedImageStore::instance(); });
    container.lazyPutShared<KeyValueStore>([] { return &KeyValueStore::instance(); });
    container.lazyPutShared<LifecyclePrompts>([] { return &LifecyclePrompts::instance(); });
}

void GeneralBindings::dependencies()
{
    ServiceContainer& container = ServiceContainer::instance();
    constexpr bool recreate = true;
    constexpr bool permanent = true;

    container.lazyPut<NetworkManager>([&container] { return new NetworkManager(container); }, recreate);
    // The one REST client: every lookup, also after a disposal, is the
    // process-wide client.
    container.lazyPutShared<HttpClient>([] { return &HttpClient::instance(); });
    container.lazyPut<AiRepository>([] { return new AiRepository(HttpClient::instance()); }, recreate);
    container.lazyPut<AddonRepository>([] { return new AddonRepository(HttpClient::instance()); }, recreate);
    container.lazyPut<FileRepository>([] { return new FileRepository(HttpClient::instance()); }, recreate);
    container.lazyPut<AppRepository>(recreate);
    // Screens and controllers find the run's local stores here, so a test
    // hands a class its own.
    registerLocalStores(container);
    // Callers look the file dialogs up by the interface.
    container.lazyPut<IFileOperationService>([]() -> IFileOperationService* { return new RealFileOperationService; },
                                             recreate);
    // The account repository and the job services (polling, broker
    // handler, process trackers, apply queue) join here as they are added
    // to the application, in that order.
    // The preferences holder (the saved-image store reads its retention
    // period) and the debug log's controller; the log's record and switch
    // live for the run.
    container.alias<RetentionPreference, PreviewSettingController>();
    container.lazyPut<PreviewSettingController>([&container] { return new PreviewSettingController(container); },
                                                recreate);
    container.lazyPut<ZDebugLogController>([&container] { return new ZDebugLogController(container); }, recreate);
    // The usage counters for the run, fetched from now on; the header's
    // chips and the leave confirmations find them by interface.
    container.alias<HeaderQuotaReadings, QuotaController>();
    container.alias<QuotaRefresh, QuotaController>();
    container.put<QuotaController>(new QuotaController(container), permanent);
    // The update prompts and checks of the run, and the release they read.
    auto* updates = container.put<AppUpdateService>(new AppUpdateService(container), permanent);
    container.put<AppController>(new AppController(container, updates), permanent);
    SidebarController::instance(container); // permanent, found as the sidebar selection
    ZHeaderController::instance(container); // permanent, found as the page header
}

} // namespace zarvi
