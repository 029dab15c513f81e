// The Google sign-in of the sign-in and sign-up pages: each page's
// controller runs one GoogleSignInController of its own kind, made on the
// first tap and closed with it; the page's Google-busy flag follows it.
#include "data/repositories/authentication/authentication_repository.h"
#include "features/account/google/google_sign_in_controller.h"
#include "features/account/signin/login_controller.h"
#include "features/account/signup/register_controller.h"

namespace zarvi {

namespace {

GoogleSignInController* googleFlowOf(ServiceContainer& container, Controller& page, Observable<bool>& busy,
                                     GoogleSignInPage kind, GoogleSignInServices services)
{
    if (auto* existing = page.findChild<GoogleSignInController*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    auto* flow = new GoogleSignInController(container, kind, std::move(services), &page);
    QObject::connect(&page, &Controller::closed, flow, &Controller::close);
    bindObservable(flow->isGoogleLoading(), flow, [flow, &busy] { busy.set(flow->isGoogleLoading().value()); });
    return flow;
}

} // namespace

QCoro::Task<> LoginController::loginWithGoogle()
{
    if (isClosed())
        co_return;
    GoogleSignInServices services;
    services.repository = m_services.repository;
    services.store = m_services.store;
    services.isConnected = m_services.isConnected;
    GoogleSignInController* flow =
        googleFlowOf(m_container, *this, isGoogleLoading, GoogleSignInPage::signIn, std::move(services));
    co_await flow->loginWithGoogle();
}

QCoro::Task<> RegisterController::loginWithGoogle()
{
    if (isClosed())
        co_return;
    GoogleSignInServices services;
    services.repository = m_repository;
    GoogleSignInController* flow =
        googleFlowOf(container(), *this, isGoogleLoading, GoogleSignInPage::signUp, std::move(services));
    co_await flow->loginWithGoogle();
}

} // namespace zarvi
