/*
 * Builds the two upload boxes, a low dotted one and a taller panel, from shared parts: a drop
 * region, a surface that paints the box and takes taps, an icon that turns into a spinner, and a
 * drag overlay. The owner passes a whole configuration to the constructor or setConfig; it is
 * stored, and apply() pushes it into the child widgets. Texts that depend on the language are set
 * apart from that, in retranslate(), which runs once at construction and again on each locale
 * change. Busy blocks taps in the surface and, in the vertical box, also in its button.
 */
#include "common/widgets/upload/upload_drop_zones.h"

#include "common/widgets/z_accessible.h"
#include "common/widgets/button_primary.h"
#include "common/widgets/upload/drag_overlay.h"
#include "common/widgets/z_paint.h"
#include "common/widgets/z_spin_animation.h"
#include "common/widgets/z_svg_icon.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zarvi {

namespace {
constexpr const char* kUploadFileIcon = ":/zarvi/icons/upload-file-icon.svg";
constexpr const char* kCloudUploadIcon = ":/zarvi/icons/cloud-upload-icon.svg";
constexpr const char* kInfoIcon = ":/zarvi/icons/info-icon.svg";

// Both looks of the surface share this fill; only their outline and corner radius differ.
QColor boxFill()
{
    return QColor(0x16, 0x16, 0x18);
}

// What both drop zones take from their configuration the same way: the
// drop and drag actions, the tap, the busy look and the drag overlay.
void applyDropConfig(const UploadDropZoneConfig& config, FileDropRegion* region, UploadBoxSurface* box,
                     UploadIconSpinner* icon)
{
    // The callbacks are replaced on every call, so an empty one in the new configuration removes
    // the earlier handler.
    region->setOnDrop(config.onDrop);
    region->setOnDragEntered(config.onDragEntered);
    region->setOnDragExited(config.onDragExited);
    box->setOnTap(config.onTap);
    box->setBusy(config.busy);
    icon->setBusy(config.busy);
    region->setOverlayVisible(config.dragging);
}
} // namespace

// The font carries no colour, so the colour goes in separately through the palette. The palette
// starts from the label's own, which leaves its other roles as they were.
void styleUploadLabel(QLabel* label, int pixelSize, int weight, const QColor& color)
{
    ZTextStyle style = zText().bodyMedium.withSize(pixelSize).withWeight(weight).withColor(color);
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

// ---- UploadIconSpinner --------------------------------------------------

UploadIconSpinner::UploadIconSpinner(QString iconPath, int iconSize, QWidget* parent)
    : QWidget(parent), m_icon(std::move(iconPath)), m_iconSize(iconSize), m_spin(new ZSpinAnimation(this, 900))
{
    // Clicks on the icon must fall through to the box below it, which needs both the press and the
    // release to count a tap.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void UploadIconSpinner::setBusy(bool busy)
{
    // The zones call this on every setConfig, so an unchanged value returns early and leaves a
    // running spinner undisturbed.
    if (m_busy == busy)
        return;
    m_busy = busy;
    m_spin->setRunning(busy);
    update();
}

void UploadIconSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // A default QColor is invalid, so no tile is painted until setTileColor is called with a real
    // colour.
    if (m_tile.isValid())
        zpaint::roundedRect(p, r, 8, m_tile);
    // The icon shrinks to fit a widget smaller than its nominal size but is never enlarged: 22 in
    // a 44 by 44 widget stays 22, centred with 11 on each side.
    const qreal size = std::min<qreal>(m_iconSize, std::min(r.width(), r.height()));
    const QRectF box(r.center().x() - size / 2, r.center().y() - size / 2, size, size);
    if (m_busy) {
        // The arc is inset by a tenth on each side, so an icon of 22 gives a spinner 17.6 wide,
        // with room for its stroke.
        const QRectF spin = box.adjusted(size * 0.1, size * 0.1, -size * 0.1, -size * 0.1);
        // The progress is scaled to degrees, so 0.25 becomes 90, while the 270 stays constant and
        // leaves a quarter of the circle open.
        zpaint::spinnerArc(p, spin, 2, m_spin->progress() * 360.0, 270.0, zPalette().white);
        return;
    }
    ZSvgIcon::paint(p, m_icon, box, zPalette().white);
}

// ---- UploadBoxSurface ----------------------------------------------------

UploadBoxSurface::UploadBoxSurface(Look look, QWidget* parent) : QWidget(parent), m_look(look)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A button named by the texts it shows ("Choose replacement image").
    ZAccessibleControl control = ZAccessibleControl::button([this] {
        // This path does not pass through the mouse handlers, so it repeats their busy check and
        // their copy of the callback.
        if (!m_busy && m_onTap) {
            const auto onTap = m_onTap;
            onTap();
        }
    });
    // The name is worked out when asked for, so it follows later changes of the title or the
    // language.
    control.name = [this] { return shownTextsOf(this); };
    makeAccessible(this, std::move(control));
}

