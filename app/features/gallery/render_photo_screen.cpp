/*
 * Shows the gallery's photos as a grid of cards, each opening a detail page or a download dialog,
 * and asks for more pages as the end comes near. The gallery controller's observables drive the
 * desktop screen's rebuild, which picks one of three stacked views: skeleton, load error or grid.
 * The grid matches cards to photos by key, so a card that stays keeps its picture, and tells cards
 * to load once they are near the viewport. Scrolling goes back up as a signal to the screen, which
 * decides about the next page. The gallery may be absent, so each use of it is guarded.
 */
#include "features/gallery/render_photo_screen.h"

#include "common/widgets/header/z_section_header.h"
#include "common/widgets/images/network_image_source.h"
#include "common/widgets/layout/z_site_template.h"
#include "common/widgets/sidebar/sidebar_controller.h"
#include "common/widgets/z_accessible.h"
#include "common/widgets/z_load_error_widget.h"
#include "common/widgets/z_loaders.h"
#include "common/widgets/z_paint.h"
#include "common/widgets/z_spin_animation.h"
#include "common/widgets/z_svg_icon.h"
#include "core/clock.h"
#include "core/exception_text.h"
#include "core/frame.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "features/gallery/addon_render_photo_controller.h"
#include "features/gallery/detail/render_photo_download.h"
#include "features/services/connectivity/network_manager.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/image/render_photo_thumbnail_url.h"
#include "utils/popups/z_clock_animation.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace zarvi {

namespace {

// Looked up again at each call, so a handler of localeChanged that calls it writes its text in the
// language current at that moment.
const Translations& texts()
{
    return LocaleSettings::instance().currentTranslations();
}

// A small turning arc in place of a button.
class SmallSpinner : public QWidget {
public:
    explicit SmallSpinner(int size, QWidget* parent = nullptr) : QWidget(parent)
    {
        m_spin = new ZSpinAnimation(this, 1000);
        m_spin->setRunning(true);
        setFixedSize(size, size);
        // The arc lets clicks through to whatever lies beneath it, so it can't take a click meant
        // for another widget.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for the 2 px stroke, half of which falls outside the ring: a 32 px
        // spinner draws a ring 26 px across.
        const QRectF ring = QRectF(rect()).adjusted(3, 3, -3, -3);
        zpaint::spinnerArc(p, ring, 2, m_spin->progress() * 360, 270, zPalette().white);
    }

private:
    ZSpinAnimation* m_spin;
};

// The identity of a photo for deduplication and card reuse: the uuid, or the picture address when
// there is none. It is empty when both are, and callers must handle that, since otherwise all such
// photos would count as one. Unlike the comparison in openDetail, the strings are not trimmed
// here.
QString photoKey(const RenderPhotoModel& photo)
{
    return !photo.uuid.isEmpty() ? photo.uuid : photo.imageUrl;
}

// The picture of a card, decoded at its size; null when it failed.
QCoro::Task<QImage> loadCardPicture(QString url, QSize size)
{
    // Stays null when the load throws, so the caller has one test, isNull(), for both a thrown
    // error and an answer without a picture. The address and size are taken by value because the
    // coroutine may still run after the caller's own strings are gone.
    QImage picture;
    try {
        auto load = NetworkImageSource::current().load(url, size, ImageFit::contain);
        picture = co_await load;
    } catch (const std::exception&) {
        // The image source answers no picture rather than fail: a fault of ours.
        logUnexpected(QStringLiteral("the gallery card picture"), std::current_exception());
    }
    co_return picture;
}

// Loads a picture and drops the result; the point is that the image source has already been asked
// when the detail page wants it. It holds its own copies and no widget, so it may go on after the
// card that started it is destroyed.
QCoro::Task<> warm(QString url, QSize size)
{
    try {
        auto load = NetworkImageSource::current().load(url, size, ImageFit::contain);
        (void)co_await load;
    } catch (const std::exception&) {
        // The image source answers no picture rather than fail: a fault of ours.
        logUnexpected(QStringLiteral("the gallery picture warm-up"), std::current_exception());
    }
}

Navigator* navigatorOf(QWidget* widget)
{
    // The search starts at the widget itself and goes up, so the nearest enclosing navigator wins
    // over an outer one. The current navigator serves only when no ancestor is one.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* navigator = qobject_cast<Navigator*>(w))
            return navigator;
    return Navigator::current();
}

QToolButton* iconButton(const QString& name, const QString& icon, int iconSize, QWidget* parent = nullptr)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setIcon(QIcon(ZSvgIcon::pixmap(icon, QSize(iconSize, iconSize), zPalette().white, 2)));
    button->setIconSize(QSize(iconSize, iconSize));
    // 6 px of room on each side of the icon: a 20 px icon makes a 32 px button.
    button->setFixedSize(iconSize + 12, iconSize + 12);
    button->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"
                                         "QToolButton:hover{background:rgba(255,255,255,30);border-radius:4px;}"));
    return button;
}

