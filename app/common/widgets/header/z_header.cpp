/*
 * Builds and paints the bar along the top of a page, and keeps it in step with the data behind it.
 * ZHeader lays out its parts once, in its constructor, and hands the same ServiceContainer to
 * those that need data. The badge button and the usage chips look up their source there when built
 * and again on registrationChanged, then follow the source's change signals. The title takes
 * another path: headerChanged from ZHeaderController makes ZHeader delete its section header and
 * build a new one. Menu button, logo and title area are shown or hidden by screen class, so
 * ZHeader also watches its window for resizes.
 */
#include "common/widgets/header/z_header.h"

#include "common/widgets/header/z_header_controller.h"
#include "common/widgets/header/z_section_header.h"
#include "common/widgets/layout/z_frame_services.h"
#include "common/widgets/layout/z_page_scaffold.h"
#include "common/widgets/sidebar/sidebar_controller.h"
#include "common/widgets/z_accessible.h"
#include "common/widgets/z_paint.h"
#include "common/widgets/z_svg_icon.h"
#include "core/exception_text.h"
#include "core/image_memory_cache.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "localization/locale_settings.h"
#include "utils/cache/zarvi_cache_manager.h"
#include "utils/constants/z_routes.h"
#include "utils/device/z_device_utils.h"
#include "utils/helpers/background_task.h"
#include "utils/theme/z_app_theme.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

namespace zarvi {

namespace {
const QColor kIconGrey(0x66, 0x70, 0x85);
const QColor kBadgeBlue(0x25, 0x57, 0xC7);
const QColor kAmber(0xF5, 0xB3, 0x1B);
const QColor kBlueAccent(0x53, 0xB1, 0xFD);
const QString kLogo = QStringLiteral(":/zarvi/logos/zarvi_logo.svg");

// A picture button without its own background (the white menu button).
class PlainIconButton : public ZButtonBase {
public:
    PlainIconButton(const QString& picture, Action action) : m_picture(picture)
    {
        setAction(std::move(action));
        setFixedSize(40, 40);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isHovered())
            zpaint::roundedRect(p, rect(), 8, zPalette().hoverOverlay);
        // A 24 pixel picture centred in the 40 pixel button: (40 - 24) / 2 = 8 on each side.
        ZSvgIcon::paint(p, m_picture, QRectF(8, 8, 24, 24), Qt::white);
    }

private:
    QString m_picture;
};

class HeaderLogo : public QWidget {
public:
    HeaderLogo()
    {
        setFixedSize(132, 32);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ZSvgIcon::paint(p, kLogo, QRectF(rect()));
    }
    // QWidget's own handler ignores a press, which passes it on to the parent; accepting it keeps
    // the click within the logo.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    // Acts on release, and only with the pointer still over the logo, so a press that is dragged
    // off does nothing.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        // Straight to the catalogue: no leave warning, no sidebar rules.
        if (rect().contains(event->position().toPoint()))
            if (Navigator* navigator = Navigator::current())
                navigator->offNamed(ZRoutes::addons);
    }
};

