/*
 * Draws the catalogue's add-on card and turns presses on it into clicks. A card stacks a
 * before/after preview below a header row that holds the badge and the favourite star; the shade
 * and both texts are not a widget but an overlay that the preview asks Shade for. Hover drives an
 * animation whose value goes into that overlay, so each step redraws the preview's picture with
 * new shade and text. Pictures may be drawn on a pool thread, so drawing works from copied data
 * and hands its text lines back through a locked slot. Badge and star faces are kept per widget
 * and shared between cards through QPixmapCache. Mouse events reach the card through event
 * filters, while the star takes its own.
 */
#include "features/catalogue/addon_card.h"

#include "common/widgets/upload/addon_before_after_preview.h"
#include "common/widgets/z_accessible.h"
#include "common/widgets/z_layer_picture.h"
#include "common/widgets/z_svg_icon.h"
#include "core/clock.h"
#include "localization/locale_settings.h"
#include "utils/helpers/shell_services.h"
#include "utils/popups/z_clock_animation.h"
#include "utils/theme/z_app_theme.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QFile>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextLayout>
#include <cmath>
#include <optional>
#include <tuple>

namespace zarvi {

namespace {

constexpr int kNamePx = 22;
constexpr int kDescriptionPx = 14;
// Space between the last name line and the first description line; it is left out when there is no
// description.
constexpr int kNameGap = 8;
constexpr int kBadgeHeight = 24;
constexpr int kBadgeIcon = 12;

// Lines of `text` laid out in `width`; with `maxLines`, the last kept line
// ends in an ellipsis when text is left over.
QStringList wrapLines(const QString& text, const QFont& font, qreal width, int maxLines)
{
    QStringList lines;
    if (text.isEmpty())
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> spans;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A line holds no text until it has a width, so its start and length are read only after
        // this call, and the next createLine() goes on from where this line ended.
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    const QFontMetricsF metrics(font);
    for (int i = 0; i < spans.size(); ++i) {
        if (maxLines > 0 && i == maxLines - 1 && spans.size() > maxLines) {
            // simplified() turns line breaks and runs of spaces into single spaces, as the rest is
            // drawn as one line.
            const QString rest = text.mid(spans.at(i).first).simplified();
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(spans.at(i).first, spans.at(i).second).trimmed());
    }
    return lines;
}

// The two texts of a card laid out in lines for a width and cut.
struct CardLines {
    QString nameText;
    QString descriptionText;
    // Starts at -1 so that lines not yet laid out do not pass for lines of a real width.
    qreal width = -1;
    bool cut = true;
    QStringList name;
    QStringList description;

    // All four inputs must match exactly. `cut` is one of them because the same text gives at most
    // two description lines at rest and all of them under hover.
    bool fits(const QString& nameNow, const QString& descriptionNow, qreal widthNow, bool cutNow) const
    {
        return width == widthNow && cut == cutNow && nameText == nameNow && descriptionText == descriptionNow;
    }
};

// Lines laid out where the card's picture was drawn (often the pool),
// handed back to the card for its later pictures.
struct CardLinesSlot {
    // Guards the pointer only. The lines behind it are const once stored, so a reader copies the
    // pointer under the lock and then reads the lines without it.
    QMutex mutex;
    std::shared_ptr<const CardLines> lines;
};

} // namespace

// The shade and the texts of a card, drawn into its preview's picture: the
// frame copies one mostly opaque picture. The texts are laid out where the
// picture is drawn (on the pool for a card drawn ahead) and the lines kept
// while they, the width and the cut stay the same.
class AddonCard::Shade {
public:
    // The slot is shared, not owned by the card alone: a draw still running on the pool keeps it
    // alive after the card and its Shade are gone.
    explicit Shade(AddonCard* card) : m_card(card), m_handedBack(std::make_shared<CardLinesSlot>()) {}