// Lays `boxes` out in rows `spacing` apart, as many per row as fit `width`;
// returns the height used.
int wrap(const QList<QWidget*>& boxes, int width, QSize box, int spacing)
{
    // The last box in a row needs no spacing after it, hence one spacing is added to the width
    // before dividing. With 100 px boxes 10 px apart, 320 px gives 330 / 110 = 3 columns, though 3
    // × 110 is more than 320. A width below one box still gives one column, which also keeps the
    // divisions below from dividing by zero.
    const int columns = qMax(1, (width + spacing) / (box.width() + spacing));
    for (int i = 0; i < boxes.size(); ++i)
        boxes.at(i)->move((i % columns) * (box.width() + spacing), (i / columns) * (box.height() + spacing));
    // Rounds up: 7 boxes in 3 columns give (7 + 2) / 3 = 3 rows. No boxes give 0 rows, which must
    // be caught below or the height would come out as minus one spacing.
    const int rows = int((boxes.size() + columns - 1) / columns);
    return rows == 0 ? 0 : rows * box.height() + (rows - 1) * spacing;
}

// A one-line text cut with an ellipsis to the room it is given.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the whole text apart from the shown one, because fit() overwrites the label's own text
    // with the cut version. Callers must use this and not setText(), whose text would be replaced
    // at the next resize.
    void setFullText(const QString& text)
    {
        m_full = text;
        setToolTip(text);
        updateGeometry();
        fit();
    }
    // A small fixed minimum width lets a layout squeeze the label; the plain label's minimum would
    // follow its text and hold the row open.
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }
    // Measured on the full text, not on the cut one: otherwise a label that was once shortened
    // would ask for the short width and not grow back. The 8 px exceed the 4 px that fit() holds
    // back, so a 200 px text asks for 208, gets 204 to draw in and stays whole.
    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(m_full) + 8, QLabel::sizeHint().height()};
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        // A new font or style sheet changes the text's width, so both the wanted size and the cut
        // are worked out again.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            updateGeometry();
            fit();
        }
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // Always cuts from m_full, so a wider label regains letters that an earlier cut removed. The
    // lower bound of 0 covers widths under 4 px.
    void fit() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, qMax(0, width() - 4))); }
    QString m_full;
};

} // namespace

// ---- PhotoCard -------------------------------------------------------------

PhotoCard::PhotoCard(ServiceContainer& container, RenderPhotoModel photo, QWidget* parent)
    : QWidget(parent), m_container(container), m_photo(std::move(photo))
{
    setObjectName(QStringLiteral("photoCard"));
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    // Gives keyboard and assistive use the same action as a left click, since a plain QWidget has
    // no button behaviour of its own.
    makeAccessible(this, ZAccessibleControl::button([this] { openDetail(); }));
    bindAccessibleName(this, [this] { return texts().accessibility().galleryPhoto({.name = m_photo.fileName}); });
    m_fade = new ZClockAnimation(kFadeMs, this);
    // Each step of the fade repaints the card; paintEvent reads the opacity from the animation, so
    // nothing else has to be passed on.
    connect(m_fade, &ZClockAnimation::valueChanged, this, qOverload<>(&QWidget::update));

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("photoCardBar"));
    // Placed by hand at the bottom edge, which works because the card's size is fixed. The button
    // in it accepts its own mouse events, so a click on it doesn't also reach the card's
    // mouseReleaseEvent and open the detail page.
    bar->setGeometry(0, kHeight - kBarHeight, kWidth, kBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 8, 0);
    m_label = new QLabel(texts().general().download());
    m_label->setObjectName(QStringLiteral("photoCardLabel"));
    m_label->setFont(ZAppTheme::font(14, 500));
    m_label->setStyleSheet(ZStyleSheets::textColourOnClear(zPalette().white));
    row->addWidget(m_label, 1);
    m_download = iconButton(QStringLiteral("photoCardDownload"), kDownloadIcon, 20);
    row->addWidget(m_download);
    connect(m_download, &QToolButton::clicked, this, &PhotoCard::openDownload);
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this,
            [this] { m_label->setText(texts().general().download()); });
}

PhotoCard::~PhotoCard() = default;

// Lets the grid reuse a card for newer data on the same photo. The picture is thrown away only
// when its address really changed, so a refresh that brings the same addresses causes no reload
// and no new fade.
void PhotoCard::setPhoto(const RenderPhotoModel& photo)
{
    // Compared before m_photo is overwritten, and trimmed, so a difference in surrounding blanks
    // alone doesn't count as a new picture.
    const bool newPicture = photo.imageUrl.trimmed() != m_photo.imageUrl.trimmed();
    m_photo = photo;
    setAccessibleText(this, texts().accessibility().galleryPhoto({.name = m_photo.fileName}));
    if (newPicture) {
        ++m_load; // the older picture's load no longer answers
        m_picture = QImage();
        m_failed = false;
        // Back to the start of the fade, or the next picture would appear at the opacity the old
        // one had reached.
        m_fade->stop();
        m_fade->setValue(0);
        // The flag has to be cleared first because ensureLoaded() returns at once while it is set.
        // Only a card that had already been asked to load does so again now; one still out of
        // reach waits for the grid to call it.
        const bool wasRequested = m_requested;
        m_requested = false;
        if (wasRequested)
            ensureLoaded();
        update();
    }
}

