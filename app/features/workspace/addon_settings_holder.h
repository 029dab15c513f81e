#pragma once
// What the workspace needs of the add-on settings holders (one per add-on,
// created once and kept for the run). Callers choose a holder by the
// add-on's slug. Each holder's owner installs a lookup for its kind that
// answers the holder while it is registered in the service container and
// nothing otherwise; a kind without a lookup has no holder.
#include "core/observable.h"
#include "data/models/image_model.h"
#include "utils/failures/result.h"
#include "utils/image/mask_layers.h" // MaskUploadStatus

#include <QKeyEvent>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

// One kind per settings holder class; holderName() gives the class's name.
enum class AddonSettingsHolderKind {
    FashionTryon,
    ProductBackground,
    HeadSwap,
    SwapFace,
    BackgroundReplace,
    PromptEdit,
    Portrait,
    LightingEffect,
    WeatherEffect,
    VisualEffect,
    IDPhoto,
    RestoreColorize,
    ProductRetouch,
    SkinRetouch,
    StyleTransfer,
    BeautifySurface,
    BeautifyHouse,
    BodyShape,
    FaceRetouch,
    MakeupRetouch,
    EnhanceFace,
    Upscale,
    RemoveObject,
    InpaintWhiteMask,
};

// "FashionTryonSettingsController" and so on.
QString holderName(AddonSettingsHolderKind kind);

// The part of an image's mask state the workspace reads.
struct MaskUploadState {
    MaskUploadStatus uploadStatus = MaskUploadStatus::idle;
    std::optional<QString> uploadError;
};

enum class RemoveObjectToolMode { navigate, draw, clickSelect, selection, foreground };
enum class RemoveObjectSelectionSubMode { lasso, marquee, polygon };

// Implemented by the holders of the two mask-painting add-ons. The canvas's
// mask overlay reads the tool's state and hands it the edits; every member
// has a neutral answer, so a tool offers what it has.
class MaskPaintInteraction {
public:
    virtual ~MaskPaintInteraction() = default;

    // ---- the tool's state (the overlay rebuilds on overlaySources())
    virtual RemoveObjectToolMode currentToolMode() const { return RemoveObjectToolMode::navigate; }
    virtual RemoveObjectSelectionSubMode currentSelectionSubMode() const { return RemoveObjectSelectionSubMode::lasso; }
    virtual bool segmenting() const { return false; }
    virtual bool samInitializing() const { return false; }
    // Tool mode, sub-mode, brush size, mask revision, segmenting, model
    // preparation and the Space state: what the overlay follows.
    virtual QList<const ObservableBase*> overlaySources() const { return {}; }

    // ---- the image's layers (fresh lists; the stroke being drawn included)
    virtual QList<MaskStroke> strokesFor(const QString& uuid) const
    {
        Q_UNUSED(uuid);
        return {};
    }
    virtual QList<MaskSegment> segmentsFor(const QString& uuid) const
    {
        Q_UNUSED(uuid);
        return {};
    }
    virtual QList<MaskRegion> regionsFor(const QString& uuid) const
    {
        Q_UNUSED(uuid);
        return {};
    }
    // The brush radius in picture pixels for a picture shown at a width.
    virtual double brushRadiusPxFor(double naturalWidth, double renderedWidth) const
    {
        Q_UNUSED(naturalWidth);
        Q_UNUSED(renderedWidth);
        return 0;
    }

    // ---- the image's mask and its undo history (toolbar)
    virtual bool hasMask(const QString& uuid) const
    {
        Q_UNUSED(uuid);
        return false;
    }
    virtual bool canUndo(const QString& uuid) const
    {
        Q_UNUSED(uuid);
        return false;
    }
    virtual bool canRedo(const QString& uuid) const
    {
        Q_UNUSED(uuid);
        return false;
    }
    virtual void undo(const QString& uuid) { Q_UNUSED(uuid); }
    virtual void redo(const QString& uuid) { Q_UNUSED(uuid); }
    // Empties the image's mask (one undoable step when it had content).
    virtual void clearMask(const QString& uuid) { Q_UNUSED(uuid); }
    // Raised at every change of any image's undo history; null when the
    // tool keeps none.
    virtual const ObservableBase* historyRevision() const { return nullptr; }
    // The observable state of the status chips: segmenting, model
    // preparation.
    virtual QList<const ObservableBase*> statusSources() const { return {}; }
    // The download fraction (0..1) of the model the tool prepares; null for
    // a tool that prepares none.
    virtual const Observable<double>* modelDownloadProgress() const { return nullptr; }

    // ---- the selection draft
    virtual bool isSelectionDrafting() const { return false; }
    virtual QList<MaskStrokePoint> selectionDraftPoints() const { return {}; }
    virtual std::optional<MaskStrokePoint> selectionDraftCursor() const { return std::nullopt; }
    virtual bool selectionDraftIsEraser() const { return false; }

