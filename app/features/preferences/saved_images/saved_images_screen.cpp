/*
 * Shows the saved images as a grid of cards with a storage bar, a sort menu and deletion of the
 * selected ones. The controller holds the list, the selection and the sort key; clicks on cards,
 * menu entries and shortcut keys call it. Its change signals bring the result back:
 * SavedImagesGrid matches its cards to the items, and SavedImagesDesktopScreen rewrites its texts
 * and button states. Each SavedImageCard decodes its picture in the background and repaints when
 * it arrives. The desktop screen fills itself from what the controller already has and asks for a
 * reload after the next frame.
 */
#include "features/preferences/saved_images/saved_images_screen.h"

#include "common/widgets/button_primary.h"
#include "common/widgets/button_solid.h"
#include "common/widgets/header/z_header_controller.h"
#include "common/widgets/header/z_section_header.h"
#include "common/widgets/layout/z_site_template.h"
#include "common/widgets/z_svg_icon.h"
#include "core/frame.h"
#include "core/navigator.h"
#include "features/preferences/page_parts.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/helpers/background_task.h"
#include "utils/image/image_pixels.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarvi {
namespace {

const QString kImageIcon = QStringLiteral("assets/icons/image-glyph.svg");
const QString kCheckIcon = QStringLiteral("assets/icons/check-icon.svg");
const QString kBackIcon = QStringLiteral("assets/icons/arrow-left-icon.svg");
const QString kChevronDown = QStringLiteral("assets/icons/chevron-down.svg");
constexpr int kGap = 12;
// The height in pixels kept free below the picture in a card for two text lines: a gap of 4 and
// two lines of 16 use 36 of it.
constexpr int kNameRoom = 40;

// The storage card's bar: the used share filled in the brand red.
class UsageBar final : public QWidget {
public:
    explicit UsageBar(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(8); }
    // Takes a share and not a percentage: 0.25 fills a quarter of the bar.
    void setRatio(double ratio)
    {
        m_ratio = ratio;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(zPalette().borderChip);
        p.drawRoundedRect(rect(), 4, 4);
        // Nothing is filled at zero. Above 1 the fill stops at the full width, so a bar 400 px
        // wide fills 100 px at 0.25 and 400 px at 1.3.
        if (m_ratio > 0) {
            p.setBrush(zPalette().primary);
            p.drawRoundedRect(QRectF(0, 0, width() * std::min(1.0, m_ratio), height()), 4, 4);
        }
    }

private:
    double m_ratio = 0;
};

// A clickable rounded chip or menu button.
class Chip final : public QWidget {
public:
    Chip(std::function<void()> tap, QWidget* parent = nullptr) : QWidget(parent), m_tap(std::move(tap))
    {
        setCursor(Qt::PointingHandCursor);
        // With this attribute Qt repaints the widget when the pointer enters or leaves, which
        // paintEvent() needs because it asks underMouse() instead of keeping a hover flag.
        setAttribute(Qt::WA_Hover);
    }
    void setHighlighted(bool on)
    {
        m_highlighted = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ZPalette& pal = zPalette();
        p.setPen(QPen(m_highlighted ? pal.primary : pal.borderGrey, 1));
        // The highlight goes before the hover colour, so a highlighted chip looks the same under
        // the pointer. Its fill is the primary colour at 40 of 255, about 16 percent.
        p.setBrush(m_highlighted  ? QColor(pal.primary.red(), pal.primary.green(), pal.primary.blue(), 40)
                   : underMouse() ? pal.borderChip
                                  : pal.transparent);
        // The half-pixel inset puts the 1 px border on whole pixels and inside the widget, and a
        // radius of half the height makes the ends round.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release comes here even when the pointer has left the chip, so the position is
        // tested to let a press be cancelled by dragging away. An empty function is allowed and
        // makes the chip do nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_tap)
            m_tap();
    }

private:
    std::function<void()> m_tap;
    bool m_highlighted = false;
};

} // namespace

// Used for both the sort button and its menu, so the two show the same words. A key that is none
// of the three tested ones gets the label for newest.
QString savedImagesSortLabel(const QString& key)
{
    const auto& texts = t().previewSetting();
    if (key == SavedImagesController::kOldest)
        return texts.sortOldest();
    if (key == SavedImagesController::kLargest)
        return texts.sortLargest();
    if (key == SavedImagesController::kSmallest)
        return texts.sortSmallest();
    return texts.sortNewest();
}

// ---- SavedImageCard

