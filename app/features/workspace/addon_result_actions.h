#pragma once
// What the settings panel's Download and external-editor buttons call. The
// Download button opens the export dialog; an AddonDownloadDialog
// registered in the container takes its place. The external image
// editor's launcher is registered by its owner; while none is, the panel
// offers no editor button.
#include "core/observable.h"
#include "data/models/image_model.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QWidget;

namespace zarvi {

struct AddonDownloadRequest {
    QString initialUrl;
    QStringList urls;
    QString addonFunction;
    // The workspace images that have a result.
    QList<ImageModelPtr> images;
};

class AddonDownloadDialog {
public:
    virtual ~AddonDownloadDialog() = default;
    // Opens the dialog over `context`'s window; a tap outside closes it.
    virtual void open(QWidget* context, const AddonDownloadRequest& request) = 0;
};

// Why an open did not happen: a validation failure carries its code.
struct ExternalEditorFailure {
    bool isValidation = false;
    QString code;
};

class ExternalEditorLauncher {
public:
    virtual ~ExternalEditorLauncher() = default;
    virtual const Observable<bool>& isOpening() const = 0;
    // Whether an installation of the editor is found.
    virtual QCoro::Task<bool> findInstall() = 0;
    // Opens the image's result in the editor; none when it opened.
    virtual QCoro::Task<std::optional<ExternalEditorFailure>> openAddonImage(ImageModelPtr image) = 0;
    virtual QCoro::Task<> showNotFound() = 0;
    virtual QCoro::Task<> showAutomationDenied() = 0;
};

} // namespace zarvi