// Device pixels for a card at the given screen ratio, rounded to the nearest whole one: at 1.5 a
// side of 101 px would ask for 152.
QSize PhotoCard::pixelSizeFor(qreal ratio)
{
    return {int(std::lround(kWidth * ratio)), int(std::lround(kHeight * ratio))};
}

// Starts the card's load at most once per picture address. m_requested stays set after a failure
// too, so a failed card keeps its glyph until setPhoto() brings another address.
void PhotoCard::ensureLoaded()
{
    if (m_requested)
        return;
    m_requested = true;
    const QSize size = pixelSizeFor(devicePixelRatioF());
    const QString url =
        buildRenderPhotoThumbnailUrl(m_photo.imageUrl, {.width = size.width(), .height = size.height()});
    // Everything the coroutine needs comes in as parameters, which are copied into its frame.
    // Captures would live in the temporary lambda object, which is gone at the end of this
    // statement while the load may still be running.
    m_scope.launch([](PhotoCard* self, quint64 load, QString address, QSize pixels) -> QCoro::Task<> {
        auto loading = self->m_scope.whileOpen(loadCardPicture(address, pixels));
        QImage picture = co_await loading;
        // If setPhoto() raised m_load while this load was under way, the result belongs to the
        // former picture. It must be dropped before either state is touched, so that neither its
        // image nor its failure lands on the new photo.
        if (self->m_load != load)
            co_return;
        if (picture.isNull()) {
            self->m_failed = true;
            self->update();
            co_return;
        }
        self->m_picture = std::move(picture);
        self->m_fade->forward();
        self->update();
    }(this, m_load, url, size));
}

qreal PhotoCard::pictureOpacity() const
{
    // Zero without a picture, whatever the animation's value; with one, the eased value of the
    // fade.
    return m_picture.isNull() ? 0.0 : m_fade->curved();
}

void PhotoCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    // The clip rounds the corners of everything painted after it: ground, picture and shade alike.
    p.setClipPath(clip);
    p.fillRect(rect(), QColor(0x1A, 0x1A, 0x1C));
    if (!m_picture.isNull()) {
        const qreal ratio = m_picture.devicePixelRatio() > 0 ? m_picture.devicePixelRatio() : 1;
        QSizeF natural = QSizeF(m_picture.size()) / ratio;
        // The whole picture is shown, centred, with the dark ground filling the rest. In a card of
        // 200 × 200, a 400 × 200 picture would become 200 × 100 and start 50 px down.
        QSizeF fitted = natural.scaled(QSizeF(size()), Qt::KeepAspectRatio);
        QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        p.setOpacity(pictureOpacity());
        p.drawImage(target, m_picture);
        p.setOpacity(1);
    } else if (m_failed) {
        ZSvgIcon::paint(p, QStringLiteral("assets/icons/image-glyph.svg"),
                        QRectF(width() / 2.0 - 24, height() / 2.0 - 24, 48, 48), QColor(0x8A, 0x8A, 0x8A));
    }
    // Runs from the bottom edge up, so stop 0 is the bottom and stop 1 the clear top. With the
    // painter's opacity of 0.8, the alpha is 255 × 0.8 = 204 at the bottom and about 102 two
    // fifths of the way up, which keeps the white label readable on bright pictures.
    QLinearGradient shade(0, height(), 0, 0);
    shade.setColorAt(0, QColor(0, 0, 0, 255));
    shade.setColorAt(0.4, QColor(0, 0, 0, 128));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.setOpacity(0.8);
    p.fillRect(rect(), shade);
}

void PhotoCard::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // A press that is dragged off the card and released outside opens nothing, as with an ordinary
    // button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openDetail();
}

// 800 logical pixels in device pixels, rounded up and held between 128 and 1024: a ratio of 1
// gives 800, 1.25 gives 1000, and 1.5 would give 1200 but is held at 1024.
int PhotoCard::prefetchEdgeFor(qreal ratio)
{
    return std::clamp(int(std::ceil(800 * ratio)), 128, 1024);
}

// Asks early for the pictures of the photo about to open: its own and, when it has one, the one
// before. Each is requested twice, as a thumbnail and at its own address without a size. Nothing
// is awaited, so the navigation doesn't wait for the network.
void PhotoCard::_prefetchForDetail(const RenderPhotoModel& photo, qreal ratio)
{
    const int edge = prefetchEdgeFor(ratio);
    QStringList addresses{photo.imageUrl.trimmed()};
    const QString before = photo.beforeImageUrl.value_or(QString()).trimmed();
    if (!before.isEmpty())
        addresses.append(before);
    for (const QString& address : std::as_const(addresses)) {
        if (address.isEmpty())
            continue;
        warm(buildRenderPhotoThumbnailUrl(address, {.width = edge, .height = edge}), QSize(edge, edge));
        warm(address, QSize());
    }
}

