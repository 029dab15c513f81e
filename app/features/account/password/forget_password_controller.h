#pragma once
#include "features/account/account_form_controller.h"
#include "features/account/verification/account_page_parts.h"

#include <QPointer>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AuthenticationRepository;
class KeyValueStore;

// The state of "/forgetPassword": the e-mail field (filled from a
// remembered sign-in that is at most 30 whole days old) and the request of
// the reset code.
class ForgetPasswordController : public AccountFormController {
    Q_OBJECT
public:
    // `container` is the one it is registered in (its connection check).
    ForgetPasswordController(ServiceContainer& container, AuthenticationRepository& repository,
                             QObject* parent = nullptr);

    TextHolder emailController;
    FormKey formKey;

    QCoro::Task<> forgetPasswordSubmit();
    // The remembered e-mail has been read (or expired).
    bool isPrefilled() const { return m_prefilled; }

protected:
    void onInit() override;

private:
    bool m_prefilled = false;
};

} // namespace zarvi
