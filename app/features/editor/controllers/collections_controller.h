#pragma once
// The one state holder of the collections: the live list of the signed-in
// user's collections, the collection opened in the editor and the drag flag
// of the collections page. It imports dropped or picked image files into a
// new or an existing collection, uploads them in batches (their face-detect
// jobs are followed by CollectionFaceDetectTracker), and renames and deletes
// collections and images.
#include "core/controller.h"
#include "core/observable.h"
#include "data/local/database.h"
#include "data/local/stored_records.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class FileRepository;
class CollectionFaceDetectTracker;
class ServiceContainer;

class CollectionsController : public Controller {
    Q_OBJECT
public:
    static constexpr int kMaxFiles = 20;
    static constexpr qint64 kSizeBudget = 104857600; // 100 MiB
    static constexpr int kNamesListed = 5;
    static constexpr qint64 kNoticeDelayMs = 500;
    static constexpr int kBatchSize = 5;
    static constexpr qint64 kBatchPauseMs = 1000;
    static constexpr int kMaxRetries = 3;
    static inline const QStringList kDropExtensions{"jpg", "jpeg", "png", "gif", "bmp", "webp", "tiff", "heic"};

    struct Options {
        // The upload calls; the container's FileRepository when null.
        FileRepository* files = nullptr;
        // The signed-in user's id; Repositories::currentUserId when unset.
        std::function<std::optional<QString>()> userId;
        // The face-detect jobs' owner; the application's when null.
        CollectionFaceDetectTracker* tracker = nullptr;
        // Tests: runs inside the import's transaction once the collection
        // row is stored (a throw there must leave nothing behind).
        std::function<void()> afterCollectionRow;
        // Tests: runs inside an image deletion's transaction once its steps
        // and merged images were removed.
        std::function<void()> afterImageSteps;
    };

    // `container` is the one it is registered in: the file dialogs, the
    // editor's state and the face-detect jobs' owner are found there.
    explicit CollectionsController(ServiceContainer& container, QObject* parent = nullptr);
    CollectionsController(ServiceContainer& container, Options options, QObject* parent = nullptr);
    ~CollectionsController() override;

    ObservableList<CollectionEntity> collections;
    NullableObservable<CollectionEntity> selectedCollection;
    Observable<bool> isDragging{false};
    // The followed face-detect jobs (the tracker's list).
    const ObservableList<QString>& listeningJobIds() const;
    std::optional<QString> userId() const { return m_userId; }

#ifndef Q_MOC_RUN
    // Imports the dropped paths (image extensions only) into `collectionId`,
    // or into a new collection.
    QCoro::Task<> onDropImages(QStringList paths, std::optional<qint64> collectionId = std::nullopt);
    // Opens the file picker and imports what was chosen.
    QCoro::Task<> onClickToImport(std::optional<qint64> collectionId = std::nullopt);
    // The import proper; ends once the upload of all its batches ended.
    QCoro::Task<> _processFilePaths(QStringList paths, std::optional<qint64> collectionId = std::nullopt);
    // Uploads `images` 5 at a time, 1 s apart; a failed batch is shown and
    // the next one runs.
    QCoro::Task<> uploadImageStreaming(QList<ImageEntity> images, qint64 collectionId);

    QCoro::Task<> renameCollection(qint64 collectionId, QString name);
    QCoro::Task<> removeCollection(qint64 collectionId);
    QCoro::Task<> removeImageFromCollection(qint64 collectionId, qint64 imageId);
#endif
    static QString _friendlyImportError(const QString& errorText);
    // "a, b, c" for at most five names; else the first five, " và ", the
    // count of the others and " file khác".
    static QString namesText(const QStringList& names);
    static QString mebibytes(qint64 bytes);

protected:
    void onInit() override;
    void onClose() override;

private:
#ifndef Q_MOC_RUN
    QCoro::Task<> _uploadBatchStreamingWithRetry(QList<ImageEntity> batch, qint64 collectionId, int retryCount = 0);
    QCoro::Task<> _uploadBatchStreaming(QList<ImageEntity> batch, qint64 collectionId);
#endif
    FileRepository& files() const;
    CollectionFaceDetectTracker& tracker() const;
    // The tracker when it still exists, without making one.
    CollectionFaceDetectTracker* existingTracker() const;
    std::shared_ptr<db::Database> database() const;

    ServiceContainer& m_container;
    Options m_options;
    QPointer<CollectionFaceDetectTracker> m_givenTracker;
    std::optional<QString> m_userId;
    db::Subscription m_live;
};

} // namespace zarvi