// One usage chip: glyph and "used/limit".
class QuotaChip : public QWidget {
public:
    QuotaChip(const QString& glyph, const QColor& iconColor, const QString& text, const QString& tooltip)
        : m_glyph(glyph), m_color(iconColor), m_text(text)
    {
        setToolTip(tooltip);
        const QFontMetrics metrics(font());
        // Left padding 10, glyph 14, gap 6, the text, right padding 12: a text 40 wide gives a
        // chip of 82. The measuring font has to match the one in paintEvent, and the text's start
        // there (x = 30) is 10 + 14 + 6.
        setFixedSize(10 + 14 + 6 + QFontMetrics(ZAppTheme::font(12, 600)).horizontalAdvance(text) + 12, 30);
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side puts the 1 pixel border on pixel centres, so it stays sharp
        // and inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        zpaint::roundedRect(p, r, 8, QColor(0x16, 0x16, 0x18));
        zpaint::roundedBorder(p, r, 8, zPalette().borderChip, 1);
        ZSvgIcon::paint(p, m_glyph, QRectF(10, (height() - 14) / 2.0, 14, 14), m_color);
        p.setFont(ZAppTheme::font(12, 600));
        p.setPen(Qt::white);
        p.drawText(QRectF(30, 0, width() - 30, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_glyph;
    QColor m_color;
    QString m_text;
};

// Flutter's ease-in-out: cubic Bezier (0.42, 0) (0.58, 1).
QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}
} // namespace

// ---- ZPulsingTaskBadge -------------------------------------------------

QString ZPulsingTaskBadge::badgeText(int count)
{
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

// Eases the whole run first, then splits the eased value t into four equal quarters, each a
// straight line between two scales. At t = 0.125, t * 4 is 0.5: step 0, halfway, so 1.0 + 0.22 *
// 0.5 = 1.11. At t = 0.5 step 2 begins, at scale 1.0. Progress outside 0..1 is clamped.
qreal ZPulsingTaskBadge::pulseScale(qreal progress)
{
    static const QEasingCurve curve = easeInOut();
    const qreal t = curve.valueForProgress(qBound(0.0, progress, 1.0));
    struct Step {
        qreal from, to;
    };
    static constexpr Step steps[] = {{1.0, 1.22}, {1.22, 1.0}, {1.0, 1.12}, {1.12, 1.0}};
    // When t is 1, t * 4 is 4, one past the last step; the cap keeps step 3 with local = 1, which
    // ends the run at 1.0.
    const int index = qMin(3, int(t * 4));
    const qreal local = t * 4 - index;
    return steps[index].from + (steps[index].to - steps[index].from) * local;
}

ZPulsingTaskBadge::ZPulsingTaskBadge(QWidget* parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
{
    // The badge lies over the task button, so clicks on it must fall through to the button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation->setDuration(kPulseMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_scale = pulseScale(value.toReal());
        update();
    });
    // Runs when a pulse reaches its end; a run cut short by stop() does not get here, which is why
    // restartPulse resets the scale itself.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_scale = 1.0;
        update();
    });
}

void ZPulsingTaskBadge::setCount(int count)
{
    // Changes only the number. The pulse has its own signal from the badge source, so a new count
    // alone does not animate.
    m_count = count;
    update();
}

void ZPulsingTaskBadge::restartPulse()
{
    // start() does nothing on a running animation, so a pulse that arrives during another one must
    // stop and rewind it first.
    m_animation->stop();
    m_scale = 1.0;
    m_animation->setCurrentTime(0);
    m_animation->start();
    update();
}

QSize ZPulsingTaskBadge::sizeHint() const
{
    return {30, 24};
}

void ZPulsingTaskBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QString text = badgeText(m_count);
    const QFont font = ZAppTheme::font(10, 700);
    // At least as wide as the pill is high (20), so with the corner radius of 10 a short count is
    // drawn as a circle; a text 20 wide gives 30.
    const qreal w = qMax<qreal>(20, QFontMetrics(font).horizontalAdvance(text) + 10);
    // Anchored at the top-right corner, scaled about its centre.
    const QRectF pill(width() - w - 1, 1, w, 20);
    p.translate(pill.center());
    p.scale(m_scale, m_scale);
    p.translate(-pill.center());
    QPainterPath path;
    path.addRoundedRect(pill, 10, 10);
    p.fillPath(path, kBadgeBlue);
    p.setPen(QPen(zPalette().scaffold, 1.5));
    p.drawPath(path);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, text);
}

// ---- ZTaskManagerHeaderButton ------------------------------------------

ZTaskManagerHeaderButton::ZTaskManagerHeaderButton(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container)
{
    setFixedSize(sizeHint());
    m_button = new ButtonSolidIcon(
        QStringLiteral(":/zarvi/icons/file-empty-icon.svg"),
        [this] {
            // The hook is looked up at each click, so one set after the button was built still
            // works; with none set, the click does nothing.
            if (FrameServices::hooks().openTaskManager)
                FrameServices::hooks().openTaskManager(this);
        },
        this);
    m_button->setPictureColor(kIconGrey);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->move(0, 4); // centred in the row; the badge uses the room above
    auto retranslate = [this] { m_button->setTooltipText(t().general().taskManagerTooltip()); };
    retranslate();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, retranslate);
    connect(&m_container, &ServiceContainer::registrationChanged, this, &ZTaskManagerHeaderButton::attach);
    // The signal reports later registrations only; this call picks up a source that is already
    // there.
    attach();
}

