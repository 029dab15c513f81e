/*
 * Builds the editor page from the outside in: the page reads the route's collection, the desktop
 * area settles which collection and first image are edited, and the image view draws that image
 * with its edits on top. The image view follows the edit controller's selected image, persons and
 * compare flag and the undo list, and renews only the layers a change concerns. The original layer
 * has to exist first, since the builders of the result and the logo return without it. Original,
 * result and logo share one view transformation, so they move together. Store lookups and the logo
 * decode are coroutines, bound to a scope or guarded by a QPointer because their owner may go
 * while they wait.
 */
#include "features/editor/screens/edit_screen.h"

#include "common/widgets/button_primary.h"
#include "common/widgets/faces_grid.h"
#include "common/widgets/layout/z_site_template.h"
#include "common/widgets/upload/drag_overlay.h"
#include "common/widgets/upload/file_drop_region.h"
#include "common/widgets/z_loaders.h"
#include "common/widgets/z_svg_icon.h"
#include "common/widgets/zoomable_container.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/repositories/local/image_repository.h"
#include "features/editor/controllers/collections_controller.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/editor/controllers/tool_bar_controllers.h"
#include "features/editor/screens/bottom/bottom_nav.h"
#include "features/editor/screens/panel_tools/panel_tools.h"
#include "features/editor/screens/strip/bottom_image_strip.h"
#include "features/editor/screens/tool_bars/tool_bars.h"
#include "features/editor/services/undo_redo_controller.h"
#include "localization/locale_settings.h"
#include "utils/helpers/background_task.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"

#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace zarvi {

namespace {

// Null when no editor is registered, so the widgets can be built without one; their code tests the
// pointer before using it.
EditController* registeredEditor(ServiceContainer& container)
{
    return container.isRegistered<EditController>() ? &container.find<EditController>() : nullptr;
}

UndoRedoController* registeredSteps(ServiceContainer& container)
{
    return container.isRegistered<UndoRedoController>() ? &container.find<UndoRedoController>() : nullptr;
}

// The newest active step's result file, or empty.
QString newestResult(const UndoRedoController* steps)
{
    // The newest step sits at the front of the list. An empty list has to be ruled out first, as
    // at(0) needs an element.
    if (!steps || steps->undoList.isEmpty())
        return {};
    const UndoEntity& newest = steps->undoList.at(0);
    // A step may carry no merged image, or one without a file path. Both count as no result, and
    // the callers only have to test for an empty string.
    if (!newest.mergedImage.value || !newest.mergedImage.value->filePath)
        return {};
    return *newest.mergedImage.value->filePath;
}

// Lays every child over the whole widget, in creation order.
class LayerBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Non-widget children are skipped by the cast. A child whose "floating" property is true
        // keeps its own size and place; without that test the crop notice would be stretched over
        // the whole picture.
        for (QObject* child : children())
            if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->property("floating").toBool())
                widget->setGeometry(rect());
    }
};

// The crop error: a warning sign and the text on translucent red.
class CropErrorNotice : public QWidget {
public:
    CropErrorNotice(const QString& text, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("cropErrorNotice"));
        // Keeps LayerBox from stretching the notice; ImageView::placeFloating puts it in its
        // corner instead.
        setProperty("floating", true);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(ZSpacing::s);
        auto* icon = new QLabel(this);
        icon->setPixmap(ZSvgIcon::pixmap(QStringLiteral("assets/icons/warning-icon.svg"),
                                         ZLayoutMetrics::iconMediumSize(), zPalette().white, devicePixelRatioF()));
        row->addWidget(icon);
        m_text = new QLabel(text, this);
        m_text->setFont(ZAppTheme::font(13, QFont::Medium));
        m_text->setStyleSheet(ZStyleSheets::textColour(zPalette().white));
        row->addWidget(m_text);
        // Mouse input goes through to the layers below, so the notice doesn't block the part of
        // the picture it covers.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // No outer layout sizes the notice, so it takes its size from its own row here.
        adjustSize();
    }
    QString text() const { return m_text->text(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A copy of the palette's colour, so lowering the alpha leaves the shared palette as it
        // was.
        QColor red = zPalette().danger;
        red.setAlphaF(0.75);
        painter.setPen(Qt::NoPen);
        painter.setBrush(red);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    QLabel* m_text;
};

QImage decodeLogo()
{
    // Runs on a background thread, hence a QImage: a QPixmap belongs to the GUI thread. The scaled
    // size must be set before read(). At 272 × 80 the picture has at least twice the 120 × 40 it
    // is drawn at, which leaves detail for zooming in.
    QImageReader reader(QString::fromLatin1(WaterMaskOverlay::kLogo));
    reader.setScaledSize(WaterMaskOverlay::kDecodedSize);
    return reader.read();
}

} // namespace

