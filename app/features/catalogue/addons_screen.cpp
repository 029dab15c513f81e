/*
 * Builds the catalogue and favourites pages: a framed column whose titled header holds the search
 * field, with the card grid below. One `favorites` flag picks the texts, the observables and the
 * search call, so both pages share the same widgets. Typed text goes into the controller's
 * observable and then into its search, and a change of that observable made elsewhere comes back
 * into the field through a binding. The catalogue page also asks the controller to load after its
 * first frame and on each return to the foreground. Without a controller the widgets are still
 * built, but nothing is searched or loaded.
 */
#include "features/catalogue/addons_screen.h"

#include "common/widgets/header/z_section_header.h"
#include "common/widgets/layout/z_site_template.h"
#include "common/widgets/z_svg_icon.h"
#include "common/widgets/z_text_app_field.h"
#include "core/frame.h"
#include "features/catalogue/addon_controller.h"
#include "features/catalogue/addons_grid.h"
#include "features/services/preferences/saved_images_controller.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarvi {

namespace {

// The result points into the controller and is null without one, so callers test the controller or
// the result before using it.
Observable<QString>* fieldOf(AddonController* controller, bool favorites)
{
    if (!controller)
        return nullptr;
    return favorites ? &controller->favoriteSearchField : &controller->searchField;
}

// The clear button's visibility follows this text. search() writes the observable of fieldOf() and
// leaves this one to the controller.
Observable<QString>* mirrorOf(AddonController* controller, bool favorites)
{
    if (!controller)
        return nullptr;
    return favorites ? &controller->favoriteSearchText : &controller->searchText;
}

// The frame is returned without a parent; both callers add it to their layout at once, which gives
// it one.
QWidget* framed(ServiceContainer& container, QWidget* content)
{
    ZSiteTemplate::Options options;
    options.content = content;
    return new ZSiteTemplate(container, options);
}

} // namespace

// ---- AddonSearchField ------------------------------------------------------

