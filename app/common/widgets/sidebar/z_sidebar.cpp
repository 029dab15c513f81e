/*
 * Builds and paints the navigation column: logo, version line with update badge, scrolling menu
 * and language picker. Page and logout taps go through the SidebarController taken from the
 * container, while update checks go to FrameServices. The constructor creates the menu rows and
 * headings first and lets retranslate() fill in their texts, and localeChanged runs it again
 * later. The version label and the picker listen to localeChanged on their own. The badge depends
 * on two inputs that may arrive in either order: the installed version, read one event-loop turn
 * after construction, and the registered release.
 */
#include "common/widgets/sidebar/z_sidebar.h"

#include "common/widgets/app_version_widget.h"
#include "common/widgets/layout/z_frame_services.h"
#include "common/widgets/sidebar/sidebar_controller.h"
#include "common/widgets/sidebar/z_menu_item.h"
#include "common/widgets/z_dropdown_app.h"
#include "common/widgets/z_paint.h"
#include "common/widgets/z_svg_icon.h"
#include "config/app_config.h"
#include "core/service_container.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/storage/key_value_store.h"
#include "utils/theme/z_app_theme.h"
#include "utils/version/app_update_utils.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarvi {

namespace {
// Null when the defaults hold no accessor; both callers test the pointer before using it.
Observable<AppReleaseModel>* registeredLatestRelease()
{
    // At run time the controller registered at start; elsewhere none is
    // created here, so no release lookup starts from drawing a sidebar.
    const auto& latestRelease = FrameServices::defaults().latestRelease;
    return latestRelease ? latestRelease() : nullptr;
}

const QColor kMuted(0xC8, 0xC8, 0xC8);
// Shared by paintEvent() and the scroll area's palettes, so that the menu shows no seam against
// the panel around it.
const QColor kPanel(0x0A, 0x0A, 0x0B);

// The logo; a tap opens the catalogue through the sidebar's rules.
class SidebarLogo : public QWidget {
public:
    explicit SidebarLogo(SidebarController& controller) : m_controller(&controller)
    {
        setFixedHeight(32);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // 132 x 32 picture, at the left.
        ZSvgIcon::paint(p, ZSidebar::kLogo, QRectF(0, 0, 132, 32));
    }
    // Taking the press here keeps it from travelling up to ZSidebar::mousePressEvent(), which
    // would clear the workspace's selection.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        // Letting go outside the logo cancels the tap. The position is relative to this widget, as
        // rect() is.
        if (m_controller && rect().contains(event->position().toPoint()))
            m_controller->menuOnTap(ZRoutes::addons);
    }

private:
    // Turns null when the controller is destroyed, so a late tap does nothing instead of reaching
    // a dead object.
    QPointer<SidebarController> m_controller;
};
} // namespace

// ---- ZSidebarVersionLabel ----------------------------------------------

ZSidebarVersionLabel::ZSidebarVersionLabel(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The badge text is read from the translations while painting, so a repaint is enough to
    // change its language.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] {
        updateGeometry();
        update();
    });
    // Connected once, here: the release has to be registered before the label is built for its
    // later changes to be followed.
    if (Observable<AppReleaseModel>* latestRelease = registeredLatestRelease())
        connect(latestRelease, &ObservableBase::changed, this, &ZSidebarVersionLabel::evaluate);
    // The package information answers on the next turn of the event loop.
    QPointer<ZSidebarVersionLabel> self(this);
    // Until this queued call runs, m_installed has no value and evaluate() finds no update. Qt
    // drops the call if the label dies first, and the QPointer checks the same thing again.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            self->m_installed = FrameServices::installedVersion();
            self->evaluate();
            self->updateGeometry();
        },
        Qt::QueuedConnection);
}

// An unknown version or an unregistered release counts as no update. A newer release without a
// download address is not announced either, as both conditions must hold at the end.
bool ZSidebarVersionLabel::announcesUpdate(const QString& installed)
{
    if (installed.isEmpty())
        return false;
    Observable<AppReleaseModel>* latestRelease = registeredLatestRelease();
    if (!latestRelease)
        return false;
    const AppUpdateEvaluation evaluation = AppUpdateUtils::evaluate(installed, latestRelease->value());
    return evaluation.status == AppUpdateStatus::updateAvailable && evaluation.hasDownloadUrl();
}