// ---------------------------------------------------------------- logo

WaterMaskOverlay::WaterMaskOverlay(EditController& editor, QWidget* parent) : QWidget(parent), m_editor(editor)
{
    setObjectName(QStringLiteral("waterMaskOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // logoRect() is worked out from these two values, so a change of either needs a repaint.
    bindObservables({&editor.transformationController(), &editor.containedImageSize()}, this, [this] { update(); });
    // The overlay is passed as a parameter and not captured: a coroutine copies its parameters
    // into its own frame, while captures live in the lambda object, which is gone once this
    // statement ends.
    m_scope.launch([](WaterMaskOverlay* self) -> QCoro::Task<> {
        // The lines after the wait use `self`, so the wait is bound to the scope that ends with
        // the overlay.
        auto decoding = self->m_scope.whileOpen(inBackground([] { return decodeLogo(); }));
        QImage logo = co_await decoding;
        self->m_logo = logo;
        self->update();
        emit self->logoLoaded();
    }(this));
}

QRectF WaterMaskOverlay::logoRect() const
{
    // The fitted image sits at the top of the view, centred across, as the
    // zoomable containers draw it.
    const QSizeF fitted = m_editor.containedImageSize().value();
    // Worked in untransformed view coordinates first. In a view 1000 wide with a fitted image of
    // 800 × 600, the image spans x 100 to 900 and the logo gets the rectangle (780, 560, 120 ×
    // 40).
    const QRectF image((width() - fitted.width()) / 2.0, 0, fitted.width(), fitted.height());
    const QRectF logo(image.right() - kDrawnSize.width(), image.bottom() - kDrawnSize.height(), kDrawnSize.width(),
                      kDrawnSize.height());
    // The shared transformation comes last, so the logo keeps to the image's corner: at a plain
    // scale of 2 the example becomes (1560, 1120, 240 × 80).
    return m_editor.transformationController().value().toTransform().mapRect(logo);
}

void WaterMaskOverlay::paintEvent(QPaintEvent*)
{
    const QSizeF fitted = m_editor.containedImageSize().value();
    // Nothing is drawn until the logo is decoded and a fitted size is known; without a size there
    // is no corner to place it in.
    if (m_logo.isNull() || fitted.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(logoRect(), m_logo);
}

// ---------------------------------------------------------------- image view

ImageView::ImageView(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_editor(registeredEditor(container)), m_steps(registeredSteps(container))
{
    setObjectName(QStringLiteral("imageView"));
    setAccessibleName(QStringLiteral("ImageView Focus"));
    // Key events reach only the focused widget, so the view must accept focus for the space key to
    // work.
    setFocusPolicy(Qt::StrongFocus);
    auto* stack = new LayerBox(this);
    m_main = stack;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack);

    // These three are children of the view and not of the stack, because rebuildMain() deletes
    // every widget in the stack and they have to survive a change of image.
    m_leftTool = new LeftTool(container, this);
    m_leftPanel = new LeftPanel(container, this);
    m_faces = new FacesGrid(this);
    m_faces->setFixedSize(kFacesBox, kFacesBox);

    if (m_editor) {
        // Only a change of the selected image may rebuild the stack. The other signals below renew
        // single layers, so the zoomed picture isn't thrown away with each edit.
        bindObservable(m_editor->selectedImage, this, [this] { rebuildMain(); });
        connect(&m_editor->persons, &ObservableBase::changed, this, [this] { refreshFaces(); });
        connect(&m_editor->isComparing, &ObservableBase::changed, this, [this] {
            buildResult();
            buildWaterMask();
        });
    } else {
        // Without an editor there is no selected image, so this ends in the notice about the
        // source file.
        rebuildMain();
    }
    if (m_steps)
        connect(&m_steps->undoList, &ObservableBase::changed, this, [this] {
            // An undo or redo can change the newest result file and also whether there is a step
            // at all, so the result, the logo and the faces are all renewed. The logo follows the
            // result so that it ends up above it.
            buildResult();
            buildWaterMask();
            refreshFaces();
        });
    // The left panel shows and hides itself; keep it placed when it does.
    connect(&m_leftPanel->controller().activeTools, &ObservableBase::changed, this, [this] { placeFloating(); });
}

void ImageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Takes the focus without a click, so space compares as soon as the page is shown.
    setFocus(Qt::OtherFocusReason);
    // Again after the first frame, when still here.
    // Dropped by Qt when this view goes first.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
    placeFloating();
}

void ImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeFloating();
}

void ImageView::placeFloating()
{
    // Places the widgets that no layout manages. They keep 8 px from the edges, so with a view 600
    // high the bar and the panel get at most 584.
    const int limit = height();
    m_leftTool->adjustSize();
    m_leftTool->setGeometry(8, 8, LeftTool::kWidth, std::min(m_leftTool->sizeHint().height(), limit - 16));
    const int panelHeight = std::min(m_leftPanel->sizeHint().height(), limit - 16);
    // The panel stands to the right of the tool bar with 8 px between them. In a view lower than
    // 16 px the limit is negative, and max() turns that into a height of 0.
    m_leftPanel->setGeometry(8 + LeftTool::kWidth + 8, 8, LeftPanel::kWidth, std::max(0, panelHeight));
    m_faces->setGeometry(width() - kFacesBox - 8, 8, kFacesBox, std::min(kFacesBox, limit - 16));
    if (m_cropError) {
        m_cropError->adjustSize();
        // The position is in the stack's coordinates, 12 px from its bottom-right corner: a 200 ×
        // 40 notice in a 1000 × 600 stack lands at (788, 548).
        m_cropError->move(m_main->width() - m_cropError->width() - 12, m_main->height() - m_cropError->height() - 12);
    }
    // Raised after placing, so the floats stay above the stack, with the faces grid on top where
    // they overlap.
    m_leftTool->raise();
    m_leftPanel->raise();
    m_faces->raise();
}

void ImageView::rebuildMain()
{
    const std::optional<ImageEntity> image = m_editor ? m_editor->selectedImage.value() : std::nullopt;
    // The file is looked for on disk at this moment, so an image whose file was moved or deleted
    // gets the notice instead of an empty layer.
    const bool present = image && !image->fullPath.isEmpty() && QFileInfo::exists(image->fullPath);
    // Id and path both have to match, and the original layer has to exist. After a notice
    // m_original is null, so a file that has come back is built anew.
    if (present && m_shownImage == image->id && m_shownPath == image->fullPath && m_original) {
        // The same picture: only the notice may have changed.
        _buildCropError(*image);
        return;
    }
    // Start again from an empty stack.
    for (QObject* child : m_main->children())
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            // deleteLater() only takes effect in the event loop, so the old layers are hidden at
            // once. Deleting them here would also change the list of children while it is being
            // walked.
            widget->hide();
            widget->deleteLater();
        }
    // These widgets are on their way out. The builders read a null pointer as "create it", so
    // every pointer has to be cleared before buildMainLayout(). The fade belongs to the result
    // layer and goes with it.
    m_original = nullptr;
    m_result = nullptr;
    m_resultFade = nullptr;
    m_waterMask = nullptr;
    m_cropError = nullptr;
    m_moved = nullptr;
    m_shownImage.reset();
    m_shownPath.clear();
    if (!present) {
        auto* notice = new QWidget(m_main);
        notice->setObjectName(QStringLiteral("movedNotice"));
        auto* column = new QVBoxLayout(notice);
        column->addStretch(1);
        auto* icon = new QLabel(notice);
        icon->setPixmap(ZSvgIcon::pixmap(QStringLiteral("assets/icons/info-icon.svg"), QSize(40, 40),
                                         zPalette().iconGrey, devicePixelRatioF()));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto* text = new QLabel(t().edit().sourceFileChanged(), notice);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        text->setFont(ZAppTheme::font(14, QFont::Medium));
        text->setStyleSheet(ZStyleSheets::textColour(zPalette().textMuted));
        column->addWidget(text);
        column->addStretch(1);
        // LayerBox sets geometry only when it is resized, so a child added later is given its size
        // by hand, and it stays hidden until show() when the stack is already visible.
        notice->setGeometry(m_main->rect());
        notice->show();
        m_moved = notice;
        // The faces follow the selection, not the file, so they are refreshed on this path too.
        refreshFaces();
        return;
    }
    buildMainLayout(*image);
    refreshFaces();
}

