/*
 * Shows the welcome page and the introduction, a pager of full-size pages stacked vertically.
 * Arrow buttons, dots, keys, wheel and drags all act on the shared OnBoardingController or its
 * pageController. Each positionChanged from that pager comes back as a new placement of the pages
 * and a repaint of the dots, so no widget here keeps a page index of its own. The controller is
 * held through QPointer, and handlers check it before use because it may be destroyed before the
 * widgets. Translated texts are filled in once at construction and again on localeChanged.
 */
#include "features/account/onboarding/on_boarding_screen.h"

#include "common/widgets/button_primary.h"
#include "common/widgets/z_login_template.h"
#include "common/widgets/z_svg_icon.h"
#include "core/clock.h"
#include "core/navigator.h"
#include "features/account/onboarding/on_boarding_controller.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace zarvi {

namespace {

// The label is created without a parent, so the caller must add it to a layout, whose widget then
// owns it. Mouse events pass through it, which lets a drag that begins on the text reach the
// screen below.
QLabel* textLabel(const ZTextStyle& style, Qt::Alignment alignment = Qt::AlignCenter)
{
    auto* label = new QLabel;
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    label->setPalette(palette);
    label->setAlignment(alignment);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A drag shorter than this is a click.
constexpr qreal kDragSlop = 6;

// The introduction's subtitle wraps at this width.
constexpr int kSubtitleWidth = 432;

} // namespace

// ---- OnBoardingPage

OnBoardingPage::OnBoardingPage(const QString& image, const QString& title, const QString& subtitle,
                               std::function<void()> onGetStarted, QWidget* parent)
    : QWidget(parent), m_image(ZSvgIcon::resolve(image))
{
    const ZPalette& pal = zPalette();
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("onBoardingPanel"));
    // The same floor of 96 is applied in paintEvent, where the panel gets its real geometry.
    m_panel->setMinimumHeight(96);
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(24, 48, 24, 40);
    layout->setSpacing(0);
    m_title = textLabel(zText().displayMedium.withColor(pal.textPrimary));
    m_title->setObjectName(QStringLiteral("onBoardingTitle"));
    m_title->setText(title);
    layout->addWidget(m_title);
    layout->addSpacing(ZSpacing::m);
    m_subtitle = textLabel(zText().bodyLarge.withColor(pal.textMuted));
    m_subtitle->setObjectName(QStringLiteral("onBoardingSubtitle"));
    m_subtitle->setFixedWidth(kSubtitleWidth);
    // Goes through the setter, after the font and the fixed width are in place, because the setter
    // measures the wrapped height with both.
    setSubtitle(subtitle);
    layout->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    layout->addSpacing(ZSpacing::xl);
    // The button starts without text; the screen supplies it through setButtonText when it
    // translates its pages.
    m_button = new ButtonPrimary(QString(), std::move(onGetStarted));
    m_button->setObjectName(QStringLiteral("getStartedButton"));
    m_button->setFixedButtonWidth(184);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
}

QString OnBoardingPage::title() const
{
    return m_title->text();
}

void OnBoardingPage::setSubtitle(const QString& subtitle)
{
    // The text has to be set before the height is measured, since heightForWidth works on the
    // label's current text. The minimum is replaced on each call, so a shorter translation lets
    // the label shrink again.
    m_subtitle->setText(subtitle);
    // The panel takes its height from the size hint, whose guess of a wrapped
    // label's lines can fall short of what the fixed width needs (a Chinese
    // subtitle lost its last pixel row): hold the height the lines take.
    m_subtitle->setMinimumHeight(m_subtitle->heightForWidth(kSubtitleWidth));
}

void OnBoardingPage::setButtonText(const QString& text)
{
    m_button->setText(text);
}

// Paints from back to front: page colour, picture, fade. It also places the panel, because its
// height follows a size hint that changes with the texts. The panel's labels and button are child
// widgets and so appear above all of this.
void OnBoardingPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ZPalette& pal = zPalette();
    p.fillRect(rect(), pal.scaffold);
    // Without a picture the page colour stays as the background and the texts remain usable.
    if (!m_image.isNull()) {
        // Cover: fill the page, cropping what sticks out, centred.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
        // The offsets turn negative on the side that is cropped. A 1000 x 1000 picture on a 1200 x
        // 800 page scales to 1200 x 1200 and starts at y = (800 - 1200) / 2 = -200, losing 200
        // pixels at the top and at the bottom.
        const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                            scaled.height());
        p.drawPixmap(target, m_image, QRectF(m_image.rect()));
    }
    // The panel over the lower edge fades from clear to the page colour.
    const int panelHeight = std::max(m_panel->sizeHint().height(), 96);
    m_panel->setGeometry(0, height() - panelHeight, width(), panelHeight);
    QLinearGradient fade(0, height() - panelHeight, 0, height());
    // The clear stop keeps the red, green and blue of the page colour, so along the fade only the
    // opacity changes.
    QColor clear = pal.scaffold;
    clear.setAlpha(0);
    fade.setColorAt(0.0, clear);
    // In a panel 200 high this stop lies 110 pixels down, where the colour is already about 84
    // percent opaque (215 of 255) behind the texts.
    fade.setColorAt(0.55, QColor(pal.scaffold.red(), pal.scaffold.green(), pal.scaffold.blue(), 215));
    fade.setColorAt(1.0, pal.scaffold);
    p.fillRect(QRect(0, height() - panelHeight, width(), panelHeight), fade);
}

