/*
 * Shows an uploaded image as a row with its title, a busy indicator and replace and remove
 * controls, above a rounded preview. UploadedImageSummary keeps the configuration, and apply()
 * spreads it over the children on construction, on setConfig and on a locale change. The picture
 * is loaded by an AsyncImage owned by the summary and shared with the preview, which repaints on
 * its changed signal. The elided label and the pressable used in the row are small widgets that
 * paint their own text or icon.
 */
#include "common/widgets/upload/uploaded_image_summary.h"

#include "common/widgets/upload/upload_drop_zones.h"
#include "common/widgets/upload/upload_images.h"
#include "common/widgets/z_paint.h"
#include "common/widgets/z_svg_icon.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zarvi {

namespace {
constexpr const char* kTrashIcon = ":/zarvi/icons/trash-icon.svg";

QString orDefault(const QString& label, const QString& fallback)
{
    // Trimming serves only the test: a label of spaces gives way to the fallback, while any other
    // label is returned with its spaces intact.
    return label.trimmed().isEmpty() ? fallback : label;
}

// The rounded preview area; paints what the summary's picture holds.
class SummaryPreview final : public QWidget {
public:
    SummaryPreview(AsyncImage* picture, QWidget* parent) : QWidget(parent), m_picture(picture)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // QWidget::update has several overloads, so the one without arguments has to be picked
        // explicitly for the signal.
        connect(picture, &AsyncImage::changed, this, qOverload<>(&QWidget::update));
    }
    bool showsMark() const
    {
        return m_picture->state() == AsyncImage::State::failed || m_picture->state() == AsyncImage::State::empty;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(clip, QColor(0x16, 0x16, 0x18));
        // The clip also rounds the corners of the picture, which would otherwise be painted square
        // over the tile.
        p.setClipPath(clip);
        // While a new picture loads, the image still holds the previous one, so it stays in view;
        // a failed load always falls through to the mark.
        if (!m_picture->image().isNull() && m_picture->state() != AsyncImage::State::failed) {
            UploadImages::drawContain(p, m_picture->image(), QRectF(rect()));
            return;
        }
        // During a first load there is neither a picture nor a mark, only the dark tile, so the
        // mark does not flash up before the result is known.
        if (showsMark())
            UploadImages::paintMissingMark(p, QRectF(rect()), 32, t().addons().imageNotExist());
    }

private:
    // Borrowed from the summary, which creates it as its own child.
    AsyncImage* m_picture;
};

} // namespace

// ---- UploadElidedLabel ---------------------------------------------------

UploadElidedLabel::UploadElidedLabel(int pixelSize, int weight, const QColor& color, QWidget* parent)
    : QWidget(parent), m_font(zText().bodyMedium.withSize(pixelSize).withWeight(weight).font()), m_color(color)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void UploadElidedLabel::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    setToolTip(text);
    // The size hint depends on the text, so the layout has to be told that it changed.
    updateGeometry();
    update();
}

QString UploadElidedLabel::shownText() const
{
    // The cut is worked out from the current width at each call, so a resize needs no stored
    // state: a text 300 wide in a label of 120 ends in an ellipsis.
    return QFontMetrics(m_font).elidedText(m_text, Qt::ElideRight, width());
}

QSize UploadElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(m_font);
    return QSize(metrics.horizontalAdvance(m_text), metrics.height());
}

QSize UploadElidedLabel::minimumSizeHint() const
{
    // A minimum width of 0 lets the layout squeeze the label; otherwise a long file name could
    // force the whole row wider.
    return QSize(0, QFontMetrics(m_font).height());
}

void UploadElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(m_font);
    p.setPen(m_color);
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

// ---- UploadPressable -----------------------------------------------------