void ImageView::buildMainLayout(const ImageEntity& image)
{
    if (!m_editor) {
        auto* spinner = new ZCircularLoader(m_main);
        spinner->show();
        return;
    }
    // Remembered so that rebuildMain() can tell the same picture from a new one.
    m_shownImage = image.id;
    m_shownPath = image.fullPath;
    EditController* editor = m_editor;
    ZoomableContainer::Config original;
    original.imagePath = image.fullPath;
    // The original gets the transformation, the boundary size and the fitted size. The result
    // layer is configured with the transformation alone, so the sizes are bound to one layer only.
    original.transformation = &editor->transformationController();
    original.boundarySize = &editor->boundarySize();
    original.containedImageSize = &editor->containedImageSize();
    // The container keeps the callback, and the controller may go before it does; the guard then
    // turns the call into nothing.
    QPointer<EditController> guard(editor);
    original.onTransformationChange = [guard](const QMatrix4x4& m) {
        if (guard)
            guard->onTransformationChange(m);
    };
    m_original = new ZoomableContainer(original, m_main);
    m_original->setObjectName(QStringLiteral("originalLayer"));
    m_original->setGeometry(m_main->rect());
    m_original->show();
    // The order sets the stacking: result over the original, logo over the result, error notice on
    // top.
    buildResult();
    buildWaterMask();
    _buildCropError(image);
}

