#include "bindings/workspace_seams.h"

#include "core/service_container.h"
#include "data/local/local_database_service.h"
#include "data/repositories/file_repository.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/server_prep/addon_server_prep_controller.h"

namespace zarvi {

namespace {

QCoro::Task<CropUploadReply> uploadCrops(ServiceContainer& container, QList<CropPartEntity> parts)
{
    // Found at each upload: a sign-out replaces the container's repository.
    FileRepository& files = container.find<FileRepository>();
    const UploadResponse response = co_await files.uploadCropFromPerson(std::move(parts));
    CropUploadReply reply;
    reply.success = response.success;
    if (response.files) {
        QList<UploadedCropFile> files;
        for (const UploadedFile& file : *response.files)
            files.append({file.id, file.originalName, file.url, file.mimetype, file.size, file.isUploaded});
        reply.files = std::move(files);
    }
    co_return reply;
}

} // namespace

PersonRepository::CropUploader WorkspaceSeams::cropUploader(ServiceContainer& container)
{
    return [&container](QList<CropPartEntity> parts) { return uploadCrops(container, std::move(parts)); };
}

void WorkspaceSeams::install()
{
    ServiceContainer& container = ServiceContainer::instance();
    if (!container.isRegistered<AddonDetailController>())
        container.lazyPut<AddonDetailController>([&container] { return new AddonDetailController(container); });
    // The aliases follow the holder's registration: nothing is found once
    // the workspace route has gone.
    container.alias<WorkspaceDropState, AddonDetailController>();
    container.alias<WorkspaceSelection, AddonDetailController>();
    // Server preparation of the workspace's images (lazy, re-created).
    AddonServerPrepController::ensureRegistered(container);

    // The person store keeps the database it finds open, so it is asked
    // only once the database is.
    if (LocalDatabaseService::instance().isOpen()) {
        PersonRepository& persons = PersonRepository::instance();
        if (!persons.hasCropUploader())
            persons.setCropUploader(cropUploader(container));
    }
}

} // namespace zarvi
