/*
 * Draws the pill-shaped controls that float over the canvas panel and keeps them in step with the
 * mask tool: a status chip, a bar with undo, redo and clear, and a start-over button. Each control
 * derives from MaskCanvasControl, whose follow() connects observables to rebuild(). There the
 * control reads the current state, creates, updates or removes its widget, and then calls place();
 * a resize of the panel calls place() alone. The widgets are children of the panel, not of the
 * control, so each control deletes its own in its destructor. The bar and the start-over button
 * also depend on setInputs(), which supplies the image.
 */
#include "features/workspace/canvas/mask_toolbars.h"

#include "common/widgets/reset_editor_button.h"
#include "common/widgets/z_paint.h"
#include "common/widgets/z_spin_animation.h"
#include "common/widgets/z_svg_icon.h"
#include "core/observable.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_mask_paint_rules.h"
#include "features/workspace/addon_settings_holder.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

namespace zarvi {

namespace {

const QColor kBarFill(0x1C, 0x1C, 0x1E, 0xF0);
const QColor kBarBorder(0x3A, 0x3A, 0x3C);
const QColor kIconEnabled(0xF5, 0xF5, 0xF5);
const QColor kIconDisabled(0x5C, 0x5C, 0x5C);
const QColor kDividerColour(0x48, 0x48, 0x4A);
constexpr int kChipHeight = 36;
constexpr int kChipPadding = 14;
constexpr int kChipGap = 8;
constexpr int kSpinner = 16;
constexpr int kBarPadding = 4;

ZTextStyle chipText()
{
    return zText().bodySmall.withWeight(500).withColor(zPalette().textPrimary);
}

ZTextStyle chipPercentText()
{
    return zText().bodySmall.withWeight(500).withColor(zPalette().textHint);
}

ZTextStyle clearText()
{
    return zText().bodySmall.withWeight(500).withColor(kIconEnabled);
}

// The three shadow layers lie on top of each other, so the shadow is darkest next to the pill:
// alpha 22 for the widest (i = 3), then 44, then 66. Each is grown by i and moved down by 1, so
// the widest reaches 4 px below the pill and 2 px above it. Widgets that use this leave 4 px
// around the pill, or the shadow would be cut off.
void paintFloatingPill(QPainter& p, const QRectF& r)
{
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = r.height() / 2;
    // A soft shadow under the pill, then the pill and its edge.
    for (int i = 3; i >= 1; --i) {
        QColor shadow(0, 0, 0, 22 * (4 - i));
        zpaint::roundedRect(p, r.adjusted(-i, -i + 1, i, i + 1), radius + i, shadow);
    }
    zpaint::roundedRect(p, r, radius, kBarFill);
    zpaint::roundedBorder(p, r, radius, kBarBorder, 1);
}

} // namespace

// ---- RemoveObjectSamStatusChip ---------------------------------------------

RemoveObjectSamStatusChip::RemoveObjectSamStatusChip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("removeObjectSamStatusChip"));
    // The chip lies over the canvas; with this attribute, pointer events under it go on to the
    // widget below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spin = new ZSpinAnimation(this, 900);
    m_spin->setRunning(true);
}

// No progress and a progress of 0 are different: the first shows no percentage, the second shows
// "0%". The clamp comes before the comparison, so 1.2 followed by 1.5 counts as unchanged and
// costs no resize or repaint.
void RemoveObjectSamStatusChip::setContent(const QString& text, std::optional<double> progress)
{
    if (progress)
        progress = std::clamp(*progress, 0.0, 1.0);
    if (text == m_text && progress == m_progress)
        return;
    m_text = text;
    m_progress = progress;
    resize(sizeHint());
    update();
}

QString RemoveObjectSamStatusChip::percentText() const
{
    if (!m_progress)
        return {};
    // Rounds to the nearest whole number: 0.456 gives "46%", and 0.997 already gives "100%".
    return QString::number(std::lround(*m_progress * 100)) + QLatin1Char('%');
}

// Adds up the same steps paintEvent() walks through from left to right, so the two must change
// together. A text 100 px wide without progress needs 14 + 16 + 8 + 100 + 14 = 152 px, and 160
// with the shadow room; a percentage 30 px wide adds 8 + 30. The percentage is measured as it
// reads now, so the chip's width can change as digits are added.
QSize RemoveObjectSamStatusChip::sizeHint() const
{
    const QFontMetrics fm(chipText().font());
    int w = kChipPadding + kSpinner + kChipGap + fm.horizontalAdvance(m_text) + kChipPadding;
    if (m_progress)
        w += kChipGap + QFontMetrics(chipPercentText().font()).horizontalAdvance(percentText());
    return {w + 8, kChipHeight + 8};
}

void RemoveObjectSamStatusChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // 4 px around the pill hold its shadow.
    const QRectF pill = QRectF(rect()).adjusted(4, 4, -4, -4);
    paintFloatingPill(p, pill);
    qreal x = pill.left() + kChipPadding;
    const QRectF spinner(x, pill.center().y() - kSpinner / 2.0, kSpinner, kSpinner);
    zpaint::spinnerArc(p, spinner, 2, m_spin->progress() * 360.0, 270.0, zPalette().textPrimary);
    x += kSpinner + kChipGap;
    const int textWidth = QFontMetrics(chipText().font()).horizontalAdvance(m_text);
    zpaint::text(p, QRectF(x, pill.top(), textWidth + 1, pill.height()), Qt::AlignLeft | Qt::AlignVCenter, m_text,
                 chipText());
    x += textWidth + kChipGap;
    if (m_progress)
        zpaint::text(p, QRectF(x, pill.top(), pill.right() - x, pill.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     percentText(), chipPercentText());
}

// ---- MaskCanvasControl -----------------------------------------------------

MaskCanvasControl::MaskCanvasControl(ServiceContainer& container, QWidget* panel)
    : QObject(panel), m_container(container), m_panel(panel)
{
    if (panel)
        panel->installEventFilter(this);
}

// Only watches: the base class's result is returned, so the panel still handles its own resize.
// The panel already has its new size when this event arrives, so place() can read it.
bool MaskCanvasControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel && event->type() == QEvent::Resize)
        place();
    return QObject::eventFilter(watched, event);
}

// Replaces the whole set of followed sources. Without the disconnect, each call would add one more
// connection per source, and a single change would run rebuild() several times. Null entries are
// skipped, so a caller may pass an observable that does not exist at the moment.
void MaskCanvasControl::follow(const QList<const ObservableBase*>& sources)
{
    for (const QMetaObject::Connection& c : std::as_const(m_followed))
        disconnect(c);
    m_followed.clear();
    for (const ObservableBase* source : sources)
        if (source)
            m_followed.append(connect(source, &ObservableBase::changed, this, [this] { rebuild(); }));
}

// ---- RemoveObjectMaskFixedStatus -------------------------------------------

RemoveObjectMaskFixedStatus::RemoveObjectMaskFixedStatus(ServiceContainer& container, QWidget* panel)
    : MaskCanvasControl(container, panel)
{
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { rebuild(); });
    rebuild();
}

RemoveObjectMaskFixedStatus::~RemoveObjectMaskFixedStatus()
{
    delete m_chip;
}

// Sources are collected again on each run, because the tool or its download progress may be a
// different object by now. Segmenting wins over preparing when both hold. Preparing also requires
// a progress object, which is what allows the dereference further down, and a shown state other
// than none implies a tool.
void RemoveObjectMaskFixedStatus::rebuild()
{
    MaskPaintInteraction* tool = resolveMaskPaintInteraction(container());
    QList<const ObservableBase*> sources;
    if (tool) {
        sources = tool->statusSources();
        sources.append(tool->modelDownloadProgress());
    }
    follow(sources);
    Shown shown = Shown::none;
    if (tool && tool->segmenting())
        shown = Shown::segmenting;
    else if (tool && tool->samInitializing() && tool->modelDownloadProgress())
        shown = Shown::preparing;
    m_shown = shown;
    if (shown == Shown::none || !panel()) {
        delete m_chip;
        return;
    }
    if (!m_chip) {
        m_chip = new RemoveObjectSamStatusChip(panel());
        m_chip->show();
    }
    if (shown == Shown::segmenting)
        m_chip->setContent(t().addons().removeObjectSegmenting(), std::nullopt);
    else
        m_chip->setContent(t().addons().removeObjectSamDownloading(), tool->modelDownloadProgress()->value());
    place();
    m_chip->raise();
}

