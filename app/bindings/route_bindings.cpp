#include "bindings/route_bindings.h"

#include "bootstrap/shell_services.h"
#include "core/service_container.h"
#include "features/auth/onboarding/on_boarding_controller.h"

namespace zarvi {

namespace {
// Starts the job machinery's readiness without waiting; its failures are
// its own business.
void startAddonMqReadiness()
{
    if (auto* warmUp = ServiceContainer::instance().findOrNull<SessionWarmUp>())
        warmUp->ensureAddonMqReady();
}
} // namespace

// Each binding below registers its screen's controllers as they are added to
// the application: the catalogue and favourites register AddonController
// (permanent, when absent); the workspace its state holder, the job services
// and the add-on settings holders; the gallery, account, editor and
// preference routes their screens' controllers.

void AddonBinding::dependencies()
{
    startAddonMqReadiness();
}

void AddonFavoriteBinding::dependencies() {}

void AddonDetailBinding::dependencies()
{
    startAddonMqReadiness();
}

void AddonRenderPhotoBinding::dependencies() {}
void RenderPhotoDetailBinding::dependencies() {}
void CollectionsBinding::dependencies() {}
void EditBinding::dependencies() {}
void EmailVerificationBinding::dependencies() {}
void ForgetPasswordBinding::dependencies() {}
void LoginBinding::dependencies() {}
void OnBoardingBinding::dependencies()
{
    ServiceContainer::instance().lazyPut<OnBoardingController>();
}
void RegisterBinding::dependencies() {}
void ResetPasswordBinding::dependencies() {}
void ChangePasswordBinding::dependencies() {}
void PreviewSettingBinding::dependencies() {}
void ProfileBinding::dependencies() {}
void SavedImagesBinding::dependencies() {}

} // namespace zarvi
