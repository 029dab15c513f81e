#pragma once
// Prepares files for the external image editor and starts it with the
// layering script: a result over its original (the document stays open for
// the user), or a layered PSD written beside a finished export. The work
// files live in "photoshop" inside the application's temporary folder and
// go after 7 days. UI thread; file work runs on the thread pool.
#include "core/controller.h"
#include "core/observable.h"
#include "data/models/image_model.h"
#include "features/services/external_editor/photoshop_result_opener.h"
#include "utils/failures/result.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ServiceContainer;

class PhotoshopOpenService : public Service {
    Q_OBJECT
public:
    static constexpr qint64 kWaitStepMs = 80;
    static constexpr qint64 kWorkFileLifetimeSeconds = 604800;
    static constexpr int kDefaultMaxLongEdge = 8192;
    static inline const QString kWorkFolderName = QStringLiteral("photoshop");
    static inline const QString kFilePrefix = QStringLiteral("zarvi_ps_");

    // The editor's remembered folder is read from the KeyValueStore of
    // `container`, the one it is registered in, at each open.
    explicit PhotoshopOpenService(ServiceContainer& container, QObject* parent = nullptr);

    // The service registered in `container`, created there when missing.
    static PhotoshopOpenService& registeredIn(ServiceContainer& container);

    // Set while an open or a PSD export is being prepared and started.
    Observable<bool> isOpening{false};

    // Opens the image's result over its original in the editor; none at
    // once while another open runs. What the user is told of is the
    // outcome's failure, keyed "error.photoshop.…".
    QCoro::Task<PhotoshopOpenOutcome> openAddonImage(ImageModelPtr image);
    // Writes a layered PSD beside `exportedPath` through the editor (the
    // first free name from `psdPath` on: an existing file is never
    // replaced); the PSD path, or none on any problem (never fails).
    QCoro::Task<std::optional<QString>> exportPsdAlongside(ImageModelPtr image, QString exportedPath, QString psdPath);

    // The temporary folder the work folder is made in (tests); empty: the
    // application's.
    void setTemporaryRoot(const QString& root) { m_temporaryRoot = root; }

    // ---- parts, public for the tests
    // ".jpg", ".webp", ".tif" or ".png" from an address.
    static QString _guessExt(const QString& address);
    // The extension for a work file: the address's when it names one of the
    // image types, else the one the bytes show, else ".png".
    static QString _workFileExtension(const QString& addressOrPath, const QByteArray& head);
    // The first of "name.psd", "name (1).psd", … that does not exist.
    static QString _firstFreePsdPath(const QString& psdPath);
    // A new token: 12 hexadecimal characters of a new UUID.
    static QString _newToken();
    static std::optional<QString> _existingLocalPath(const std::optional<QString>& path);
    static std::optional<QString> _httpUrl(const std::optional<QString>& text);
    QCoro::Task<QString> _ensureWorkDir();
    // Deletes the regular files named "zarvi_ps_…" older than 7 days
    // (symbolic links and folders stay); errors end it silently.
    static QCoro::Task<> _cleanupOldFiles(QString folder);
    QCoro::Task<std::optional<QString>> _bestExistingLocalOriginalPath(ImageModelPtr image);
    // The base file's path, or the failure of the open keyed
    // "error.photoshop.…".
    QCoro::Task<Result<QString>> _resolveOriginalBasePath(QString token, ImageModelPtr image, int targetWidth,
                                                          int targetHeight, QString workDir,
                                                          int maxLongEdge = kDefaultMaxLongEdge);
    QCoro::Task<bool> _shouldPreferOriginalCanvasOver4k(ImageModelPtr image, int targetWidth, int targetHeight);

private:
    QCoro::Task<PhotoshopOpenOutcome> openNow(ImageModelPtr image);
    QCoro::Task<std::optional<QString>> exportNow(ImageModelPtr image, QString exportedPath, QString psdPath);
    ServiceContainer& m_container;
    QString m_temporaryRoot;
};

} // namespace zarvi
