#include "features/editor/controllers/collections_controller.h"

#include "core/service_container.h"
#include "data/local/local_database_service.h"

#include <QFileInfo>

namespace zarvi {

CollectionsController::CollectionsController(QObject* parent) : Controller(parent) {}

CollectionsController* CollectionsController::instance()
{
    ServiceContainer& container = ServiceContainer::instance();
    return container.isRegistered<CollectionsController>() ? &container.find<CollectionsController>() : nullptr;
}

QCoro::Task<> CollectionsController::onDropImages(QStringList paths, std::optional<qint64> collectionId)
{
    isDragging.set(false);
    QStringList images;
    for (const QString& path : paths)
        if (kDropExtensions.contains(QFileInfo(path).suffix().toLower()))
            images.append(path);
    if (images.isEmpty() || !collectionId)
        co_return;
    const qint64 into = *collectionId;
    auto writing = LocalDatabaseService::instance().database()->write([images, into](db::Session& s) {
        for (const QString& path : images) {
            ImageEntity image;
            image.fullPath = path;
            image.fileName = QFileInfo(path).fileName();
            image.collection.targetId = into;
            s.put(image);
        }
    });
    co_await writing;
}

} // namespace zarvi
