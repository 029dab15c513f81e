/*
 * Turns pointer and keyboard input on the canvas into mask strokes, click segments and selections,
 * and paints the result over the picture. The mask data lives in the MaskPaintInteraction tool,
 * looked up afresh through the container; the overlay holds only the inputs, the view, the hover
 * point, the pressed button and the modifier state. The canvas supplies setInputs and setView
 * first, because each conversion between scene and image points depends on them. Input then runs
 * through press, move and release or cancel, while changes in the tool raise m_revision and emit
 * changed so that the canvas paints again.
 */
#include "features/workspace/canvas/mask_overlay.h"

#include "core/clock.h"
#include "features/services/loading_messages/loading_message_service.h"
#include "features/workspace/addon_mask_paint_rules.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/canvas/canvas_picture_loader.h"
#include "features/workspace/canvas/radar_scan_overlay.h"
#include "features/workspace/mask_tools/mask_paint_controller.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPainter>

Q_DECLARE_LOGGING_CATEGORY(lcAddonDetail)

namespace zarvi {

// Gives no size when the tool, the image, the working file or its decode is missing. A failed path
// lookup is only logged: valueOr turns it into an empty path, which the next check rejects.
QCoro::Task<std::optional<QSize>> loadMaskPaintImageNaturalSize(ServiceContainer& container, ImageModelPtr image)
{
    MaskPaintInteraction* tool = resolveMaskPaintInteraction(container);
    if (!tool || !image)
        co_return std::nullopt;
    auto working = tool->ensureWorkingImagePath(image);
    const Result<QString> found = co_await working;
    // No working picture: the size stays unknown.
    if (found.isFailure())
        qCDebug(lcAddonDetail).noquote() << QStringLiteral("[MaskPaint] no working picture: ") + found.failureText();
    const QString path = found.valueOr(QString()).trimmed();
    if (path.isEmpty() || !QFileInfo::exists(path))
        co_return std::nullopt;
    // The decode the canvas shows pictures from: its natural size is the
    // file's own, whatever the preview cap.
    auto loading = CanvasPictureLoader::load(path, CanvasPictureLoader::previewQuality());
    const std::optional<CanvasPicture> picture = co_await loading;
    if (!picture || picture->natural.isEmpty())
        co_return std::nullopt;
    co_return picture->natural;
}

RemoveObjectMaskOverlay::RemoveObjectMaskOverlay(ServiceContainer& container, QObject* parent)
    : QObject(parent), m_container(container)
{
    // Alt and Shift as the keyboard has them; the filter never takes an event.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

RemoveObjectMaskOverlay::~RemoveObjectMaskOverlay()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool RemoveObjectMaskOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool down = event->type() == QEvent::KeyPress;
        bool alt = key->modifiers().testFlag(Qt::AltModifier);
        bool shift = key->modifiers().testFlag(Qt::ShiftModifier);
        // The flags of an event for the modifier key itself may not reflect that very press or
        // release, so the key's own direction overrides them. Releasing Alt gives alt = false even
        // if the flag is still set.
        if (key->key() == Qt::Key_Alt || key->key() == Qt::Key_AltGr)
            alt = down;
        if (key->key() == Qt::Key_Shift)
            shift = down;
        // An application-wide filter can see one key event several times on its way through the
        // widgets, and held keys repeat; comparing first keeps these from causing repaints.
        if (alt != m_alt || shift != m_shift) {
            m_alt = alt;
            m_shift = shift;
            emit changed();
        }
    }
    return QObject::eventFilter(watched, event);
}

MaskPaintInteraction* RemoveObjectMaskOverlay::tool() const
{
    return resolveMaskPaintInteraction(m_container);
}

QString RemoveObjectMaskOverlay::uuid() const
{
    return m_in.image ? m_in.image->uuid : QString();
}

void RemoveObjectMaskOverlay::setInputs(const Inputs& inputs)
{
    // The canvas builds often; the same inputs keep the tinted layer.
    const bool same = inputs.image == m_in.image && inputs.naturalSize == m_in.naturalSize &&
                      inputs.queueOverlay == m_in.queueOverlay && tool() == m_followed;
    // Stored before the steps below, as uuid() reads m_in and the radar must be keyed to the new
    // image. A radar with the same key is kept, so its scan is not restarted by other input
    // changes.
    m_in = inputs;
    if (same)
        return;
    follow();
    if (!m_in.queueOverlay) {
        m_radar.reset();
    } else if (!m_radar || m_radar->key() != uuid()) {
        // The canvas's one processing overlay on a mask-painting canvas.
        m_radar = std::make_unique<RadarScanOverlay>(uuid(), std::nullopt, LoadingMessageService::instance());
        connect(m_radar.get(), &RadarScanOverlay::changed, this, &RemoveObjectMaskOverlay::changed);
    }
    // Raised before the signal, so a repaint it triggers already hands the painter the new number.
    ++m_revision;
    emit changed();
}