// Runs when the version arrives and whenever the release changes. Both inputs are read afresh each
// time, so it does not matter which comes first.
void ZSidebarVersionLabel::evaluate()
{
    m_updateAnnounced = announcesUpdate(m_installed.value_or(QString()));
    updateGeometry();
    update();
}

QString ZSidebarVersionLabel::text() const
{
    return AppVersionWidget::lineFor(
        AppVersionWidget::versionText(m_installed.value_or(QString()), AppConfig::instance().environment()));
}

QSize ZSidebarVersionLabel::sizeHint() const
{
    // 280 - 48 = 232 wide. The sidebar's margins leave 248, and the Expanding policy lets the
    // label grow into it, while the Fixed one holds the height at 24.
    return {ZSidebar::kWidth - 48, 24};
}

void ZSidebarVersionLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZTextStyle style = zText().bodySmall.withSize(12).withColor(m_updateAnnounced ? kOrange : kMuted);
    const QFontMetrics metrics(style.font());
    QString line = text();
    int badgeWidth = 0;
    const QString badge = t().appUpdate().updateAvailableBadge();
    const QFont badgeFont = ZAppTheme::font(11, 600);
    // The 14 extra pixels are 7 on each side of the badge text. The width stays 0 without an
    // update, which also switches off the gap below.
    if (m_updateAnnounced)
        badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(badge) + 14;
    // Keeps space for the badge and an 8 px gap. With a width of 248 and a badge of 60, the
    // version line gets 180.
    const int room = width() - (badgeWidth ? badgeWidth + 8 : 0);
    line = metrics.elidedText(line, Qt::ElideRight, room);
    zpaint::text(p, QRectF(0, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter, line, style);
    if (m_updateAnnounced) {
        // Placed after the line as drawn, not at the right edge. The line was elided to fit the
        // room first, so the pill ends at 180 + 8 + 60 = 248 at the furthest and is not cut off.
        const QRectF pill(metrics.horizontalAdvance(line) + 8, (height() - 18) / 2.0, badgeWidth, 18);
        QPainterPath path;
        // The half-pixel inset puts the 1 px outline on whole pixels and inside the pill's bounds.
        path.addRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
        QColor fill = kOrange;
        fill.setAlphaF(0.15);
        QColor border = kOrange;
        border.setAlphaF(0.4);
        p.fillPath(path, fill);
        p.setPen(QPen(border, 1));
        p.drawPath(path);
        p.setFont(badgeFont);
        // Sets the pen again because the outline left a 40 % orange one, which would make the text
        // pale.
        p.setPen(kOrange);
        p.drawText(pill, Qt::AlignCenter, badge);
    }
}

void ZSidebarVersionLabel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (rect().contains(event->position().toPoint()))
        FrameServices::checkForUpdatesManually();
}

// ---- ZLanguagePicker ---------------------------------------------------

namespace {
// The default branch serves zhCn and any locale without a case of its own.
QString flagPath(AppLocale locale)
{
    switch (locale) {
    case AppLocale::vi:
        return QStringLiteral(":/zarvi/images/content/vi-flag.png");
    case AppLocale::en:
        return QStringLiteral(":/zarvi/images/content/en-flag.png");
    default:
        return QStringLiteral(":/zarvi/images/content/cn-flag.png");
    }
}
// The order here is the order of the picker's rows. Rows are turned into locales and back by index
// alone, so items must be added in exactly this order.
const QList<AppLocale> kLocales = {AppLocale::vi, AppLocale::en, AppLocale::zhCn};
} // namespace

// Each language is named in itself, so the rows read the same in every locale and need no
// retranslation.
QString ZLanguagePicker::nativeName(AppLocale locale)
{
    switch (locale) {
    case AppLocale::vi:
        return QStringLiteral("Ti\u1EBFng Vi\u1EC7t");
    case AppLocale::en:
        return QStringLiteral("English");
    default:
        return QStringLiteral("\u4E2D\u6587");
    }
}

