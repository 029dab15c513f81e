/*
 * Shows the saved-prompts page inside the site template. The content comes from a factory that
 * another part of the program installs, or is a plain heading when there is none. The factory sits
 * in one process-wide slot that is read while a screen is being constructed, so it has to be set
 * first; setting it later leaves existing screens as they are. The heading rewrites its own texts
 * when the language changes.
 */
#include "features/preferences/saved_prompts/user_prompts_screen.h"

#include "common/widgets/layout/z_site_template.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_style_sheets.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zarvi {

namespace {

UserPromptsScreen::ContentFactory& factory()
{
    // A function-local static is built on first use, so a factory can be installed from another
    // source file's static initialisation without meeting an unbuilt slot.
    static UserPromptsScreen::ContentFactory installed;
    return installed;
}

// The page's heading alone, while the saved-prompts page is not part of the
// program.
class UserPromptsHeading : public QWidget {
public:
    UserPromptsHeading()
    {
        setObjectName(QStringLiteral("userPromptsHeading"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(32, 32, 32, 32);
        column->setSpacing(ZSpacing::s);
        m_title = new QLabel(this);
        m_title->setFont(zText().headlineSmall.font());
        m_title->setStyleSheet(ZStyleSheets::textColour(zPalette().textPrimary));
        m_subtitle = new QLabel(this);
        m_subtitle->setWordWrap(true);
        m_subtitle->setFont(zText().bodyMedium.font());
        m_subtitle->setStyleSheet(ZStyleSheets::textColour(zPalette().textHint));
        column->addWidget(m_title);
        column->addWidget(m_subtitle);
        column->addStretch(1);
        retranslate();
        // With this as the context the connection ends with the widget, so the lambda cannot reach
        // deleted labels.
        connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { retranslate(); });
    }

private:
    void retranslate()
    {
        m_title->setText(t().routes().userPrompts());
        m_subtitle->setText(t().addons().userPromptsSubTitle());
    }
    QLabel* m_title;
    QLabel* m_subtitle;
};

} // namespace

void UserPromptsScreen::setContentFactory(ContentFactory made)
{
    factory() = std::move(made);
}

bool UserPromptsScreen::hasContentFactory()
{
    return bool(factory());
}

UserPromptsScreen::UserPromptsScreen(ServiceContainer& container, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("userPromptsScreen"));
    // The first call fetches the slot, the second runs the stored function. Calling an empty
    // std::function would throw, hence the test.
    m_content = factory() ? factory()() : new UserPromptsHeading;
    ZSiteTemplate::Options options;
    options.content = m_content;
    options.useLayout = true;
    options.showSidebar = true;
    options.showGradientOverlay = false;
    m_template = new ZSiteTemplate(container, options);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_template);
}

} // namespace zarvi
