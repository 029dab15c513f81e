#pragma once
// The process-wide local database, its stores and the key-value store,
// registered in a test's container as the program's bootstrap registers
// them, for tests that run over the application's own database.
#include "core/service_container.h"
#include "data/local/local_database_service.h"
#include "data/local/merged_image_store.h"
#include "data/repositories/local/image_repository.h"
#include "data/repositories/local/person_repository.h"
#include "data/repositories/local/process_repository.h"
#include "data/repositories/local/undo_repository.h"
#include "utils/storage/key_value_store.h"

namespace zarvi::test {

inline void registerProcessStores(ServiceContainer& container)
{
    container.lazyPutShared<LocalDatabaseService>([] { return &LocalDatabaseService::instance(); });
    container.lazyPutShared<ImageRepository>([] { return &ImageRepository::instance(); });
    container.lazyPutShared<CollectionRepository>([] { return &CollectionRepository::instance(); });
    container.lazyPutShared<PersonRepository>([] { return &PersonRepository::instance(); });
    container.lazyPutShared<ProcessRepository>([] { return &ProcessRepository::instance(); });
    container.lazyPutShared<UndoRepository>([] { return &UndoRepository::instance(); });
    container.lazyPutShared<MergedImageStore>([] { return &MergedImageStore::instance(); });
    container.lazyPutShared<KeyValueStore>([] { return &KeyValueStore::instance(); });
}

} // namespace zarvi::test
