#include "bootstrap/preferences_wiring.h"

#include "common/widgets/photoshop/photoshop_dialogs.h"
#include "core/service_container.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "features/services/preferences/saved_images_controller.h"

namespace zarvi {
namespace {

PreviewSettingController* registeredPreferences()
{
    return ServiceContainer::instance().findOrNull<PreviewSettingController>();
}

} // namespace

void installPreferences()
{
    PreferenceHooks& hooks = PreviewSettingController::hooks();
    hooks.fillCacheSpace = []() -> QCoro::Task<> {
        if (PreviewSettingController* preferences = registeredPreferences()) {
            auto measuring = preferences->_fillCacheSpace();
            co_await measuring;
        }
    };
    hooks.deleteCacheOlderThan = [](QDateTime cutoff) -> QCoro::Task<> {
        if (PreviewSettingController* preferences = registeredPreferences()) {
            auto deleting = preferences->_deleteCacheOlderThan(cutoff);
            co_await deleting;
        }
    };
    // Only a holder that exists reloads: none is made for it.
    hooks.reloadSavedImages = [] {
        if (auto* images = ServiceContainer::instance().findOrNull<SavedImagesController>())
            images->reload();
    };
    // The editor's not-found dialog runs the preferences' chooser (the holder
    // is made when none is registered).
    PhotoshopNotFoundDialog::hooks().pickInstallDir = [] {
        ServiceContainer& container = ServiceContainer::instance();
        PreviewSettingController* preferences = container.isRegistered<PreviewSettingController>()
                                                    ? &container.find<PreviewSettingController>()
                                                    : container.put(new PreviewSettingController(container));
        preferences->startPickingPhotoshop();
    };
    hooks.logCacheInfo = [] {
        if (PreviewSettingController* preferences = registeredPreferences())
            preferences->logCacheInfo();
    };
}

} // namespace zarvi