    // The overlay as the card is now; the one of the last paint while its
    // texts, hover, colour, width and handed-back lines are the same (a
    // scroll repaints every card in sight on every step, unchanged).
    AddonPreviewOverlay overlay()
    {
        const AddonModelPtr& addon = m_card->addon();
        const QString language = ShellServices::languageCode();
        Made made;
        made.texts.hover = m_card->hoverValue();
        made.texts.hasAddon = bool(addon);
        made.texts.name = addon ? addon->getLocalizedName(language) : QString();
        made.texts.description = addon ? addon->getLocalizedDescription(language) : QString();
        made.texts.nameColour = zPalette().textPrimary;
        made.width = m_card->width() - 2 * AddonCard::kPadding;
        {
            // Held just long enough to copy the pointer, since a pool thread may be storing new
            // lines at this moment.
            QMutexLocker lock(&m_handedBack->mutex);
            made.handedBack = m_handedBack->lines;
        }
        // A draw that handed back new lines changes the `handedBack` pointer, so the next call
        // gets past this test even with equal texts, and can then take those lines over.
        if (m_made && m_made->sameInputs(made))
            return m_made->overlay;

        Look look;
        look.texts = made.texts;
        // The separator 0x1f keeps neighbouring fields from running together, so a name and a
        // description cannot trade characters and give the same key. 17 digits tell any two hover
        // values apart.
        const QString key = QString::number(look.texts.hover, 'g', 17) + QChar(0x1f) +
                            QString::number(int(look.texts.hasAddon)) + QChar(0x1f) +
                            QString::number(look.texts.nameColour.rgba(), 16) + QChar(0x1f) + look.texts.name +
                            QChar(0x1f) + look.texts.description;
        if (look.texts.hasAddon) {
            look.texts.nameFont = ZAppTheme::font(kNamePx, 600);
            look.texts.descriptionFont = ZAppTheme::font(kDescriptionPx, 400);
            // Lines handed back by an earlier draw are adopted only when the kept ones no longer
            // fit. When hover goes from 0 to 0.1, `cut` turns false and the kept lines stop
            // fitting; the draw lays out the full description once, and later steps such as 0.2
            // and 0.3 reuse it after it has been handed back.
            const bool cut = look.texts.hover <= 0;
            if ((!m_lines || !m_lines->fits(look.texts.name, look.texts.description, made.width, cut)) &&
                made.handedBack &&
                made.handedBack->fits(look.texts.name, look.texts.description, made.width, cut))
                m_lines = made.handedBack;
            look.lines = m_lines;
            look.handBack = m_handedBack;
        }
        // The closure holds the look and nothing of the card, so it can run on another thread or
        // after the card has changed. Do not capture `this` or the card here.
        auto kept = std::make_shared<const Look>(std::move(look));
        made.overlay = {key, [kept](QPainter& p, const QSizeF& size) { draw(p, size, *kept); }};
        m_made = std::move(made);
        return m_made->overlay;
    }

private:
    struct Texts {
        qreal hover = 0;
        bool hasAddon = false;
        QString name;
        QString description;
        QFont nameFont;
        QFont descriptionFont;
        QColor nameColour;
    };
    // Everything the shade and texts are drawn from, copied (a pool thread
    // may draw them).
    struct Look {
        Texts texts;
        std::shared_ptr<const CardLines> lines; // laid out already, when they fit
        // Null without an add-on; draw() returns before it would use it.
        std::shared_ptr<CardLinesSlot> handBack;
    };