// Looks the photo up in the gallery's present list instead of passing on the card's copy, so the
// detail page gets the list's entry. The choice is logged and its pictures are requested before
// the route is pushed.
void PhotoCard::openDetail()
{
    AddonRenderPhotoController* gallery = AddonRenderPhotoController::find(m_container);
    const QList<RenderPhotoModel> list = gallery ? gallery->photos.values() : QList<RenderPhotoModel>{};
    const QString uuid = m_photo.uuid.trimmed();
    const QString url = m_photo.imageUrl.trimmed();
    std::optional<int> index;
    for (int i = 0; i < list.size(); ++i) {
        // The first entry that matches by uuid or by address wins. The uuid counts only when the
        // card has one; otherwise every entry without a uuid would match it.
        if ((!uuid.isEmpty() && list.at(i).uuid.trimmed() == uuid) || list.at(i).imageUrl.trimmed() == url) {
            index = i;
            break;
        }
    }
    const RenderPhotoModel chosen =
        index ? list.at(*index) : AddonRenderPhotoController::resolveLatestRenderPhoto(gallery, m_photo);
    AddonRenderPhotoController::logRenderPhotoSelection(
        gallery, list.isEmpty() ? std::nullopt : std::optional<int>(int(list.size())), index, chosen,
        QStringLiteral("grid"));
    _prefetchForDetail(chosen, devicePixelRatioF());
    if (Navigator* navigator = navigatorOf(this))
        navigator->toNamed(ZRoutes::renderPhotoDetail, QVariant::fromValue(chosen));
}

void PhotoCard::openDownload()
{
    AddonRenderPhotoController* gallery = AddonRenderPhotoController::find(m_container);
    // Without a gallery the dialog still gets a list, holding just this photo.
    const QList<RenderPhotoModel> list = gallery ? gallery->photos.values() : QList<RenderPhotoModel>{m_photo};
    RenderPhotoDownload::openRenderPhotoDownloadModal(list, m_photo, std::nullopt, navigatorOf(this),
                                                      RenderPhotoDownload::Lookups::application(m_container));
    // not awaited
}

// ---- PhotoCardFlow ---------------------------------------------------------

PhotoCardFlow::PhotoCardFlow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("photoCardFlow"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height follows from the width, because the width sets the number of columns and so the
    // number of rows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_loading = new ZCircularLoader(this);
    m_loading->setObjectName(QStringLiteral("photoGridLoadingMore"));
    m_loading->hide();
}

void PhotoCardFlow::setCards(QList<PhotoCard*> cards)
{
    m_cards = std::move(cards);
    for (PhotoCard* card : std::as_const(m_cards)) {
        // Cards come from the grid without a parent; taking them in here gives them an owner.
        // setParent() hides a widget, so the show() below is needed for a new card to appear.
        if (card->parentWidget() != this)
            card->setParent(this);
        card->show();
    }
    place();
    updateGeometry();
}

void PhotoCardFlow::setLoadingMore(bool loading)
{
    // An unchanged state ends here and saves a new placement on each rebuild.
    if (m_loadingMore == loading)
        return;
    m_loadingMore = loading;
    place();
    updateGeometry();
}

int PhotoCardFlow::columnsFor(int width) const
{
    // Must stay the same formula as in wrap(), which places the cards: contentHeightFor() relies
    // on this count, and if the two differed the last row would be cut off or empty space left
    // below it.
    return qMax(1, (width + kSpacing) / (PhotoCard::kWidth + kSpacing));
}

int PhotoCardFlow::contentHeightFor(int width) const
{
    const int columns = columnsFor(width);
    const int rows = int((m_cards.size() + columns - 1) / columns);
    const int cards = rows == 0 ? 0 : rows * PhotoCard::kHeight + (rows - 1) * kSpacing;
    // The loader's row and the gap above it belong to the height, so the scroll area can reach the
    // loader while a page is on its way.
    return cards + (m_loadingMore ? kLoadingRowHeight + kSpacing : 0);
}

QSize PhotoCardFlow::sizeHint() const
{
    return {PhotoCard::kWidth, contentHeightFor(PhotoCard::kWidth)};
}

void PhotoCardFlow::resizeEvent(QResizeEvent*)
{
    place();
}

void PhotoCardFlow::place()
{
    QList<QWidget*> boxes(m_cards.begin(), m_cards.end());
    const int used = wrap(boxes, width(), {PhotoCard::kWidth, PhotoCard::kHeight}, kSpacing);
    m_loading->setVisible(m_loadingMore);
    if (m_loadingMore) {
        const int top = used + (m_cards.isEmpty() ? 0 : kSpacing);
        m_loading->move((width() - m_loading->width()) / 2, top + (kLoadingRowHeight - m_loading->height()) / 2);
        m_loading->raise();
    }
    const int wanted = contentHeightFor(width());
    // The minimum height is what makes the resizable scroll area scroll instead of squeezing the
    // cards. It is set only when it differs, since place() also runs from resizeEvent and a change
    // of minimum can bring on another resize.
    if (minimumHeight() != wanted)
        setMinimumHeight(wanted);
}