// Each flag is a pair of Unicode regional indicator letters: V and N, U and S, C and N.
QString ZLanguagePicker::emojiFlag(AppLocale locale)
{
    switch (locale) {
    case AppLocale::vi:
        return QStringLiteral("\U0001F1FB\U0001F1F3");
    case AppLocale::en:
        return QStringLiteral("\U0001F1FA\U0001F1F8");
    default:
        return QStringLiteral("\U0001F1E8\U0001F1F3");
    }
}

// Returns a null pixmap when the picture cannot be loaded; callers test for it and fall back to
// emojiFlag(). At a ratio of 2.5 the whole part is 2, so the badge is 32 pixels wide.
QPixmap ZLanguagePicker::flag(AppLocale locale, qreal devicePixelRatio)
{
    // Decoded at 16 times the whole part of the pixel ratio.
    const int side = 16 * qMax(1, int(devicePixelRatio));
    QImage image(flagPath(locale));
    if (image.isNull())
        return {};
    // Shown as a round badge.
    QImage round(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Without this, the corners outside the circle would show
    // them.
    round.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is converted below.
        QPainter p(&round);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        circle.addEllipse(QRectF(0, 0, side, side));
        p.setClipPath(circle);
        p.drawImage(QRectF(0, 0, side, side), image);
    }
    QPixmap pixmap = QPixmap::fromImage(round);
    // Makes the logical size 16 x 16 again: 32 pixels at a ratio of 32 / 16 = 2.
    pixmap.setDevicePixelRatio(side / 16.0);
    return pixmap;
}

// Touches no combo box itself. An existing picker follows through its own localeChanged handler,
// so a locale chosen elsewhere shows up in the same way.
void ZLanguagePicker::choose(AppLocale locale)
{
    LocaleSettings::instance().setLocale(locale);
    LocaleSettings::storeLocale(KeyValueStore::instance(), locale);
}

ZLanguagePicker::ZLanguagePicker(QWidget* parent) : QComboBox(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(44);
    setIconSize(QSize(16, 16));
    // Adds one row per locale, in list order. A missing picture puts the emoji into the row's text
    // instead of an icon.
    for (AppLocale locale : kLocales) {
        const QPixmap picture = flag(locale, devicePixelRatioF());
        if (picture.isNull())
            addItem(emojiFlag(locale) + QLatin1Char(' ') + nativeName(locale), int(locale));
        else
            addItem(QIcon(picture), nativeName(locale), int(locale));
    }
    // Brings the row in line with the current locale. Signals are blocked so that this does not
    // look like a change made in the box. A locale outside kLocales gives index -1, which leaves
    // no row selected.
    auto sync = [this] {
        const QSignalBlocker block(this);
        setCurrentIndex(int(kLocales.indexOf(LocaleSettings::instance().currentLocale())));
    };
    sync();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, sync);
    // activated comes only from the user, not from setCurrentIndex(), so sync cannot lead back
    // into choose(). It also fires when the current row is picked again.
    connect(this, &QComboBox::activated, this, [](int index) {
        if (index >= 0 && index < kLocales.size())
            choose(kLocales.at(index));
    });
    // The list in the drop-downs' dark colours (a palette alone gave way to
    // the style's light list).
    view()->setStyleSheet(ZDropdownAppBase::listStyleSheet());
}

QSize ZLanguagePicker::sizeHint() const
{
    // 280 - 32 = 248, exactly what the sidebar's side margins of 16 leave.
    return {ZSidebar::kWidth - 32, 44};
}

// Draws the closed box entirely by itself, without the base class, so flag, text and chevron are
// placed by hand here. The open list is still drawn by the view.
void ZLanguagePicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the 1 px border falls on whole pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    zpaint::roundedRect(p, r, 8, zPalette().surfaceField);
    zpaint::roundedBorder(p, r, 8, hasFocus() ? zPalette().primary : zPalette().borderChip, 1);
    const int index = currentIndex();
    qreal x = 12;
    // With no row selected, only the frame and the chevron are drawn.
    if (index >= 0) {
        const AppLocale locale = kLocales.value(index);
        const QPixmap picture = flag(locale, devicePixelRatioF());
        QString label = nativeName(locale);
        if (!picture.isNull()) {
            p.drawPixmap(QPointF(x, (height() - 16) / 2.0), picture);
            // Moves the text past the 16 px flag and a 10 px gap, to x = 38. The 36 px kept free
            // at the right hold the chevron: at a width of 248 the text ends at 212 and the
            // chevron runs from 218 to 236.
            x += 16 + 10;
        } else {
            label = emojiFlag(locale) + QLatin1Char(' ') + label;
        }
        zpaint::text(p, QRectF(x, 0, width() - x - 36, height()), Qt::AlignLeft | Qt::AlignVCenter, label,
                     zText().bodyMedium);
    }
    ZSvgIcon::paint(p, QStringLiteral(":/zarvi/icons/chevron-down.svg"),
                    QRectF(width() - 12 - 18, (height() - 18) / 2.0, 18, 18), kMuted);
}