SavedImageCard::SavedImageCard(SavedImageItem item, QWidget* parent) : QWidget(parent), m_item(std::move(item))
{
    // The name drawn in the card may be cut with an ellipsis, so the tooltip carries it in full.
    // Decoding starts right here, and until it ends the card paints a placeholder icon.
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setToolTip(m_item.name);
    decode();
}

void SavedImageCard::decode()
{
    const QString path = m_item.path;
    // The check and the decode happen once, off the UI thread; a hover
    // only repaints.
    auto run = [](SavedImageCard* card, QString file) -> QCoro::Task<> {
        // The coroutine lambda captures nothing and takes the card and path as parameters, which
        // are kept in the coroutine's own frame. Captures would live in the lambda object, which
        // is gone when decode() returns while the task may still be waiting. The background part
        // works with QImage, since QPixmap belongs to the GUI thread.
        auto decoding = inBackground([file] {
            QImage picture;
            // An empty path or something that is not a regular file yields a null image, which
            // paintEvent() answers with the placeholder icon.
            if (file.isEmpty() || !QFileInfo(file).isFile())
                return picture;
            image_pixels::withReader(file, [&](QImageReader& reader) {
                // Applies the orientation stored in the file, so photos taken with a turned camera
                // appear upright.
                reader.setAutoTransform(true);
                const QSize size = reader.size();
                // Twice the largest card width, which leaves enough pixels for displays with a
                // scale factor of 2.
                const int target = SavedImageCard::kMaxWidth * 2;
                // The scaled size brings the shorter side to the target and lets the longer one go
                // beyond it: a 4:3 landscape is read with the target as its height and 4/3 of that
                // as its width. The card later covers its picture area and crops, so both
                // directions need enough pixels. A format that cannot tell its size in advance is
                // read as it is.
                if (size.isValid() && (size.width() > target || size.height() > target))
                    reader.setScaledSize(size.scaled(target, target, Qt::KeepAspectRatioByExpanding));
                reader.read(&picture);
            });
            return picture;
        });
        // The code after the wait uses the card through a raw pointer, so both this wait and the
        // launch below go through the scope that belongs to the card.
        auto decoded = card->m_scope.whileOpen(std::move(decoding)); // no awaiter temporary in the co_await
        QImage picture = co_await decoded;
        card->m_picture = std::move(picture);
        // Set for a null picture as well, so it tells that decoding has ended and not that it
        // succeeded.
        card->m_settled = true;
        card->update();
    };
    m_scope.launch(run(this, path));
}

