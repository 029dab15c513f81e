/*
 * Builds the table that ties a route name to a page factory, a list of bindings and an optional
 * guard. route() packs one row, buildPages() lists the rows, and ZAppRoute::pages() keeps the one
 * built table for the rest of the run. Widgets are made only when a factory is called, while the
 * binding objects and the middleware are made together with the table. isGuarded() reads the same
 * rows, so the flag given in a row is the one place that decides whether a route is guarded.
 */
#include "routes/z_app_route.h"

#include "bindings/route_bindings.h"
#include "common/widgets/layout/z_page_not_found_screen.h"
#include "core/service_container.h"
#include "features/account/language/language_selection_screen.h"
#include "features/account/onboarding/on_boarding_controller.h"
#include "features/account/onboarding/on_boarding_screen.h"
#include "features/account/password/change_password_form.h"
#include "features/account/password/forget_password_controller.h"
#include "features/account/password/password_screens.h"
#include "features/account/password/reset_password_controller.h"
#include "features/account/profile/profile_screen.h"
#include "features/account/signin/login_controller.h"
#include "features/account/signin/login_screen.h"
#include "features/account/signup/register_controller.h"
#include "features/account/signup/register_screen.h"
#include "features/account/verification/email_verification_controller.h"
#include "features/account/verification/email_verification_screen.h"
#include "features/catalogue/addon_controller.h"
#include "features/catalogue/addons_screen.h"
#include "features/editor/screens/collections/collections_screen.h"
#include "features/editor/screens/edit_screen.h"
#include "features/gallery/detail/render_photo_detail_controller.h"
#include "features/gallery/detail/render_photo_detail_screen.h"
#include "features/gallery/render_photo_screen.h"
#include "features/preferences/preview_setting_screen.h"
#include "features/preferences/saved_images/saved_images_screen.h"
#include "features/preferences/saved_prompts/user_prompts_screen.h"
#include "features/workspace/screen/addon_detail_screen.h"
#include "routes/z_page_not_found.h"
#include "routes/z_route_middleware.h"
#include "utils/constants/z_routes.h"

#include <QLoggingCategory>