void RemoveObjectMaskFixedStatus::place()
{
    if (!m_chip || !panel())
        return;
    const QSize size = m_chip->sizeHint();
    // QRect::center() and bottom() lie one pixel short of the geometric value, hence the + 1. In a
    // panel 800 wide, center().x() is 399; 399 + 1 - 160 / 2 puts a 160 px chip at 320, with 320
    // px left on both sides.
    const QRect area = panel()->rect();
    // The chip's pill sits 4 px inside its widget (room for the shadow).
    const int x = area.center().x() + 1 - size.width() / 2;
    // Segmenting sits in the middle of the panel, preparing at the bottom. There the + 4 lets the
    // widget's shadow room reach into the inset, so the pill itself ends exactly kEdgeInset above
    // the panel's lower edge.
    const int y = m_shown == Shown::segmenting ? area.center().y() + 1 - size.height() / 2
                                               : area.bottom() + 1 - kEdgeInset - size.height() + 4;
    m_chip->setGeometry(QRect(QPoint(x, y), size));
}

// ---- ToolbarIconButton -----------------------------------------------------

ToolbarIconButton::ToolbarIconButton(QString icon, const QString& tooltip, QWidget* parent)
    : ZButtonBase(parent), m_icon(std::move(icon))
{
    setToolTip(tooltip);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// Works on the button's own flag, not on QWidget's enabled state. The flag picks the icon's colour
// in paintEvent(), while the hover background asks isActive(), so both are refreshed here.
void ToolbarIconButton::setEnabledFlag(bool enabled)
{
    m_enabledFlag = enabled;
    refreshActive();
    update();
}

QSize ToolbarIconButton::sizeHint() const
{
    return {kIcon + 2 * kPadding, kIcon + 2 * kPadding};
}

void ToolbarIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (isActive() && isHovered())
        zpaint::roundedRect(p, r, r.height() / 2, zPalette().hoverLight);
    const QRectF icon(r.center().x() - kIcon / 2.0, r.center().y() - kIcon / 2.0, kIcon, kIcon);
    ZSvgIcon::paint(p, m_icon, icon, m_enabledFlag ? kIconEnabled : kIconDisabled);
}

// ---- ToolbarDivider --------------------------------------------------------

ToolbarDivider::ToolbarDivider(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToolbarDivider::sizeHint() const
{
    // The odd width keeps the line sharp: 9 / 2 - 0.5 = 4, so it fills exactly one pixel column
    // with 4 px free on each side. An even width would spread it over two columns.
    return {9, ToolbarIconButton::kIcon};
}

void ToolbarDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const qreal x = width() / 2.0;
    const qreal top = (height() - ToolbarIconButton::kIcon) / 2.0;
    p.fillRect(QRectF(x - 0.5, top, 1, ToolbarIconButton::kIcon), kDividerColour);
}

// ---- ClearMaskButton -------------------------------------------------------

ClearMaskButton::ClearMaskButton(QWidget* parent) : ZButtonBase(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// The left part must match textLeft in paintEvent(): padding, icon and a gap of 6. The last 10 is
// the free space to the right of the text.
QSize ClearMaskButton::sizeHint() const
{
    const QFontMetrics fm(clearText().font());
    return {ToolbarIconButton::kPadding + ToolbarIconButton::kIcon + 6 + fm.horizontalAdvance(text()) + 10,
            ToolbarIconButton::kIcon + 2 * ToolbarIconButton::kPadding};
}

void ClearMaskButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (isHovered())
        zpaint::roundedRect(p, r, r.height() / 2, zPalette().hoverLight);
    const qreal x = ToolbarIconButton::kPadding;
    ZSvgIcon::paint(
        p, QString::fromLatin1(kTrashIcon),
        QRectF(x, r.center().y() - ToolbarIconButton::kIcon / 2.0, ToolbarIconButton::kIcon, ToolbarIconButton::kIcon),
        kIconEnabled);
    const qreal textLeft = x + ToolbarIconButton::kIcon + 6;
    zpaint::text(p, QRectF(textLeft, 0, r.width() - textLeft, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text(),
                 clearText());
}

// ---- RemoveObjectMaskFloatingToolbar ---------------------------------------

RemoveObjectMaskFloatingToolbar::RemoveObjectMaskFloatingToolbar(Actions actions, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("removeObjectMaskFloatingToolbar"));
    auto* row = new QHBoxLayout(this);
    // 4 px around the pill hold its shadow.
    row->setContentsMargins(4 + kBarPadding, 4 + kBarPadding, 4 + kBarPadding + 4, 4 + kBarPadding);
    row->setSpacing(ZSpacing::xxs);
    m_undo = new ToolbarIconButton(QString::fromLatin1(kUndoIcon), t().addons().removeObjectUndo(), this);
    m_undo->setAction(std::move(actions.undo));
    m_redo = new ToolbarIconButton(QString::fromLatin1(kRedoIcon), t().addons().removeObjectRedo(), this);
    m_redo->setAction(std::move(actions.redo));
    m_divider = new ToolbarDivider(this);
    m_clear = new ClearMaskButton(this);
    m_clear->setText(t().addons().removeObjectClearMask());
    // Reads the text back, so it has to follow setText().
    m_clear->setToolTip(m_clear->text());
    m_clear->setAction(std::move(actions.clear));
    row->addWidget(m_undo);
    row->addWidget(m_redo);
    row->addWidget(m_divider);
    row->addWidget(m_clear);
}

