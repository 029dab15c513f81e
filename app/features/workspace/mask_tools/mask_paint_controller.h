#pragma once
// The mask tools of the two mask-painting add-ons, told once: the per-image
// mask records and their undo history, brush strokes, area selections and
// the keyboard (Space to pan, the selection shortcuts). The canvas's mask
// layer, its toolbar, the image strip and the workspace reach the holder of
// the current add-on through it.
//
// `RemoveObjectSettingsController` has every tool; the inpaint holder has
// the brush only (hasAreaTools() false: no regions, no segments, no
// selection drafts).
//
// Every record, undo step and stroke point lives in memory for the life of
// the holder; nothing is written anywhere. Everything runs on the UI
// thread.
#include "core/controller.h"
#include "core/observable.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "features/workspace/mask_tools/remove_object_mask_stroke.h"
#include "utils/failures/result.h"

#include <QHash>
#include <QKeyEvent>
#include <QList>
#include <QString>
#include <optional>

namespace zarvi {

class AddonDetailController;
class ServiceContainer;

// "RemoveObjectToolMode.draw", "RemoveObjectSelectionSubMode.polygon" and so on.
QString toString(RemoveObjectToolMode mode);
QString toString(RemoveObjectSelectionSubMode mode);

namespace MaskPaintInteractionX {
// Canvas input goes to the mask (rather than panning) only with these.
bool isInteractiveMaskTool(RemoveObjectToolMode mode);
} // namespace MaskPaintInteractionX

// Where one holder keeps its files and how it names itself to the service
// and the user.
struct MaskOutputProfile {
    QString addonKey; // "remove-object"
    QString workingFolder; // "remove_object_working", under the support folder
    QString maskFolder; // "remove_object_masks"
    bool inpaint = false; // the inpaint holder's messages and prepError
};

class MaskPaintController : public Controller,
                            public AddonSettingsHolder,
                            public MaskPaintInteraction,
                            public AddonApplySettings {
    Q_OBJECT
public:
    static constexpr int kHistoryLimit = 50;
    static constexpr double kBrushMin = 8;
    static constexpr double kBrushMax = 80;
    static constexpr double kBrushDefault = 32;
    // Squared distances, in normalised picture units.
    static constexpr double kStrokeMinStepSquared = 1e-8;
    static constexpr double kLassoMinStepSquared = 4e-6;
    static constexpr double kPolygonCloseSquared = 1.44e-4;
    static constexpr double kSamePointTolerance = 1e-8;

    ~MaskPaintController() override;

    // The holder of the mask add-on open in the workspace of `container`
    // (resolveMaskPaintInteraction), or none.
    static MaskPaintController* current(ServiceContainer& container);

    // The workspace of the container this holder is registered in, or none
    // while it has none.
    AddonDetailController* workspace() const;

    Observable<RemoveObjectToolMode> toolMode{RemoveObjectToolMode::navigate};
    Observable<RemoveObjectSelectionSubMode> selectionSubMode{RemoveObjectSelectionSubMode::lasso};
    Observable<double> brushSize{kBrushDefault};
    // Raised after every change of any image's undo history.
    Observable<int> maskHistoryRevision{0};
    Observable<bool> isSegmenting{false};
    Observable<bool> isSamInitializing{false};
    // Space is held while an interactive tool is active.
    Observable<bool> isSpacePanPressed{false};

    // Whether the selection tools, regions and click segments exist.
    virtual bool hasAreaTools() const = 0;

    // ---- AddonSettingsHolder and the workspace's view
    MaskPaintInteraction* maskPaintInteraction() override { return this; }
    // The upload side of a stored record that holds a mask or an upload
    // state; none for an image the tools never touched or left empty.
    std::optional<MaskUploadState> stateFor(const QString& uuid) const override;
    // Raised by every stored record and every change of the edit in
    // progress.
    const Observable<int>* maskRevision() const override { return &m_maskRevision; }
    // The Space state while an interactive tool is active, else none.
    const Observable<bool>* spacePanPressed() const override;
    void handleSpacePanKeyEvent(const QKeyEvent& event) override;
    RemoveObjectToolMode currentToolMode() const override { return toolMode.value(); }
    RemoveObjectSelectionSubMode currentSelectionSubMode() const override { return selectionSubMode.value(); }
    bool segmenting() const override { return isSegmenting.value(); }
    bool samInitializing() const override { return isSamInitializing.value(); }
    QList<const ObservableBase*> overlaySources() const override
    {
        return {&toolMode,     &selectionSubMode,  &brushSize,        &m_maskRevision,
                &isSegmenting, &isSamInitializing, &isSpacePanPressed};
    }

    // ---- records and history (keys are trimmed; an empty key names no image)
    // The stored record, else an empty one (not stored).
    RemoveObjectMaskState maskStateFor(const QString& uuid) const;
    void _putState(const QString& uuid, RemoveObjectMaskState state);
    // The committed strokes, then the stroke being drawn when it has points.
    QList<MaskStroke> strokesFor(const QString& uuid) const override;
    QList<MaskSegment> segmentsFor(const QString& uuid) const override;
    QList<MaskRegion> regionsFor(const QString& uuid) const override;
    bool hasMask(const QString& uuid) const override;
    bool canUndo(const QString& uuid) const override;
    bool canRedo(const QString& uuid) const override;
    void undo(const QString& uuid) override;
    void redo(const QString& uuid) override;
    // Empties the image's mask; one undoable step when it had content.
    void clearMask(const QString& uuid) override;
    const ObservableBase* historyRevision() const override { return &maskHistoryRevision; }
    QList<const ObservableBase*> statusSources() const override { return {&isSegmenting, &isSamInitializing}; }
    QList<RemoveObjectMaskLayersSnapshot> _undoStackFor(const QString& uuid) const;
    // Pushes the image's layers as one undo step (before an edit) and
    // empties its redo stack.
    void _recordMaskLayersChange(const QString& uuid);
    // Makes the step's layers the image's live layers.
    void _restoreMaskLayers(const QString& uuid, const RemoveObjectMaskLayersSnapshot& snapshot);
    void _notifyMaskHistoryChanged();
    // Stores the image's record with `changes`, status idle, dirty and
    // without upload fields.
    void storeEdit(const QString& uuid, RemoveObjectMaskStateChanges changes);
    QList<RemoveObjectMaskLayersSnapshot> _redoStackFor(const QString& uuid) const;

    // ---- brush
    // The brush radius in picture pixels for a picture `naturalWidth` wide
    // shown `renderedWidth` wide; the brush size when either is not above 0.
    double brushRadiusPxFor(double naturalWidth, double renderedWidth) const override;
    // `brushSize` = value within 8..80; the value stored.
    double setBrushSlider(double value);
    void beginStroke(MaskStrokePoint point, bool isEraser, double radius) override;
    void appendStrokePoint(MaskStrokePoint point) override;
    // Commits the stroke in progress (one with points) to the image.
    void endStroke(const QString& uuid) override;

    // ---- area selection
    void beginSelection(const QString& uuid, MaskStrokePoint point, bool isEraser,
                        bool constrainSquare = false) override;
    void updateSelection(const QString& uuid, MaskStrokePoint point, bool constrainSquare = false) override;
    void commitSelection(const QString& uuid, bool isEraser) override;
    void cancelActiveSelection() override;
    void addPolygonVertex(const QString& uuid, MaskStrokePoint point, bool isEraser) override;
    void undoLastPolygonVertex(const QString& uuid);
    bool isSelectionDrafting() const override { return m_draft.has_value(); }
    // A marquee's four corners, else the draft's vertices; empty without one.
    QList<MaskStrokePoint> selectionDraftPoints() const override;
    std::optional<MaskStrokePoint> selectionDraftCursor() const override;
    bool selectionDraftIsEraser() const override;
    // The uuid of the image the draft belongs to; empty without a draft.
    QString selectionDraftImageKey() const;
    void setSelectionSubMode(RemoveObjectSelectionSubMode mode);

    // ---- working picture, composite and upload (mask_paint_output.cpp)
    // The folder the holders' folders are made in: the platform's
    // per-user application data folder unless tests give another.
    static QString supportFolder();
    static void setSupportFolderForTests(const QString& folder);
    virtual MaskOutputProfile outputProfile() const = 0;
    // The picture masks of the image are painted on and composed from: a
    // copy of its result, else its upload reference preview.
    QCoro::Task<Result<QString>> ensureWorkingImagePath(ImageModelPtr image) override;
    QCoro::Task<Result<QString>> _ensureOriginalWorkingPath(ImageModelPtr image);
    QCoro::Task<Result<QString>> _ensureEditedWorkingPath(ImageModelPtr image, QString resultUrl);
    // originalFullPath when set, else fullPath; trimmed.
    static QString _sourcePathFor(const ImageModel& image);
    QString _workingImageDirectory() const;
    QString _maskDirectory() const;
    // The composite's path, or none (no uuid, no mask content, a failure:
    // then the state holds the error).
    QCoro::Task<std::optional<QString>> renderAndSaveComposite(ImageModelPtr image);
    // The composite written into the mask folder: its path, or the failure
    // the state shows (the working copy's among them).
    QCoro::Task<Result<QString>> composeAndSave(ImageModelPtr image, QString uuid, RemoveObjectMaskState state);
    QCoro::Task<bool> uploadMask(ImageModelPtr image);
    QCoro::Task<bool> ensureMaskUploaded(ImageModelPtr image) override;
    bool isReadyForApply(const QString& uuid) const override;
    // The working copy remembered for the image (tests); empty without one.
    QString workingCopyPathFor(const QString& uuid) const { return m_workingImagePaths.value(uuid.trimmed()); }
    // Counts the committed edits of the image's mask.
    quint64 editRevisionFor(const QString& uuid) const { return m_editRevisions.value(uuid.trimmed()); }

    // ---- apply rows and start-over (mask_paint_output.cpp)
    QCoro::Task<> confirmAndResetFromBeginning(ImageModelPtr image) override;
    QCoro::Task<> resetFromBeginning(ImageModelPtr image);

    // ---- tools and keys
    virtual void selectTool(RemoveObjectToolMode mode);
    // isSpacePanPressed from whether Space is held now.
    void syncSpacePanFromKeyboard();
    // Alt in the event's modifiers or the keyboard's.
    static bool _isAltPressed(const QKeyEvent* event = nullptr);

protected:
    // `container` is the one the holder is registered in (the workspace's).
    explicit MaskPaintController(ServiceContainer& container);

    void onInit() override;
    void onClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The image the workspace shows, or none.
    virtual ImageModelPtr viewedImage() const;
    // The selection shortcuts of a key press (area tools only).
    virtual void handleSelectionShortcut(const QKeyEvent& event);
    // The click tool was chosen (the remove-object holder prepares the
    // model for the viewed image); nothing by default.
    virtual void onClickToolChosen() {}

    // The image's working picture now comes from another result (the
    // remove-object holder drops the image's embedding).
    virtual void onWorkingPictureReplaced(const QString& uuid) { Q_UNUSED(uuid); }
    // Forgets the image's working entries; answers the path remembered.
    QString forgetWorkingEntries(const QString& uuid);
    void forgetWorkingImages();

    void cancelActiveStroke(bool repaint = true);
    void bumpMaskRevision();
    void setSpacePan(bool pressed);

private:
    ServiceContainer& m_container;

    struct ActiveSelectionDraft {
        QString imageKey;
        MaskRegionKind kind = MaskRegionKind::lasso;
        MaskStrokePoint start;
        QList<MaskStrokePoint> points;
        std::optional<MaskStrokePoint> cursor;
        bool constrainSquare = false;
        bool isEraser = false;
    };
    QList<MaskStrokePoint> outlineOf(const ActiveSelectionDraft& draft) const;
    static void pushCapped(QList<RemoveObjectMaskLayersSnapshot>& stack, RemoveObjectMaskLayersSnapshot snapshot);
    void handleKey(const QKeyEvent& event);

    Observable<int> m_maskRevision{0};
    QHash<QString, RemoveObjectMaskState> m_maskStates;
    QHash<QString, quint64> m_editRevisions;
    QHash<QString, QString> m_workingSourceUrls;
    QHash<QString, QString> m_workingImagePaths;
    QHash<QString, QList<RemoveObjectMaskLayersSnapshot>> m_undoStacks;
    QHash<QString, QList<RemoveObjectMaskLayersSnapshot>> m_redoStacks;
    std::optional<MaskStroke> m_activeStroke;
    std::optional<ActiveSelectionDraft> m_draft;
    bool m_spaceHeld = false;
    bool m_filterInstalled = false;
};

} // namespace zarvi