// Moves the button from its former badge source to the one now registered, if that differs.
// registrationChanged may concern some other service, so an unchanged source leaves the
// connections as they are.
void ZTaskManagerHeaderButton::attach()
{
    TaskBadgeSource* source = m_container.findOrNull<TaskBadgeSource>();
    if (source == m_source)
        return;
    // The former source's connections go first; otherwise it could still change the badge, or a
    // later return to it would connect twice.
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source) {
        m_connections = bindObservables({&source->badgeCount()}, this, [this] { follow(); });
        // A pulse without a badge, that is with a count of 0, is dropped and not made up for
        // later.
        m_connections.append(connect(&source->badgePulse(), &ObservableBase::changed, this, [this] {
            if (m_badge)
                m_badge->restartPulse();
        }));
    }
    // Also needed without a source: the count then reads as 0 and the old badge is removed.
    follow();
}

// Makes the badge match the source's count: none at 0 or below, otherwise one that is created on
// demand and reused while the count stays positive.
void ZTaskManagerHeaderButton::follow()
{
    const int count = m_source ? m_source->badgeCount().value() : 0;
    if (count <= 0) {
        // m_badge is a QPointer, so it turns null here and the next positive count creates a fresh
        // badge. Deleting a null one is harmless.
        delete m_badge;
        return;
    }
    if (!m_badge) {
        m_badge = new ZPulsingTaskBadge(this);
        // Over the button's top-right corner, 4 beyond it on both sides.
        m_badge->setGeometry(ButtonSolidIcon::kWidth + 4 - 34, 0, 34, 24);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        m_badge->show();
        m_badge->raise();
    }
    m_badge->setCount(count);
}

// ---- ZQuotaChips -------------------------------------------------------

ZQuotaChips::ZQuotaChips(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    connect(&m_container, &ServiceContainer::registrationChanged, this, &ZQuotaChips::attach);
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, &ZQuotaChips::rebuild);
    attach();
}

void ZQuotaChips::attach()
{
    HeaderQuotaReadings* source = m_container.findOrNull<HeaderQuotaReadings>();
    // Nothing to do when the same source is still registered, or when there is none and no
    // connection is left. On a first call without a source the row just stays empty.
    if (source == m_source && (source || !m_connection))
        return;
    disconnect(m_connection);
    m_source = source;
    if (source)
        m_connection = connect(&source->quotaChanges(), &ObservableBase::changed, this, &ZQuotaChips::rebuild);
    rebuild();
}

// Empties the row and builds the chips anew, on every reading change, source change and language
// change, since the tooltips are translated text.
void ZQuotaChips::rebuild()
{
    while (QLayoutItem* item = m_row->takeAt(0)) {
        // takeAt hands over the layout item but does not delete its widget, so both are deleted
        // here.
        delete item->widget();
        delete item;
    }
    if (!m_source)
        return;
    try {
        // A limit without a value means no chip for it. A missing used count still shows, as 0:
        // limit 10 with no count gives "0/10".
        const std::optional<int> dailyLimit = m_source->dailyLimit();
        const std::optional<int> exportLimit = m_source->exportLimit();
        if (dailyLimit)
            m_row->addWidget(
                new QuotaChip(QStringLiteral(":/zarvi/icons/image-glyph.svg"), kAmber,
                              QStringLiteral("%1/%2").arg(m_source->dailyUsed().value_or(0)).arg(*dailyLimit),
                              t().general().dailyQuota()));
        if (exportLimit)
            m_row->addWidget(
                new QuotaChip(QStringLiteral(":/zarvi/icons/download-glyph.svg"), kBlueAccent,
                              QStringLiteral("%1/%2").arg(m_source->exportUsed().value_or(0)).arg(*exportLimit),
                              t().general().exportQuota()));
    } catch (...) {
        // A reading that fails leaves no chips; what failed goes to the log.
        logUnexpected(QStringLiteral("reading the usage counters"), std::current_exception());
        // The daily chip may already be in the row when an export reading throws, so the row is
        // emptied again rather than left half filled.
        while (QLayoutItem* item = m_row->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }
}

// Reads the texts back from the row itself, in layout order, so it reports what is there and not
// what the source says now.
QStringList ZQuotaChips::chipTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_row->count(); ++i)
        if (auto* chip = dynamic_cast<QuotaChip*>(m_row->itemAt(i)->widget()))
            texts.append(chip->text());
    return texts;
}

// ---- ZHeaderAvatar -----------------------------------------------------

