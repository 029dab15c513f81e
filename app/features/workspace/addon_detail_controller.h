#pragma once
// The one state holder of the add-on workspace: the open add-on, the
// workspace images, the selection and the viewed image, the strip's select
// and delete modes, uploads and face detection under way, the canvas's
// compare mode and view transform. The workspace route registers it; every
// other part of the workspace reads it and resolves image references
// against its list before writing to them.
#include "common/widgets/layout/z_frame_services.h"
#include "common/widgets/upload/saved_images_usage.h"
#include "core/controller.h"
#include "core/observable.h"
#include "data/models/addon_model.h"
#include "data/models/image_model.h"
#include "utils/image/render_photo_thumbnail_url.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMatrix4x4>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QWidget;

namespace zarvi {

class ZarviCacheManager;
class ApplyQueueImageState;
class AddonJobImageState;
class FileRepository;
class RabbitMQClient;
class FaceDetectPollingService;
class ServiceContainer;

class AddonDetailController : public Controller, public WorkspaceDropState, public WorkspaceSelection {
    Q_OBJECT
public:
    static constexpr int kPrefetchBaseSide = 800;
    static constexpr int kPrefetchMaxSide = 4096;
    static constexpr int kPrefetchReach = 3; // neighbours on each side

    using FaceDetectJobHandler = std::function<void(const QJsonValue& message)>;

    struct Options {
        // Where results are downloaded to; the application's cache when null.
        ZarviCacheManager* resultCache = nullptr;
        // The navigation context the prefetch measures and stops with; the
        // current navigator when unset.
        std::function<QWidget*()> navigationContext{};
        // The connectivity flag followed for the template refetch; the
        // registered NetworkManager's when null.
        Observable<bool>* connectedFlag = nullptr;
        // The CDN and thumbnail hosts of results; the settings' when unset.
        std::optional<RenderPhotoHosts> resultHosts{};
        // Uploads go through this repository; the container's when null.
        FileRepository* files = nullptr;
        // Face-detect job queues are consumed on this client; the
        // application's when null.
        RabbitMQClient* broker = nullptr;
        // The strip's device pixel ratio; the views' when unset.
        std::function<double()> devicePixelRatio{};
    };

    // `container` is the one it is registered in: the connectivity monitor,
    // the apply queue, the tracker, the server preparation, the face-detect
    // services and the file dialogs are found there.
    explicit AddonDetailController(ServiceContainer& container, QObject* parent = nullptr);
    AddonDetailController(ServiceContainer& container, Options options, QObject* parent = nullptr);
    ~AddonDetailController() override;

    // Registered in `container`, and its instance exists (none is created
    // by asking): the lookup of the parts handed the workspace's container.
    static AddonDetailController* existingIn(ServiceContainer& container);

    // The keyboard's pressed modifiers at the moment of a click (tests).
    using ModifierSource = std::function<Qt::KeyboardModifiers()>;
    static void setModifierSource(ModifierSource source);

    // ---- state
    NullableObservable<AddonModel> currentAddon;
    NullableObservable<QString> returnRoute;
    ObservableList<ImageModelPtr> selectedImages;
    ObservableList<ImageModelPtr> workspaceImages;
    Observable<bool> isSelectMode{false};
    Observable<QString> compareMode{QStringLiteral("slider")}; // "slider" or "split"
    Observable<bool> allowMultiSelect{true};
    Observable<bool> isApplyRunning{false};
    Observable<bool> isDraggingFiles{false};
    int selectionAnchorIndex = -1;
    Observable<bool> isDeleteMode{false};
    ObservableList<ImageModelPtr> deleteSelection;
    int deleteAnchorIndex = -1;
    ObservableSet<QString> uploadingUuids;
    QList<ImageModelPtr> stripThumbQueue;
    int stripThumbRunning = 0;
    bool stripThumbPumpScheduled = false;
    int stripThumbGeneration = 0;
    ObservableSet<QString> detectingJobIds;
    NullableObservable<ImageModelPtr> viewingImage;
    Observable<QMatrix4x4> viewTransform;
    int prefetchGeneration = 0;
    NullableObservable<QString> currentAddonKey;
    // Broker handlers of face-detect job queues, by job id (the queue's name).
    QHash<QString, FaceDetectJobHandler> faceDetectJobHandlers;

    // ---- lifecycle (the workspace screen)
    void onEnterAddon(const std::optional<AddonModel>& addon, const std::optional<QString>& currentRoute);
    void resetAddonWorkspace();
    // The screen's disposal: empties the workspace and resets the holders.
    void onLeaveWorkspace();
    static void resetAllAddonSettingsControllers();

    // ---- resolution
    ImageModelPtr resolveWorkspaceImage(const ImageModelPtr& image) const;
    ImageModelPtr resolveWorkspaceImageByUuid(const QString& uuid) const;
    int workspaceIndexOf(const ImageModelPtr& image) const;
    bool _imageBelongsToWorkspace(const ImageModelPtr& image) const;

    // ---- busy tests
    bool isUploadingForImage(const ImageModelPtr& image) const;
    bool isPreppingForImage(const ImageModelPtr& image) const;
    bool isDetectingForImage(const ImageModelPtr& image) const;
    bool isImageBusyForApply(const ImageModelPtr& image) const;
    bool canAddImageToSelection(const ImageModelPtr& image) const;
    bool isApplying() const;
    QList<ImageModelPtr> imagesTargetedForApply() const;
    bool isApplyTargetBusy() const;
    ImageModelPtr maskPaintApplyTargetImage() const;

