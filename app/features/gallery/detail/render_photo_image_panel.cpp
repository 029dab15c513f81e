/*
 * Shows the current photo of the detail controller in a compare canvas, under a title row with a
 * back button. Changes of the photo or of the compare mode both run showPhoto(), which hands fresh
 * inputs to the canvas and the compare button. The button in turn writes the mode back to the
 * controller, so the controller holds the state and the panel follows it. The canvas and the two
 * round buttons lie in an area without a layout; its resize events, caught by the event filter,
 * place them.
 */
#include "features/gallery/detail/render_photo_image_panel.h"

#include "common/widgets/button_solid.h"
#include "common/widgets/header/z_section_header.h"
#include "common/widgets/images/network_image_source.h"
#include "common/widgets/z_accessible.h"
#include "common/widgets/z_paint.h"
#include "core/exception_text.h"
#include "core/frame.h"
#include "core/navigator.h"
#include "features/gallery/detail/render_photo_compare_canvas.h"
#include "features/gallery/detail/render_photo_detail_controller.h"
#include "features/gallery/detail/render_photo_detail_screen.h"
#include "features/workspace/canvas/compare_button.h"
#include "localization/locale_settings.h"
#include "utils/image/render_photo_thumbnail_url.h"
#include "utils/theme/z_app_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zarvi {

namespace {

const Translations& texts()
{
    return LocaleSettings::instance().currentTranslations();
}

// The nearest Navigator among the widget and its ancestors wins over the current one. The fallback
// may be null, so callers check the result.
Navigator* navigatorOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* navigator = qobject_cast<Navigator*>(w))
            return navigator;
    return Navigator::current();
}

// Loads the source picture's thumbnail into the caches.
QCoro::Task<> warmBefore(QString url, int edge)
{
    // No caller awaits this task, so a failure has to be caught and logged here. The url is taken
    // by value because the coroutine's frame must still own it after the first suspension.
    try {
        RenderPhotoThumbnailSize size;
        size.width = edge;
        size.height = edge;
        auto loading = NetworkImageSource::current().load(buildRenderPhotoThumbnailUrl(url, size), QSize(edge, edge),
                                                          ImageFit::contain);
        (void)co_await loading;
    } catch (const std::exception&) {
        // The image source answers no picture rather than fail: a fault of ours.
        logUnexpected(QStringLiteral("the detail picture warm-up"), std::current_exception());
    }
}

} // namespace

RenderPhotoImagePanel::RenderPhotoImagePanel(RenderPhotoDetailController& detail, QWidget* parent)
    : QWidget(parent), m_detail(&detail)
{
    setObjectName(QStringLiteral("renderPhotoImagePanel"));
    setFocusPolicy(Qt::ClickFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleRow = new QWidget(this);
    auto* row = new QHBoxLayout(titleRow);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(0);
    ZSectionHeader::Options header;
    header.title = texts().renderPhoto().detailTitle();
    // The header and its button are this panel's children: the callbacks go
    // with the panel.
    header.leading = makeElement([this] {
        auto* back = new ButtonSolidIcon(QStringLiteral("assets/icons/arrow-left-icon.svg"), [this] {
            // The navigator is looked up at the click, not at construction, so the search goes
            // through the parents the panel has by then.
            if (Navigator* navigator = navigatorOf(this))
                navigator->back();
        });
        back->setObjectName(QStringLiteral("renderPhotoBack"));
        bindAccessibleName(back,
                           [] { return LocaleSettings::instance().currentTranslations().accessibility().back(); });
        return back;
    });
    row->addWidget(new ZSectionHeader(header, titleRow), 1);
    column->addWidget(titleRow);

    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("renderPhotoCanvasArea"));
    column->addWidget(m_area, 1);
    // The canvas callback holds a guarded pointer, so a preview that becomes ready after the
    // controller has gone does nothing.
    QPointer<RenderPhotoDetailController> state(&detail);
    m_canvas = new RenderPhotoCompareCanvas(
        [state] {
            if (state)
                state->onCurrentPreviewReady();
        },
        m_area);
    m_compare = new CompareButton(CompareButton::Inputs{}, m_area);
    m_compare->setObjectName(QStringLiteral("renderPhotoCompareButton"));
    m_fit = new FitScreenButton([this] { m_canvas->resetZoom(); }, m_area);
    m_fit->setObjectName(QStringLiteral("renderPhotoFitButton"));
    // Installed after the canvas and both buttons exist, since the filter uses all three on a
    // resize.
    m_area->installEventFilter(this);

    // The detail controller holds a copy of this callback and may call one
    // taken before the destructor cleared it: the check stays.
    QPointer<RenderPhotoImagePanel> self(this);
    m_reset = std::make_shared<std::function<void()>>([self] {
        if (self)
            self->m_canvas->resetZoom();
    });
    detail.resetZoom = *m_reset;
    // The panel is the context object of both connections, so they end with it.
    connect(&detail.currentPhoto, &ObservableBase::changed, this, [this] { showPhoto(); });
    connect(&detail.compareMode, &ObservableBase::changed, this, [this] { showPhoto(); });
    // The signals report later changes only; this call fills the canvas and the compare button for
    // the photo already set.
    showPhoto();
}

