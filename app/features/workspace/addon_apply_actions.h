#pragma once
// What the settings panel decides and does: whether Apply is shown and
// enabled, Apply itself (network, targets, the add-on's settings, files on
// disk, the server preparation of face swap, reference uploads, the
// payload, the queue), the result download and the external editor. It
// keeps no state beyond the workspace's `isApplyRunning`: everything comes
// from the workspace state holder, the add-on's settings holder, the apply
// queue and the tracker as they are at the moment of asking.
//
// Apply checks after every wait that the same workspace is still open and
// queues nothing otherwise; a failure inside it is caught here (logged and
// shown), never thrown into the event loop.
#include "data/models/image_model.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QWidget;

namespace zarvi {

class AddonDetailController;

class AddonApplyActions {
public:
    AddonApplyActions() = delete;

    // The connectivity monitor's flag; the registered NetworkManager's when
    // unset (connected without one).
    static void setConnectedSource(std::function<bool()> source);
    static bool isConnected();

    // ---- derived values
    static QString addonFunction();
    static bool hasSelectedImage();
    static bool isValid();
    static bool isValidFor(const QString& key);
    static QList<ImageModelPtr> getNonBusySelectedImages();
    static QStringList collectSuccessImageUrls();
    // Busy: an image targeted by Apply has queued or running add-on work, or Apply runs.
    static bool isBusy();
    static bool viewedImageHasResult();

    // ---- the buttons
    static bool showApply();
    static bool applyEnabled();
    static bool showResultActions();
    static bool hasDownloadDialog();
    static bool hasExternalEditor();
    static bool externalEditorEnabled();

    // ---- actions
    static QCoro::Task<> onApply();
    static QCoro::Task<> _runApply();
    static void openAddonDownloadModal(const QStringList& urls, QWidget* context);
    static QCoro::Task<> openInPhotoshop();
    static QString photoshopErrorMessage(const QString& code);

    // Keys whose form scrolls by itself.
    static bool isSelfScrollingAddon(const QString& key);
};

} // namespace zarvi