    // ---- selection and viewing
    void onImageTap(const ImageModelPtr& image, bool forceView = false);
    void onImageSelect(const ImageModelPtr& image);
    void onImageLongPress(const ImageModelPtr& image);
    bool toggleSelectMode();
    void selectNextImage(bool forceView);
    void selectPreviousImage(bool forceView);
    void onSelectAll();
    void clearSelection() override;
    void clearSelectionKeepViewingImage();
    void syncSelectionWithViewingImage(const std::optional<QString>& uuid = std::nullopt);
    void afterApplyClearSelectionAndFocusFirst(const QList<ImageModelPtr>& appliedImages);
    bool isImageInSelectedStrip(const ImageModelPtr& image) const;
    bool isImageCurrentlyViewed(const ImageModelPtr& image) const;
    void resetTransformation();

    // ---- delete mode
    void enterDeleteMode(const ImageModelPtr& image);
    void exitDeleteMode();
    void onImageDeleteTap(const ImageModelPtr& image);
    void toggleDeleteImageSelection(const ImageModelPtr& image);
    void removeDeleteSelectedImage(const ImageModelPtr& image);
    bool isDeleteImageSelected(const ImageModelPtr& image) const;
    void deleteImages(const QList<ImageModelPtr>& images);
    void deleteAllImages();
    void deleteSelectedDeleteImages();

    // ---- import and strip thumbnails (addon_detail_import.cpp)
    static constexpr qint64 kMaxImportBytes = 104857600; // 100 MiB, inclusive
    static constexpr int kMaxStripThumbsRunning = 4;
    static constexpr qint64 kSkippedNoticeDelayMs = 500;
    static constexpr int kSkippedNamesShown = 5;
    // The drop target's files: those with an accepted extension are imported.
    void onDropImages(const QStringList& paths);
    // The add-image button: the file dialog, then the import.
    QCoro::Task<> onClickToImport();
    // The import step; answers the images it added.
    QList<ImageModelPtr> _processFilePaths(const QStringList& paths);
    void _scheduleStripThumbGeneration(const QList<ImageModelPtr>& images);
    void _scheduleStripThumbPump();
    void _pumpStripThumbQueue();
    QCoro::Task<> _generateStripThumb(ImageModelPtr image);
    double _stripThumbDevicePixelRatio() const;
    // "a, b, c" or, past five names, "a, …, e và 2 file khác".
    static QString skippedNamesText(const QStringList& names);
    // The lower-cased text after the last "." of the path is accepted.
    static bool hasAcceptedImageExtension(const QString& path);

    // ---- upload and face detection (addon_detail_upload.cpp)
    static constexpr int kMaxUploadRetries = 3; // after 429
    static constexpr qint64 kUploadRetryStepMs = 2000;
    static constexpr qint64 kFaceDetectWaitMs = 120000;
    static constexpr qint64 kFaceDetectCheckMs = 250;
    // Uploads one workspace image (a batch of one, 429 retried); true when
    // it then has a file id. Failures are stored as its prepError.
    QCoro::Task<bool> prepSingleImageUpload(ImageModelPtr image);
    QCoro::Task<> _uploadBatchWithRetry(QList<ImageModelPtr> images, int retryCount = 0);
    QCoro::Task<> _uploadBatch(QList<ImageModelPtr> images);
    QCoro::Task<> _ensureUploadPreviewReady(ImageModelPtr image);
    QCoro::Task<> _logUploadPixelSizeBeforeSend(ImageModelPtr image);
    bool _addonSkipsFaceDetectOnUpload() const;
    QCoro::Task<> _registerJobListener(QString jobId);
    void _handleFaceDetectJobResult(const QString& jobId, const QJsonValue& result);
    void _stopFaceDetectTracking(const QString& jobId);
    // True once the image has persons; false on a crop error, without a
    // job, when its job is no longer followed without persons, or after 120 s.
    QCoro::Task<bool> waitForFaceDetectComplete(ImageModelPtr image);

    // ---- drop state (the saved-images zone's full-window overlay)
    void setDraggingOver(bool dragging) override { isDraggingFiles.set(dragging); }

    // ---- background work
    void _cancelBackgroundImagePrep();
    // Stops consuming every face-detect job queue and forgets the handlers.
    void stopFaceDetectListeners();
    // Loads the results next to the image into the image cache (thumbnail,
    // then full), nearest first; a newer prefetch stops it.
    QCoro::Task<> _prefetchAdjacentEditedImages(ImageModelPtr image);
    void _triggerActiveSettingsControllerFetch();

    // The prefetch's pieces.
    static int prefetchThumbnailSide(qreal devicePixelRatio);
    static QList<int> prefetchCandidateIndices(int index, int count);

protected:
    void onInit() override;
    void onReady() override;
    void onClose() override;

private:
    // The apply queue and the tracker as they are now, looked up once for
    // a whole pass over the strip.
    struct ApplyBusyProbe {
        ApplyQueueImageState* queue = nullptr;
        AddonJobImageState* tracker = nullptr;
        bool isBusy(const ImageModelPtr& image) const;
    };
    ApplyBusyProbe applyBusyProbe() const;

    int indexByIdentity(const ImageModelPtr& image) const;
    void commonTapTail(const ImageModelPtr& image, int index);
    void prefetchForViewOnServer(const ImageModelPtr& image);
    void onViewingImageChanged();
    QWidget* navigationContext() const;
    ZarviCacheManager& resultCache() const;
    FileRepository& files() const;
    RabbitMQClient& broker() const;
    void installWorkspaceImagesSource();
    void clearWorkspaceImagesSource();

    ServiceContainer& m_container;
    Options m_options;
    QPointer<ObservableBase> m_followedFlag;
    QMetaObject::Connection m_connectivityConnection;
    bool m_wasConnected = true;
    bool m_ownsImagesSource = false;
};

} // namespace zarvi