ZHeaderAvatar::ZHeaderAvatar(ServiceContainer& container, QWidget* parent) : QWidget(parent), m_container(container)
{
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    // Gives assistive tools the same action as a mouse click, through the same openProfile and its
    // question before leaving.
    makeAccessible(this, ZAccessibleControl::button([this] { openProfile(); }));
    bindAccessibleName(this, [] { return t().routes().profile(); });
    // Read once when the header is built.
    load(FrameServices::userPhotoUrl(m_container));
}

namespace {

// The photo through the application's image cache, decoded off the UI thread.
QCoro::Task<> loadAvatar(QPointer<ZHeaderAvatar> avatar, QString url)
{
    // The avatar can be destroyed during either wait, so the coroutine holds a QPointer to it and
    // its own copy of the url.
    const std::optional<QString> file = co_await ZarviCacheManager::instance().getSingleFile(url);
    if (!file)
        co_return; // the person glyph stays
    const QString path = *file;
    // The path is captured by copy because the lambda runs on another thread.
    auto decoding = inBackground([path] { return QImage(path); });
    const QImage image = co_await decoding;
    if (image.isNull())
        co_return;
    // Cached before the avatar is checked: even if this header is gone by now, the next one finds
    // the photo at once.
    ImageMemoryCache::instance().insert(url, image);
    if (avatar)
        avatar->setPhoto(image);
}

} // namespace

// Picks the photo's source: a blank url leaves the person glyph, a cached image is used at once,
// anything else is loaded in the background and arrives through setPhoto.
void ZHeaderAvatar::load(const QString& url)
{
    if (url.trimmed().isEmpty())
        return;
    if (std::optional<QImage> cached = ImageMemoryCache::instance().find(url)) {
        // No update() is needed, as this runs from the constructor, before the first paint.
        m_photo = *cached;
        return;
    }
    // A QCoro task starts at once and runs on after its Task object is dropped, so the result need
    // not be kept.
    loadAvatar(QPointer<ZHeaderAvatar>(this), url);
}

void ZHeaderAvatar::setPhoto(const QImage& photo)
{
    m_photo = photo;
    update();
}

void ZHeaderAvatar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath disc;
    disc.addEllipse(QRectF(rect()));
    // Painted before the photo too, so the red shows through wherever the photo is transparent.
    p.fillPath(disc, QColor(0xD9, 0x2D, 0x20));
    if (!m_photo.isNull()) {
        p.setClipPath(disc);
        // Scales the photo to cover the disc and centres it; the clip cuts off the rest. A 200 x
        // 100 photo becomes 80 x 40 and is drawn from x = (40 - 80) / 2 = -20.
        const QSizeF scaled = QSizeF(m_photo.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(
            QRectF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height()),
            m_photo);
        return;
    }
    ZSvgIcon::paint(p, QStringLiteral(":/zarvi/icons/person-glyph.svg"), QRectF(10, 10, 20, 20), Qt::white);
}

void ZHeaderAvatar::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (rect().contains(event->position().toPoint()))
        openProfile();
}

void ZHeaderAvatar::openProfile()
{
    // This local lambda hides the method of the same name, so the calls below run the lambda and
    // do not recurse. It captures nothing, so it can still run after the avatar is gone, once the
    // user has confirmed.
    auto openProfile = [] {
        if (Navigator* navigator = Navigator::current())
            navigator->offNamed(ZRoutes::profile);
    };
    if (FrameServices::shouldWarnBeforeLeave(m_container, false))
        FrameServices::confirmLeaveAiProcessing(m_container, openProfile);
    else
        openProfile();
}

// ---- ZHeader -----------------------------------------------------------