// ---- ZSidebar ----------------------------------------------------------

ZSidebar::ZSidebar(ServiceContainer& container, QWidget* parent) : QWidget(parent), m_container(container)
{
    setFixedWidth(kWidth);
    // The background comes from paintEvent(), not from a style sheet.
    setAttribute(Qt::WA_StyledBackground, false);
    // Fetched before any child is built, because the logo and each menu row receive it.
    SidebarController& controller = SidebarController::instance(m_container);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 24, 16, 20);
    column->setSpacing(0);

    // Created without a parent, like the widgets below. Adding them to a layout installed on a
    // widget gives them that widget as parent and owner.
    m_logo = new SidebarLogo(controller);
    column->addWidget(m_logo);
    column->addSpacing(10);
    m_version = new ZSidebarVersionLabel;
    column->addWidget(m_version);
    column->addSpacing(16);
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    // A plain QWidget does not fill itself with its palette colour unless asked to; without this
    // the line would not show.
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, zPalette().borderDark);
    divider->setPalette(dividerPalette);
    column->addWidget(divider);
    column->addSpacing(12);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the menu take the viewport's width, which fits with the horizontal scroll bar being
    // off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area, its viewport and the menu all get the panel colour. Otherwise the default
    // background would cover what paintEvent() draws.
    QPalette panelPalette = scroll->palette();
    panelPalette.setColor(QPalette::Window, kPanel);
    panelPalette.setColor(QPalette::Base, kPanel);
    scroll->setPalette(panelPalette);
    scroll->viewport()->setPalette(panelPalette);
    auto* menu = new QWidget;
    menu->setPalette(panelPalette);
    auto* menuColumn = new QVBoxLayout(menu);
    menuColumn->setContentsMargins(0, 0, 0, 16);
    menuColumn->setSpacing(6);

    // Adds a row to both m_items and the layout, so the order of the calls below is the order on
    // screen. The label is not set here; retranslate() finds it by route.
    auto entry = [&](const QString& route, const QString& asset, std::optional<char32_t> glyph = std::nullopt,
                     std::function<void()> onTap = {}) {
        ZMenuItem::Options options;
        options.route = route;
        options.assetIcon = asset;
        options.icon = glyph;
        options.onTap = std::move(onTap);
        auto* item = new ZMenuItem(std::move(options), controller);
        m_items.append(item);
        menuColumn->addWidget(item);
        return item;
    };
    // Adds a divider and an empty heading. The key path is kept beside the label so that
    // retranslate() can look the text up again in each language.
    auto section = [&](const QString& keyPath) {
        menuColumn->addSpacing(10);
        auto* line = new QWidget;
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        QPalette pal = line->palette();
        pal.setColor(QPalette::Window, zPalette().borderDark);
        line->setPalette(pal);
        menuColumn->addWidget(line);
        menuColumn->addSpacing(8);
        auto* label = new QLabel;
        label->setFont(ZAppTheme::font(11, 600));
        QPalette labelPalette = label->palette();
        labelPalette.setColor(QPalette::WindowText, QColor(0x7A, 0x7A, 0x80));
        label->setPalette(labelPalette);
        label->setContentsMargins(16, 0, 0, 2);
        menuColumn->addWidget(label);
        m_headings.append({label, keyPath});
    };

    // The badge is empty only until retranslate() runs at the end of the constructor.
    entry(ZRoutes::addons, QStringLiteral("assets/icons/addon-icon.svg"))->setBadge(QString());
    section(QStringLiteral("routes.library"));
    entry(ZRoutes::renderPhoto, QStringLiteral("assets/icons/photo-icon.svg"));
    entry(ZRoutes::addonFavorite, QStringLiteral("assets/icons/collection-addon-icon.svg"));
    entry(ZRoutes::userPrompts, QStringLiteral("assets/icons/bookmark.png"));
    section(QStringLiteral("routes.setting"));
    entry(ZRoutes::profile, QStringLiteral("assets/icons/user-circle-icon.svg"));
    entry(ZRoutes::previewSetting, QStringLiteral("assets/icons/settings-icon.svg"));
    // The action rows carry a controller constant in place of a page route. It serves as their key
    // in menuItem() and retranslate(), and the handler passed along says what a tap does.
    entry(SidebarController::kCheckForUpdates, {}, ZIconGlyph::checkForUpdates,
          [] { FrameServices::checkForUpdatesManually(); });
    // Holds the controller weakly, so a tap after its destruction does nothing.
    entry(SidebarController::kLogout, {}, ZIconGlyph::logout, [self = QPointer<SidebarController>(&controller)] {
        if (self)
            self->logoutChain();
    });
    // Takes the spare height below the last row, which keeps the rows together at the top.
    menuColumn->addStretch(1);
    scroll->setWidget(menu);
    // The only stretching item of the column: it absorbs all the remaining height and so holds the
    // language picker at the bottom.
    column->addWidget(scroll, 1);

    column->addSpacing(12);
    m_languageHeading = new QLabel;
    m_languageHeading->setFont(ZAppTheme::font(12, 500));
    QPalette headingPalette = m_languageHeading->palette();
    headingPalette.setColor(QPalette::WindowText, kMuted);
    m_languageHeading->setPalette(headingPalette);
    column->addWidget(m_languageHeading);
    column->addSpacing(8);
    m_language = new ZLanguagePicker;
    column->addWidget(m_language);

    // Must come after the rows and all headings exist, as it writes to each of them.
    retranslate();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, &ZSidebar::retranslate);
}