void ImageView::buildResult()
{
    if (!m_original || !m_editor)
        return;
    const QString merged = newestResult(m_steps);
    // No result file means no active step to show. The layer is hidden and kept, so a redo can use
    // it again.
    if (merged.isEmpty()) {
        if (m_result)
            m_result->hide();
        return;
    }
    // The layer is made for the first result only. Later results swap the path in its config,
    // which keeps the widget and its opacity effect.
    if (!m_result) {
        ZoomableContainer::Config config;
        config.imagePath = merged;
        config.transformation = &m_editor->transformationController();
        QPointer<EditController> guard(m_editor);
        config.onTransformationChange = [guard](const QMatrix4x4& m) {
            if (guard)
                guard->onTransformationChange(m);
        };
        m_result = new ZoomableContainer(config, m_main);
        m_result->setObjectName(QStringLiteral("resultLayer"));
        // setGraphicsEffect() hands the effect to the layer, which deletes it; m_resultFade is
        // only a way to reach it.
        m_resultFade = new QGraphicsOpacityEffect(m_result);
        m_result->setGraphicsEffect(m_resultFade);
        m_result->setGeometry(m_main->rect());
    } else if (m_result->config().imagePath != merged) {
        ZoomableContainer::Config config = m_result->config();
        config.imagePath = merged;
        m_result->setConfig(config);
    }
    // Kept in place while comparing, drawn at opacity 0.
    m_resultFade->setOpacity(m_editor->isComparing.value() ? 0.0 : 1.0);
    m_result->show();
    // The logo overlay is created even before the first edit, so a result layer made later would
    // lie above it. Raising the logo and then the notice restores the order.
    if (m_waterMask)
        m_waterMask->raise();
    if (m_cropError)
        m_cropError->raise();
}

void ImageView::buildWaterMask()
{
    if (!m_original || !m_editor)
        return;
    // The logo stands for an edited image: it needs at least one active step, and it disappears
    // along with the result while space is held.
    const bool shown = m_steps && !m_steps->undoList.isEmpty() && !m_editor->isComparing.value();
    // Made once for each stack, even when it stays hidden, so the decode has already been started
    // when the first edit comes.
    if (!m_waterMask) {
        m_waterMask = new WaterMaskOverlay(*m_editor, m_main);
        m_waterMask->setGeometry(m_main->rect());
    }
    m_waterMask->setVisible(shown);
    m_waterMask->raise();
    if (m_cropError)
        m_cropError->raise();
}

void ImageView::_buildCropError(const ImageEntity& image)
{
    // The notice is replaced, not updated. Removing the old one before the test below is also what
    // takes it away when the error is cleared.
    if (m_cropError) {
        m_cropError->hide();
        m_cropError->deleteLater();
        m_cropError = nullptr;
    }
    if (!image.cropError)
        return;
    m_cropError = new CropErrorNotice(*image.cropError, m_main);
    m_cropError->show();
    m_cropError->raise();
    // Must come after m_cropError is set, since placeFloating() positions the notice only when
    // there is one.
    placeFloating();
}

bool ImageView::showsResult() const
{
    // isVisibleTo() asks whether the layer would show once the stack does, so the answer also
    // holds before the window is on screen.
    return m_result && m_result->isVisibleTo(m_main);
}

qreal ImageView::resultOpacity() const
{
    // Without a result layer this gives 0, the same value as while comparing; showsResult() tells
    // the two apart.
    return m_resultFade ? m_resultFade->opacity() : 0.0;
}

