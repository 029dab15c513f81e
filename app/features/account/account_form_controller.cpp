/*
 * Lets an account form run one submission at a time: a running flag and the full-screen loader are
 * set together at the start and cleared together when the submission ends or fails.
 */
#include "features/account/account_form_controller.h"

#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"

#include <QVariant>

namespace zarvi {

AccountFormController::AccountFormController(ServiceContainer& container, AuthenticationRepository& repository,
                                             QObject* parent)
    : Controller(parent), m_repository(&repository), m_container(container)
{
}

AuthenticationRepository& AccountFormController::repository()
{
    // A destroyed repository leaves the QPointer null, which becomes an exception here instead of
    // a dangling reference.
    if (!m_repository)
        throw ServiceNotFound(QStringLiteral("AuthenticationRepository"));
    return *m_repository;
}

bool AccountFormController::beginSubmission(const QString& loadingText)
{
    if (m_running)
        return false;
    m_running = true;
    ZFullScreenLoader::openLoadingDialog(loadingText);
    return true;
}

// After false the submission has already ended, so the caller only has to return. `form` must
// outlive the wait and is validated only when connected.
QCoro::Task<bool> AccountFormController::connectedAndValid(FormKey& form)
{
    const bool connected = co_await whileOpen(account_flow::isConnected(m_container));
    if (connected && form.validate())
        co_return true;
    endSubmission();
    co_return false;
}

void AccountFormController::endSubmission()
{
    ZFullScreenLoader::stopLoading();
    m_running = false;
}

void AccountFormController::failSubmission(const QString& title, const QString& text)
{
    endSubmission();
    ZLoaders::errorSnackBar(title, QVariant(text));
}

} // namespace zarvi