// ---- OnBoardingDotNavigation

OnBoardingDotNavigation::OnBoardingDotNavigation(OnBoardingController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller)
{
    setObjectName(QStringLiteral("onBoardingDots"));
    setCursor(Qt::PointingHandCursor);
    // The size can be fixed once, as it depends on constants and not on the pager's position.
    setFixedSize(sizeHint());
    connect(&controller.pageController, &ZPageController::positionChanged, this, [this] { update(); });
}

// Room for one stretched dot, the other dots at rest and the gaps. With three pages that is 16 +
// 24 + 16 = 56 high. The height holds between pages too, because two neighbouring dots then share
// the stretch of one.
QSize OnBoardingDotNavigation::sizeHint() const
{
    const int count = OnBoardingController::kPageCount;
    return {kDot, kDot * (count - 1) + kDot * 3 + kSpacing * (count - 1)};
}

// Adds up the lengths of the dots before `index`, since each of them may be stretched. At position
// 0.5 the first two dots are 16 long, at y = 0 and y = 24, and the third is 8 long at y = 48. An
// index outside the pages gives an empty rectangle.
QRectF OnBoardingDotNavigation::dotRect(int index) const
{
    // Once the controller is gone the dots stay drawn as if on the first page.
    const qreal position = m_controller ? m_controller->pageController.position() : 0;
    qreal y = 0;
    for (int i = 0; i < OnBoardingController::kPageCount; ++i) {
        // Expanding dots: a dot grows with its nearness to the position.
        const qreal nearness = std::max(0.0, 1.0 - std::abs(position - i));
        const qreal length = kDot + kDot * 2 * nearness;
        if (i == index)
            return {0, y, qreal(kDot), length};
        y += length + kSpacing;
    }
    return {};
}

void OnBoardingDotNavigation::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal position = m_controller ? m_controller->pageController.position() : 0;
    for (int i = 0; i < OnBoardingController::kPageCount; ++i) {
        const qreal nearness = std::max(0.0, 1.0 - std::abs(position - i));
        QColor colour(Qt::white);
        // Opacity follows the same nearness as the length: 0.3 for a dot a page or more away, 0.5
        // half-way, 0.7 for the current one.
        colour.setAlphaF(0.3 + 0.4 * nearness);
        p.setBrush(colour);
        p.drawRoundedRect(dotRect(i), kDot / 2.0, kDot / 2.0);
    }
}

void OnBoardingDotNavigation::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_controller || event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    for (int i = 0; i < OnBoardingController::kPageCount; ++i) {
        // Half a gap is added above and below, so the areas of neighbouring dots meet and a click
        // between two dots still counts. At position 0 the first dot reaches from -4 to 28 and the
        // second from 28 to 44; on the shared edge the lower index wins.
        const QRectF hit = dotRect(i).adjusted(-6, -kSpacing / 2.0, 6, kSpacing / 2.0);
        if (hit.contains(at)) {
            m_controller->dotNavigationClick(i);
            return;
        }
    }
}

// ---- OnBoardingNextButton

OnBoardingNextButton::OnBoardingNextButton(OnBoardingController& controller, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("onBoardingArrows"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ZLayoutMetrics::itemGap);
    // The click handlers keep this guarded pointer instead of the reference, so a click after the
    // controller is destroyed does nothing.
    QPointer<OnBoardingController> guard(&controller);
    const auto arrow = [&](const char* name, const char* icon, auto action) {
        auto* button = new QToolButton;
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        // A click must not take the keyboard focus from the screen, or the arrow keys would stop
        // turning pages.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(44, 44);
        button->setIconSize(QSize(32, 32));
        button->setIcon(QIcon(ZSvgIcon::pixmap(QString::fromLatin1(icon), QSize(32, 32), zPalette().iconGrey, 2.0)));
        // The radius is half of the 44 pixel button, which makes the hover background a circle.
        button->setStyleSheet(
            QStringLiteral("QToolButton { border: none; border-radius: 22px; background: transparent; }"
                           "QToolButton:hover { background: rgba(255, 255, 255, 20); }"));
        // `action` is captured by value because the connection outlives this constructor and its
        // local lambdas.
        connect(button, &QToolButton::clicked, this, [guard, action] {
            if (guard)
                action(*guard);
        });
        layout->addWidget(button);
    };
    arrow("previousPageButton", ":/zarvi/icons/arrow-up-icon.svg", [](OnBoardingController& c) { c.previousPage(); });
    arrow("nextPageButton", ":/zarvi/icons/arrow-down-icon.svg", [](OnBoardingController& c) { c.nextPage(); });
}

