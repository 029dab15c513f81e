#include "data/repositories/local/image_repository.h"

#include "data/local/local_database_service.h"

namespace zarvi {

ImageRepository& ImageRepository::instance()
{
    static ImageRepository* repository = new ImageRepository(LocalDatabaseService::instance());
    return *repository;
}

ImageRepository::ImageRepository(LocalDatabaseService& service) : m_service(service) {}

QCoro::Task<std::optional<ImageEntity>> ImageRepository::getById(qint64 id)
{
    auto database = m_service.database();
    auto pending1 = database->read([id](db::Session& s) { return s.get<ImageEntity>(id); });
    auto awaited = co_await pending1;
    co_return awaited;
}

QCoro::Task<std::optional<ImageEntity>> ImageRepository::getByJobId(QString jobId)
{
    auto database = m_service.database();
    auto pending2 = database->read(
        [jobId](db::Session& s) { return s.findFirst(imageEntitys().where(ImageEntity::jobIdEqualTo(jobId))); });
    auto awaited = co_await pending2;
    co_return awaited;
}

QCoro::Task<> ImageRepository::updateCropError(QString jobId, QString error)
{
    auto database = m_service.database();
    auto pending3 = database->write([jobId, error](db::Session& s) {
        auto image = s.findFirst(imageEntitys().where(ImageEntity::jobIdEqualTo(jobId)));
        if (!image)
            return;
        image->cropError = error;
        s.put(*image);
    });
    co_await pending3;
}

QCoro::Task<QList<ImageEntity>> ImageRepository::getByCollectionIdAndHaveUndo(qint64 collectionId)
{
    auto database = m_service.database();
    auto pending4 = database->read([collectionId](db::Session& s) {
        return s.findAll(imageEntitys().where(ImageEntity::collection_(CollectionEntity::idEqualTo(collectionId)) &&
                                              ImageEntity::undo_(UndoEntity::isActiveEqualTo(true))));
    });
    auto awaited = co_await pending4;
    co_return awaited;
}

CollectionRepository& CollectionRepository::instance()
{
    static CollectionRepository* repository = new CollectionRepository(LocalDatabaseService::instance());
    return *repository;
}

CollectionRepository::CollectionRepository(LocalDatabaseService& service) : m_service(service) {}

QCoro::Task<std::optional<ImageEntity>> CollectionRepository::getImageEntityFirstByCollectionId(qint64 collectionId)
{
    auto database = m_service.database();
    auto pending5 = database->read([collectionId](db::Session& s) -> std::optional<ImageEntity> {
        auto collection = s.get<CollectionEntity>(collectionId);
        if (!collection)
            return std::nullopt;
        s.load(*collection, &CollectionEntity::images);
        const auto images = collection->images.list();
        if (images.isEmpty())
            return std::nullopt;
        return images.first();
    });
    auto awaited = co_await pending5;
    co_return awaited;
}

} // namespace zarvi