void SavedImageCard::setSelected(bool selected)
{
    // The grid calls this for each card on a change of the selection; leaving early keeps the
    // unchanged ones from repainting.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void SavedImageCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ZPalette& pal = zPalette();
    // Grows slightly while hovered or selected.
    const qreal inset = (m_hovered || m_selected) ? 0.5 : 3.0;
    // Hover or selection moves each edge out by 2.5 px within the same widget rectangle, so the
    // card seems to grow while its neighbours stay in place. The picture area, the texts and the
    // badge are derived from this box and move with it.
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath frame;
    frame.addRoundedRect(box, 10, 10);
    p.fillPath(frame,
               m_selected ? QColor(pal.primary.red(), pal.primary.green(), pal.primary.blue(), 36) : pal.surfaceGlass);
    const QRectF image(box.left() + 6, box.top() + 6, box.width() - 12, box.height() - 12 - kNameRoom);
    QPainterPath clip;
    clip.addRoundedRect(image, ZLayoutMetrics::cardRadius, ZLayoutMetrics::cardRadius);
    // The clip rounds the corners of the picture and cuts what reaches beyond its area. It has to
    // end with the restore below, or the texts and the frame would be cut off too.
    p.save();
    p.setClipPath(clip);
    p.fillRect(image, pal.surfaceField);
    if (!m_picture.isNull()) {
        // Covers the area.
        const QSizeF scaled = QSizeF(m_picture.size()).scaled(image.size(), Qt::KeepAspectRatioByExpanding);
        // Scales until both sides are covered and centres the result. A 400 x 200 picture in an
        // area of 180 x 120 becomes 240 x 120, so 30 px are cut off on the left and on the right.
        const QRectF target(image.center().x() - scaled.width() / 2, image.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        p.drawImage(target, m_picture);
    } else {
        const qreal s = std::min<qreal>(32, image.width() / 2);
        ZSvgIcon::paint(p, kImageIcon, QRectF(image.center().x() - s / 2, image.center().y() - s / 2, s, s),
                        m_hovered ? pal.textMuted : pal.borderGrey);
    }
    p.restore();

    QFont font = p.font();
    font.setPixelSize(12);
    font.setBold(m_selected);
    p.setFont(font);
    p.setPen(m_selected ? pal.textRed : pal.textPrimary);
    // The name is cut using the metrics of the font set just above. A selected name is bold and
    // therefore wider, so it may be cut earlier than in the normal state.
    const QRectF nameRect(box.left() + 6, image.bottom() + 4, box.width() - 12, 16);
    p.drawText(nameRect, Qt::AlignCenter,
               QFontMetrics(font).elidedText(m_item.name, Qt::ElideRight, int(nameRect.width())));
    font.setBold(false);
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(pal.textHint);
    p.drawText(QRectF(nameRect.left(), nameRect.bottom(), nameRect.width(), 16), Qt::AlignCenter,
               m_item.formattedSize());

    // The frame is drawn after the fill and the picture so that its line stays on top. Without
    // clearing the brush, drawPath() would fill the card again and could cover what was painted.
    p.setBrush(Qt::NoBrush);
    if (m_selected)
        p.setPen(QPen(pal.primary, 2));
    else if (m_hovered)
        p.setPen(QPen(pal.borderGrey, 1));
    else
        p.setPen(QPen(pal.borderChip, 1));
    p.drawPath(frame);

    if (m_selected || m_hovered) {
        // A circle of 20 px, 4 px away from the top and right edges of the picture. While merely
        // hovered it stays empty, which shows where the check will appear; the check itself takes
        // the inner 12 px.
        const QRectF badge(image.right() - 24, image.top() + 4, 20, 20);
        p.setPen(QPen(m_selected ? pal.primary : pal.white, 1.5));
        p.setBrush(m_selected ? pal.primary : QColor(0, 0, 0, 110));
        p.drawEllipse(badge);
        if (m_selected)
            ZSvgIcon::paint(p, kCheckIcon, badge.adjusted(4, 4, -4, -4), pal.white);
    }
}

void SavedImageCard::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void SavedImageCard::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

// Reports the click by the item's id and does not change m_selected. The grid passes the id to the
// controller, and the new state comes back through setSelected().
void SavedImageCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped(m_item.id);
}

// ---- SavedImagesGrid

SavedImagesGrid::SavedImagesGrid(SavedImagesController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells the layout to ask heightForWidth(), since the number of rows depends on the width
    // given to the grid.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_empty = pageLabel(t().previewSetting().noSavedImages(), 14, zPalette().textHint);
    // The grid places its children by hand and has no layout that would adopt the label, so the
    // parent is set here. The label must exist before rebuild(), which decides whether it is
    // shown.
    m_empty->setParent(this);
    m_empty->setAlignment(Qt::AlignCenter);
    connect(&controller.items, &ObservableBase::changed, this, &SavedImagesGrid::rebuild);
    connect(&controller.selectedIds, &ObservableBase::changed, this, &SavedImagesGrid::updateSelection);
    rebuild();
}

// Rounds up, so that a card does not get wider than kMaxWidth. Each column counts as a card plus a
// gap, and the one gap too many is balanced by adding kGap to the width. A width of exactly two
// cards and one gap gives 2 columns, and one pixel more gives 3 narrower ones. The result is at
// least 1, so callers can divide by it.
int SavedImagesGrid::columnsFor(int width) const
{
    return std::max(1, (width + kGap) / (SavedImageCard::kMaxWidth + kGap) +
                           ((width + kGap) % (SavedImageCard::kMaxWidth + kGap) ? 1 : 0));
}

// Uses the same tile size as place(), and the two have to stay in step or the last row would be
// cut off or leave a hole. The row count rounds up: 7 cards in 3 columns give (7 + 2) / 3 = 3
// rows. An empty grid keeps 160 px for its message.
int SavedImagesGrid::heightForWidth(int width) const
{
    if (m_cards.isEmpty())
        return 160;
    const int columns = columnsFor(width);
    const double tile = double(width - (columns - 1) * kGap) / columns;
    const int rows = int((m_cards.size() + columns - 1) / columns);
    return int(rows * (tile / SavedImageCard::kAspect) + (rows - 1) * kGap);
}

QSize SavedImagesGrid::sizeHint() const
{
    return {640, heightForWidth(640)};
}