// ---- OnBoardingScreen

const std::array<OnBoardingScreen::PageSpec, 3>& OnBoardingScreen::pages()
{
    // The titles are fixed English texts; the subtitle is the welcome text.
    static const std::array<PageSpec, 3> list{{
        {"assets/images/onboarding/onBoardingImage4.png", "Retouching automation"},
        {"assets/images/onboarding/onBoardingImage2.png", "Time-saving with AI"},
        {"assets/images/onboarding/onBoardingImage3.png", "Time-saving with AI"},
    }};
    // The order of the entries is the order of the pages, and the list is static so that the
    // returned reference stays valid.
    return list;
}

OnBoardingScreen::OnBoardingScreen(OnBoardingController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller)
{
    setObjectName(QStringLiteral("OnBoardingScreen"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, zPalette().scaffold);
    setPalette(palette);

    // The pages are children of the viewport while the dots and arrows are children of the screen,
    // so the latter stay in place when the pages move.
    m_viewport = new QWidget(this);
    m_viewport->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    QPointer<OnBoardingController> guard(m_controller);
    for (const PageSpec& spec : pages()) {
        auto* page = new OnBoardingPage(
            QString::fromLatin1(spec.image), QString::fromLatin1(spec.title), QString(),
            [guard] {
                // Get Started leaves by the same call from whichever page it is pressed on.
                if (guard)
                    guard->skipPage();
            },
            m_viewport);
        // The place in m_pages is the page number that placePages computes with.
        m_pages.append(page);
    }
    m_dots = new OnBoardingDotNavigation(*m_controller, this);
    m_arrows = new OnBoardingNextButton(*m_controller, this);
    connect(&m_controller->pageController, &ZPageController::positionChanged, this, [this] { placePages(); });
    // Must come after the pages exist: they were built with an empty subtitle and an empty button.
    retranslate();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { retranslate(); });
}

void OnBoardingScreen::retranslate()
{
    const Translations& tree = LocaleSettings::instance().currentTranslations();
    for (OnBoardingPage* page : m_pages) {
        page->setSubtitle(tree.welcome().subtitle());
        page->setButtonText(tree.registerSuccessfully().getStarted());
    }
}

// Each page lies (i - position) heights below the top. At height 800 and position 0.25 the pages
// start at -200, 600 and 1400, so the first leaves at the top as the second enters from below.
// Rounding keeps them on whole pixels.
void OnBoardingScreen::placePages()
{
    const qreal position = m_controller ? m_controller->pageController.position() : 0;
    m_viewport->setGeometry(rect());
    for (int i = 0; i < m_pages.size(); ++i)
        m_pages.at(i)->setGeometry(0, int(std::lround((i - position) * height())), width(), height());
}

void OnBoardingScreen::placeOverlays()
{
    m_dots->move(width() - 58 - m_dots->width(), height() / 2 - 50);
    // The arrows must have their final size before their height is used to keep them 24 pixels
    // above the lower edge.
    m_arrows->adjustSize();
    m_arrows->move(24, height() - 24 - m_arrows->height());
    // Both are raised above the viewport, which covers the whole screen and would otherwise hide
    // them if it were on top.
    m_dots->raise();
    m_arrows->raise();
}

void OnBoardingScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The position is counted in pages, so a resize leaves it alone and only the pixel offsets are
    // computed anew.
    placePages();
    placeOverlays();
}

void OnBoardingScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placePages();
    placeOverlays();
    // The page itself holds the focus, so the arrow keys reach it.
    setFocus(Qt::OtherFocusReason);
}

void OnBoardingScreen::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeat is left to the base class, so a key held down turns one page and not a run of
    // them.
    if (!m_controller || event->isAutoRepeat()) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Up) {
        m_controller->previousPage();
        event->accept();
    } else if (event->key() == Qt::Key_Down) {
        m_controller->nextPage();
        event->accept();
    } else {
        QWidget::keyPressEvent(event);
    }
}

// Pulling the content down brings back the page above, and pulling it up brings the one below. A
// speed of exactly zero turns nothing; the release handler then settles the pager.
void OnBoardingScreen::onVerticalDragEnd(qreal velocity)
{
    if (!m_controller)
        return;
    if (velocity > 0)
        m_controller->previousPage();
    else if (velocity < 0)
        m_controller->nextPage();
}

