#pragma once
// The state behind the photo detail page ("/renderPhotoDetail"): the photo
// shown, the gallery photos picked for a download (plain, Shift-range and
// Ctrl/Meta-toggle taps, select all, clear), the canvas's compare mode, the
// link copy, the hand-over to the download, and the warming of the photos
// next to the current one.
//
// The selection and the Shift anchor are kept as photos (by uuid, else by
// result address), not as positions: the gallery's list changes under the
// page (every job message syncs it and new photos go on top), so positions
// kept from an earlier list would point at other photos. `selectedIndexes`
// is worked out from the list of the moment and follows its changes.
//
// Registered lazily by the route's binding and disposed with the route; it
// is made while the page is built, from the route's argument.
#include "core/controller.h"
#include "core/observable.h"
#include "utils/response/render_photo_response.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AddonRenderPhotoController;
class ServiceContainer;

class RenderPhotoDetailController : public Controller {
    Q_OBJECT
public:
    static inline const QString kMissingPhoto =
        QStringLiteral("RenderPhotoModel is required for render photo detail screen.");
    static inline const QString kSlider = QStringLiteral("slider");
    static inline const QString kSplit = QStringLiteral("split");

    // `container` is the one it is registered in: the gallery's list is
    // followed there, and the page's parts look up what they show in it.
    RenderPhotoDetailController(ServiceContainer& container, RenderPhotoModel photo);
    ~RenderPhotoDetailController() override;

    // The controller for the route being built, from its argument; throws
    // std::invalid_argument with kMissingPhoto when that is no
    // RenderPhotoModel (or no route is being built).
    static RenderPhotoDetailController* fromRouteBeingBuilt(ServiceContainer& container);

    ServiceContainer& container() const { return m_container; }

    // ---- state the page reads
    Observable<RenderPhotoModel> currentPhoto;
    Observable<QString> compareMode{kSlider};
    Observable<bool> isSharing{false};
    // Positions in `galleryPhotos()` of the selected photos, in the order
    // they were picked; follows the gallery's list.
    ObservableList<int> selectedIndexes;
    // Set by the canvas while it is shown.
    std::function<void()> resetZoom;

    const RenderPhotoModel& renderPhoto() const { return currentPhoto.value(); }
    // The gallery's photos when it lists any, else the current photo alone.
    QList<RenderPhotoModel> galleryPhotos() const;
    int indexForPhoto(const RenderPhotoModel& photo) const;
    int currentIndex() const;
    bool hasBeforeImage() const;
    QString currentImageUrl() const;
    // The selected photos in list order.
    QList<RenderPhotoModel> selectedGalleryPhotos() const;
    // The position of the Shift range's fixed end; -1 for none.
    int selectionAnchor() const;
    int prefetchGeneration() const { return _prefetchGeneration; }

    // ---- operations
    // A tap on the gallery photo at `index` with the keys `held`; the
    // overload without them reads the keyboard.
    void onThumbnailTap(int index, Qt::KeyboardModifiers held);
    void onThumbnailTap(int index);
    void selectAllPhotos();
    void clearMultiSelection();
    // The gallery's next page, unless it is loading, refreshing or has none.
    void loadMoreGalleryPhotos();
    QCoro::Task<> shareCurrentImage();
    // The same, run for this state without waiting (the Share button).
    void launchShare();
    // What the download is opened with.
    struct DownloadRequest {
        QList<RenderPhotoModel> photos;
        RenderPhotoModel current;
        std::optional<QList<RenderPhotoModel>> initialSelection; // 2 or more, else none
    };
    DownloadRequest downloadRequest() const;
    void openDownloadModal();
    // The canvas showed the current photo: warm its neighbours.
    void onCurrentPreviewReady();

    // The thumbnail edge of the neighbour warm-up: 256 when the screen's
    // longer side in device pixels is at most 256, else 512.
    static int _thumbPixels();
    // The order the neighbours of `index` are warmed in, within `length`.
    static QList<int> neighbourOrder(int index, int length);
    // The add-on key a service's free-form name stands for (the first row
    // of the table whose words occur in it); none for a blank name or none.
    static std::optional<QString> resolveAddonFunction(const QString& serviceName);
    // The key a photo is known by: trimmed uuid, else trimmed result address.
    static QString photoKey(const RenderPhotoModel& photo);

protected:
    void onInit() override;
    void onClose() override;

private:
    static bool shiftHeld(Qt::KeyboardModifiers held);
    static bool multiHeld(Qt::KeyboardModifiers held);
    QList<int> indexesOf(const QList<RenderPhotoModel>& photos, const QList<RenderPhotoModel>& gallery) const;
    int indexIn(const QList<RenderPhotoModel>& gallery, const RenderPhotoModel& photo) const;
    void setSelection(QList<RenderPhotoModel> photos);
    void refreshSelectedIndexes();
    void followGallery();
    QCoro::Task<> _prefetchAdjacentSequential(int generation, int index);
    bool prefetchCurrent(int generation) const;

    QList<RenderPhotoModel> m_selected; // in the order picked
    std::optional<RenderPhotoModel> m_anchor;
    int _prefetchGeneration = 0;
    ServiceContainer& m_container;
    QPointer<AddonRenderPhotoController> m_gallery;
    QMetaObject::Connection m_gallerySubscription;
    QMetaObject::Connection m_registrationSubscription;
};

} // namespace zarvi
