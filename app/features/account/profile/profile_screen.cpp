/*
 * Builds the profile page as plain Qt widgets over state that lives in a ProfileController. The
 * screen looks up its controllers in the service container and stacks the profile form, a divider
 * and the password form in a scroll area inside the site frame. The form keeps no profile values
 * itself: its fields are bound to the controller's holders, and a language change or the
 * controller's refilled signal makes it throw its content away and build it again. The country
 * drop-down has a second, smaller rebuild of its own, so choosing a country leaves the other
 * fields alone.
 */
#include "features/account/profile/profile_screen.h"

#include "common/widgets/button_primary.h"
#include "common/widgets/header/z_section_header.h"
#include "common/widgets/layout/z_site_template.h"
#include "common/widgets/z_dropdown_app.h"
#include "common/widgets/z_load_error_widget.h"
#include "core/service_container.h"
#include "features/account/password/change_password_controller.h"
#include "features/account/password/change_password_form.h"
#include "features/account/profile/profile_controller.h"
#include "features/account/verification/account_page_parts.h"
#include "localization/locale_settings.h"
#include "utils/constants/countries.h"
#include "utils/helpers/shell_services.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/validators/z_validator.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarvi {

namespace {

// A country's name in the interface's language: the list's own Vietnamese
// and English names, the text tree's for Chinese.
QString countryLabel(const Country& country, const QString& language)
{
    if (language.startsWith(QLatin1String("zh")))
        if (const TextEntry entry = t()[QStringLiteral("countries.") + country.textKey]; entry.isText())
            return entry.text();
    // Also reached for Chinese when the text tree has no text under "countries." plus the
    // country's key, so a missing translation still gives a name.
    return country.label(language);
}

// The 80 high divider with its 1-pixel line between the two forms.
class ProfileDivider : public QWidget {
public:
    ProfileDivider() { setFixedHeight(80); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // With the fixed height of 80 the line lies at y = 40. The colour is read on each paint,
        // so a repaint picks up the palette then in force.
        p.fillRect(QRect(0, height() / 2, width(), 1), zPalette().borderChip);
    }
};

} // namespace

// A null controller is accepted: build() then leaves an empty content widget and the refilled
// connection is not made. The layout has to be set before the first build(), which adds its
// content through layout().
ProfileForm::ProfileForm(ProfileController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("ProfileForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { build(); });
    if (m_controller)
        connect(m_controller, &ProfileController::refilled, this, [this] { build(); });
}

void ProfileForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the form becomes visible again, so the flag limits the
    // refresh to the first one. Its result comes back through refilled, which runs build().
    if (!m_fetched && m_controller) {
        m_fetched = true;
        m_controller->fetchLatestUserInfo();
    }
}