// The guarded pointer is null when the controller was destroyed first; then there is no callback
// to clear.
RenderPhotoImagePanel::~RenderPhotoImagePanel()
{
    // The zoom reset goes with the panel.
    if (m_detail)
        m_detail->resetZoom = {};
}

// Brings the canvas and buttons in line with the controller. It runs for mode changes too, so the
// work meant for a new photo is held behind a key comparison: switching from slider to split
// leaves the key equal and the zoom as it was.
void RenderPhotoImagePanel::showPhoto()
{
    if (!m_detail)
        return;
    const RenderPhotoModel& photo = m_detail->currentPhoto.value();
    const QString before = photo.beforeImageUrl.value_or(QString()).trimmed();
    const bool hasBefore = m_detail->hasBeforeImage();
    // The result address is part of the key, so the same photo with a new result counts as new and
    // resets the zoom.
    const QString key = RenderPhotoDetailController::photoKey(photo) + QLatin1Char('|') + photo.imageUrl.trimmed();
    const bool newPhoto = key != m_shownKey;
    m_shownKey = key;
    if (newPhoto) {
        m_canvas->resetZoom();
        // Nothing runs when this panel went first.
        afterNextFrame(this, [this, before] {
            // Checked one frame later, when the panel may have been hidden; a hidden panel loads
            // nothing ahead. The task is dropped on purpose, as a QCoro task runs on without its
            // handle.
            if (!before.isEmpty() && isVisible())
                warmBefore(before, detailThumbPixelsFor(QSizeF(800, 600), devicePixelRatioF()));
        });
    }
    RenderPhotoCompareCanvas::Inputs inputs;
    inputs.afterUrl = photo.imageUrl.trimmed();
    inputs.beforeUrl = before;
    inputs.hasBefore = hasBefore;
    inputs.compareMode = m_detail->compareMode.value();
    m_canvas->setInputs(inputs);
    QPointer<RenderPhotoDetailController> state = m_detail;
    CompareButton::Inputs compare;
    compare.splitActive = inputs.compareMode == RenderPhotoDetailController::kSplit;
    compare.enabled = true;
    // The mode is read at the tap, not captured. Slider turns to split and anything else turns to
    // slider; the controller's change signal then leads back to showPhoto().
    compare.onTap = [state] {
        if (!state)
            return;
        state->compareMode.set(state->compareMode.value() == RenderPhotoDetailController::kSlider
                                   ? RenderPhotoDetailController::kSplit
                                   : RenderPhotoDetailController::kSlider);
    };
    m_compare->setInputs(compare);
    // The button stays enabled; without a source picture it is hidden instead.
    m_compare->setVisible(hasBefore);
    placeButtons();
}

// Places the buttons from the right edge inwards, 12 from the edges and 8 apart. With a side of 40
// in an area of 600 by 400, top is 348, the fit button starts at 548 and the compare button at
// 500. Hiding the compare button thus leaves no gap at the corner.
void RenderPhotoImagePanel::placeButtons()
{
    const int side = CanvasRoundButton::kSide;
    int right = m_area->width() - 12;
    const int top = m_area->height() - 12 - side;
    m_fit->setGeometry(right - side, top, side, side);
    right -= side + 8;
    m_compare->setGeometry(right - side, top, side, side);
    // Both are siblings of the canvas, which fills the area, and must stay above it to be seen and
    // clicked.
    m_fit->raise();
    m_compare->raise();
}

bool RenderPhotoImagePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_area && event->type() == QEvent::Resize) {
        m_canvas->setGeometry(m_area->rect());
        placeButtons();
    }
    // The resize is only observed: passing it on lets the area handle it as usual.
    return QWidget::eventFilter(watched, event);
}

void RenderPhotoImagePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    zpaint::roundedRect(p, QRectF(rect()), kRadius, QColor(0x16, 0x16, 0x18));
}

void RenderPhotoImagePanel::mousePressEvent(QMouseEvent* event)
{
    // Key events reach the widget with focus, so a press here makes the zoom reset key work.
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void RenderPhotoImagePanel::keyPressEvent(QKeyEvent* event)
{
    // While a dialog lies over the panel the key is left to the base class, so the picture behind
    // does not change.
    if (isResetZoomKey(event) && !isDialogOpenOver(this)) {
        m_canvas->resetZoom();
        return event->accept();
    }
    QWidget::keyPressEvent(event);
}

} // namespace zarvi
