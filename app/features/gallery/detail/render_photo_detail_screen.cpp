/*
 * Builds the photo detail page and keeps its panels in step with the controller. Changes of the
 * current photo, the selection or the gallery's list all end in rebuild(), which reads everything
 * afresh from the controller. Input goes the other way: strip taps and Ctrl+0 are handed to the
 * controller, whose signals then bring the page up to date. The gallery can be registered or
 * replaced while the page is open, so followGallery() moves the subscription to whichever one the
 * container holds.
 */
#include "features/gallery/detail/render_photo_detail_screen.h"

#include "common/widgets/layout/z_site_template.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "features/gallery/addon_render_photo_controller.h"
#include "features/gallery/detail/render_photo_detail_controller.h"
#include "features/gallery/detail/render_photo_image_panel.h"
#include "features/gallery/detail/render_photo_info_panel.h"
#include "features/gallery/detail/render_photo_thumbnail_strip.h"
#include "utils/theme/z_app_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace zarvi {

bool isResetZoomKey(const QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress || event->key() != Qt::Key_0)
        return false;
    // Qt on macOS reports Command as ControlModifier and Control as MetaModifier, so testing both
    // accepts either key there. Other modifiers held at the same time do not prevent a match.
    const Qt::KeyboardModifiers mods = event->modifiers();
    return mods.testFlag(Qt::ControlModifier) || mods.testFlag(Qt::MetaModifier);
}

bool isDialogOpenOver(const QWidget* widget)
{
    // The nearest Navigator above the widget decides, even if another one is current. The current
    // one is asked only when the widget sits under none.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* navigator = qobject_cast<const Navigator*>(w))
            return navigator->isModalOpen();
    Navigator* navigator = Navigator::current();
    return navigator && navigator->isModalOpen();
}

RenderPhotoDetailDesktopScreen::RenderPhotoDetailDesktopScreen(RenderPhotoDetailController& detail, QWidget* parent)
    : QWidget(parent), m_detail(&detail)
{
    setObjectName(QStringLiteral("renderPhotoDetailDesktopScreen"));
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kInset, 0, kInset, kInset);
    column->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ZSpacing::l);
    m_image = new RenderPhotoImagePanel(detail, this);
    row->addWidget(m_image, 1);
    m_info = new RenderPhotoInfoPanel(detail, this);
    row->addWidget(m_info);
    column->addLayout(row, 1);

    m_stripGap = new QWidget(this);
    m_stripGap->setFixedHeight(kStripGap);
    column->addWidget(m_stripGap);
    RenderPhotoThumbnailStrip::Actions actions;
    // The strip keeps these callbacks, and the controller is not owned by the page. The QPointer
    // turns null when the controller goes, which makes a late tap do nothing.
    QPointer<RenderPhotoDetailController> state(&detail);
    actions.tap = [state](int index, Qt::KeyboardModifiers held) {
        if (state)
            state->onThumbnailTap(index, held);
    };
    actions.selectAll = [state] {
        if (state)
            state->selectAllPhotos();
    };
    actions.clearSelection = [state] {
        if (state)
            state->clearMultiSelection();
    };
    actions.loadMore = [state] {
        if (state)
            state->loadMoreGalleryPhotos();
    };
    m_strip = new RenderPhotoThumbnailStrip(std::move(actions), this);
    column->addWidget(m_strip);

    connect(&detail.currentPhoto, &ObservableBase::changed, this, [this] { rebuild(); });
    connect(&detail.selectedIndexes, &ObservableBase::changed, this, [this] { rebuild(); });
    followGallery();
    connect(&detail.container(), &ServiceContainer::registrationChanged, this, [this] { followGallery(); });
    // followGallery() returns early when no gallery is registered, so the first fill cannot be
    // left to it.
    rebuild();
    // Gives the page the keyboard at once, so that the zoom reset key needs no click first.
    setFocus(Qt::OtherFocusReason);
}

RenderPhotoDetailDesktopScreen::~RenderPhotoDetailDesktopScreen() = default;

void RenderPhotoDetailDesktopScreen::followGallery()
{
    AddonRenderPhotoController* gallery = m_detail ? AddonRenderPhotoController::find(m_detail->container()) : nullptr;
    // A registration change that leaves the gallery as it was stops here; connecting again would
    // run rebuild() twice for each list change.
    if (gallery == m_gallery)
        return;
    QObject::disconnect(m_gallerySubscription);
    m_gallery = gallery;
    if (gallery)
        m_gallerySubscription = connect(&gallery->photos, &ObservableBase::changed, this, [this] { rebuild(); });
    rebuild();
}

void RenderPhotoDetailDesktopScreen::rebuild()
{
    if (!m_detail || !m_strip)
        return;
    // The info panel gets the photo only when its uuid or address differs, so a selection or list
    // change alone does not set it again.
    if (m_info->photo().uuid != m_detail->currentPhoto.value().uuid ||
        m_info->photo().imageUrl != m_detail->currentPhoto.value().imageUrl)
        m_info->setPhoto(m_detail->currentPhoto.value());
    const QList<RenderPhotoModel> photos = m_detail->galleryPhotos();
    const bool showStrip = photos.size() > 1;
    // The strip is hidden rather than deleted, so m_strip stays valid and the next rebuild can
    // show it again.
    m_strip->setVisible(showStrip);
    m_stripGap->setVisible(showStrip);
    const QList<int>& selected = m_detail->selectedIndexes.values();
    // The set drops the order of picking: selected positions 3, 1 arrive as {1, 3}. They refer to
    // the same list that is passed in this call.
    m_strip->setInputs(photos, m_detail->currentIndex(), QSet<int>(selected.begin(), selected.end()));
}

// Keys the panels and the strip pass on.
void RenderPhotoDetailDesktopScreen::keyPressEvent(QKeyEvent* event)
{
    if (isResetZoomKey(event) && !isDialogOpenOver(this)) {
        if (m_detail && m_detail->resetZoom)
            m_detail->resetZoom();
        // The key is consumed even when no canvas has set resetZoom.
        return event->accept();
    }
    QWidget::keyPressEvent(event);
}

RenderPhotoDetailScreen::RenderPhotoDetailScreen(ServiceContainer& container, RenderPhotoDetailController& detail,
                                                 QWidget* parent)
    : QWidget(parent), m_content(new RenderPhotoDetailDesktopScreen(detail))
{
    setObjectName(QStringLiteral("renderPhotoDetailScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ZSiteTemplate::Options options;
    options.content = m_content;
    options.useLayout = true;
    options.showSidebar = true;
    options.showGradientOverlay = false;
    layout->addWidget(new ZSiteTemplate(container, options));
}

} // namespace zarvi
