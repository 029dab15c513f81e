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
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>
#include <tuple>

namespace zarvi {

namespace {

constexpr int kNamePx = 22;
constexpr int kDescriptionPx = 14;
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
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    const QFontMetricsF metrics(font);
    for (int i = 0; i < spans.size(); ++i) {
        if (maxLines > 0 && i == maxLines - 1 && spans.size() > maxLines) {
            const QString rest = text.mid(spans.at(i).first).simplified();
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(spans.at(i).first, spans.at(i).second).trimmed());
    }
    return lines;
}

// The shade and the texts of a card; takes no pointer input.
class CardShade : public QWidget {
public:
    explicit CardShade(AddonCard* card) : QWidget(card), m_card(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void releasePicture() { m_picture.release(); }
    const auto& picture() const { return m_picture; }
    // Draws the shade and texts on the pool ahead of the first paint.
    void prepare()
    {
        const Look look = currentLook();
        m_picture.prepare(*this, look.key, [look](QPainter& layer) { draw(layer, look); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_picture.paint(p, *this, currentKey(), [&](QPainter& layer) { draw(layer, currentLook()); });
    }
    void hideEvent(QHideEvent*) override { m_picture.release(); }

private:
    // Hover, add-on present, name, description, name colour.
    using Key = std::tuple<qreal, bool, QString, QString, QRgb>;
    // Everything the shade and texts are drawn from, copied (a pool thread
    // may draw them).
    struct Look {
        Key key;
        QSize size;
        qreal hover = 0;
        bool hasName = false;
        QStringList name;
        QStringList description;
        QFont nameFont;
        QFont descriptionFont;
        QColor nameColour;
    };
    Key currentKey() const
    {
        const AddonModelPtr& addon = m_card->addon();
        const QString language = ShellServices::languageCode();
        const QString name = addon ? addon->getLocalizedName(language) : QString();
        const QString description = addon ? addon->getLocalizedDescription(language) : QString();
        return {m_card->hoverValue(), bool(addon), name, description, zPalette().textPrimary.rgba()};
    }
    Look currentLook()
    {
        Look look;
        look.key = currentKey();
        const auto& [hover, hasName, name, description, colour] = look.key;
        (void)colour;
        look.hover = hover;
        look.nameColour = zPalette().textPrimary;
        look.size = size();
        look.hasName = hasName;
        if (look.hasName) {
            const qreal width = this->width() - 2 * AddonCard::kPadding;
            const Lines& lines = wrapped(name, description, width, look.hover <= 0);
            look.name = lines.name;
            look.description = lines.description;
            look.nameFont = ZAppTheme::font(kNamePx, 600);
            look.descriptionFont = ZAppTheme::font(kDescriptionPx, 400);
        }
        return look;
    }

    // The shade, then the texts (none without an add-on).
    static void draw(QPainter& p, const Look& look)
    {
        const QRectF area(QPointF(0, 0), QSizeF(look.size));
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        QPainterPath clip;
        clip.addRoundedRect(area, AddonCard::kRadius, AddonCard::kRadius);
        p.setClipPath(clip);

        QLinearGradient shade(0, area.height(), 0, 0);
        shade.setColorAt(0, QColor(0, 0, 0, 255));
        shade.setColorAt(std::clamp(0.5 + 0.2 * look.hover, 0.0, 1.0), QColor(0, 0, 0, 128));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        p.setOpacity(0.8);
        p.fillRect(QRect(QPoint(0, 0), look.size), shade);
        p.setOpacity(1.0);

        if (!look.hasName)
            return;
        const qreal width = area.width() - 2 * AddonCard::kPadding;
        const QStringList& name = look.name;
        const QStringList& description = look.description;
        const qreal nameLine = QFontMetricsF(look.nameFont).lineSpacing();
        const qreal descriptionLine = QFontMetricsF(look.descriptionFont).lineSpacing();

        qreal y = area.height() - AddonCard::kPadding - description.size() * descriptionLine;
        p.setFont(look.descriptionFont);
        p.setPen(QColor(255, 255, 255));
        for (int i = 0; i < description.size(); ++i)
            p.drawText(QRectF(AddonCard::kPadding, y + i * descriptionLine, width, descriptionLine),
                       Qt::AlignHCenter | Qt::AlignVCenter, description.at(i));
        if (!description.isEmpty())
            y -= kNameGap;
        y -= name.size() * nameLine;
        p.setFont(look.nameFont);
        p.setPen(look.nameColour);
        for (int i = 0; i < name.size(); ++i)
            p.drawText(QRectF(AddonCard::kPadding, y + i * nameLine, width, nameLine),
                       Qt::AlignHCenter | Qt::AlignVCenter, name.at(i));
    }

    // The texts as laid out in lines, kept while they, the width and the
    // cut stay the same: a scroll repaints every card on each step.
    struct Lines {
        QString nameText;
        QString descriptionText;
        qreal width = -1;
        bool cut = true;
        QStringList name;
        QStringList description;
    };
    const Lines& wrapped(const QString& name, const QString& description, qreal width, bool cut)
    {
        if (m_lines.width != width || m_lines.cut != cut || m_lines.nameText != name ||
            m_lines.descriptionText != description) {
            m_lines.nameText = name;
            m_lines.descriptionText = description;
            m_lines.width = width;
            m_lines.cut = cut;
            m_lines.name = wrapLines(name, ZAppTheme::font(kNamePx, 600), width, 2);
            m_lines.description = wrapLines(description, ZAppTheme::font(kDescriptionPx, 400), width, cut ? 2 : 0);
        }
        return m_lines;
    }

    AddonCard* m_card;
    Lines m_lines;
    ZLayerPicture<Key> m_picture;
};

// The row on top of a card: the "Popular" badge, space, the star.
class CardHeaderRow : public QWidget {
public:
    CardHeaderRow(AddonCard* card, FavoriteIcon* star) : QWidget(card), m_card(card), m_star(star)
    {
        star->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        m_star->setGeometry(width() - FavoriteIcon::kArea, (height() - FavoriteIcon::kArea) / 2, FavoriteIcon::kArea,
                            FavoriteIcon::kArea);
    }
    void paintEvent(QPaintEvent*) override
    {
        const AddonModelPtr& addon = m_card->addon();
        if (!addon || !addon->isPopularAddon)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QString text = LocaleSettings::instance().currentTranslations().addons().popular();
        const QFont font = ZAppTheme::font(12, 600);
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
        const QRectF pill(0, (height() - kBadgeHeight) / 2.0, 8 + kBadgeIcon + 4 + textWidth + 10, kBadgeHeight);
        QLinearGradient orange(pill.topLeft(), pill.topRight());
        orange.setColorAt(0, QColor(0xF7, 0x90, 0x09));
        orange.setColorAt(1, QColor(0xDC, 0x68, 0x03));
        QPainterPath path;
        path.addRoundedRect(pill, kBadgeHeight / 2.0, kBadgeHeight / 2.0);
        p.fillPath(path, orange);
        p.drawPixmap(QPointF(pill.left() + 8, pill.center().y() - kBadgeIcon / 2.0),
                     badgeIcon(addon->popularIconPath.value_or(QString()).trimmed(), devicePixelRatioF()));
        p.setFont(font);
        p.setPen(QColor(255, 255, 255));
        p.drawText(QRectF(pill.left() + 8 + kBadgeIcon + 4, pill.top(), textWidth + 2, pill.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
    }

private:
    // The badge's icon, white at its size: the record's own when its file
    // exists, else the default. Looked for once per icon and pixel ratio,
    // not on every frame.
    const QPixmap& badgeIcon(const QString& icon, qreal ratio)
    {
        if (m_iconFor != icon || m_iconRatio != ratio || m_icon.isNull()) {
            m_iconFor = icon;
            m_iconRatio = ratio;
            const bool own = !icon.isEmpty() && QFile::exists(ZSvgIcon::resolve(icon));
            m_icon = ZSvgIcon::pixmap(own ? icon : AddonModel::kPopularIconPath, QSize(kBadgeIcon, kBadgeIcon),
                                      QColor(255, 255, 255), ratio);
        }
        return m_icon;
    }

    AddonCard* m_card;
    FavoriteIcon* m_star;
    QString m_iconFor;
    qreal m_iconRatio = 0;
    QPixmap m_icon;
};

} // namespace

// ---- CardClickGesture ------------------------------------------------------

void CardClickGesture::press(Qt::MouseButton button, Qt::MouseButtons buttons, const QPointF& position)
{
    if (button != Qt::LeftButton || buttons != Qt::LeftButton) {
        cancel();
        return;
    }
    m_position = position;
    m_pressedAt = Clock::instance().monotonicMs();
}

bool CardClickGesture::release(const QPointF& position)
{
    const std::optional<QPointF> down = m_position;
    const std::optional<qint64> at = m_pressedAt;
    cancel();
    if (!down || !at)
        return false;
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
    if (t <= 0 || t >= 1)
        return 1.0;
    const QEasingCurve ease(QEasingCurve::InOutCubic);
    const qreal half = t < 0.5 ? ease.valueForProgress(t * 2) : ease.valueForProgress((1 - t) * 2);
    return 1.0 + 0.2 * half;
}

void FavoriteIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath area;
    area.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(area, QColor(0, 0, 0, underMouse() ? 110 : 70));
    const qreal side = kStarSize * scale();
    const QRectF star(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
    ZSvgIcon::paint(p, starAsset(), star);
}

void FavoriteIcon::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void FavoriteIcon::mouseReleaseEvent(QMouseEvent* event)
{
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tap)
        toggle();
}

void FavoriteIcon::toggle()
{
    m_pop->setValue(0);
    m_pop->forward();
    emit tapped();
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
    buildPreview();
    m_shade = new CardShade(this);
    m_star = new FavoriteIcon(m_addon, catalogue);
    m_header = new CardHeaderRow(this, m_star);
    m_header->setObjectName(QStringLiteral("cardHeader"));
    m_header->installEventFilter(this);
    connect(m_hover, &ZClockAnimation::valueChanged, m_shade, qOverload<>(&QWidget::update));
    layoutLayers();
    makeAccessible(this, ZAccessibleControl::button([this] { _triggerClick(); }));
    nameForAccessibility();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { nameForAccessibility(); });
}

void AddonCard::nameForAccessibility()
{
    if (m_addon)
        setAccessibleText(this, m_addon->getLocalizedName(ShellServices::languageCode()));
}

AddonCard::~AddonCard() = default;

void AddonCard::buildPreview()
{
    delete m_preview;
    m_preview = new AddonBeforeAfterPreview(*m_addon, kPlaceholder, kRadius, this);
    m_preview->setObjectName(QStringLiteral("cardPreview"));
    // A child made after the card is on screen stays hidden until told:
    // a card kept through a search gets its new preview this way.
    m_preview->show();
    m_preview->lower();
    watch(m_preview);
    m_previewGesture.cancel();
}

void AddonCard::watch(QWidget* widget)
{
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

void AddonCard::setAddon(AddonModelPtr addon)
{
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
    m_shade->update();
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
    m_hover->stop();
    m_hover->setValue(value);
    m_shade->update();
}

bool AddonCard::isDescriptionCut() const
{
    return hoverValue() <= 0;
}

void AddonCard::releasePictures()
{
    m_preview->releasePictures();
    static_cast<CardShade*>(m_shade)->releasePicture();
}

void AddonCard::preparePictures()
{
    m_preview->prepare();
    static_cast<CardShade*>(m_shade)->prepare();
}

bool AddonCard::holdsPictures() const
{
    const bool preview = m_preview->slider() ? m_preview->slider()->picture().isHeld() : m_preview->picture().isHeld();
    return preview || static_cast<const CardShade*>(m_shade)->picture().isHeld();
}

int AddonCard::shadeDrawCount() const
{
    return static_cast<const CardShade*>(m_shade)->picture().drawCount();
}

void AddonCard::layoutLayers()
{
    if (m_preview)
        m_preview->setGeometry(rect());
    if (m_shade)
        m_shade->setGeometry(rect());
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
    m_hover->reverse();
}

bool AddonCard::eventFilter(QObject* watched, QEvent* event)
{
    const bool header = watched == m_header;
    CardClickGesture& gesture = header ? m_headerGesture : m_previewGesture;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        gesture.press(mouse->button(), mouse->buttons(), mouse->globalPosition());
        if (header)
            return true;
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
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
    case QEvent::UngrabMouse:
        gesture.cancel();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zarvi