// No repaint is requested because paintEvent does not read the busy flag; only the cursor and the
// tap checks depend on it.
void UploadBoxSurface::setBusy(bool busy)
{
    m_busy = busy;
    setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void UploadBoxSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the 1.2 wide dotted pen lies outside its path, so an inset of 0.6 keeps the whole
    // stroke inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
    if (m_look == Look::dotted) {
        QPainterPath path;
        path.addRoundedRect(r, 8, 8);
        p.fillPath(path, boxFill());
        QPen pen(zPalette().borderGrey, 1.2);
        // Dashes of 6 and gaps of 4 (the pattern is in units of the width).
        pen.setDashPattern({6 / 1.2, 4 / 1.2});
        // Qt's default square cap would lengthen each dash by half the pen width at both ends,
        // making dashes of 7.2 and gaps of 2.8 instead of 6 and 4.
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        return;
    }
    zpaint::roundedRect(p, r, 12, boxFill());
    zpaint::roundedBorder(p, r, 12, zPalette().borderDark, 1);
}

void UploadBoxSurface::mousePressEvent(QMouseEvent* event)
{
    // A press of another button clears the flag, so pressing the right button while the left is
    // held cancels the tap.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void UploadBoxSurface::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    event->accept();
    // A tap needs a left press and a left release that both belong to this box; dragging off
    // before letting go cancels it.
    if (!wasPressed || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // Busy is tested at release, so an upload that starts between press and release still stops
    // the tap.
    if (m_busy || !m_onTap)
        return;
    // The handler may call setConfig, which replaces m_onTap while it runs; the local copy keeps
    // the running function alive.
    const auto onTap = m_onTap;
    onTap();
}

// ---- ImageUploadDropZone -------------------------------------------------

ImageUploadDropZone::ImageUploadDropZone(UploadDropZoneConfig config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config))
{
    const ZPalette& pal = zPalette();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_region = new FileDropRegion(this);
    m_box = new UploadBoxSurface(UploadBoxSurface::Look::dotted);
    auto* row = new QHBoxLayout(m_box);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    m_icon = new UploadIconSpinner(QString::fromLatin1(kUploadFileIcon), 22, m_box);
    m_icon->setFixedSize(44, 44);
    m_icon->setTileColor(QColor(0x26, 0x26, 0x2A));
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(m_box);
    styleUploadLabel(m_title, 14, 500, pal.white);
    m_second = new QLabel(m_box);
    styleUploadLabel(m_second, 12, 400, pal.iconGrey);
    // The labels cover part of the box, so they let the mouse through to it just as the icon does.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_second->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The stretches above and below keep the texts centred in height, also when the second line is
    // hidden and the title stands alone.
    texts->addStretch(1);
    texts->addWidget(m_title);
    texts->addWidget(m_second);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    m_region->setContent(m_box);
    m_overlay = new DragOverlay({std::nullopt, SizeVariant::small, 8});
    m_region->setOverlay(m_overlay);
    column->addWidget(m_region);

    auto* info = new QHBoxLayout;
    info->setSpacing(6);
    auto* infoIcon = new QLabel(this);
    infoIcon->setPixmap(
        ZSvgIcon::pixmap(QString::fromLatin1(kInfoIcon), QSize(14, 14), pal.iconGrey, devicePixelRatioF()));
    infoIcon->setFixedSize(14, 14);
    info->addWidget(infoIcon, 0, Qt::AlignVCenter);
    m_formats = new QLabel(this);
    styleUploadLabel(m_formats, 12, 400, pal.iconGrey);
    info->addWidget(m_formats, 1);
    column->addLayout(info);

    // Passing this as the context ends the connection when the zone is destroyed, so the lambda
    // never runs on a dead widget.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { retranslate(); });
    retranslate();
    apply();
}

