#pragma once
// What the controllers of the account's form pages (sign-up, the reset
// code request, the new password) share: the sign-in service they call,
// the one submission at a time, and the end of a submission that failed.
#include "core/controller.h"
#include "features/account/verification/account_page_parts.h"

#include <QPointer>
#include <QString>

namespace zarvi {

class AuthenticationRepository;
class ServiceContainer;

class AccountFormController : public Controller {
    Q_OBJECT
public:
    // `container` is the one the page's controller is registered in: the
    // connection check asks its monitor.
    AccountFormController(ServiceContainer& container, AuthenticationRepository& repository, QObject* parent = nullptr);

protected:
    // The service given at construction (it outlives the forms' pages).
    AuthenticationRepository& repository();
    // Starts a submission: false while one is under way, else the loader
    // opens with `loadingText`.
    bool beginSubmission(const QString& loadingText);
#ifndef Q_MOC_RUN
    // Whether the submission goes on: the network is there and `form` is
    // valid; else the submission ends here.
    QCoro::Task<bool> connectedAndValid(FormKey& form);
#endif
    // Ends a submission: the loader stops and the form takes a new one.
    void endSubmission();
    // Ends a failed submission, with `text` in a notice titled `title`.
    void failSubmission(const QString& title, const QString& text);

    // The container the controller is registered in.
    ServiceContainer& container() const
    {
        return m_container;
    }

    // A submission is under way (a second one is refused meanwhile).
    bool m_running = false;
    QPointer<AuthenticationRepository> m_repository;

private:
    ServiceContainer& m_container;
};

} // namespace zarvi