    static void draw(QPainter& p, const QSizeF& size, const Look& look)
    {
        // Without an add-on only the shade is drawn.
        if (!look.texts.hasAddon) {
            drawShade(p, size, look.texts, {}, {});
            return;
        }
        const qreal width = size.width() - 2 * AddonCard::kPadding;
        const bool cut = look.texts.hover <= 0;
        std::shared_ptr<const CardLines> lines = look.lines;
        // The lines in the look may be null or left from another text, width or cut, so they are
        // tested again against the size actually being drawn.
        if (!lines || !lines->fits(look.texts.name, look.texts.description, width, cut)) {
            auto made = std::make_shared<CardLines>();
            made->nameText = look.texts.name;
            made->descriptionText = look.texts.description;
            made->width = width;
            made->cut = cut;
            made->name = wrapLines(look.texts.name, look.texts.nameFont, width, 2);
            made->description = wrapLines(look.texts.description, look.texts.descriptionFont, width, cut ? 2 : 0);
            lines = made;
            // The lines are complete before they are published and must not be changed afterwards,
            // because the card's thread may read them as soon as the lock is released.
            QMutexLocker lock(&look.handBack->mutex);
            look.handBack->lines = lines;
        }
        drawShade(p, size, look.texts, lines->name, lines->description);
    }

    // The shade, then the texts (none without an add-on).
    static void drawShade(QPainter& p, const QSizeF& size, const Texts& texts, const QStringList& name,
                          const QStringList& description)
    {
        p.save();
        const QRectF area(QPointF(0, 0), size);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        QPainterPath clip;
        clip.addRoundedRect(area, AddonCard::kRadius, AddonCard::kRadius);
        p.setClipPath(clip);

        // The gradient runs upwards: position 0 is the bottom edge and 1 the top. The half-dark
        // stop sits at 0.5 at rest and moves to 0.7 at full hover, so the dark part climbs behind
        // the longer description. The clamp keeps the stop within the 0 to 1 that QGradient
        // accepts.
        QLinearGradient shade(0, area.height(), 0, 0);
        shade.setColorAt(0, QColor(0, 0, 0, 255));
        shade.setColorAt(std::clamp(0.5 + 0.2 * texts.hover, 0.0, 1.0), QColor(0, 0, 0, 128));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        // Applies to the shade only and scales its alpha: the bottom's 255 ends up near 204 and
        // the middle's 128 near 102. It is put back to 1 so that the texts are drawn at full
        // strength.
        p.setOpacity(0.8);
        p.fillRect(area.toRect(), shade);
        p.setOpacity(1.0);

        if (texts.hasAddon) {
            const qreal width = area.width() - 2 * AddonCard::kPadding;
            const qreal nameLine = QFontMetricsF(texts.nameFont).lineSpacing();
            const qreal descriptionLine = QFontMetricsF(texts.descriptionFont).lineSpacing();
            // The texts are stacked from the bottom up. The last description line ends one padding
            // above the edge, and the name sits on top of the description, so each line that hover
            // adds pushes the name up by one line height.
            qreal y = area.height() - AddonCard::kPadding - description.size() * descriptionLine;
            p.setFont(texts.descriptionFont);
            p.setPen(QColor(255, 255, 255));
            for (int i = 0; i < description.size(); ++i)
                p.drawText(QRectF(AddonCard::kPadding, y + i * descriptionLine, width, descriptionLine),
                           Qt::AlignHCenter | Qt::AlignVCenter, description.at(i));
            if (!description.isEmpty())
                y -= kNameGap;
            y -= name.size() * nameLine;
            p.setFont(texts.nameFont);
            p.setPen(texts.nameColour);
            for (int i = 0; i < name.size(); ++i)
                p.drawText(QRectF(AddonCard::kPadding, y + i * nameLine, width, nameLine),
                           Qt::AlignHCenter | Qt::AlignVCenter, name.at(i));
        }
        p.restore();
    }

    // What the last overlay was made from (its texts without their fonts,
    // which follow the theme), and the overlay.
    struct Made {
        // `handedBack` is compared by address, not by content: new lines in the slot count as a
        // change even when they read the same.
        Texts texts;
        qreal width = 0;
        std::shared_ptr<const CardLines> handedBack;
        AddonPreviewOverlay overlay;