void ImageUploadDropZone::setConfig(UploadDropZoneConfig config)
{
    // The whole configuration is replaced, not merged: a field left at its default clears what was
    // set before, callbacks and title included.
    m_config = std::move(config);
    apply();
}

void ImageUploadDropZone::apply()
{
    applyDropConfig(m_config, m_region, m_box, m_icon);
    m_title->setText(m_config.title);
    m_second->setText(m_config.secondText);
    m_second->setVisible(!m_config.secondText.isEmpty());
}

// The title and second line are the owner's texts, so a locale change leaves them alone until the
// owner passes translated ones through setConfig.
void ImageUploadDropZone::retranslate()
{
    m_formats->setText(t().addons().swapSupportedFormatsAndSizeLimit());
    m_overlay->update();
}

// ---- VerticalImageUploadDropZone ----------------------------------------

VerticalImageUploadDropZone::VerticalImageUploadDropZone(UploadDropZoneConfig config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config))
{
    const ZPalette& pal = zPalette();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_region = new FileDropRegion(this);
    m_box = new UploadBoxSurface(UploadBoxSurface::Look::panel);
    auto* column = new QVBoxLayout(m_box);
    column->setContentsMargins(16, 20, 16, 16);
    column->setSpacing(8);
    m_icon = new UploadIconSpinner(QString::fromLatin1(kCloudUploadIcon), 32, m_box);
    m_icon->setFixedSize(40, 40);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_title = new QLabel(m_box);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    styleUploadLabel(m_title, 14, 500, pal.white);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(m_title);
    m_or = new QLabel(m_box);
    m_or->setAlignment(Qt::AlignCenter);
    styleUploadLabel(m_or, 12, 400, pal.iconGrey);
    m_or->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(m_or);
    // The button starts without text or action; apply() at the end of the constructor supplies
    // both.
    m_button = new ButtonPrimary(QString(), {}, m_box);
    m_button->setButtonHeight(40);
    column->addWidget(m_button);
    m_formats = new QLabel(m_box);
    m_formats->setAlignment(Qt::AlignCenter);
    m_formats->setWordWrap(true);
    styleUploadLabel(m_formats, 12, 400, pal.iconGrey);
    m_formats->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(m_formats);
    m_region->setContent(m_box);
    m_overlay = new DragOverlay({std::nullopt, SizeVariant::small, 8});
    m_region->setOverlay(m_overlay);
    outer->addWidget(m_region);

    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { retranslate(); });
    retranslate();
    apply();
}

void VerticalImageUploadDropZone::setConfig(UploadDropZoneConfig config)
{
    m_config = std::move(config);
    apply();
}

void VerticalImageUploadDropZone::apply()
{
    applyDropConfig(m_config, m_region, m_box, m_icon);
    m_title->setText(m_config.title);
    // An empty title is hidden, so it takes no height or spacing in the column.
    m_title->setVisible(!m_config.title.isEmpty());
    m_button->setText(m_config.secondText);
    // Never in its loading look: disabled while busy.
    m_button->setLoading(false);
    m_button->setDisabledFlag(m_config.busy);
    // The lambda reads m_config when pressed, so it sees the current busy flag and callback. It
    // calls a copy because onTap may itself call setConfig and replace the stored one.
    m_button->setAction(m_config.onTap ? ButtonPrimary::Action([this] {
        if (!m_config.busy && m_config.onTap) {
            const auto onTap = m_config.onTap;
            onTap();
        }
    })
                                       : ButtonPrimary::Action());
}

void VerticalImageUploadDropZone::retranslate()
{
    const Translations& tr = t();
    m_or->setText(tr.general().or_());
    m_formats->setText(tr.addons().swapSupportedFormatsAndSizeLimit());
    m_overlay->update();
}

} // namespace zarvi
