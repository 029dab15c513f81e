/*
 * Turns canvas and key input into per-image masks of strokes and regions, with undo and redo steps
 * for each image. An edit lives first in m_activeStroke or m_draft, one of the two at most;
 * endStroke() and commitSelection() take it out, record the current layers as an undo step and
 * only then store the new ones through storeEdit(). Stored records and live edits raise
 * m_maskRevision, and history changes raise maskHistoryRevision, so followers know when to read
 * again. Keys arrive through an application-wide event filter that onInit() installs and onClose()
 * removes.
 */
#include "features/workspace/mask_tools/mask_paint_controller.h"

#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_mask_paint_rules.h"
#include "features/workspace/mask_tools/mask_region_geometry.h"
#include "utils/helpers/shell_services.h"
#include "utils/popups/z_loaders.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <utility>

namespace zarvi {

namespace {

// Left squared to spare the root, so limits compared with it must be squared too:
// kPolygonCloseSquared, 1.44e-4, stands for a distance of 0.012.
double squaredDistance(MaskStrokePoint a, MaskStrokePoint b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return dx * dx + dy * dy;
}

MaskRegionKind kindOf(RemoveObjectSelectionSubMode mode)
{
    switch (mode) {
    case RemoveObjectSelectionSubMode::lasso:
        return MaskRegionKind::lasso;
    case RemoveObjectSelectionSubMode::marquee:
        return MaskRegionKind::marquee;
    case RemoveObjectSelectionSubMode::polygon:
        return MaskRegionKind::polygon;
    }
    // Reached only by a value outside the enum's listed modes; the switch has no default.
    return MaskRegionKind::lasso;
}

} // namespace

QString toString(RemoveObjectToolMode mode)
{
    switch (mode) {
    case RemoveObjectToolMode::navigate:
        return QStringLiteral("RemoveObjectToolMode.navigate");
    case RemoveObjectToolMode::draw:
        return QStringLiteral("RemoveObjectToolMode.draw");
    case RemoveObjectToolMode::clickSelect:
        return QStringLiteral("RemoveObjectToolMode.clickSelect");
    case RemoveObjectToolMode::selection:
        return QStringLiteral("RemoveObjectToolMode.selection");
    case RemoveObjectToolMode::foreground:
        return QStringLiteral("RemoveObjectToolMode.foreground");
    }
    return {};
}

QString toString(RemoveObjectSelectionSubMode mode)
{
    switch (mode) {
    case RemoveObjectSelectionSubMode::lasso:
        return QStringLiteral("RemoveObjectSelectionSubMode.lasso");
    case RemoveObjectSelectionSubMode::marquee:
        return QStringLiteral("RemoveObjectSelectionSubMode.marquee");
    case RemoveObjectSelectionSubMode::polygon:
        return QStringLiteral("RemoveObjectSelectionSubMode.polygon");
    }
    return {};
}

bool MaskPaintInteractionX::isInteractiveMaskTool(RemoveObjectToolMode mode)
{
    // Navigate and foreground answer false: with them Space has nothing to interrupt.
    return mode == RemoveObjectToolMode::draw || mode == RemoveObjectToolMode::clickSelect ||
           mode == RemoveObjectToolMode::selection;
}

MaskPaintController::MaskPaintController(ServiceContainer& container) : m_container(container)
{
    // Who follows the Space state through the workspace's view learns that
    // way when the tool turns interactive or not (spacePanPressed()).
    connect(&toolMode, &ObservableBase::changed, this, [this] { isSpacePanPressed.refresh(); });
}

MaskPaintController::~MaskPaintController()
{
    // Covers a holder destroyed without onClose(), which clears the flag. The application object
    // may already be gone by then.
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

MaskPaintController* MaskPaintController::current(ServiceContainer& container)
{
    // Null both when no mask add-on is open and when the interaction found is not a
    // MaskPaintController.
    return dynamic_cast<MaskPaintController*>(resolveMaskPaintInteraction(container));
}

// ---- the workspace's view

std::optional<MaskUploadState> MaskPaintController::stateFor(const QString& uuid) const
{
    const auto it = m_maskStates.constFind(uuid.trimmed());
    if (it == m_maskStates.constEnd())
        return std::nullopt;
    // An empty record still counts while an upload state or error is left on it, so a failure
    // stays visible after the mask is gone.
    if (!it->hasMaskContent() && it->uploadStatus() == MaskUploadStatus::idle && !it->uploadError())
        return std::nullopt;
    return MaskUploadState{it->uploadStatus(), it->uploadError()};
}

const Observable<bool>* MaskPaintController::spacePanPressed() const
{
    // The answer changes with the tool, so a caller must ask again after a tool change and not
    // keep the pointer as a lasting yes.
    return MaskPaintInteractionX::isInteractiveMaskTool(toolMode.value()) ? &isSpacePanPressed : nullptr;
}

// ---- records

RemoveObjectMaskState MaskPaintController::maskStateFor(const QString& uuid) const
{
    const QString key = uuid.trimmed();
    if (key.isEmpty())
        return {};
    // value() builds an empty record for an unknown key without inserting it, so reading never
    // adds images to the hash.
    return m_maskStates.value(key);
}

// Replaces the whole record and tells followers, but touches neither the history nor the edit
// revision; a caller that makes an edit must see to both.
void MaskPaintController::_putState(const QString& uuid, RemoveObjectMaskState state)
{
    const QString key = uuid.trimmed();
    if (key.isEmpty())
        return;
    m_maskStates.insert(key, std::move(state));
    bumpMaskRevision();
}

// The common way in for strokes, regions and restored steps. It overrides the caller's upload
// fields, because an upload made from the earlier layers no longer matches the mask.
void MaskPaintController::storeEdit(const QString& uuid, RemoveObjectMaskStateChanges changes)
{
    changes.isDirty = true;
    changes.clearUpload = true;
    changes.uploadError.reset();
    const QString key = uuid.trimmed();
    // Raised before the record is stored, so whoever reacts to the mask revision already reads the
    // new edit number.
    if (!key.isEmpty())
        ++m_editRevisions[key];
    _putState(uuid, maskStateFor(uuid).copyWith(MaskUploadStatus::idle, changes));
}

QList<MaskStroke> MaskPaintController::strokesFor(const QString& uuid) const
{
    QList<MaskStroke> strokes = maskStateFor(uuid).strokeValues();
    // The stroke in progress has no image key of its own; endStroke() is what ties it to an image.
    if (m_activeStroke && !m_activeStroke->points.isEmpty())
        strokes.append(*m_activeStroke);
    return strokes;
}

QList<MaskSegment> MaskPaintController::segmentsFor(const QString& uuid) const
{
    return hasAreaTools() ? maskStateFor(uuid).segmentValues() : QList<MaskSegment>();
}

QList<MaskRegion> MaskPaintController::regionsFor(const QString& uuid) const
{
    return hasAreaTools() ? maskStateFor(uuid).regionValues() : QList<MaskRegion>();
}

bool MaskPaintController::hasMask(const QString& uuid) const
{
    // Looks at committed layers only: a stroke or draft still in progress does not make a mask.
    return maskStateFor(uuid).hasMaskContent();
}

// ---- history

bool MaskPaintController::canUndo(const QString& uuid) const
{
    return !_undoStackFor(uuid).isEmpty();
}

bool MaskPaintController::canRedo(const QString& uuid) const
{
    return !_redoStackFor(uuid).isEmpty();
}

QList<RemoveObjectMaskLayersSnapshot> MaskPaintController::_undoStackFor(const QString& uuid) const
{
    const QString key = uuid.trimmed();
    // value() rather than operator[], which would leave an empty stack behind for each image asked
    // about.
    return key.isEmpty() ? QList<RemoveObjectMaskLayersSnapshot>() : m_undoStacks.value(key);
}

QList<RemoveObjectMaskLayersSnapshot> MaskPaintController::_redoStackFor(const QString& uuid) const
{
    const QString key = uuid.trimmed();
    return key.isEmpty() ? QList<RemoveObjectMaskLayersSnapshot>() : m_redoStacks.value(key);
}

// Drops the oldest steps first. With 50 steps kept, a 51st is appended, the first is removed and
// 50 remain.
void MaskPaintController::pushCapped(QList<RemoveObjectMaskLayersSnapshot>& stack,
                                     RemoveObjectMaskLayersSnapshot snapshot)
{
    stack.append(std::move(snapshot));
    // A dropped step's layers go with their last holder.
    while (stack.size() > kHistoryLimit)
        stack.removeFirst();
}

// Must run before the edit is stored, since it takes the layers as they are now; run afterwards,
// undo would bring back the edit itself.
void MaskPaintController::_recordMaskLayersChange(const QString& uuid)
{
    const QString key = uuid.trimmed();
    if (key.isEmpty())
        return;
    pushCapped(m_undoStacks[key], RemoveObjectMaskLayersSnapshot::fromState(maskStateFor(key)));
    // A fresh edit starts a new line of history, and the undone steps no longer follow from it.
    m_redoStacks.remove(key);
    _notifyMaskHistoryChanged();
}

// Live edits are dropped first, so they cannot later be committed on top of the restored layers. A
// restore goes through storeEdit() and so counts as an edit: the record is dirty again and its
// revision rises. The stacks are left to undo() and redo().
void MaskPaintController::_restoreMaskLayers(const QString& uuid, const RemoveObjectMaskLayersSnapshot& snapshot)
{
    cancelActiveStroke(false);
    cancelActiveSelection();
    RemoveObjectMaskStateChanges changes;
    changes.strokes = snapshot.strokes;
    changes.segments = hasAreaTools() ? snapshot.segments : QList<MaskSegmentPtr>();
    changes.regions = hasAreaTools() ? snapshot.regions : QList<MaskRegionPtr>();
    storeEdit(uuid, std::move(changes));
}

// A counter, so that each call sets a value different from the last.
void MaskPaintController::_notifyMaskHistoryChanged()
{
    maskHistoryRevision.set(maskHistoryRevision.value() + 1);
}

// Moves one step across: the live layers go to the redo stack and the last undo step becomes live.
// With undo steps A, B and live layers C, it leaves A to undo, B live and C to redo.
void MaskPaintController::undo(const QString& uuid)
{
    const QString key = uuid.trimmed();
    auto it = m_undoStacks.find(key);
    if (key.isEmpty() || it == m_undoStacks.end() || it->isEmpty())
        return;
    const RemoveObjectMaskLayersSnapshot previous = it->takeLast();
    // The live layers must be saved before the restore below replaces them, or redo would have
    // nothing to return to.
    pushCapped(m_redoStacks[key], RemoveObjectMaskLayersSnapshot::fromState(maskStateFor(key)));
    _restoreMaskLayers(key, previous);
    _notifyMaskHistoryChanged();
}

// The mirror of undo(). It pushes to the undo stack directly, because _recordMaskLayersChange()
// would empty the redo stack and lose the steps still waiting there.
void MaskPaintController::redo(const QString& uuid)
{
    const QString key = uuid.trimmed();
    auto it = m_redoStacks.find(key);
    if (key.isEmpty() || it == m_redoStacks.end() || it->isEmpty())
        return;
    const RemoveObjectMaskLayersSnapshot next = it->takeLast();
    pushCapped(m_undoStacks[key], RemoveObjectMaskLayersSnapshot::fromState(maskStateFor(key)));
    _restoreMaskLayers(key, next);
    _notifyMaskHistoryChanged();
}

void MaskPaintController::clearMask(const QString& uuid)
{
    const QString key = uuid.trimmed();
    cancelActiveStroke(hasAreaTools());
    cancelActiveSelection();
    if (key.isEmpty())
        return;
    // Clearing an image that has no mask adds no undo step and keeps its redo steps.
    if (maskStateFor(key).hasMaskContent())
        _recordMaskLayersChange(key);
    RemoveObjectMaskStateChanges changes;
    changes.isDirty = true;
    ++m_editRevisions[key];
    // Starts from a fresh record instead of going through storeEdit(), so nothing of the old one
    // is carried over; that is why the edit revision is raised by hand above.
    _putState(key, RemoveObjectMaskState().copyWith(MaskUploadStatus::idle, changes));
}

// ---- brush

double MaskPaintController::brushRadiusPxFor(double naturalWidth, double renderedWidth) const
{
    // The brush size is measured on screen, so it is scaled by how far the picture is shrunk: size
    // 32 on a picture 4000 wide shown 1000 wide gives 128 picture pixels.
    if (naturalWidth > 0 && renderedWidth > 0)
        return brushSize.value() * naturalWidth / renderedWidth;
    return brushSize.value();
}

double MaskPaintController::setBrushSlider(double value)
{
    // A value of 100 is stored as 80 and one of 3 as 8.
    brushSize.set(std::clamp(value, kBrushMin, kBrushMax));
    return brushSize.value();
}

void MaskPaintController::beginStroke(MaskStrokePoint point, bool isEraser, double radius)
{
    // A stroke and a selection draft never exist together. The draft is cleared directly, as the
    // bump at the end covers both changes.
    m_draft.reset();
    MaskStroke stroke;
    // The first point counts at once, so a press without a move still ends as a one-point stroke.
    stroke.points = {point};
    stroke.radius = radius;
    stroke.isEraser = isEraser;
    m_activeStroke = std::move(stroke);
    bumpMaskRevision();
}

void MaskPaintController::appendStrokePoint(MaskStrokePoint point)
{
    if (!m_activeStroke || m_activeStroke->points.isEmpty())
        return;
    // Thins out points closer than 0.0001. The distance is taken from the last point kept, so slow
    // movement adds up: a move of 0.00005 is skipped, but one that has reached 0.00015 is kept.
    if (squaredDistance(point, m_activeStroke->points.constLast()) < kStrokeMinStepSquared)
        return;
    m_activeStroke->points.append(point);
    bumpMaskRevision();
}

void MaskPaintController::endStroke(const QString& uuid)
{
    const QString key = uuid.trimmed();
    // Taken out before anything is stored; otherwise followers told by storeEdit() would get it
    // twice from strokesFor(), as committed and as live.
    std::optional<MaskStroke> stroke = std::exchange(m_activeStroke, std::nullopt);
    if (!stroke || stroke->points.isEmpty() || key.isEmpty()) {
        // Nothing is committed, but the canvas must still stop showing the live stroke.
        bumpMaskRevision();
        return;
    }
    _recordMaskLayersChange(key);
    RemoveObjectMaskStateChanges changes;
    changes.strokes = maskStateFor(key).strokes();
    // The list holds shared pointers to constant strokes, so records and undo steps can share one
    // stroke, and it must not be altered after this.
    changes.strokes->append(std::make_shared<const MaskStroke>(std::move(*stroke)));
    storeEdit(key, std::move(changes));
}

// Callers that raise the revision themselves pass false to avoid a second repaint.
void MaskPaintController::cancelActiveStroke(bool repaint)
{
    if (!m_activeStroke)
        return;
    m_activeStroke.reset();
    if (repaint)
        bumpMaskRevision();
}

// ---- area selection

void MaskPaintController::beginSelection(const QString& uuid, MaskStrokePoint point, bool isEraser,
                                         bool constrainSquare)
{
    const QString key = uuid.trimmed();
    if (!hasAreaTools() || key.isEmpty())
        return;
    cancelActiveStroke(false);
    ActiveSelectionDraft draft;
    draft.imageKey = key;
    // The kind is fixed for the whole draft; setSelectionSubMode() cancels the draft rather than
    // changing it.
    draft.kind = kindOf(selectionSubMode.value());
    draft.start = point;
    draft.points = {point};
    if (draft.kind == MaskRegionKind::marquee)
        draft.cursor = point;
    draft.constrainSquare = constrainSquare;
    draft.isEraser = isEraser;
    m_draft = std::move(draft);
    bumpMaskRevision();
}

void MaskPaintController::updateSelection(const QString& uuid, MaskStrokePoint point, bool constrainSquare)
{
    if (!m_draft || m_draft->imageKey != uuid.trimmed())
        return;
    // Read again on each move, so the square constraint can be switched on and off during one
    // drag.
    m_draft->constrainSquare = constrainSquare;
    m_draft->cursor = point;
    // Only a lasso collects points here, at least 0.002 apart. A marquee needs just its start and
    // cursor, and a polygon grows by clicks in addPolygonVertex().
    if (m_draft->kind == MaskRegionKind::lasso &&
        squaredDistance(point, m_draft->points.constLast()) >= kLassoMinStepSquared)
        m_draft->points.append(point);
    bumpMaskRevision();
}

QList<MaskStrokePoint> MaskPaintController::outlineOf(const ActiveSelectionDraft& draft) const
{
    if (draft.kind == MaskRegionKind::marquee)
        return MaskRegionGeometry::marqueeCorners(draft.start, draft.cursor.value_or(draft.start),
                                                  draft.constrainSquare);
    // The cursor is left out: for a polygon it is only the loose end, not a vertex.
    return draft.points;
}

// Ends the draft whatever the outcome. No hasAreaTools() test is needed, since a draft can only be
// started with area tools. The caller's isEraser decides, not the one stored in the draft.
void MaskPaintController::commitSelection(const QString& uuid, bool isEraser)
{
    if (!m_draft)
        return;
    const QString key = uuid.trimmed();
    const ActiveSelectionDraft draft = *std::exchange(m_draft, std::nullopt);
    const QList<MaskStrokePoint> outline = outlineOf(draft);
    // A draft of another image or an outline that cannot be committed is dropped before the
    // history is touched, so it leaves no empty undo step.
    if (draft.imageKey != key || !MaskRegionGeometry::canCommit(outline)) {
        bumpMaskRevision();
        return;
    }
    _recordMaskLayersChange(key);
    RemoveObjectMaskStateChanges changes;
    changes.regions = maskStateFor(key).regions();
    changes.regions->append(std::make_shared<const MaskRegion>(draft.kind, outline, isEraser));
    storeEdit(key, std::move(changes));
}

void MaskPaintController::cancelActiveSelection()
{
    if (!m_draft)
        return;
    m_draft.reset();
    bumpMaskRevision();
}

void MaskPaintController::addPolygonVertex(const QString& uuid, MaskStrokePoint point, bool isEraser)
{
    const QString key = uuid.trimmed();
    if (!hasAreaTools() || key.isEmpty())
        return;
    // The first click, or a click after a draft of another image or kind, opens a new polygon with
    // this point as its only vertex.
    if (!m_draft || m_draft->imageKey != key || m_draft->kind != MaskRegionKind::polygon) {
        cancelActiveStroke(false);
        ActiveSelectionDraft draft;
        draft.imageKey = key;
        draft.kind = MaskRegionKind::polygon;
        draft.start = point;
        draft.points = {point};
        draft.isEraser = isEraser;
        m_draft = std::move(draft);
        bumpMaskRevision();
        return;
    }
    m_draft->isEraser = isEraser;
    m_draft->cursor = point;
    // A click within 0.012 of the first vertex closes the shape and is not added itself. With the
    // first at (0.5, 0.5), a click at (0.508, 0.506) gives 0.0001, under the limit of 0.000144.
    // Three vertices are needed, or an early click near the start would end the draft.
    if (m_draft->points.size() >= 3 && squaredDistance(point, m_draft->points.constFirst()) <= kPolygonCloseSquared) {
        commitSelection(key, isEraser);
        return;
    }
    // A repeated click on the same spot, as in a double click, must not add a second vertex there.
    const MaskStrokePoint last = m_draft->points.constLast();
    if (std::abs(point.x - last.x) < kSamePointTolerance && std::abs(point.y - last.y) < kSamePointTolerance)
        return;
    m_draft->points.append(point);
    bumpMaskRevision();
}

void MaskPaintController::undoLastPolygonVertex(const QString& uuid)
{
    if (!m_draft || m_draft->imageKey != uuid.trimmed() || m_draft->kind != MaskRegionKind::polygon)
        return;
    // Removing the only vertex ends the draft, so a draft always has a point for constFirst() and
    // constLast() to read.
    if (m_draft->points.size() <= 1) {
        cancelActiveSelection();
        return;
    }
    m_draft->points.removeLast();
    bumpMaskRevision();
}

QList<MaskStrokePoint> MaskPaintController::selectionDraftPoints() const
{
    return m_draft ? outlineOf(*m_draft) : QList<MaskStrokePoint>();
}

std::optional<MaskStrokePoint> MaskPaintController::selectionDraftCursor() const
{
    return m_draft ? m_draft->cursor : std::nullopt;
}

bool MaskPaintController::selectionDraftIsEraser() const
{
    return m_draft && m_draft->isEraser;
}

QString MaskPaintController::selectionDraftImageKey() const
{
    return m_draft ? m_draft->imageKey : QString();
}

void MaskPaintController::setSelectionSubMode(RemoveObjectSelectionSubMode mode)
{
    if (mode == selectionSubMode.value())
        return;
    // Cancelled before the mode is set, so followers of the mode never find a draft of the old
    // kind.
    cancelActiveSelection();
    selectionSubMode.set(mode);
}

// ---- tools

void MaskPaintController::selectTool(RemoveObjectToolMode mode)
{
    // Only shows a notice; the current tool and any edit in progress stay as they are.
    if (mode == RemoveObjectToolMode::foreground) {
        ZLoaders::customToast(ShellServices::text(QStringLiteral("addons.removeObjectToolComingSoon"),
                                                  QStringLiteral("This feature is under research")));
        return;
    }
    if (!hasAreaTools() && (mode == RemoveObjectToolMode::clickSelect || mode == RemoveObjectToolMode::selection))
        return;
    // Choosing the active tool again switches it off and returns to navigate.
    if (MaskPaintInteractionX::isInteractiveMaskTool(mode) && mode == toolMode.value()) {
        cancelActiveStroke();
        cancelActiveSelection();
        setSpacePan(false);
        toolMode.set(RemoveObjectToolMode::navigate);
        return;
    }
    // A stroke belongs to the draw tool and a draft to the selection tool, so each is dropped when
    // another tool takes over.
    if (mode != RemoveObjectToolMode::draw)
        cancelActiveStroke();
    if (mode != RemoveObjectToolMode::selection)
        cancelActiveSelection();
    if (mode == RemoveObjectToolMode::navigate)
        setSpacePan(false);
    toolMode.set(mode);
    // Called after toolMode is set, so an override already sees the click tool as current.
    if (mode == RemoveObjectToolMode::clickSelect)
        onClickToolChosen();
}

// ---- keys

bool MaskPaintController::_isAltPressed(const QKeyEvent* event)
{
    // Either source is enough; without an event only the keyboard's state is asked.
    if (event && (event->modifiers() & Qt::AltModifier))
        return true;
    return (QGuiApplication::keyboardModifiers() & Qt::AltModifier) != 0;
}

void MaskPaintController::setSpacePan(bool pressed)
{
    // Only the change from released to pressed drops the edit in progress, uncommitted. Repeated
    // presses while Space is held pass through without effect.
    if (pressed && !isSpacePanPressed.value()) {
        cancelActiveStroke();
        cancelActiveSelection();
    }
    isSpacePanPressed.set(pressed);
}

void MaskPaintController::handleSpacePanKeyEvent(const QKeyEvent& event)
{
    if (event.key() != Qt::Key_Space)
        return;
    const bool down = event.type() == QEvent::KeyPress;
    // An auto-repeat comes as a release and a press: the key stays held.
    const bool up = event.type() == QEvent::KeyRelease && !event.isAutoRepeat();
    // Remembered even when no interactive tool is active, so syncSpacePanFromKeyboard() can start
    // panning if a mask tool is chosen while Space is still down.
    if (down)
        m_spaceHeld = true;
    else if (up)
        m_spaceHeld = false;
    if (!MaskPaintInteractionX::isInteractiveMaskTool(toolMode.value())) {
        setSpacePan(false);
        return;
    }
    if (down)
        setSpacePan(true);
    else if (up)
        setSpacePan(false);
}

void MaskPaintController::syncSpacePanFromKeyboard()
{
    setSpacePan(m_spaceHeld && MaskPaintInteractionX::isInteractiveMaskTool(toolMode.value()));
}

AddonDetailController* MaskPaintController::workspace() const
{
    return AddonDetailController::existingIn(m_container);
}

ImageModelPtr MaskPaintController::viewedImage() const
{
    AddonDetailController* shown = workspace();
    // No workspace and a workspace without a viewed image both end as a null pointer.
    return shown ? shown->viewingImage.value().value_or(ImageModelPtr()) : ImageModelPtr();
}

void MaskPaintController::handleSelectionShortcut(const QKeyEvent& event)
{
    if (!hasAreaTools() || toolMode.value() != RemoveObjectToolMode::selection)
        return;
    const ImageModelPtr image = viewedImage();
    const QString uuid = image ? image->uuid.trimmed() : QString();
    if (uuid.isEmpty())
        return;
    switch (event.key()) {
    case Qt::Key_Escape:
        cancelActiveSelection();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter finishes polygons only; Alt held at that moment makes the region an erasing one.
        if (selectionSubMode.value() == RemoveObjectSelectionSubMode::polygon)
            commitSelection(uuid, _isAltPressed(&event));
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // Safe in each sub-mode, as the call itself ignores drafts that are not polygons.
        undoLastPolygonVertex(uuid);
        break;
    default:
        break;
    }
}

void MaskPaintController::handleKey(const QKeyEvent& event)
{
    if (event.key() == Qt::Key_Space) {
        handleSpacePanKeyEvent(event);
        return;
    }
    // Shortcuts act on the press alone, so one keystroke does not count twice. Auto-repeat presses
    // do act, so holding Backspace removes vertex after vertex.
    if (event.type() == QEvent::KeyPress)
        handleSelectionShortcut(event);
    // Other keys also bring the pan state in line with the current tool.
    syncSpacePanFromKeyboard();
}

bool MaskPaintController::eventFilter(QObject* watched, QEvent* event)
{
    // A key event reaches its window first and then, one by one, the widgets
    // it propagates through; the window's delivery is the one to read.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched &&
        watched->isWindowType())
        handleKey(*static_cast<QKeyEvent*>(event));
    // The event is only observed, so it still reaches the widget it was meant for.
    return false;
}

void MaskPaintController::bumpMaskRevision()
{
    m_maskRevision.set(m_maskRevision.value() + 1);
}

void MaskPaintController::onInit()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        m_filterInstalled = true;
    }
}

void MaskPaintController::onClose()
{
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    // Keeps the destructor from removing the filter a second time.
    m_filterInstalled = false;
    isSpacePanPressed.set(false);
}

} // namespace zarvi