UploadPressable::UploadPressable(Look look, QWidget* parent) : QWidget(parent), m_look(look)
{
    setCursor(Qt::PointingHandCursor);
    // Only the chip and link looks draw with this colour; the two icon looks use the tint given to
    // setIcon.
    m_color = look == Look::link ? zPalette().textRed : zPalette().white;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void UploadPressable::setText(const QString& text)
{
    m_text = text;
    updateGeometry();
    update();
}

// No geometry update is needed here, as the icon looks have a fixed size whatever icon they show.
void UploadPressable::setIcon(const QString& iconPath, const QColor& tint)
{
    m_icon = iconPath;
    m_iconTint = tint;
    update();
}

void UploadPressable::tap()
{
    if (m_onTap) {
        // The handler may lead to setOnTap on this same widget, for instance when the owner
        // answers with setConfig; the copy keeps the running function alive.
        const auto onTap = m_onTap;
        onTap();
    }
}

QSize UploadPressable::sizeHint() const
{
    // The same font choice is made in paintEvent; both must change together, or the measured width
    // no longer fits the drawn text.
    const QFont font = zText().bodySmall.withSize(m_look == Look::link ? 13 : 12).withWeight(500).font();
    const QFontMetrics metrics(font);
    switch (m_look) {
    case Look::iconButton:
        return QSize(28, 28);
    case Look::circleIcon:
        return QSize(22, 22);
    case Look::chip:
        // The extra 20 leaves 10 on each side of the text, so a label 60 wide makes a chip of 80
        // by 28.
        return QSize(metrics.horizontalAdvance(m_text) + 20, 28);
    case Look::link:
        break;
    }
    return QSize(metrics.horizontalAdvance(m_text) + 4, metrics.height() + 4);
}

void UploadPressable::paintEvent(QPaintEvent*)
{
    const ZPalette& pal = zPalette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps a border 1 wide inside the widget; a chip 28 high is drawn 27
    // high, with a radius of 13.5 for fully round ends.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QFont font = zText().bodySmall.withSize(m_look == Look::link ? 13 : 12).withWeight(500).font();
    switch (m_look) {
    case Look::chip:
        zpaint::roundedRect(p, r, r.height() / 2, m_hovered ? QColor(0x2D, 0x2D, 0x33) : QColor(0x22, 0x22, 0x27));
        zpaint::roundedBorder(p, r, r.height() / 2, pal.borderChip, 1);
        p.setFont(font);
        p.setPen(m_color);
        p.drawText(r, Qt::AlignCenter, m_text);
        return;
    case Look::iconButton: {
        QColor fill = pal.danger;
        fill.setAlphaF(m_hovered ? 0.22 : 0.12);
        zpaint::roundedRect(p, r, 6, fill);
        const qreal s = 16;
        ZSvgIcon::paint(p, m_icon, QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s), m_iconTint);
        return;
    }
    case Look::circleIcon: {
        QPainterPath disc;
        disc.addEllipse(r);
        p.fillPath(disc, m_hovered ? QColor(0x33, 0x33, 0x38, 235) : QColor(0x1A, 0x1A, 0x1C, 220));
        // The icon follows the disc: a widget of 22 gives a disc of 21 and an icon of 12.6.
        const qreal s = r.width() * 0.6;
        ZSvgIcon::paint(p, m_icon, QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s), m_iconTint);
        return;
    }
    case Look::link: {
        QFont linkFont = font;
        linkFont.setUnderline(m_hovered);
        p.setFont(linkFont);
        p.setPen(m_color);
        p.drawText(rect(), Qt::AlignCenter, m_text);
        return;
    }
    }
}

void UploadPressable::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void UploadPressable::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

