/*
 * Draws the rounded card and fills it with the picture of the controller's current photo. A change
 * of the observed photo or a show event leads to showPhoto, which compares the photo's key with
 * the last one shown and hands a new address to the picture area. The area loads in a coroutine
 * and uses a generation counter to drop results that a newer request has overtaken. When the
 * current load ends, a callback tells the controller, through a guarded pointer because the
 * controller may be gone by then.
 */
#include "features/app/screens/addon/render_photo_detail/widgets/render_photo_image_panel.h"

#include "common/widgets/button_solid.h"
#include "common/widgets/header/z_section_header.h"
#include "common/widgets/images/network_image_source.h"
#include "common/widgets/z_paint.h"
#include "core/navigator.h"
#include "features/app/controllers/addons/render_photo_detail_controller.h"
#include "features/app/screens/addon/render_photo_detail/render_photo_detail_screen.h"
#include "localization/locale_settings.h"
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

// Walks up from the widget, so the nearest enclosing navigator wins; the current one serves only
// when no ancestor is a navigator.
Navigator* navigatorOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* navigator = qobject_cast<Navigator*>(w))
            return navigator;
    return Navigator::current();
}

// The result picture, contained in the area.
class PictureArea : public QWidget {
public:
    explicit PictureArea(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("renderPhotoCanvasArea")); }
    // Clears the old picture at once, so it does not stand in for the new photo while that loads.
    // The callback also runs when the load gives a null image, but not for an empty address or an
    // overtaken load.
    void show(const QString& url, std::function<void()> ready)
    {
        m_url = url;
        m_picture = QImage();
        m_failed = false;
        // Raised before the empty check, so that an empty address also cancels the effect of a
        // load still under way.
        const quint64 generation = ++m_generation;
        update();
        if (url.isEmpty())
            return;
        QPointer<PictureArea> self(this);
        // Asks for device pixels: an area of 400 x 300 at a ratio of 1.5 requests 600 x 450. The
        // lower bound of 1 x 1 covers an area without a size; a later resize only rescales the
        // loaded picture.
        const QSize pixels = (size() * devicePixelRatioF()).expandedTo(QSize(1, 1));
        // Everything comes in as a parameter because the coroutine frame keeps its own copies of
        // those; captures would die with the temporary lambda at the first suspension.
        [](QPointer<PictureArea> self, quint64 generation, QString url, QSize pixels,
           std::function<void()> ready) -> QCoro::Task<> {
            auto loading = NetworkImageSource::current().load(url, pixels, ImageFit::contain);
            QImage picture = co_await loading;
            // The widget may have been deleted during the wait, so the pointer is tested before
            // the generation is read through it.
            if (!self || self->m_generation != generation)
                co_return;
            self->m_failed = picture.isNull();
            self->m_picture = std::move(picture);
            self->update();
            if (ready)
                ready();
        }(self, generation, url, pixels, std::move(ready));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!m_picture.isNull()) {
            // Fits and centres: a 1000 x 500 picture in a 400 x 400 area is drawn 400 x 200,
            // starting 100 down.
            const QSizeF fitted = QSizeF(m_picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
            p.drawImage(QRectF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                               fitted.height()),
                        m_picture);
        } else if (m_failed) {
            p.setPen(zPalette().textHint);
            p.setFont(ZAppTheme::font(14, 400));
            p.drawText(rect(), Qt::AlignCenter, texts().renderPhoto().imageUnavailable());
        }
    }

private:
    QString m_url;
    QImage m_picture;
    // Tells a failed load from one still running, as both leave the picture null.
    bool m_failed = false;
    quint64 m_generation = 0;
};

} // namespace

// Loads nothing yet; the first picture comes with the first show event or photo change.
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
    QPointer<RenderPhotoImagePanel> self(this);
    ZSectionHeader::Options header;
    header.title = texts().renderPhoto().detailTitle();
    header.leading = makeElement([self] {
        auto* back = new ButtonSolidIcon(QStringLiteral("assets/icons/arrow-left-icon.svg"), [self] {
            if (!self)
                return;
            if (Navigator* navigator = navigatorOf(self))
                navigator->back();
        });
        back->setObjectName(QStringLiteral("renderPhotoBack"));
        return back;
    });
    row->addWidget(new ZSectionHeader(header, titleRow), 1);
    column->addWidget(titleRow);

    m_area = new PictureArea(this);
    column->addWidget(m_area, 1);

    connect(&detail.currentPhoto, &ObservableBase::changed, this, [this] { showPhoto(); });
}

RenderPhotoImagePanel::~RenderPhotoImagePanel() = default;

void RenderPhotoImagePanel::showPhoto()
{
    if (!m_detail)
        return;
    const RenderPhotoModel& photo = m_detail->currentPhoto.value();
    const QString key = RenderPhotoDetailController::photoKey(photo);
    // An empty key never counts as already shown, so a photo without one loads again on each call.
    if (key == m_shownKey && !m_shownKey.isEmpty())
        return;
    // Kept before the load ends, so further show events for the same photo do not start it again.
    m_shownKey = key;
    QPointer<RenderPhotoDetailController> detail = m_detail;
    // The cast holds because the constructor puts nothing but a PictureArea into m_area.
    static_cast<PictureArea*>(m_area)->show(photo.imageUrl.trimmed(), [detail] {
        if (detail)
            detail->onCurrentPreviewReady();
    });
}

void RenderPhotoImagePanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showPhoto();
}

void RenderPhotoImagePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    zpaint::roundedRect(p, QRectF(rect()), kRadius, QColor(0x16, 0x16, 0x18));
}

void RenderPhotoImagePanel::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void RenderPhotoImagePanel::keyPressEvent(QKeyEvent* event)
{
    // The reset key is consumed even when no reset action is set; under an open dialog it goes to
    // the base class like other keys.
    if (isResetZoomKey(event) && !isDialogOpenOver(this)) {
        if (m_detail && m_detail->resetZoom)
            m_detail->resetZoom();
        return event->accept();
    }
    QWidget::keyPressEvent(event);
}

} // namespace zarvi