// Moves the connections to the tool now in the container. Those of the former tool go first, or
// its changes would keep raising the revision of a mask that is no longer shown.
void RemoveObjectMaskOverlay::follow()
{
    MaskPaintInteraction* current = tool();
    if (current == m_followed)
        return;
    for (const QMetaObject::Connection& c : m_sources)
        disconnect(c);
    m_sources.clear();
    m_followed = current;
    if (!current)
        return;
    QList<const ObservableBase*> sources = current->overlaySources();
    // The mask revision may already be among the sources; connecting it twice would raise
    // m_revision twice for one change.
    if (const ObservableBase* revision = current->maskRevision())
        if (!sources.contains(revision))
            sources.append(revision);
    for (const ObservableBase* source : sources)
        if (source)
            m_sources.append(connect(source, &ObservableBase::changed, this, [this] {
                ++m_revision;
                emit changed();
            }));
}

// Emits nothing and leaves m_revision alone, since the mask itself is unchanged. Mappers are built
// on each call, so the next one uses the new view.
void RemoveObjectMaskOverlay::setView(QSizeF layout, QMatrix4x4 viewer)
{
    m_layout = layout;
    m_viewer = viewer;
}

RemoveObjectMaskCoordinateMapper RemoveObjectMaskOverlay::mapper() const
{
    // An unknown size becomes QSizeF(), which is -1 by -1 and so fails the greater-than-zero tests
    // in acceptingInput and paint.
    return RemoveObjectMaskCoordinateMapper(m_layout, m_in.naturalSize.value_or(QSizeF()), m_viewer);
}

bool RemoveObjectMaskOverlay::interactive() const
{
    MaskPaintInteraction* t = tool();
    return t && MaskPaintInteractionX::isInteractiveMaskTool(t->currentToolMode());
}

bool RemoveObjectMaskOverlay::spacePan() const
{
    MaskPaintInteraction* t = tool();
    const Observable<bool>* pan = t ? t->spacePanPressed() : nullptr;
    return pan && pan->value();
}

bool RemoveObjectMaskOverlay::busy() const
{
    MaskPaintInteraction* t = tool();
    return m_in.queueOverlay || (t && t->segmenting());
}

// Gates press, move and the cursor shape, but not release or cancel: a gesture under way must
// still be finished when the space key goes down or processing starts in the middle of it.
bool RemoveObjectMaskOverlay::acceptingInput() const
{
    const QSizeF natural = m_in.naturalSize.value_or(QSizeF());
    return tool() && natural.width() > 0 && natural.height() > 0 && interactive() && !spacePan() && !busy();
}

// The radius is in pixels of the natural image. At a radius of 40 and a display scale of 0.25 the
// cursor is drawn 40 * 0.25 * 2 = 20 wide. Without a rendered rectangle the natural width stands
// in for the rendered one.
double RemoveObjectMaskOverlay::brushRadius() const
{
    MaskPaintInteraction* t = tool();
    const RemoveObjectMaskCoordinateMapper m = mapper();
    const double natural = m.naturalSize().width();
    const std::optional<QRectF> rect = m.renderedImageRect();
    return t ? t->brushRadiusPxFor(natural, rect ? rect->width() : natural) : 0;
}

void RemoveObjectMaskOverlay::setHover(std::optional<QPointF> hover)
{
    if (hover && !mapper().isPointerOverImage(*hover))
        hover.reset();
    if (hover == m_hover)
        return;
    // Taken before m_hover changes, because cursorBounds reads it. Receivers need both the old and
    // the new area to erase one cursor and draw the other.
    const QRectF before = cursorBounds();
    m_hover = hover;
    emit cursorMoved(before, cursorBounds());
}

// Has to agree with the cursor part of paint(): the same modes, sizes and quiet states. A cursor
// painted outside these bounds would leave traces behind. The marquee has no painted cursor, hence
// the empty result.
QRectF RemoveObjectMaskOverlay::cursorBounds() const
{
    MaskPaintInteraction* t = tool();
    if (!m_hover || !t || busy() || spacePan())
        return {};
    const RemoveObjectMaskCoordinateMapper m = mapper();
    const RemoveObjectToolMode mode = t->currentToolMode();
    if (mode == RemoveObjectToolMode::draw)
        return mask_paint::brushCursorBounds(*m_hover, brushRadius() * m.displayScale() * 2);
    const RemoveObjectSelectionSubMode sub = t->currentSelectionSubMode();
    if (mode == RemoveObjectToolMode::clickSelect ||
        (mode == RemoveObjectToolMode::selection && sub != RemoveObjectSelectionSubMode::marquee))
        return mask_paint::clickCursorBounds(*m_hover, m.cursorLayoutScale());
    return {};
}