        bool sameInputs(const Made& other) const
        {
            const Texts& a = texts;
            const Texts& b = other.texts;
            return a.hover == b.hover && a.hasAddon == b.hasAddon && a.nameColour == b.nameColour &&
                   width == other.width && handedBack == other.handedBack && a.name == b.name &&
                   a.description == b.description;
        }
    };

    AddonCard* m_card;
    std::shared_ptr<const CardLines> m_lines;
    std::shared_ptr<CardLinesSlot> m_handedBack;
    std::optional<Made> m_made;
};

namespace {

// The row on top of a card: the "Popular" badge, space, the star.
class CardHeaderRow : public QWidget {
public:
    CardHeaderRow(AddonCard* card, FavoriteIcon* star) : QWidget(card), m_card(card), m_star(star)
    {
        // The star is created without a parent; from here on the row owns and deletes it.
        star->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        m_star->setGeometry(width() - FavoriteIcon::kArea, (height() - FavoriteIcon::kArea) / 2, FavoriteIcon::kArea,
                            FavoriteIcon::kArea);
    }
    // The badge is a picture made once per text, icon and pixel ratio,
    // copied on every frame.
    void paintEvent(QPaintEvent*) override
    {
        const AddonModelPtr& addon = m_card->addon();
        if (!addon || !addon->isPopularAddon)
            return;
        QPainter p(this);
        const QString text = LocaleSettings::instance().currentTranslations().addons().popular();
        const QString icon = badgeIcon(addon->popularIconPath.value_or(QString()).trimmed());
        const qreal ratio = devicePixelRatioF();
        // Splits the badge's place into a whole pixel and a remainder. In a row 29 high, the top
        // is (29 - 24) / 2 = 2.5: the picture is copied to 2 and the badge is drawn 0.5 lower
        // inside it.
        const QPointF at(0, (height() - kBadgeHeight) / 2.0);
        const QPoint origin(int(std::floor(at.x())), int(std::floor(at.y())));
        const QPointF offset = at - QPointF(origin);
        // The picture of the last paint while it is made from the same
        // things; the shared cache is asked only when one changed.
        if (m_kept.badge.isNull() || m_kept.text != text || m_kept.icon != icon || m_kept.ratio != ratio ||
            m_kept.offset != offset) {
            m_kept = {text, icon, ratio, offset, pictureOf(text, icon, ratio, offset)};
        }
        p.drawPixmap(origin, m_kept.badge);
    }

private:
    static QPixmap pictureOf(const QString& text, const QString& icon, qreal ratio, const QPointF& offset)
    {
        // The cache is shared by the whole application, so the key carries its own prefix and
        // everything the picture depends on. Anything new that changes the badge's look has to be
        // added here and to Kept.
        const QString key = QStringLiteral("zarvi.addonCard.badge\x1f%1\x1f%2\x1f%3\x1f%4\x1f%5")
                                .arg(text, icon)
                                .arg(ratio, 0, 'g', 17)
                                .arg(offset.x(), 0, 'g', 17)
                                .arg(offset.y(), 0, 'g', 17);
        QPixmap badge;
        if (!QPixmapCache::find(key, &badge)) {
            // The offset is added to the size so that a badge shifted by part of a pixel is not
            // cut at its far edges. The picture is measured in device pixels, rounded up: at a
            // ratio of 1.5 a height of 24 becomes 36.
            const QSizeF size = AddonCardBadge::size(text) + QSizeF(offset.x(), offset.y());
            QImage picture(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
                           QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::transparent);
            {
                // The inner block ends the painter before the image is moved into a pixmap; an
                // image must not be given away while it is painted on.
                QPainter layer(&picture);
                AddonCardBadge::draw(layer, offset, text, AddonCardBadge::icon(icon, ratio));
            }
            badge = QPixmap::fromImage(std::move(picture));
            QPixmapCache::insert(key, badge);
        }
        return badge;
    }

