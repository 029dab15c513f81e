/*
 * Draws a round button that opens or closes the output-history panel for the image being viewed.
 * The constructor ties it to three sources of change: the panel's open state only repaints it,
 * while a new viewed image or a new language runs refresh(), which sets the tooltip and the
 * visibility again. A click goes through toggle(), which hands the panel the button as its anchor
 * and the image viewed at that moment.
 */
#include "features/workspace/output_history/output_history_button.h"

#include "common/widgets/z_svg_icon.h"
#include "core/service_container.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/output_history/output_history_popup_controller.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"

#include <QPainter>

namespace zarvi {

namespace {
const QString kIcon = QStringLiteral(":/zarvi/icons/output-history-icon.svg");

ImageModelPtr viewedImageOf(const AddonDetailController* workspace)
{
    // No workspace and no viewed image both become a null pointer, so callers have one thing to
    // test.
    return workspace && workspace->viewingImage.value() ? *workspace->viewingImage.value() : ImageModelPtr();
}
} // namespace

OutputHistoryButton::OutputHistoryButton(ServiceContainer& container, QWidget* parent)
    : QAbstractButton(parent), m_container(container)
{
    setObjectName(QStringLiteral("outputHistoryButton"));
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    OutputHistoryPopupController& popup = this->popup();
    popup.setAnchor(this);
    popup.init();
    connect(&popup.shown, &ObservableBase::changed, this, [this] { update(); });
    if (AddonDetailController* workspace = this->workspace())
        connect(&workspace->viewingImage, &ObservableBase::changed, this, &OutputHistoryButton::refresh);
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, &OutputHistoryButton::refresh);
    connect(this, &QAbstractButton::clicked, this, &OutputHistoryButton::toggle);
    refresh();
}

AddonDetailController* OutputHistoryButton::workspace() const
{
    return AddonDetailController::existingIn(m_container);
}

OutputHistoryPopupController& OutputHistoryButton::popup() const
{
    return OutputHistoryPopupController::ensure(m_container);
}

bool OutputHistoryButton::viewedImageHasResult() const
{
    const ImageModelPtr image = viewedImageOf(workspace());
    // An address made of white space counts as no result, while a record counts even without an
    // address.
    return image && (image->outputHistory || !image->imageEditedUrl.trimmed().isEmpty());
}

void OutputHistoryButton::refresh()
{
    setToolTip(LocaleSettings::instance().currentTranslations().addons().outputHistoryTooltip());
    const bool visible = viewedImageHasResult();
    // The header's place shows only what it holds.
    if (parentWidget() && parentWidget()->objectName() == QLatin1String("outputHistoryButtonPlace"))
        parentWidget()->setVisible(visible);
    setVisible(visible);
    update();
}

void OutputHistoryButton::toggle()
{
    // The controller comes from the container and not from the button, so the anchor is claimed
    // again at each press, before the panel is shown.
    OutputHistoryPopupController& popup = this->popup();
    popup.setAnchor(this);
    if (popup.shown.value())
        popup.removeOverlay();
    else
        popup.createAndShowOverlay(this, viewedImageOf(workspace()));
}

void OutputHistoryButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void OutputHistoryButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void OutputHistoryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards on each side keeps the outline of width 1 whole: the box of 36 runs
    // from 0.5 to 35.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(zPalette().borderChip, 1));
    painter.setBrush(m_hovered ? zPalette().surfaceInactive : zPalette().surfaceSolid);
    painter.drawEllipse(box);
    // Painting asks for an existing controller in place of popup(), so that a repaint does not
    // create one.
    const OutputHistoryPopupController* popup = OutputHistoryPopupController::existingIn(m_container);
    const bool open = popup && popup->shown.value();
    const QColor tint = open ? zPalette().primary : zPalette().iconOnLight;
    constexpr qreal kIconSide = 18;
    ZSvgIcon::paint(painter, kIcon,
                    QRectF(box.center().x() - kIconSide / 2, box.center().y() - kIconSide / 2, kIconSide, kIconSide),
                    tint);
}

} // namespace zarvi