// ---- PhotoGrid -------------------------------------------------------------

PhotoGrid::PhotoGrid(ServiceContainer& container, QWidget* parent) : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("photoGrid"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("photoGridScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->verticalScrollBar()->setStyleSheet(ZStyleSheets::thinVerticalScrollBar(8));
    m_flow = new PhotoCardFlow;
    m_flow->setAutoFillBackground(false);
    m_scroll->setWidget(m_flow);
    // Watched for wheel turns, resizes and shows that the scroll bar's own signals don't report.
    m_scroll->viewport()->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        loadVisibleCards();
        emit scrolled(false);
    });
    // The range changes when cards are added or reflowed, and that can bring cards into reach
    // without the bar's value moving.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { loadVisibleCards(); });
    m_stack->addWidget(m_scroll);

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("photoGridEmpty"));
    auto* column = new QVBoxLayout(m_empty);
    column->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(ZSvgIcon::pixmap(QStringLiteral("assets/icons/search-off-icon.svg"), QSize(64, 64),
                                     QColor(0xA3, 0xA3, 0xA3), 2));
    icon->setAlignment(Qt::AlignHCenter);
    column->addWidget(icon);
    column->addSpacing(ZSpacing::l);
    m_emptyText = new QLabel;
    m_emptyText->setObjectName(QStringLiteral("photoGridEmptyText"));
    m_emptyText->setFont(ZAppTheme::font(16, 500));
    m_emptyText->setStyleSheet(ZStyleSheets::textColour(zPalette().textHint));
    m_emptyText->setAlignment(Qt::AlignHCenter);
    m_emptyText->setWordWrap(true);
    column->addWidget(m_emptyText);
    column->addStretch(2);
    m_stack->addWidget(m_empty);
}

// Keeps the first photo for each key and the order of the list. Photos without a key are all kept,
// as nothing tells them apart: keys a, b, a, empty, empty leave a, b, empty, empty.
QList<RenderPhotoModel> PhotoGrid::uniquePhotos(const QList<RenderPhotoModel>& photos)
{
    QList<RenderPhotoModel> unique;
    QSet<QString> seen;
    for (const RenderPhotoModel& photo : photos) {
        const QString key = photoKey(photo);
        if (!key.isEmpty()) {
            if (seen.contains(key))
                continue;
            seen.insert(key);
        }
        unique.append(photo);
    }
    return unique;
}

// Brings the cards in line with a new list: a card whose key is still there is updated and reused,
// a new key gets a new card, and what remains in m_cards afterwards is dropped. An empty list
// drops all cards and shows the empty view.
void PhotoGrid::setPhotos(const QList<RenderPhotoModel>& photos, bool loadingMore)
{
    m_emptyText->setText(texts().renderPhoto().noPhotosFound());
    if (photos.isEmpty()) {
        // Deleted once control is back in the event loop, so a card whose own handler led here is
        // not destroyed while it is still running.
        for (PhotoCard* gone : std::as_const(m_cards))
            gone->deleteLater();
        m_cards.clear();
        m_flow->setCards({});
        m_flow->setLoadingMore(false);
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    QHash<QString, PhotoCard*> kept;
    QList<PhotoCard*> ordered;
    int unnamed = 0;
    // Duplicates have to go first: take() removes a card from the map, so a second photo with the
    // same key would get a new card and push the first out of `kept`.
    for (const RenderPhotoModel& photo : uniquePhotos(photos)) {
        QString key = photoKey(photo);
        // Photos without a key are numbered by their place among each other, so the first such
        // photo gets the first such card again at the next call. The control character in front
        // keeps these names apart from ordinary uuids and addresses.
        if (key.isEmpty())
            key = QStringLiteral("\x01unnamed-%1").arg(unnamed++);
        PhotoCard* card = m_cards.take(key);
        if (card)
            card->setPhoto(photo);
        else
            card = new PhotoCard(m_container, photo);
        kept.insert(key, card);
        ordered.append(card);
    }
    for (PhotoCard* gone : std::as_const(m_cards))
        gone->deleteLater();
    m_cards = kept;
    m_flow->setCards(ordered);
    m_flow->setLoadingMore(loadingMore);
    m_stack->setCurrentWidget(m_scroll);
    // Must follow the switch of view, because loadVisibleCards() does nothing unless the scroll
    // area is the current one.
    loadVisibleCards();
}

bool PhotoGrid::isEmptyView() const
{
    return m_stack->currentWidget() == m_empty;
}

int PhotoGrid::scrollExtent() const
{
    const int viewport = m_scroll->viewport()->height();
    // Worked out from the card count and the width rather than read from the scroll bar, whose
    // range follows only after layout. It is 0 when everything fits.
    return qMax(0, m_flow->contentHeightFor(m_scroll->viewport()->width()) - viewport);
}

void PhotoGrid::jumpToTop()
{
    m_scroll->verticalScrollBar()->setValue(0);
}

// Starts the loads of cards near the visible part. It is called on scroll, range, resize and show
// events as well as new photos, and is cheap to repeat because cards already asked are skipped.
void PhotoGrid::loadVisibleCards()
{
    // A hidden grid loads nothing; the viewport's Show event calls this again once it appears.
    if (!isVisible() || m_stack->currentWidget() != m_scroll)
        return;
    const int top = m_scroll->verticalScrollBar()->value();
    const int height = m_scroll->viewport()->height();
    // One viewport height above and one below the visible part: scrolled to 1000 with a height of
    // 600, it covers 400 to 2200.
    const QRect near(0, top - height, m_scroll->viewport()->width(), 3 * height);
    for (PhotoCard* card : m_flow->cards())
        if (!card->isLoadRequested() && card->geometry().intersects(near))
            card->ensureLoaded();
}

bool PhotoGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport()) {
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            QScrollBar* bar = m_scroll->verticalScrollBar();
            // At the end of the range a further turn doesn't change the bar's value, so
            // valueChanged stays silent. This signal takes its place, and it is the one way to ask
            // for more when all cards fit and there is nothing to scroll.
            if (wheel->angleDelta().y() < 0 && bar->value() >= bar->maximum())
                emit scrolled(true);
        } else if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            loadVisibleCards();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PhotoGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    loadVisibleCards();
}