    // The badge's icon: the record's own when its file exists, else the
    // default. Looked for once per icon, not on every frame.
    const QString& badgeIcon(const QString& icon)
    {
        // The test for an empty `m_icon` makes the first call resolve even for an empty path,
        // which would otherwise equal the initial `m_iconFor` and return nothing.
        if (m_iconFor != icon || m_icon.isEmpty()) {
            m_iconFor = icon;
            const bool own = !icon.isEmpty() && QFile::exists(ZSvgIcon::resolve(icon));
            m_icon = own ? icon : AddonModel::kPopularIconPath;
        }
        return m_icon;
    }

    struct Kept {
        QString text;
        QString icon;
        qreal ratio = 0;
        QPointF offset;
        QPixmap badge;
    };

    AddonCard* m_card;
    FavoriteIcon* m_star;
    QString m_iconFor;
    QString m_icon;
    Kept m_kept;
};

} // namespace

// ---- AddonCardBadge --------------------------------------------------------

QFont AddonCardBadge::font()
{
    return ZAppTheme::font(12, 600);
}

QSizeF AddonCardBadge::size(const QString& text)
{
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text);
    // Left padding, icon, gap, text and right padding: a text 50 wide gives 8 + 12 + 4 + 50 + 10 =
    // 84. draw() uses the same 8 and 4 for its positions, so change them together.
    return {8 + kBadgeIcon + 4 + textWidth + 10, kBadgeHeight};
}

QPixmap AddonCardBadge::icon(const QString& path, qreal ratio)
{
    return ZSvgIcon::pixmap(path, QSize(kBadgeIcon, kBadgeIcon), QColor(255, 255, 255), ratio);
}

void AddonCardBadge::draw(QPainter& p, const QPointF& topLeft, const QString& text, const QPixmap& icon)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = AddonCardBadge::font();
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
    const QRectF pill(topLeft, size(text));
    QLinearGradient orange(pill.topLeft(), pill.topRight());
    orange.setColorAt(0, QColor(0xF7, 0x90, 0x09));
    orange.setColorAt(1, QColor(0xDC, 0x68, 0x03));
    QPainterPath path;
    path.addRoundedRect(pill, kBadgeHeight / 2.0, kBadgeHeight / 2.0);
    p.fillPath(path, orange);
    p.drawPixmap(QPointF(pill.left() + 8, pill.center().y() - kBadgeIcon / 2.0), icon);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255));
    // The text starts 24 from the left edge. Its box is 2 wider than measured, which leaves room
    // for rounding and still lies within the right padding of 10.
    p.drawText(QRectF(pill.left() + 8 + kBadgeIcon + 4, pill.top(), textWidth + 2, pill.height()),
               Qt::AlignLeft | Qt::AlignVCenter, text);
    p.restore();
}

// ---- CardClickGesture ------------------------------------------------------

void CardClickGesture::press(Qt::MouseButton button, Qt::MouseButtons buttons, const QPointF& position)
{
    // `buttons` must hold the left button alone, so a left press while another button is down
    // drops the gesture rather than starting one.
    if (button != Qt::LeftButton || buttons != Qt::LeftButton) {
        cancel();
        return;
    }
    m_position = position;
    // Monotonic time, so a change of the system clock during a press does not alter its length.
    m_pressedAt = Clock::instance().monotonicMs();
}

bool CardClickGesture::release(const QPointF& position)
{
    const std::optional<QPointF> down = m_position;
    const std::optional<qint64> at = m_pressedAt;
    // Cleared before the tests, so one press yields at most one click: a second release without a
    // new press finds nothing stored and returns false.
    cancel();
    if (!down || !at)
        return false;
    // The time limit is exclusive and the travel limit inclusive: a press of exactly kMaxPressMs
    // fails, a travel of exactly kMaxTravelPx passes. Travel is the straight distance between the
    // two end points, so 3 across and 4 down count as 5, and a path that leaves and comes back is
    // not noticed.
    if (Clock::instance().monotonicMs() - *at >= kMaxPressMs)
        return false;
    const QPointF travel = position - *down;
    return std::hypot(travel.x(), travel.y()) <= kMaxTravelPx;
}