void UploadPressable::mousePressEvent(QMouseEvent* event)
{
    // Any press other than the left button clears the flag, which cancels a left press still being
    // held.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void UploadPressable::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    event->accept();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

// ---- UploadedImageSummary ------------------------------------------------

UploadedImageSummary::UploadedImageSummary(Config config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_picture(new AsyncImage(this))
{
    const ZPalette& pal = zPalette();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_title = new UploadElidedLabel(14, 500, pal.white, this);
    row->addWidget(m_title, 1);
    m_spinner = new UploadIconSpinner(QString(), 14, this);
    m_spinner->setFixedSize(16, 16);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_busyLabel = new UploadElidedLabel(12, 400, pal.iconGrey, this);
    // This replaces the expanding policy set by the label's constructor, so the spare width goes
    // to the title, which has the row's only stretch.
    m_busyLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(m_busyLabel, 0, Qt::AlignVCenter);
    m_replace = new UploadPressable(UploadPressable::Look::chip, this);
    row->addWidget(m_replace, 0, Qt::AlignVCenter);
    m_remove = new UploadPressable(UploadPressable::Look::iconButton, this);
    m_remove->setIcon(QString::fromLatin1(kTrashIcon), pal.danger);
    row->addWidget(m_remove, 0, Qt::AlignVCenter);
    column->addLayout(row);
    m_preview = new SummaryPreview(m_picture, this);
    column->addWidget(m_preview);

    // The fallback labels come from the translations, so the whole configuration is applied again;
    // an unchanged file is not loaded a second time.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { apply(); });
    apply();
}

void UploadedImageSummary::setConfig(Config config)
{
    m_config = std::move(config);
    apply();
}

QString UploadedImageSummary::titleText() const
{
    // The file name wins only when there is an image, the name is set and it is not empty;
    // otherwise the configured label or its translated fallback is used.
    if (m_config.image && m_config.image->fileName && !m_config.image->fileName->isEmpty())
        return *m_config.image->fileName;
    return orDefault(m_config.selectedLabel, t().addons().backgroundReplace().backgroundSelected());
}

QString UploadedImageSummary::replaceText() const
{
    return orDefault(m_config.replaceLabel, t().addons().backgroundReplace().changeImage());
}

QString UploadedImageSummary::removeTooltip() const
{
    return orDefault(m_config.removeLabel, t().addons().backgroundReplace().removeImage());
}

bool UploadedImageSummary::showsMissingMark() const
{
    return m_picture->state() == AsyncImage::State::failed || m_picture->state() == AsyncImage::State::empty;
}

bool UploadedImageSummary::hasPicture() const
{
    // False while a new picture loads, even though the preview may still be showing the previous
    // one.
    return m_picture->state() == AsyncImage::State::ready;
}

void UploadedImageSummary::apply()
{
    m_title->setText(titleText());
    m_spinner->setBusy(m_config.busy);
    // The spinner was given no icon path, so it is hidden outside the busy state, when it would
    // paint the icon instead of the arc.
    m_spinner->setVisible(m_config.busy);
    m_busyLabel->setText(m_config.busyLabel);
    m_busyLabel->setVisible(m_config.busy && !m_config.busyLabel.isEmpty());
    m_replace->setText(replaceText());
    m_replace->setOnTap(m_config.onReplace);
    // A control without a callback is hidden, so leaving out onReplace or onRemove takes that
    // action away from the user.
    m_replace->setVisible(bool(m_config.onReplace));
    m_remove->setToolTip(removeTooltip());
    m_remove->setOnTap(m_config.onRemove);
    m_remove->setVisible(bool(m_config.onRemove));
    m_preview->setFixedHeight(std::max(0, m_config.previewHeight));

    // Only a local file is drawn; an image known by its address alone shows
    // the mark. The existence check and the decoding run off the UI thread.
    const QString path = m_config.image ? m_config.image->fullPath : QString();
    // The picture is decoded larger than shown, leaving detail for dense screens: a preview height
    // of 160 gives a bound of 640 by 320, and heights below 64 count as 64, giving 256 by 128.
    const int bound = std::max(64, m_config.previewHeight) * 2;
    if (path.isEmpty())
        m_picture->clear();
    else
        m_picture->setFile(path, QSize(bound * 2, bound));
    // An unchanged picture emits no signal, yet the text under the missing mark is translated
    // while painting, so a repaint is needed after a locale change.
    m_preview->update();
}

} // namespace zarvi