// Undo and redo stay in the bar and only turn grey, while the divider and the clear button leave
// it without a mask. Hidden widgets take no room in the layout, so the size hint shrinks and the
// resize has to come after the visibility changes.
void RemoveObjectMaskFloatingToolbar::setState(bool canUndo, bool canRedo, bool hasMask)
{
    m_undo->setEnabledFlag(canUndo);
    m_redo->setEnabledFlag(canRedo);
    m_divider->setVisible(hasMask);
    m_clear->setVisible(hasMask);
    resize(sizeHint());
}

void RemoveObjectMaskFloatingToolbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintFloatingPill(p, QRectF(rect()).adjusted(4, 4, -4, -4));
}

// ---- RemoveObjectMaskFixedToolbar ------------------------------------------

RemoveObjectMaskFixedToolbar::RemoveObjectMaskFixedToolbar(ServiceContainer& container, QWidget* panel)
    : MaskCanvasControl(container, panel)
{
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] {
        // The texts are the bar's own: a new bar in the new language.
        delete m_bar;
        rebuild();
    });
}

RemoveObjectMaskFixedToolbar::~RemoveObjectMaskFixedToolbar()
{
    delete m_bar;
}

// A missing or blank uuid becomes an empty string, which rebuild() takes as no image and hides the
// bar.
void RemoveObjectMaskFixedToolbar::setInputs(const std::optional<QString>& imageUuid, bool working)
{
    m_uuid = imageUuid ? imageUuid->trimmed() : QString();
    m_working = working;
    rebuild();
}

RemoveObjectMaskFloatingToolbar* RemoveObjectMaskFixedToolbar::toolbar() const
{
    // isVisibleTo() asks whether the bar itself was hidden, not whether it is on screen, so a bar
    // in a panel that is not shown yet still counts.
    return m_bar && m_bar->isVisibleTo(m_bar->parentWidget()) ? m_bar.data() : nullptr;
}

void RemoveObjectMaskFixedToolbar::rebuild()
{
    MaskPaintInteraction* tool = resolveMaskPaintInteraction(container());
    // Connections are renewed only when the tool changes, since its sources stay the same through
    // its own signals. Without a tool the list is empty, which drops the connections to the
    // previous one.
    if (tool != m_followedTool || !tool) {
        m_followedTool = tool;
        QList<const ObservableBase*> sources;
        if (tool) {
            sources = tool->statusSources();
            sources << tool->maskRevision() << tool->historyRevision();
        }
        follow(sources);
    }
    // History alone is enough to keep the bar: when the mask is empty but an undo or redo step is
    // left, the bar stays without its clear button, so the step can still be reached.
    const bool shown = tool && !m_uuid.isEmpty() && !m_working && !tool->segmenting() &&
                       (tool->hasMask(m_uuid) || tool->canUndo(m_uuid) || tool->canRedo(m_uuid));
    if (!shown || !panel()) {
        if (m_bar)
            m_bar->hide();
        return;
    }
    if (!m_bar) {
        // The actions find the tool and the image when they run: the bar
        // goes with this control (its destructor deletes it), but the tool
        // may be another by then.
        auto withTool = [this](void (MaskPaintInteraction::*call)(const QString&)) {
            // The member pointer is captured by value because the action runs long after
            // withTool() has returned.
            return [this, call] {
                if (MaskPaintInteraction* current = resolveMaskPaintInteraction(container());
                    current && !m_uuid.isEmpty())
                    (current->*call)(m_uuid);
            };
        };
        m_bar = new RemoveObjectMaskFloatingToolbar({withTool(&MaskPaintInteraction::undo),
                                                     withTool(&MaskPaintInteraction::redo),
                                                     withTool(&MaskPaintInteraction::clearMask)},
                                                    panel());
    }
    // The state goes first because it decides which buttons count in the size that place() reads.
    // Showing comes after placing, so a new bar does not appear at the panel's corner first.
    m_bar->setState(tool->canUndo(m_uuid), tool->canRedo(m_uuid), tool->hasMask(m_uuid));
    place();
    m_bar->show();
    m_bar->raise();
}