ZHeader::ZHeader(ServiceContainer& container, ZPageScaffold* scaffold, QWidget* action, bool showSidebar,
                 QWidget* parent)
    : QWidget(parent), m_container(container), m_scaffold(scaffold), m_showSidebar(showSidebar), m_action(action)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(12);

    // The button callbacks check this guarded pointer before they touch the header. m_scaffold is
    // guarded as well, so a scaffold that has been deleted makes the menu button do nothing.
    QPointer<ZHeader> self(this);
    m_menu = new PlainIconButton(QStringLiteral(":/zarvi/icons/menu-glyph.svg"), [self] {
        if (self && self->m_scaffold && self->m_scaffold->hasDrawer())
            self->m_scaffold->openDrawer();
    });
    bindAccessibleName(m_menu, [] { return t().accessibility().menu(); });
    row->addWidget(m_menu);
    m_logo = new HeaderLogo;
    row->addWidget(m_logo);
    m_titleArea = new QWidget;
    auto* titleLayout = new QHBoxLayout(m_titleArea);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_titleArea, 1);
    // With the title area hidden, the layout skips it and this expanding spacer takes the free
    // width, which keeps the items after it at the right edge.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(spacer, 0);

    // The action is optional. Adding it to the row makes the header its parent and so its owner;
    // m_action turns null if it is deleted elsewhere.
    if (action) {
        row->addWidget(action);
        action->show();
    }
    m_quota = new ZQuotaChips(m_container);
    row->addWidget(m_quota);
    auto* feedback = new ButtonSolidIcon(QStringLiteral(":/zarvi/icons/message-square-more.svg"), [self] {
        if (self && FrameServices::hooks().openFeedback)
            FrameServices::hooks().openFeedback(self);
    });
    feedback->setPictureColor(kIconGrey);
    feedback->setCursor(Qt::PointingHandCursor);
    row->addWidget(feedback);
    m_task = new ZTaskManagerHeaderButton(m_container);
    row->addWidget(m_task);
    // Holds the container by reference, as the header's members do, so the container must outlive
    // the header.
    auto* preferences = new ButtonSolidIcon(QStringLiteral(":/zarvi/icons/settings-icon.svg"), [&container] {
        SidebarController::instance(container).menuOnTap(ZRoutes::previewSetting);
    });
    preferences->setPictureColor(kIconGrey);
    preferences->setCursor(Qt::PointingHandCursor);
    bindAccessibleName(preferences, [] { return t().routes().previewSetting(); });
    row->addWidget(preferences);
    row->addWidget(new ZHeaderAvatar(m_container));

    auto retranslate = [feedback] { feedback->setTooltipText(t().general().sendFeedback()); };
    retranslate();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, retranslate);

    connect(&ZHeaderController::instance(m_container), &ZHeaderController::headerChanged, this, &ZHeader::rebuildTitle);
    // Neither the signal nor the window filter reports what was already so, hence one pass by
    // hand: the visibility first, then a title set before this header existed.
    updateResponsive();
    rebuildTitle();
}

QSize ZHeader::sizeHint() const
{
    return {QWidget::sizeHint().width(), kHeight};
}

void ZHeader::rebuildTitle()
{
    // The guarded pointer turns null here, so with an empty title titleHeader() returns null. An
    // empty title also drops the subtitle, action and leading element.
    delete m_titleHeader;
    ZHeaderController& controller = ZHeaderController::instance(m_container);
    if (controller.title().value().isEmpty())
        return;
    ZSectionHeader::Options options;
    options.title = controller.title().value();
    options.subtitle = controller.subtitle().value();
    options.action = controller.action().value();
    options.leading = controller.leading().value();
    options.pushToHeader = false;
    m_titleHeader = new ZSectionHeader(std::move(options));
    m_titleArea->layout()->addWidget(m_titleHeader);
}

// With the sidebar shown, neither menu button nor logo appears. Without it the logo always shows,
// joined by the menu button on a narrow screen. The title area depends on the screen class alone.
void ZHeader::updateResponsive()
{
    m_desktop = ZDeviceUtils::isDesktopScreen(this);
    m_menu->setVisible(!m_showSidebar && !m_desktop);
    m_logo->setVisible(!m_showSidebar);
    m_titleArea->setVisible(m_desktop);
}

bool ZHeader::event(QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        QWidget* window = this->window();
        // The header may be built without a parent and placed later, or moved to another window.
        // The filter then leaves the old window and goes on the new one, so only the current
        // window's resizes count. A header that is its own window gets no filter on itself.
        if (window != m_window) {
            if (m_window)
                m_window->removeEventFilter(this);
            m_window = window;
            if (window && window != this)
                window->installEventFilter(this);
        }
        updateResponsive();
    }
    return QWidget::event(event);
}

bool ZHeader::eventFilter(QObject* watched, QEvent* event)
{
    // Only looks on: the event goes to the base class, which lets the window handle its resize as
    // usual.
    if (watched == m_window && event->type() == QEvent::Resize)
        updateResponsive();
    return QWidget::eventFilter(watched, event);
}

void ZHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), zPalette().scaffold);
    // The divider is the bottom pixel row inside the header's fixed height, painted after the fill
    // so that it stays visible.
    p.fillRect(QRect(0, height() - 1, width(), 1), zPalette().borderDark);
}

} // namespace zarvi