// ---- RenderPhotoGridSkeleton ----------------------------------------------

RenderPhotoGridSkeleton::RenderPhotoGridSkeleton(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("renderPhotoSkeleton"));
    for (int i = 0; i < kCount; ++i) {
        auto* box = new ZShimmerEffect(PhotoCard::kWidth, PhotoCard::kHeight, PhotoCard::kRadius, this);
        box->setObjectName(QStringLiteral("render_photo_skeleton_%1").arg(i));
        box->setFixedSize(PhotoCard::kWidth, PhotoCard::kHeight);
        m_boxes.append(box);
    }
}

int RenderPhotoGridSkeleton::placeholderCount() const
{
    return int(m_boxes.size());
}

void RenderPhotoGridSkeleton::resizeEvent(QResizeEvent*)
{
    // Uses the same box size and spacing as the real cards, so the placeholders stand where the
    // photos will appear.
    wrap(m_boxes, width(), {PhotoCard::kWidth, PhotoCard::kHeight}, PhotoCardFlow::kSpacing);
}

// ---- RenderPhotoLoadError --------------------------------------------------

RenderPhotoLoadError::RenderPhotoLoadError(ServiceContainer& container, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("renderPhotoLoadError"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new ZLoadErrorWidget(QString(), std::move(onRetry));
    layout->addWidget(m_view);
    // Connectivity is optional: without the manager the text is refreshed on a new message or
    // language alone, and shownText() assumes the device is online.
    if (m_container.isRegistered<NetworkManager>())
        connect(&m_container.find<NetworkManager>().connected(), &ObservableBase::changed, this,
                [this] { refreshText(); });
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { refreshText(); });
}

void RenderPhotoLoadError::setMessage(const QString& message)
{
    // The raw message is kept, not the text shown, so that refreshText() can choose the wording
    // again when the connection or the language changes.
    m_message = message;
    refreshText();
}

void RenderPhotoLoadError::setRefreshing(bool refreshing)
{
    m_view->setRetrying(refreshing);
}

QString RenderPhotoLoadError::shownText() const
{
    // Errors that aren't about the connection are shown as they came. For a connection error the
    // wording depends on whether the device is online now, not on its state when the error arose.
    if (!NetworkManager::isConnectionError(m_message))
        return m_message;
    bool online = true;
    if (auto* network = m_container.findOrNull<NetworkManager>())
        online = network->connected().value();
    return online ? texts().general().connectionError() : texts().general().noInternetConnection();
}

void RenderPhotoLoadError::refreshText()
{
    m_view->setMessage(shownText());
}

// ---- RenderPhotoDesktopScreen ---------------------------------------------