Qt::CursorShape RemoveObjectMaskOverlay::cursorShape() const
{
    MaskPaintInteraction* t = tool();
    if (!acceptingInput() || !m_hover || !t)
        return Qt::ArrowCursor;
    if (t->currentToolMode() == RemoveObjectToolMode::selection &&
        t->currentSelectionSubMode() == RemoveObjectSelectionSubMode::marquee)
        return Qt::CrossCursor;
    // Hidden because paint() draws the brush or click cursor itself at the hover point.
    return Qt::BlankCursor;
}

bool RemoveObjectMaskOverlay::press(const QPointF& scene, Qt::MouseButton button)
{
    if (!acceptingInput())
        return false;
    if (m_active)
        return true; // one button at a time: a second press does nothing
    // Set before the image test, so a press beside the picture also holds the button until release
    // or cancel. The return value tells the caller that the press was taken, not that it drew
    // something.
    m_active = button;
    setHover(scene);
    const std::optional<MaskStrokePoint> point = mapper().pointerToImagePoint(scene);
    if (!point)
        return true;
    // Cannot be null here, since acceptingInput has checked the tool.
    MaskPaintInteraction& t = *tool();
    const QString id = uuid();
    const RemoveObjectSelectionSubMode sub = t.currentSelectionSubMode();
    switch (t.currentToolMode()) {
    case RemoveObjectToolMode::draw: {
        const double b = brushRadius();
        const double natural = mapper().naturalSize().width();
        // The brush size is passed as a fraction of the image width, which does not depend on
        // zoom: a radius of 40 on a 4000 pixel wide image gives 0.01.
        t.beginStroke(*point, m_alt, natural > 0 ? b / natural : b);
        break;
    }
    case RemoveObjectToolMode::clickSelect: {
        auto segmenting = t.onSegmentClick(id, m_in.image, *point);
        Q_UNUSED(segmenting); // runs on by itself; the tool reports through isSegmenting
        break;
    }
    case RemoveObjectToolMode::selection:
        // A polygon grows click by click, while lasso and marquee are dragged from this point
        // until release. Shift counts for the marquee only.
        if (sub == RemoveObjectSelectionSubMode::polygon)
            polygonPress(t, id, *point);
        else
            t.beginSelection(id, *point, m_alt, sub == RemoveObjectSelectionSubMode::marquee && m_shift);
        break;
    default:
        break;
    }
    return true;
}

// Adds a vertex, or closes the polygon on a double click: two presses close in both time and
// place. With three points drafted, a quick fourth press near the third commits them and adds no
// vertex of its own. With fewer than three, the second press is just another vertex.
void RemoveObjectMaskOverlay::polygonPress(MaskPaintInteraction& t, const QString& id, MaskStrokePoint point)
{
    const qint64 now = Clock::instance().monotonicMs();
    bool doubleClick = false;
    if (m_lastPolygonMs && m_lastPolygonPoint && now - *m_lastPolygonMs < kPolygonDoubleClickMs) {
        const double dx = point.x - m_lastPolygonPoint->x;
        const double dy = point.y - m_lastPolygonPoint->y;
        // Compares squared distances, so no root is needed: offsets of 3 and 4 give 25, tested
        // against a limit that is squared as well.
        doubleClick = dx * dx + dy * dy <= kPolygonDoubleClickSquared;
    }
    m_lastPolygonMs = now;
    m_lastPolygonPoint = point;
    if (doubleClick && t.selectionDraftPoints().size() >= 3)
        t.commitSelection(id, m_alt);
    else
        t.addPolygonVertex(id, point, m_alt);
}

bool RemoveObjectMaskOverlay::move(const QPointF& scene)
{
    if (!acceptingInput()) {
        setHover(std::nullopt);
        return false;
    }
    setHover(scene);
    const std::optional<MaskStrokePoint> point = mapper().pointerToImagePoint(scene);
    // Off the image the move is still taken, but no point reaches the tool.
    if (!point)
        return true;
    MaskPaintInteraction& t = *tool();
    const QString id = uuid();
    const RemoveObjectSelectionSubMode sub = t.currentSelectionSubMode();
    const RemoveObjectToolMode mode = t.currentToolMode();
    if (mode == RemoveObjectToolMode::draw && m_active)
        t.appendStrokePoint(*point);
    else if (mode == RemoveObjectToolMode::selection && sub == RemoveObjectSelectionSubMode::polygon) {
        // The draft follows the pointer with no button held, because polygon vertices are set by
        // separate clicks. The other tools need m_active.
        if (t.isSelectionDrafting())
            t.updateSelection(id, *point);
    } else if (mode == RemoveObjectToolMode::selection && m_active)
        t.updateSelection(id, *point, sub == RemoveObjectSelectionSubMode::marquee && m_shift);
    return true;
}

