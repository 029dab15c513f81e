#include "bindings/route_bindings.h"

#include "bindings/catalogue_seams.h"
#include "bindings/mask_tool_seams.h"
#include "bindings/portrait_tool_seams.h"
#include "bindings/reference_tool_seams.h"
#include "bindings/scene_tool_seams.h"
#include "bindings/swap_face_seams.h"
#include "bindings/workspace_seams.h"
#include "core/service_container.h"
#include "core/shell_services.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "features/account/onboarding/on_boarding_controller.h"
#include "features/account/password/change_password_controller.h"
#include "features/account/password/forget_password_controller.h"
#include "features/account/password/reset_password_controller.h"
#include "features/account/profile/profile_controller.h"
#include "features/account/signin/login_controller.h"
#include "features/account/signup/register_controller.h"
#include "features/account/verification/email_verification_controller.h"
#include "features/editor/controllers/bottom_nav_controller.h"
#include "features/editor/controllers/collections_controller.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/editor/controllers/tool_bar_controllers.h"
#include "features/editor/services/tool_configuration_helper.h"
#include "features/editor/services/transformation_service.h"
#include "features/editor/services/undo_redo_controller.h"
#include "features/gallery/addon_render_photo_controller.h"
#include "features/gallery/detail/render_photo_detail_controller.h"
#include "features/services/preferences/saved_images_controller.h"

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
    CatalogueSeams::installPermanent();
}

void AddonFavoriteBinding::dependencies()
{
    CatalogueSeams::installPermanent();
}

void AddonDetailBinding::dependencies()
{
    startAddonMqReadiness();
    CatalogueSeams::installLazy();
    WorkspaceSeams::install();
    MaskToolSeams::install(ServiceContainer::instance());
    SceneToolSeams::install(ServiceContainer::instance());
    PortraitToolSeams::install(ServiceContainer::instance());
    ReferenceToolSeams::install(ServiceContainer::instance());
    SwapFaceSeams::install(ServiceContainer::instance());
}

// The gallery's state is registered at the first visit and serves every
// later one, until sign-out removes it.
void AddonRenderPhotoBinding::dependencies()
{
    AddonRenderPhotoController::ensureRegistered(ServiceContainer::instance());
}

// The detail state is made at the page's first lookup from the route's
// argument and goes with the route.
void RenderPhotoDetailBinding::dependencies()
{
    ServiceContainer::instance().lazyPut<RenderPhotoDetailController>(std::function<RenderPhotoDetailController*()>(
        [] { return RenderPhotoDetailController::fromRouteBeingBuilt(ServiceContainer::instance()); }));
}
namespace {
// The editor's state holder, step history, zoom and reset belong to the collections and
// editor pages: each created at its first lookup, disposed with the page.
void registerEditorServices()
{
    ServiceContainer& container = ServiceContainer::instance();
    container.lazyPut<EditController>([&container] { return new EditController(container); });
    container.lazyPut<CollectionsController>([&container] { return new CollectionsController(container); });
    container.lazyPut<UndoRedoController>([&container] { return new UndoRedoController(container); });
    container.lazyPut<TransformationService>();
    container.lazyPut<ChangesResetService>([&container] { return new ChangesResetService(container); });
}
} // namespace

void CollectionsBinding::dependencies()
{
    registerEditorServices();
}

void EditBinding::dependencies()
{
    registerEditorServices();
    RightToolController::ensureRegistered(ServiceContainer::instance());
    BottomNavController::ensureRegistered(ServiceContainer::instance());
}

void EmailVerificationBinding::dependencies()
{
    ServiceContainer& container = ServiceContainer::instance();
    container.lazyPut<EmailVerificationController>([&container] { return new EmailVerificationController(container); });
}

void ForgetPasswordBinding::dependencies()
{
    ServiceContainer& container = ServiceContainer::instance();
    container.lazyPut<ForgetPasswordController>(
        [&container] { return new ForgetPasswordController(container, container.find<AuthenticationRepository>()); });
}

void LoginBinding::dependencies()
{
    ServiceContainer& container = ServiceContainer::instance();
    container.lazyPut<LoginController>([&container] { return new LoginController(container); });
}

void OnBoardingBinding::dependencies()
{
    ServiceContainer& container = ServiceContainer::instance();
    container.lazyPut<OnBoardingController>([&container] { return new OnBoardingController(container); });
}

void RegisterBinding::dependencies()
{
    ServiceContainer& container = ServiceContainer::instance();
    container.lazyPut<RegisterController>(
        [&container] { return new RegisterController(container, container.find<AuthenticationRepository>()); });
}

void ResetPasswordBinding::dependencies()
{
    ServiceContainer& container = ServiceContainer::instance();
    container.lazyPut<ResetPasswordController>(
        [&container] { return new ResetPasswordController(container, container.find<AuthenticationRepository>()); });
}

void ChangePasswordBinding::dependencies()
{
    ServiceContainer& container = ServiceContainer::instance();
    container.lazyPut<ChangePasswordController>([&container] { return new ChangePasswordController(container); });
}

// The saved-images holder is one for the run: both pages show it.
void PreviewSettingBinding::dependencies()
{
    SavedImagesController::ensureRegistered(ServiceContainer::instance());
}
// The profile's state outlives the page (edits survive a visit elsewhere)
// and goes with the sign-out; the sidebar refreshes it through ProfileRefresh.
void ProfileBinding::dependencies()
{
    ServiceContainer& container = ServiceContainer::instance();
    if (!container.isRegistered<ProfileController>()) {
        container.put(new ProfileController(container), true);
        container.alias<ProfileRefresh, ProfileController>();
    }
}

void SavedImagesBinding::dependencies()
{
    SavedImagesController::ensureRegistered(ServiceContainer::instance());
}

} // namespace zarvi