RenderPhotoDesktopScreen::RenderPhotoDesktopScreen(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_gallery(AddonRenderPhotoController::find(container))
{
    setObjectName(QStringLiteral("renderPhotoContent"));
    // Registers the preferences controller if nobody has yet, so the find() that follows has
    // something to return.
    if (!container.isRegistered<PreviewSettingController>())
        container.put<PreviewSettingController>(new PreviewSettingController(container));
    m_preferences = &container.find<PreviewSettingController>();
    const Translations& tr = texts();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZLayoutMetrics::listPageMargins());
    column->setSpacing(ZSpacing::l);

    ZSectionHeader::Options header;
    header.title = tr.renderPhoto().title();
    header.subtitle = tr.renderPhoto().subTitle();
    header.pushToHeader = true;
    auto* section = new ZSectionHeader(header);
    column->addWidget(section);

    auto* status = new QWidget;
    status->setObjectName(QStringLiteral("renderPhotoStatus"));
    auto* row = new QHBoxLayout(status);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ZSpacing::m);
    m_notice = new QWidget;
    m_notice->setObjectName(QStringLiteral("renderPhotoRetentionNotice"));
    auto* noticeRow = new QHBoxLayout(m_notice);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    noticeRow->setSpacing(ZSpacing::s);
    auto* info = new QLabel;
    info->setPixmap(ZSvgIcon::pixmap(QString::fromLatin1(ApplePrivateRelayNotification::kInfoIcon),
                                     ZLayoutMetrics::iconMediumSize(), QColor(0xA3, 0xA3, 0xA3), 2));
    noticeRow->addWidget(info);
    m_noticeText = new ElidedLabel;
    m_noticeText->setObjectName(QStringLiteral("renderPhotoRetentionText"));
    m_noticeText->setFont(ZAppTheme::font(14, 400));
    m_noticeText->setStyleSheet(ZStyleSheets::textColour(zPalette().textMuted));
    m_noticeText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    noticeRow->addWidget(m_noticeText, 1);
    m_adjust = new QToolButton;
    m_adjust->setObjectName(QStringLiteral("renderPhotoAdjust"));
    m_adjust->setCursor(Qt::PointingHandCursor);
    m_adjust->setAutoRaise(true);
    m_adjust->setFont(ZAppTheme::font(14, 600));
    m_adjust->setStyleSheet(
        QStringLiteral("QToolButton{border:none;background:transparent;color:#F04438;padding:0 4px;}"));
    connect(m_adjust, &QToolButton::clicked, this,
            [&container] { SidebarController::instance(container).menuOnTap(ZRoutes::previewSetting); });
    noticeRow->addWidget(m_adjust);
    row->addWidget(m_notice, 0);
    m_loadingText = new QLabel;
    m_loadingText->setObjectName(QStringLiteral("renderPhotoLoadingText"));
    m_loadingText->setFont(ZAppTheme::font(14, 400));
    m_loadingText->setStyleSheet(ZStyleSheets::textColour(zPalette().textHint));
    row->addWidget(m_loadingText);
    row->addStretch(1);
    m_refresh = iconButton(QStringLiteral("renderPhotoRefresh"), QStringLiteral("assets/icons/refresh.svg"), 20);
    connect(m_refresh, &QToolButton::clicked, this, &RenderPhotoDesktopScreen::refreshFromTop);
    row->addWidget(m_refresh);
    // The same 32 px as the refresh button, so the row doesn't shift when rebuild() swaps one for
    // the other.
    m_refreshSpinner = new SmallSpinner(32);
    m_refreshSpinner->setObjectName(QStringLiteral("renderPhotoRefreshSpinner"));
    row->addWidget(m_refreshSpinner);
    column->addWidget(status);

    auto* area = new QWidget;
    m_stack = new QStackedLayout(area);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_skeleton = new RenderPhotoGridSkeleton;
    m_error = new RenderPhotoLoadError(container, [this] { refreshFromTop(); });
    m_grid = new PhotoGrid(container);
    m_stack->addWidget(m_skeleton);
    m_stack->addWidget(m_error);
    m_stack->addWidget(m_grid);
    column->addWidget(area, 1);
    connect(m_grid, &PhotoGrid::scrolled, this, &RenderPhotoDesktopScreen::onScrolled);

    // One handler for all of them: rebuild() reads the whole state afresh, so it doesn't matter
    // which one changed. Without a gallery nothing would ever report a change, so the view is
    // built directly.
    if (m_gallery) {
        bindObservables({&m_gallery->photos, &m_gallery->isLoading, &m_gallery->isAutoRefreshing,
                         &m_gallery->isRefreshing, &m_gallery->errorMessage, &m_gallery->hasMore},
                        this, [this] { rebuild(); });
    } else {
        rebuild();
    }
    bindObservable(m_preferences->retentionDays, this, [this] { updateNotice(); });
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this, section] {
        // Starts from the header's present options, so that only title and subtitle change and the
        // rest is kept.
        ZSectionHeader::Options changed = section->options();
        changed.title = texts().renderPhoto().title();
        changed.subtitle = texts().renderPhoto().subTitle();
        section->setOptions(changed);
        updateNotice();
        rebuild();
    });

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &RenderPhotoDesktopScreen::applicationStateChanged);
    // Put off until after the next frame, so the constructor ends before the gallery begins to
    // change its observables. The timer below and the application's return to the foreground make
    // the same call.
    afterNextFrame(this, [this] {
        if (m_gallery)
            m_gallery->autoRefreshOnEnter();
    });
    _autoRefreshTimer = Clock::instance().start(
        kAutoRefreshMs, this,
        [this] {
            if (m_gallery)
                m_gallery->autoRefreshOnEnter();
        },
        true);
}

RenderPhotoDesktopScreen::~RenderPhotoDesktopScreen() = default;

void RenderPhotoDesktopScreen::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive && m_gallery)
        m_gallery->autoRefreshOnEnter();
}

void RenderPhotoDesktopScreen::refreshFromTop()
{
    // Only the grid has a position to reset. This serves both the refresh button and the error
    // view's retry.
    if (m_view == View::grid)
        m_grid->jumpToTop();
    if (m_gallery)
        m_gallery->refresh(); // not awaited
}

