#pragma once
// The download of rendered photos: the gallery's photos become the export
// dialog's image records (the result as the edited address, the source as
// the server address, the export file id, the best original name and the
// local source file when one is known), a used-up daily export count
// refuses, and the dialog opens with the source "render_photo".
#include "data/models/image_model.h"
#include "features/workspace/export_dialog/addon_download_modal_state.h"
#include "utils/response/render_photo_response.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class HeaderQuotaReadings;
class Navigator;
class ServiceContainer;

class RenderPhotoDownload {
public:
    RenderPhotoDownload() = delete;

    // What the download asks of other parts; `application()` fills each.
    struct Lookups {
        // SavedAddonImagesStore::findOriginalFileName.
        std::function<QCoro::Task<std::optional<QString>>(QString id, QString originId, QString processId,
                                                          QString resultUrl, QString sourceUrl, QString uuid)>
            findOriginalFileName;
        // SavedAddonImagesStore::findLocalOriginalPathCandidates.
        std::function<QCoro::Task<QStringList>(QString fileId, QString imageUrl, QString uuid)> localOriginals;
        // The gallery's latest copy of a photo.
        std::function<RenderPhotoModel(const RenderPhotoModel&)> resolveLatest;
        std::function<HeaderQuotaReadings*()> quota;
        std::function<void(QString title, QString message)> errorNotice;
        // The export dialog's outside services.
        std::function<AddonDownloadModalServices()> dialogServices;
        // The application's parts, the gallery and the quota being those
        // registered in `container`.
        static Lookups application(ServiceContainer& container);
    };

    // The photo's keys that may carry its original name, in order.
    static const QStringList& nameKeys();

    // The first of the origin id, the process id and the id that is not
    // blank, trimmed; none when all are.
    static std::optional<QString> resolveRenderPhotoExportFileId(const RenderPhotoModel& photo);
    static QCoro::Task<ImageModelPtr> renderPhotoToImageModel(RenderPhotoModel photo, Lookups lookups);

    // The dialog's parameters for the photos; none when nothing can be
    // exported or the daily export count is used up (then with a notice).
    static QCoro::Task<std::optional<AddonDownloadModalParams>>
    prepare(QList<RenderPhotoModel> photos, RenderPhotoModel current,
            std::optional<QList<RenderPhotoModel>> initialSelectedPhotos, Lookups lookups);

    // Prepares and opens the dialog on `navigator` (the application's when
    // null); completes once it is open or refused.
    static QCoro::Task<> openRenderPhotoDownloadModal(QList<RenderPhotoModel> photos, RenderPhotoModel current,
                                                      std::optional<QList<RenderPhotoModel>> initialSelectedPhotos,
                                                      Navigator* navigator, Lookups lookups);
};

} // namespace zarvi