void CardClickGesture::cancel()
{
    m_position.reset();
    m_pressedAt.reset();
}

// ---- FavoriteIcon ----------------------------------------------------------

FavoriteIcon::FavoriteIcon(AddonModelPtr addon, AddonController* catalogue, QWidget* parent)
    : QWidget(parent), m_addon(std::move(addon)), m_catalogue(catalogue), m_pop(new ZClockAnimation(kPopMs, this))
{
    setObjectName(QStringLiteral("favoriteIcon"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kArea, kArea);
    connect(m_pop, &ZClockAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // Assistive tools go through toggle() like a mouse tap, and the checked state is read from the
    // record whenever it is asked for.
    makeAccessible(this, ZAccessibleControl::checkable([this] { toggle(); },
                                                       [this] { return m_addon && m_addon->isFavoriteAddon; }));
    nameForAccessibility();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { nameForAccessibility(); });
}

void FavoriteIcon::setAddon(AddonModelPtr addon)
{
    m_addon = std::move(addon);
    nameForAccessibility();
    update();
}

void FavoriteIcon::nameForAccessibility()
{
    const Translations& tr = LocaleSettings::instance().currentTranslations();
    const QString name = m_addon ? m_addon->getLocalizedName(ShellServices::languageCode()) : QString();
    const QString what = m_addon && m_addon->isFavoriteAddon ? tr.accessibility().removeFromFavorites()
                                                             : tr.accessibility().addToFavorites();
    setAccessibleText(this, name.isEmpty() ? what : what + QStringLiteral(": ") + name);
}

QString FavoriteIcon::starAsset() const
{
    return m_addon && m_addon->isFavoriteAddon ? kOnAsset : kOffAsset;
}

qreal FavoriteIcon::scale() const
{
    const qreal t = m_pop->value();
    // Both ends give exactly 1.0, which paintEvent() relies on to tell the resting star from a
    // running pop.
    if (t <= 0 || t >= 1)
        return 1.0;
    const QEasingCurve ease(QEasingCurve::InOutCubic);
    // Up in the first half and down the same way in the second: 1.1 at t = 0.25, the peak of 1.2
    // at 0.5, and 1.1 again at 0.75.
    const qreal half = t < 0.5 ? ease.valueForProgress(t * 2) : ease.valueForProgress((1 - t) * 2);
    return 1.0 + 0.2 * half;
}

void FavoriteIcon::drawFace(QPainter& p, const QSizeF& area, bool hovered, const QString& asset, qreal scale)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath back;
    back.addRoundedRect(QRectF(QPointF(0, 0), area), 8, 8);
    p.fillPath(back, QColor(0, 0, 0, hovered ? 110 : 70));
    // Only the star grows with `scale`; the rounded back keeps its size, as it fills the whole
    // area.
    const qreal side = kStarSize * scale;
    const QRectF star(area.width() / 2.0 - side / 2, area.height() / 2.0 - side / 2, side, side);
    ZSvgIcon::paint(p, asset, star);
    p.restore();
}

// At rest the star is a picture made once per state, size and pixel ratio,
// copied on every frame; the pop draws it at each of its scales.
void FavoriteIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const qreal scale = this->scale();
    const bool hovered = underMouse();
    // The in-between scales are drawn directly, so a pop does not fill the shared cache with faces
    // that are shown for one frame.
    if (scale != 1.0) {
        drawFace(p, QSizeF(size()), hovered, starAsset(), scale);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QString asset = starAsset();
    // The face of the last paint while it is made from the same things; the
    // shared cache is asked only when one changed.
    if (m_kept.face.isNull() || m_kept.asset != asset || m_kept.hovered != hovered || m_kept.size != size() ||
        m_kept.ratio != ratio)
        m_kept = {asset, hovered, size(), ratio, faceOf(asset, hovered, size(), ratio)};
    p.drawPixmap(0, 0, m_kept.face);
}