// Matches the cards to the controller's items by id. A card whose item is unchanged is used again,
// which saves decoding its picture anew, and the new list takes the order of the items, so a
// different sorting only moves cards. Cards left in the map at the end belong to removed or
// changed items and are deleted.
void SavedImagesGrid::rebuild()
{
    if (!m_controller)
        return;
    // Cards keep their state while their item stays.
    QHash<QString, SavedImageCard*> kept;
    for (SavedImageCard* card : std::as_const(m_cards))
        kept.insert(card->item().id, card);
    QList<SavedImageCard*> cards;
    for (const SavedImageItem& item : m_controller->items.values()) {
        // take() also removes the entry from the map, so a card in use is not among those deleted
        // below. For an unknown id it returns null, and a new card is made.
        SavedImageCard* card = kept.take(item.id);
        if (card && !(card->item() == item)) {
            kept.insert(item.id, card); // changed: made anew
            card = nullptr;
        }
        if (!card) {
            card = new SavedImageCard(item, this);
            connect(card, &SavedImageCard::tapped, this, [this](const QString& id) {
                if (m_controller)
                    m_controller->toggleSelect(id);
            });
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            card->show();
        }
        cards.append(card);
    }
    for (SavedImageCard* gone : std::as_const(kept))
        gone->deleteLater();
    m_cards = cards;
    m_empty->setVisible(m_cards.isEmpty());
    // Runs after m_cards has its new content, so that cards just created also learn whether they
    // are selected.
    updateSelection();
    // The number of rows may have changed, so the layout is told to ask for the height again. The
    // direct call to place() is still needed: if the grid's size stays the same, no resize event
    // follows and new cards would have no position.
    updateGeometry();
    place();
}

void SavedImagesGrid::updateSelection()
{
    if (!m_controller)
        return;
    const QStringList& ids = m_controller->selectedIds.value();
    for (SavedImageCard* card : std::as_const(m_cards))
        card->setSelected(ids.contains(card->item().id));
}

void SavedImagesGrid::place()
{
    m_empty->setGeometry(rect());
    if (m_cards.isEmpty())
        return;
    const int columns = columnsFor(width());
    const double tile = double(width() - (columns - 1) * kGap) / columns;
    const double tileHeight = tile / SavedImageCard::kAspect;
    for (int i = 0; i < m_cards.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        // Positions are cut to whole pixels from the exact product, so rounding does not add up
        // along a row. With a width of 640 and 3 columns a tile is 205.33 wide, and the third
        // starts at 434 and ends at 639.
        m_cards[i]->setGeometry(
            QRect(int(column * (tile + kGap)), int(row * (tileHeight + kGap)), int(tile), int(tileHeight)));
    }
}

void SavedImagesGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// ---- SavedImagesDesktopScreen