bool ImageView::showsWaterMask() const
{
    return m_waterMask && m_waterMask->isVisibleTo(m_main);
}

bool ImageView::showsCropError() const
{
    return m_cropError && m_cropError->isVisibleTo(m_main);
}

void ImageView::refreshFaces()
{
    FacesGrid::Input input;
    // With no image selected the input keeps its defaults and is still passed on, so faces of an
    // earlier image don't stay in the grid.
    if (m_editor && m_editor->selectedImage.hasValue()) {
        input.hasSelectedImage = true;
        input.fullPath = m_editor->selectedImage.value()->fullPath;
        input.latestMergedPath = newestResult(m_steps);
        // The parts of all persons go into one flat list. Each entry carries the whole part as a
        // QVariant, which lets the grid hand it back without knowing its type.
        for (const PersonEntity& person : m_editor->persons)
            for (const CropPartEntity& part : person.cropParts)
                input.parts.append({part.type, QVariant::fromValue(part)});
    }
    m_faces->setInput(input);
}

// Returns whether the event was used; the two callers pass the others on to QWidget.
bool ImageView::_onKeyEvent(QKeyEvent* event, bool down)
{
    if (event->key() != Qt::Key_Space)
        return false;
    // A held key sends repeated events. They count as used but change nothing; acting on them
    // could flip the comparison on and off while space stays down.
    if (event->isAutoRepeat())
        return true;
    // A press starts the comparison and the release ends it, so the same line serves both.
    if (m_editor)
        m_editor->isComparing.set(down);
    return true;
}

void ImageView::keyPressEvent(QKeyEvent* event)
{
    if (!_onKeyEvent(event, true))
        QWidget::keyPressEvent(event);
}

void ImageView::keyReleaseEvent(QKeyEvent* event)
{
    if (!_onKeyEvent(event, false))
        QWidget::keyReleaseEvent(event);
}

// ---------------------------------------------------------------- layout

EditDesktopScreen::EditDesktopScreen(ServiceContainer& container, std::optional<CollectionEntity> argument,
                                     QWidget* parent)
    : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("editDesktopScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Has to come first: the bottom bar and the strip are built from *m_collection. When there is
    // none, the widget pointers stay null and their getters return null.
    m_collection = _resolveCollection(argument);
    if (!m_collection)
        return; // nothing to edit: the area stays empty

    m_drop = new FileDropRegion(this);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The image column takes all the spare width; the panel host and the right bar keep their own.
    row->addWidget(_buildEditContainer(), 1);
    m_panelTools = new PanelTools(m_container, content);
    row->addWidget(m_panelTools);
    m_rightTool = new ZRightTool(m_container, content);
    row->addWidget(m_rightTool);
    m_drop->setContent(content);
    DragOverlay::Config overlay;
    overlay.subtitle = t().edit().toAddImagesToCurrentCollection();
    overlay.size = SizeVariant::normal;
    m_drop->setOverlay(new DragOverlay(overlay));
    // Starts hidden. From here on the overlay follows the controller's isDragging flag, which the
    // handlers below set.
    m_drop->setOverlayVisible(false);
    outer->addWidget(m_drop);

    CollectionsController* collections = m_container.findOrNull<CollectionsController>();
    if (collections) {
        QPointer<FileDropRegion> region(m_drop);
        bindObservable(collections->isDragging, m_drop, [region, collections] {
            if (region)
                region->setOverlayVisible(collections->isDragging.value());
        });
        QPointer<CollectionsController> owner(collections);
        m_drop->setOnDragEntered([owner](const FileDragEvent&) {
            // A drag over an open modal is ignored, so the overlay doesn't light up behind it.
            if (owner && !(Navigator::current() && Navigator::current()->isModalOpen()))
                owner->isDragging.set(true);
        });
        // No test for a modal here: the flag is cleared even if one opened during the drag, or the
        // overlay would stay on.
        m_drop->setOnDragExited([owner](const FileDragEvent&) {
            if (owner)
                owner->isDragging.set(false);
        });
        // Copied, so a drop goes to the collection this area was built for even if another one is
        // selected later.
        const qint64 collectionId = m_collection->id;
        m_drop->setOnDrop([owner, collectionId](const FileDropDetails& details) {
            // Tested again at the drop, since a modal may have opened after the drag came in.
            if (!owner || (Navigator::current() && Navigator::current()->isModalOpen()))
                return;
            owner->onDropImages(details.files, collectionId); // not awaited
        });
    }
}

