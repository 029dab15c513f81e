#pragma once
// Imported images of the editor's collections: lookups by id and job, the
// face-detection error, and the images that carry active undo steps.
#include "data/local/stored_records.h"

#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvi {

class LocalDatabaseService;

class ImageRepository {
public:
    static ImageRepository& instance();
    // Reads the service's database at every operation.
    explicit ImageRepository(LocalDatabaseService& service);

    QCoro::Task<std::optional<ImageEntity>> getById(qint64 id);
    // The first image (lowest id) whose job id is exactly `jobId`.
    QCoro::Task<std::optional<ImageEntity>> getByJobId(QString jobId);
    QCoro::Task<> updateCropError(QString jobId, QString error);
    // The images of the collection with at least one active undo step,
    // ascending id.
    QCoro::Task<QList<ImageEntity>> getByCollectionIdAndHaveUndo(qint64 collectionId);

private:
    LocalDatabaseService& m_service;
};

class CollectionRepository {
public:
    static CollectionRepository& instance();
    explicit CollectionRepository(LocalDatabaseService& service);

    // The collection's first image (lowest id), or absent when the
    // collection does not exist or holds none.
    QCoro::Task<std::optional<ImageEntity>> getImageEntityFirstByCollectionId(qint64 collectionId);

private:
    LocalDatabaseService& m_service;
};

} // namespace zarvi
