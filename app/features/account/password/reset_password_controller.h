#pragma once
#include "features/account/account_form_controller.h"
#include "core/observable.h"
#include "features/account/verification/account_page_parts.h"

#include <QPointer>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AuthenticationRepository;

// The state of "/resetPassword": the account's e-mail (from the code page),
// the new password twice with their visibility, the two live hints, and the
// reset itself.
class ResetPasswordController : public AccountFormController {
    Q_OBJECT
public:
    // `container` is the one it is registered in (its connection check).
    ResetPasswordController(ServiceContainer& container, AuthenticationRepository& repository,
                            QObject* parent = nullptr);

    void setEmail(const QString& email)
    {
        m_email = email;
        m_emailGiven = true;
    }
    const QString& email() const { return m_email; }

    TextHolder newPasswordController;
    TextHolder confirmPasswordController;
    Observable<bool> hideNewPassword{true};
    Observable<bool> hideConfirmPassword{true};
    Observable<bool> hasMinLength{false};
    Observable<bool> hasSpecialCharacter{false};
    FormKey formKey;

    QCoro::Task<> resetPasswordSubmit();

protected:
    void onInit() override;

private:
    void updateHints();
    QString m_email;
    bool m_emailGiven = false;
};

} // namespace zarvi
