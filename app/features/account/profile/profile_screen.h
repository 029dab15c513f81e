#pragma once
#include "common/widgets/z_dropdown_app.h"
#include "features/account/profile/profile_controller.h"

#include <QPointer>
#include <QWidget>

namespace zarvi {

class ZTextFormField;
class ButtonPrimary;

// The profile form: the private-relay notice when it applies, the section
// title (moved into the page header on desktop widths), name and e-mail,
// phone and country, and the save button (160 wide, enabled while the form
// differs from the saved values). Built from the controller's state; the
// country drop-down is made again whenever the chosen code or the language
// changes. Refreshes the user once when first shown.
class ProfileForm : public QWidget {
    Q_OBJECT
public:
    explicit ProfileForm(ProfileController* controller, QWidget* parent = nullptr);

    ZDropdownAppBase* countryDropdown() const { return m_country; }
    // "country_<code>_<language>": the drop-down's identity.
    QString countryDropdownIdentity() const { return m_countryIdentity; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void buildCountry();
    QPointer<ProfileController> m_controller;
    QWidget* m_content = nullptr;
    QWidget* m_countryBox = nullptr;
    QPointer<ZDropdownAppBase> m_country;
    QString m_countryIdentity;
    bool m_fetched = false;
};

// The page of "/profile": the signed-in frame around a scroll area at most
// 800 wide (24 of margin at the sides) with the profile form, a divider and
// the change-password form.
class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    // `container`: where the page's binding registered the profile's state.
    explicit ProfileScreen(ServiceContainer& container, QWidget* parent = nullptr);
};

} // namespace zarvi