SavedImagesDesktopScreen::SavedImagesDesktopScreen(SavedImagesController& controller, QWidget* parent)
    : QWidget(parent), m_controller(&controller)
{
    setObjectName(QStringLiteral("SavedImagesKeyboard"));
    // The page itself takes the keyboard focus, which keyPressEvent() depends on; showEvent()
    // requests it when the page appears.
    setFocusPolicy(Qt::StrongFocus);
    const auto& texts = t().previewSetting();
    const ZPalette& pal = zPalette();

    auto* content = new QWidget;
    // The 48 are the left and right margins of 24 set below, so the content proper gets up to 820.
    content->setMaximumWidth(820 + 48);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(0);

    ZSectionHeader::Options header;
    header.title = texts.savedImages();
    header.subtitle = texts.savedImagesSubtitle();
    header.pushToHeader = true;
    // The back button may sit in the shell's header, outside this page.
    QPointer<SavedImagesDesktopScreen> self(this);
    header.leading = makeElement([self] {
        return new ButtonSolidIcon(kBackIcon, [self] {
            if (self)
                self->clearFocus();
            if (Navigator* navigator = Navigator::current())
                navigator->offNamed(ZRoutes::previewSetting);
        });
    });
    column->addWidget(new ZSectionHeader(header));
    column->addSpacing(ZSpacing::l);

    // Storage card.
    auto* storage = new PageFrame;
    auto* storageColumn = new QVBoxLayout(storage);
    storageColumn->setContentsMargins(16, 14, 16, 16);
    storageColumn->setSpacing(ZLayoutMetrics::groupGap);
    auto* storageRow = new QHBoxLayout;
    storageRow->setSpacing(ZSpacing::m);
    auto* icon = new QLabel;
    icon->setPixmap(ZSvgIcon::pixmap(kImageIcon, QSize(24, 24), pal.textPrimary));
    storageRow->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(ZSpacing::xxs);
    titles->addWidget(pageLabel(texts.totalStorage(), 15, pal.textPrimary, true));
    m_usage = pageLabel(QString(), 13, pal.textHint);
    titles->addWidget(m_usage);
    storageRow->addLayout(titles, 1);
    m_used = pageLabel(QString(), 15, pal.textPrimary, true);
    storageRow->addWidget(m_used, 0, Qt::AlignTop);
    storageColumn->addLayout(storageRow);
    auto* bar = new UsageBar;
    m_bar = bar;
    storageColumn->addWidget(bar);
    column->addWidget(storage);
    column->addSpacing(ZSpacing::xl);

    // Grid header.
    auto* gridHeader = new QHBoxLayout;
    gridHeader->setSpacing(ZSpacing::m);
    m_count = pageLabel(QString(), 15, pal.textPrimary, true);
    gridHeader->addWidget(m_count);
    // The page's own parts call back only while the page is there.
    auto* chip = new Chip([this] {
        if (m_controller)
            m_controller->toggleSelectAll();
    });
    m_chip = chip;
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(12, 4, 12, 4);
    m_chipText = pageLabel(QString(), 13, pal.textPrimary);
    chipRow->addWidget(m_chipText);
    gridHeader->addWidget(chip);
    gridHeader->addStretch(1);
    gridHeader->addWidget(pageLabel(texts.sortBy() + QStringLiteral(": "), 13, pal.textHint));
    auto* sort = new Chip([this] { openSortMenu(); });
    m_sort = sort;
    auto* sortRow = new QHBoxLayout(sort);
    sortRow->setContentsMargins(12, 4, 8, 4);
    sortRow->setSpacing(ZLayoutMetrics::itemGap);
    m_sortText = pageLabel(QString(), 13, pal.textPrimary);
    sortRow->addWidget(m_sortText);
    auto* arrow = new QLabel;
    arrow->setPixmap(ZSvgIcon::pixmap(kChevronDown, QSize(14, 14), pal.textPrimary));
    sortRow->addWidget(arrow);
    gridHeader->addWidget(sort);
    column->addLayout(gridHeader);
    column->addSpacing(ZSpacing::l);

    m_grid = new SavedImagesGrid(controller);
    column->addWidget(m_grid);
    column->addStretch(1);

    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    // At most 820 wide (and its margins), aligned left.
    auto* contentRow = new QHBoxLayout;
    contentRow->setContentsMargins(0, 0, 0, 0);
    contentRow->addWidget(content, 1);
    contentRow->addStretch(0);
    pageLayout->addLayout(contentRow);
    pageLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    // Keeps the scroll area from taking the focus on a click or with Tab, which would draw the
    // shortcut keys away from the page.
    scroll->setFocusPolicy(Qt::NoFocus);

    // Bottom bar, outside the scrolling area.
    auto* bottom = new QWidget;
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(24, 12, 24, 12);
    m_selected = pageLabel(QString(), 14, pal.textPrimary);
    bottomRow->addWidget(m_selected);
    bottomRow->addStretch(1);
    m_delete = new ButtonPrimary(texts.deleteSelected(), [this] {
        if (m_controller)
            m_controller->confirmDeleteSelected(this);
    });
    // 140 wide, or what its text needs in the language shown.
    QFont buttonFont = m_delete->font();
    buttonFont.setPixelSize(15);
    // Text and padding are compared with the minimum: a text 80 px wide needs 128 and gets 140,
    // while one of 110 gets 158.
    m_delete->setFixedButtonWidth(
        std::max(140, QFontMetrics(buttonFont).horizontalAdvance(texts.deleteSelected()) + 48));
    bottomRow->addWidget(m_delete);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroll, 1);
    layout->addWidget(bottom);

    // One method serves the three signals, because the texts overlap in what they depend on: the
    // select-all chip, for instance, needs both the items and the selection.
    connect(&controller.items, &ObservableBase::changed, this, &SavedImagesDesktopScreen::refresh);
    connect(&controller.selectedIds, &ObservableBase::changed, this, &SavedImagesDesktopScreen::refresh);
    connect(&controller.sortBy, &ObservableBase::changed, this, &SavedImagesDesktopScreen::refresh);
    refresh();

    // The list is rebuilt on every visit.
    afterNextFrame(this, [this] {
        if (m_controller)
            m_controller->reload();
    });
}