void RemoveObjectMaskFixedToolbar::place()
{
    if (!m_bar || !panel())
        return;
    const QSize size = m_bar->sizeHint();
    // The pill sits 4 px inside the widget: its edge is 8 px from the panel's.
    m_bar->setGeometry(QRect(QPoint(panel()->width() - kEdgeInset + 4 - size.width(), kEdgeInset - 4), size));
}

// ---- MaskPaintStartOverBadge -----------------------------------------------

MaskPaintStartOverBadge::MaskPaintStartOverBadge(ServiceContainer& container, AddonDetailController& holder,
                                                 QWidget* panel)
    : MaskCanvasControl(container, panel), m_holder(holder)
{
    // These sources belong to the controller and do not change with the tool, so following them
    // once is enough; the controller must outlive this badge. No button exists yet, as m_image is
    // null until setInputs() is called.
    follow({&holder.isApplyRunning, &holder.isDeleteMode, &holder.selectedImages});
    // The button's text can be changed in place, unlike the bar's. Its width changes with the
    // language, so it has to be placed again to keep its distance from the right edge.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] {
        if (m_button)
            m_button->setText(t().addons().removeObjectStartOver());
        place();
    });
}

MaskPaintStartOverBadge::~MaskPaintStartOverBadge()
{
    delete m_button;
}

void MaskPaintStartOverBadge::setInputs(const ImageModelPtr& image, bool working)
{
    m_image = image;
    m_working = working;
    rebuild();
}

ResetEditorButton* MaskPaintStartOverBadge::button() const
{
    return m_button && m_button->isVisibleTo(m_button->parentWidget()) ? m_button.data() : nullptr;
}

// Two levels of availability: without an edited result or in delete mode the button is hidden,
// while during work it stays visible but disabled. The button is made once and reused, so its
// enabled flag is set again on each run.
void MaskPaintStartOverBadge::rebuild()
{
    const bool hasResult = m_image && !m_image->imageEditedUrl.trimmed().isEmpty();
    if (!hasResult || m_holder.isDeleteMode.value() || !panel()) {
        if (m_button)
            m_button->hide();
        return;
    }
    bool targetBusy = false;
    // The targets come from the controller and need not be the viewed image alone; one busy target
    // is enough to disable the button.
    for (const ImageModelPtr& target : m_holder.imagesTargetedForApply())
        if (m_holder.isImageBusyForApply(target)) {
            targetBusy = true;
            break;
        }
    const bool enabled = !targetBusy && !m_holder.isApplyRunning.value() && !m_working;
    if (!m_button) {
        // The button goes with this badge (its destructor deletes it).
        m_button = new ResetEditorButton(t().addons().removeObjectStartOver(), [this] {
            // Reads m_image at the time of the click, so a button made for an earlier image acts
            // on the one set last.
            if (m_image)
                confirmMaskPaintStartOver(container(), m_image);
        });
        // Giving a widget a new parent leaves it hidden, so the show() below is needed even for a
        // new button.
        m_button->setParent(panel());
    }
    m_button->setEnabledFlag(enabled);
    place();
    m_button->show();
    m_button->raise();
}

// Anchors the button to the lower right corner by its full size hint. Unlike the chip and the bar,
// no 4 px of shadow room is taken off.
void MaskPaintStartOverBadge::place()
{
    if (!m_button || !panel())
        return;
    const QSize size = m_button->sizeHint();
    m_button->setGeometry(QRect(
        QPoint(panel()->width() - kEdgeInset - size.width(), panel()->height() - kEdgeInset - size.height()), size));
}

} // namespace zarvi