void OnBoardingScreen::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_controller)
        return;
    m_dragStart = event->position();
    // The drag is measured from where the pager stands now, which may be between two pages if an
    // animation is running, so the page doesn't jump when the pointer takes hold of it.
    m_dragStartPosition = m_controller->pageController.position();
    m_lastDragPoint = event->position();
    m_lastDragMs = Clock::instance().monotonicMs();
    m_dragVelocity = 0;
    m_dragged = false;
}

void OnBoardingScreen::mouseMoveEvent(QMouseEvent* event)
{
    // The height is a divisor below, so a screen without height ignores the move.
    if (!m_dragStart || !m_controller || height() <= 0)
        return;
    const qreal dy = event->position().y() - m_dragStart->y();
    if (!m_dragged && std::abs(dy) < kDragSlop)
        return;
    // From here on the movement counts in full, including the first pixels below the threshold. On
    // a screen 800 high, a pull of 200 upwards gives dy = -200 and moves the position forward by
    // 0.25.
    m_dragged = true;
    // The page follows the pointer.
    m_controller->pageController.setPosition(m_dragStartPosition - dy / height());
    const qint64 now = Clock::instance().monotonicMs();
    const qint64 elapsed = now - m_lastDragMs;
    // Two moves within the same millisecond keep the earlier speed instead of dividing by zero.
    // Otherwise 20 pixels in 10 ms make 2000 pixels a second, positive when downwards.
    if (elapsed > 0)
        m_dragVelocity = (event->position().y() - m_lastDragPoint.y()) * 1000.0 / elapsed;
    m_lastDragPoint = event->position();
    m_lastDragMs = now;
}

void OnBoardingScreen::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragStart || event->button() != Qt::LeftButton || !m_controller)
        return;
    m_dragStart.reset();
    // A press that never passed the threshold was a click and leaves the pager alone.
    if (!m_dragged)
        return;
    onVerticalDragEnd(m_dragVelocity);
    // The page view itself never rests between two pages.
    ZPageController& pager = m_controller->pageController;
    // If the end of the drag started no animation, the pager rolls to the nearest page: released
    // at 1.4 it goes back to page 1.
    if (!pager.isAnimating())
        pager.animateToPage(pager.page(), OnBoardingController::kAnimationMs, OnBoardingController::easeInToLinear());
}

void OnBoardingScreen::wheelEvent(QWheelEvent* event)
{
    // While a page is turning, further wheel steps are swallowed, otherwise one spin of the wheel
    // would run through several pages.
    if (!m_controller || m_controller->pageController.isAnimating()) {
        event->accept();
        return;
    }
    const int dy = event->angleDelta().y();
    if (dy < 0)
        m_controller->nextPage();
    else if (dy > 0)
        m_controller->previousPage();
    event->accept();
}

// ---- WelcomeScreen

WelcomeScreen::WelcomeScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WelcomeScreen"));
    const ZPalette& pal = zPalette();
    auto* column = new QWidget;
    column->setMaximumWidth(720);
    column->setMinimumWidth(600);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ZTextStyle display = zText().displayLarge.withColor(pal.textPrimary);
    // Changes the size on the local copy only; the theme's own style keeps its value.
    display.pixelSize = 64;
    m_title = textLabel(display);
    m_title->setObjectName(QStringLiteral("welcomeTitle"));
    layout->addWidget(m_title);
    layout->addSpacing(ZSpacing::l);
    m_subtitle = textLabel(zText().bodyLarge.withColor(pal.textMuted));
    m_subtitle->setObjectName(QStringLiteral("welcomeSubtitle"));
    layout->addWidget(m_subtitle);
    layout->addSpacing(ZSpacing::xxl);
    // The navigator is looked up at the click and not at construction; without a current one the
    // click has no effect.
    m_explore = new ButtonPrimary(QString(), [] {
        if (Navigator* navigator = Navigator::current())
            navigator->offNamed(ZRoutes::onBoarding);
    });
    m_explore->setObjectName(QStringLiteral("exploreButton"));
    m_explore->setFixedButtonWidth(184);
    layout->addWidget(m_explore, 0, Qt::AlignHCenter);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ZLoginTemplate(column, true));
    // Fills the labels and the button, which have no text until now, so it has to follow their
    // creation.
    retranslate();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { retranslate(); });
}

void WelcomeScreen::retranslate()
{
    const Translations& tree = LocaleSettings::instance().currentTranslations();
    m_title->setText(tree.welcome().title());
    m_subtitle->setText(tree.welcome().subtitle());
    m_explore->setText(tree.welcome().explore());
}

} // namespace zarvi