// Returns the first row with this route, or null when there is none. The row stays owned by the
// menu.
ZMenuItem* ZSidebar::menuItem(const QString& route) const
{
    for (ZMenuItem* item : m_items)
        if (item->route() == route)
            return item;
    return nullptr;
}

void ZSidebar::retranslate()
{
    const Translations& tr = LocaleSettings::instance().currentTranslations();
    // Keyed by the same routes as the rows. A row added in the constructor without an entry here
    // would get an empty label, since value() returns an empty string for an unknown key.
    const QHash<QString, QString> labels = {
        {ZRoutes::addons, tr.routes().addons()},
        {ZRoutes::renderPhoto, tr.routes().renderPhoto()},
        {ZRoutes::addonFavorite, tr.routes().favorites()},
        {ZRoutes::userPrompts, tr.routes().userPrompts()},
        {ZRoutes::profile, tr.routes().profile()},
        {ZRoutes::previewSetting, tr.routes().previewSetting()},
        {SidebarController::kCheckForUpdates, tr.appUpdate().checkForUpdates()},
        {SidebarController::kLogout, tr.general().logout()},
    };
    for (ZMenuItem* item : m_items) {
        item->setLabel(labels.value(item->route()));
        if (item->route() == ZRoutes::addons)
            item->setBadge(tr.general().newBadge());
    }
    for (auto& [label, key] : m_headings) {
        // Looks the heading up by its dotted key path, such as routes.library, in the current
        // translations.
        const TextEntry entry = tr[key];
        label->setText(entry.text().toUpper());
    }
    m_languageHeading->setText(tr.general().language());
}

void ZSidebar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kPanel);
    // The border lies inside the widget, on its last column: x = 279 at a width of 280.
    p.fillRect(QRect(width() - 1, 0, 1, height()), zPalette().borderDark);
}

void ZSidebar::mousePressEvent(QMouseEvent* event)
{
    // A press none of the controls took ends the workspace's multi-selection.
    event->accept();
    // The container may hold no selection; the press is then taken without any effect.
    if (auto* selection = m_container.findOrNull<WorkspaceSelection>())
        selection->clearSelection();
}

} // namespace zarvi