namespace zarvi {

namespace {

Q_LOGGING_CATEGORY(lcAppRoute, "zarvi.routes")

using PageFactory = std::function<QWidget*()>;

// The photo detail page; without a photo to show its state refuses to start
// and the not-found page stands in.
QWidget* renderPhotoDetailPage()
{
    // The container lookup and the screen's constructor both run inside the try, so a
    // std::exception from either is logged and answered with a page. An exception of another type
    // passes through to the caller.
    try {
        ServiceContainer& container = ServiceContainer::instance();
        return new RenderPhotoDetailScreen(container, container.find<RenderPhotoDetailController>());
    } catch (const std::exception& error) {
        qCWarning(lcAppRoute).noquote() << "[Route] photo detail:" << error.what();
        return new ZPageNotFound;
    }
}

// Makes one shared object for each type named, in the order written: bindings<EditBinding,
// CollectionsBinding>() gives a list of two. Every call makes new objects, so the two rows that
// name CollectionsBinding do not share one.
template <class... Bindings>
QList<std::shared_ptr<Binding>> bindings()
{
    return {std::make_shared<Bindings>()...};
}

// A guarded row gets a middleware object of its own. An open row leaves the pointer null, and
// isGuarded() depends on that null to tell the two kinds apart, so a middleware set for any other
// purpose would make an open route count as guarded.
RouteDefinition route(const QString& name, PageFactory page, QList<std::shared_ptr<Binding>> routeBindings,
                      bool guarded)
{
    RouteDefinition definition;
    definition.name = name;
    definition.page = std::move(page);
    definition.bindings = std::move(routeBindings);
    if (guarded)
        definition.middleware = std::make_shared<ZRouteMiddleware>();
    return definition;
}

QList<RouteDefinition> buildPages()
{
    // Names for the last argument of route(), so that a row reads as guarded or open. An empty {}
    // before it means the row has no bindings.
    constexpr bool guarded = true;
    constexpr bool open = false;
    return {
        route(
            ZRoutes::selectLanguage, [] { return new LanguageSelectionScreen(ServiceContainer::instance()); }, {}, open),
        route(
            ZRoutes::welcome, [] { return new WelcomeScreen; }, {}, open),
        route(
            ZRoutes::addons,
            [] {
                // The container is asked each time the factory runs, not when the table is built,
                // so a controller registered in between is still found.
                ServiceContainer& container = ServiceContainer::instance();
                return new AddonsScreen(container, container.findOrNull<AddonController>());
            },
            bindings<AddonBinding>(), guarded),
        route(
            ZRoutes::addonDetail, [] { return new AddonDetailScreen(ServiceContainer::instance()); },
            bindings<AddonDetailBinding>(), guarded),
        // The gallery shows the signed-in user's own photos: guarded like
        // every other signed-in page.
        route(
            ZRoutes::renderPhoto, [] { return new RenderPhotoScreen(ServiceContainer::instance()); },
            bindings<AddonRenderPhotoBinding>(), guarded),
        route(ZRoutes::renderPhotoDetail, renderPhotoDetailPage, bindings<RenderPhotoDetailBinding>(), guarded),
        route(
            ZRoutes::addonFavorite,
            [] {
                // Uses the same controller type as the addons row, but with a binding type of its
                // own.
                ServiceContainer& container = ServiceContainer::instance();
                return new AddonFavoriteScreen(container, container.findOrNull<AddonController>());
            },
            bindings<AddonFavoriteBinding>(), guarded),
        route(
            ZRoutes::userPrompts, [] { return new UserPromptsScreen(ServiceContainer::instance()); }, {}, guarded),
        route(
            ZRoutes::onBoarding,
            [] { return new OnBoardingScreen(ServiceContainer::instance().find<OnBoardingController>()); },
            bindings<OnBoardingBinding>(), open),
        route(
            ZRoutes::login, [] { return new LoginScreen(ServiceContainer::instance().find<LoginController>()); },
            bindings<LoginBinding>(), open),
        route(
            ZRoutes::registerRoute,
            [] { return new RegisterScreen(ServiceContainer::instance().find<RegisterController>()); },
            bindings<RegisterBinding>(), open),
        route(
            ZRoutes::forgetPassword,
            [] { return new ForgetPassword(ServiceContainer::instance().find<ForgetPasswordController>()); },
            bindings<ForgetPasswordBinding>(), open),
        route(
            ZRoutes::resetPassword,
            [] { return new ResetPassword(ServiceContainer::instance().find<ResetPasswordController>()); },
            bindings<ResetPasswordBinding>(), open),
        route(
            ZRoutes::newPasswordSuccessfully, [] { return new ResetPasswordSuccessfullyScreen; }, {}, open),
        route(
            ZRoutes::emailVerification,
            [] { return new EmailVerification(ServiceContainer::instance().find<EmailVerificationController>()); },
            bindings<EmailVerificationBinding>(), open),
        route(
            ZRoutes::registerSuccessfully, [] { return new RegisterSuccessfullyScreen; }, {}, open),
        route(
            ZRoutes::dashboard, [] { return new DashboardScreen(ServiceContainer::instance()); }, {}, guarded),
        route(
            ZRoutes::collection, [] { return new CollectionsScreen(ServiceContainer::instance()); },
            bindings<CollectionsBinding>(), guarded),
        route(
            ZRoutes::editImage, [] { return new EditScreen(ServiceContainer::instance()); },
            bindings<EditBinding, CollectionsBinding>(), guarded),
        route(
            ZRoutes::profile, [] { return new ProfileScreen(ServiceContainer::instance()); }, bindings<ProfileBinding>(), guarded),
        route(
            ZRoutes::previewSetting, [] { return new PreviewSettingScreen(ServiceContainer::instance()); },
            bindings<PreviewSettingBinding>(), guarded),
        route(
            ZRoutes::savedImages, [] { return new SavedImagesScreen(ServiceContainer::instance()); },
            bindings<SavedImagesBinding>(), guarded),
        route(
            ZRoutes::changePassword, [] { return new ChangePasswordScreen(ServiceContainer::instance()); }, bindings<ChangePasswordBinding>(),
            guarded),
    };
}

} // namespace

// The table is built on the first call and reused afterwards; C++ runs the initialisation of a
// local static once, even when several threads arrive together. Building it also constructs the
// middleware objects, which take ServiceContainer::instance() at that moment.
const QList<RouteDefinition>& ZAppRoute::pages()
{
    static const QList<RouteDefinition> table = buildPages();
    return table;
}

// Built anew on each call and kept out of the table: no row there uses ZRoutes::pageNotFound. Its
// page is ZPageNotFoundScreen, a different class from the ZPageNotFound that stands in for a photo
// detail page that cannot start.
RouteDefinition ZAppRoute::unknownRoute()
{
    return route(
        ZRoutes::pageNotFound, [] { return new ZPageNotFoundScreen(ServiceContainer::instance()); }, {}, false);
}

// Walks the rows and lets the first one with exactly this name decide. A name the table lacks
// gives false, the same answer as an open route, so the result does not show whether the route
// exists.
bool ZAppRoute::isGuarded(const QString& name)
{
    for (const RouteDefinition& definition : pages())
        if (definition.name == name)
            return definition.middleware != nullptr;
    return false;
}

} // namespace zarvi