bool RemoveObjectMaskOverlay::release(const QPointF& scene, Qt::MouseButton button)
{
    Q_UNUSED(scene);
    if (!m_active || *m_active != button)
        return m_active.has_value(); // another button's release does nothing
    // Cleared before the tool is looked up, so the button is free again even when the tool has
    // gone.
    m_active.reset();
    MaskPaintInteraction* t = tool();
    if (!t)
        return true;
    const QString id = uuid();
    const RemoveObjectToolMode mode = t->currentToolMode();
    // Clicks did their work on press, and a polygon stays open across releases until a double
    // click commits it.
    if (mode == RemoveObjectToolMode::draw)
        t->endStroke(id);
    else if (mode == RemoveObjectToolMode::selection &&
             t->currentSelectionSubMode() != RemoveObjectSelectionSubMode::polygon)
        t->commitSelection(id, m_alt);
    return true;
}

// Ends a gesture that will get no release. A stroke is ended as usual, keeping what was drawn; a
// dragged lasso or marquee is dropped; a polygon draft stays.
void RemoveObjectMaskOverlay::cancel()
{
    if (!m_active)
        return;
    m_active.reset();
    MaskPaintInteraction* t = tool();
    if (!t)
        return;
    if (t->currentToolMode() == RemoveObjectToolMode::draw)
        t->endStroke(uuid());
    else if (t->currentToolMode() == RemoveObjectToolMode::selection &&
             t->currentSelectionSubMode() != RemoveObjectSelectionSubMode::polygon)
        t->cancelActiveSelection();
}

void RemoveObjectMaskOverlay::leave()
{
    setHover(std::nullopt);
}

// Paints from the bottom up: mask layers, selection draft, cursor, then the segmenting veil and
// the radar, which must cover the rest. Nothing is drawn until the image size is known and the
// picture has a place on the canvas.
void RemoveObjectMaskOverlay::paint(QPainter& painter, qreal deviceScale)
{
    MaskPaintInteraction* t = tool();
    const QSizeF natural = m_in.naturalSize.value_or(QSizeF());
    if (!t || !(natural.width() > 0) || !(natural.height() > 0))
        return;
    const RemoveObjectMaskCoordinateMapper m = mapper();
    const std::optional<QRectF> rect = m.renderedImageRect();
    if (!rect)
        return;
    const QString id = uuid();
    RemoveObjectMaskPainter::Layers layers{t->strokesFor(id), t->segmentsFor(id), t->regionsFor(id)};
    m_maskPainter.paint(painter, m, layers, m_revision, deviceScale);

    if (t->isSelectionDrafting()) {
        MaskRegionKind kind = MaskRegionKind::lasso;
        if (t->currentSelectionSubMode() == RemoveObjectSelectionSubMode::marquee)
            kind = MaskRegionKind::marquee;
        else if (t->currentSelectionSubMode() == RemoveObjectSelectionSubMode::polygon)
            kind = MaskRegionKind::polygon;
        // Alt shows the draft as an eraser at once, matching release(), which passes the Alt state
        // of that moment to the commit.
        mask_paint::selectionDraft(painter, m, t->selectionDraftPoints(), t->selectionDraftCursor(), kind,
                                   t->selectionDraftIsEraser() || m_alt);
    }
    const bool quiet = busy() || spacePan();
    if (m_hover && !quiet) {
        const RemoveObjectToolMode mode = t->currentToolMode();
        const RemoveObjectSelectionSubMode sub = t->currentSelectionSubMode();
        if (mode == RemoveObjectToolMode::draw)
            mask_paint::brushCursor(painter, *m_hover, brushRadius() * m.displayScale() * 2, m_alt);
        else if (mode == RemoveObjectToolMode::clickSelect ||
                 (mode == RemoveObjectToolMode::selection && sub != RemoveObjectSelectionSubMode::marquee))
            mask_paint::clickCursor(painter, *m_hover, m.cursorLayoutScale());
    }
    if (t->segmenting()) {
        painter.save();
        // The opacity is a fraction scaled to the 0 to 255 alpha range; 0.5, for instance, would
        // give 127.
        painter.fillRect(*rect, QColor(0, 0, 0, int(255 * kVeilOpacity)));
        painter.restore();
    }
    if (m_in.queueOverlay && m_radar)
        m_radar->paint(painter, rect->adjusted(0, 0, 1, 0));
}

} // namespace zarvi