QPixmap FavoriteIcon::faceOf(const QString& asset, bool hovered, const QSize& size, qreal ratio)
{
    // Stars of different cards with the same state, size and ratio get the same picture. A miss,
    // also after the cache has dropped an entry, simply draws the face again.
    const QString key = QStringLiteral("zarvi.addonCard.star\x1f%1\x1f%2\x1f%3x%4\x1f%5")
                            .arg(asset)
                            .arg(int(hovered))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio, 0, 'g', 17);
    QPixmap face;
    if (!QPixmapCache::find(key, &face)) {
        QImage picture(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
                       QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        {
            QPainter layer(&picture);
            drawFace(layer, QSizeF(size), hovered, asset, 1.0);
        }
        face = QPixmap::fromImage(std::move(picture));
        QPixmapCache::insert(key, face);
    }
    return face;
}

void FavoriteIcon::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    // Accepting the press and the release keeps them from travelling up to the header row, whose
    // filter would count a tap on the star as a click on the card.
    event->accept();
}

void FavoriteIcon::mouseReleaseEvent(QMouseEvent* event)
{
    // Counts only when the left button went down on the star and came up inside it; sliding off
    // before letting go cancels the tap.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tap)
        toggle();
}

void FavoriteIcon::toggle()
{
    // Back to 0 first, so a second tap during a pop starts it afresh.
    m_pop->setValue(0);
    m_pop->forward();
    emit tapped();
    // Without a catalogue the star still pops and emits tapped(), but the record is not changed
    // here.
    if (m_catalogue)
        m_catalogue->toggleFavorite(m_addon); // not awaited
}

// ---- AddonCard -------------------------------------------------------------

AddonCard::AddonCard(AddonModelPtr addon, AddonController* catalogue, ClickAction onClick, QWidget* parent)
    : QWidget(parent),
      m_addon(std::move(addon)),
      m_onClick(std::move(onClick)),
      m_hover(new ZClockAnimation(kHoverMs, this))
{
    setObjectName(QStringLiteral("addonCard"));
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Shade must exist before buildPreview(), as the preview's overlay callback calls it. The star
    // likewise comes before the header row that adopts it.
    m_shade = std::make_unique<Shade>(this);
    buildPreview();
    m_star = new FavoriteIcon(m_addon, catalogue);
    m_header = new CardHeaderRow(this, m_star);
    m_header->setObjectName(QStringLiteral("cardHeader"));
    m_header->installEventFilter(this);
    // Reads `m_preview` at each step instead of capturing it, so the connection goes on working
    // after setAddon() has replaced the preview.
    connect(m_hover, &ZClockAnimation::valueChanged, this, [this] { m_preview->overlayChanged(); });
    layoutLayers();
    makeAccessible(this, ZAccessibleControl::button([this] { _triggerClick(); }));
    nameForAccessibility();
    // The texts and the badge follow the language.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { refresh(); });
}

void AddonCard::nameForAccessibility()
{
    if (m_addon)
        setAccessibleText(this, m_addon->getLocalizedName(ShellServices::languageCode()));
}

// Defined here because the unique_ptr to Shade needs the complete class to delete it, and that
// class exists only in this source file.
AddonCard::~AddonCard() = default;

void AddonCard::buildPreview()
{
    delete m_preview;
    // Needs a record, as `m_addon` is dereferenced; setAddon() turns null away before it gets
    // here.
    m_preview = new AddonBeforeAfterPreview(*m_addon, kPlaceholder, kRadius, this);
    m_preview->setObjectName(QStringLiteral("cardPreview"));
    m_preview->setOverlay([this] { return m_shade->overlay(); });
    // A child made after the card is on screen stays hidden until told:
    // a card kept through a search gets its new preview this way.
    m_preview->show();
    m_preview->lower();
    watch(m_preview);
    // A press begun on the old preview must not be completed by a release on the new one.
    m_previewGesture.cancel();
}