// Replaces the whole content, since labels, the relay notice and the read-only flags are all
// decided while building. It can run any number of times; connections that must outlive one build
// belong in the constructor.
void ProfileForm::build()
{
    if (m_content) {
        layout()->removeWidget(m_content);
        // deleteLater() only takes effect once control is back in the event loop. Until then the
        // old content is still a child of the form, so it is hidden to keep it from showing
        // together with the new one.
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    m_content = new QWidget;
    layout()->addWidget(m_content);
    if (m_country) {
        m_country->hide();
        m_country->deleteLater();
    }
    // The old drop-down still exists here, so the QPointer has not cleared itself. Left set, with
    // code and language unchanged, buildCountry() would take it for the current one and leave the
    // new country box empty.
    m_country = nullptr;
    m_countryIdentity.clear();
    // A raw pointer into the content being deleted. Null makes buildCountry() return early until
    // the new box exists.
    m_countryBox = nullptr;
    if (!m_controller)
        return;
    ProfileController& controller = *m_controller;
    const Translations& tr = t();
    const ZPalette& pal = zPalette();
    // What depends on the relay address reads the saved e-mail, not the
    // text being typed.
    const bool relay = controller.isApplePrivateRelayEmail();

    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (relay) {
        column->addWidget(new ApplePrivateRelayNotification(true));
        column->addSpacing(ZSpacing::l);
    }
    ZSectionHeader::Options header;
    header.title = tr.profile().profileDetail();
    header.pushToHeader = true;
    column->addWidget(new ZSectionHeader(header));
    column->addSpacing(ZSpacing::l);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(ZSpacing::xl);
    grid->setVerticalSpacing(20);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    auto* name = new ZTextFormField;
    name->setObjectName(QStringLiteral("nameField"));
    name->setLabel(tr.general().name());
    name->setHint(tr.general().hintName());
    name->setFormatters({account_ui::nameFormatter()});
    name->setValidator([](const QString& text) { return ZValidator::validateUsername(text); });
    name->setAutoValidateMode(ZTextFormField::AutoValidateMode::onUserInteraction);
    account_ui::bindText(name, controller.nameController);
    controller.formKey.attach(name);
    grid->addWidget(name, 0, 0, Qt::AlignTop);

    auto* email = new ZTextFormField;
    email->setObjectName(QStringLiteral("emailField"));
    email->setLabel(tr.general().email());
    email->setHint(tr.general().hintEmail());
    email->setValidator([](const QString& text) { return ZValidator::validateEmail(text); });
    // Exactly one of e-mail and phone can be edited: the e-mail while the saved one is a relay
    // address, otherwise the phone. Both flags come from the same value, so they switch together
    // at the next build.
    email->lineEdit()->setReadOnly(!relay);
    account_ui::bindText(email, controller.emailController);
    controller.formKey.attach(email);
    grid->addWidget(email, 0, 1, Qt::AlignTop);

    auto* phoneBox = new QWidget;
    auto* phoneColumn = new QVBoxLayout(phoneBox);
    phoneColumn->setContentsMargins(0, 0, 0, 0);
    phoneColumn->setSpacing(ZLayoutMetrics::itemGap);
    auto* phone = new ZTextFormField;
    phone->setObjectName(QStringLiteral("phoneField"));
    phone->setLabel(tr.profile().phone());
    phone->setRequiredMark(false); // a phone number is optional here
    phone->setHint(tr.general().hintPhoneNumber());
    phone->setFormatters({account_ui::phoneFormatter()});
    phone->setKeyboardType(Qt::ImhDialableCharactersOnly);
    phone->setValidator([](const QString& text) -> ZValidator::Result {
        if (text.isEmpty())
            return std::nullopt; // a phone number is optional
        return ZValidator::validatePhoneNumber(text);
    });
    phone->setAutoValidateMode(ZTextFormField::AutoValidateMode::onUserInteraction);
    phone->lineEdit()->setReadOnly(relay);
    account_ui::bindText(phone, controller.phoneController);
    controller.formKey.attach(phone);
    phoneColumn->addWidget(phone);
    if (relay) {
        QLabel* note =
            account_ui::label(tr.profile().updateEmailToChangePhone(), zText().bodySmall.withColor(pal.iconGrey));
        note->setObjectName(QStringLiteral("phoneNote"));
        phoneColumn->addWidget(note);
    }
    grid->addWidget(phoneBox, 1, 0, Qt::AlignTop);

    m_countryBox = new QWidget;
    auto* countryColumn = new QVBoxLayout(m_countryBox);
    // The top margin leaves the room a text field gives its label, because the drop-down gets no
    // label here.
    countryColumn->setContentsMargins(0, ZTextFormField::kLabelRoom, 0, 0);
    countryColumn->setSpacing(0);
    grid->addWidget(m_countryBox, 1, 1, Qt::AlignTop);
    column->addLayout(grid);
    buildCountry();
    // Runs after the first buildCountry(), and a notification that brings the same code changes
    // nothing, because the identity check there returns early.
    bindObservable(controller.selectedCountryCode, m_content, [this] { buildCountry(); });

    column->addSpacing(ZSpacing::xl);
    auto* save = new ButtonPrimary(tr.profile().editProfile());
    save->setObjectName(QStringLiteral("saveProfileButton"));
    save->setFixedButtonWidth(160);
    auto* fade = new QGraphicsOpacityEffect(save);
    save->setGraphicsEffect(fade);
    QPointer<ProfileController> guard(&controller);
    // The action, the disabled flag and the opacity are set together from one value, so the button
    // cannot look enabled without having an action. The guard is tested both here and at the
    // click, as the controller may be gone by either time. The save is started and not awaited.
    bindObservable(controller.isFormChanged, save, [save, fade, guard] {
        const bool changed = guard && guard->isFormChanged.value();
        save->setAction(changed ? ZButtonBase::Action([guard] {
            if (guard)
                guard->updateUserProfile();
        })
                                : ZButtonBase::Action());
        save->setDisabledFlag(!changed);
        fade->setOpacity(changed ? 1.0 : 0.7);
    });
    column->addWidget(save);
}

// Makes the drop-down for the current code and language, or keeps the present one if neither has
// changed. It is called by build() and on changes of selectedCountryCode.
void ProfileForm::buildCountry()
{
    if (!m_controller || !m_countryBox)
        return;
    ProfileController& controller = *m_controller;
    const QString language = ShellServices::languageCode();
    const QString code = controller.selectedCountryCode.value();
    // Code "VN" with language "en" gives "country_VN_en". A change of either part gives another
    // text, which is what triggers the replacement below.
    const QString identity = QStringLiteral("country_") + code + QLatin1Char('_') + language;
    if (m_country && identity == m_countryIdentity)
        return;
    if (m_country) {
        m_countryBox->layout()->removeWidget(m_country);
        m_country->hide();
        m_country->deleteLater(); // it may be the one that was just chosen from
    }
    m_countryIdentity = identity;
    QList<ZDropdownApp<QString>::Entry> entries;
    for (const Country& country : countryList())
        entries.append({countryLabel(country, language), country.code});
    // Stays empty for a code that is not in the supported list, so nothing is preselected instead
    // of a value with no matching entry.
    std::optional<QString> selected;
    if (supportedCountryCodes().contains(code))
        selected = code;
    ZDropdownOptions options;
    options.hintText = t().profile().selectCountry();
    options.menuHeight = 300;
    QPointer<ProfileController> guard(&controller);
    auto* dropdown = new ZDropdownApp<QString>(
        entries, selected,
        [guard](const QString& chosen) {
            if (!guard)
                return;
            // Set before selectedCountryCode, whose change runs buildCountry() and replaces the
            // very drop-down this callback belongs to. Whatever reacts to that change already
            // finds the new code in countryController.
            guard->countryController = chosen;
            guard->selectedCountryCode = chosen;
        },
        options);
    dropdown->setObjectName(identity);
    m_country = dropdown;
    m_countryBox->layout()->addWidget(dropdown);
}

ProfileScreen::ProfileScreen(ServiceContainer& container, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProfileScreen"));
    auto* content = new QWidget;
    // The maximum includes the side margins: 848 less 24 on each side leaves 800 for the forms.
    content->setMaximumWidth(800 + 48);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(0);
    column->addWidget(new ProfileForm(&container.find<ProfileController>()));
    column->addSpacing(ZSpacing::xxl);
    column->addWidget(new ProfileDivider);
    auto* password = new ChangePasswordForm(&ChangePasswordController::registeredIn(container));
    password->setMaximumWidth(ZLayoutMetrics::accountFormMaxWidth);
    column->addWidget(password);
    column->addSpacing(ZSpacing::xxl);
    // Takes up spare height, so the forms stay together at the top of a tall window.
    column->addStretch(1);

    // The scroll area stretches this outer widget to its viewport, while the content inside stops
    // at its maximum width and is centred by the layout. In a viewport 1200 wide the content takes
    // 848, with 176 free on each side.
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 16, 0, 0);
    pageLayout->addWidget(content);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    ZSiteTemplate::Options options;
    options.content = scroll;
    auto* site = new ZSiteTemplate(container, options);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(site);
}

} // namespace zarvi