std::optional<CollectionEntity> EditDesktopScreen::_resolveCollection(const std::optional<CollectionEntity>& argument)
{
    CollectionsController* collections = m_container.findOrNull<CollectionsController>();
    const bool selected = collections && collections->selectedCollection.hasValue();
    if (!argument && !selected)
        return std::nullopt;
    // The current selection wins over the route: with collection 3 selected, a route that brings 7
    // still edits 3.
    const CollectionEntity collection = selected ? *collections->selectedCollection.value() : *argument;
    // A collection from the route becomes the selection, because the export looks only at the
    // selection.
    if (collections && !selected)
        collections->selectedCollection.set(collection);
    // An image that is already selected is kept; the first one is only a default.
    if (EditController* editor = registeredEditor(m_container); editor && !editor->selectedImage.hasValue()) {
        const QList<ImageEntity> images = collection.images.list();
        if (!images.isEmpty()) {
            editor->setSelectedImage(images.first());
        } else {
            // The collection came without its images: ask the store.
            QPointer<EditController> guard(editor);
            // Not bound to this widget, so it captures nothing and takes what it needs as
            // parameters. The container is used only before the wait, and the controller is
            // checked after it.
            [](ServiceContainer& container, QPointer<EditController> target, qint64 id) -> QCoro::Task<> {
                auto looking = container.find<CollectionRepository>().getImageEntityFirstByCollectionId(id);
                const std::optional<ImageEntity> first = co_await looking;
                // An image may have been selected during the lookup, and that choice must not be
                // overwritten.
                if (target && first && !target->selectedImage.hasValue())
                    target->setSelectedImage(first);
            }(m_container, guard, collection.id);
        }
    }
    return collection;
}

QWidget* EditDesktopScreen::_buildEditContainer()
{
    // Needs m_collection to be set. Only the image view stretches; the strip has a fixed height,
    // so added window height goes to the picture.
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_imageView = new ImageView(m_container, column);
    layout->addWidget(m_imageView, 1);
    m_bottomBar = new BottomNav(m_container, *m_collection, column);
    layout->addWidget(m_bottomBar);
    m_strip = new BottomImageView(m_container, *m_collection, column);
    m_strip->setFixedHeight(kStripHeight);
    layout->addWidget(m_strip);
    return column;
}

// ---------------------------------------------------------------- page

EditScreen::EditScreen(ServiceContainer& container, QWidget* parent) : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("editScreen"));
    // Stays empty without a navigator, without a route being built or when the argument is of
    // another type. The desktop area then falls back on the selected collection.
    std::optional<CollectionEntity> argument;
    if (Navigator* navigator = Navigator::current())
        if (const std::optional<RouteInfo> route = navigator->routeBeingBuilt())
            if (route->arguments.canConvert<CollectionEntity>())
                argument = route->arguments.value<CollectionEntity>();
    m_desktop = new EditDesktopScreen(m_container, argument);
    ZSiteTemplate::Options options;
    options.content = m_desktop;
    options.useLayout = true;
    options.showSidebar = false;
    options.showGradientOverlay = false;
    options.headerAction = _buildHeaderButton();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ZSiteTemplate(m_container, options, this));
}

QWidget* EditScreen::_buildHeaderButton()
{
    // Made while the template's options are filled in, so it exists before the template that shows
    // it.
    m_export = new ButtonPrimary(QStringLiteral("Export"), [this] { onExport(); });
    m_export->setObjectName(QStringLiteral("editExportButton"));
    m_export->setFixedButtonWidth(kExportButtonWidth);
    return m_export;
}

void EditScreen::onExport()
{
    CollectionsController* collections = m_container.findOrNull<CollectionsController>();
    if (!collections || !collections->selectedCollection.hasValue())
        return;
    // The id is copied before the wait, so selecting another collection meanwhile doesn't change
    // what is exported.
    const qint64 id = collections->selectedCollection.value()->id;
    m_scope.launch([](EditScreen* self, qint64 collectionId) -> QCoro::Task<> {
        auto looking =
            self->m_scope.whileOpen(self->m_container.find<ImageRepository>().getByCollectionIdAndHaveUndo(collectionId));
        const QList<ImageEntity> images = co_await looking;
        // The export dialog is opened only with at least one image; otherwise a toast says there
        // is nothing to export.
        if (images.isEmpty()) {
            ZLoaders::customToast(t().edit().noImageToExport());
            co_return;
        }
        ZFullScreenLoader::exportSetting(images);
    }(this, id));
}

} // namespace zarvi