void RenderPhotoDesktopScreen::updateNotice()
{
    const int days = m_preferences ? m_preferences->retentionDays.value() : 0;
    // With 0 days, or fewer, the notice is hidden as a whole, its adjust button included.
    m_notice->setVisible(days > 0);
    const QString text = texts().previewSetting().autoDeleteWarning({.days = days});
    // The cast holds as long as the constructor makes m_noticeText an ElidedLabel; another type
    // there would be undefined behaviour.
    static_cast<ElidedLabel*>(m_noticeText)->setFullText(text);
    m_adjust->setText(texts().previewSetting().adjust());
}

// Derives the whole view from the gallery's state. The order of the tests is the rule: loading
// wins over an error, and an error wins over the grid. It may be called at any time and as often
// as needed.
void RenderPhotoDesktopScreen::rebuild()
{
    const Translations& tr = texts();
    const bool loading = m_gallery && m_gallery->isScreenLoading();
    // Wider than `loading`: while a page or an automatic refresh runs, the spinner replaces the
    // refresh button although the grid may stay in view.
    const bool busy = m_gallery && (m_gallery->isLoading.value() || m_gallery->isAutoRefreshing.value());
    m_loadingText->setText(tr.renderPhoto().loadingList());
    m_loadingText->setVisible(loading);
    m_refresh->setToolTip(tr.general().retry());
    m_refreshSpinner->setToolTip(tr.general().retry());
    m_refresh->setVisible(!busy);
    m_refreshSpinner->setVisible(busy);
    if (loading) {
        m_view = View::skeleton;
        m_stack->setCurrentWidget(m_skeleton);
        return;
    }
    if (m_gallery && m_gallery->hasLoadError()) {
        m_view = View::loadError;
        m_error->setMessage(m_gallery->errorMessage.value().value_or(QString()));
        m_error->setRefreshing(m_gallery->isRefreshing.value());
        m_stack->setCurrentWidget(m_error);
        return;
    }
    m_view = View::grid;
    const QList<RenderPhotoModel> photos = m_gallery ? m_gallery->photos.values() : QList<RenderPhotoModel>{};
    // The loader under the cards stands for a further page only, so an automatic refresh or a
    // first load without photos doesn't show it.
    const bool loadingMore =
        m_gallery && m_gallery->isLoading.value() && !m_gallery->isAutoRefreshing.value() && !photos.isEmpty();
    m_grid->setPhotos(photos, loadingMore);
    m_stack->setCurrentWidget(m_grid);
    // Several observables may change within one frame; the flag reduces their rebuilds to one
    // check. The wait for the next frame lets the layout settle, so the viewport has its real size
    // when it is measured.
    if (!photos.isEmpty() && !m_fillScheduled) {
        m_fillScheduled = true;
        afterNextFrame(this, [this] {
            m_fillScheduled = false;
            _checkAutoFillViewport();
        });
    }
}

// False while a load or an automatic refresh runs, so the stream of scroll signals doesn't ask
// again for a page already on its way.
bool RenderPhotoDesktopScreen::canLoadMore() const
{
    return m_gallery && !m_gallery->isLoading.value() && !m_gallery->isAutoRefreshing.value() &&
           m_gallery->hasMore.value();
}

void RenderPhotoDesktopScreen::onScrolled(bool overscroll)
{
    if (!canLoadMore() || m_view != View::grid)
        return;
    const int extent = m_grid->scrollExtent();
    const int position = m_grid->scrollArea()->verticalScrollBar()->value();
    // With something to scroll, the last kLoadMoreDistance pixels count as the end. With an extent
    // of 0 there is no such distance, and a wheel turn past the end counts instead.
    const bool nearEnd = extent > 0 ? position >= extent - kLoadMoreDistance : (position > 0 || overscroll);
    if (nearEnd)
        m_gallery->loadNextPage(); // not awaited
}

// Fills a tall window that one page doesn't fill, where there would be nothing to scroll. A page
// that adds photos triggers rebuild(), which schedules this check again, so pages follow until the
// extent exceeds kFillSlack or canLoadMore() says no.
void RenderPhotoDesktopScreen::_checkAutoFillViewport()
{
    if (!m_gallery || m_view != View::grid || !m_grid->isVisible())
        return;
    if (m_grid->scrollExtent() <= kFillSlack && canLoadMore() && !m_gallery->photos.values().isEmpty())
        m_gallery->loadNextPage(); // not awaited
}

// ---- RenderPhotoScreen -----------------------------------------------------

RenderPhotoScreen::RenderPhotoScreen(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_content(new RenderPhotoDesktopScreen(container))
{
    setObjectName(QStringLiteral("renderPhotoScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ZSiteTemplate::Options options;
    // The content was created without a parent and reaches the widget tree through the template,
    // which is the only widget in this screen's own layout.
    options.content = m_content;
    options.useLayout = true;
    options.showSidebar = true;
    options.showGradientOverlay = false;
    layout->addWidget(new ZSiteTemplate(container, options));
}

} // namespace zarvi
