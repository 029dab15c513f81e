#pragma once
#include "features/account/password/change_password_controller.h"

#include <QPointer>
#include <QWidget>

namespace zarvi {

class ButtonPrimary;

// The change-password form: the private-relay notice when it applies, the
// new password with its eye button and four live hints, the confirmation
// with its own eye button, and Confirm (160 wide, half opacity while it
// cannot be used). Uses the registered controller, registering one when
// none is.
class ChangePasswordForm : public QWidget {
    Q_OBJECT
public:
    // `showTitle`: the form's own "Change password" line (the profile page);
    // the change-password page shows its title in the page header instead.
    explicit ChangePasswordForm(ChangePasswordController* controller, bool showTitle = true,
                                QWidget* parent = nullptr);
    ChangePasswordController* controller() const { return m_controller; }

private:
    void build();
    QPointer<ChangePasswordController> m_controller;
    QWidget* m_content = nullptr;
    bool m_showTitle = true;
};

// The page of "/changePassword": the signed-in frame with the form at most
// 640 wide, 32 from the content's left edge.
class ChangePasswordScreen : public QWidget {
    Q_OBJECT
public:
    // `container`: where the page's binding registered the form's state.
    explicit ChangePasswordScreen(ServiceContainer& container, QWidget* parent = nullptr);
};

} // namespace zarvi