    // ---- edits
    virtual void beginStroke(MaskStrokePoint point, bool isEraser, double radius)
    {
        Q_UNUSED(point);
        Q_UNUSED(isEraser);
        Q_UNUSED(radius);
    }
    virtual void appendStrokePoint(MaskStrokePoint point) { Q_UNUSED(point); }
    virtual void endStroke(const QString& uuid) { Q_UNUSED(uuid); }
    virtual void beginSelection(const QString& uuid, MaskStrokePoint point, bool isEraser, bool constrainSquare = false)
    {
        Q_UNUSED(uuid);
        Q_UNUSED(point);
        Q_UNUSED(isEraser);
        Q_UNUSED(constrainSquare);
    }
    virtual void updateSelection(const QString& uuid, MaskStrokePoint point, bool constrainSquare = false)
    {
        Q_UNUSED(uuid);
        Q_UNUSED(point);
        Q_UNUSED(constrainSquare);
    }
    virtual void commitSelection(const QString& uuid, bool isEraser)
    {
        Q_UNUSED(uuid);
        Q_UNUSED(isEraser);
    }
    virtual void cancelActiveSelection() {}
    virtual void addPolygonVertex(const QString& uuid, MaskStrokePoint point, bool isEraser)
    {
        Q_UNUSED(uuid);
        Q_UNUSED(point);
        Q_UNUSED(isEraser);
    }
    // Starts the segmentation of a click (the click tool).
    virtual QCoro::Task<> onSegmentClick(QString uuid, ImageModelPtr image, MaskStrokePoint point)
    {
        Q_UNUSED(uuid);
        Q_UNUSED(image);
        Q_UNUSED(point);
        co_return;
    }

    // The path of the picture masks of the image are painted on, or the
    // failure the user is shown when it cannot be made. The default has
    // none (an empty path).
    virtual QCoro::Task<Result<QString>> ensureWorkingImagePath(ImageModelPtr image)
    {
        Q_UNUSED(image);
        co_return QString();
    }

    // The mask state of the image with that uuid; none when it has none.
    virtual std::optional<MaskUploadState> stateFor(const QString& uuid) const = 0;
    // The mask tool's space-pan state (the key held); null while the tool
    // has none.
    virtual const Observable<bool>* spacePanPressed() const { return nullptr; }
    // A press, repeat or release of the space key, for the tool's panning.
    virtual void handleSpacePanKeyEvent(const QKeyEvent& event) { Q_UNUSED(event); }
    // Raised whenever a mask is drawn, changed or removed; null when the
    // holder announces none.
    virtual const ObservableBase* maskRevision() const { return nullptr; }
};

// Implemented by the face and makeup retouch holders: which detected
// persons of an image the job treats, as the canvas's face boxes show and
// change it.
class FaceSelectionChoice {
public:
    virtual ~FaceSelectionChoice() = default;
    // The ids of the persons chosen on the image.
    virtual QSet<QString> getSelectedPersonIds(const ImageModelPtr& image) const = 0;
    // Adds the person to the image's choice, or takes it out.
    virtual void toggleFaceSelection(const ImageModelPtr& image, const QString& personId) = 0;
    // Raised whenever a choice changes; null when the holder announces none.
    virtual const ObservableBase* faceSelectionRevision() const { return nullptr; }
};

class AddonSettingsHolder {
public:
    virtual ~AddonSettingsHolder() = default;

    // Brings back to their first values the fields the workspace resets
    // when it opens and closes (tab, chosen template and selection texts,
    // prompt field and text, reference or target image with its busy and
    // drop-hover flags, face choices, level: each holder its own). Options
    // such as flags, amounts and scale keep their last values, and fetched
    // templates stay.
    virtual void resetWorkspaceFields() {}
    // Fetches the current add-on's details and keeps its enabled templates
    // sorted by order; nothing without a current add-on.
    virtual QCoro::Task<> fetchTemplates() { co_return; }
    // Asks the user to confirm, then starts the image over (only when it
    // has an edited result).
    virtual QCoro::Task<> confirmAndResetFromBeginning(ImageModelPtr image)
    {
        Q_UNUSED(image);
        co_return;
    }
    // The mask-painting side; none for the holders of other add-ons.
    virtual MaskPaintInteraction* maskPaintInteraction() { return nullptr; }
    // The face choice; none for the holders of other add-ons.
    virtual FaceSelectionChoice* faceSelectionChoice() { return nullptr; }
};

// The holders by kind and by slug.
class AddonSettingsHolders {
public:
    AddonSettingsHolders() = delete;

    // Answers the registered holder, or none.
    using Lookup = std::function<AddonSettingsHolder*()>;
    static void install(AddonSettingsHolderKind kind, Lookup lookup);
    static void uninstall(AddonSettingsHolderKind kind);
    static bool isInstalled(AddonSettingsHolderKind kind);
    // Forgets every lookup (tests).
    static void clear();

    // The registered holder of that kind, or none.
    static AddonSettingsHolder* find(AddonSettingsHolderKind kind);
    // The holder kind of an add-on slug (aliases included), or none.
    static std::optional<AddonSettingsHolderKind> kindForSlug(const QString& slug);
    static AddonSettingsHolder* forSlug(const QString& slug);

    // The holders the workspace resets, in the order it resets them.
    static const QList<AddonSettingsHolderKind>& workspaceResetOrder();
    // The holders that keep templates and fetch them again when the network
    // comes back, in that order.
    static const QList<AddonSettingsHolderKind>& templateHolders();
};

} // namespace zarvi