AddonSearchField::AddonSearchField(AddonController* catalogue, bool favorites, QWidget* parent)
    : QWidget(parent), m_favorites(favorites), m_controller(catalogue)
{
    setObjectName(favorites ? QStringLiteral("favoriteSearchField") : QStringLiteral("addonSearchField"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ZTextAppField::Options options;
    options.hint = LocaleSettings::instance().currentTranslations().addons().searchHint();
    options.maxLines = 1;
    options.maxLength = AddonController::kSearchMaxLength;
    options.prefixPicture = kSearchIcon;
    // Dark text: the theme fills these fields white.
    options.textStyle = zText().bodyMedium.withColor(zPalette().textDark);
    m_field = new ZTextAppField(options);
    layout->addWidget(m_field);

    m_clear = new QToolButton;
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setAutoRaise(true);
    // Drawn once, for the pixel ratio the widget has while it is being built.
    m_clear->setIcon(QIcon(
        ZSvgIcon::pixmap(kClearIcon, ZLayoutMetrics::iconSmallSize(), QColor(0xA3, 0xA3, 0xA3), devicePixelRatioF())));
    m_clear->setIconSize(ZLayoutMetrics::iconSmallSize());
    m_clear->setFixedSize(ZLayoutMetrics::iconButtonSize());
    m_clear->setStyleSheet(ZStyleSheets::plainToolButton());
    m_field->setSuffix(m_clear);
    connect(m_clear, &QToolButton::clicked, this, &AddonSearchField::clear);

    // The controller's current text goes in before the change handler is set, so filling the field
    // cannot start a search.
    if (Observable<QString>* text = fieldOf(m_controller, m_favorites))
        m_field->setText(text->value());
    m_field->setOnChanged([this](const QString& text) { search(text); });
    if (Observable<QString>* mirror = mirrorOf(m_controller, m_favorites)) {
        bindObservable(*mirror, m_clear, [this, mirror] { m_clear->setVisible(!mirror->value().isEmpty()); });
    } else {
        m_clear->hide();
    }
    if (Observable<QString>* text = fieldOf(m_controller, m_favorites)) {
        // Typing also ends up here, because search() sets this observable. The comparison finds
        // the same text then and leaves the field alone; only a change from elsewhere is written
        // into it.
        bindObservable(*text, m_field, [this, text] {
            if (m_field->text() != text->value())
                m_field->setText(text->value());
        });
    }
    fitWindow();
}

int AddonSearchField::widthFor(int windowWidth)
{
    switch (ZResponsiveWidget::frameForWidth(windowWidth)) {
    case ZResponsiveWidget::Frame::desktop:
        return kDesktopWidth;
    case ZResponsiveWidget::Frame::tablet:
        return kTabletWidth;
    // Frames other than desktop and tablet have no room for the field; fitWindow() takes the 0 as
    // the sign to hide it.
    default:
        return 0;
    }
}

void AddonSearchField::search(const QString& text)
{
    if (!m_controller)
        return;
    // The observable is set before the search starts, so it already holds the new text while the
    // search call runs.
    fieldOf(m_controller, m_favorites)->set(text);
    if (m_favorites)
        m_controller->searchFavoriteQuery(text);
    else
        m_controller->searchQuery(text);
}

void AddonSearchField::clear()
{
    // The search is called outright, so showing everything again does not depend on whether
    // setText() reports a change.
    m_field->setText(QString());
    search(QString());
}

void AddonSearchField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWidget* top = window();
    // The field is built without a parent and may be moved to another window later, so the window
    // to watch is looked up on each show. The old filter is removed first; otherwise resizes of
    // the former window would still reach this field.
    if (top != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        if (top && top != this)
            top->installEventFilter(this);
    }
    fitWindow();
}

bool AddonSearchField::eventFilter(QObject* watched, QEvent* event)
{
    // Only the watched window's resizes matter. The event is passed on, so the window still
    // handles it itself.
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        fitWindow();
    return QWidget::eventFilter(watched, event);
}

void AddonSearchField::fitWindow()
{
    QWidget* top = window();
    // Until the field sits in a window, window() returns the field itself, whose own width says
    // nothing about the space. A width of 400 + 1366 = 1766 stands in until showEvent() measures
    // the real window.
    const int wanted = widthFor(top && top != this ? top->width() : kDesktopWidth + 1366);
    if (wanted == 0) {
        // Only the inner field is hidden. This widget stays in its layout at width 0 and keeps
        // watching the window, so widening it brings the field back.
        setFixedWidth(0);
        m_field->hide();
        return;
    }
    m_field->show();
    setFixedWidth(wanted);
}

// ---- AddonsDesktopScreen ---------------------------------------------------

AddonsDesktopScreen::AddonsDesktopScreen(AddonController* catalogue, bool favorites, QWidget* parent) : QWidget(parent)
{
    setObjectName(favorites ? QStringLiteral("addonFavoriteContent") : QStringLiteral("addonsContent"));
    const Translations& tr = LocaleSettings::instance().currentTranslations();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZLayoutMetrics::listPageMargins());
    column->setSpacing(ZSpacing::l);
    ZSectionHeader::Options header;
    header.title = favorites ? tr.addons().favoriteTitle() : tr.addons().title();
    header.subtitle = favorites ? tr.addons().favoriteSubTitle() : tr.addons().subTitle();
    // The builder below can run after this constructor has returned. The guarded pointer turns
    // null if the controller is gone by then, and the field is built unbound.
    const QPointer<AddonController> holder(catalogue);
    header.action = std::make_shared<const ZElementBuilder>(
        [holder, favorites]() -> QWidget* { return new AddonSearchField(holder, favorites); });
    header.pushToHeader = true;
    auto* section = new ZSectionHeader(header);
    column->addWidget(section);
    m_grid = new AddonsGrid(catalogue, favorites);
    column->addWidget(m_grid, 1);
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, section, [section, favorites] {
        const Translations& now = LocaleSettings::instance().currentTranslations();
        // Starts from the section's present options, so the search field's builder and the header
        // placement survive; only the two texts are replaced. With the section as context, the
        // connection ends when it is destroyed.
        ZSectionHeader::Options changed = section->options();
        changed.title = favorites ? now.addons().favoriteTitle() : now.addons().title();
        changed.subtitle = favorites ? now.addons().favoriteSubTitle() : now.addons().subTitle();
        section->setOptions(changed);
    });
}

// ---- AddonsScreen ----------------------------------------------------------

AddonsScreen::AddonsScreen(ServiceContainer& container, AddonController* catalogue, QWidget* parent)
    : QWidget(parent), m_catalogue(catalogue), m_content(new AddonsDesktopScreen(catalogue, false))
{
    setObjectName(QStringLiteral("addonsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(framed(container, m_content));
    // Without a GUI application object there is no state to follow, and the page loads only after
    // its first frame.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &AddonsScreen::applicationStateChanged);
    afterNextFrame(this, [this, holders = &container] {
        startLoad();
        SavedImagesController::ensureRegistered(*holders).reloadAndCheck(this);
    });
}

void AddonsScreen::applicationStateChanged(Qt::ApplicationState state)
{
    // Other states, such as inactive or hidden, start nothing.
    if (state == Qt::ApplicationActive)
        startLoad();
}

void AddonsScreen::startLoad()
{
    if (m_catalogue)
        m_catalogue->refreshAddons(); // unforced, not awaited
}

// ---- AddonFavoriteScreen ---------------------------------------------------

AddonFavoriteScreen::AddonFavoriteScreen(ServiceContainer& container, AddonController* catalogue, QWidget* parent)
    : QWidget(parent), m_content(new AddonFavoriteDesktopScreen(catalogue))
{
    // Unlike the catalogue page, this constructor starts no load and does not follow the
    // application state.
    setObjectName(QStringLiteral("addonFavoriteScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(framed(container, m_content));
}

} // namespace zarvi
