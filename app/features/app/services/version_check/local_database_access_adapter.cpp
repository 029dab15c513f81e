/*
 * Forwards database calls to the wrapped service; init and clearAll finish only when the service's
 * own task does, and its exceptions pass through.
 */
#include "features/app/services/version_check/local_database_access_adapter.h"

#include "data/local/local_database_service.h"

namespace zarvi {

QCoro::Task<> LocalDatabaseServiceAccess::init()
{
    auto pending = m_service.init();
    co_await pending;
}

bool LocalDatabaseServiceAccess::isOpen() const
{
    return m_service.isOpen();
}

QCoro::Task<> LocalDatabaseServiceAccess::clearAll()
{
    auto pending = m_service.clearAll();
    co_await pending;
}

} // namespace zarvi