void SavedImagesDesktopScreen::refresh()
{
    if (!m_controller)
        return;
    SavedImagesController& c = *m_controller;
    const auto& texts = t().previewSetting();
    const QString used = c.formattedUsedStorage();
    m_usage->setText(texts.storageUsage({used, QString::fromLatin1(SavedImagesAllowance::kLimitText)}));
    m_used->setText(used);
    // Relies on the constructor having put a UsageBar into m_bar; the cast of m_chip further down
    // relies on a Chip in the same way.
    static_cast<UsageBar*>(m_bar)->setRatio(c.usedPercentage());
    const qsizetype count = c.items.values().size();
    m_count->setText(texts.imageList() + QStringLiteral(" (%1)").arg(count));
    // The test for a count above zero matters because an empty list with an empty selection would
    // otherwise compare 0 with 0 and count as fully selected. The comparison is by number alone,
    // so it expects selectedIds to hold ids of listed images without repeats.
    const bool all = count > 0 && c.selectedIds.value().size() == count;
    m_chip->setVisible(count > 0);
    m_chipText->setText(all ? texts.deselectAll() : texts.selectAll());
    static_cast<Chip*>(m_chip)->setHighlighted(all);
    m_sortText->setText(savedImagesSortLabel(c.sortBy.value()));
    m_selected->setText(texts.selectedCount({QString::number(c.selectedIds.value().size())}));
    m_delete->setDisabledFlag(c.selectedIds.value().isEmpty());
}

void SavedImagesDesktopScreen::openSortMenu()
{
    Navigator* navigator = Navigator::current();
    if (!navigator || !m_controller)
        return;
    QPointer<SavedImagesController> controller = m_controller;
    QList<ZPopupMenuEntry> entries;
    for (const QString& key : {SavedImagesController::kNewest, SavedImagesController::kOldest,
                               SavedImagesController::kLargest, SavedImagesController::kSmallest}) {
        ZPopupMenuEntry entry;
        entry.text = savedImagesSortLabel(key);
        // The current one carries the check.
        if (key == controller->sortBy.value())
            entry.iconPath = kCheckIcon;
        // Controller and key are captured by value: the menu entry runs after this method has
        // returned, when the list of keys looped over here no longer exists.
        entry.onTap = [controller, key] {
            if (controller)
                controller->setSort(key);
        };
        entries.append(entry);
    }
    // The menu expects its anchor in the navigator's coordinates. mapTo() requires the navigator
    // to be an ancestor of the sort button.
    const QPoint corner = m_sort->mapTo(navigator, QPoint(0, 0));
    ZFullScreenLoader::openCustomPopupMenu(QRect(corner, m_sort->size()), entries);
}

// Takes the focus when the page is shown, so the shortcut keys work without a click on the page
// first.
void SavedImagesDesktopScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void SavedImagesDesktopScreen::keyPressEvent(QKeyEvent* event)
{
    Navigator* navigator = Navigator::current();
    const bool dialogOpen = navigator && navigator->top() && navigator->top()->isModal();
    // While a modal route is on top, the keys must not change the selection behind it or ask for a
    // deletion a second time. Repeats from a held key are left out too, since a held Ctrl+A would
    // keep switching between all and none.
    if (!m_controller || event->isAutoRepeat() || dialogOpen) {
        QWidget::keyPressEvent(event);
        return;
    }
    SavedImagesController& c = *m_controller;
    // On macOS Qt reports the Command key as ControlModifier and the Control key as MetaModifier,
    // so either one works there.
    const bool selectAll = event->key() == Qt::Key_A && (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    if (selectAll) {
        c.toggleSelectAll();
        event->accept();
        return;
    }
    // Escape and the delete keys count as handled only while something is selected. Otherwise they
    // reach the base class, which ignores them, and a parent widget can use them.
    const bool hasSelection = !c.selectedIds.value().isEmpty();
    if (event->key() == Qt::Key_Escape && hasSelection) {
        c.deselectAll();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && hasSelection) {
        // Goes through the controller's confirmation, the same call that the delete button makes.
        c.confirmDeleteSelected(this);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- SavedImagesScreen

SavedImagesScreen::SavedImagesScreen(ServiceContainer& container, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SavedImagesScreen"));
    // Uses the holder registered in the container, making sure there is one, so this page and the
    // preferences page work on the same list and selection.
    m_body = new SavedImagesDesktopScreen(SavedImagesController::ensureRegistered(container));
    ZSiteTemplate::Options options;
    options.content = m_body;
    options.showGradientOverlay = true;
    auto* site = new ZSiteTemplate(container, options);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(site);
}

} // namespace zarvi
