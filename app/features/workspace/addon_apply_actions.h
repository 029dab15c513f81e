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
//
// Each call is handed the container the workspace is registered in: the
// workspace, the queue, the server preparation, the connectivity monitor,
// the external editor and the export dialog are found there.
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
class ServiceContainer;

class AddonApplyActions {
public:
    AddonApplyActions() = delete;

    // The connectivity monitor's flag; the NetworkManager registered in
    // the container when unset (connected without one).
    static void setConnectedSource(std::function<bool()> source);
    static bool isConnected(ServiceContainer& container);

    // ---- derived values
    static QString addonFunction(ServiceContainer& container);
    static bool hasSelectedImage(ServiceContainer& container);
    static bool isValid(ServiceContainer& container);
    static bool isValidFor(const QString& key);
    static QList<ImageModelPtr> getNonBusySelectedImages(ServiceContainer& container);
    static QStringList collectSuccessImageUrls(ServiceContainer& container);
    // Busy: an image targeted by Apply has queued or running add-on work, or Apply runs.
    static bool isBusy(ServiceContainer& container);
    static bool viewedImageHasResult(ServiceContainer& container);

    // ---- the buttons
    static bool showApply(ServiceContainer& container);
    static bool applyEnabled(ServiceContainer& container);
    static bool showResultActions(ServiceContainer& container);
    static bool hasDownloadDialog();
    static bool hasExternalEditor(ServiceContainer& container);
    static bool externalEditorEnabled(ServiceContainer& container);

    // ---- actions
    static QCoro::Task<> onApply(ServiceContainer& container);
    static QCoro::Task<> _runApply(ServiceContainer& container);
    static void openAddonDownloadModal(ServiceContainer& container, const QStringList& urls, QWidget* context);
    static QCoro::Task<> openInPhotoshop(ServiceContainer& container);

    // Keys whose form scrolls by itself.
    static bool isSelfScrollingAddon(const QString& key);
};

} // namespace zarvi