void AddonCard::watch(QWidget* widget)
{
    widget->installEventFilter(this);
    // Qt delivers a mouse event to the innermost widget under the pointer, so the preview's
    // children need the filter as well. Children added after this call are not watched.
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

void AddonCard::setAddon(AddonModelPtr addon)
{
    // Compares the pointers, not the contents: for a record changed in place this returns early,
    // and refresh() is what brings its new texts, star and badge on screen.
    if (!addon || addon == m_addon)
        return;
    m_addon = std::move(addon);
    m_star->setAddon(m_addon);
    buildPreview();
    layoutLayers();
    refresh();
}

void AddonCard::refresh()
{
    nameForAccessibility();
    m_star->nameForAccessibility();
    m_star->update();
    m_header->update();
    m_preview->overlayChanged();
}

void AddonCard::_triggerClick()
{
    if (m_onClick)
        m_onClick(m_addon);
}

qreal AddonCard::hoverValue() const
{
    return m_hover->curved();
}

void AddonCard::setHoverValue(qreal value)
{
    // A running hover animation would otherwise carry on and overwrite the value just set.
    m_hover->stop();
    m_hover->setValue(value);
    m_preview->overlayChanged();
}

bool AddonCard::isDescriptionCut() const
{
    // The same limit as in Shade::overlay() and Shade::draw(); the three have to agree on when the
    // description is cut.
    return hoverValue() <= 0;
}

void AddonCard::releasePictures()
{
    m_preview->releasePictures();
}

void AddonCard::preparePictures()
{
    m_preview->prepare();
}

bool AddonCard::holdsPictures() const
{
    return m_preview->holdsPicture();
}

int AddonCard::pictureDrawCount() const
{
    return m_preview->drawCount();
}

void AddonCard::layoutLayers()
{
    // Either layer may still be missing when this runs, hence the tests. The preview fills the
    // card and stays at the back, and the header stays on top so that the star receives its
    // clicks.
    if (m_preview)
        m_preview->setGeometry(rect());
    if (m_header)
        m_header->setGeometry(kPadding, kPadding, width() - 2 * kPadding, FavoriteIcon::kArea);
    if (m_preview)
        m_preview->lower();
    if (m_header)
        m_header->raise();
}

void AddonCard::resizeEvent(QResizeEvent*)
{
    layoutLayers();
}

void AddonCard::enterEvent(QEnterEvent*)
{
    m_hover->forward();
}

void AddonCard::leaveEvent(QEvent*)
{
    // Moving from the preview to the badge row or the star stays within the card, and Qt sends no
    // leave for that, so the hover look holds.
    m_hover->reverse();
}

bool AddonCard::eventFilter(QObject* watched, QEvent* event)
{
    const bool header = watched == m_header;
    // Header and preview each have their own gesture, so a press on one cannot be finished by a
    // release on the other.
    CardClickGesture& gesture = header ? m_headerGesture : m_previewGesture;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Global positions, because the filter sees events from several widgets with different
        // origins. An event that a child ignores passes through here again for its parent: the
        // press then just stores the same place once more, and the repeated release finds the
        // gesture already cleared.
        gesture.press(mouse->button(), mouse->buttons(), mouse->globalPosition());
        // Ends the event at the header instead of letting it travel on to the card; the preview's
        // events go on to their widget.
        if (header)
            return true;
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Letting go of another button in the middle of a left press spoils the click.
        if (mouse->button() != Qt::LeftButton) {
            gesture.cancel();
            break;
        }
        if (gesture.release(mouse->globalPosition()))
            _triggerClick();
        if (header)
            return true;
        break;
    }
    case QEvent::TouchCancel:
    // The touch was cancelled or the mouse grab lost, so the matching release may never come;
    // dropping the press keeps a later release from being paired with it.
    case QEvent::UngrabMouse:
        gesture.cancel();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zarvi
